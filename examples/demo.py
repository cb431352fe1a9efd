"""Opens a small deck from the repository, prints every slide's title and text, shows one shape
as plain data, renders the first slide to a PNG when a face for its text is installed, and saves
the deck again: unedited, it comes out as the very file it was read from."""
import hashlib
import tempfile
from pathlib import Path

import _quorvel_pptx as qp

DECK = Path(__file__).resolve().parent.parent / "tests" / "data" / "deck" / "two_slides.pptx"

print("_quorvel_pptx", qp.__version__)
deck = qp.Presentation.open_path(DECK)
print(deck, "version", deck.version())

for slide in deck:
    title = next((s.text for s in slide.shapes if s.placeholder in ("title", "ctrTitle")), None)
    print(f"slide {slide.index} ({slide.id}) title={title!r}")
    for line in slide.text.splitlines():
        print("   ", line)

shape = deck[1].shapes[0]
print("one shape:", shape)
print("   box:", shape.x, shape.y, shape.width, shape.height, "geometry:", shape.geometry)
for story in shape.stories:
    print("  ", story, repr(story.text))
    for paragraph in story.paragraphs:
        print("     ", paragraph, [(run.text, run.font_size) for run in paragraph.runs])

# Nothing is embedded: text lays out only against faces registered here. Carlito has Calibri's
# metrics, the family most decks name.
FACE = Path("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf")
if FACE.exists():
    deck.register_font("Calibri", FACE.read_bytes())
    png = deck.render_png(0, scale=0.5)
    out = Path(tempfile.gettempdir()) / "quorvel_slide0.png"
    out.write_bytes(png.bytes)
    print(f"rendered slide 0: {png.width}x{png.height} px, {png.skipped_images} pictures skipped -> {out}")
else:
    print("no face to render with:", FACE, "is missing")

print("undo on a fresh deck:", deck.undo())
saved = deck.save()
same = hashlib.sha256(saved).hexdigest() == hashlib.sha256(DECK.read_bytes()).hexdigest()
print("saved", len(saved), "bytes; identical to the file:", same)
