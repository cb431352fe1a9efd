"""Proposals from Python: an agent files edits with `propose_json`; a host lists, previews,
renders, accepts or rejects them. Numbering and limits, refusals with their exceptions, the
formatting of replaced text, acceptance as one undo step, staleness against a peer's edit (our
own deck, a Yjs document and a pycrdt one), the preview cache, rendering the staged slide, and
the staged snapshot of every corpus deck against python-pptx."""

import io
import json
import os
import subprocess
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from crdt_peers import yjs_available
from deck_fixtures import add_slide_number_field, corpus_decks, corpus_params

pptx = pytest.importorskip("pptx")
from pptx.enum.shapes import MSO_SHAPE  # noqa: E402
from pptx.util import Inches  # noqa: E402

FACE = Path("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")


def build_deck():
    """One slide: "Hello world" and "Second box" in text boxes, a rectangle, and a third box whose
    paragraph is "Slide " + a slide-number field "12" + " of"; notes "Speaker notes"."""
    prs = pptx.Presentation()
    s = prs.slides.add_slide(prs.slide_layouts[6])
    for i, t in enumerate(["Hello world", "Second box"]):
        s.shapes.add_textbox(Inches(1), Inches(1 + i), Inches(4), Inches(1)).text_frame.text = t
    s.shapes.add_shape(MSO_SHAPE.RECTANGLE, Inches(5), Inches(1), Inches(1), Inches(1))
    p0 = s.shapes.add_textbox(Inches(1), Inches(4), Inches(4), Inches(1)).text_frame.paragraphs[0]
    before = p0.add_run()
    before.text = "Slide "
    p0.add_run().text = " of"
    add_slide_number_field(before)
    s.notes_slide.notes_text_frame.text = "Speaker notes"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


DATA = build_deck()
SLIDE = "slide:0:256"
BOX, BOX2, RECT, FIELD_BOX = (f"{SLIDE}:shape:{k}" for k in range(4))
STORY, STORY2, FIELD_STORY = (f"story:{s}:0" for s in (BOX, BOX2, FIELD_BOX))


def replace(start, end, text, story=STORY, **extra):
    return {"type": "replaceText", "storyId": story, "start": start, "end": end, "text": text, **extra}


def fill(shape, color="#00FF00"):
    return {"type": "setShapeFill", "slideId": SLIDE, "shapeId": shape, "color": color}


def rect(shape, x):
    return {"type": "setShapeRect", "slideId": SLIDE, "shapeId": shape,
            "rect": {"x": x, "y": 0, "width": 100000, "height": 100000}}


def notes(text):
    return {"type": "setSlideNotes", "slideId": SLIDE, "text": text}


def propose(deck, edits, agent="bot", **extra):
    return json.loads(deck.propose_json(json.dumps({"agentId": agent, "edits": edits, **extra})))


def listed(deck):
    return json.loads(deck.proposals_json())


def story_text(deck, story=STORY):
    return "\n".join(p.text for p in deck.story(story).paragraphs)


def shapes_of(shapes):
    return [(s.id, s.name, s.x, s.y, s.width, s.height, s.fill_color, s.outline_color, s.text,
             shapes_of(s.children)) for s in shapes]


def content(deck):
    return [(s.id, s.text, shapes_of(s.shapes)) for s in deck.snapshot().slides]


def observed(deck):
    """Everything a caller can see change: content, version, state vector, edited flag, undo."""
    return (content(deck), deck.version(), deck.state_vector(), deck.is_edited, deck.can_undo)


@pytest.fixture
def deck():
    return qp.Presentation.open_collaborative(DATA, client_id=10)


# ---- Making and settling proposals ----

def test_numbering_skips_nothing_and_reuses_nothing(deck):
    assert propose(deck, [notes("a")])["id"] == "p1"
    with pytest.raises(KeyError):
        propose(deck, [fill("nope")])
    assert propose(deck, [notes("b")])["id"] == "p2"
    assert deck.reject_proposal("p2") is True
    assert deck.reject_proposal("p2") is False
    assert propose(deck, [notes("c")])["id"] == "p3"
    assert [p["id"] for p in listed(deck)] == ["p1", "p3"]


