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


def with_legacy_comments(data, slide, comments, authors=(("0", "Ann"),)):
    """The deck with a legacy comment part on slide number `slide` (from 1) holding `comments`
    (attribute dicts with "text"; values are written as given, so escape XML in them) and a
    comment author part listing `authors` (id, name)."""
    import zipfile
    from xml.sax.saxutils import quoteattr

    src = zipfile.ZipFile(io.BytesIO(data))
    items = {n: src.read(n) for n in src.namelist()}
    ns = 'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"'
    cms = "".join(
        "<p:cm " + " ".join(f'{k}="{v}"' for k, v in c.items() if k != "text") +
        f'><p:pos x="10" y="10"/><p:text>{c["text"]}</p:text></p:cm>' for c in comments)
    items["ppt/comments/comment1.xml"] = f'<?xml version="1.0" encoding="UTF-8"?><p:cmLst {ns}>{cms}</p:cmLst>'.encode()
    people = "".join(f'<p:cmAuthor id="{i}" name={quoteattr(name)} initials="A" lastIdx="3" clrIdx="0"/>'
                     for i, name in authors)
    items["ppt/commentAuthors.xml"] = (
        f'<?xml version="1.0" encoding="UTF-8"?><p:cmAuthorLst {ns}>{people}</p:cmAuthorLst>').encode()
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    rels = f"ppt/slides/_rels/slide{slide}.xml.rels"
    items[rels] = items[rels].replace(
        b"</Relationships>",
        f'<Relationship Id="rId99" Type="{rel}/comments" Target="../comments/comment1.xml"/></Relationships>'.encode())
    items["ppt/_rels/presentation.xml.rels"] = items["ppt/_rels/presentation.xml.rels"].replace(
        b"</Relationships>",
        f'<Relationship Id="rId99" Type="{rel}/commentAuthors" Target="commentAuthors.xml"/></Relationships>'.encode())
    ct = "application/vnd.openxmlformats-officedocument.presentationml"
    items["[Content_Types].xml"] = items["[Content_Types].xml"].replace(
        b"</Types>",
        f'<Override PartName="/ppt/comments/comment1.xml" ContentType="{ct}.comments+xml"/>'
        f'<Override PartName="/ppt/commentAuthors.xml" ContentType="{ct}.commentAuthors+xml"/></Types>'.encode())
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, body in items.items():
            z.writestr(name, body)
    return out.getvalue()
