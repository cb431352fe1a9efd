"""render_pptx_markdown_json: the envelope, the order of checks, byte limits, and hostile deck
text read back by a CommonMark parser (cmark-gfm), where it must show only as text."""

import io
import json
import re
import shutil
import subprocess
import xml.etree.ElementTree as ET

import pytest

import _quorvel_pptx as qp
from markdown_content import Builder, header

CM = "{http://commonmark.org/xml/1.0}"


def render(content, options="{}"):
    return json.loads(qp.render_pptx_markdown_json(json.dumps(content, ensure_ascii=False), options))


def sample_content():
    b = Builder()
    s = b.slide("Intro")
    b.shape(s, [b.paragraph([b.run("Hello")])], placeholder="title")
    b.shape(s, [b.paragraph([b.run(f"line {i} with some words")]) for i in range(30)])
    b.notes(s, "speaker\nnotes")
    b.comment(s, "looks good", author="Ana")
    s2 = b.slide(None, hidden=True)
    b.shape(s2, table=[[[b.paragraph([b.run("a")])], [b.paragraph([b.run("b")])]],
                       [[b.paragraph([b.run("c")])], []]])
    return b.content()


def test_envelope_and_markers():
    env = render(sample_content())
    assert list(env) == ["content", "ok"] and env["ok"] is True
    md = env["content"]
    assert list(md) == ["anchors", "diagnostics", "markdown", "truncated"]
    markers = re.findall(r"<!-- (pptx-export:\d+) -->", md["markdown"])
    assert markers == [a["marker"] for a in md["anchors"]]
    assert markers == [f"pptx-export:{i}" for i in range(len(markers))]
    assert md["markdown"].startswith("<!-- pptx-export:0 -->\n## Slide 1: Intro\n\n")
    assert "## Slide 2 (hidden)" in md["markdown"]
    assert "| <!-- pptx-export:" in md["markdown"] and "| --- | --- |" in md["markdown"]


def test_order_of_checks_and_refusals():
    content = json.dumps(sample_content())
    assert qp.render_pptx_markdown_json(content, '{"maxBytes": 512}') == (
        '{"failure":{"code":"invalid-options","message":"maxBytes must be at least 1024","target":null},"ok":false}')
    env = json.loads(qp.render_pptx_markdown_json(content, "[67108865]"))
    assert env["failure"]["code"] == "limit-exceeded"
    assert json.loads(qp.render_pptx_markdown_json(content, '{"maxBytes": null}'))["ok"] is True

    v2 = dict(sample_content(), schemaVersion=2)
    with pytest.raises(ValueError) as info:
        qp.render_pptx_markdown_json(json.dumps(v2), "{}")
    assert str(info.value).startswith(
        "invalid structured content: structured content schema version 2 is not supported; expected 1 at line ")
    missing = sample_content()
    del missing["diagnostics"]
    with pytest.raises(ValueError, match=r"^invalid structured content: missing field `diagnostics`"):
        qp.render_pptx_markdown_json(json.dumps(missing), "{}")
    extra = dict(sample_content(), extra={"x": [1]})
    assert json.loads(qp.render_pptx_markdown_json(json.dumps(extra), "{}"))["ok"] is True
    # Content is read before options.
    with pytest.raises(ValueError, match="^invalid structured content: "):
        qp.render_pptx_markdown_json("[", "{bad")
    with pytest.raises(ValueError, match=r"^invalid Markdown options: unknown field `maxbytes`, expected `maxBytes`"):
        qp.render_pptx_markdown_json(content, '{"maxbytes": 2000}')
    with pytest.raises(ValueError, match="^invalid Markdown options: "):
        qp.render_pptx_markdown_json(content, '{"maxBytes": 4294967296}')

    bad = sample_content()
    bad["slides"][0]["shapes"][0]["id"] = "s0"
    env = render(bad)
    assert env == {"failure": {"code": "invalid-content", "message": "id s0 occurs more than once",
                               "target": None}, "ok": False}


