"""Small decks built by python-pptx for the Presentation tests, the corpus listing, and UTF-16
offsets of Python text."""

import io
import os
import zipfile
from pathlib import Path

import pytest

DRAWINGML = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
# The sample decks of real presentations that the corpus-driven tests read: shared/corpus beside
# the clone, or the folder that QP_CORPUS names. The README says where they come from.
CORPUS = Path(os.environ.get("QP_CORPUS") or Path(__file__).resolve().parents[2].parent / "shared" / "corpus")
CORPUS_MISSING = f"no sample decks in {CORPUS} (set QP_CORPUS, or see the README on the corpus)"


def corpus_decks(pattern="*.pptx"):
    return sorted(CORPUS.glob(pattern)) if CORPUS.is_dir() else []


def corpus_params(values):
    """`values` (corpus paths or names) as test parameters named after the deck, or, without a
    corpus, one parameter that skips and says where the decks were looked for."""
    if not values:
        return [pytest.param(None, marks=pytest.mark.skip(reason=CORPUS_MISSING), id="no-corpus")]
    return [pytest.param(v, id=getattr(v, "name", str(v))) for v in values]


def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2


def overlapping_starts(haystack, needle):
    """UTF-16 offsets of every occurrence of `needle` in `haystack`, overlapping ones included."""
    starts = []
    i = haystack.find(needle)
    while i >= 0:
        starts.append(utf16_len(haystack[:i]))
        i = haystack.find(needle, i + 1)
    return starts


def set_text(frame, text):
    """`frame.text = text` in time linear in the number of lines. python-pptx places each run and
    break it adds by scanning the paragraph's children, so one paragraph of 20,000 line breaks
    took it seconds; here the same elements, made by python-pptx's own paragraph code, are built
    in short scratch paragraphs and moved over a batch at a time."""
    from pptx.oxml.xmlchemy import OxmlElement

    body = frame._txBody
    body.clear_content()
    for line in text.split("\n"):
        paragraph = body.add_p()
        pieces = line.split("\v")
        for start in range(0, len(pieces), 64):
            scratch = OxmlElement("a:p")
            # A batch after the first starts with the break that precedes its first piece.
            scratch.append_text("\v".join(([""] if start else []) + pieces[start:start + 64]))
            paragraph.extend(list(scratch))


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
            set_text(box.text_frame, text)
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def group_deck(inner=False):
    """Slide 0: a group of two text boxes (and, with `inner`, a group of two more inside it), then
    a text box; slide 1: a text box."""
    pptx = pytest.importorskip("pptx")
    from pptx.util import Inches

    prs = pptx.Presentation()
    first = prs.slides.add_slide(prs.slide_layouts[6])
    group = first.shapes.add_group_shape()
    for i, text in enumerate(("Left", "Right")):
        group.shapes.add_textbox(Inches(1 + 3 * i), Inches(1), Inches(2), Inches(1)).text_frame.text = text
    if inner:
        nested = group.shapes.add_group_shape()
        for i, text in enumerate(("Inner one", "Inner two")):
            nested.shapes.add_textbox(Inches(1 + 3 * i), Inches(3), Inches(2), Inches(1)).text_frame.text = text
    first.shapes.add_textbox(Inches(1), Inches(4), Inches(4), Inches(1)).text_frame.text = "Alone"
    second = prs.slides.add_slide(prs.slide_layouts[6])
    second.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1)).text_frame.text = "Other"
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


def field_deck(tmp_path):
    """One text box: "Slide " + slide-number field "1" + " of", then a date field "today"."""
    pptx = pytest.importorskip("pptx")
    from lxml import etree
    from pptx.util import Inches

    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1))
    tf = box.text_frame
    tf.text = "Slide "
    p0 = tf.paragraphs[0]._p
    fld = etree.SubElement(p0, f"{DRAWINGML}fld", id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}", type="slidenum")
    etree.SubElement(fld, f"{DRAWINGML}t").text = "1"
    r = etree.SubElement(p0, f"{DRAWINGML}r")
    etree.SubElement(r, f"{DRAWINGML}t").text = " of"
    p1 = tf.add_paragraph()._p
    fld = etree.SubElement(p1, f"{DRAWINGML}fld", id="{11111111-21DE-4FAA-801E-634DDDAF4B2B}", type="datetime1")
    etree.SubElement(fld, f"{DRAWINGML}t").text = "today"
    path = tmp_path / "fields.pptx"
    prs.save(str(path))
    return path


def add_slide_number_field(run, text="12"):
    """Puts a slide-number field showing `text` right after a python-pptx run."""
    etree = pytest.importorskip("lxml.etree")
    fld = etree.Element(f"{DRAWINGML}fld")
    fld.set("id", "{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}")
    fld.set("type", "slidenum")
    etree.SubElement(fld, f"{DRAWINGML}rPr").set("lang", "en-US")
    etree.SubElement(fld, f"{DRAWINGML}t").text = text
    run._r.addnext(fld)


def rewrite_part(data, name, edit):
    """The deck with part `name` replaced by `edit(bytes)`; the other entries as they were."""
    source = zipfile.ZipFile(io.BytesIO(data))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for item in source.infolist():
            content = source.read(item.filename)
            target.writestr(item, edit(content) if item.filename == name else content)
    return out.getvalue()
