"""Edit batches from Python: `apply_edits_json` applies a request whole or not at all and
`validate_edits_json` says what it would do. Refusals in check order with their codes, messages,
indexes and targets; the limits at and one past their caps; unreadable texts; receipts; the
deck left untouched by every refusal; a batch reaching a peer as one update."""

import copy
import io
import json
import os
import subprocess
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from crdt_peers import yjs_available

pptx = pytest.importorskip("pptx")
from pptx.enum.shapes import MSO_SHAPE  # noqa: E402
from pptx.util import Inches  # noqa: E402

HERE = Path(__file__).resolve().parent
LIMIT = 16777216


def build_deck():
    """One slide: two text boxes, a rectangle, a group holding an oval, and a picture."""
    from PIL import Image

    prs = pptx.Presentation()
    s = prs.slides.add_slide(prs.slide_layouts[6])
    for i, t in enumerate(["Hello world", "Second box"]):
        s.shapes.add_textbox(Inches(1), Inches(1 + i), Inches(4), Inches(1)).text_frame.text = t
    s.shapes.add_shape(MSO_SHAPE.RECTANGLE, Inches(5), Inches(1), Inches(1), Inches(1))
    s.shapes.add_group_shape().shapes.add_shape(MSO_SHAPE.OVAL, Inches(6), Inches(3), Inches(1), Inches(1))
    png = io.BytesIO()
    Image.new("RGB", (4, 3), (1, 2, 3)).save(png, format="PNG")
    png.seek(0)
    s.shapes.add_picture(png, Inches(1), Inches(4))
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


DATA = build_deck()
SLIDE = "slide:0:256"
BOX, BOX2, RECT, GROUP, PIC = (f"{SLIDE}:shape:{k}" for k in range(5))
OVAL = GROUP + ".0"
STORY, STORY2 = f"story:{BOX}:0", f"story:{BOX2}:0"


def rng(start, end, story=STORY, shape=BOX):
    return {"kind": "range", "slideId": SLIDE, "shapeId": shape, "storyId": story, "start": start, "end": end}


def shape(shape_id):
    return {"slideId": SLIDE, "shapeId": shape_id}


def request(deck, steps, **extra):
    return json.dumps({"expectVersion": deck.version(), "steps": steps, **extra})


def observed(deck):
    """Everything a caller sees of the deck's state."""
    snap = deck.snapshot()
    return ([(s.id, s.text, [(sh.id, sh.text, sh.x, sh.y, sh.width, sh.height, sh.fill_color, sh.outline_color)
                             for sh in s.shapes]) for s in snap.slides],
            [[p.text for p in deck.story(st).paragraphs] for st in (STORY, STORY2)],
            deck.version(), deck.can_undo, deck.can_redo, deck.is_edited)


def failure(text):
    out = json.loads(text)
    assert out["ok"] is False, text
    f = out["failure"]
    return (f["code"], f["message"], f.get("stepIndex"), f.get("conflictingStepIndex"), f.get("target"))


@pytest.fixture
def deck():
    return qp.Presentation.open(DATA)


SHAPE_TARGET = lambda s: {"kind": "shape", **shape(s)}  # noqa: E731
RANGE_TARGET = lambda s, e: rng(s, e)  # noqa: E731

# Six steps on the one slide, none conflicting with another.
MANY_ON_SLIDE = [{"op": op, "target": shape(s), **value}
                 for op, value in (("setShapeFill", {"color": "FF0000"}), ("setShapeStroke", {"stroke": {}}))
                 for s in (BOX, BOX2, RECT)]

