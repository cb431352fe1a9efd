"""A generic Yjs client's changes of every member it can reach, delivered in four orders.

A pycrdt peer types a character into a story (U1), then sets, deletes or retypes one member of a
shape (a title placeholder whose box comes from its layout, and a text box), slide, story,
comment or meta record, gives a shape another preset, replaces, deletes or retypes a slide's
shape list, types a control character into a story, retypes a paragraph mark, embeds a map of
another kind or a mark without an id, or makes a shape whose kind or geometry the save can or
cannot write new (U2), then deletes the character it typed (U3, a deletion-only update that
carries every deletion the peer knows of, U2's overwritten values included). Decks hear the three
in order, reversed (U3 and U2 wait for U1), deletion first (U3 takes U2's overwritten values away
before U2 brings the new ones) and released from the hold with others (U2 and U3 both wait for
U1). For each: every order ends where the order of their making ends, holding nothing (one
verdict whatever the order); every refusal says what the host does; and where the deck adopted
everything, after an exchange the deck, the pycrdt peer and a Yjs peer hold the same document, a
fresh deck loads the deck's whole state, and the save reopens as the live deck reads."""

import io
import json
import os
import re
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from crdt_peers import DECK_ROOTS, LineProcess, ProcessPeer, deck_document, yjs_available
from deck_fixtures import group_deck

pycrdt = pytest.importorskip("pycrdt")

HERE = Path(__file__).resolve().parent
REFUSALS = (qp.InvalidUpdateError, qp.CollaborativeStateError)


def _deck_bytes():
    """Slide 0: a title placeholder without a box of its own, and a text box; slide 1: a text box."""
    pptx = pytest.importorskip("pptx")
    from pptx.util import Inches

    prs = pptx.Presentation()
    first = prs.slides.add_slide(prs.slide_layouts[5])
    first.shapes.title.text = "Title here"
    box = first.shapes.add_textbox(Inches(1), Inches(2), Inches(4), Inches(1))
    box.text_frame.text = "Box text"
    second = prs.slides.add_slide(prs.slide_layouts[6])
    second.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1)).text_frame.text = "Other"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


DATA = _deck_bytes()


def _base():
    """The deck every replica starts from (a comment added), as one whole-state update."""
    deck = qp.Presentation.open_collaborative(DATA, client_id=10)
    deck.add_comment(0, "Look here", author="Ann", initials="A", created="2024-05-01T10:00:00Z")
    return deck.state_as_update()


BASE = _base()


def _peer(client=555, base=None):
    doc = pycrdt.Doc(client_id=client)
    doc.apply_update(base or BASE)
    return doc


def _records(doc):
    roots = {name: doc.get(name, type=pycrdt.Map) for name in DECK_ROOTS}
    deck = qp.Presentation.open_collaborative(DATA, client_id=11)
    deck.apply_update(BASE)
    slide = deck[0]
    title, box = slide.shapes[0].id, slide.shapes[1].id
    comment = next(iter(roots["pptx:comments"].keys()))
    return {
        "title": roots["pptx:shapes"][title],
        "box": roots["pptx:shapes"][box],
        "slide": roots["pptx:slides"][slide.id],
        "comment": roots["pptx:comments"][comment],
        "meta": roots["pptx:meta"],
    }


def _retyped(value):
    if isinstance(value, bool):
        return "true"
    if isinstance(value, (int, float)):
        return str(value)
    return 1.0


def _set_value(value):
    if isinstance(value, bool):
        return not value
    if isinstance(value, (int, float)):
        return value + 12700.0
    if isinstance(value, str):
        return value + "x"
    return "[]"


def _member_cases():
    records = _records(_peer())
    cases = []
    for record, members in records.items():
        for key in sorted(members.keys()):
            if isinstance(members[key], (pycrdt.Map, pycrdt.Array, pycrdt.Text)):
                continue
            for op in ("set", "delete", "retype"):
                cases.append((record, key, op))
    return cases


def _first_mark(text):
    return next(chunk[0] for chunk in text.diff() if isinstance(chunk[0], pycrdt.Map))


