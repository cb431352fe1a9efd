"""Opening decks made by other programs.

Drives the test tool `open_tool` (built under QP_BUILD_DIR) over decks that python-pptx builds
with the features a presentation commonly holds, over every deck of the shared corpus, and over
decks that LibreOffice saves as PPTX when `soffice` is installed.
"""

import io
import shutil
import subprocess

import pytest

from build_tools import build_tool

pptx = pytest.importorskip("pptx")
from pptx.chart.data import CategoryChartData  # noqa: E402
from pptx.enum.chart import XL_CHART_TYPE  # noqa: E402
from pptx.enum.shapes import MSO_CONNECTOR, MSO_SHAPE  # noqa: E402
from pptx.util import Inches, Pt  # noqa: E402

from deck_fixtures import CORPUS_MISSING, corpus_decks  # noqa: E402


@pytest.fixture(scope="module")
def tool():
    return build_tool("open_tool")


def run(tool, path, *limits):
    out = subprocess.run([str(tool), *limits, str(path)], capture_output=True, text=True, check=False)
    lines = out.stdout.splitlines()
    assert lines, out.stderr
    if lines[0] != "ok":
        return lines[0], {}, []
    counts = {}
    slides = []
    for line in lines[1:]:
        if line.startswith("slide "):
            slides.append(line)
        else:
            key, value = line.split(" ", 1)
            counts[key] = value
    return "ok", counts, slides


def tiny_png():
    from PIL import Image

    buf = io.BytesIO()
    Image.new("RGB", (4, 3), (200, 10, 10)).save(buf, format="PNG")
    buf.seek(0)
    return buf


def build_feature_deck(path):
    prs = pptx.Presentation()
    layout = prs.slide_layouts[5]

    s1 = prs.slides.add_slide(prs.slide_layouts[1])
    s1.shapes.title.text = "Title"
    s1.placeholders[1].text_frame.text = "first\nsecond"
    s1.notes_slide.notes_text_frame.text = "speaker a\nspeaker b"

    s2 = prs.slides.add_slide(layout)
    rows = s2.shapes.add_table(3, 2, Inches(1), Inches(1), Inches(4), Inches(2)).table
    rows.cell(0, 0).text = "h"
    rows.cell(1, 0).merge(rows.cell(1, 1))
    s2.shapes.add_picture(tiny_png(), Inches(5), Inches(1))

    s3 = prs.slides.add_slide(layout)
    data = CategoryChartData()
    data.categories = ["a", "b", "c"]
    data.add_series("S", (1.0, 2.0, 3.0))
    s3.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, Inches(1), Inches(1), Inches(5), Inches(4), data)
    pie = CategoryChartData()
    pie.categories = ["x", "y"]
    pie.add_series("P", (4.0, 6.0))
    s3.shapes.add_chart(XL_CHART_TYPE.PIE, Inches(6), Inches(1), Inches(3), Inches(3), pie)

    s4 = prs.slides.add_slide(layout)
    group = s4.shapes.add_group_shape()
    box = group.shapes.add_shape(MSO_SHAPE.ROUNDED_RECTANGLE, Inches(1), Inches(1), Inches(2), Inches(1))
    box.text_frame.text = "in a group"
    box.text_frame.paragraphs[0].runs[0].font.size = Pt(30)
    s4.shapes.add_connector(MSO_CONNECTOR.STRAIGHT, Inches(1), Inches(3), Inches(4), Inches(3))
    s4._element.set("show", "0")

    prs.save(str(path))


def test_python_pptx_feature_deck_opens(tool, tmp_path):
    deck = tmp_path / "features.pptx"
    build_feature_deck(deck)
    status, counts, slides = run(tool, deck)
    assert status == "ok"
    assert counts["slides"] == "4"
    assert counts["charts"] == "2"
    assert counts["media"] == "1"
    assert counts["masters"] == "1"
    assert counts["layouts"] == "11"
    assert counts["themes"] == "2"  # the notes master's theme is read as well
    assert counts["shapeElements"] == "withConnectors"
    assert slides[0].endswith("notes=speaker a\\nspeaker b")
    assert " hidden=1 " in slides[3]
    assert " hidden=0 " in slides[0]


def reencode_parts(src, dst, names, encode):
    """Copies the deck `src` to `dst` with the parts `names` rewritten by `encode(text)`."""
    import zipfile

    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info)
            if info.filename in names:
                data = encode(data.decode("utf-8"))
            zout.writestr(info, data)


@pytest.mark.parametrize("codec,mark", [("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff"),
                                        ("utf-16-le", b"")])
def test_utf16_parts_open_like_their_utf8_form(tool, tmp_path, codec, mark):
    from lxml import etree

    deck = tmp_path / "features.pptx"
    build_feature_deck(deck)
    names = {"ppt/slides/slide1.xml", "ppt/presentation.xml", "ppt/slides/_rels/slide1.xml.rels"}

    def encode(text):
        text = text.replace('encoding="UTF-8"', 'encoding="UTF-16"')
        return mark + text.encode(codec)

    utf16 = tmp_path / "utf16.pptx"
    reencode_parts(deck, utf16, names, encode)
    # Other readers take these parts too.
    import zipfile

    with zipfile.ZipFile(utf16) as z:
        etree.fromstring(z.read("ppt/slides/slide1.xml"))
    pptx.Presentation(str(utf16))
    assert run(tool, utf16)[1:] == run(tool, deck)[1:]
    assert run(tool, utf16)[0] == "ok"


def test_python_pptx_default_deck_opens_with_tight_limits(tool, tmp_path):
    deck = tmp_path / "default.pptx"
    build_feature_deck(deck)
    status, _, _ = run(tool, deck, "max_shapes=3")
    assert status.startswith("error: PPTX resource limit shapes exceeded in ppt/")
    status, _, _ = run(tool, deck, "max_relationships=5")
    assert status.startswith("error: PPTX resource limit relationships exceeded in ")


def test_every_corpus_deck_opens(tool):
    decks = corpus_decks()
    if not decks:
        pytest.skip(CORPUS_MISSING)
    failures = [(d.name, run(tool, d)[0]) for d in decks]
    assert [f for f in failures if f[1] != "ok"] == []


@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice (soffice) is not installed")
def test_libreoffice_saved_decks_open(tool, tmp_path):
    source = tmp_path / "source.pptx"
    build_feature_deck(source)
    out_dir = tmp_path / "lo"
    out_dir.mkdir()
    subprocess.run(
        ["soffice", "--headless", "--convert-to", "pptx", "--outdir", str(out_dir), str(source)],
        capture_output=True,
        check=True,
        timeout=300,
    )
    saved = out_dir / "source.pptx"
    assert saved.exists()
    status, counts, _ = run(tool, saved)
    assert status == "ok"
    assert counts["slides"] == "4"