def edits_of(n):
    return [notes(str(k)) for k in range(n)]


@pytest.mark.parametrize("text, exc, message", [
    (json.dumps({"agentId": "", "edits": edits_of(1)}), ValueError,
     "invalid proposal: an agent and 1 to 256 edits are required"),
    (json.dumps({"agentId": " \t\u3000\u2028", "edits": edits_of(1)}), ValueError,
     "invalid proposal: an agent and 1 to 256 edits are required"),
    (json.dumps({"agentId": "bot", "edits": []}), ValueError,
     "invalid proposal: an agent and 1 to 256 edits are required"),
    (json.dumps({"agentId": "bot", "edits": edits_of(257)}), ValueError,
     "invalid proposal: an agent and 1 to 256 edits are required"),
    (json.dumps({"agentId": "bot", "edits": [fill("nope")]}), KeyError, 'shape "nope" was not found'),
    (json.dumps({"agentId": "bot", "edits": [notes("x"), replace(0, 0, "x", "story:nope")]}), KeyError,
     'story "story:nope" was not found'),
    (json.dumps({"agentId": "bot", "edits": [replace(0, 99, "x")]}), None, None),
    (json.dumps({"agentId": "bot", "edits": [fill(RECT, "green")]}), ValueError, None),
    (json.dumps({"agentId": "bot", "edits": [replace(7, 8, "9", FIELD_STORY)]}), ValueError,
     f'invalid proposal: saving would turn a field of paragraph "para:{FIELD_STORY}:0" into plain text'),
    (json.dumps({"agentId": "bot", "edits": [{"type": "formatText", "storyId": FIELD_STORY, "start": 6, "end": 7,
                                               "patch": {"bold": True}}]}), ValueError,
     f'invalid proposal: saving would turn a field of paragraph "para:{FIELD_STORY}:0" into plain text'),
    ('{"agent": "bot", "edits": []}', ValueError,
     "unknown field `agent`, expected one of `agentId`, `note`, `edits` at line 1 column 8"),
    ('{"agentId": "bot", "edits": [{"type": "ReplaceText"}]}', ValueError, None),
    ('{"agentId": "bot", "edits": []} x', ValueError, "trailing characters at line 1 column 33"),
])
def test_refused_requests_file_nothing(deck, text, exc, message):
    before = observed(deck)
    with pytest.raises(Exception) as caught:
        deck.propose_json(text)
    if exc is not None:
        assert caught.type is exc
    else:  # a range beyond the story: the deck store's own range error
        assert caught.type.__name__ == "RangeError"
    if message is not None:
        assert caught.value.args[0] == message
    assert observed(deck) == before
    assert deck.proposals_json() == "[]"
    assert propose(deck, [notes("x")])["id"] == "p1"



@pytest.mark.parametrize("edit", [
    {"type": "replaceText", "start": 1, "end": 3, "text": "Q"},
    {"type": "replaceText", "start": 3, "end": 3, "text": "Q"},
    {"type": "formatText", "start": 0, "end": 3, "patch": {"italic": True}},
    {"type": "setParagraphAlignment", "start": 3, "end": 4, "alignment": "center"},
], ids=["replace-ending-inside", "insert-inside", "format-ending-inside", "align-starting-inside"])
def test_a_range_splitting_a_surrogate_pair_is_refused_and_leaves_no_trace(deck, edit):
    # In "ab\U0001D11Ecd" the one character takes units 2 and 3. Filing stages the edit and takes
    # it back: a cut between the two units would stay in the document as two U+FFFD, which the
    # deck's own read does not show but a peer joining from its state does.
    deck.add_text_box(SLIDE, x=0, y=0, width=100000, height=100000, text="ab\U0001D11Ecd")
    story = deck[SLIDE].shapes[-1].stories[0].id
    before = (observed(deck), deck.state_as_update())
    with pytest.raises(qp.RangeError) as caught:
        propose(deck, [dict(edit, storyId=story)])
    assert caught.value.args[0] == "range offsets must not split a surrogate pair"
    assert (observed(deck), deck.state_as_update()) == before
    peer = qp.Presentation.open_collaborative(DATA, client_id=99)
    peer.apply_update(deck.state_as_update())
    assert story_text(peer, story) == "ab\U0001D11Ecd"