def test_byte_limit_sweep_keeps_prefixes():
    content = sample_content()
    full = render(content, '{"maxBytes": 67108864}')["content"]
    for limit in range(1024, len(full["markdown"].encode()) + 40, 13):
        md = render(content, json.dumps({"maxBytes": limit}))["content"]
        text = md["markdown"].encode()
        assert len(text) <= limit
        assert full["markdown"].encode().startswith(text[:-1])
        assert md["anchors"] == full["anchors"][:len(md["anchors"])]
        assert md["truncated"] == (md["markdown"] != full["markdown"])
        if md["truncated"]:
            assert md["diagnostics"][-1]["code"] == "truncated"


# ----- Hostile text under a CommonMark parser -----

HOSTILE = [
    "*x*", "_y_", "`code`", "<b>bold</b>", "<script>alert(1)</script>", "[a](javascript:alert(1))",
    "![i](x)", "1. one", "- dash", "> quote", "a | b", "~~strike~~", "&amp;", "---", "Learn C #", "Tips ##",
    "#", "line\u2028sep", "JaVaScRiPt:alert(1)", "&#x6A;avascript:x", "%6Aavascript:x", "[ ] task",
    "<!-- comment -->", "x --> y", "\\*", "===", "+ plus", "1) paren", "<https://auto.link>", "&lt;tag&gt;",
]
HOSTILE_LINKS = ["javascript:alert(1)", "JaVaScRiPt:alert(1)", "&#x6A;avascript:x", "%6Aavascript:x",
                 "java&Tab;script:x", "data:text/html,<b>", "https://ok.example/a b)(<x>", "mailto:a@b.c"]


def hostile_content():
    b = Builder()
    for k, text in enumerate(HOSTILE):
        s = b.slide(text)
        b.shape(s, [b.paragraph([b.run(text)])], placeholder="title")
        b.shape(s, [b.paragraph([b.run(text)]),
                    b.paragraph([b.run(text)], lst={"kind": "bullet", "character": "\u2022", "font": None}),
                    b.paragraph([b.run(text)], level=1, lst={"kind": "number", "scheme": "arabicPeriod",
                                                            "startAt": 1, "value": 1, "marker": text}),
                    b.paragraph([b.run("start"), b.run(kind="lineBreak"), b.run(text)]),
                    b.paragraph([b.run(text, link={"href": HOSTILE_LINKS[k % len(HOSTILE_LINKS)],
                                                   "external": True})]),
                    b.paragraph([b.run(kind="unsupported", element=text)])])
        b.shape(s, table=[[[b.paragraph([b.run(text)])], [b.paragraph([b.run(text)])]]])
        b.shape(s, table=[[[b.paragraph([b.run(text)]), b.paragraph([b.run(text, link={
            "href": HOSTILE_LINKS[(k + 1) % len(HOSTILE_LINKS)], "external": True})])]]])
        b.shape(s, obj="picture", description=text)
        b.shape(s, obj="chart", title=text)
        b.shape(s, obj="unknown", description=text)
        b.notes(s, f"{text}\n  {text}")
        b.comment(s, text, author=text, date=text)
        b.comment(s, text, parent="x")
    return b.content()


ALLOWED_INLINE = re.compile(
    r'^(<!-- pptx-export:\d+ -->|<!-- pptx-unsupported: (?:(?!--)[^>])* -->|<br>|</?(?:u|sup|sub|p|strong|em|a|table|tr|td)>'
    r'|<td(?: colspan="\d+")?(?: rowspan="\d+")?>|<a href="[^"<>]*">)$')
TAG = re.compile(r"<[^>]*>")


def cmark_tree(markdown):
    out = subprocess.run(["cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist", "-t", "xml"],
                         input=markdown.encode(), capture_output=True, check=True).stdout
    return ET.fromstring(out)


def scheme_ok(dest):
    m = re.match(r"^([A-Za-z][A-Za-z0-9+.-]*):", dest)
    return m is None or m.group(1).lower() in ("http", "https", "mailto")


