"""The shapes, tables, stories, paragraphs and runs of the structured export, driven through
export_tool: small decks made here with python-pptx and lxml edits, and every corpus deck
against python-pptx's text and against the slide parts' own XML."""

import hashlib
import io
import json
import shutil
import subprocess
import zipfile

import pytest

from build_tools import build_tool
from deck_fixtures import CORPUS_MISSING, corpus_decks, corpus_params

ALL = ["includeNotes=true", "includeComments=true", "includeHiddenSlides=true", "includeHiddenShapes=true"]
NS = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "mc": "http://schemas.openxmlformats.org/markup-compatibility/2006",
}
A = "{%s}" % NS["a"]
P = "{%s}" % NS["p"]


@pytest.fixture(scope="module")
def tool():
    return build_tool("export_tool")


def export(tool, path, *options):
    out = subprocess.run([str(tool), str(path), *options], capture_output=True, text=True, encoding="utf-8")
    assert out.returncode == 0, out.stdout + out.stderr
    envelope = json.loads(out.stdout)
    assert envelope["ok"], envelope
    return envelope["content"]


def new_deck():
    pptx = pytest.importorskip("pptx")
    prs = pptx.Presentation()
    return prs, prs.slides.add_slide(prs.slide_layouts[6])


def save(prs, tmp_path, name="deck.pptx"):
    path = tmp_path / name
    prs.save(str(path))
    return path


def textbox(shapes, text, name=None):
    from pptx.util import Inches
    box = shapes.add_textbox(Inches(1), Inches(1), Inches(3), Inches(1))
    box.text_frame.text = text
    if name:
        box.name = name
    return box


def c_nv_pr(shape):
    return shape._element.xpath("./*[1]/p:cNvPr")[0]


def paragraph_text(paragraph):
    out = []
    for run in paragraph["runs"]:
        if run["kind"] in ("text", "field"):
            out.append(run["text"])
        elif run["kind"] == "lineBreak":
            out.append("\v")
    return "".join(out)


def all_shapes(shapes):
    for s in shapes:
        yield s
        yield from all_shapes(s["children"])


def messages(content):
    return [d["message"] for d in content["diagnostics"]]


# ----- Shapes -----

def test_groups_hidden_shapes_and_positions(tool, tmp_path):
    prs, slide = new_deck()
    textbox(slide.shapes, "first")
    c_nv_pr(textbox(slide.shapes, "hidden")).set("hidden", "1")
    group = slide.shapes.add_group_shape()
    textbox(group.shapes, "member one")
    textbox(group.shapes, "member two")
    hidden_group = slide.shapes.add_group_shape()
    textbox(hidden_group.shapes, "hidden member")
    c_nv_pr(hidden_group).set("hidden", "1")
    path = save(prs, tmp_path)

    content = export(tool, path)
    shapes = content["slides"][0]["shapes"]
    assert [s["id"] for s in shapes] == ["s0.h0", "s0.h2"]
    assert [s["id"] for s in shapes[1]["children"]] == ["s0.h2.h0", "s0.h2.h1"]
    assert shapes[1]["kind"] == "group"
    assert shapes[1]["children"][1]["stories"][0]["id"] == "s0.h2.h1.t0"
    notice = [d for d in content["diagnostics"] if d["code"] == "hidden-content-excluded"]
    assert [d["message"] for d in notice] == [
        "2 hidden shape(s) on this slide were not exported; set includeHiddenShapes to export them."]

    shown = export(tool, path, "includeHiddenShapes=true")["slides"][0]["shapes"]
    assert [s["id"] for s in shown] == ["s0.h0", "s0.h1", "s0.h2", "s0.h3"]
    assert [s["hidden"] for s in shown] == [False, True, False, True]
    assert [m["hidden"] for m in shown[3]["children"]] == [True]


def test_deeply_nested_groups_keep_their_ids_and_sources(tool, tmp_path):
    prs, slide = new_deck()
    shapes = slide.shapes
    for _ in range(40):
        shapes = shapes.add_group_shape().shapes
    textbox(shapes, "deep")
    path = save(prs, tmp_path)

    content = export(tool, path)
    shape = content["slides"][0]["shapes"][0]
    for _ in range(40):
        assert shape["kind"] == "group" and len(shape["children"]) == 1
        shape = shape["children"][0]
    assert shape["id"] == "s0" + ".h0" * 41
    assert paragraph_text(shape["stories"][0]["paragraphs"][0]) == "deep"
    assert len(shape["provenance"]["path"]) == 3 + 40
    assert content["diagnostics"] == []


