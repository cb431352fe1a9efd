"""Reading a deck: slides, their titles and text, shapes with their boxes, and the stories
(text flows) inside shapes down to paragraphs and runs. Everything read is a plain-data copy
that does not change when the deck is edited later.

    python3 examples/read_deck.py [deck.pptx]
"""
import sys
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"
EMU_PER_POINT = 12700

deck = qp.Presentation.open_path(DECK)
print(deck, "version", deck.version())
print(f"slide size: {deck.width_emu / EMU_PER_POINT:g} x {deck.height_emu / EMU_PER_POINT:g} pt")

# Iterating the deck (or deck[i], deck.slide(id)) gives Slide objects in deck order.
for slide in deck:
    title = next((shape.text for shape in slide.shapes if shape.placeholder in ("title", "ctrTitle")), None)
    print(f"slide {slide.index} id={slide.id} layout={slide.layout} title={title!r}")
    for shape in slide.shapes:
        box = (shape.x, shape.y, shape.width, shape.height)
        print(f"   {shape.kind:<12} {shape.name!r} geometry={shape.geometry} box(EMU)={box} text={shape.text!r}")

# A shape's text lives in stories: one per text body (one per cell in a table).
story_id = next((shape.stories[0].id for slide in deck for shape in slide.shapes if shape.stories), None)
if story_id is None:
    print("no shape of this deck holds text, so there is no story to read")
else:
    story = deck.story(story_id)
    print(story, "length in UTF-16 units:", story.length)
    for paragraph in story.paragraphs:
        print("   ", paragraph.id, repr(paragraph.text), "level", paragraph.level, "alignment", paragraph.alignment)
        for run in paragraph.runs:
            print("       run", repr(run.text), "bold", run.bold, "size(pt)", run.font_size, "colour", run.color)

# One snapshot reads the whole deck at once (cheaper than many deck[i] calls).
snapshot = deck.snapshot()
print("snapshot:", len(snapshot), "slides,", sum(len(s.shapes) for s in snapshot.slides), "top-level shapes")
for media in deck.media():
    print("media:", media.path, media.content_type, len(media), "bytes")