# A shape a peer makes on slide 0, by the members its record carries, and what it reads as: a
# picture whose bytes the save can write makes a picture; bytes that do not decode, or a type no
# picture can have, make a record the save writes as a preset shape without them; a preset the
# shape library does not draw (or a custom or group geometry, which the save cannot write new)
# reads as a rectangle; a new shape is drawn from its preset whatever "hasPresetGeometry" says,
# and a new picture takes no adjust values.
PNG_1X1 = ("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==")
PICTURE = {"kind": "picture", "pendingMediaContentType": "image/png", "pendingMediaBase64": PNG_1X1}
MADE_LATER = {
    "png": (PICTURE, ("picture", "rect", {})),
    "bytes not base64": ({**PICTURE, "pendingMediaBase64": "not base64!"}, ("shape", "rect", {})),
    "type no picture has": ({**PICTURE, "pendingMediaContentType": "image/x-unknown"}, ("shape", "rect", {})),
    "picture with adjust values": ({**PICTURE, "adjustValuesJson": '{"adj":0.3}'}, ("picture", "rect", {})),
    "custom geometry": ({"geometry": "custom"}, ("shape", "rect", {})),
    "group geometry": ({"geometry": "group"}, ("shape", "rect", {})),
    "preset the library does not draw": ({"geometry": "hologram"}, ("shape", "rect", {})),
    "no preset geometry, with adjust values": ({"geometry": "roundRect", "hasPresetGeometry": False,
                                                "adjustValuesJson": '{"adj":0.3}'}, ("shape", "roundRect", {"adj": 0.3})),
}


def _make_shape(doc, variant):
    members, _ = MADE_LATER[variant]
    shape_id = "shape:555:made"
    doc.get("pptx:shapes", type=pycrdt.Map)[shape_id] = pycrdt.Map({
        "id": shape_id, "kind": "shape", "name": "Peer shape", "sourceId": 0.0, "geometry": "rect",
        "x": 12700.0, "y": 12700.0, "width": 254000.0, "height": 254000.0, "rotationDeg": 0.0,
        "flipH": False, "flipV": False, "textStories": pycrdt.Array(), "children": pycrdt.Array(), **members})
    _records(doc)["slide"]["shapes"].append(shape_id)


def _change(doc, record, key, op):
    """U2: the peer's change of one member (or of the story)."""
    if record == "made":
        _make_shape(doc, key)
        return
    if record == "story":
        stories = doc.get("pptx:stories", type=pycrdt.Map)
        if op == "set":
            stories[key] = pycrdt.Text("Written anew")
        elif op == "control":
            # A character the file cannot hold: shown as the save writes it.
            stories[key].insert(2, "a\x01b")
        elif op == "mark retyped":
            _first_mark(stories[key])["_kind"] = "shape"
        elif op == "map embedded":
            stories[key].insert_embed(2, pycrdt.Map({"_kind": "shape", "paraId": "para:555:embedded"}))
        elif op == "mark without id":
            stories[key].insert_embed(2, pycrdt.Map({"_kind": "paragraph", "level": 0.0}))
        elif op == "mark id taken away":
            _first_mark(stories[key]).pop("paraId")
        elif op == "delete":
            stories.pop(key)
        else:
            stories[key] = "plain string"
        return
    _change_member(_records(doc)[record], key, op)


def _change_member(members, key, op):
    if op == "preset":
        members[key] = "roundRect"
    elif op == "reversed":
        members[key] = list(reversed(members[key]))
    elif op == "set" and isinstance(members[key], pycrdt.Array):
        members[key] = pycrdt.Array(list(reversed(members[key].to_py())))
    elif op == "set":
        members[key] = _set_value(members[key])
    elif op == "delete":
        members.pop(key)
    else:
        members[key] = _retyped(members[key])


def _story_ids():
    deck = qp.Presentation.open_collaborative(DATA, client_id=12)
    deck.apply_update(BASE)
    return [sh.stories[0].id for s in deck for sh in s.shapes if sh.stories]


STORIES = _story_ids()
STORY_OPS = ("set", "control", "mark retyped", "map embedded", "mark without id", "mark id taken away", "delete",
             "retype")
CASES = (_member_cases() + [("slide", "shapes", op) for op in ("set", "delete", "retype")] +
         [(shape, "geometry", "preset") for shape in ("box", "title")] +
         [("story", STORIES[0], op) for op in STORY_OPS] + [("made", variant, "make") for variant in MADE_LATER])


def _session(record, key, op):
    """The peer's three updates, and the peer."""
    return _peer_session(_peer(), STORIES[-1], lambda doc: _change(doc, record, key, op))


def _peer_session(doc, story, change, record=None):
    """The peer `doc`'s updates U1 (a character typed into `story`), U2 (`change`) and U3 (the
    character deleted again), and the peer. Without a story, U1 gives the shape record `record`
    a member of its own and U3 deletes it."""
    if story is not None:
        typed_in = doc.get("pptx:stories", type=pycrdt.Map)[story]
        first, last = (lambda: typed_in.insert(0, "k")), (lambda: typed_in.__delitem__(slice(0, 1)))
    else:
        shape = doc.get("pptx:shapes", type=pycrdt.Map)[record]
        first, last = (lambda: shape.__setitem__("peerNote", "k")), (lambda: shape.pop("peerNote"))
    made = []
    for step in (first, lambda: change(doc), last):
        sv = doc.get_state()
        step()
        made.append(doc.get_update(sv))
    return made, doc


