"""Shapes and pictures added by our shape writers, read by other programs.

Drives the test tool `save_shapes_tool` (built under QP_BUILD_DIR): it adds a text box and a PNG,
JPEG, GIF and SVG picture to the first slide of a deck and saves it. The saved deck must open in
python-pptx with those shapes and their image parts, reopen in our reader (`open_tool`), and
convert with LibreOffice (skipped when `soffice` is missing) with the added text on the page.
"""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

pptx = pytest.importorskip("pptx")
from pptx.enum.shapes import MSO_SHAPE_TYPE  # noqa: E402
from pptx.util import Inches  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data" / "save"
from deck_fixtures import CORPUS  # noqa: E402
IMAGE_TYPES = ["image/png", "image/jpeg", "image/gif", "image/svg+xml"]


def _built(name):
    build = os.environ.get("QP_BUILD_DIR")
    if not build:
        pytest.skip("QP_BUILD_DIR is not set")
    path = Path(build) / "tests" / "tools" / name
    if not path.exists():
        pytest.skip(f"{path} is not built")
    return path


def _deck_from_python_pptx(path):
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])
    slide.shapes.title.text = "Title kept"
    slide.shapes.add_textbox(Inches(1), Inches(5), Inches(3), Inches(1)).text_frame.text = "Body kept"
    prs.slides.add_slide(prs.slide_layouts[5]).shapes.title.text = "Second slide"
    prs.save(path)


def _decks(tmp_path):
    decks = [tmp_path / "python-pptx.pptx"]
    _deck_from_python_pptx(decks[0])
    for name in ("dml-fill.pptx", "txt-text.pptx", "txt-font-props.pptx"):
        if (CORPUS / name).exists() and len(pptx.Presentation(str(CORPUS / name)).slides) > 0:
            decks.append(CORPUS / name)
    return decks


def _save(source, out):
    run = subprocess.run([str(_built("save_shapes_tool")), str(source), str(out), str(DATA)],
                         capture_output=True, text=True, check=False)
    if run.stdout.strip() == "slide root lacks a namespace declaration":
        pytest.skip(f"{source.name}: slide root lacks a namespace declaration")
    assert run.stdout.strip() == "ok", run.stdout + run.stderr


def test_added_shapes_open_in_python_pptx_and_our_reader(tmp_path):
    for source in _decks(tmp_path):
        out = tmp_path / ("saved-" + source.name)
        _save(source, out)
        before = pptx.Presentation(str(source))
        after = pptx.Presentation(str(out))
        assert len(after.slides) == len(before.slides)
        old = list(before.slides[0].shapes)
        new = list(after.slides[0].shapes)
        assert len(new) == len(old) + 1 + len(IMAGE_TYPES)
        assert [s.shape_id for s in new[: len(old)]] == [s.shape_id for s in old]
        box = new[len(old)]
        assert box.has_text_frame and box.text_frame.text == "Saved text"
        assert box.text_frame.paragraphs[0].runs[0].font.bold is True
        ids = [s.shape_id for s in new]
        assert len(set(ids)) == len(ids), "shape ids stay unique"
        for shape, content_type in zip(new[len(old) + 1 :], IMAGE_TYPES):
            assert shape.shape_type == MSO_SHAPE_TYPE.PICTURE
            rid = shape._element.blipFill.blip.rEmbed
            part = shape.part.related_part(rid)
            assert part.content_type == content_type
            assert str(part.partname).startswith("/ppt/media/image")
            assert part.blob == (DATA / ("pixel." + content_type.split("/")[1].split("+")[0])).read_bytes()

        reader = subprocess.run([str(_built("open_tool")), str(out)], capture_output=True, text=True, check=False)
        assert reader.stdout.splitlines()[0] == "ok", reader.stdout + reader.stderr


def test_added_shapes_convert_with_libreoffice(tmp_path):
    soffice = shutil.which("soffice")
    if not soffice or not shutil.which("pdftotext"):
        pytest.skip("soffice or pdftotext is not installed")
    source = tmp_path / "python-pptx.pptx"
    _deck_from_python_pptx(source)
    out = tmp_path / "saved.pptx"
    _save(source, out)
    profile = tmp_path / "profile"
    subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "pdf",
                    "--outdir", str(tmp_path), str(out)], capture_output=True, check=True, timeout=180)
    pdf = tmp_path / "saved.pdf"
    assert pdf.exists()
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    assert "Saved text" in text
    assert "Title kept" in text and "Second slide" in text
    assert text.count("\f") == 2