@pytest.mark.skipif(shutil.which("cmark-gfm") is None, reason="cmark-gfm is not installed")
def test_hostile_text_stays_text():
    content = hostile_content()
    md = render(content, '{"maxBytes": 67108864}')["content"]
    assert not md["truncated"]
    tree = cmark_tree(md["markdown"])
    headings = 0
    for node in tree.iter():
        tag = node.tag.replace(CM, "")
        assert tag not in ("emph", "code", "code_block", "strikethrough", "thematic_break"), \
            (tag, ET.tostring(node))
        if tag == "image":  # a picture's own form: its label as text, no source
            assert node.get("destination") == "" and [c.tag.replace(CM, "") for c in node] == ["text"]
        if tag == "heading":
            headings += 1
        if tag == "html_inline":
            assert ALLOWED_INLINE.match(node.text or ""), node.text
        if tag == "html_block":
            # A block is made of the renderer's own tags and escaped text only.
            rest = (node.text or "")
            for t in TAG.findall(rest):
                assert ALLOWED_INLINE.match(t), t
            assert "<" not in TAG.sub("", rest)
        if tag == "link":
            assert scheme_ok(node.get("destination")), node.get("destination")
        if tag == "strong":
            assert [c.tag.replace(CM, "") for c in node] == ["text"]
        if tag == "item" and node.get("checked") is not None:
            pytest.fail("a task list item")
    # Each slide has one heading of its own and one title heading.
    assert headings == 2 * len(HOSTILE)
    # Every hostile text reaches the reader as text.
    all_text = "".join(n.text or "" for n in tree.iter(f"{CM}text"))
    for text in HOSTILE:
        if text.strip("#").strip() and "\u2028" not in text and "<!--" not in text and "-->" not in text:
            assert text.replace("  ", " ") in all_text or text in all_text, text
    # Pipe tables are tables.
    assert len(list(tree.iter(f"{CM}table"))) >= len(HOSTILE)


# ----- The export entry points -----

from deck_fixtures import CORPUS_MISSING, corpus_decks, corpus_params  # noqa: E402

DECKS = corpus_decks()
ALL = {"includeHiddenSlides": True, "includeHiddenShapes": True, "includeNotes": True, "includeComments": True}


def test_module_function_options():
    exact = '{"failure":{"code":"invalid-options","message":"maxBlocks must be at least 1","target":null},"ok":false}'
    for data in (b"", b"not a zip", b"PK\x03\x04"):
        assert qp.export_pptx_structured_json(data, '{"maxBlocks": 0}') == exact
        assert qp.export_pptx_markdown_json(data, '{"maxBlocks": 0}') == exact
    env = json.loads(qp.export_pptx_structured_json(b"", '{"maxBytes": 67108865}'))
    assert env["failure"] == {"code": "limit-exceeded", "message": "maxBytes may be at most 67108864", "target": None}
    for options, prefix in [("null", "invalid export options: invalid type: null, expected struct PptxExportOptions"),
                            ('{"maxBlocks": -1}', "invalid export options: "),
                            ('{"maxBlocks": 4294967296}', "invalid export options: "),
                            ('{"includenotes": true}', "invalid export options: unknown field `includenotes`"),
                            ('[true, true, true, true, true, 1, 1024, 0]', "invalid export options: ")]:
        for fn in (qp.export_pptx_structured_json, qp.export_pptx_markdown_json):
            with pytest.raises(ValueError) as info:
                fn(b"", options)
            assert str(info.value).startswith(prefix), str(info.value)
    with pytest.raises(TypeError):
        qp.export_pptx_markdown_json(bytearray(b"x"), "{}")
    for fn in (qp.export_pptx_structured_json, qp.export_pptx_markdown_json):
        with pytest.raises(qp.ParseError, match="^could not parse PPTX: "):
            fn(b"not a zip", '{"includeNotes": null}')


def test_deck_methods_carry_the_version():
    if not DECKS:
        pytest.skip(CORPUS_MISSING)
    deck = qp.Presentation.open(DECKS[0].read_bytes())
    before = deck.version()
    env = deck.export_markdown_json("{}")
    assert env.startswith('{"content":') and env.endswith(f'"ok":true,"version":"{before}"}}')
    refused = json.loads(deck.export_structured_json('{"maxBlocks": 0}'))
    assert refused == {"failure": {"code": "invalid-options", "message": "maxBlocks must be at least 1",
                                   "target": None}, "ok": False, "version": before}
    with pytest.raises(ValueError, match="^invalid export options: "):
        deck.export_markdown_json("{nope")
    assert deck.version() == before and not deck.is_edited


