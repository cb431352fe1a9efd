"""Text edits with UTF-16 offsets. Offsets into a story count UTF-16 code units, as JavaScript
strings do: a character outside the Basic Multilingual Plane (most emoji) counts two, and every
paragraph ends with a paragraph mark that counts one. Python's len() counts code points, so
convert before addressing text after such a character.

    python3 examples/text_edits.py [deck.pptx]
"""
import sys
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"


def utf16_len(text):
    """The length of `text` in UTF-16 code units: the unit every offset of the module counts in."""
    return len(text.encode("utf-16-le")) // 2


deck = qp.Presentation.open_path(DECK)
# The first story of the deck's slides: none where no shape holds text, or the deck has no slides.
story_id = next((shape.stories[0].id for slide in deck for shape in slide.shapes if shape.stories), None)
if story_id is None:
    print(f"{DECK.name}: no shape holds text, so there is no story to edit")
    sys.exit()
before = deck.story(story_id)
print("before:", repr(before.text), "length", before.length)

# Insert at the start (offset 0): an emoji and a blank, three UTF-16 units in all.
edit = deck.insert_text(story_id, 0, "\N{ROCKET} ")
print("inserted", edit, "units", edit.start, "to", edit.end)
assert edit.end - edit.start == utf16_len("\N{ROCKET} ") == 3

# Append at the end of the first paragraph: its end is the sum of the UTF-16 lengths before it.
first = deck.story(story_id).paragraphs[0]
end_of_first = utf16_len(first.text)
deck.insert_text(story_id, end_of_first, " (draft)", italic=True, color="#C00000")

# Format a range: the emoji and its blank are units 0..3; bold them at 20 pt.
deck.format_text(story_id, 0, 3, bold=True, font_size=20.0)

# Split the paragraph before " (draft)": a paragraph mark is inserted and takes one unit.
deck.insert_paragraph_break(story_id, end_of_first)

# Delete a range: the text removed comes back in the result.
removed = deck.delete_text(story_id, end_of_first + 1, end_of_first + 2)
print("removed", repr(removed.text))

after = deck.story(story_id)
print("after:", repr(after.text), "length", after.length)
for paragraph in after.paragraphs:
    print("   ", [(run.text, run.bold, run.italic, run.font_size, run.color) for run in paragraph.runs])
# The story's length is the UTF-16 length of its paragraphs plus one mark per paragraph.
assert after.length == sum(utf16_len(p.text) + 1 for p in after.paragraphs)

# An offset past the story's end is refused with RangeError and nothing changes.
version = deck.version()
try:
    deck.insert_text(story_id, after.length + 10, "x")
except qp.RangeError as error:
    print("refused:", error)
assert deck.version() == version
