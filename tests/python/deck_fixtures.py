"""Small decks built by python-pptx for the Presentation tests, and the corpus listing."""

import io
from pathlib import Path

import pytest

CORPUS = Path(__file__).resolve().parents[2].parent / "shared" / "corpus"


def corpus_decks():
    return sorted(CORPUS.glob("*.pptx")) if CORPUS.is_dir() else []


def build(slides):
    """A deck whose slides each hold the given text boxes (a list of texts per slide); a text
    holding "\\n" becomes several paragraphs."""
    pptx = pytest.importorskip("pptx")
    from pptx.util import Inches

    prs = pptx.Presentation()
    for boxes in slides:
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        for i, text in enumerate(boxes):
            box = slide.shapes.add_textbox(Inches(1), Inches(1 + i), Inches(4), Inches(1))
            box.name = f"Box {i}"
            box.text_frame.text = text
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def with_picture():
    """One slide holding one small PNG picture."""
    pptx = pytest.importorskip("pptx")
    from PIL import Image
    from pptx.util import Inches

    png = io.BytesIO()
    Image.new("RGB", (4, 3), (200, 10, 10)).save(png, format="PNG")
    png.seek(0)
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_picture(png, Inches(1), Inches(1))
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue(), png.getvalue()


def add_slide_number_field(run, text="12"):
    """Puts a slide-number field showing `text` right after a python-pptx run."""
    etree = pytest.importorskip("lxml.etree")
    a = "http://schemas.openxmlformats.org/drawingml/2006/main"
    fld = etree.Element(f"{{{a}}}fld")
    fld.set("id", "{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}")
    fld.set("type", "slidenum")
    etree.SubElement(fld, f"{{{a}}}rPr").set("lang", "en-US")
    etree.SubElement(fld, f"{{{a}}}t").text = text
    run._r.addnext(fld)