def test_limits_at_their_caps(deck):
    assert len(propose(deck, edits_of(256))["edits"]) == 256
    for _ in range(63):
        propose(deck, [notes("n")])
    with pytest.raises(ValueError, match="^invalid proposal: 64 proposals are already pending$"):
        propose(deck, [notes("n")])
    assert deck.reject_proposal("p10")
    assert propose(deck, [notes("n")])["id"] == "p65"
    # A text past the request limit is refused unread.
    with pytest.raises(ValueError) as caught:
        deck.propose_json(" " * 16777217)
    assert caught.value.args[0] == "invalid proposal: a request holds at most 16777216 bytes of JSON"


def test_argument_types(deck):
    with pytest.raises(TypeError, match="args"):
        deck.propose_json(b"{}")
    propose(deck, [notes("x")])
    for method in (deck.preview_proposal_json, deck.accept_proposal, deck.reject_proposal):
        with pytest.raises(TypeError, match="id"):
            method(1)
    with pytest.raises(TypeError, match="force"):
        deck.accept_proposal("p1", force=1)


def test_the_filed_proposal_and_its_changes(deck):
    p = propose(deck, [fill(BOX2), replace(0, 5, "Howdy"), notes("New notes"), rect(BOX, 5)], note="please")
    assert list(p) == ["id", "agentId", "note", "edits", "changes", "staleTargets"]
    assert (p["id"], p["agentId"], p["note"], p["staleTargets"]) == ("p1", "bot", "please", [])
    assert p["edits"][1] == {**replace(0, 5, "Howdy"), "style": None}
    # One change per target, sorted by slide, then shape, the slide's notes first.
    keys = [(c["slideId"], c["shapeId"]) for c in p["changes"]]
    assert keys == [(SLIDE, None), (SLIDE, BOX), (SLIDE, BOX2)]
    notes_change, box, box2 = p["changes"]
    assert (notes_change["before"], notes_change["after"]) == (None, None)
    assert (notes_change["oldText"], notes_change["newText"]) == ("Speaker notes", "New notes")
    assert (box["oldText"], box["newText"]) == ("Hello world", "Howdy world")
    assert (box["before"]["x"], box["after"]["x"]) == (Inches(1), 5)
    assert box2["after"]["fill"]["type"] == "solid" and box2["before"]["fill"] != box2["after"]["fill"]
    assert box2["oldText"] == box2["newText"] == "Second box"
    assert propose(deck, [notes("x")])["note"] is None


def test_replaced_text_takes_the_formatting_at_start_before_the_deletion(deck):
    deck.format_text(STORY, 6, 11, bold=True)
    propose(deck, [replace(6, 11, "there")])
    propose(deck, [replace(6, 11, "there", style={"italic": True})])

    def runs(pid):
        snap = json.loads(deck.preview_proposal_json(pid))["snapshot"]
        box = snap["slides"][0]["shapes"][0]
        return [(r["text"], r["style"]["bold"], r["style"]["italic"])
                for r in box["textStories"][0]["paragraphs"][0]["runs"]]

    # "world" is the bold run at offset 6; deleted first, the offset would end the plain run.
    assert runs("p1") == [("Hello ", None, None), ("there", True, None)]
    assert runs("p2") == [("Hello ", None, None), ("there", None, True)]