REFUSALS = [
    # (name, steps, (code, message, stepIndex, conflictingStepIndex, target))
    ("format values", [{"op": "formatText", "target": rng(0, 5), "patch": {"fontSizePt": 0}}],
     ("invalid-step", "invalid text: font size 0pt is outside the 1-4000pt range", 0, None, RANGE_TARGET(0, 5))),
    ("alignment name", [{"op": "setParagraphAlignment", "target": rng(0, 5), "alignment": "center"}],
     ("invalid-step", 'invalid text: unrecognized paragraph alignment "center"', 0, None, RANGE_TARGET(0, 5))),
    ("notes characters", [{"op": "setSlideNotes", "target": {"slideId": SLIDE}, "text": "a\u0001"}],
     ("invalid-step", "invalid text: character U+0001 cannot be stored in a PPTX file", 0, None,
      {"kind": "slide", "slideId": SLIDE})),
    ("shape in a group", [{"op": "setShapeRect", "target": shape(OVAL), "rect": [0, 0, 1, 1]}],
     ("unsupported", "geometry, fill and outline steps address shapes at the top of a slide", 0, None,
      SHAPE_TARGET(OVAL))),
    ("rect guard", [{"op": "setShapeRect", "target": shape(RECT), "rect": [0, 0, 1, 1],
                     "expect": {"rect": [4572000, 914400, 914400, 914401]}}],
     ("content-mismatch", "the shape's rectangle is ShapeRect { x: 4572000, y: 914400, width: 914400, height: "
      "914400 }, not the expected ShapeRect { x: 4572000, y: 914400, width: 914400, height: 914401 }", 0, None,
      SHAPE_TARGET(RECT))),
    ("rect size", [{"op": "setShapeRect", "target": shape(RECT), "rect": [0, 0, 0, 1]}],
     ("invalid-step", "invalid shape geometry: shape width and height must be positive", 0, None,
      SHAPE_TARGET(RECT))),
    ("fill guard", [{"op": "setShapeFill", "target": shape(BOX), "color": None, "expect": {"fill": None}}],
     ("content-mismatch", "the shape's fill differs from the expected fill", 0, None, SHAPE_TARGET(BOX))),
    ("outline guard", [{"op": "setShapeStroke", "target": shape(BOX), "stroke": {}, "expect": {"outline": {}}}],
     ("content-mismatch", "the shape's outline differs from the expected outline", 0, None, SHAPE_TARGET(BOX))),
    ("fill on a picture", [{"op": "setShapeFill", "target": shape(PIC), "color": "FF0000"}],
     ("unsupported", "only preset shapes support shape styling", 0, None, SHAPE_TARGET(PIC))),
    ("colour", [{"op": "setShapeFill", "target": shape(RECT), "color": "red"}],
     ("invalid-step", 'invalid shape geometry: color "red" must be a six-digit hex value', 0, None,
      SHAPE_TARGET(RECT))),
    ("stroke width", [{"op": "setShapeStroke", "target": shape(RECT), "stroke": {"widthPt": 1001}}],
     ("invalid-step", "invalid shape geometry: stroke width 1001pt is outside the safe range", 0, None,
      SHAPE_TARGET(RECT))),
    # Order within a step: the shape's place, then the guard, then its kind, then the value.
    ("group before guard", [{"op": "setShapeFill", "target": shape(OVAL), "color": "red",
                             "expect": {"fill": {"type": "solid"}}}],
     ("unsupported", "geometry, fill and outline steps address shapes at the top of a slide", 0, None,
      SHAPE_TARGET(OVAL))),
    ("guard before kind", [{"op": "setShapeFill", "target": shape(PIC), "color": "red",
                            "expect": {"fill": {"type": "solid"}}}],
     ("content-mismatch", "the shape's fill differs from the expected fill", 0, None, SHAPE_TARGET(PIC))),
    ("kind before colour", [{"op": "setShapeFill", "target": shape(PIC), "color": "red"}],
     ("unsupported", "only preset shapes support shape styling", 0, None, SHAPE_TARGET(PIC))),
    ("text guard", [{"op": "deleteText", "target": rng(0, 5), "expect": {"text": "hello"}}],
     ("content-mismatch", 'the target reads "Hello", not the expected "hello"', 0, None, RANGE_TARGET(0, 5))),
    ("missing slide", [{"op": "setSlideNotes", "target": {"slideId": "nope"}, "text": ""}],
     ("missing-target", 'slide "nope" was not found', 0, None, {"kind": "slide", "slideId": "nope"})),
    # After enough steps on one slide its shapes are found by an index: the same refusals.
    ("shape in a group after steps on its slide", MANY_ON_SLIDE + [
        {"op": "setShapeRect", "target": shape(OVAL), "rect": [0, 0, 1, 1]}],
     ("unsupported", "geometry, fill and outline steps address shapes at the top of a slide", 6, None,
      SHAPE_TARGET(OVAL))),
    ("missing shape after steps on its slide", MANY_ON_SLIDE + [
        {"op": "setShapeFill", "target": shape(SLIDE + ":shape:9"), "color": "FF0000"}],
     ("missing-target", f'shape "{SLIDE}:shape:9" was not found', 6, None, SHAPE_TARGET(SLIDE + ":shape:9"))),
    ("conflict names the earliest step",
     [{"op": "setShapeFill", "target": shape(RECT), "color": "FF0000"},
      {"op": "setShapeStroke", "target": shape(RECT), "stroke": {}},
      {"op": "setShapeFill", "target": shape(RECT), "color": "FF0000"},
      {"op": "setShapeFill", "target": shape(RECT), "color": "00FF00"}],
     ("overlapping-steps", "step 2 conflicts with step 0", 2, 0, SHAPE_TARGET(RECT))),
    # Steps of another story and of shapes between them: the earliest step of the same story
    # that overlaps is named, not a later one it also overlaps.
    ("text conflict names the earliest step of its story",
     [{"op": "replaceText", "target": rng(0, 2), "text": "x"},
      {"op": "replaceText", "target": rng(0, 2, STORY2, BOX2), "text": "x"},
      {"op": "setShapeFill", "target": shape(BOX), "color": "FF0000"},
      {"op": "replaceText", "target": rng(5, 7), "text": "y"},
      {"op": "deleteText", "target": rng(3, 5, STORY2, BOX2)},
      {"op": "deleteText", "target": rng(1, 6)}],
     ("overlapping-steps", "step 5 conflicts with step 0", 5, 0, RANGE_TARGET(1, 6))),
]