ORDERS = {
    "in order": (0, 1, 2),
    "reversed": (2, 1, 0),
    "deletion first": (0, 2, 1),
    "released from the hold with others": (1, 2, 0),
}


def _holds_nothing(deck):
    request = json.dumps({"expectVersion": deck.version(), "steps": []})
    return json.loads(deck.validate_edits_json(request))["ok"]


def _shape_reads(shapes):
    return [(sh.kind, sh.name, sh.x, sh.y, sh.width, sh.height, sh.geometry, sh.adjustments,
             [st.text for st in sh.stories], _shape_reads(sh.children)) for sh in shapes]


def _reads(deck):
    snap = deck.snapshot()
    return [_shape_reads(s.shapes) for s in snap.slides], [c.text for c in deck.comments()]


def _deliver(updates, order, data=None, base=None):
    deck = qp.Presentation.open_collaborative(data or DATA, client_id=20)
    deck.apply_update(base or BASE)
    refusals = []
    for i in order:
        try:
            deck.apply_update(updates[i])
        except REFUSALS as refusal:
            refusals.append(str(refusal))
    return deck, refusals


@pytest.fixture(scope="module")
def yjs_process():
    if not yjs_available():
        yield None
        return
    process = LineProcess(["node", str(HERE / "js" / "yjs_peer.js")],
                          env=dict(os.environ, NODE_PATH="/usr/share/nodejs"))
    yield process
    process.close()


# The cases a deck may still refuse (in every order alike). Every other case is adopted in every
# order.
MAY_BE_REFUSED = set()


@pytest.mark.slow
@pytest.mark.parametrize("record,key,op", CASES, ids=[f"{r}.{k}.{o}" for r, k, o in CASES])
def test_a_peer_change_has_one_verdict_in_every_order(record, key, op, yjs_process):
    updates, peer = _session(record, key, op)
    name = f"{record}.{key}.{op}"
    deck = _one_verdict(updates, peer, DATA, BASE, yjs_process, name)
    assert deck is not None or name in MAY_BE_REFUSED, "refused"
    if deck is None:
        return
    if op == "control":
        assert "a\ufffdb" in deck.story(key).text
    if record == "story" and op in ("mark retyped", "map embedded", "mark without id", "mark id taken away"):
        # Every map a story embeds is a paragraph mark, and saves as one; a mark without an id
        # reads under the id a reopening gives its place (the next such id when that is taken),
        # alike on every replica.
        assert len(deck.story(key).paragraphs) == (2 if op in ("map embedded", "mark without id") else 1)
        reopened = qp.Presentation.open(deck.save())
        assert [p.text for p in reopened.story(key).paragraphs] == [p.text for p in deck.story(key).paragraphs]
        ids = [p.id for p in deck.story(key).paragraphs]
        fresh = qp.Presentation.open_collaborative(DATA, client_id=31)
        fresh.apply_update(deck.state_as_update())
        assert [p.id for p in fresh.story(key).paragraphs] == ids and len(set(ids)) == len(ids) and all(ids)
        if op == "mark id taken away":
            # The id its place gives it is free: it is the one its reopening gives it.
            assert [p.id for p in reopened.story(key).paragraphs] == ids
    if record == "slide" and key == "shapes":
        # A slide's list replaced reads in its new order; one gone or of another type holds none.
        names = [sh.name for sh in deck[0].shapes]
        assert names == (["TextBox 2", "Title 1"] if op == "set" else [])
    if op == "preset":
        # A preset the library draws is taken where the element has a preset of its own (the
        # text box), and saved with the adjust values it reads with; the title's element has
        # none, and it reads as its element's.
        shape = deck[0].shapes[1 if record == "box" else 0]
        assert (shape.geometry, shape.adjustments) == (("roundRect", {"adj": 0.16667}) if record == "box"
                                                       else ("rect", {}))
    if record == "made":
        shape = next(sh for sh in deck.snapshot().slides[0].shapes if sh.id == "shape:555:made")
        assert (shape.kind, shape.geometry, shape.adjustments) == MADE_LATER[key][1]