def test_a_story_that_no_slide_holds(deck):
    deck.remove_shape(SLIDE, BOX2)
    with pytest.raises(KeyError) as caught:
        propose(deck, [replace(0, 0, "x", STORY2)])
    assert caught.value.args[0] == f'story "{STORY2}" was not found'


def test_unknown_ids(deck):
    for method in (deck.preview_proposal_json, deck.accept_proposal):
        with pytest.raises(KeyError) as caught:
            method("p9")
        assert caught.value.args[0] == "no proposal p9"
    assert deck.reject_proposal("p9") is False


def test_accepting_is_one_undo_step(deck):
    propose(deck, [replace(0, 5, "Howdy"), fill(RECT), notes("n")])
    assert not deck.is_edited
    assert deck.accept_proposal("p1") is True
    assert deck.is_edited
    assert story_text(deck) == "Howdy world"
    assert deck.proposals_json() == "[]"
    with pytest.raises(KeyError):
        deck.accept_proposal("p1")
    deck.undo()
    assert story_text(deck) == "Hello world"
    assert propose(deck, [notes("z")])["changes"][0]["oldText"] == "Speaker notes"


def test_a_no_op_acceptance_leaves_the_deck_alone(deck):
    propose(deck, [notes("Speaker notes")])
    before = observed(deck)
    assert deck.accept_proposal("p1") is False
    assert observed(deck) == before
    assert deck.proposals_json() == "[]"


def test_reading_methods_change_nothing(deck):
    if FACE.exists():
        deck.register_font("Calibri", FACE.read_bytes())
    before = observed(deck)
    propose(deck, [replace(0, 5, "Howdy"), notes("n")])
    deck.proposals_json()
    deck.preview_proposal_json("p1")
    try:
        deck.render_proposal("p1", 0)
    except qp.RenderError:
        pass
    assert observed(deck) == before


# ---- Preview ----

def test_preview_right_after_proposing_is_the_filed_proposal(deck):
    filed = deck.propose_json(json.dumps({"agentId": "bot", "edits": [replace(0, 5, "Howdy"), rect(RECT, 7)]}))
    text = deck.preview_proposal_json("p1")
    assert text.startswith('{"proposal":' + filed + ',"snapshot":{')
    assert deck.preview_proposal_json("p1") == text
    snap = json.loads(text)["snapshot"]
    assert list(snap) == ["widthEmu", "heightEmu", "slides"]  # no comments, legacy flavour
    assert snap["slides"][0]["notes"] == "Speaker notes"
    shapes = snap["slides"][0]["shapes"]
    assert shapes[0]["textStories"][0]["paragraphs"][0]["runs"][0]["text"] == "Howdy world"
    assert shapes[2]["x"] == 7


def test_preview_after_an_edit_restages(deck):
    propose(deck, [rect(BOX, 7), notes("n")])
    first = deck.preview_proposal_json("p1")
    deck.move_shape(SLIDE, BOX, 11, 12)
    second = json.loads(deck.preview_proposal_json("p1"))
    assert second["proposal"]["staleTargets"] == [BOX]
    box = second["proposal"]["changes"][1]
    assert (box["before"]["x"], box["before"]["y"], box["after"]["x"]) == (11, 12, 7)
    assert deck.preview_proposal_json("p1") == json.dumps(second, separators=(",", ":"), ensure_ascii=False)
    assert json.loads(first)["proposal"]["staleTargets"] == []
    # The stored record keeps the state recorded when it was made.
    assert listed(deck)[0]["changes"][1]["before"]["x"] == Inches(1)


def test_a_preview_whose_target_went_raises(deck):
    propose(deck, [rect(BOX2, 7)])
    deck.remove_shape(SLIDE, BOX2)
    with pytest.raises(KeyError, match="was not found"):
        deck.preview_proposal_json("p1")


# ---- Rendering ----


