"""Packages that would lose something silently: slide lists naming one part twice or a part that
is no slide are refused at opening."""

import pytest

import _quorvel_pptx as qp
import package_checks
from deck_fixtures import build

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
