"""`Presentation.render_slide` and `Presentation.render_png`: the display list, the pixel size
rule, the size limits, the background choice and their messages, and that rendering leaves the
deck untouched."""

import io
import json
import math
import struct
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from deck_fixtures import build

FONT = Path("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf")
FIXTURE_FONT = Path(__file__).resolve().parents[1] / "data" / "fonts" / "base.ttf"


def font_bytes():
    return (FONT if FONT.exists() else FIXTURE_FONT).read_bytes()


def deck_with_text(text="Hello"):
    deck = qp.Presentation.open(build([[text]]))
    deck.register_font("Calibri", font_bytes())
    return deck


def sized_deck(width_pt, height_pt):
    """An empty one-slide deck whose slide is the given size in points."""
    pptx = pytest.importorskip("pptx")
    from pptx.util import Pt

    prs = pptx.Presentation()
    prs.slide_width = Pt(width_pt)
    prs.slide_height = Pt(height_pt)
    prs.slides.add_slide(prs.slide_layouts[6])
    out = io.BytesIO()
    prs.save(out)
    return qp.Presentation.open(out.getvalue())


def pixels(png):
    from PIL import Image

    image = Image.open(io.BytesIO(png.bytes))
    assert image.mode == "RGBA"
    return image


def test_render_slide_returns_the_display_list_json():
    deck = deck_with_text()
    listing = deck.render_slide(0)
    assert (listing.width, listing.height, listing.contract_version) == (960.0, 720.0, 2)
    parsed = json.loads(listing.json)
    assert parsed["contractVersion"] == 2
    assert [p["kind"] for p in parsed["primitives"]][-1] == "textBox"
    # A slide id names the same slide as its position.
    assert deck.render_slide(deck.slide_ids[0]).json == listing.json


def test_render_without_fonts_is_a_render_error():
    deck = qp.Presentation.open(build([["text"]]))
    for call in (lambda: deck.render_slide(0), lambda: deck.render_png(0)):
        with pytest.raises(qp.RenderError, match="^no font has been registered for slide text$"):
            call()


def blank_text_deck(text, *, underline=False, bullet=False, table=False):
    """A one-slide deck holding `text` ("\\v" is a line break) in a text box, or in every cell
    of a 2 x 2 table; its runs underlined or its paragraphs bulleted when asked."""
    pptx = pytest.importorskip("pptx")
    from pptx.oxml.ns import qn
    from pptx.util import Inches

    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    if table:
        frames = [c.text_frame for c in slide.shapes.add_table(2, 2, Inches(1), Inches(1), Inches(4), Inches(1)).table.iter_cells()]
    else:
        frames = [slide.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1)).text_frame]
    for frame in frames:
        frame.text = text
        for paragraph in frame.paragraphs:
            for run in paragraph.runs:
                run.font.underline = underline or None
            if bullet:
                paragraph._p.get_or_add_pPr().append(paragraph._p.makeelement(qn("a:buChar"), {"char": "•"}))
    out = io.BytesIO()
    prs.save(out)
    return qp.Presentation.open(out.getvalue())


@pytest.mark.parametrize("table", [False, True], ids=["text box", "table"])
@pytest.mark.parametrize("text", ["   ", "\v", " \v\t\u00a0", "\v\v"], ids=["spaces", "line break", "mixed", "breaks"])
def test_text_that_draws_nothing_needs_no_font(text, table):
    # Spaces, tabs and line breaks draw nothing: with no face registered the slide renders as
    # it does with empty text, instead of failing for want of a font.
    empty = blank_text_deck("", table=table)
    deck = blank_text_deck(text, table=table)
    assert deck.render_slide(0).json == empty.render_slide(0).json
    assert deck.render_png(0, scale=0.25).bytes == empty.render_png(0, scale=0.25).bytes


@pytest.mark.parametrize("case", [dict(text="x"), dict(text="x", table=True), dict(text="   ", underline=True),
                                  dict(text="   ", bullet=True)],
                         ids=["a letter", "a letter in a table", "underlined spaces", "a bullet before spaces"])
def test_text_that_draws_still_needs_a_font(case):
    # A letter, an underline or a bullet is drawn with a face: without one the slide fails.
    deck = blank_text_deck(**case)
    for call in (lambda: deck.render_slide(0), lambda: deck.render_png(0)):
        with pytest.raises(qp.RenderError, match="^no font has been registered for slide text$"):
            call()


def face_with_a_broken_glyph():
    """The fixture face with the outline of "A" damaged: the face registers and lays text out,
    but the glyph cannot be read when it is drawn."""
    data = bytearray(FIXTURE_FONT.read_bytes())
    tables = {}
    for i in range(struct.unpack(">H", data[4:6])[0]):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = offset
    long_offsets = struct.unpack(">h", data[tables[b"head"] + 50:tables[b"head"] + 52])[0] == 1
    glyph = 2  # "A" in the fixture face's glyph order
    loca = tables[b"loca"]
    start = (struct.unpack(">I", data[loca + 4 * glyph:loca + 4 * glyph + 4])[0] if long_offsets
             else struct.unpack(">H", data[loca + 2 * glyph:loca + 2 * glyph + 2])[0] * 2)
    at = tables[b"glyf"] + start
    data[at:at + 2] = struct.pack(">h", 0x7FFF)  # far more contours than the glyph holds
    return bytes(data)