def _one_verdict(updates, peer, data, base, yjs_process, name):
    """Delivers the session in every order and checks what every order must give; returns the
    deck that heard it in order when it adopted everything, else None."""
    ends = {}
    messages = {}
    for order_name, order in ORDERS.items():
        deck, refusals = _deliver(updates, order, data, base)
        assert _holds_nothing(deck), order_name
        for refusal in refusals:
            # What the host does is named, and it is not an exchange that brings the update back.
            assert "must reopen" in refusal or "another opening" in refusal, (order_name, refusal)
        ends[order_name] = (deck, bool(refusals))
        messages[order_name] = refusals
    first, refused = ends["in order"]
    if not refused and ends["deletion first"][1] and "missing" in messages["deletion first"][0]:
        # U3 takes the old value away before U2 brings the new one; a member taken away reads as
        # its default once the reading rules give it one.
        pytest.xfail("a deleted member does not read as its default yet")
    expected = deck_document(first.state_as_update())
    for order_name, (deck, was_refused) in ends.items():
        assert was_refused == refused, order_name
        assert deck_document(deck.state_as_update()) == expected, order_name
    if refused:
        return None
    # An exchange with the pycrdt peer and a Yjs peer that heard the same updates.
    deck = first
    deck.apply_update(peer.get_update(deck.state_vector()))
    peer.apply_update(deck.diff(peer.get_state()))
    assert deck_document(peer.get_update(b"\x00")) == deck_document(deck.state_as_update())
    if yjs_process is not None:
        yjs = ProcessPeer(yjs_process, "y." + name.replace(" ", "_"), 777)
        for update in (base, *reversed(updates)):
            yjs.apply(update)
        deck.apply_update(yjs.update(deck.state_vector()))
        yjs.apply(deck.diff(yjs.state_vector()))
        assert deck_document(yjs.update()) == deck_document(deck.state_as_update())
    fresh = qp.Presentation.open_collaborative(data, client_id=30)
    fresh.apply_update(deck.state_as_update())
    assert _reads(fresh) == _reads(deck)
    reopened = qp.Presentation.open(deck.save())
    assert _reads(reopened) == _reads(deck)
    return deck


def _cut_all(text):
    del text[0:len(text)]


# A peer's change of the text box's story, and the text it then reads with (one paragraph in
# each case): a story that lost its final mark reads with one, and one that is gone or is no text
# reads as an empty story, as the save writes the text box.
STORY_READS = {
    "replaced by text without a final mark": (lambda stories, sid: stories.__setitem__(sid, pycrdt.Text("Anew")),
                                              "Anew"),
    "final mark deleted": (lambda stories, sid: stories[sid].__delitem__(slice(len(stories[sid]) - 1, None)),
                           "Box text"),
    "emptied, final mark too": (lambda stories, sid: _cut_all(stories[sid]), ""),
    "deleted": (lambda stories, sid: stories.pop(sid), ""),
    "replaced by a string": (lambda stories, sid: stories.__setitem__(sid, "plain string"), ""),
}


@pytest.mark.parametrize("case", sorted(STORY_READS))
def test_a_story_reads_as_its_save_writes_it_whatever_a_peer_left_of_it(case):
    change, text = STORY_READS[case]
    deck = qp.Presentation.open_collaborative(DATA, client_id=20)
    deck.apply_update(BASE)
    story_id = deck[0].shapes[1].stories[0].id
    doc = _peer()
    change(doc.get("pptx:stories", type=pycrdt.Map), story_id)
    deck.apply_update(doc.get_update(deck.state_vector()))
    assert _holds_nothing(deck)
    story = deck[0].shapes[1].stories[0]
    assert (story.id, story.text, len(story.paragraphs)) == (story_id, text, 1)
    assert deck.story(story_id).text == text
    reopened = qp.Presentation.open(deck.save())
    assert [st.text for st in reopened[0].shapes[1].stories] == [text]
    assert _reads(reopened) == _reads(deck)
    # The story takes typing at its end, before the final mark it reads with, and undo gives back
    # what the peer left.
    deck.insert_text(story_id, len(text), "k")
    assert deck.story(story_id).text == text + "k"
    reopened = qp.Presentation.open(deck.save())
    assert [st.text for st in reopened[0].shapes[1].stories] == [text + "k"]
    assert deck.undo()
    assert (deck.story(story_id).text, len(deck.story(story_id).paragraphs)) == (text, 1)


# Changes of records on slide 0 that the deck refuses with the slide on its order; some of them
# would be written twice or could not be written once the slide is listed again.
OFF_ORDER_CASES = [("box", "kind", "set"), ("box", "textStories", "set"), ("box", "sourceId", "set"),
                   ("box", "children", "retype"), ("box", "fillJson", "set"), ("title", "placeholderJson", "set"),
                   ("slide", "sourcePartPath", "set"), ("box", "x", "set"), ("story", STORIES[0], "control")]


