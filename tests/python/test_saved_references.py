"""Saved packages refer to nothing that is gone: hyperlinks to deleted slides, animations, builds
and connector ends of removed shapes, content types of new and dropped parts, and the schema
position of the slide list, and parts that no relationship reaches; checked on small decks and
after each kind of edit on every corpus
deck, and, where openxml-audit installs, with that independent validator."""

import io
import json
from collections import Counter

import pytest

import _quorvel_pptx as qp
import package_checks
from deck_fixtures import corpus_decks

pptx = pytest.importorskip("pptx")
etree = pytest.importorskip("lxml.etree")
from pptx.util import Inches  # noqa: E402

P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
PNS = P[1:-1]


def _saved(prs):
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def _xml(data, name):
    return etree.fromstring(package_checks.parts_of(data)[name])


def _no_new_faults(source, saved):
    assert package_checks.new_reference_faults(source, saved) == set()


# --- hyperlinks to deleted slides ----------------------------------------------------------------

def _linked_deck():
    """Three slides; the first links to the third from a run and from a shape click, and to the
    second from another run."""
    prs = pptx.Presentation()
    slides = [prs.slides.add_slide(prs.slide_layouts[6]) for _ in range(3)]
    for i, s in enumerate(slides):
        s.shapes.add_textbox(Inches(1), Inches(1), Inches(3), Inches(1)).text_frame.text = f"slide {i}"
    box = slides[0].shapes.add_textbox(Inches(1), Inches(3), Inches(3), Inches(1))
    p = box.text_frame.paragraphs[0]
    to_third, to_second = p.add_run(), p.add_run()
    to_third.text, to_second.text = "to third", "to second"
    for run, target in ((to_third, slides[2]), (to_second, slides[1])):
        rid = slides[0].part.relate_to(target.part, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide")
        rpr = run._r.get_or_add_rPr()
        link = etree.SubElement(rpr, A + "hlinkClick", nsmap={"r": R[1:-1]})
        link.set(R + "id", rid)
        link.set("action", "ppaction://hlinksldjump")
    slides[0].shapes[0].click_action.target_slide = slides[2]
    return _saved(prs)


def test_deleting_a_linked_slide_removes_the_links_to_it():
    data = _linked_deck()
    deck = qp.Presentation.open(data)
    deck.delete_slide(2)
    saved = deck.save()
    _no_new_faults(data, saved)
    slide = _xml(saved, "ppt/slides/slide1.xml")
    links = slide.findall(f".//{A}hlinkClick")
    rels = {r.get("Id"): r.get("Target") for r in _xml(saved, "ppt/slides/_rels/slide1.xml.rels")}
    assert [rels[link.get(R + "id")] for link in links] == ["slide2.xml"]
    # The texts stay; python-pptx reads every remaining action.
    reread = pptx.Presentation(io.BytesIO(saved))
    first = reread.slides[0]
    assert [s.text_frame.text for s in first.shapes] == ["slide 0", "to thirdto second"]
    assert [shape.click_action.target_slide for shape in first.shapes] == [None, None]
    runs = first.shapes[1].text_frame.paragraphs[0].runs
    assert [r.hyperlink.address is not None for r in runs] == [False, True]


# --- timing, builds and connectors of removed shapes ------------------------------------------------

def _effect(spid, group):
    return (f'<p:par><p:cTn id="0" presetID="10" presetClass="entr" presetSubtype="0" fill="hold" grpId="{group}" '
            f'nodeType="clickEffect"><p:stCondLst><p:cond delay="0"/></p:stCondLst><p:childTnLst>'
            f'<p:set><p:cBhvr><p:cTn id="0" dur="1" fill="hold"><p:stCondLst><p:cond delay="0"/></p:stCondLst>'
            f'</p:cTn><p:tgtEl><p:spTgt spid="{spid}"/></p:tgtEl><p:attrNameLst><p:attrName>style.visibility'
            f'</p:attrName></p:attrNameLst></p:cBhvr><p:to><p:strVal val="visible"/></p:to></p:set>'
            f'</p:childTnLst></p:cTn></p:par>')


def _click(*effects):
    return ('<p:par><p:cTn id="0" fill="hold"><p:stCondLst><p:cond delay="indefinite"/></p:stCondLst><p:childTnLst>'
            '<p:par><p:cTn id="0" fill="hold"><p:stCondLst><p:cond delay="0"/></p:stCondLst><p:childTnLst>'
            + "".join(effects) + '</p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>')


def _timing(clicks, builds, trigger=None):
    sequence = ('<p:seq concurrent="1" nextAc="seek"><p:cTn id="0" dur="indefinite" nodeType="mainSeq"><p:childTnLst>'
                + "".join(clicks) + '</p:childTnLst></p:cTn><p:prevCondLst><p:cond evt="onPrev" delay="0"><p:tgtEl>'
                '<p:sldTgt/></p:tgtEl></p:cond></p:prevCondLst><p:nextCondLst><p:cond evt="onNext" delay="0">'
                '<p:tgtEl><p:sldTgt/></p:tgtEl></p:cond></p:nextCondLst></p:seq>')
    if trigger is not None:
        spid, effect = trigger
        sequence += (f'<p:seq concurrent="1" nextAc="seek"><p:cTn id="0" restart="whenNotActive" fill="hold" '
                     f'evtFilter="cancelBubble" nodeType="interactiveSeq"><p:stCondLst><p:cond evt="onClick" delay="0">'
                     f'<p:tgtEl><p:spTgt spid="{spid}"/></p:tgtEl></p:cond></p:stCondLst><p:endSync evt="end" '
                     f'delay="0"><p:rtn val="all"/></p:endSync><p:childTnLst>{_click(effect)}</p:childTnLst></p:cTn>'
                     f'<p:nextCondLst><p:cond evt="onClick" delay="0"><p:tgtEl><p:spTgt spid="{spid}"/></p:tgtEl>'
                     f'</p:cond></p:nextCondLst></p:seq>')
    build = "".join(f'<p:bldP spid="{s}" grpId="0"/>' for s in builds)
    return (f'<p:timing xmlns:p="{PNS}"><p:tnLst><p:par><p:cTn id="1" dur="indefinite" restart="never" '
            f'nodeType="tmRoot"><p:childTnLst>{sequence}</p:childTnLst></p:cTn></p:par></p:tnLst>'
            + (f"<p:bldLst>{build}</p:bldLst>" if build else "") + "</p:timing>")


def _animated_deck(timing, connector=True):
    """One slide: boxes with ids 2, 3, 4 and, when asked, a connector (id 5) from box 2 to box 3;
    `timing` (a function of nothing) gives the slide's p:timing markup."""
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    boxes = [slide.shapes.add_textbox(Inches(1 + 2 * i), Inches(1), Inches(1), Inches(1)) for i in range(3)]
    for i, box in enumerate(boxes):
        box.text_frame.text = f"box {i}"
    assert [b.shape_id for b in boxes] == [2, 3, 4]
    if connector:
        from pptx.enum.shapes import MSO_CONNECTOR
        line = slide.shapes.add_connector(MSO_CONNECTOR.STRAIGHT, 0, 0, 1, 1)
        line.begin_connect(boxes[0], 3)
        line.end_connect(boxes[1], 1)
    slide._element.append(etree.fromstring(timing))
    return _saved(prs)


def _shape_id(deck, source_id):
    """Our id of the text box that python-pptx gave the shape id `source_id`."""
    return next(s.id for s in deck[0].shapes if s.name == f"TextBox {source_id - 1}")


TIMING_CASES = [
    # (timing, removed source ids, spTgt spids left, bldP spids left, timing kept)
    (_timing([_click(_effect(2, 0)), _click(_effect(3, 0))], [2, 3]), [2], ["3"], ["3"], True),
    # One click animates both: only box 2's effect goes, the click stays.
    (_timing([_click(_effect(2, 0), _effect(3, 0))], [2, 3]), [2], ["3"], ["3"], True),
    # Everything animated goes: so does the whole timing element.
    (_timing([_click(_effect(2, 0)), _click(_effect(3, 0))], [2, 3]), [2, 3], [], [], False),
    # Box 4 triggers box 3's effect: removing the trigger removes its sequence.
    (_timing([_click(_effect(2, 0))], [2, 3], trigger=(4, _effect(3, 0))), [4], ["2"], ["2", "3"], True),
    # A sequence left with nothing to play goes, trigger and all.
    (_timing([_click(_effect(2, 0))], [2, 3], trigger=(4, _effect(3, 0))), [3], ["2"], ["2"], True),
    # Removing a shape nothing animates changes no timing.
    (_timing([_click(_effect(2, 0))], [2]), [4], ["2"], ["2"], True),
]


def _removed_and_saved(data, removed):
    """The saved deck after removing the text boxes of python-pptx ids `removed`, checked for new
    reference faults, and its slide's root."""
    deck = qp.Presentation.open(data)
    for source_id in removed:
        deck.remove_shape(0, _shape_id(deck, source_id))
    saved = deck.save()
    _no_new_faults(data, saved)
    return saved, _xml(saved, "ppt/slides/slide1.xml")


@pytest.mark.parametrize("timing,removed,targets,builds,kept", TIMING_CASES)
def test_removing_animated_shapes_prunes_their_timing(timing, removed, targets, builds, kept):
    saved, slide = _removed_and_saved(_animated_deck(timing), removed)
    found = slide.find(f"{P}timing")
    assert (found is not None) == kept
    assert [e.get("spid") for e in slide.iter(f"{P}spTgt")] == targets
    assert [e.get("spid") for e in slide.iter(f"{P}bldP")] == builds
    # No time-node list is left empty, and python-pptx reads the slide.
    for name in ("tnLst", "childTnLst", "bldLst"):
        assert all(len(e) for e in slide.iter(P + name))
    pptx.Presentation(io.BytesIO(saved)).slides[0].shapes


@pytest.mark.parametrize("removed,ends", [([2], ["endCxn 3"]), ([3], ["stCxn 2"]), ([4], ["stCxn 2", "endCxn 3"])])
def test_removing_a_connected_shape_detaches_the_connector(removed, ends):
    _, slide = _removed_and_saved(_animated_deck(_timing([_click(_effect(4, 0))], [4])), removed)
    got = [f"{etree.QName(e).localname} {e.get('id')}" for e in slide.iter(A + "stCxn", A + "endCxn")]
    assert got == ends


# --- content types ------------------------------------------------------------------------------------

def _override_only(data):
    """The package with no Default for "rels": every relationship part gets an Override."""
    types = _xml(data, "[Content_Types].xml")
    for d in types.findall(f"{CT}Default"):
        if d.get("Extension") == "rels":
            types.remove(d)
    for name in package_checks.parts_of(data):
        if name.endswith(".rels"):
            etree.SubElement(types, CT + "Override", PartName="/" + name,
                             ContentType="application/vnd.openxmlformats-package.relationships+xml")
    return package_checks.rezip(data, {"[Content_Types].xml": etree.tostring(types, xml_declaration=True, encoding="UTF-8")})


def _three_with_notes():
    prs = pptx.Presentation()
    for i in range(3):
        slide = prs.slides.add_slide(prs.slide_layouts[1])
        slide.shapes.title.text = f"title {i}"
        slide.notes_slide.notes_text_frame.text = f"notes {i}"
    return _saved(prs)


def _insert_with_notes(deck):
    deck.insert_slide(0)
    out = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": [
        {"op": "setSlideNotes", "target": {"slideId": deck.slide_ids[0]}, "text": "fresh"}]})))
    assert out["ok"], out


