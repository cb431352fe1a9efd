"""A field (a date, a slide number) stays a field through text edits that do not touch its
characters, on every road into the deck: the direct methods, an edit batch, an accepted proposal,
a peer's update, undo and redo. Text typed right before and right after it, in either order, is
plain text beside it; an insertion inside it stays refused; formatting its range keeps it a field;
the read reports it where it now stands and the save writes it as the same a:fld. A line break
with its own run properties keeps them when the paragraph around it is edited."""

import io
import json
import re
import zipfile

import pytest

import _quorvel_pptx as qp
from deck_fixtures import CORPUS, CORPUS_MISSING, DRAWINGML, corpus_decks, corpus_params, utf16_len

pptx = pytest.importorskip("pptx")
etree = pytest.importorskip("lxml.etree")
from pptx.util import Inches  # noqa: E402

INSIDE = "text cannot be inserted inside a field"


def add_field(paragraph, kind, text, field_id):
    fld = etree.SubElement(paragraph, f"{DRAWINGML}fld", id=field_id, type=kind)
    etree.SubElement(fld, f"{DRAWINGML}rPr", lang="en-US")
    etree.SubElement(fld, f"{DRAWINGML}t").text = text


def add_run(paragraph, text):
    r = etree.SubElement(paragraph, f"{DRAWINGML}r")
    etree.SubElement(r, f"{DRAWINGML}rPr", lang="en-US", dirty="0")
    etree.SubElement(r, f"{DRAWINGML}t").text = text


def built_deck():
    """One text box: "Date: " + a date field "8/20/2024" + " ok", then "Slide " + a slide-number
    field "7" at the paragraph's end."""
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    tf = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(6), Inches(2)).text_frame
    p0 = tf.paragraphs[0]._p
    add_run(p0, "Date: ")
    add_field(p0, "datetime1", "8/20/2024", "{11111111-21DE-4FAA-801E-634DDDAF4B2B}")
    add_run(p0, " ok")
    p1 = tf.add_paragraph()._p
    add_run(p1, "Slide ")
    add_field(p1, "slidenum", "7", "{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}")
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def corpus_date_deck():
    """A corpus deck whose first slide gets its layout's date placeholder (a date field alone in its
    paragraph), as a slide that shows the date holds it."""
    path = CORPUS / "dml-fill.pptx"
    if not path.is_file():
        pytest.skip(CORPUS_MISSING)
    src = zipfile.ZipFile(path)
    layout = src.read("ppt/slideLayouts/slideLayout1.xml").decode()
    at = layout.index('type="dt"')
    shape = layout[layout.rindex("<p:sp>", 0, at):layout.index("</p:sp>", at) + len("</p:sp>")]
    shape = re.sub(r'<p:cNvPr id="\d+"', '<p:cNvPr id="99"', shape, count=1)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for info in src.infolist():
            data = src.read(info.filename)
            if info.filename == "ppt/slides/slide1.xml":
                data = data.replace(b"</p:spTree>", shape.encode() + b"</p:spTree>", 1)
            z.writestr(info, data)
    return out.getvalue()


def corpus_slide_number_deck():
    """The corpus deck with a slide-number field on a slide, right after a line break."""
    path = CORPUS / "txt-text.pptx"
    if not path.is_file():
        pytest.skip(CORPUS_MISSING)
    return path.read_bytes()


# Each fixture names the field that the edits go around: its type and its text.
FIXTURES = {
    "built date": (built_deck, "datetime1", "8/20/2024"),
    "built slide number": (built_deck, "slidenum", "7"),
    "corpus date": (corpus_date_deck, "datetimeFigureOut", "6/30/18"),
    "corpus slide number": (corpus_slide_number_deck, "slidenum", "1"),
}


def read(deck):
    return json.loads(deck.read_content_json("{}"))


def find_field(deck, kind):
    """(story id, story text, the field's span record) of the field of that type."""
    for story in read(deck)["stories"]:
        for para in story["paragraphs"]:
            for f in para["fields"]:
                if f.get("fieldType") == kind:
                    return story["storyId"], story["text"], f
    return None


def saved_fields(data):
    """(id, type, text, paragraph text) of every a:fld of the saved slides."""
    out = []
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for name in sorted(n for n in z.namelist() if re.fullmatch(r"ppt/slides/slide\d+\.xml", n)):
            for fld in etree.fromstring(z.read(name)).iter(f"{DRAWINGML}fld"):
                para = fld.getparent()
                out.append((fld.get("id"), fld.get("type"), fld.findtext(f"{DRAWINGML}t"),
                            "".join(t.text or "" for t in para.iter(f"{DRAWINGML}t"))))
    return out