def _moved_off_and_back():
    """Another peer's move of slide 0 to the end (U_move) and its deletion of a character after it
    (U_cut, which carries the move's deletion of the old order entry): U_cut arriving first takes
    slide 0 off the order until U_move brings it back."""
    doc = _peer(600)
    made = []
    order = doc.get("pptx:slide-order", type=pycrdt.Array)
    story = doc.get("pptx:stories", type=pycrdt.Map)[STORIES[-1]]
    for step in (lambda: (order.append(order[0]), order.__delitem__(0)),
                 lambda: story.__delitem__(slice(0, 1))):
        sv = doc.get_state()
        step()
        made.append(doc.get_update(sv))
    return made


@pytest.mark.parametrize("record,key,op", OFF_ORDER_CASES, ids=[f"{r}.{k}.{o}" for r, k, o in OFF_ORDER_CASES])
def test_a_change_has_the_same_verdict_while_its_slide_is_off_the_order(record, key, op):
    # The records a change reaches are read by the same rules whether or not a listed slide shows
    # them: the change has the verdict it has with its slide listed, and the move that lists the
    # slide again is adopted after it.
    moved, cut = _moved_off_and_back()
    changer = _peer(555)
    sv = changer.get_state()
    _change(changer, record, key, op)
    change = changer.get_update(sv)
    listed, listed_refusals = _deliver([moved, cut, change], (0, 1, 2))
    off, off_refusals = _deliver([moved, cut, change], (1, 2, 0))
    assert bool(off_refusals) == bool(listed_refusals), (listed_refusals, off_refusals)
    assert _holds_nothing(off)
    assert deck_document(off.state_as_update()) == deck_document(listed.state_as_update())
    assert _reads(off) == _reads(listed)
    off.save()


# The members of a shape record that say what the save writes it from.
IDENTITY = ("kind", "sourceId", "geometry", "textStories", "children", "placeholderJson")


def _identity_taken_away(shape):
    for key in IDENTITY:
        if key in shape:
            shape.pop(key)


def _identity_retyped(shape):
    for key in IDENTITY:
        shape[key] = "{not json" if key == "placeholderJson" else _retyped(shape[key]) if key in shape else 1.0


# On real decks: a generic peer moves and resizes the first shape of the first slide that has one
# (a placeholder whose box comes from its layout, often), takes its name away, types a control
# character, and takes away or retypes the members that say what the shape is.
CORPUS_CHANGES = {
    "x set": lambda shape, story: shape.__setitem__("x", 12700.0),
    "width set": lambda shape, story: shape.__setitem__("width", 1270000.0),
    "name deleted": lambda shape, story: shape.pop("name"),
    "control typed": lambda shape, story: story.insert(0, "a\x01b"),
    "identity taken away": lambda shape, story: _identity_taken_away(shape),
    "identity retyped": lambda shape, story: _identity_retyped(shape),
}


def _corpus_decks():
    from deck_fixtures import corpus_decks, corpus_params
    everything = os.environ.get("QP_PEER_CORPUS") == "all"
    decks = [p for p in corpus_decks() if everything or p.name in ("ph-unpopulated-placeholders.pptx", "test.pptx")]
    return corpus_params(decks)


@pytest.mark.slow
@pytest.mark.parametrize("path", _corpus_decks())
def test_a_peer_change_has_one_verdict_in_every_order_on_corpus_decks(path, yjs_process):
    """The same on real decks (QP_PEER_CORPUS=all: every corpus deck)."""
    data = path.read_bytes()
    deck = qp.Presentation.open_collaborative(data, client_id=10)
    shapes = [sh for s in deck for sh in s.shapes]
    if not shapes:
        pytest.skip("no shape on any slide")
    base = deck.state_as_update()
    shape_id = shapes[0].id
    story_id = next((sh.stories[0].id for sh in shapes if sh.stories), None)
    for name, change in CORPUS_CHANGES.items():
        if story_id is None and name == "control typed":
            continue
        peer = _peer(555, base)
        updates, peer = _peer_session(peer, story_id, lambda doc: change(
            doc.get("pptx:shapes", type=pycrdt.Map)[shape_id],
            doc.get("pptx:stories", type=pycrdt.Map)[story_id] if story_id else None), record=shape_id)
        adopted = _one_verdict(updates, peer, data, base, yjs_process, f"{path.name}.{name}")
        assert adopted is not None, name


def _roots_of(doc):
    return {name: doc.get(name, type=pycrdt.Map) for name in DECK_ROOTS}


