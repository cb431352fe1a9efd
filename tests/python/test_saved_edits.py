"""Edited decks saved through the changed road, read by other programs.

Drives the test tool `save_edit_tool` (built under QP_BUILD_DIR), which opens a deck, applies edit
lines through the deck store and saves it. The saved deck must open in python-pptx with the
edited slide order, notes and shape text; every part the save wrote must parse under lxml's
strict parser; no internal relationship may point at a missing part; every entry whose content
the save kept must be the source's stored entry, byte for byte; and LibreOffice (skipped when
`soffice` is missing) must convert it with the expected pages and text.
"""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

pptx = pytest.importorskip("pptx")
pytest.importorskip("lxml")
from pptx.util import Inches  # noqa: E402

import package_checks  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
from deck_fixtures import CORPUS, CORPUS_MISSING  # noqa: E402


def _tool():
    build = os.environ.get("QP_BUILD_DIR")
    if not build:
        pytest.skip("QP_BUILD_DIR is not set")
    path = Path(build) / "tests" / "tools" / "save_edit_tool"
    if not path.exists():
        pytest.skip(f"{path} is not built")
    return path


def _save(source, out, *edits):
    run = subprocess.run([str(_tool()), str(source), str(out), *edits],
                         capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout.strip()


def _three_slides(path):
    prs = pptx.Presentation()
    for title in ("Alpha", "Beta", "Gamma"):
        slide = prs.slides.add_slide(prs.slide_layouts[5])
        slide.shapes.title.text = title
        slide.shapes.add_textbox(Inches(1), Inches(4), Inches(4), Inches(1)).text_frame.text = title + " body"
    prs.slides[1].notes_slide.notes_text_frame.text = "Beta notes"
    prs.save(path)


def _texts(slide):
    return [s.text_frame.text for s in slide.shapes if s.has_text_frame]


def _notes(slide):
    return slide.notes_slide.notes_text_frame.text if slide.has_notes_slide else ""


def _check_package(source, saved):
    package_checks.unchanged_entries_are_raw_copies(source, saved)
    package_checks.written_xml_parts_parse(source, saved)
    assert package_checks.dangling_relationships(saved) == []


EDITS = [
    # (edits, expected slide titles in order, expected notes by title, extra text by title)
    (["text 0 1 0 New ", "move 0 0 12700 0"], ["Alpha", "Beta", "Gamma"], {"Beta": "Beta notes"},
     {"Alpha": "New Alpha body"}),
    (["move_slide 2 0"], ["Gamma", "Alpha", "Beta"], {"Beta": "Beta notes"}, {}),
    (["delete_slide 1"], ["Alpha", "Gamma"], {}, {}),
    (["notes 1 changed\\nnotes", "notes 0 fresh"], ["Alpha", "Beta", "Gamma"],
     {"Alpha": "fresh", "Beta": "changed\nnotes"}, {}),
    (["insert_slide 1", "notes 1 inserted", "remove 0 1"], ["Alpha", None, "Beta", "Gamma"],
     {None: "inserted", "Beta": "Beta notes"}, {}),
]


@pytest.mark.parametrize("edits,titles,notes,texts", EDITS)
def test_edited_deck_reads_back_in_python_pptx(tmp_path, edits, titles, notes, texts):
    source = tmp_path / "source.pptx"
    _three_slides(source)
    out = tmp_path / "saved.pptx"
    assert _save(source, out, *edits) == "changed"
    _check_package(source, out)

    saved = pptx.Presentation(str(out))
    got_titles = [s.shapes.title.text if s.shapes.title is not None else None for s in saved.slides]
    assert got_titles == titles
    for slide, title in zip(saved.slides, got_titles):
        assert _notes(slide) == notes.get(title, "")
        if title in texts:
            assert texts[title] in _texts(slide)
    ids = [s.slide_id for s in saved.slides]
    assert len(set(ids)) == len(ids) and all(256 <= i <= 2147483647 for i in ids)


def test_removed_shape_and_moved_shape(tmp_path):
    source = tmp_path / "source.pptx"
    _three_slides(source)
    out = tmp_path / "saved.pptx"
    before = pptx.Presentation(str(source)).slides[2].shapes[1]
    _save(source, out, "move 2 1 914400 0", "remove 0 1")
    saved = pptx.Presentation(str(out))
    assert saved.slides[2].shapes[1].left == before.left + 914400
    assert _texts(saved.slides[0]) == ["Alpha"]


@pytest.mark.parametrize("name", ["sld-notes.pptx", "prs-notes.pptx", "txt-text.pptx", "shp-groupshape.pptx",
                                  "ph-populated-placeholders.pptx", "tbl-cell.pptx", "shp-picture.pptx"])
def test_corpus_decks_after_slide_and_text_edits(tmp_path, name):
    source = CORPUS / name
    if not source.exists():
        pytest.skip(f"{name}: {CORPUS_MISSING}")
    before = pptx.Presentation(str(source))
    edits = ["notes 0 saved notes", "insert_slide 0"]
    if len(before.slides) > 1:
        edits.append("move_slide 1 2")
    out = tmp_path / "saved.pptx"
    _save(source, out, *edits)
    _check_package(source, out)
    saved = pptx.Presentation(str(out))
    assert len(saved.slides) == len(before.slides) + 1
    order = [0] + [i for i in range(len(before.slides))]
    if len(before.slides) > 1:
        order[1], order[2] = order[2], order[1]
    assert _notes(saved.slides[1 if len(before.slides) < 2 else 2]) == "saved notes"
    for position in range(1, len(saved.slides)):
        assert _texts(saved.slides[position]) == _texts(before.slides[order[position]])


def _pdf_text(path, tmp_path):
    soffice = shutil.which("soffice")
    if not soffice or not shutil.which("pdftotext") or not shutil.which("pdfinfo"):
        pytest.skip("LibreOffice or poppler-utils missing")
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/lo", "--convert-to", "pdf",
                    "--outdir", str(tmp_path), str(path)], capture_output=True, check=False, timeout=180)
    pdf = tmp_path / (path.stem + ".pdf")
    assert pdf.exists(), "LibreOffice wrote no PDF"
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    pages = int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    return pages, text


def test_libreoffice_converts_an_edited_deck(tmp_path):
    source = tmp_path / "source.pptx"
    _three_slides(source)
    out = tmp_path / "saved.pptx"
    _save(source, out, "text 0 1 0 Edited ", "delete_slide 1", "insert_slide 2", "move_slide 1 0")
    pages, text = _pdf_text(out, tmp_path)
    assert pages == 3
    assert "Edited Alpha body" in text
    assert "Beta" not in text
    assert text.index("Gamma") < text.index("Alpha")