# Each road types "0" right before the field and "Q" right after it (in the order given), on the
# deck `edited`, which for a peer is the replica that sends the update; it returns the deck read.
def direct(edited, story, start, end, after_first):
    if after_first:
        edited.insert_text(story, end, "Q")
        edited.insert_text(story, start, "0")
    else:
        edited.insert_text(story, start, "0")
        edited.insert_text(story, end + 1, "Q")
    return edited


def batch(edited, story, start, end, after_first):
    target = next((sh for sl in edited for sh in sl.shapes if any(s.id == story for s in sh.stories)))
    slide_id = target.id.split(":shape:")[0]

    def ins(at, text):
        return {"op": "insertText", "at": "start", "text": text, "target": {
            "kind": "range", "slideId": slide_id, "shapeId": target.id, "storyId": story, "start": at, "end": at}}

    steps = [ins(end, "Q"), ins(start, "0")] if after_first else [ins(start, "0"), ins(end, "Q")]
    out = json.loads(edited.apply_edits_json(json.dumps({"expectVersion": edited.version(), "steps": steps})))
    assert out.get("applied"), out
    return edited


def proposal(edited, story, start, end, after_first):
    def ins(at, text):
        return {"type": "replaceText", "storyId": story, "start": at, "end": at, "text": text}

    edits = [ins(end, "Q"), ins(start, "0")] if after_first else [ins(start, "0"), ins(end + 1, "Q")]
    filed = json.loads(edited.propose_json(json.dumps({"agentId": "a", "note": "n", "edits": edits})))
    assert edited.accept_proposal(filed["id"])
    return edited


def undo_redo(edited, story, start, end, after_first):
    direct(edited, story, start, end, after_first)
    while edited.can_undo:
        edited.undo()
    assert find_field(edited, FIELD_KIND[0])[2] == {"start": start, "end": end, "fieldType": FIELD_KIND[0]}
    while edited.can_redo:
        edited.redo()
    return edited


FIELD_KIND = [None]  # the field type of the running case, for undo_redo's check halfway


def peer(data):
    def road(edited, story, start, end, after_first):
        sv = edited.state_vector()
        direct(edited, story, start, end, after_first)
        other = qp.Presentation.open_collaborative(data, client_id=202)
        other.apply_update(edited.diff(sv))
        # The same state reads the same (the version token is each replica's own).
        assert {**read(other), "version": None} == {**read(edited), "version": None}
        return other
    return road


ROADS = ["direct", "batch", "proposal", "undo and redo", "peer update"]


@pytest.mark.parametrize("order", ["after then before", "before then after"])
@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("fixture", list(FIXTURES))
def test_text_typed_at_both_boundaries_leaves_the_field_a_field(fixture, road, order):
    make, kind, text = FIXTURES[fixture]
    data = make()
    FIELD_KIND[0] = kind
    collaborative = road == "peer update"
    deck = qp.Presentation.open_collaborative(data, client_id=101) if collaborative else qp.Presentation.open(data)
    story, before, field = find_field(deck, kind)
    start, end = field["start"], field["end"]
    assert before[start:end] == text  # ASCII texts: UTF-16 offsets index the str
    run = {"direct": direct, "batch": batch, "proposal": proposal, "undo and redo": undo_redo,
           "peer update": peer(data)}[road]
    deck = run(deck, story, start, end, order == "after then before")

    # The read: the field moved by the one unit typed before it, the typed text beside it.
    story_after, now, field = find_field(deck, kind)
    assert story_after == story
    assert field == {"start": start + 1, "end": end + 1, "fieldType": kind}
    assert now == before[:start] + "0" + text + "Q" + before[end:]
    # Inside it text is still refused; at its boundaries it is not.
    if len(text) > 1:
        with pytest.raises(ValueError, match=INSIDE):
            deck.insert_text(story, start + 2, "z")
    # The save writes it as the same field, the typed text plain beside it.
    ids = {f[1]: f[0] for f in saved_fields(data)}
    written = [f for f in saved_fields(deck.save()) if f[1] == kind]
    assert [f[:3] for f in written] == [(ids[kind], kind, text)]
    assert "0" + text + "Q" in written[0][3]


