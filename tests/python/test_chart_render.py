"""Chart frames render as chart primitives through `render_slide` and `render_png`: the corpus
chart decks and python-pptx decks of every chart type it writes, each chart primitive carrying its
caption "{title}, {kind}, {n} series, {m} categories"."""

import io
import json
import re
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from chart_decks import bubble_data as _bubble_data
from chart_decks import category_data as _category_data
from chart_decks import chart_deck
from chart_decks import xy_data as _xy_data
from deck_fixtures import corpus_decks, corpus_params

FONT = Path("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf")
CAPTION = re.compile(r"^.+, (combo|bar|pie|line|area|radar|stock|bubble|scatter|surface|doughnut|column) chart, "
                     r"\d+ series, \d+ categories$")


def _font():
    if not FONT.exists():
        pytest.skip("Carlito is not installed")
    return FONT.read_bytes()


def _open(data, font=True):
    deck = qp.Presentation.open(data)
    if font:
        deck.register_font("Calibri", _font())
    return deck


def _charts(deck, index):
    listing = json.loads(deck.render_slide(index).json)
    return [p for p in listing["primitives"] if p["kind"] == "chart"], listing


def _texts(chart):
    return [p["paragraphs"][0]["runs"][0]["text"] for p in chart["primitives"] if p["kind"] == "textBox"]


def generated_deck(type_name, make, title=None):
    pytest.importorskip("pptx")
    from pptx.enum.chart import XL_CHART_TYPE

    return chart_deck(getattr(XL_CHART_TYPE, type_name), make(), title)


# (python-pptx chart type, data, caption, texts the chart must draw)
GENERATED = [
    ("BAR_CLUSTERED", _category_data, "Untitled chart, bar chart, 2 series, 3 categories", {"East", "0", "7"}),
    ("BAR_STACKED", _category_data, "Untitled chart, bar chart, 2 series, 3 categories", {"North", "10"}),
    ("BAR_STACKED_100", _category_data, "Untitled chart, bar chart, 2 series, 3 categories", {"100%", "West"}),
    ("COLUMN_CLUSTERED", _category_data, "Untitled chart, column chart, 2 series, 3 categories", {"East", "7"}),
    ("COLUMN_STACKED", _category_data, "Untitled chart, column chart, 2 series, 3 categories", {"10"}),
    ("COLUMN_STACKED_100", _category_data, "Untitled chart, column chart, 2 series, 3 categories", {"120%"}),
    ("LINE_MARKERS", _category_data, "Untitled chart, line chart, 2 series, 3 categories", {"Q1", "Q2", "East"}),
    ("PIE", _category_data, "Untitled chart, pie chart, 1 series, 3 categories", set()),
    ("DOUGHNUT", _category_data, "Untitled chart, doughnut chart, 2 series, 3 categories", {"East", "North"}),
    ("AREA", _category_data, "Untitled chart, area chart, 2 series, 3 categories", {"Q1", "West"}),
    ("XY_SCATTER", _xy_data, "Untitled chart, scatter chart, 1 series, 2 categories", {"XY", "3.5"}),
    ("BUBBLE", _bubble_data, "Untitled chart, bubble chart, 1 series, 2 categories", {"B", "1.5"}),
    ("RADAR", _category_data, "Untitled chart, radar chart, 2 series, 3 categories", {"East"}),
    ("RADAR_FILLED", _category_data, "Untitled chart, radar chart, 2 series, 3 categories", {"West"}),
]


@pytest.mark.parametrize("type_name,make,caption,texts", GENERATED, ids=[g[0] for g in GENERATED])
def test_generated_charts_render(type_name, make, caption, texts):
    from PIL import Image

    deck = _open(generated_deck(type_name, make))
    [chart], listing = _charts(deck, 0)
    assert chart["label"] == caption
    assert chart["primitives"], "the chart drew nothing"
    assert texts <= set(_texts(chart))
    # Every nested primitive carries the frame's object id.
    assert {p["objectId"] for p in chart["primitives"]} == {chart["objectId"]}

    png = deck.render_png(0)
    image = Image.open(io.BytesIO(png.bytes)).convert("RGB")
    scale = image.width / listing["width"]
    box = [round(v * scale) for v in (chart["x"], chart["y"], chart["x"] + chart["w"], chart["y"] + chart["h"])]
    colours = image.crop(box).getcolors(maxcolors=1 << 20)
    assert len(colours) > 3, "the chart frame is painted in at most three colours"