def test_objects_and_their_notices(tool, tmp_path):
    from PIL import Image
    from pptx.chart.data import CategoryChartData
    from pptx.enum.chart import XL_CHART_TYPE
    from pptx.util import Inches

    prs, slide = new_deck()
    png = io.BytesIO()
    Image.new("RGB", (4, 3), (200, 10, 10)).save(png, format="PNG")
    png.seek(0)
    picture = slide.shapes.add_picture(png, Inches(1), Inches(1))
    c_nv_pr(picture).set("descr", "A red square")
    movie = io.BytesIO(b"\x00\x00\x00\x18ftypmp42" + bytes(64))
    png.seek(0)
    slide.shapes.add_movie(movie, Inches(1), Inches(1), Inches(2), Inches(2), poster_frame_image=png,
                           mime_type="video/mp4")
    data = CategoryChartData()
    data.categories = ["a", "b"]
    data.add_series("s", (1, 2))
    slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, Inches(1), Inches(1), Inches(3), Inches(2), data)
    path = save(prs, tmp_path)

    content = export(tool, path)
    shapes = content["slides"][0]["shapes"]
    kinds = [(s["kind"], s["object"]["kind"]) for s in shapes]
    assert kinds == [("picture", "picture"), ("picture", "video"), ("graphicFrame", "chart")]
    pic, video, chart = (s["object"] for s in shapes)
    assert shapes[0]["description"] == "A red square"
    assert pic["id"] == "s0.h0.o" and pic["element"] == "p:pic" and pic["uri"] is None
    assert len(pic["parts"]) == 1 and pic["parts"][0].startswith("ppt/media/")
    assert any(p.endswith(".mp4") for p in video["parts"])
    assert chart["element"] == "p:graphicFrame"
    assert chart["uri"] == "http://schemas.openxmlformats.org/drawingml/2006/chart"
    assert len(chart["relationshipIds"]) == 1
    assert chart["parts"] == ["ppt/charts/chart1.xml"], "the chart part is listed once"
    assert messages(content) == [
        "Image data is not exported; the picture keeps its alternative text.",
        "Video is exported as a placeholder, without its media or poster image.",
        "Charts are exported as placeholders, without their data.",
    ]
    assert content["diagnostics"][1]["code"] == "unsupported-content"
    assert content["diagnostics"][0]["anchor"] == shapes[0]["anchor"]


def edit_slide(path, edit, part="ppt/slides/slide1.xml", rels=None):
    """Rewrites one slide part through lxml (`edit` gets its root), and optionally its
    relationships part's text."""
    from lxml import etree
    with zipfile.ZipFile(path) as z:
        entries = {n: z.read(n) for n in z.namelist()}
    root = etree.fromstring(entries[part])
    edit(root)
    entries[part] = etree.tostring(root, xml_declaration=True, encoding="UTF-8", standalone=True)
    if rels:
        rels_name = part.replace("slides/", "slides/_rels/") + ".rels"
        entries[rels_name] = rels(entries[rels_name].decode()).encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)


def el(markup):
    from lxml import etree
    decls = " ".join(f'xmlns:{k}="{v}"' for k, v in NS.items())
    wrapper = etree.fromstring(f"<w {decls}>{markup}</w>")
    return wrapper[0]


def test_unrepresented_elements_and_alternate_content(tool, tmp_path):
    prs, slide = new_deck()
    textbox(slide.shapes, "one")
    textbox(slide.shapes, "two")
    path = save(prs, tmp_path)

    def edit(root):
        tree = root.find(".//p:spTree", NS)
        # After the first shape: an ink part the model does not keep, then the second shape
        # wrapped in AlternateContent, which the model reads through its fallback.
        first = tree.findall("p:sp", NS)[0]
        second = tree.findall("p:sp", NS)[1]
        ink = el('<p:contentPart r:id="rId77"/>')
        first.addnext(ink)
        alternate = el('<mc:AlternateContent><mc:Choice Requires="zz"><p:sp/></mc:Choice>'
                       '<mc:Fallback/></mc:AlternateContent>')
        tree.remove(second)
        alternate[1].append(second)
        ink.addnext(alternate)
        tree.append(el('<p:contentPart r:id="rId78"/>'))

    def rels(text):
        extra = ('<Relationship Id="rId77" Type="http://schemas.microsoft.com/office/2011/relationships/ink" '
                 'Target="../ink/ink1.xml"/><Relationship Id="rId78" Type="http://schemas.microsoft.com/office/'
                 '2011/relationships/ink" Target="https://example.com/ink" TargetMode="External"/>')
        return text.replace("</Relationships>", extra + "</Relationships>")

    edit_slide(path, edit, rels=rels)
    content = export(tool, path)
    shapes = content["slides"][0]["shapes"]
    assert [s["id"] for s in shapes] == ["s0.h0", "s0.x0", "s0.h1", "s0.x1"]
    ink, external = shapes[1], shapes[3]
    assert ink["kind"] == "unknown" and ink["object"]["element"] == "p:contentPart"
    assert ink["object"]["parts"] == ["ppt/ink/ink1.xml"]
    assert external["object"]["externalTargets"] == ["https://example.com/ink"]
    assert ink["anchor"]["kind"] == "sourcePart" and ink["anchor"]["path"] == [0, 0, 3]
    assert ink["provenance"]["sourceId"] is None
    assert paragraph_text(shapes[2]["stories"][0]["paragraphs"][0]) == "two"
    assert shapes[2]["provenance"]["path"] == [0, 0, 4, 1, 0]
    assert messages(content) == ["p:contentPart in the shape tree is not represented in the export."] * 2