def test_a_face_whose_glyphs_cannot_be_drawn_is_a_render_error():
    deck = qp.Presentation.open(build([["AB"]]))
    deck.register_font("Calibri", face_with_a_broken_glyph())
    assert json.loads(deck.render_slide(0).json)["primitives"], "layout does not read outlines"
    with pytest.raises(qp.RenderError, match="^font error: glyph outline error: "):
        deck.render_png(0)


@pytest.mark.parametrize("scale,size", [(1.0, (960, 720)), (0.5, (480, 360)), (0.3, (288, 217))])
def test_pixel_size_is_the_ceiling_of_the_scaled_slide(scale, size):
    png = deck_with_text().render_png(0, scale=scale)
    assert (png.width, png.height) == size
    assert pixels(png).size == size


@pytest.mark.parametrize("scale", [0, -1.0, math.nan, math.inf, -math.inf])
def test_bad_scale_is_refused(scale):
    with pytest.raises(qp.PptxError, match="^render scale must be finite and positive$"):
        deck_with_text().render_png(0, scale=scale)


def test_size_limits():
    with pytest.raises(qp.PptxError, match=r"^slide is 16388x12291px, past the 16384px limit$"):
        deck_with_text().render_png(0, scale=17.07)
    # 2048 x 128 px at scale 8 is 16384 x 1024: exactly the pixel limit.
    png = sized_deck(1536, 96).render_png(0, scale=8)
    assert (png.width, png.height) == (16384, 1024)
    with pytest.raises(qp.PptxError, match=r"^slide is 16384x1035px, past the 16777216px limit$"):
        sized_deck(1536, 97).render_png(0, scale=8)


def test_background_choice():
    deck = qp.Presentation.open(build([[]]))
    with pytest.raises(ValueError, match=r'not "Slide"$'):
        deck.render_png(0, background="Slide")
    with pytest.raises(ValueError, match=r'not ""$'):
        deck.render_png(0, background="")
    with pytest.raises(qp.PptxError, match="^bad color: #zz$"):
        deck.render_png(0, background="#zz")
    # The deck's own white background covers whatever lies under it.
    assert pixels(deck.render_png(0, background="#abc", scale=0.1)).getpixel((3, 3)) == (255, 255, 255, 255)


def test_background_without_slide_paint():
    deck = sized_deck(720, 540)
    listing = json.loads(deck.render_slide(0).json)
    if listing.get("background") is not None:
        pytest.skip("the default template paints its own background")
    assert pixels(deck.render_png(0, scale=0.1)).getpixel((2, 2)) == (255, 255, 255, 255)
    assert pixels(deck.render_png(0, scale=0.1, background="transparent")).getpixel((2, 2)) == (0, 0, 0, 0)
    assert pixels(deck.render_png(0, scale=0.1, background="#abc")).getpixel((2, 2)) == (0xAA, 0xBB, 0xCC, 255)


def test_text_is_painted_and_output_is_deterministic():
    deck = deck_with_text("Hello world")
    first = deck.render_png(0)
    assert first.bytes == deck.render_png(0).bytes
    image = pixels(first)
    extrema = image.convert("L").getextrema()
    assert extrema[0] < 100 and extrema[1] == 255


def test_rendering_leaves_the_deck_unchanged():
    deck = deck_with_text()
    version = deck.version()
    deck.render_slide(0)
    deck.render_png(0)
    assert deck.version() == version
    assert deck.is_edited is False


def test_slide_argument_errors():
    deck = deck_with_text()
    with pytest.raises(TypeError):
        deck.render_png(True)
    with pytest.raises((IndexError, KeyError, qp.PptxError)):
        deck.render_slide(5)


RENDER_FIRST_SLIDES = """
import hashlib, sys
from pathlib import Path
import _quorvel_pptx as qp
font = Path(sys.argv[1]).read_bytes()
digest = hashlib.sha256()
for path in sys.argv[2:]:
    deck = qp.Presentation.open(Path(path).read_bytes())
    deck.register_font("Calibri", font)
    for i in range(deck.slide_count):
        digest.update(deck.render_png(i, scale=0.25).bytes)
print(digest.hexdigest())
"""


def test_corpus_pngs_are_the_same_across_processes_and_hash_seeds():
    import os
    import subprocess
    import sys

    from deck_fixtures import CORPUS_MISSING, corpus_decks

    decks = [str(p) for p in corpus_decks()]
    if not decks:
        pytest.skip(CORPUS_MISSING)
    if not FONT.exists():
        pytest.skip("Carlito is not installed")
    digests = set()
    for seed in ("0", "1", "4242"):
        env = dict(os.environ, PYTHONHASHSEED=seed)
        out = subprocess.run([sys.executable, "-c", RENDER_FIRST_SLIDES, str(FONT), *decks], env=env,
                             capture_output=True, text=True, check=True)
        digests.add(out.stdout.strip())
    assert len(digests) == 1