@pytest.mark.skipif(not FACE.exists(), reason="fonts-liberation2 is not installed")
def test_render_proposal_shows_the_staged_slide(deck):
    deck.register_font("Calibri", FACE.read_bytes())
    propose(deck, [replace(0, 5, "Howdy")])
    staged = deck.render_proposal("p1", 0)
    live = deck.render_slide(0)
    assert type(staged).__name__ == "DisplayList"
    assert (staged.width, staged.height) == (live.width, live.height)
    assert "Howdy" in staged.json and "Howdy" not in live.json
    assert deck.render_proposal(id="p1", slide=SLIDE).json == staged.json
    with pytest.raises(KeyError, match="no proposal p9"):
        deck.render_proposal("p9", 0)


def test_render_proposal_checks_the_slide_before_the_id(deck):
    with pytest.raises(TypeError):
        deck.render_proposal("p9", True)
    with pytest.raises(IndexError):
        deck.render_proposal("p9", 5)


# ---- Staleness against a peer ----

NODE_ENV = dict(os.environ, NODE_PATH="/usr/share/nodejs")
YJS_EDIT = """
const Y = require('yjs')
let input = ''
process.stdin.on('data', (c) => { input += c })
process.stdin.on('end', () => {
  const req = JSON.parse(input)
  const doc = new Y.Doc()
  if (req.insert) doc.clientID = 77
  for (const u of req.updates) Y.applyUpdate(doc, new Uint8Array(Buffer.from(u, 'hex')))
  const text = doc.getMap('pptx:stories').get(req.story)
  if (req.insert) text.insert(0, req.insert)
  const out = {
    update: Buffer.from(Y.encodeStateAsUpdate(doc, new Uint8Array(Buffer.from(req.sv, 'hex')))).toString('hex'),
    text: text.toDelta().filter((op) => typeof op.insert === 'string').map((op) => op.insert).join(''),
  }
  process.stdout.write(JSON.stringify(out))
})
"""


class DeckPeer:
    def __init__(self, a):
        self.b = qp.Presentation.open_collaborative(DATA, client_id=20)

    def edit(self, a):
        sv = a.state_vector()
        self.b.insert_text(STORY, 0, "X")
        return self.b.diff(sv)

    def converge(self, a):
        sv_a, sv_b = a.state_vector(), self.b.state_vector()
        self.b.apply_update(a.diff(sv_b))
        a.apply_update(self.b.diff(sv_a))
        assert content(self.b) == content(a)
        return "".join(p.text for p in self.b.story(STORY).paragraphs)


class YjsPeer:
    def __init__(self, a):
        self.updates = [a.state_as_update().hex()]

    def run(self, sv, insert):
        out = subprocess.run(["node", "-e", YJS_EDIT], capture_output=True, text=True, env=NODE_ENV, check=True,
                             timeout=60, input=json.dumps({"updates": self.updates, "story": STORY,
                                                           "insert": insert, "sv": sv.hex()}))
        return json.loads(out.stdout)

    def edit(self, a):
        out = self.run(a.state_vector(), "X")
        self.updates.append(out["update"])
        return bytes.fromhex(out["update"])

    def converge(self, a):
        # The peer's own edit is already in `a`, so a's diff against the peer's first state
        # brings it everything.
        self.updates.append(a.state_as_update().hex())
        return self.run(a.state_vector(), None)["text"]


class PycrdtPeer:
    def __init__(self, a):
        pycrdt = pytest.importorskip("pycrdt")
        self.doc = pycrdt.Doc(client_id=77)
        self.doc.apply_update(a.state_as_update())
        self.stories = self.doc.get("pptx:stories", type=pycrdt.Map)

    def edit(self, a):
        sv = a.state_vector()
        self.stories[STORY].insert(0, "X")
        return self.doc.get_update(sv)

    def converge(self, a):
        sv_a = a.state_vector()
        self.doc.apply_update(a.diff(self.doc.get_state()))
        a.apply_update(self.doc.get_update(sv_a))
        return "".join(c for c in str(self.stories[STORY]) if c >= " ")