CONTENT_TYPE_EDITS = [
    ("insert", lambda d: d.insert_slide(1)),
    ("insert with notes", _insert_with_notes),
    ("delete", lambda d: d.delete_slide(1)),
    ("delete all", lambda d: [d.delete_slide(0) for _ in range(3)]),
]


@pytest.mark.parametrize("edit", [pytest.param(e, id=n) for n, e in CONTENT_TYPE_EDITS])
@pytest.mark.parametrize("overrides", [False, True], ids=["defaults", "overrides"])
def test_every_part_has_a_content_type_and_no_override_names_a_missing_part(edit, overrides):
    data = _three_with_notes()
    if overrides:
        data = _override_only(data)
    assert package_checks.reference_faults(data) == set()
    deck = qp.Presentation.open(data)
    edit(deck)
    saved = deck.save()
    assert package_checks.reference_faults(saved) == set()


# --- the slide list's place ---------------------------------------------------------------------------

def _no_slides_with_masters():
    """A deck without slides (and without a slide list) whose presentation lists a notes master
    and an empty handout master list."""
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.notes_slide.notes_text_frame.text = "x"
    notes_rid = prs.part.relate_to(prs.notes_master.part, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesMaster")
    root = prs.part._element
    listed = root.find(f"{P}sldIdLst")
    prs.part.drop_rel(listed[0].get(R + "id"))
    root.remove(listed)
    masters = root.find(f"{P}sldMasterIdLst")
    notes = etree.Element(P + "notesMasterIdLst")
    etree.SubElement(notes, P + "notesMasterId").set(R + "id", notes_rid)
    masters.addnext(notes)
    notes.addnext(etree.Element(P + "handoutMasterIdLst"))
    return _saved(prs)


def test_a_slide_list_written_anew_goes_where_the_schema_puts_it():
    data = _no_slides_with_masters()
    before = [etree.QName(e).localname for e in _xml(data, "ppt/presentation.xml")]
    assert "sldIdLst" not in before and before[:3] == ["sldMasterIdLst", "notesMasterIdLst", "handoutMasterIdLst"]
    deck = qp.Presentation.open(data)
    deck.insert_slide(0)
    saved = deck.save()
    after = [etree.QName(e).localname for e in _xml(saved, "ppt/presentation.xml")]
    assert after == before[:3] + ["sldIdLst"] + before[3:]
    _no_new_faults(data, saved)
    assert len(pptx.Presentation(io.BytesIO(saved)).slides) == 1


# --- every kind of edit over the corpus -----------------------------------------------------------------

def _first_story(deck):
    """The first story that is a shape's own text: (shape id, story id), or None."""
    for slide in deck:
        for shape in slide.shapes:
            for story in shape.stories:
                if story.id == f"story:{shape.id}:0":
                    return shape.id, story.id
    return None


def _edit_text(deck):
    found = _first_story(deck)
    if found is None:
        return False
    deck.insert_text(found[1], 0, "new ")
    return True


def _edit_shapes_removed(deck):
    removed = False
    for index in range(len(deck)):
        # Every other top-level shape of every slide, so that animations and connectors of
        # removed shapes meet kept ones.
        for shape in list(deck[index].shapes)[::2]:
            deck.remove_shape(index, shape.id)
            removed = True
    return removed


def _edit_batch(deck):
    found = _first_story(deck)
    if found is None:
        return False
    shape_id, story = found
    target = {"kind": "range", "slideId": shape_id.split(":shape:")[0], "shapeId": shape_id, "storyId": story,
              "start": 0, "end": 0}
    out = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": [
        {"op": "insertText", "target": target, "at": "start", "text": "batch "},
        {"op": "setSlideNotes", "target": {"slideId": deck.slide_ids[0]}, "text": "batch notes"}]})))
    assert out["ok"], out
    return True