@pytest.mark.parametrize("deck", corpus_params(DECKS))
def test_corpus_markdown_equals_rendered_export(deck):
    data = deck.read_bytes()
    options = json.dumps(ALL)
    structured = json.loads(qp.export_pptx_structured_json(data, options))
    assert structured["ok"]
    content = json.dumps(structured["content"], ensure_ascii=False)
    direct = qp.export_pptx_markdown_json(data, options)
    assert direct == qp.render_pptx_markdown_json(content, "{}")
    md = json.loads(direct)["content"]
    markers = re.findall(r"<!-- (pptx-export:\d+) -->", md["markdown"])
    assert markers == [a["marker"] for a in md["anchors"]] == [f"pptx-export:{i}" for i in range(len(markers))]
    # The deck method renders the same Markdown from the live deck (anchors differ only in scope).
    live = json.loads(qp.Presentation.open(data).export_markdown_json(options))["content"]
    assert live["markdown"] == md["markdown"]

    full = md["markdown"].encode()
    for limit in sorted({1024, 1500, 4096, len(full) // 2, max(1024, len(full) - 1)}):
        if limit > len(full) + 1 or limit < 1024:
            continue
        small = json.loads(qp.export_pptx_markdown_json(data, json.dumps(dict(ALL, maxBytes=limit))))["content"]
        assert len(small["markdown"].encode()) <= limit
        again = json.loads(qp.render_pptx_markdown_json(content, json.dumps({"maxBytes": limit})))["content"]
        assert full.startswith(again["markdown"].encode()[:-1])
        assert again["anchors"] == md["anchors"][:len(again["anchors"])]
        cut = json.loads(qp.export_pptx_structured_json(data, json.dumps(dict(ALL, maxBytes=limit))))
        assert json.loads(qp.render_pptx_markdown_json(json.dumps(cut["content"]), "{}"))["ok"]


# ----- Deck text as python-pptx reads it, found in the parsed Markdown -----

import html as html_lib

BLOCKS = {"paragraph", "heading", "item", "table_cell", "table_row", "block_quote", "list", "table"}


def tree_text(node):
    tag = node.tag.replace(CM, "")
    if tag == "text":
        return node.text or ""
    if tag in ("softbreak", "linebreak"):
        return " "
    if tag == "html_inline":
        return " " if (node.text or "") == "<br>" else html_lib.unescape(TAG.sub("", node.text or ""))
    if tag == "html_block":
        spaced = re.sub(r"<br>|<p>|</p>|<td[^>]*>|</td>|</tr>", " ", node.text or "")
        return " " + html_lib.unescape(TAG.sub("", spaced)) + " "
    inner = "".join(tree_text(child) for child in node)
    return f" {inner} " if tag in BLOCKS else inner


def collapse(text):
    return re.sub(r"\s+", " ", text).strip()


def pptx_paragraphs(path):
    import pptx
    from pptx.enum.shapes import MSO_SHAPE_TYPE

    out = []

    def walk(shapes):
        for shape in shapes:
            if shape.shape_type == MSO_SHAPE_TYPE.GROUP:
                walk(shape.shapes)
                continue
            if shape.has_text_frame:
                out.extend(p.text for p in shape.text_frame.paragraphs)
            if getattr(shape, "has_table", False) and shape.has_table:
                for row in shape.table.rows:
                    for cell in row.cells:
                        if not cell.is_spanned:
                            out.extend(p.text for p in cell.text_frame.paragraphs)

    for slide in pptx.Presentation(str(path)).slides:
        walk(slide.shapes)
    return [t for t in (collapse(p) for p in out) if t]


@pytest.mark.skipif(shutil.which("cmark-gfm") is None, reason="cmark-gfm is not installed")
@pytest.mark.parametrize("deck", corpus_params(DECKS))
def test_corpus_text_reaches_the_reader(deck):
    pytest.importorskip("pptx")
    env = json.loads(qp.export_pptx_markdown_json(deck.read_bytes(), json.dumps(dict(ALL, maxBytes=67108864))))
    assert not env["content"]["truncated"]
    text = collapse(tree_text(cmark_tree(env["content"]["markdown"])))
    at = 0
    for paragraph in pptx_paragraphs(deck):
        found = text.find(paragraph, at)
        assert found >= 0, (paragraph, text[at:at + 300])
        at = found + len(paragraph)


def hostile_deck():
    pptx = pytest.importorskip("pptx")
    from lxml import etree
    from pptx.util import Inches
    from xml.sax.saxutils import escape

    from deck_fixtures import with_legacy_comments

    prs = pptx.Presentation()
    texts = [t for t in HOSTILE if "\u2028" not in t] + ["line\u2028sep"]
    for k, text in enumerate(texts):
        slide = prs.slides.add_slide(prs.slide_layouts[5])  # title only
        slide._element.cSld.set("name", text)
        slide.shapes.title.text = text
        box = slide.shapes.add_textbox(Inches(1), Inches(2), Inches(6), Inches(2)).text_frame
        box.text = text
        item = box.add_paragraph()
        item.text = text
        item.level = 1
        link = box.add_paragraph().add_run()
        link.text = text
        link.hyperlink.address = HOSTILE_LINKS[k % len(HOSTILE_LINKS)]
        # An inline element the export does not represent, named with hyphens.
        p = box.add_paragraph()._p
        etree.SubElement(p, "{http://schemas.openxmlformats.org/drawingml/2006/main}x--y")
        table = slide.shapes.add_table(2, 2, Inches(1), Inches(4), Inches(6), Inches(1)).table
        for cell in (table.cell(0, 0), table.cell(1, 1)):
            cell.text = text
        slide.notes_slide.notes_text_frame.text = f"{text}\n  {text}"
    out = io.BytesIO()
    prs.save(out)
    safe = escape(HOSTILE[0], {'"': "&quot;"})
    return with_legacy_comments(out.getvalue(), 1, [
        {"authorId": "0", "dt": "2024-01-01T00:00:00.000", "idx": "1", "text": escape("<script>x</script> *y*")},
        {"authorId": "1", "idx": "2", "text": safe}], authors=(("0", "Ann"), ("1", "[a](javascript:x) `b`")))


@pytest.mark.skipif(shutil.which("cmark-gfm") is None, reason="cmark-gfm is not installed")
def test_hostile_deck_text_stays_text():
    data = hostile_deck()
    options = json.dumps(dict(ALL, maxBytes=67108864))
    md = json.loads(qp.export_pptx_markdown_json(data, options))["content"]
    assert not md["truncated"]
    tree = cmark_tree(md["markdown"])
    for node in tree.iter():
        tag = node.tag.replace(CM, "")
        assert tag not in ("emph", "code", "code_block", "strikethrough", "thematic_break", "image"), \
            (tag, ET.tostring(node))
        if tag == "html_inline":
            assert ALLOWED_INLINE.match(node.text or ""), node.text
        if tag == "html_block":
            for t in TAG.findall(node.text or ""):
                assert ALLOWED_INLINE.match(t), t
            assert "<" not in TAG.sub("", node.text or "")
        if tag == "link":
            assert scheme_ok(node.get("destination")), node.get("destination")
        if tag == "strong":
            assert [c.tag.replace(CM, "") for c in node] == ["text"]
    text = collapse(tree_text(tree))
    for t in HOSTILE[:10]:
        assert t in text, t
    # The same content handed back renders the same Markdown.
    content = json.loads(qp.export_pptx_structured_json(data, options))["content"]
    again = json.loads(qp.render_pptx_markdown_json(json.dumps(content), '{"maxBytes": 67108864}'))["content"]
    assert again["markdown"] == md["markdown"]


# ----- What a CommonMark reader makes of lists and emphasis -----

BULLET = {"kind": "bullet", "character": "\u2022", "font": None}


def cm_children(node, tag):
    return [c for c in node if c.tag == f"{CM}{tag}"]


@pytest.mark.skipif(shutil.which("cmark-gfm") is None, reason="cmark-gfm is not installed")
def test_lists_read_as_lists_after_any_block():
    # An item below level 0 right after a block that is not a list item would be indented as
    # code; a jump of several levels inside a list likewise; and a reply that opens the comments.
    b = Builder()
    s = b.slide("Lists")
    item = lambda text, level: b.paragraph([b.run(text)], level=level, lst=BULLET)  # noqa: E731
    b.shape(s, [b.paragraph([b.run("Agenda")])], placeholder="title")
    b.shape(s, [item("after the title", 1), item("deep jump", 4), item("back out", 0)])
    b.shape(s, [b.paragraph([b.run("plain")]), item("after a paragraph", 2)])
    b.shape(s, table=[[[b.paragraph([b.run("t")])]]])
    b.shape(s, [item("after a table", 1)])
    b.shape(s, obj="picture", description="logo")
    b.shape(s, [item("after a picture", 3)])
    b.comment(s, "a reply whose parent is not listed", author="Ben", parent="gone")
    b.comment(s, "its own reply", author="Ana", parent="x")
    tree = cmark_tree(render(b.content())["content"]["markdown"])
    assert not list(tree.iter(f"{CM}code_block"))
    # Every marker is an HTML comment, never text.
    texts = "".join(n.text or "" for n in tree.iter(f"{CM}text"))
    assert "pptx-export" not in texts
    items = ["".join(t.text for t in i.iter(f"{CM}text") if t.text) for i in tree.iter(f"{CM}item")]
    for text in ["after the title", "deep jump", "back out", "after a paragraph", "after a table", "after a picture",
                 "a reply whose parent is not listed"]:
        assert any(i.startswith(text) or text in i for i in items), (text, items)
    # The jump of several levels nests one list deeper, not as code.
    first_list = next(tree.iter(f"{CM}list"))
    nested = [lst for i in cm_children(first_list, "item") for lst in cm_children(i, "list")]
    assert nested and "deep jump" in "".join(t.text or "" for t in nested[0].iter(f"{CM}text"))


@pytest.mark.parametrize("runs, shown", [
    ([("1", None), (". Auksin", ["bold"])], "1. Auksin"),            # a number before bold punctuation
    ([("Total", ["bold"]), (":", None), ("x", None)], "Total:x"),
    ([("word", None), ("(note)", ["italic"]), ("s", None)], "word(note)s"),
    ([("a", ["bold"]), ("b", ["bold"])], "ab"),                       # two bold runs side by side
    ([("x", None), ("\u00abq\u00bb", ["bold", "italic"]), ("y", None)], "x\u00abq\u00bby"),
    ([("\u4e2d", None), ("\u201c\u7c97\u201d", ["bold"]), ("\u6587", None)], "\u4e2d\u201c\u7c97\u201d\u6587"),
    ([("l", None), ("*lit*", ["bold"]), ("r", None)], "l*lit*r"),
])
@pytest.mark.skipif(shutil.which("cmark-gfm") is None, reason="cmark-gfm is not installed")
def test_emphasis_beside_punctuation_shows_no_markers(runs, shown):
    b = Builder()
    s = b.slide()
    marks = lambda names: [{"kind": n} for n in names] if names else None  # noqa: E731
    b.shape(s, [b.paragraph([b.run(text, marks=marks(m)) for text, m in runs])])
    md = render(b.content())["content"]["markdown"]
    tree = cmark_tree(md)
    paragraph = [p for p in tree.iter(f"{CM}paragraph")][-1]
    text = "".join(t.text or "" for t in paragraph.iter(f"{CM}text"))
    assert text == shown, md
    emphasised = list(paragraph.iter(f"{CM}strong")) + list(paragraph.iter(f"{CM}emph"))
    inline_tags = [t.text for t in paragraph.iter(f"{CM}html_inline")]
    assert emphasised or {"<strong>", "<em>"} & set(inline_tags), md


def table_deck():
    pptx = pytest.importorskip("pptx")
    from pptx.util import Inches

    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_textbox(Inches(1), Inches(0), Inches(4), Inches(1)).text_frame.text = "before the table"
    table = slide.shapes.add_table(3, 3, Inches(1), Inches(1), Inches(6), Inches(2)).table
    for r in range(3):
        for c in range(3):
            table.cell(r, c).text = f"r{r}c{c}"
    prs.slides.add_slide(prs.slide_layouts[6]).shapes.add_textbox(
        Inches(1), Inches(1), Inches(4), Inches(1)).text_frame.text = "next slide"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def test_an_export_cut_inside_a_table_is_a_prefix_of_the_whole():
    data = table_deck()
    full = json.loads(qp.export_pptx_markdown_json(data, "{}"))["content"]["markdown"]
    assert "r0c0 |" in full and "<table>" not in full  # the whole table is a pipe table
    for blocks in range(1, 16):
        cut = json.loads(qp.export_pptx_markdown_json(data, json.dumps({"maxBlocks": blocks})))["content"]
        assert full.startswith(cut["markdown"].rstrip("\n")), (blocks, cut["markdown"])
        assert "<table>" not in cut["markdown"]
