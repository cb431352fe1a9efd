"""Slides and shapes: insert a slide with a layout and give it a title, add a preset shape and
style it, move, resize and remove shapes, move and delete slides. Lengths are EMU (914400 per
inch, 12700 per point); colours are "#rrggbb"; adjust values are fractions (0.5 = half).

    python3 examples/slides_shapes.py [deck.pptx] [output folder]
"""
import sys
import tempfile
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"
OUT = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(tempfile.mkdtemp(prefix="quorvel-"))
INCH = 914400

deck = qp.Presentation.open_path(DECK)
print("layouts:", deck.layouts[:3], "...")

# A new slide at the end, on the deck's first layout. It starts without shapes: give it a title
# as a text box (font_size in points).
new = deck.insert_slide(len(deck), layout=deck.layouts[0])
print(new)
title = deck.add_text_box(new.slide_id, x=INCH // 2, y=INCH // 2, width=9 * INCH, height=INCH,
                          text="Next steps", font_size=36.0, bold=True, name="Title")

# A preset shape (DrawingML preset names: rect, roundRect, ellipse, rightArrow, star5, ...).
badge = deck.add_shape(new.slide_id, "roundRect", x=INCH, y=2 * INCH, width=3 * INCH, height=INCH,
                       fill="#1F77B4", name="Badge")
deck.set_shape_stroke(new.slide_id, badge.shape_id, color="#0B3C5D", width_pt=2.0)
adjust = deck.set_shape_adjust(new.slide_id, badge.shape_id, {"adj": 0.3})
print("corner radius", adjust.before, "->", adjust.after)
moved = deck.move_shape(new.slide_id, badge.shape_id, 2 * INCH, 3 * INCH)
print("moved", moved.before, "->", moved.after)
deck.resize_shape(new.slide_id, badge.shape_id, 4 * INCH, INCH)
deck.set_shape_fill(new.slide_id, badge.shape_id, "#FF7F0E")

arrow = deck.add_shape(new.slide_id, "rightArrow", x=INCH, y=5 * INCH, width=2 * INCH, height=INCH)
deck.remove_shape(new.slide_id, arrow.shape_id)

for shape in deck.slide(new.slide_id).shapes:
    print("   ", shape.name, shape.geometry, (shape.x, shape.y, shape.width, shape.height),
          "fill", shape.fill_color, "adjust", shape.adjustments)

# Move the new slide to the front, then add and delete a scratch slide.
deck.move_slide(new.slide_id, 0)
scratch = deck.insert_slide(1)
deck.delete_slide(scratch.slide_id)
assert deck.slide_ids[0] == new.slide_id and scratch.slide_id not in deck.slide_ids

out = OUT / "slides_shapes.pptx"
deck.save_path(out)
reopened = qp.Presentation.open_path(out)
print("saved", out, "first slide text:", repr(reopened[0].text))
assert reopened[0].text.startswith("Next steps")