def _edit_last_slide_deleted_then_comment(modern):
    """The last slide goes (its relationship often has the presentation's largest id), then a
    comment on the first makes the comment-author part and its relationship anew."""
    def edit(deck):
        if len(deck) < 2:
            return False
        deck.delete_slide(len(deck) - 1)
        if modern:
            if deck.comments():
                return False
            deck.set_comment_flavor("modern")
        deck.add_comment(0, "checked", author="A", initials="A", created="2024-01-01")
        return True
    return edit


CORPUS_EDITS = {
    "text": _edit_text,
    "slide insert": lambda d: d.insert_slide(0) is not None,
    "slide delete": lambda d: len(d) > 1 and d.delete_slide(0) is not None,
    "last slide delete": lambda d: len(d) > 1 and d.delete_slide(len(d) - 1) is not None,
    "last slide delete, comment": _edit_last_slide_deleted_then_comment(False),
    "last slide delete, modern comment": _edit_last_slide_deleted_then_comment(True),
    "slide move": lambda d: len(d) > 1 and d.move_slide(0, len(d) - 1) is not None,
    "shape add": lambda d: len(d) > 0 and d.add_shape(0, "rect", x=0, y=0, width=100, height=100) is not None,
    "shapes remove": _edit_shapes_removed,
    "comment": lambda d: len(d) > 0 and d.add_comment(0, "checked", author="A", created="2024-01-01") is not None,
    "batch": _edit_batch,
}