@pytest.mark.parametrize("fixture", list(FIXTURES))
def test_formatting_the_field_and_text_beside_it_keeps_it_a_field(fixture):
    make, kind, text = FIXTURES[fixture]
    deck = qp.Presentation.open(make())
    story, _, field = find_field(deck, kind)
    start, end = field["start"], field["end"]
    deck.insert_text(story, end, "Q")
    deck.insert_text(story, start, "0")
    deck.format_text(story, start, end + 2, bold=True)
    assert find_field(deck, kind)[2] == {"start": start + 1, "end": end + 1, "fieldType": kind}
    with zipfile.ZipFile(io.BytesIO(deck.save())) as z:
        slides = [etree.fromstring(z.read(n)) for n in z.namelist() if re.fullmatch(r"ppt/slides/slide\d+\.xml", n)]
    flds = [f for s in slides for f in s.iter(f"{DRAWINGML}fld") if f.get("type") == kind]
    assert len(flds) == 1 and flds[0].findtext(f"{DRAWINGML}t") == text
    assert flds[0].find(f"{DRAWINGML}rPr").get("b") == "1"


def test_deleting_a_field_still_drops_it():
    deck = qp.Presentation.open(built_deck())
    story, _, field = find_field(deck, "datetime1")
    deck.insert_text(story, field["end"], "Q")
    deck.delete_text(story, field["start"], field["end"])
    assert find_field(deck, "datetime1") is None
    assert [f[1] for f in saved_fields(deck.save())] == ["slidenum"]


def two_field_deck():
    """One paragraph "Date: " + a date field "8/20/2024" + " p" + a slide-number field "7" + " ok"
    (the date at [6, 15), the slide number at [17, 18))."""
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    p = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(6), Inches(2)).text_frame.paragraphs[0]._p
    add_run(p, "Date: ")
    add_field(p, "datetime1", "8/20/2024", "{11111111-21DE-4FAA-801E-634DDDAF4B2B}")
    add_run(p, " p")
    add_field(p, "slidenum", "7", "{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}")
    add_run(p, " ok")
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def paragraph_reads(deck):
    """The read of every paragraph, without the ids a reopening may give anew."""
    return [(story["text"], [{k: v for k, v in para.items() if k != "paragraphId"} for para in story["paragraphs"]])
            for story in read(deck)["stories"]]


def peer_delete(deck, start, end):
    """A peer deletes [start, end) of the first story (ASCII text: its offsets are the story's)."""
    pycrdt = pytest.importorskip("pycrdt")
    doc = pycrdt.Doc(client_id=4242)
    doc.apply_update(deck.state_as_update())
    sv = doc.get_state()
    del doc.get("pptx:stories", type=pycrdt.Map)[deck[0].shapes[0].stories[0].id][start:end]
    deck.apply_update(doc.get_update(sv))


# (name, deleted range, the paragraph's text after it, the fields it still holds as (type, start,
# end), whether the direct road takes the deletion: it refuses part of a field)
DELETIONS = [
    ("whole date", (6, 15), "Date:  p7 ok", [("slidenum", 8, 9)], True),
    ("whole slide number", (17, 18), "Date: 8/20/2024 p ok", [("datetime1", 6, 15)], True),
    ("head of the date", (6, 10), "Date: /2024 p7 ok", [("slidenum", 13, 14)], False),
    ("tail of the date", (11, 15), "Date: 8/20/ p7 ok", [("slidenum", 13, 14)], False),
    ("date and text around it", (4, 17), "Date7 ok", [("slidenum", 4, 5)], True),
    ("both fields and all between", (5, 18), "Date: ok", [], True),
    ("text before the date only", (0, 6), "8/20/2024 p7 ok", [("datetime1", 0, 9), ("slidenum", 11, 12)], True),
]


@pytest.mark.parametrize("road", ["direct", "peer update"])
@pytest.mark.parametrize("name,deleted,text,fields,direct_takes", DELETIONS, ids=[d[0] for d in DELETIONS])
def test_deleting_field_text_reads_as_the_save_reopens(name, deleted, text, fields, direct_takes, road):
    if road == "direct" and not direct_takes:
        pytest.skip("the direct road refuses deleting part of a field")
    data = two_field_deck()
    deck = qp.Presentation.open_collaborative(data, client_id=101)
    if road == "direct":
        deck.delete_text(deck[0].shapes[0].stories[0].id, *deleted)
    else:
        peer_delete(deck, *deleted)
    (story_text, (para,)), = paragraph_reads(deck)
    assert story_text == text
    # A field whose text is gone, in part or whole, is no field any more; the paragraph keeps the
    # others and stays editable.
    assert [(f["fieldType"], f["start"], f["end"]) for f in para["fields"]] == fields
    assert para["editable"]
    saved = deck.save()
    assert sorted(f[1] for f in saved_fields(saved)) == sorted(f[0] for f in fields)
    reopened = qp.Presentation.open(saved)
    assert paragraph_reads(reopened) == paragraph_reads(deck)

    # And it takes a batch's text edit as the reopened deck does, the fields it holds kept.
    def typed(d):
        shape = d[0].shapes[0]
        target = {"kind": "range", "slideId": d[0].id, "shapeId": shape.id, "storyId": shape.stories[0].id,
                  "start": 0, "end": 0}
        out = json.loads(d.apply_edits_json(json.dumps({"expectVersion": d.version(), "steps": [
            {"op": "insertText", "target": target, "at": "start", "text": "A "}]})))
        assert out.get("applied"), out
        return paragraph_reads(d)
    assert typed(deck) == typed(reopened)
    assert paragraph_reads(qp.Presentation.open(deck.save())) == paragraph_reads(deck)