def test_chart_title_is_the_caption_title():
    deck = _open(generated_deck("COLUMN_CLUSTERED", _category_data, title="Sales by region"))
    [chart], _ = _charts(deck, 0)
    assert chart["label"] == "Sales by region, column chart, 2 series, 3 categories"
    assert "Sales by region" in _texts(chart)


def test_chart_text_needs_a_font():
    deck = _open(generated_deck("COLUMN_CLUSTERED", _category_data), font=False)
    with pytest.raises(qp.RenderError, match="no font has been registered"):
        deck.render_slide(0)
    with pytest.raises(qp.RenderError):
        deck.render_png(0)


@pytest.mark.parametrize("path", corpus_params(corpus_decks("cht-*.pptx")))
def test_corpus_chart_decks_render(path):
    deck = _open(path.read_bytes())
    drawn = 0
    for index in range(len(deck.slide_ids)):
        charts, listing = _charts(deck, index)
        placeholders = [p for p in listing["primitives"] if p["kind"] == "placeholder" and p.get("label") == "Chart"]
        assert not placeholders, f"slide {index} left a chart undrawn"
        for chart in charts:
            assert CAPTION.match(chart["label"]), chart["label"]
            drawn += bool(chart["primitives"])
        assert deck.render_png(index, scale=0.25).bytes[:8] == b"\x89PNG\r\n\x1a\n"
    assert drawn, "no chart of the deck drew anything"


# Kinds whose drawing follows LibreOffice's closely enough to compare filled areas; the others
# differ on purpose (bar order within a category, rings of later doughnut series, gaps for
# missing line values) or are mostly thin lines.
LO_COMPARED = {"COLUMN_CLUSTERED", "COLUMN_STACKED", "COLUMN_STACKED_100", "BAR_STACKED", "PIE", "AREA"}
LO_IOU_BOUND = 0.55


@pytest.mark.slow
def test_chart_slides_against_libreoffice(tmp_path):
    """Ink inside the chart frame, ours against LibreOffice's PDF export rasterised at 96 dpi."""
    import shutil
    import subprocess

    import numpy as np
    from PIL import Image

    pytest.importorskip("pptx")
    for tool in ("soffice", "pdftoppm"):
        if not shutil.which(tool):
            pytest.skip(f"{tool} is not installed")
    decks = {}
    for name, make, _, _ in GENERATED:
        decks[name] = generated_deck(name, make)
        (tmp_path / f"{name}.pptx").write_bytes(decks[name])
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{tmp_path}/lo", "--convert-to", "pdf",
                    "--outdir", str(tmp_path)] + [str(tmp_path / f"{n}.pptx") for n in decks],
                   check=True, capture_output=True, timeout=600)
    report, failures = [], []
    for name, data in decks.items():
        pdf = tmp_path / f"{name}.pdf"
        if not pdf.exists():
            pytest.skip(f"soffice made no PDF of {name}")
        subprocess.run(["pdftoppm", "-r", "96", "-singlefile", "-gray", str(pdf), str(tmp_path / name)], check=True,
                       timeout=300)
        theirs = np.array(Image.open(tmp_path / f"{name}.pgm").convert("L"))
        ours = np.array(Image.open(io.BytesIO(_open(data).render_png(0).bytes)).convert("L"))
        assert ours.shape == theirs.shape, name
        # The chart frame: 6 x 4 inches at (1, 1) inch.
        a, b = ours[96:480, 96:672] < 200, theirs[96:480, 96:672] < 200
        union = np.logical_or(a, b).sum()
        iou = np.logical_and(a, b).sum() / union if union else 1.0
        compared = name in LO_COMPARED
        report.append(f"{name:20s} {iou:.3f}{'' if compared else '  (not held)'}")
        if compared and not iou >= LO_IOU_BOUND:
            failures.append(f"{name}: {iou:.3f}")
    print("\nchart ink intersection over union, ours against LibreOffice:")
    print("\n".join(report))
    assert not failures, failures