# ----- Tables -----

def test_table_spans_merges_and_cell_stories(tool, tmp_path):
    from pptx.util import Inches
    prs, slide = new_deck()
    table = slide.shapes.add_table(3, 3, Inches(1), Inches(1), Inches(6), Inches(3)).table
    for r in range(3):
        for c in range(3):
            table.cell(r, c).text = f"{r}{c}"
    table.cell(0, 0).merge(table.cell(1, 1))
    path = save(prs, tmp_path)

    def edit(root):
        rows = root.findall(".//a:tr", NS)
        rows[2].findall("a:tc", NS)[1].set("gridSpan", "5")  # past the grid's 3 columns

    edit_slide(path, edit)
    shape = export(tool, path)["slides"][0]["shapes"][0]
    assert shape["object"] is None and shape["table"]["columns"] == 3
    cells = {(c["row"], c["column"]): c for row in shape["table"]["rows"] for c in row["cells"]}
    assert (cells[(0, 0)]["gridSpan"], cells[(0, 0)]["rowSpan"], cells[(0, 0)]["mergeOrigin"]) == (2, 2, None)
    for pos in [(0, 1), (1, 0), (1, 1)]:
        assert cells[pos]["merged"] and cells[pos]["mergeOrigin"] == {"row": 0, "column": 0}, pos
    assert cells[(2, 1)]["gridSpan"] == 2
    assert not cells[(2, 2)]["merged"]
    story = cells[(2, 0)]["story"]
    assert story["id"] == "s0.h0.r2c0.t0" and paragraph_text(story["paragraphs"][0]) == "20"
    assert cells[(2, 0)]["anchor"] == story["anchor"] and story["anchor"]["storyId"].endswith(":table:2:0")


# ----- Paragraphs and runs -----

def test_numbering_fields_links_and_inline_elements(tool, tmp_path):
    prs, slide = new_deck()
    box = textbox(slide.shapes, "")
    frame = box.text_frame
    texts = ["one", "", "two", "plain", "three"]
    frame.text = texts[0]
    for t in texts[1:]:
        frame.add_paragraph().text = t
    extra = frame.add_paragraph()
    run = extra.add_run()
    run.text = "site"
    run.hyperlink.address = "https://example.com/"
    extra.add_run().text = " then "
    path = save(prs, tmp_path)

    def edit(root):
        paragraphs = root.findall(".//p:txBody/a:p", NS)
        for i in (0, 1, 2, 4):
            ppr = paragraphs[i].find("a:pPr", NS)
            if ppr is None:
                ppr = el("<a:pPr/>")
                paragraphs[i].insert(0, ppr)
            ppr.append(el('<a:buAutoNum type="arabicPeriod"/>'))
        paragraphs[3].insert(0, el("<a:pPr><a:buNone/></a:pPr>"))
        last = paragraphs[5]
        last.append(el('<a:fld id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}" type="slidenum"><a:rPr lang="en-US"/>'
                       '<a:t>1</a:t></a:fld>'))
        last.append(el('<a:fld id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2C}" type="datetime1"><a:rPr lang="en-US"/>'
                       '</a:fld>'))
        last.append(el('<a14:m xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main"/>'))

    edit_slide(path, edit)
    content = export(tool, path)
    paragraphs = content["slides"][0]["shapes"][0]["stories"][0]["paragraphs"]
    lists = [p["list"] for p in paragraphs[:5]]
    assert [(l or {}).get("value") for l in lists] == [1, None, 2, None, 1]
    assert [(l or {}).get("marker") for l in lists] == ["1.", None, "2.", None, "1."]
    assert lists[0]["kind"] == "number" and lists[0]["scheme"] == "arabicPeriod"

    runs = paragraphs[5]["runs"]
    assert [(r["kind"], r.get("text", r.get("element"))) for r in runs] == [
        ("text", "site"), ("text", " then "), ("field", "1"), ("unsupported", "a14:m"), ("field", "")]
    assert runs[0]["link"] == {"href": "https://example.com/", "external": True}
    assert runs[1]["link"] is None
    # At one offset the unrepresented element comes before the empty field.
    assert runs[2]["fieldType"] == "slidenum" and runs[4]["fieldType"] == "datetime1"
    assert runs[4]["anchor"]["start"] == runs[4]["anchor"]["end"] == paragraphs[5]["anchor"]["end"]
    assert messages(content) == ["Fields are exported with their cached results and never evaluated.",
                                 "a14:m in this paragraph is not represented in the export."]
    assert all(r["marks"] is None for r in export(tool, path, "includeFormatting=false")["slides"][0]["shapes"][0]
               ["stories"][0]["paragraphs"][5]["runs"])


