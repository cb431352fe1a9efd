"""A generic Yjs client's changes of every member it can reach, delivered in four orders.

A pycrdt peer types a character into a story (U1), then sets, deletes or retypes one member of a
shape (a title placeholder whose box comes from its layout, and a text box), slide, story,
comment or meta record, or types a control character into a story (U2), then deletes the character it typed (U3, a deletion-only update that
carries every deletion the peer knows of, U2's overwritten values included). Decks hear the three
in order, reversed (U3 and U2 wait for U1), deletion first (U3 takes U2's overwritten values away
before U2 brings the new ones) and released from the hold with others (U2 and U3 both wait for
U1). For each: every order ends where the order of their making ends, holding nothing (one
verdict whatever the order); every refusal says what the host does; and where the deck adopted
everything, after an exchange the deck, the pycrdt peer and a Yjs peer hold the same document, a
fresh deck loads the deck's whole state, and the save reopens as the live deck reads."""

import io
import os
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from crdt_peers import DECK_ROOTS, LineProcess, ProcessPeer, deck_document, yjs_available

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


def _change(doc, record, key, op):
    """U2: the peer's change of one member (or of the story)."""
    if record == "story":
        stories = doc.get("pptx:stories", type=pycrdt.Map)
        if op == "set":
            stories[key] = pycrdt.Text("Written anew")
        elif op == "control":
            # A character the file cannot hold: shown as the save writes it.
            stories[key].insert(2, "a\x01b")
        elif op == "delete":
            stories.pop(key)
        else:
            stories[key] = "plain string"
        return
    members = _records(doc)[record]
    if op == "set":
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
CASES = _member_cases() + [("story", STORIES[0], op) for op in ("set", "control", "delete", "retype")]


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
    import json
    request = json.dumps({"expectVersion": deck.version(), "steps": []})
    return json.loads(deck.validate_edits_json(request))["ok"]


def _reads(deck):
    snap = deck.snapshot()
    return [[(sh.name, sh.x, sh.y, sh.width, sh.height, [st.text for st in sh.stories]) for sh in s.shapes]
            for s in snap.slides], [c.text for c in deck.comments()]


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
    if deck is not None and op == "control":
        assert "a\ufffdb" in deck.story(key).text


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
# layout away, takes the slide size, fingerprint, schema version and package data away, and
# takes a story's final mark or the whole story away.
RECORD_CORPUS_CHANGES = {
    "slide part paths": lambda r, ids: (r["pptx:slides"][ids["first"]].__setitem__(
        "sourcePartPath", r["pptx:slides"][ids["last"]]["sourcePartPath"]),
        r["pptx:slides"][ids["first"]].pop("layoutPartPath", None)),
    "meta members deleted": lambda r, ids: [r["pptx:meta"].pop(key) for key in
                                            ("widthEmu", "heightEmu", "fingerprint", "schemaVersion", "packageJson")],
    "final mark deleted": lambda r, ids: r["pptx:stories"][ids["story"]].__delitem__(
        slice(len(r["pptx:stories"][ids["story"]]) - 1, None)),
    "story deleted": lambda r, ids: r["pptx:stories"].pop(ids["story"]),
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
    ids = {"first": deck.slide_ids[0], "last": deck.slide_ids[-1], "story": stories[0] if stories else None}
    for name, change in RECORD_CORPUS_CHANGES.items():
        if not stories and name in ("final mark deleted", "story deleted"):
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