# --- line breaks with their own run properties --------------------------------------------------


def break_deck():
    """One paragraph "ab" + a break whose rPr carries lang and the dirty flag + "cd" + the same
    break + "ef"."""
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    p = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(6), Inches(2)).text_frame.paragraphs[0]._p
    add_run(p, "ab")
    for text in ("cd", "ef"):
        br = etree.SubElement(p, f"{DRAWINGML}br")
        etree.SubElement(br, f"{DRAWINGML}rPr", lang="en-US", dirty="0")
        add_run(p, text)
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


BREAK_EDITS = [
    ("typed at both ends", lambda d, s: (d.insert_text(s, 8, "!"), d.insert_text(s, 0, ">"))),
    ("typed around the first break", lambda d, s: (d.insert_text(s, 3, "y"), d.insert_text(s, 2, "x"))),
    ("words replaced on both sides", lambda d, s: (d.delete_text(s, 6, 8), d.insert_text(s, 6, "EF"),
                                                   d.delete_text(s, 0, 2), d.insert_text(s, 0, "AB"))),
    ("the middle line formatted", lambda d, s: d.format_text(s, 3, 5, italic=True)),
    ("text deleted across the paragraph but the breaks", lambda d, s: (d.delete_text(s, 7, 8), d.delete_text(s, 0, 1))),
]


@pytest.mark.parametrize("name,edit", BREAK_EDITS, ids=[e[0] for e in BREAK_EDITS])
def test_a_line_break_keeps_its_run_properties(name, edit):
    deck = qp.Presentation.open(break_deck())
    story = deck[0].shapes[0].stories[0].id
    edit(deck, story)
    assert deck.is_edited
    with zipfile.ZipFile(io.BytesIO(deck.save())) as z:
        slide = etree.fromstring(z.read("ppt/slides/slide1.xml"))
    breaks = list(slide.iter(f"{DRAWINGML}br"))
    assert len(breaks) == 2
    for br in breaks:
        rpr = br.find(f"{DRAWINGML}rPr")
        assert rpr is not None and (rpr.get("lang"), rpr.get("dirty")) == ("en-US", "0"), etree.tostring(br)


def test_corpus_line_breaks_keep_their_run_properties():
    data = corpus_slide_number_deck()
    deck = qp.Presentation.open(data)
    story, text, field = find_field(deck, "slidenum")
    # Text typed at the paragraph's start and right before the field puts both breaks in between.
    deck.insert_text(story, field["start"], "p")
    deck.insert_text(story, 0, ">")
    with zipfile.ZipFile(io.BytesIO(deck.save())) as z:
        slide = etree.fromstring(z.read("ppt/slides/slide1.xml"))
    breaks = list(slide.iter(f"{DRAWINGML}br"))
    assert breaks and all(br.find(f"{DRAWINGML}rPr") is not None and
                          br.find(f"{DRAWINGML}rPr").get("lang") == "en-US" for br in breaks)
    assert utf16_len(text) + 2 == utf16_len(read(deck)["stories"][[s["storyId"] for s in read(deck)["stories"]].index(story)]["text"])


def corpus_field_spans():
    """(deck, story record, field span) of the first field of every paragraph of the corpus."""
    out = []
    for path in corpus_decks():
        try:
            deck = qp.Presentation.open(path.read_bytes())
        except Exception:  # noqa: BLE001 - a deck that does not open has no field to edit
            continue
        for story in read(deck)["stories"]:
            for para in story["paragraphs"]:
                for f in para["fields"]:
                    out.append(pytest.param((path, story, f), id=f"{path.name}-{story['storyId']}-{f['start']}"))
                    break
    if not out and corpus_decks():
        return [pytest.param(None, marks=pytest.mark.skip(reason="no field in the corpus"), id="no-field")]
    return out or corpus_params([])