# ----- Corpus -----

def pptx_paragraph_texts(path):
    """The paragraph texts python-pptx reads, slide by slide, in tree order."""
    pptx = pytest.importorskip("pptx")
    prs = pptx.Presentation(str(path))
    out = []

    def shapes(items, texts):
        for shape in items:
            if shape.shape_type is not None and shape.shape_type == 6:  # a group
                shapes(shape.shapes, texts)
                continue
            # python-pptx adds an empty text body to a shape that has none when asked for it.
            has_body = shape._element.find(P + "txBody") is not None
            if getattr(shape, "has_text_frame", False) and shape.has_text_frame and has_body:
                texts += [p.text for p in shape.text_frame.paragraphs]
            if getattr(shape, "has_table", False) and shape.has_table:
                for row in shape.table.rows:
                    for cell in row.cells:
                        texts += [p.text for p in cell.text_frame.paragraphs]

    for slide in prs.slides:
        texts = []
        shapes(slide.shapes, texts)
        out.append(texts)
    return out


def export_paragraph_texts(content):
    out = []
    for slide in content["slides"]:
        texts = []

        def stories(shapes):
            for shape in shapes:
                for story in shape["stories"]:
                    texts.extend(paragraph_text(p) for p in story["paragraphs"])
                for row in (shape["table"] or {}).get("rows", []):
                    for cell in row["cells"]:
                        if cell["story"]:
                            texts.extend(paragraph_text(p) for p in cell["story"]["paragraphs"])
                stories(shape["children"])

        stories(slide["shapes"])
        out.append(texts)
    return out


def is_subsequence(small, big):
    it = iter(big)
    return all(any(x == y for y in it) for x in small)


def check_text_against_pptx(tool, path):
    content = export(tool, path, *ALL)
    ours = export_paragraph_texts(content)
    theirs = pptx_paragraph_texts(path)
    assert len(ours) == len(theirs), path.name
    for i, (a, b) in enumerate(zip(theirs, ours)):
        assert is_subsequence(a, b), (path.name, i, a, b)


@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_corpus_text_is_what_python_pptx_reads(tool, path):
    check_text_against_pptx(tool, path)


@pytest.mark.slow
def test_corpus_decks_saved_again_by_libreoffice(tool, tmp_path):
    soffice = shutil.which("soffice")
    decks = corpus_decks()
    if not decks:
        pytest.skip(CORPUS_MISSING)
    if soffice is None:
        pytest.skip("soffice is not installed (Debian's libreoffice-impress)")
    out = tmp_path / "saved"
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to", "pptx",
                    "--outdir", str(out), *map(str, decks)], capture_output=True, timeout=900)
    saved = sorted(out.glob("*.pptx"))
    assert saved, "LibreOffice saved nothing"
    for path in saved:
        check_text_against_pptx(tool, path)


def shape_path_element(root, path):
    node = root
    for index in path:
        node = [c for c in node if isinstance(c.tag, str)][index]
    return node


@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_corpus_shape_provenance_leads_to_the_element(tool, path):
    from lxml import etree
    content = export(tool, path, *ALL)
    with zipfile.ZipFile(path) as z:
        for slide in content["slides"]:
            for shape in all_shapes(slide["shapes"]):
                prov = shape["provenance"]
                if prov is None:
                    continue
                data = z.read(prov["part"])
                assert prov["partSha256"] == hashlib.sha256(data).hexdigest()
                element = shape_path_element(etree.fromstring(data), prov["path"])
                if prov["sourceId"] is None:
                    assert shape["kind"] == "unknown"
                    continue
                ids = element.xpath("./*[1]/*[local-name()='cNvPr']/@id")
                assert ids == [str(prov["sourceId"])], (path.name, shape["id"], prov["path"])