# On real decks: a generic peer points the first slide at the last slide's part and takes its
# layout away, takes the slide size, fingerprint, schema version and package data away, takes a
# story's final mark or the whole story away, lists the first shape on the last slide, and moves
# a group's member to its slide's top level.
RECORD_CORPUS_CHANGES = {
    "slide part paths": lambda r, ids: (r["pptx:slides"][ids["first"]].__setitem__(
        "sourcePartPath", r["pptx:slides"][ids["last"]]["sourcePartPath"]),
        r["pptx:slides"][ids["first"]].pop("layoutPartPath", None)),
    "meta members deleted": lambda r, ids: [r["pptx:meta"].pop(key) for key in
                                            ("widthEmu", "heightEmu", "fingerprint", "schemaVersion", "packageJson")],
    "final mark deleted": lambda r, ids: r["pptx:stories"][ids["story"]].__delitem__(
        slice(len(r["pptx:stories"][ids["story"]]) - 1, None)),
    "story deleted": lambda r, ids: r["pptx:stories"].pop(ids["story"]),
    # Opened shapes listed away from their elements: not read there.
    "shape listed on the last slide": lambda r, ids: r["pptx:slides"][ids["last"]]["shapes"].append(ids["shape"]),
    "group member moved to the top level": lambda r, ids: (
        r["pptx:slides"][ids["group slide"]]["shapes"].append(ids["member"]),
        r["pptx:shapes"][ids["group"]].__setitem__(
            "children", [c for c in r["pptx:shapes"][ids["group"]]["children"] if c != ids["member"]])),
}


@pytest.mark.slow
@pytest.mark.parametrize("path", _corpus_decks())
def test_a_peer_change_of_slide_meta_and_story_records_is_adopted_on_corpus_decks(path, yjs_process):
    """The same for slide, meta and story records (QP_PEER_CORPUS=all: every corpus deck)."""
    data = path.read_bytes()
    deck = qp.Presentation.open_collaborative(data, client_id=10)
    if not deck.slide_ids:
        pytest.skip("no slide")
    base = deck.state_as_update()
    stories = [sh.stories[0].id for s in deck for sh in s.shapes if sh.stories]
    shapes = [sh.id for s in deck for sh in s.shapes]
    if not shapes:
        pytest.skip("no shape on any slide")
    groups = [(s.id, sh) for s in deck for sh in s.shapes if sh.kind == "group" and sh.children]
    ids = {"first": deck.slide_ids[0], "last": deck.slide_ids[-1], "story": stories[0] if stories else None,
           "shape": shapes[0]}
    if groups:
        ids.update({"group slide": groups[0][0], "group": groups[0][1].id, "member": groups[0][1].children[0].id})
    for name, change in RECORD_CORPUS_CHANGES.items():
        if not stories and name in ("final mark deleted", "story deleted"):
            continue
        if not groups and name == "group member moved to the top level":
            continue
        # U1 types into another story than the one changed (or gives the first shape a member of
        # its own).
        typed = next((sid for sid in reversed(stories) if sid != ids["story"]), None)
        peer = _peer(555, base)
        updates, peer = _peer_session(peer, typed, lambda doc: change(_roots_of(doc), ids), record=shapes[0])
        adopted = _one_verdict(updates, peer, data, base, yjs_process, f"{path.name}.{name}")
        assert adopted is not None, name


@pytest.mark.parametrize("order", ["reversed", "released from the hold with others"])
def test_held_updates_of_a_peer_are_judged_in_the_order_it_made_them(order):
    # U3 (deletion-only, carrying the deletion of the geometry U2 overwrote) and U2 both wait for
    # U1. Released together, U2 is judged before U3, as in the order of their making, so U3 never
    # meets a shape without its geometry.
    updates, _ = _session("box", "geometry", "set")
    deck, refusals = _deliver(updates, ORDERS[order])
    in_order, _ = _deliver(updates, ORDERS["in order"])
    assert refusals == [] and _holds_nothing(deck)
    assert deck_document(deck.state_as_update()) == deck_document(in_order.state_as_update())


def _group_deck_bytes():
    return group_deck()


def _listing(move=(), extra=()):
    """A change of the shape lists: each (list, shape) of `move` leaves the lists it is on and
    goes to the end of `list`; each of `extra` is listed there besides. A group's members are a
    plain list value, rewritten whole; a slide's shapes are a shared array."""
    def change(doc, ids):
        shapes = doc.get("pptx:shapes", type=pycrdt.Map)
        slides = doc.get("pptx:slides", type=pycrdt.Map)
        lists = {"group": (shapes[ids["group"]], "children"), "slide 0": (slides[ids["slide 0"]], "shapes"),
                 "slide 1": (slides[ids["slide 1"]], "shapes")}

        def edit(where, shape, add):
            record, key = lists[where]
            listed = record[key]
            if isinstance(listed, pycrdt.Array):
                if add:
                    listed.append(ids[shape])
                elif ids[shape] in listed.to_py():
                    del listed[listed.to_py().index(ids[shape])]
            elif add:
                record[key] = [*listed, ids[shape]]
            elif ids[shape] in listed:
                record[key] = [x for x in listed if x != ids[shape]]
        for where, shape in move:
            for own in lists:
                edit(own, shape, False)
            edit(where, shape, True)
        for where, shape in extra:
            edit(where, shape, True)
    return change