def took(road, data, story, edit):
    """Whether `road` takes `edit` ("insert" at a point or "bold" over a range) on a fresh deck."""
    kind, start, end = edit
    deck = qp.Presentation.open(data)
    if road == "direct":
        try:
            if kind == "insert":
                deck.insert_text(story["storyId"], start, "x")
            else:
                deck.format_text(story["storyId"], start, end, bold=True)
            return True
        except ValueError:
            return False
    if road == "batch":
        target = {"kind": "range", "slideId": story["slideId"], "shapeId": story["shapeId"],
                  "storyId": story["storyId"], "start": start, "end": end}
        step = ({"op": "insertText", "target": target, "at": "start", "text": "x"} if kind == "insert"
                else {"op": "formatText", "target": target, "patch": {"bold": True}})
        out = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": [step]})))
        return out["ok"]
    edit = ({"type": "replaceText", "storyId": story["storyId"], "start": start, "end": start, "text": "x"}
            if kind == "insert" else
            {"type": "formatText", "storyId": story["storyId"], "start": start, "end": end, "patch": {"bold": True}})
    try:
        deck.propose_json(json.dumps({"agentId": "bot", "edits": [edit]}))
        return True
    except ValueError:
        return False


def roads_agree_on_a_field(data, story, field):
    s, e = field["start"], field["end"]
    cases = [(("insert", s, s), True), (("insert", e, e), True), (("bold", s, e), True)]
    if e - s >= 2:
        cases += [(("insert", s + 1, s + 1), False), (("bold", s + 1, e), False)]
    for edit, want in cases:
        got = {road: took(road, data, story, edit) for road in ("direct", "batch", "proposal")}
        assert got == {"direct": want, "batch": want, "proposal": want}, (edit, got)


@pytest.mark.parametrize("case", corpus_field_spans())
def test_corpus_fields_are_cut_on_no_road(case):
    """Text typed inside a field, or a format of part of it, is refused by the single edits, a
    batch and a proposal alike; the same edits at the field's edge, or over all of it, are taken
    by all three."""
    path, story, field = case
    roads_agree_on_a_field(path.read_bytes(), story, field)


@pytest.mark.parametrize("fixture", FIXTURES)
def test_fields_are_cut_on_no_road(fixture):
    """The same on decks whose fields hold more than one character."""
    make, kind, _ = FIXTURES[fixture]
    data = make()
    deck = qp.Presentation.open(data)
    story_id, _, field = find_field(deck, kind)
    story = next(s for s in read(deck)["stories"] if s["storyId"] == story_id)
    roads_agree_on_a_field(data, story, field)


def deck_with_fields_off_the_first_slide():
    """Plain text on the first slide; a slide-number field in a table cell on the second; a date
    field in a text box inside a group on the third."""
    prs = pptx.Presentation()
    blank = prs.slide_layouts[6]
    prs.slides.add_slide(blank).shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1)).text_frame.text = "plain"
    table = prs.slides.add_slide(blank).shapes.add_table(2, 2, Inches(1), Inches(1), Inches(4), Inches(2)).table
    cell = table.cell(1, 1).text_frame.paragraphs[0]._p
    add_run(cell, "Page ")
    add_field(cell, "slidenum", "12", "{5C1D1F8E-0C55-4E1B-9D34-6E0C9D3A1B21}")
    group = prs.slides.add_slide(blank).shapes.add_group_shape()
    boxed = group.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1)).text_frame.paragraphs[0]._p
    add_run(boxed, "On ")
    add_field(boxed, "datetime1", "8/20/2024", "{0B7E3C55-8F0A-4E52-A7C4-2D7C8A1F9E63}")
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


@pytest.mark.parametrize("kind", ["slidenum", "datetime1"])
def test_a_field_in_a_table_cell_or_a_group_stays_whole(kind):
    """Text typed inside a field of a table cell or of a shape in a group, on a later slide, is
    refused; beside it, and on a slide without fields, it is taken."""
    deck = qp.Presentation.open(deck_with_fields_off_the_first_slide())
    story_id, _, field = find_field(deck, kind)
    with pytest.raises(ValueError, match=INSIDE):
        deck.insert_text(story_id, field["start"] + 1, "x")
    deck.insert_text(story_id, field["end"], "x")
    deck.insert_text(deck[0].shapes[0].stories[0].id, 1, "x")
    assert find_field(deck, kind)[2]["end"] - find_field(deck, kind)[2]["start"] == field["end"] - field["start"]
