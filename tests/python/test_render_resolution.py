"""What the display list resolves for a slide: slide-number fields and link runs, built-in
metrics of a monospaced family, fills of placeholders that carry their own style, General tick
labels on fine grids, and slides whose text bodies are all empty."""

import io
import json
from pathlib import Path

import pytest

import _quorvel_pptx as qp

pptx = pytest.importorskip("pptx")
from lxml import etree  # noqa: E402
from pptx.util import Inches, Pt  # noqa: E402

FONT = Path("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf")
FIXTURE_FONT = Path(__file__).resolve().parents[1] / "data" / "fonts" / "base.ttf"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"


def saved(prs):
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def opened(data, font=True):
    deck = qp.Presentation.open(data)
    if font:
        deck.register_font("Calibri", (FONT if FONT.exists() else FIXTURE_FONT).read_bytes())
    return deck


def primitives(deck, index, kind):
    listing = json.loads(deck.render_slide(index).json)
    return [p for p in listing["primitives"] if p["kind"] == kind]


def line_runs(box):
    return [run for line in box["lines"] for run in line["runs"]]


def field_deck(count):
    """`count` slides, each one text box holding a slide-number field whose stored text is "9",
    then a link run."""
    prs = pptx.Presentation()
    for _ in range(count):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        box = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(6), Inches(1))
        para = box.text_frame.paragraphs[0]
        para._p.append(etree.fromstring(
            f'<a:fld xmlns:a="{A}" id="{{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}}" type="slidenum">'
            '<a:rPr lang="en-US"/><a:t>9</a:t></a:fld>'))
        run = para.add_run()
        run.text = " site"
        run.hyperlink.address = "https://example.com/"
    return saved(prs)


def field_texts(deck):
    """Per slide: the slide-number text and the link run's (color, underline)."""
    out = []
    for i in range(len(deck.slide_ids)):
        (box,) = primitives(deck, i, "textBox")
        runs = line_runs(box)
        number = [r for r in runs if r["text"].strip() and r["text"] != " site"]
        link = [r for r in runs if r["text"].endswith("site")]
        out.append((number[0]["text"], link[0]["color"], link[0]["underline"]))
    return out


def test_slide_number_fields_and_link_runs():
    deck = opened(field_deck(3))
    hlink = "#0000FF"  # the python-pptx template's theme "hlink" colour
    assert field_texts(deck) == [(str(n), hlink, True) for n in (1, 2, 3)]
    first = deck.slide_ids[0]
    deck.move_slide(0, 2)
    assert deck.slide_ids[2] == first
    deck.insert_slide(0)
    # The inserted slide has no text box; the others number themselves by their new positions.
    numbered = [field_texts_of(deck, i) for i in range(1, 4)]
    assert numbered == ["2", "3", "4"]


def field_texts_of(deck, index):
    (box,) = primitives(deck, index, "textBox")
    return line_runs(box)[0]["text"]


def test_consolas_measures_with_its_builtin_widths_on_any_face():
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(8), Inches(1))
    run = box.text_frame.paragraphs[0].add_run()
    run.text = "abcdefghij"
    run.font.name = "Consolas"
    run.font.size = Pt(20)
    (box,) = primitives(opened(saved(prs)), 0, "textBox")
    (line,) = box["lines"]
    # 10 characters of 0.55 em at 20 pt (26.67 px), whatever face stands in.
    assert line["width"] == pytest.approx(10 * 0.55 * 20 * 96 / 72, abs=0.01)
    assert line["runs"][0]["width"] == pytest.approx(line["width"], abs=0.01)


def styled_title_deck(own_fill_xml=None):
    """A title slide whose layout title placeholder says noFill while the slide's title has a
    style whose fill reference names accent1; `own_fill_xml` goes in the slide title's spPr."""
    prs = pptx.Presentation()
    layout = prs.slide_layouts[5]  # title only
    layout_title = layout.placeholders[0]._element
    layout_title.spPr.append(etree.fromstring(f'<a:noFill xmlns:a="{A}"/>'))
    slide = prs.slides.add_slide(layout)
    slide.shapes.title.text = "Title"
    sp = slide.shapes.title._element
    if own_fill_xml:
        sp.spPr.append(etree.fromstring(own_fill_xml))
    style = etree.fromstring(
        f'<p:style xmlns:p="{P}" xmlns:a="{A}">'
        '<a:lnRef idx="0"><a:schemeClr val="accent1"/></a:lnRef>'
        '<a:fillRef idx="1"><a:schemeClr val="accent1"/></a:fillRef>'
        '<a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef>'
        '<a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></p:style>')
    sp.spPr.addnext(style)
    return saved(prs)


def title_fill(data):
    deck = opened(data)
    (box,) = primitives(deck, 0, "textBox")
    shapes = [p for p in primitives(deck, 0, "shape") if p["objectId"] == box["objectId"]]
    return shapes[0].get("fill") if shapes else None


@pytest.mark.parametrize("own,paint", [
    (None, {"kind": "solid", "color": "#4F81BD"}),  # the style's accent1 beats the layout's noFill
    (f'<a:solidFill xmlns:a="{A}"><a:srgbClr val="112233"/></a:solidFill>', {"kind": "solid", "color": "#112233"}),
    (f'<a:noFill xmlns:a="{A}"/>', None),
])
def test_own_style_fill_outranks_inherited_no_fill(own, paint):
    assert title_fill(styled_title_deck(own)) == paint


def test_general_tick_labels_show_the_decimals_of_the_step():
    from pptx.chart.data import CategoryChartData
    from pptx.enum.chart import XL_CHART_TYPE

    data = CategoryChartData()
    data.categories = ["East", "West"]
    data.add_series("Share", (0.12, 0.27))
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    chart = slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, Inches(1), Inches(1), Inches(6), Inches(4),
                                   data).chart
    axis = chart.value_axis
    axis.minimum_scale, axis.maximum_scale, axis.major_unit = 0, 0.3, 0.05
    (frame,) = primitives(opened(saved(prs)), 0, "chart")
    texts = [p["paragraphs"][0]["runs"][0]["text"] for p in frame["primitives"] if p["kind"] == "textBox"]
    ticks = [t for t in texts if t[0].isdigit()]
    assert sorted(ticks) == ["0", "0.05", "0.1", "0.15", "0.2", "0.25", "0.3"]


def test_slide_of_empty_text_bodies_renders_without_fonts():
    from pptx.enum.shapes import MSO_SHAPE

    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_shape(MSO_SHAPE.RECTANGLE, Inches(1), Inches(1), Inches(2), Inches(1))
    deck = opened(saved(prs), font=False)
    assert [p["kind"] for p in primitives(deck, 0, "shape")] == ["shape"]
    (box,) = primitives(deck, 0, "textBox")
    assert (box["paragraphs"], box.get("lines", [])) == ([], [])
    assert deck.render_png(0).width == 960
    # With a font the same body lays out its empty line.
    (box,) = primitives(opened(saved(prs)), 0, "textBox")
    assert len(box["lines"]) == 1