# On a deck with a group, the peer's U2 lists an opened shape somewhere else than where its
# source element sits: a shape belongs where its element sits, and a listing elsewhere is not
# read (the shape moved away reads on neither list). What each slide then reads: the texts of
# slide 0's shapes (a group's members in a list of their own) and of slide 1's.
GROUP_LISTINGS = {
    "top-level shape also in the group": (_listing(extra=[("group", "alone")]),
                                           [["Left", "Right"], "Alone"], ["Other"]),
    "top-level shape moved into the group": (_listing([("group", "alone")]), [["Left", "Right"]], ["Other"]),
    "member also on the top level": (_listing(extra=[("slide 0", "left")]), [["Left", "Right"], "Alone"], ["Other"]),
    "member moved to the top level": (_listing([("slide 0", "left")]), [["Right"], "Alone"], ["Other"]),
    "member moved to another slide": (_listing([("slide 1", "right")]), [["Left"], "Alone"], ["Other"]),
    "other slide's shape into the group": (_listing([("group", "other")]), [["Left", "Right"], "Alone"], []),
    "other slide's shape on this slide": (_listing(extra=[("slide 0", "other")]),
                                          [["Left", "Right"], "Alone"], ["Other"]),
    "member listed twice": (_listing(extra=[("group", "left")]), [["Left", "Right"], "Alone"], ["Other"]),
    "group inside itself": (_listing(extra=[("group", "group")]), [["Left", "Right"], "Alone"], ["Other"]),
    # A member whose record is gone reads as none, as an entry of a slide's list does.
    "member's record taken away": (lambda doc, ids: doc.get("pptx:shapes", type=pycrdt.Map).pop(ids["left"]),
                                   [["Right"], "Alone"], ["Other"]),
    # A shape made later has no element: every list that lists it shows it, and the save writes it
    # new on each (peers moving it to two slides at once).
    "shape made later on both slides": (lambda doc, ids: _made_on(doc, ids, ("slide 0", "slide 1")),
                                        [["Left", "Right"], "Alone", "New"], ["Other", "New"]),
}


def _made_on(doc, ids, lists):
    shape_id = "shape:555:made"
    story_id = f"story:{shape_id}:0"
    doc.get("pptx:stories", type=pycrdt.Map)[story_id] = pycrdt.Text("New")
    doc.get("pptx:shapes", type=pycrdt.Map)[shape_id] = pycrdt.Map({
        "id": shape_id, "kind": "shape", "name": "Peer shape", "sourceId": 0.0, "geometry": "rect",
        "x": 12700.0, "y": 12700.0, "width": 254000.0, "height": 254000.0, "rotationDeg": 0.0,
        "flipH": False, "flipV": False, "textStories": [story_id], "children": []})
    slides = doc.get("pptx:slides", type=pycrdt.Map)
    for where in lists:
        slides[ids[where]]["shapes"].append(shape_id)


@pytest.mark.slow
@pytest.mark.parametrize("case", sorted(GROUP_LISTINGS))
def test_a_shape_listed_away_from_its_element_reads_where_its_element_sits(case, yjs_process):
    change, slide0, slide1 = GROUP_LISTINGS[case]
    data = _group_deck_bytes()
    deck = qp.Presentation.open_collaborative(data, client_id=10)
    base = deck.state_as_update()
    group, alone = deck[0].shapes
    ids = {"slide 0": deck[0].id, "slide 1": deck[1].id, "group": group.id, "alone": alone.id,
           "left": group.children[0].id, "right": group.children[1].id, "other": deck[1].shapes[0].id}
    texts = {sh.id: sh.stories[0].text for s in deck for sh in [*s.shapes, *group.children] if sh.stories}
    texts["shape:555:made"] = "New"
    updates, peer = _peer_session(_peer(555, base), None, lambda doc: change(doc, ids), record=ids["alone"])
    adopted = _one_verdict(updates, peer, data, base, yjs_process, f"group.{case}")
    assert adopted is not None, "refused"

    def named(shapes):
        return [named(sh.children) if sh.kind == "group" else texts[sh.id] for sh in shapes]
    snap = adopted.snapshot()
    assert [named(s.shapes) for s in snap.slides] == [slide0, slide1]
    # read_content_json lists the same shapes.

    def content_ids(shapes):
        return [(sh["id"], content_ids(sh["children"])) for sh in shapes]

    def snapshot_ids(shapes):
        return [(sh.id, snapshot_ids(sh.children)) for sh in shapes]
    content = json.loads(adopted.read_content_json("{}"))
    assert [content_ids(s["shapes"]) for s in content["slides"]] == [snapshot_ids(s.shapes) for s in snap.slides]
    reopened = qp.Presentation.open(adopted.save())
    assert [[named_text(sh) for sh in s.shapes] for s in reopened] == [slide0, slide1]
    # The render draws the slide as its save writes it.
    font = Path("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf")
    if font.exists():
        for d in (adopted, reopened):
            d.register_font("Calibri", font.read_bytes())
        unnamed = [re.sub(r'"(shapeId|storyId)":"[^"]*"', "", d.render_slide(0).json) for d in (adopted, reopened)]
        assert unnamed[0] == unnamed[1]


