"""Packages that would lose something silently: slide lists naming one part twice or a part that
is no slide are refused at opening; comment parts in another encoding are saved as honest UTF-8;
errors quoting bytes that are not UTF-8 stay ParseErrors; stray bytes after the ZIP directory
stay in the save."""

import io
import zipfile

import pytest

import _quorvel_pptx as qp
import package_checks
from deck_fixtures import build, with_legacy_comments

etree = pytest.importorskip("lxml.etree")

P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
SLIDE_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide"


# --- malformed slide lists -------------------------------------------------------------------------

def _with_slide_list(data, targets, entries):
    """The deck with extra presentation relationships (id -> target) and extra slide list entries
    (relationship ids)."""
    parts = package_checks.parts_of(data)
    rels = etree.fromstring(parts["ppt/_rels/presentation.xml.rels"])
    for rid, target in targets.items():
        etree.SubElement(rels, REL + "Relationship", Id=rid, Type=SLIDE_TYPE, Target=target)
    presentation = etree.fromstring(parts["ppt/presentation.xml"])
    listed = presentation.find(f"{P}sldIdLst")
    for i, rid in enumerate(entries):
        etree.SubElement(listed, P + "sldId", id=str(400 + i)).set(R + "id", rid)
    return package_checks.rezip(data, {"ppt/_rels/presentation.xml.rels": etree.tostring(rels),
                         "ppt/presentation.xml": etree.tostring(presentation)})


def _first_slide_rid(data):
    presentation = etree.fromstring(package_checks.parts_of(data)["ppt/presentation.xml"])
    return presentation.find(f"{P}sldIdLst")[0].get(R + "id")


SLIDE_LISTS = [
    ("one entry twice", lambda d: ({}, [_first_slide_rid(d)]),
     "invalid relationship target ppt/slides/slide1.xml (listed twice in the slide list) from ppt/presentation.xml"),
    ("two relationships to one part", lambda d: ({"rIdX1": "slides/slide1.xml"}, ["rIdX1"]),
     "invalid relationship target ppt/slides/slide1.xml (listed twice in the slide list) from ppt/presentation.xml"),
    ("the presentation part as a slide", lambda d: ({"rIdX1": "presentation.xml"}, ["rIdX1"]),
     "invalid relationship target ppt/presentation.xml (not a slide part) from ppt/presentation.xml"),
    ("a theme as a slide", lambda d: ({"rIdX1": "theme/theme1.xml"}, ["rIdX1"]),
     "invalid relationship target ppt/theme/theme1.xml (not a slide part) from ppt/presentation.xml"),
]


@pytest.mark.parametrize("change,message", [pytest.param(c, m, id=n) for n, c, m in SLIDE_LISTS])
def test_slide_lists_that_would_lose_edits_are_refused_at_opening(change, message):
    source = build([["one"], ["two"]])
    data = _with_slide_list(source, *change(source))
    with pytest.raises(qp.ParseError) as info:
        qp.Presentation.open(data)
    assert str(info.value) == message
    with pytest.raises(qp.ParseError, match="^could not parse PPTX: " + message.replace("(", r"\(").replace(")", r"\)")):
        qp.export_pptx_structured_json(data, "{}")


# --- comment parts in other encodings ------------------------------------------------------------------

def _latin_comments(prefix):
    """A deck whose legacy comment part is windows-1252 text, declared so, with the root prefix
    `prefix`, holding one comment "café"."""
    data = with_legacy_comments(build([["one"]]), 1, [{"authorId": "0", "idx": "1", "text": "café"}])
    ns = "http://schemas.openxmlformats.org/presentationml/2006/main"
    part = (f'<?xml version="1.0" encoding="windows-1252"?>\n<{prefix}:cmLst xmlns:{prefix}="{ns}">'
            f'<{prefix}:cm authorId="0" idx="1"><{prefix}:pos x="10" y="10"/><{prefix}:text>café</{prefix}:text>'
            f'</{prefix}:cm></{prefix}:cmLst>').encode("cp1252")
    return package_checks.rezip(data, {"ppt/comments/comment1.xml": part})


@pytest.mark.parametrize("prefix", ["p", "pé"])
@pytest.mark.parametrize("edit", ["add", "remove"])
def test_a_patched_comment_part_keeps_bytes_and_declaration_in_agreement(prefix, edit):
    data = _latin_comments(prefix)
    deck = qp.Presentation.open(data)
    assert [c.text for c in deck.comments()] == ["café"]
    if edit == "add":
        deck.add_comment(0, "new café €", author="Ann", created="2024-01-01T00:00:00Z")
    else:
        deck.add_comment(0, "kept", author="Ann", created="")
        deck.remove_comment(next(c.id for c in deck.comments() if c.text == "café"))
    saved = deck.save()
    part = package_checks.parts_of(saved).get("ppt/comments/comment1.xml")
    reopened = qp.Presentation.open(saved)
    expected = {"add": ["café", "new café €"], "remove": ["kept"]}[edit]
    assert sorted(c.text for c in reopened.comments()) == sorted(expected)
    if part is not None and part != package_checks.parts_of(data)["ppt/comments/comment1.xml"]:
        # Rewritten: UTF-8 under a UTF-8 declaration, as lxml reads it too.
        assert part.startswith(b'<?xml version="1.0" encoding="UTF-8"')
        root = etree.fromstring(part)
        assert sorted(t.text for t in root.iter(P + "text")) == sorted(expected)


# --- error messages quoting bytes that are not UTF-8 ---------------------------------------------------------

BROKEN_SLIDES = [
    ("a closing tag of other bytes", b'<p:sld xmlns:p="urn:p"><p:cSld></p:cS\xffd></p:sld>'),
    ("a closing tag with no opening", b'<p:sld xmlns:p="urn:p"></p:sld></x\xe9>'),
    ("an attribute without a value", b'<p:sld xmlns:p="urn:p" \xe9t\xe9></p:sld>'),
]


@pytest.mark.parametrize("slide", [pytest.param(s, id=n) for n, s in BROKEN_SLIDES])
def test_errors_quoting_bytes_that_are_not_utf8_stay_parse_errors(slide):
    data = package_checks.rezip(build([["one"]]), {"ppt/slides/slide1.xml": slide})
    for call in (lambda: qp.Presentation.open(data),
                 lambda: qp.export_pptx_structured_json(data, "{}"),
                 lambda: qp.export_pptx_markdown_json(data, "{}")):
        with pytest.raises(qp.ParseError) as info:
            call()
        assert "ppt/slides/slide1.xml" in str(info.value) and "\ufffd" in str(info.value)


# --- stray bytes after the ZIP directory -----------------------------------------------------------------

@pytest.mark.parametrize("stray", [b"\x00", b"\r\n", b" stray bytes"])
def test_stray_bytes_after_the_zip_directory_stay(stray):
    data = build([["one"], ["two"]]) + stray
    deck = qp.Presentation.open(data)
    assert deck.save().endswith(stray)
    deck.insert_text(deck[0].shapes[0].stories[0].id, 0, "x")
    edited = deck.save()
    assert edited.endswith(stray)
    with zipfile.ZipFile(io.BytesIO(edited)) as z:
        assert z.testzip() is None
    assert qp.Presentation.open(edited)[0].shapes[0].text == "xone"
