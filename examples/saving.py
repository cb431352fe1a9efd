"""Saving: save() returns the package bytes, save_path() writes a file. An unedited deck saves
every entry of the package as it was read (only folder entries and an archive comment are not
kept); an edited one rewrites only the parts that changed and copies every other entry byte for
byte. Saving changes nothing in the deck.

    python3 examples/saving.py [deck.pptx] [output folder]
"""
import hashlib
import io
import sys
import tempfile
import zipfile
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"
OUT = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(tempfile.mkdtemp(prefix="quorvel-"))

source = DECK.read_bytes()
deck = qp.Presentation.open(source)


def file_entries(data):
    """The package's file entries by name (folder entries aside)."""
    with zipfile.ZipFile(io.BytesIO(data)) as package:
        return {info.filename: package.read(info) for info in package.infolist() if not info.is_dir()}


unedited = deck.save()
assert file_entries(unedited) == file_entries(source)
print("unedited save:", "the source file" if unedited == source else "every file entry of the source",
      hashlib.sha256(unedited).hexdigest()[:16])

# Edit the first story, or, in a deck whose shapes hold no text, add a slide.
story_id = next((shape.stories[0].id for slide in deck for shape in slide.shapes if shape.stories), None)
if story_id is not None:
    deck.insert_text(story_id, 0, "Edited: ")
else:
    print(f"{DECK.name}: no shape holds text; adding a slide instead")
    deck.insert_slide(len(deck))
edited = deck.save()
out = OUT / "saved.pptx"
# "replaced": written to a temporary file and renamed over the target, so an interrupted save
# leaves the old file whole; "in_place" only where the folder refuses that (a read-only folder).
print("saved:", deck.save_path(out))
assert out.read_bytes() == edited

# Which entries changed? Only the edited slide's part.
before, after = zipfile.ZipFile(DECK), zipfile.ZipFile(out)
changed = [name for name in after.namelist() if name not in before.namelist() or after.read(name) != before.read(name)]
print("entries rewritten:", changed)

# The saved file opens again, here and in python-pptx.
reopened = qp.Presentation.open_path(out)
if story_id is not None:
    assert "Edited: " in "\n".join(slide.text for slide in reopened)
try:
    import pptx
    frames = [shape for slide in pptx.Presentation(str(out)).slides for shape in slide.shapes if shape.has_text_frame]
    print("python-pptx reads:", repr(frames[0].text_frame.text) if frames else f"{len(reopened)} slides, no text")
except ImportError:
    pass
# The deck stays edited after saving; saving again gives the same bytes.
assert deck.is_edited and deck.save() == edited