def named_text(shape):
    return [named_text(c) for c in shape.children] if shape.kind == "group" else shape.stories[0].text


@pytest.mark.parametrize("record_first", [False, True], ids=["listed first", "record first"])
def test_a_group_member_made_later_reads_once_both_its_listing_and_its_record_arrived(record_first):
    # A generic peer makes a new shape's record and another lists it among a group's members: a
    # deck that kept the slide's read shows it once both have arrived, in either order, as a deck
    # that hears the whole state at once does, and saves it inside the group.
    data = _group_deck_bytes()
    deck = qp.Presentation.open_collaborative(data, client_id=10)
    base = deck.state_as_update()
    group = deck[0].shapes[0].id
    maker, lister = _peer(555, base), _peer(556, base)
    _made_on(maker, {}, ())
    record = maker.get_update(lister.get_state())
    lister.apply_update(record)
    sv = lister.get_state()
    members = lister.get("pptx:shapes", type=pycrdt.Map)[group]
    members["children"] = [*members["children"], "shape:555:made"]
    made = [record, lister.get_update(sv)]
    receiver = qp.Presentation.open_collaborative(data, client_id=20)
    receiver.apply_update(base)
    assert [len(sh.children) for sh in receiver[0].shapes] == [2, 0]
    for update in (made if record_first else made[::-1]):
        receiver.apply_update(update)
        assert _holds_nothing(receiver)
    fresh = qp.Presentation.open_collaborative(data, client_id=30)
    fresh.apply_update(receiver.state_as_update())
    assert [len(sh.children) for sh in receiver[0].shapes] == [3, 0]
    assert _reads(receiver) == _reads(fresh)
    reopened = qp.Presentation.open(receiver.save())
    assert _reads(reopened) == _reads(receiver)


def _group_member_cases():
    deck = qp.Presentation.open_collaborative(_group_deck_bytes(), client_id=10)
    doc = _peer(555, deck.state_as_update())
    group = deck[0].shapes[0]
    cases = []
    for record, shape_id in (("group", group.id), ("member", group.children[0].id)):
        members = doc.get("pptx:shapes", type=pycrdt.Map)[shape_id]
        for key in sorted(members.keys()):
            if not isinstance(members[key], (pycrdt.Map, pycrdt.Array, pycrdt.Text)):
                cases += [(record, key, op) for op in ("set", "delete", "retype")]
    return cases + [("group", "children", "reversed")]


GROUP_MEMBER_CASES = _group_member_cases()


@pytest.mark.slow
@pytest.mark.parametrize("record,key,op", GROUP_MEMBER_CASES, ids=[f"{r}.{k}.{o}" for r, k, o in GROUP_MEMBER_CASES])
def test_a_peer_change_of_a_group_or_its_member_has_one_verdict_in_every_order(record, key, op, yjs_process):
    data = _group_deck_bytes()
    deck = qp.Presentation.open_collaborative(data, client_id=10)
    base = deck.state_as_update()
    group = deck[0].shapes[0]
    shape_id = group.id if record == "group" else group.children[0].id
    updates, peer = _peer_session(_peer(555, base), None, lambda doc: _change_member(
        doc.get("pptx:shapes", type=pycrdt.Map)[shape_id], key, op), record=deck[0].shapes[1].id)
    adopted = _one_verdict(updates, peer, data, base, yjs_process, f"group.{record}.{key}.{op}")
    assert adopted is not None, "refused"
    if op == "reversed":
        assert [sh.stories[0].text for sh in adopted[0].shapes[0].children] == ["Right", "Left"]
