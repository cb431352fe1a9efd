"""The text-step rules that need fields, line breaks or characters beyond the BMP, on a deck made
with python-pptx and lxml: a slide-number field between runs, a line break, a surrogate pair.
Saving an applied batch keeps the field."""

import io
import json
import zipfile

import pytest

import _quorvel_pptx as qp
from deck_fixtures import add_slide_number_field

pptx = pytest.importorskip("pptx")
etree = pytest.importorskip("lxml.etree")
from pptx.util import Inches  # noqa: E402

A = "http://schemas.openxmlformats.org/drawingml/2006/main"


def build_deck():
    """Paragraphs "Slide " + field "12" + " of" ([0, 11), field [6, 8)), "ab" line break "cd"
    ([12, 17), break at 14) and U+1D11E "x" ([18, 21))."""
    prs = pptx.Presentation()
    s = prs.slides.add_slide(prs.slide_layouts[6])
    tf = s.shapes.add_textbox(Inches(1), Inches(1), Inches(6), Inches(2)).text_frame
    p0 = tf.paragraphs[0]
    before = p0.add_run()
    before.text = "Slide "
    p0.add_run().text = " of"
    add_slide_number_field(before)
    p1 = tf.add_paragraph()
    p1.add_run().text = "ab"
    p1.add_line_break()
    p1.add_run().text = "cd"
    tf.add_paragraph().add_run().text = "\U0001D11Ex"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


DATA = build_deck()
SLIDE, SHAPE = "slide:0:256", "slide:0:256:shape:0"
STORY = f"story:{SHAPE}:0"


def rng(start, end):
    return {"kind": "range", "slideId": SLIDE, "shapeId": SHAPE, "storyId": STORY, "start": start, "end": end}


@pytest.fixture
def deck():
    return qp.Presentation.open(DATA)


def validate(deck, steps):
    out = json.loads(deck.validate_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))
    if not out["ok"]:
        return (out["failure"]["code"], out["failure"]["message"])
    return ("ok", out["wouldApply"])


def ins(start, end, text, at="start"):
    return {"op": "insertText", "target": rng(start, end), "at": at, "text": text}


ROWS = [
    ("insert inside a field", [ins(7, 7, "x")], ("unsupported", "text cannot be inserted inside a field")),
    ("empty insert inside a field", [ins(7, 7, "")], ("unsupported", "text cannot be inserted inside a field")),
    ("empty insert at a field's start", [ins(6, 6, "")], ("ok", False)),
    ("insert after a field's end", [ins(8, 8, " ")], ("ok", True)),
    ("delete one character of a field", [{"op": "deleteText", "target": rng(6, 7)}],
     ("unsupported", "text steps cannot change a field's text")),
    ("delete up to a field", [{"op": "deleteText", "target": rng(0, 6)}], ("ok", True)),
    ("delete a whole field", [{"op": "deleteText", "target": rng(6, 8)}], ("ok", True)),
    ("replace from inside a field", [{"op": "replaceText", "target": rng(7, 11), "text": "x"}],
     ("unsupported", "text steps cannot change a field's text")),
    ("format part of a field", [{"op": "formatText", "target": rng(7, 9), "patch": {"bold": True}}],
     ("unsupported", "formatting part of a field would unbind it")),
    ("format the whole field", [{"op": "formatText", "target": rng(6, 8), "patch": {"bold": True}}], ("ok", True)),
    ("insert at a field's start the field's first character", [ins(6, 6, "1")], ("ok", True)),
    ("insert at a field's end the field's last character", [ins(8, 8, "2")], ("ok", True)),
    ("delete across a line break", [{"op": "deleteText", "target": rng(13, 15)}], ("ok", True)),
    ("replace across a line break", [{"op": "replaceText", "target": rng(13, 15), "text": "X"}], ("ok", True)),
    ("replace up to a line break", [{"op": "replaceText", "target": rng(12, 14), "text": "AB"}], ("ok", True)),
    ("insert a line feed", [ins(12, 12, "a\nb")], ("ok", True)),
    ("insert U+2029", [ins(12, 12, "\u2029")], ("ok", True)),
    ("insert a vertical tab", [ins(12, 12, "\v")],
     ("invalid-step", "invalid text: character U+000B cannot be stored in a PPTX file")),
    ("insert a tab", [ins(12, 12, "\t")], ("ok", True)),
    ("split a surrogate pair", [{"op": "deleteText", "target": rng(19, 20)}],
     ("invalid-step", "range offsets must not split a surrogate pair")),
    ("delete the pair", [{"op": "deleteText", "target": rng(18, 20)}], ("ok", True)),
    ("range to the separator", [{"op": "deleteText", "target": rng(12, 18)}],
     ("unsupported", "a text range must stay within one paragraph")),
    ("range to the paragraph end", [{"op": "deleteText", "target": rng(15, 17)}], ("ok", True)),
]