@pytest.mark.slow
@pytest.mark.parametrize("path", [pytest.param(p, id=p.name) for p in corpus_decks()])
def test_corpus_decks_gain_no_reference_faults_after_each_kind_of_edit(path):
    data = path.read_bytes()
    source_faults = package_checks.reference_faults(data)
    failures = {}
    for kind, edit in CORPUS_EDITS.items():
        deck = qp.Presentation.open(data)
        if not edit(deck):
            continue
        saved = deck.save()
        new = package_checks.reference_faults(saved) - source_faults
        if kind.startswith("last slide delete,"):
            authors = {c.author for c in qp.Presentation.open(saved).comments()}
            if "A" not in authors:
                new.add(("comments", f"authors read back as {sorted(authors)}"))
        if new:
            failures[kind] = sorted(new)[:5]
    assert failures == {}


# --- an independent validator ----------------------------------------------------------------------------

def _audit(data, tmp_path, name):
    audit = pytest.importorskip("openxml_audit")
    path = tmp_path / name
    path.write_bytes(data)
    result = audit.OpenXmlValidator(max_errors=0).validate(str(path))
    return Counter((e.part_uri, e.description) for e in result.errors)


def _audit_fixtures():
    return [
        ("linked, slide deleted", _linked_deck, lambda d: d.delete_slide(2)),
        ("animated, shapes removed", lambda: _animated_deck(_timing([_click(_effect(2, 0)), _click(_effect(3, 0))], [2, 3])),
         lambda d: d.remove_shape(0, _shape_id(d, 2))),
        ("no slides, slide inserted", _no_slides_with_masters, lambda d: d.insert_slide(0)),
        ("overrides only, slide inserted", lambda: _override_only(_three_with_notes()), lambda d: d.insert_slide(1)),
    ]


AUDIT_CORPUS_SAMPLE = ["sld-notes.pptx", "shp-groupshape.pptx", "txt-text.pptx"]


@pytest.mark.slow
@pytest.mark.parametrize("case", range(len(_audit_fixtures()) + len(AUDIT_CORPUS_SAMPLE)))
def test_openxml_audit_finds_no_new_faults(tmp_path, case):
    fixtures = _audit_fixtures()
    if case < len(fixtures):
        _, build, edit = fixtures[case]
        data = build()
        edits = [edit]
    else:
        path = corpus_decks()[0].parent / AUDIT_CORPUS_SAMPLE[case - len(fixtures)] if corpus_decks() else None
        if path is None or not path.exists():
            pytest.skip("corpus absent")
        data = path.read_bytes()
        edits = [CORPUS_EDITS["text"], CORPUS_EDITS["slide delete"], CORPUS_EDITS["shapes remove"],
                 CORPUS_EDITS["slide insert"]]
    before = _audit(data, tmp_path, "source.pptx")
    for i, edit in enumerate(edits):
        deck = qp.Presentation.open(data)
        edit(deck)
        after = _audit(deck.save(), tmp_path, f"saved{i}.pptx")
        assert after - before == Counter()