def test_renders_agree_across_threads():
    import threading

    from deck_fixtures import CORPUS_MISSING, corpus_decks

    decks = corpus_decks()[:6]
    if not decks:
        pytest.skip(CORPUS_MISSING)
    font = font_bytes()

    def render_all(out):
        for path in decks:
            deck = qp.Presentation.open(path.read_bytes())
            deck.register_font("Calibri", font)
            out.extend(deck.render_png(i, scale=0.25).bytes for i in range(deck.slide_count))

    results = [[] for _ in range(3)]
    threads = [threading.Thread(target=render_all, args=(r,)) for r in results]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results[0] == results[1] == results[2] and results[0]


def picture_deck(image, fmt="PNG"):
    """One slide holding one picture 2 x 1.5 inches at (1, 1) inch: 96..288 x 96..240 px."""
    pptx = pytest.importorskip("pptx")
    from pptx.util import Inches

    data = io.BytesIO()
    image.save(data, format=fmt)
    data.seek(0)
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_picture(data, Inches(1), Inches(1), Inches(2), Inches(1.5))
    out = io.BytesIO()
    prs.save(out)
    return qp.Presentation.open(out.getvalue())


@pytest.mark.parametrize("fmt,mode,exact", [("PNG", "RGB", True), ("PNG", "P", True), ("PNG", "RGBA", True),
                                            ("JPEG", "RGB", False)])
def test_bitmap_pictures_are_drawn_into_their_box(fmt, mode, exact):
    from PIL import Image

    # An adaptive palette keeps the colour exactly (the web palette would dither it).
    image = Image.new("RGB", (8, 6), (200, 10, 10)).convert(mode, palette=Image.Palette.ADAPTIVE)
    expected = (200, 10, 10, 255)
    png = picture_deck(image, fmt).render_png(0)
    assert png.skipped_images == 0
    drawn = pixels(png)
    inside = drawn.getpixel((190, 170))
    tolerance = 0 if exact else 3
    assert all(abs(a - b) <= tolerance for a, b in zip(inside, expected))
    assert drawn.getpixel((90, 90)) == (255, 255, 255, 255)
    assert drawn.getpixel((292, 244)) == (255, 255, 255, 255)


def test_picture_budget_skips_the_oversized_and_draws_the_large():
    from PIL import Image

    large = picture_deck(Image.new("L", (5000, 5000), 40)).render_png(0, scale=0.1)
    assert large.skipped_images == 0
    assert pixels(large).getpixel((19, 17))[:3] == (40, 40, 40)
    oversized = picture_deck(Image.new("L", (6000, 6000), 40)).render_png(0, scale=0.1)
    assert oversized.skipped_images == 1
    assert pixels(oversized).getpixel((19, 17)) == (255, 255, 255, 255)


def test_undecodable_picture_counts_as_skipped():
    deck = qp.Presentation.open(build([[]]))
    assert deck.render_png(0, scale=0.1).skipped_images == 0
    from PIL import Image

    whole = io.BytesIO()
    Image.new("RGB", (4, 4), (0, 0, 255)).save(whole, format="GIF")
    from test_render_pictures import picture_deck as deck_with_media

    # The header names a GIF; its pixels are cut off.
    damaged = deck_with_media(whole.getvalue()[:20], 4, 4)
    assert damaged.render_png(0, scale=0.1).skipped_images == 1


def tabbed_deck(tab_list):
    """A text box holding "a<tab>b<tab>c" whose paragraph lists the given tab stops (EMU)."""
    pptx = pytest.importorskip("pptx")
    from lxml import etree
    from pptx.util import Inches

    prs = pptx.Presentation()
    box = prs.slides.add_slide(prs.slide_layouts[6]).shapes.add_textbox(0, 0, Inches(8), Inches(1))
    box.text_frame.text = "a\tb\tc"
    a = "http://schemas.openxmlformats.org/drawingml/2006/main"
    tabs = "".join(f'<a:tab pos="{pos}"/>' for pos in tab_list)
    box.text_frame.paragraphs[0]._p.insert(0, etree.fromstring(f'<a:pPr xmlns:a="{a}"><a:tabLst>{tabs}</a:tabLst></a:pPr>'))
    out = io.BytesIO()
    prs.save(out)
    deck = qp.Presentation.open(out.getvalue())
    deck.register_font("Calibri", font_bytes())
    return deck


def glyph_xs(deck):
    box = next(p for p in deck.render_slide(0).to_dict()["primitives"] if p["kind"] == "textBox")
    return [g["x"] for line in box["lines"] for run in line["runs"] for g in run["glyphs"]]


def test_tab_stops_listed_out_of_order_stop_in_order():
    inch = 914400
    in_order = glyph_xs(tabbed_deck([inch, 2 * inch]))
    assert glyph_xs(tabbed_deck([2 * inch, inch])) == in_order
    # b and c start at the stops: 1 and 2 inches past the first glyph's inset start.
    assert [round(x - in_order[0], 3) for x in in_order[1:]] == [96.0, 192.0]