@pytest.mark.parametrize("name,steps,want", ROWS, ids=[r[0] for r in ROWS])
def test_text_rules_on_an_opened_deck(deck, name, steps, want):
    assert validate(deck, steps) == want


def apply(deck, steps):
    return json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))


def saved_fields(saved):
    with zipfile.ZipFile(io.BytesIO(saved)) as z:
        root = etree.fromstring(z.read("ppt/slides/slide1.xml"))
    return [(f.get("type"), f.findtext(f"{{{A}}}t")) for f in root.findall(f".//{{{A}}}fld")]


def test_applied_batches_keep_the_field_when_saved(deck):
    # Text right before and right after a field in one batch leaves it a field.
    both = qp.Presentation.open(DATA)
    assert apply(both, [ins(6, 6, "1"), ins(8, 8, " /")]).get("applied")
    assert [p.text for p in both.story(STORY).paragraphs][0] == "Slide 112 / of"
    assert saved_fields(both.save()) == [("slidenum", "12")]

    steps = [ins(8, 8, " /"), {"op": "replaceText", "target": rng(12, 14), "text": "AB"},
             {"op": "insertText", "target": rng(18, 21), "at": "end", "text": "\U0001F600"}]
    out = apply(deck, steps)
    assert out.get("applied"), out
    # Receipts count UTF-16 units and lie past the whole batch.
    assert [(r["target"]["start"], r["target"]["end"]) for r in out["receipts"]] == [(8, 10), (14, 16), (23, 25)]
    assert [p.text for p in deck.story(STORY).paragraphs] == ["Slide 12 / of", "AB\ncd", "\U0001D11Ex\U0001F600"]
    saved = deck.save()
    reopened = pptx.Presentation(io.BytesIO(saved))
    texts = [p.text for p in reopened.slides[0].shapes[0].text_frame.paragraphs]
    assert texts[0] == "Slide 12 / of" and texts[2] == "\U0001D11Ex\U0001F600"
    assert saved_fields(saved) == [("slidenum", "12")]


def test_a_line_break_in_a_replaced_range_goes_alike_on_every_road():
    """"b", the line break and "c" replaced by "X" in a batch, in a proposal and by the single
    edits: each road takes it, and the save writes the paragraph without the break."""
    saved = {}
    for road in ("batch", "proposal", "direct"):
        deck = qp.Presentation.open(DATA)
        if road == "batch":
            step = {"op": "replaceText", "target": rng(13, 16), "text": "X"}
            out = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": [step]})))
            assert out["ok"] and out["applied"], out
        elif road == "proposal":
            edit = {"type": "replaceText", "storyId": STORY, "start": 13, "end": 16, "text": "X"}
            made = json.loads(deck.propose_json(json.dumps({"agentId": "bot", "edits": [edit]})))
            assert deck.accept_proposal(made["id"])
        else:
            deck.delete_text(STORY, 13, 16)
            deck.insert_text(STORY, 13, "X")
        saved[road] = pptx.Presentation(io.BytesIO(deck.save())).slides[0].shapes[0].text_frame.paragraphs[1].text
    assert saved == {"batch": "aXd", "proposal": "aXd", "direct": "aXd"}