PEERS = [
    pytest.param(DeckPeer, id="deck"),
    pytest.param(YjsPeer, id="yjs", marks=pytest.mark.skipif(not yjs_available(), reason="node-yjs is not installed")),
    pytest.param(PycrdtPeer, id="pycrdt"),
]


@pytest.mark.parametrize("make_peer", PEERS)
def test_a_peers_edit_stales_only_its_target(make_peer):
    a = qp.Presentation.open_collaborative(DATA, client_id=10)
    peer = make_peer(a)
    propose(a, [replace(0, 5, "Howdy"), fill(RECT, "#112233")])  # P: S and T
    propose(a, [rect(RECT, 9)])  # Q: T only
    a.apply_update(peer.edit(a))
    assert story_text(a) == "XHello world"
    p, q = listed(a)
    assert (p["staleTargets"], q["staleTargets"]) == ([BOX], [])

    preview = json.loads(a.preview_proposal_json("p1"))["proposal"]
    assert preview["staleTargets"] == [BOX]
    assert preview["changes"][0]["before"]["textStories"][0]["paragraphs"][0]["runs"][0]["text"] == "XHello world"
    assert preview["changes"][0]["oldText"] == "XHello world"

    before = (content(a), a.state_vector())
    with pytest.raises(qp.StaleProposalError) as caught:
        a.accept_proposal("p1")
    assert caught.value.targets == [BOX]
    assert caught.value.args[0] == f'stale proposal targets: ["{BOX}"]'
    assert (content(a), a.state_vector()) == before

    assert a.accept_proposal("p2") is True
    assert a.accept_proposal("p1", force=True) is True
    assert story_text(a) == "Howdyo world"
    after = content(a)
    assert peer.converge(a) == "Howdyo world"
    assert content(a) == after
    assert after[0][2][2][6] == "#112233" and after[0][2][2][2] == 9  # P's fill and Q's move of T


# ---- The corpus ----

def _their_shapes(shapes):
    for shape in shapes:
        text = None
        if shape.has_text_frame:
            text = shape.text_frame.text.replace("\v", "\n")
        box = (shape.left, shape.top, shape.width, shape.height)
        children = list(_their_shapes(shape.shapes)) if shape.shape_type == 6 else []
        yield shape.name, box, text, children


def _our_shapes(shapes):
    for shape in shapes:
        box = shape["inherited"] if "inherited" in shape else shape
        text = None
        if shape["kind"] == "shape":
            text = "\n".join("".join(r["text"] for r in p["runs"])
                             for s in shape["textStories"] for p in s["paragraphs"])
        yield (shape["name"], (box["x"], box["y"], box["width"], box["height"]), text,
               list(_our_shapes(shape["children"])))


def _agree(ours, theirs, where):
    assert [o[0] for o in ours] == [t[0] for t in theirs], where
    for (name, box, text, kids), (_, ref_box, ref_text, ref_kids) in zip(ours, theirs):
        if None not in ref_box:
            assert box == ref_box, (where, name)
        if ref_text is not None and text is not None:
            assert text == ref_text, (where, name)
        _agree(kids, ref_kids, (where, name))


@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_corpus_preview_snapshot_matches_python_pptx(path):
    data = path.read_bytes()
    deck = qp.Presentation.open(data)
    theirs = pptx.Presentation(io.BytesIO(data))
    if len(deck) == 0:
        pytest.skip("no slides")
    slide_id = deck.slide_ids[0]
    propose(deck, [{"type": "setSlideNotes", "slideId": slide_id, "text": "from the agent"}])
    snap = json.loads(deck.preview_proposal_json("p1"))["snapshot"]
    assert snap["slides"][0]["notes"] == "from the agent"
    assert len(snap["slides"]) == len(theirs.slides)
    for k, (slide, ref) in enumerate(zip(snap["slides"], theirs.slides)):
        _agree(list(_our_shapes(slide["shapes"])), list(_their_shapes(ref.shapes)), (path.name, k))