@pytest.mark.parametrize("name,steps,want", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_name_code_message_indexes_and_target(deck, name, steps, want):
    before = observed(deck)
    for method in (deck.validate_edits_json, deck.apply_edits_json):
        out = method(request(deck, steps))
        assert failure(out) == want
        assert json.loads(out)["version"] == before[2]
        assert list(json.loads(out)) == ["failure", "ok", "version"]
    assert observed(deck) == before


OVERLAPS = [
    # (steps, conflicting or None)
    ([{"op": "insertText", "target": rng(3, 3), "at": "start", "text": "a"},
      {"op": "insertText", "target": rng(3, 3), "at": "start", "text": "b"}], True),
    ([{"op": "replaceText", "target": rng(0, 3), "text": "x"},
      {"op": "insertText", "target": rng(3, 5), "at": "start", "text": "b"}], True),
    ([{"op": "replaceText", "target": rng(0, 3), "text": "x"},
      {"op": "replaceText", "target": rng(3, 5), "text": "y"}], False),
    ([{"op": "formatText", "target": rng(0, 2), "patch": {"bold": True}},
      {"op": "setParagraphAlignment", "target": rng(6, 8), "alignment": "ctr"}], True),
    ([{"op": "setParagraphAlignment", "target": rng(0, 1), "alignment": "ctr"},
      {"op": "setParagraphAlignment", "target": rng(0, 1, STORY2, BOX2), "alignment": "r"}], False),
    ([{"op": "setShapeFill", "target": shape(RECT), "color": "FF0000"},
      {"op": "setShapeFill", "target": shape(RECT), "color": "FF0000"}], True),
    ([{"op": "setShapeFill", "target": shape(RECT), "color": "FF0000"},
      {"op": "setShapeStroke", "target": shape(RECT), "stroke": {}},
      {"op": "setShapeRect", "target": shape(RECT), "rect": [0, 0, 5, 5]}], False),
    ([{"op": "setSlideNotes", "target": [SLIDE], "text": "a"},
      {"op": "setSlideNotes", "target": [SLIDE], "text": "b"}], True),
]


@pytest.mark.parametrize("steps,conflict", OVERLAPS)
def test_overlap_rule(deck, steps, conflict):
    out = json.loads(deck.validate_edits_json(request(deck, steps)))
    if conflict:
        assert out["failure"]["code"] == "overlapping-steps"
        assert out["failure"]["stepIndex"] == len(steps) - 1
    else:
        assert out["ok"] is True and out["wouldApply"] is True


def test_steps_that_change_nothing(deck):
    def would_change(steps):
        out = json.loads(deck.validate_edits_json(request(deck, steps)))
        assert out["ok"], out
        return [p["wouldChange"] for p in out["previews"]]

    # A text box already has the "none" fill; the rectangle has no fill of its own.
    assert would_change([{"op": "setShapeFill", "target": shape(BOX), "color": None},
                         {"op": "setShapeFill", "target": shape(RECT), "color": None}]) == [False, True]
    assert json.loads(deck.apply_edits_json(request(deck, [
        {"op": "setParagraphAlignment", "target": rng(0, 3), "alignment": "ctr"}])))["applied"]
    assert would_change([{"op": "setParagraphAlignment", "target": rng(2, 2), "alignment": "ctr"},
                         {"op": "formatText", "target": rng(0, 0, STORY2, BOX2), "patch": {"bold": True}},
                         {"op": "setShapeRect", "target": shape(RECT), "rect": [4572000, 914400, 914400, 914400]}]) == [
        False, False, False]
    assert would_change([{"op": "setParagraphAlignment", "target": rng(2, 2), "alignment": None}]) == [True]


def sized_request(deck, compact_size, steps=None, version=None, pad_step=True, spaced=True):
    """A request whose compact form is exactly `compact_size` bytes; the host text leaves out
    "source" and "history" and, when `spaced`, puts spaces after separators."""
    steps = list(steps or [])
    host = {"expectVersion": version or deck.version(), "steps": steps}
    if pad_step:
        steps.append({"op": "deleteText", "target": rng(0, 0), "expect": {"text": ""}})
    written = {"expectVersion": host["expectVersion"], "source": "host", "history": "separate", "steps": copy.deepcopy(steps)}
    for s in written["steps"]:
        if s["op"] == "deleteText":
            s["target"] = dict(s["target"])  # the target's members are already in declaration order
    base = len(json.dumps(written, separators=(",", ":"), ensure_ascii=False).encode())
    steps[-1]["expect"]["text"] = "a" * (compact_size - base)
    text = json.dumps(host, separators=(", ", ": ") if spaced else (",", ":"), ensure_ascii=False)
    assert len(text.encode()) <= LIMIT
    return text


def test_limits_in_check_order(deck):
    stale = "0000000000000000-0"
    code = lambda out: (failure(out)[0], failure(out)[1])  # noqa: E731
    # 129 steps win over a stale, oversized request; 128 steps pass on to the next check.
    many = [{"op": "deleteText", "target": rng(0, 0)}] * 128
    assert code(deck.validate_edits_json(sized_request(deck, LIMIT + 10, many, stale, spaced=False))) == (
        "limit-exceeded", "a batch holds at most 128 steps")
    assert code(deck.validate_edits_json(sized_request(deck, LIMIT + 10, many[:127], stale, spaced=False))) == (
        "limit-exceeded", f"a request holds at most {LIMIT} bytes of JSON")
    # The compact form counts, with "source" and "history" written and no host whitespace.
    assert code(deck.validate_edits_json(sized_request(deck, LIMIT, [], stale))) == (
        "stale-version", "the deck changed since the expected version was read")
    assert code(deck.validate_edits_json(sized_request(deck, LIMIT + 1, [], stale))) == (
        "limit-exceeded", f"a request holds at most {LIMIT} bytes of JSON")
    # Inserted units: notes count, a non-BMP character counts two.
    notes = lambda text: json.dumps({"expectVersion": stale, "steps": [  # noqa: E731
        {"op": "setSlideNotes", "target": [SLIDE], "text": text}]})
    assert code(deck.validate_edits_json(notes("a" * 1048576))) == (
        "stale-version", "the deck changed since the expected version was read")
    assert code(deck.validate_edits_json(notes("a" * 1048575 + "\U0001F600"))) == (
        "limit-exceeded", "a batch inserts at most 1048576 UTF-16 units")


def test_request_text_size_and_reading_errors(deck):
    before = observed(deck)
    for method in (deck.apply_edits_json, deck.validate_edits_json):
        out = json.loads(method("x" * (LIMIT + 1)))
        assert out == {"failure": {"code": "limit-exceeded", "message": f"a request holds at most {LIMIT} bytes of JSON"},
                       "ok": False, "version": before[2]}
        with pytest.raises(ValueError, match=r"^invalid type: integer `1`, expected a string at line 1 column 2$"):
            method("[1")
        with pytest.raises(ValueError, match=r"^invalid type: integer `1`, expected a string at line 1 column 2$"):
            method("[1" + " " * (LIMIT - 2))  # exactly the limit: read, and refused by the reader
        with pytest.raises(ValueError, match=r"^missing field `expectVersion` at line 2 column 1$"):
            method('{"steps": []\n}')
        with pytest.raises(TypeError):
            method(b"{}")
    assert observed(deck) == before


def test_receipts_results_and_edited_flag(deck):
    base = deck.version()
    steps = [{"op": "replaceText", "target": rng(6, 11), "text": "there"},
             {"op": "insertText", "target": rng(0, 5), "at": "end", "text": ","},
             {"op": "setSlideNotes", "target": [SLIDE], "text": "notes"},
             {"op": "setShapeRect", "target": shape(BOX2), "rect": [1, 2, 3, 4]},
             {"op": "deleteText", "target": rng(0, 0, STORY2, BOX2)}]
    preview = json.loads(deck.validate_edits_json(request(deck, steps)))
    assert list(preview) == ["baseVersion", "ok", "previews", "wouldApply"]
    assert preview["wouldApply"] is True and preview["baseVersion"] == base
    assert [p["wouldChange"] for p in preview["previews"]] == [True, True, True, True, False]
    assert preview["previews"][0]["target"] == rng(6, 11)  # previews are never rebased
    assert deck.version() == base and not deck.is_edited

    out = json.loads(deck.apply_edits_json(request(deck, steps, source="agent")))
    assert list(out) == ["applied", "baseVersion", "changedSlides", "changedStories", "ok", "receipts", "source",
                         "version"]
    assert out["applied"] is True and out["source"] == "agent" and out["baseVersion"] == base
    assert out["version"] == deck.version() != base
    assert out["changedSlides"] == [SLIDE] and out["changedStories"] == [STORY]
    assert [r["target"] for r in out["receipts"][:2]] == [rng(7, 12), rng(5, 6)]
    assert [r["changed"] for r in out["receipts"]] == [True, True, True, True, False]
    assert list(out["receipts"][0]) == ["changed", "stepIndex", "target"]
    assert [p.text for p in deck.story(STORY).paragraphs] == ["Hello, there"]
    assert deck.is_edited
    # The same request again is stale.
    assert failure(deck.apply_edits_json(request(deck, steps).replace(deck.version(), base)))[0] == "stale-version"


def test_undo_of_batches(deck):
    texts = lambda: [p.text for p in deck.story(STORY).paragraphs]  # noqa: E731
    assert json.loads(deck.apply_edits_json(request(deck, [{"op": "deleteText", "target": rng(0, 6)}])))["applied"]
    deck.insert_text(STORY, 0, ">")
    assert texts() == [">world"]
    deck.undo()
    assert texts() == ["world"]
    deck.undo()
    assert texts() == ["Hello world"]
    out = json.loads(deck.apply_edits_json(request(deck, [{"op": "deleteText", "target": rng(0, 6)}], history="none")))
    assert out["applied"]
    deck.undo()
    assert texts() == ["world"]


def test_batch_reaches_a_peer_as_one_update_and_a_pending_deck_refuses():
    a = qp.Presentation.open_collaborative(DATA, client_id=10)
    b = qp.Presentation.open_collaborative(DATA, client_id=20)
    sv = b.state_vector()
    steps = [{"op": "insertText", "target": rng(11, 11), "at": "start", "text": "!"},
             {"op": "formatText", "target": rng(0, 5), "patch": {"italic": True}},
             {"op": "setShapeFill", "target": shape(RECT), "color": "#00ff00"}]
    assert json.loads(a.apply_edits_json(request(a, steps)))["applied"]
    b.apply_update(a.diff(sv))
    assert [s.text for s in b] == [s.text for s in a]
    assert [p.text for p in b.story(STORY).paragraphs] == ["Hello world!"]
    assert b.snapshot().slides[0].shapes[2].fill_color == a.snapshot().slides[0].shapes[2].fill_color

    # Two edits of a peer arrive out of order: the second waits, and batches are refused.
    sv_a = a.state_vector()
    b.insert_text(STORY, 0, "1")
    mid = b.state_vector()
    b.insert_text(STORY, 0, "2")
    a.apply_update(b.diff(mid))
    before = observed(a)
    out = failure(a.apply_edits_json(request(a, [{"op": "deleteText", "target": rng(0, 1)}])))
    assert out[:2] == ("unsupported", "the deck holds updates that are not integrated yet")
    assert observed(a) == before
    a.apply_update(b.diff(sv_a))
    assert json.loads(a.apply_edits_json(request(a, [{"op": "deleteText", "target": rng(0, 1)}])))["applied"]


@pytest.mark.skipif(not yjs_available(), reason="node-yjs is not installed")
def test_yjs_reads_the_batch_update():
    a = qp.Presentation.open_collaborative(DATA, client_id=10)
    state = a.state_as_update()
    sv = a.state_vector()
    steps = [{"op": "replaceText", "target": rng(0, 5), "text": "Howdy"},
             {"op": "insertText", "target": rng(0, 0, STORY2, BOX2), "at": "start", "text": "\U0001F600 "}]
    assert json.loads(a.apply_edits_json(request(a, steps)))["applied"]
    script = """
const Y = require('yjs')
let input = ''
process.stdin.on('data', (c) => { input += c })
process.stdin.on('end', () => {
  const req = JSON.parse(input)
  const doc = new Y.Doc()
  Y.applyUpdate(doc, new Uint8Array(Buffer.from(req.state, 'hex')))
  Y.applyUpdate(doc, new Uint8Array(Buffer.from(req.update, 'hex')))
  const stories = doc.getMap('pptx:stories')
  const out = {}
  for (const key of req.stories) {
    out[key] = stories.get(key).toDelta().filter((op) => typeof op.insert === 'string').map((op) => op.insert).join('')
  }
  process.stdout.write(JSON.stringify(out))
})
"""
    env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
    req = json.dumps({"state": state.hex(), "update": a.diff(sv).hex(), "stories": [STORY, STORY2]})
    out = subprocess.run(["node", "-e", script], input=req, capture_output=True, text=True, env=env, check=True,
                         timeout=60)
    seen = json.loads(out.stdout)
    assert seen == {STORY: "Howdy world", STORY2: "\U0001F600 Second box"}
    assert [p.text for p in a.story(STORY2).paragraphs] == ["\U0001F600 Second box"]
