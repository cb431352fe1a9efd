"""Fonts and rendering. Nothing is embedded: text lays out only against faces registered on the
deck, so register a face for each family the deck's text names before rendering (a slide whose
text finds no registered face fails with RenderError "no font has been registered for slide
text"). render_png draws at 96 pixels per inch times `scale` (a 10-inch slide is 960 pixels
wide at scale 1.0); render_slide returns the display list as JSON, in the same pixels.

    python3 examples/render.py [deck.pptx] [output folder]
"""
import json
import math
import sys
import tempfile
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"
OUT = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(tempfile.mkdtemp(prefix="quorvel-"))
# Debian's fonts-liberation2 and fonts-dejavu-core (scripts/setup installs them).
LIBERATION = Path("/usr/share/fonts/truetype/liberation2")
DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")

deck = qp.Presentation.open_path(DECK)
if len(deck) == 0:
    print(f"{DECK.name} has no slides: nothing to render")
    sys.exit()
try:
    deck.render_png(0)
except qp.RenderError as error:
    print("before registering fonts:", error)

# Register faces under the family names the deck uses. Liberation Sans has Arial's metrics; decks
# made from Office's default theme name Calibri (Carlito, from fonts-crosextra-carlito, matches
# it), and DejaVu Sans covers symbols the others lack. Text whose family has no registered face
# is laid out with a registered one instead, so one face is enough to get a picture.
for family in ("Liberation Sans", "Arial", "Calibri"):
    deck.register_font(family, (LIBERATION / "LiberationSans-Regular.ttf").read_bytes())
    deck.register_font(family, (LIBERATION / "LiberationSans-Bold.ttf").read_bytes(), bold=True)
    deck.register_font(family, (LIBERATION / "LiberationSans-Italic.ttf").read_bytes(), italic=True)
deck.register_font("DejaVu Sans", DEJAVU.read_bytes())

png = deck.render_png(0, scale=0.5)
out = OUT / "slide0.png"
png.write(out)
print(f"slide 0: {png.width}x{png.height} px at scale 0.5, {png.skipped_images} pictures skipped -> {out}")
assert png.bytes[:8] == b"\x89PNG\r\n\x1a\n"
assert png.width == math.ceil(deck.width_emu / 9525 * 0.5)
# The same deck, fonts and slide always give the same bytes.
assert deck.render_png(0, scale=0.5).bytes == png.bytes
# A transparent background, or a colour painted under the slide's own background.
deck.render_png(0, scale=0.25, background="transparent")

display = deck.render_slide(0)
listing = json.loads(display.json)
print("display list:", display.width, "x", display.height, "px,", len(display), "primitives, contract",
      display.contract_version, "- first:", listing["primitives"][0]["kind"] if listing.get("primitives") else None)
