"""Two collaborative decks under concurrency: structure edits, moves and resizes of the same
shape, each followed by undo on either side; updates delivered out of order; and a seeded random
run of edits (text with non-BMP characters, formatting, slides, shapes, comments, undo and redo)
whose updates arrive in random order and duplicated. After full delivery both decks show the same
deck, save, and take each other's updates.

QP_CONVERGE_SEEDS=N runs the random test over N seeds instead of the short default."""

import json
import os
import random
import re
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from crdt_peers import LineProcess, ProcessPeer, decode_state_vector, deck_document, yjs_available
from deck_fixtures import build

HERE = Path(__file__).resolve().parent
DATA = build([["Hello world", "Second box"], ["Another slide"], ["Third"]])


def open_pair():
    return (qp.Presentation.open_collaborative(DATA, client_id=10),
            qp.Presentation.open_collaborative(DATA, client_id=20))


def view(deck):
    """What a reader sees of the deck: slides, shapes with their places and texts, formatting
    (through the Markdown export) and comments."""
    snap = deck.snapshot()
    slides = [(s.id, [(sh.id, sh.name, sh.x, sh.y, sh.width, sh.height, [st.text for st in sh.stories])
                      for sh in s.shapes]) for s in snap.slides]
    comments = [(c.id, c.slide_id, c.parent_id, c.text) for c in deck.comments()]
    markdown = json.loads(deck.export_markdown_json("{}"))["content"]  # without the deck's version
    return slides, comments, markdown


class Link:
    """Records each deck's updates as it makes them (everything beyond its state vector before the
    edit, as a Yjs update event carries), and delivers them to the other deck."""

    def __init__(self, *decks):
        self.decks = decks
        self.sv = [d.state_vector() for d in decks]
        self.outbox = [[] for _ in decks]

    def collect(self):
        for i, d in enumerate(self.decks):
            self.outbox[i].append(d.diff(self.sv[i]))
            self.sv[i] = d.state_vector()

    def deliver_all(self):
        for i, d in enumerate(self.decks):
            for j, other in enumerate(self.decks):
                if i != j:
                    for u in self.outbox[i]:
                        other.apply_update(u)
            self.outbox[i] = []
        self.sv = [d.state_vector() for d in self.decks]


def assert_converged(a, b):
    assert view(a) == view(b)
    a.save()
    b.save()
    # Each takes the other's whole state without refusal and stays the same.
    a.apply_update(b.state_as_update())
    b.apply_update(a.state_as_update())
    assert view(a) == view(b)


def first_shape(deck, slide=0):
    return deck[slide].shapes[0].id


PAIRS = {
    "delete x move slide": (lambda a: a.delete_slide(a.slide_ids[1]),
                            lambda b: b.move_slide(b.slide_ids[1], 2)),
    "move x move shape": (lambda a: a.move_shape(0, first_shape(a), 100, 200),
                          lambda b: b.move_shape(0, first_shape(b), 300, 400)),
    "resize x resize shape": (lambda a: a.resize_shape(0, first_shape(a), 1000, 2000),
                              lambda b: b.resize_shape(0, first_shape(b), 3000, 4000)),
    "move x move slide": (lambda a: a.move_slide(a.slide_ids[0], 2),
                          lambda b: b.move_slide(b.slide_ids[0], 1)),
}


@pytest.mark.parametrize("undo_on", ["a", "b", "both", "none"])
@pytest.mark.parametrize("pair", sorted(PAIRS))
def test_concurrent_pairs_then_undo(pair, undo_on):
    a, b = open_pair()
    edit_a, edit_b = PAIRS[pair]
    link = Link(a, b)
    edit_a(a)
    edit_b(b)
    link.collect()
    link.deliver_all()
    assert view(a) == view(b)
    for name, deck in (("a", a), ("b", b)):
        if undo_on in (name, "both"):
            deck.undo()  # False on the deck whose value lost: its step has nothing left to revert
            deck.snapshot()
            deck.save()
    link.collect()
    link.deliver_all()
    assert_converged(a, b)
    # Slides keep moving to every position once the decks agree (the order may hold an id twice).
    for index in range(len(a.slide_ids)):
        a.move_slide(a.slide_ids[0], index)
    link.collect()
    link.deliver_all()
    assert view(a) == view(b)


def test_insert_slide_moved_by_peer_then_undone():
    a, b = open_pair()
    link = Link(a, b)
    a.insert_slide(0)
    link.collect()
    link.deliver_all()
    b.move_slide(b.slide_ids[0], 2)
    link.collect()
    link.deliver_all()
    assert a.undo()
    link.collect()
    link.deliver_all()
    assert_converged(a, b)
    assert len(a.slide_ids) == 3


@pytest.mark.parametrize("edit", [
    lambda d: d.move_shape(0, first_shape(d), 500, 600),
    lambda d: d.resize_shape(0, first_shape(d), 5000, 6000),
    lambda d: d.set_shape_fill(0, first_shape(d), "336699"),
])
def test_out_of_order_updates_of_one_peer_are_held_until_the_gap_arrives(edit):
    a, b = open_pair()
    sv0 = a.state_vector()
    a.move_shape(0, first_shape(a), 10, 20)
    first = a.diff(sv0)
    sv1 = a.state_vector()
    edit(a)
    second = a.diff(sv1)
    before = view(b)
    # The later update arrives first: it waits, and the deck stays as it was.
    assert [s.id for s in b.apply_update(second).slides] == b.slide_ids
    assert view(b) == before
    b.apply_update(first)
    assert view(a) == view(b)
    b.save()


def _story_of_slide(deck, index):
    return next(sh.stories[0].id for sh in deck[index].shapes if sh.stories)


def holds_nothing(deck):
    """Batches are refused while updates are held."""
    return json.loads(deck.validate_edits_json(json.dumps({"expectVersion": deck.version(), "steps": []})))["ok"]


def test_a_deletion_overtaking_the_value_that_replaces_it_is_adopted_at_once():
    # Every update carries all deletions its sender knows of. Here a deletion-only update (a text
    # deletion) overtakes the slide move before it, so the receiver drops the slide's old order
    # entry without the new one: the slide is off the order for a while. A later deletion-only
    # update overtakes the resize of a shape on that slide and deletes the old width and height:
    # nothing it needs is missing, so it is adopted at once, the shape reading its size as a
    # shape without one does, and the resize brings the new size when it arrives; no exchange.
    a, b = open_pair()
    link = Link(a, b)
    a.add_text_box(0, x=100, y=100, width=2000, height=500, text="box")
    link.collect()
    link.deliver_all()
    box = a[0].shapes[-1].id
    sv = a.state_vector()
    updates = []
    for edit in (lambda: a.move_slide(a.slide_ids[0], 2),
                 lambda: a.delete_text(_story_of_slide(a, 0), 0, 1),
                 lambda: a.resize_shape(2, box, 3000, 6000),
                 lambda: a.delete_text(_story_of_slide(a, 0), 0, 1)):
        edit()
        updates.append(a.diff(sv))
        sv = a.state_vector()
    moved, first_cut, resized, second_cut = updates
    b.apply_update(first_cut)
    version = b.version()
    b.apply_update(second_cut)
    assert b.version() != version and holds_nothing(b)
    for update in (moved, resized):
        b.apply_update(update)
    assert holds_nothing(b)
    assert decode_state_vector(b.state_vector()) == decode_state_vector(a.state_vector())
    assert_converged(a, b)
    assert [sh.height for sh in b[2].shapes if sh.id == box] == [6000]


@pytest.mark.parametrize("undo_on", ["a", "b"])
def test_undo_on_a_slide_off_the_order_keeps_the_record_whole(undo_on):
    # Both decks resize one shape at once; one of them then moves the shape's slide and deletes a
    # character, and only the deletion reaches the other deck, whose slide is off the order for a
    # while. An undo there must not leave the shape record without a size: the peers list the
    # slide, and would refuse the undo's update.
    a, b = open_pair()
    link = Link(a, b)
    a.resize_shape(0, first_shape(a), 1000, 2000)
    b.resize_shape(0, first_shape(b), 3000, 4000)
    link.collect()
    link.deliver_all()
    undoing, other = (a, b) if undo_on == "a" else (b, a)
    sv = other.state_vector()
    other.move_slide(other.slide_ids[0], 2)
    moved = other.diff(sv)
    sv = other.state_vector()
    other.delete_text(_story_of_slide(other, 0), 0, 1)
    cut = other.diff(sv)
    undoing.apply_update(cut)
    sv = undoing.state_vector()
    undoing.undo()
    undone = undoing.diff(sv)
    other.apply_update(undone)
    undoing.apply_update(moved)
    assert_converged(a, b)


def test_remote_formatting_is_adopted_without_local_clean_up():
    a, b = open_pair()
    story = a[0].shapes[0].stories[0].id
    link = Link(a, b)
    a.format_text(story, 0, 5, bold=True)
    a.format_text(story, 1, 4, color="ff0000")
    b.format_text(story, 2, 8, bold=True)
    b.format_text(story, 3, 6, color="00ff00")
    link.collect()
    link.deliver_all()
    assert sorted(a.state_vector()) == sorted(b.state_vector())
    assert view(a) == view(b)
    # Neither deck made changes of its own while adopting: what each could still send the other
    # (its whole delete set) changes nothing there.
    for x, y in ((a, b), (b, a)):
        version = y.version()
        y.apply_update(x.diff(y.state_vector()))
        assert y.version() == version


def test_an_item_whose_neighbours_lie_in_two_stories_joins_the_left_one_everywhere():
    # A replica that placed earlier items apart from where this one did sends an insert whose left
    # neighbour lies in one story and whose right neighbour in another. Yjs links it after its left
    # neighbour and shows it in that story, pycrdt files it there too, and so does every deck; the
    # peers' ordinary typing next to it goes on everywhere.
    pycrdt = pytest.importorskip("pycrdt")
    if not yjs_available():
        pytest.skip("needs node with Yjs (make setup)")
    a, b = open_pair()
    first, second = (sh.stories[0].id for sh in a[0].shapes[:2])
    node = LineProcess(["node", str(HERE / "js" / "yjs_peer.js")], env=dict(os.environ, NODE_PATH="/usr/share/nodejs"))
    try:
        yjs = ProcessPeer(node, "y", 777)
        yjs.apply(a.state_as_update())
        crossed = yjs.cross_insert("pptx:stories", first, 5, second, 888, "X")
        doc = pycrdt.Doc(client_id=555)
        doc.apply_update(a.state_as_update())
        before = doc.get_state()
        doc.apply_update(crossed)
        stories = doc.get("pptx:stories", type=pycrdt.Map)
        stories[first].insert(6, "y")
        typed = doc.get_update(before)
        for update in (crossed, typed):
            yjs.apply(update)
            a.apply_update(update)
        b.apply_update(typed)  # the crossed insert comes with it
        shown = str(stories[first])
        assert shown.startswith("HelloXy world") and str(stories[second]).startswith("Second box")
        assert yjs.map_text("pptx:stories", first) == shown
        for deck in (a, b):
            assert deck[0].shapes[0].stories[0].text == "HelloXy world"
            assert deck[0].shapes[1].stories[0].text == "Second box"
        fresh = qp.Presentation.open_collaborative(DATA, client_id=30)
        fresh.apply_update(yjs.update())
        assert view(fresh) == view(a)
        assert_converged(a, b)
    finally:
        node.close()


def _shape_record(doc, deck):
    import pycrdt
    return doc.get("pptx:shapes", type=pycrdt.Map)[deck[0].shapes[0].id]


@pytest.mark.parametrize("record,member,value,detail", [
    (_shape_record, "fillJson", '{"type":"plaid"}', "member fillJson: a plaid fill cannot be saved"),
])
def test_a_peer_update_the_save_could_not_write_is_refused(record, member, value, detail):
    pycrdt = pytest.importorskip("pycrdt")
    a, _ = open_pair()
    doc = pycrdt.Doc(client_id=555)
    doc.apply_update(a.state_as_update())
    record(doc, a)[member] = value
    before = view(a)
    with pytest.raises(qp.CollaborativeStateError, match=detail):
        a.apply_update(doc.get_update(a.state_vector()))
    assert view(a) == before
    a.save()


def _roots(doc):
    import pycrdt
    return {name: doc.get(name, type=pycrdt.Map)
            for name in ("pptx:meta", "pptx:slides", "pptx:shapes", "pptx:stories")}


def _swap_stories(r, a, b):
    shapes = r["pptx:shapes"]
    first, second = list(shapes[a]["textStories"]), list(shapes[b]["textStories"])
    shapes[a]["textStories"] = second
    shapes[b]["textStories"] = first


# Small updates a peer could make that the deck's proof must refuse: members that tie a shape to
# the opened package, stories listed by a shape they do not belong to, and deletions of required
# members (alone, or beside a text insert in one transaction). Each names the refusal's detail.
# `a` and `b` are the two shapes of slide 0, `s` the slide ids.
PROOF_CASES = {
    "source id deleted": (lambda r, a, b, s: r["pptx:shapes"][a].pop("sourceId"), "sourceId"),
    "story deleted": (lambda r, a, b, s: r["pptx:stories"].pop(list(r["pptx:shapes"][a]["textStories"])[0]),
                      "story"),
    "package data deleted": (lambda r, a, b, s: r["pptx:meta"].pop("packageJson"), "package data"),
}


# A peer's members of shape records that say what the save writes the shape from: the stories it
# lists and its source id. `a` and `b` are the two shapes of slide 0.
SHAPE_SOURCE_CASES = {
    "story of another shape": lambda r, a, b: r["pptx:shapes"][b].__setitem__(
        "textStories", list(r["pptx:shapes"][a]["textStories"])),
    "stories swapped": lambda r, a, b: _swap_stories(r, a, b),
    "unknown source id": lambda r, a, b: r["pptx:shapes"][a].__setitem__("sourceId", 9999),
    "another shape's source id": lambda r, a, b: r["pptx:shapes"][a].__setitem__(
        "sourceId", r["pptx:shapes"][b]["sourceId"]),
}


@pytest.mark.parametrize("case", sorted(SHAPE_SOURCE_CASES))
def test_a_peer_shape_source_member_is_adopted_and_reads_as_the_save_writes_it(case):
    # A shape opening wrote is saved from its own element with the stories opening gave it, so a
    # peer's value is adopted and the shape reads as before (a shape lists no story of another);
    # the save reopens as the deck reads.
    pycrdt = pytest.importorskip("pycrdt")
    a, _ = open_pair()
    before = view(a)
    doc = pycrdt.Doc(client_id=555)
    doc.apply_update(a.state_as_update())
    shapes = a[0].shapes
    SHAPE_SOURCE_CASES[case](_roots(doc), shapes[0].id, shapes[1].id)
    a.apply_update(doc.get_update(a.state_vector()))
    assert holds_nothing(a)
    if case in ("stories swapped", "story of another shape"):
        # A shape reads no story of another shape, and its own only while it lists it.
        texts = [[st.text for st in sh.stories] for sh in a[0].shapes]
        own = [[st.text for st in sh.stories] for sh in shapes]
        assert texts == ([[], []] if case == "stories swapped" else [own[0], []])
    else:
        assert view(a) == before
    _saves_and_reopens(a)
    assert deck_document(a.state_as_update()) == deck_document(doc.get_update(b"\x00"))


# A peer's part paths on slide records: another slide's part, a path outside the package, another
# layout, and a part given to a slide made after opening. `s` are the slide ids, `new` the id of a
# slide the deck added.
PART_PATH_CASES = {
    "another slide's part": lambda r, s, new: r["pptx:slides"][s[0]].__setitem__(
        "sourcePartPath", r["pptx:slides"][s[1]]["sourcePartPath"]),
    "a path outside the package": lambda r, s, new: r["pptx:slides"][s[1]].__setitem__(
        "sourcePartPath", "../../../etc/passwd"),
    "another layout": lambda r, s, new: r["pptx:slides"][s[0]].__setitem__(
        "layoutPartPath", "ppt/slideLayouts/slideLayout2.xml"),
    "a part for a new slide": lambda r, s, new: r["pptx:slides"][new].__setitem__(
        "sourcePartPath", r["pptx:slides"][s[2]]["sourcePartPath"]),
    "an unknown layout for a new slide": lambda r, s, new: r["pptx:slides"][new].__setitem__(
        "layoutPartPath", "ppt/slideLayouts/none.xml"),
}


@pytest.mark.parametrize("case", sorted(PART_PATH_CASES))
def test_a_peer_part_path_picks_no_part_of_the_package(case):
    # A slide opening wrote reads and saves as the part and layout it was opened from, a slide made
    # later as a new part; so a peer's value, whatever it names, is adopted and picks no part to
    # read or write, and every slide saves once, into its own part.
    pycrdt = pytest.importorskip("pycrdt")
    a, _ = open_pair()
    new = a.insert_slide(a.slide_count).slide_id
    a.add_text_box(new, x=100, y=100, width=2000, height=500, text="new slide")
    parts = [(s.part_path, s.layout) for s in a]
    before = view(a)
    doc = pycrdt.Doc(client_id=555)
    doc.apply_update(a.state_as_update())
    PART_PATH_CASES[case](_roots(doc), a.slide_ids, new)
    a.apply_update(doc.get_update(a.state_vector()))
    assert holds_nothing(a)
    assert [(s.part_path, s.layout) for s in a] == parts
    assert view(a) == before
    saved = a.save()
    again = qp.Presentation.open(saved)
    assert [[sh.text for sh in s.shapes] for s in again] == [[sh.text for sh in s.shapes] for s in a]
    assert len({s.part_path for s in again}) == len(a.slide_ids)


def _peer_change(deck, doc, change, with_insert):
    r = _roots(doc)
    shapes = deck[0].shapes
    with doc.transaction():
        if with_insert:
            r["pptx:stories"][shapes[0].stories[0].id].insert(0, "k")
        change(r, shapes[0].id, shapes[1].id, deck.slide_ids)


def _saves_and_reopens(deck):
    again = qp.Presentation.open_collaborative(deck.save(), client_id=77)
    assert [[sh.text for sh in s.shapes] for s in again] == [[sh.text for sh in s.shapes] for s in deck]


# The cases whose deletions alone break the deck: a later update may bring the member's new value.
DELETIONS = {"source id deleted", "story deleted", "package data deleted"}


def _verdict(deck, update):
    """None when the deck adopted the update, else the refusal's message."""
    try:
        deck.apply_update(update)
    except (qp.InvalidUpdateError, qp.CollaborativeStateError) as refusal:
        return str(refusal)
    return None


@pytest.mark.parametrize("with_insert", [False, True], ids=["alone", "beside an insert"])
@pytest.mark.parametrize("case", sorted(PROOF_CASES))
def test_a_peer_update_the_save_cannot_rely_on_is_refused_whole_or_held(case, with_insert):
    # A change the save cannot rely on is refused whole, saying what the host does. A deletion of a
    # required member needs nothing missing: it is judged at once and never held.
    pycrdt = pytest.importorskip("pycrdt")
    change, detail = PROOF_CASES[case]
    a, _ = open_pair()
    doc = pycrdt.Doc(client_id=555)
    doc.apply_update(a.state_as_update())
    _peer_change(a, doc, change, with_insert)
    before = (view(a), a.state_vector(), a.version())
    if case in DELETIONS:
        refusal = _verdict(a, doc.get_update(a.state_vector()))
        assert refusal is None or "must reopen" in refusal
        assert holds_nothing(a)
        if refusal is None:
            _saves_and_reopens(a)
            return
    else:
        with pytest.raises(qp.CollaborativeStateError, match=detail):
            a.apply_update(doc.get_update(a.state_vector()))
        assert holds_nothing(a)
    assert (view(a), a.state_vector(), a.version()) == before
    _saves_and_reopens(a)


@pytest.mark.parametrize("case", sorted(PROOF_CASES))
def test_a_held_update_the_save_cannot_rely_on_is_refused_when_its_gap_arrives(case):
    # The bad change comes with a text insert after an earlier insert of the same peer, and
    # arrives first: it is held; when the earlier update arrives, that one is adopted and the
    # held one is judged as it is arriving last in order: refused, the call that delivered the
    # earlier update says so, naming its client and clocks and what the host does, and the deck is
    # as the earlier update alone left it.
    pycrdt = pytest.importorskip("pycrdt")
    change, _ = PROOF_CASES[case]
    a, reference = open_pair()
    in_order = qp.Presentation.open_collaborative(DATA, client_id=30)
    doc = pycrdt.Doc(client_id=555)
    doc.apply_update(a.state_as_update())
    sv = a.state_vector()
    _roots(doc)["pptx:stories"][a[0].shapes[1].stories[0].id].insert(0, "first ")
    first = doc.get_update(sv)
    sv_first = doc.get_state()
    _peer_change(a, doc, change, with_insert=True)
    second = doc.get_update(sv_first)
    in_order.apply_update(first)
    last_in_order = _verdict(in_order, second)
    before = (view(a), a.state_vector(), a.version())
    a.apply_update(second)
    assert (view(a), a.state_vector(), a.version()) == before
    refusal = _verdict(a, first)
    assert holds_nothing(a)
    assert (refusal is None) == (last_in_order is None)
    if refusal is not None:
        assert re.search(r"a held update \(client 555, clocks 6 to \d+\) was refused once complete: .*must reopen.*"
                         r"\(the update this call delivered was integrated\)", refusal), refusal
        assert a.is_edited
        reference.apply_update(first)
        assert view(a) == view(reference)
    assert view(a) == view(in_order)
    _saves_and_reopens(a)


# ---- random concurrency -------------------------------------------------------------------

TEXTS = ["a", "xy", "😀", "𝄞 b", "é", "\u00a0z", "Ω𐐷"]


def random_edit(deck, rng, tag):
    """One random edit; refusals of stale arguments (a slide or shape a peer removed) are fine."""
    slides = deck.slide_ids
    kind = rng.choice(["text", "text", "delete", "format", "move", "resize", "fill", "slide", "move_slide",
                       "delete_slide", "comment", "box", "undo", "undo", "redo", "barrier", "flavor"])
    try:
        if kind in ("text", "delete", "format"):
            shapes = [sh for s in deck for sh in s.shapes if sh.stories]
            if not shapes:
                return
            story = rng.choice(shapes).stories[0]
            # Offsets in UTF-16 units at character boundaries (never inside a surrogate pair).
            cuts = [0]
            for ch in story.text:
                cuts.append(cuts[-1] + (2 if ord(ch) > 0xFFFF else 1))
            n = len(cuts) - 1
            if kind == "text":
                deck.insert_text(story.id, rng.choice(cuts), rng.choice(TEXTS))
            elif kind == "delete" and n > 0:
                start = rng.randint(0, n - 1)
                deck.delete_text(story.id, cuts[start], cuts[min(n, start + rng.randint(1, 3))])
            elif n > 0:
                start = rng.randint(0, n - 1)
                deck.format_text(story.id, cuts[start], cuts[min(n, start + rng.randint(1, 4))],
                                 **rng.choice([{"bold": True}, {"italic": True}, {"color": "aa0033"},
                                               {"bold": False}]))
        elif kind in ("move", "resize", "fill"):
            if not slides:
                return
            i = rng.randrange(len(slides))
            shapes = deck[i].shapes
            if not shapes:
                return
            sid = rng.choice(shapes).id
            if kind == "move":
                deck.move_shape(i, sid, rng.randint(0, 9) * 1000, rng.randint(0, 9) * 1000)
            elif kind == "resize":
                deck.resize_shape(i, sid, rng.randint(1, 9) * 1000, rng.randint(1, 9) * 1000)
            else:
                deck.set_shape_fill(i, sid, rng.choice(["112233", "ffeedd", "00ff00"]))
        elif kind == "slide":
            deck.insert_slide(rng.randint(0, len(slides)))
        elif kind == "move_slide" and len(slides) > 1:
            deck.move_slide(rng.choice(slides), rng.randrange(len(slides)))
        elif kind == "delete_slide" and len(slides) > 1:
            deck.delete_slide(rng.choice(slides))
        elif kind == "comment" and slides:
            existing = list(deck.comments())
            if existing and rng.random() < 0.4:
                c = rng.choice(existing)
                if rng.random() < 0.5:
                    deck.reply_to_comment(c.id, f"re {tag}", author="R", created="2024-01-01T00:00:00Z")
                else:
                    deck.remove_comment(c.id)
            else:
                deck.add_comment(rng.randrange(len(slides)), f"note {tag} 😀", author="N",
                                 created="2024-01-01T00:00:00Z")
        elif kind == "box" and slides:
            deck.add_text_box(rng.randrange(len(slides)), x=100, y=100, width=2000, height=500, text=f"box {tag} 𝄞")
        elif kind == "flavor":
            deck.set_comment_flavor("modern")
        elif kind == "undo":
            deck.undo()
        elif kind == "redo":
            deck.redo()
        elif kind == "barrier":
            deck.add_undo_barrier()
    except (KeyError, IndexError, ValueError):
        pass


def run_seed(seed, steps=60, shuffle=True):
    rng = random.Random(seed)
    a, b = open_pair()
    decks = (a, b)
    sv = [d.state_vector() for d in decks]
    sent = [[], []]       # every update each deck made
    inflight = [[], []]   # updates on their way to the other deck
    for step in range(steps):
        i = rng.randrange(2)
        random_edit(decks[i], rng, f"{seed}.{step}")
        update = decks[i].diff(sv[i])
        sv[i] = decks[i].state_vector()
        sent[i].append(update)
        inflight[i].append(update)
        if rng.random() < 0.2:
            inflight[i].append(update)  # a duplicate
        # Deliver some of what is in flight, in random order when asked.
        for j in range(2):
            if inflight[j] and rng.random() < 0.5:
                k = rng.randrange(len(inflight[j])) if shuffle else 0
                deliver(decks[1 - j], inflight[j].pop(k))
                sv[1 - j] = decks[1 - j].state_vector()
    for j in range(2):
        rest = inflight[j] + sent[j] if shuffle else inflight[j]
        if shuffle:
            rng.shuffle(rest)
        for u in rest:
            deliver(decks[1 - j], u)
    return a, b


def deliver(deck, update):
    """An update from the other deck: taken, or held until what it needs arrives."""
    deck.apply_update(update)


def seeds():
    n = int(os.environ.get("QP_CONVERGE_SEEDS", "0") or 0)
    return list(range(n)) if n else [1, 2, 3]


@pytest.mark.parametrize("shuffle", [False, True], ids=["ordered", "random-order"])
@pytest.mark.parametrize("seed", seeds())
def test_random_concurrency_converges(seed, shuffle):
    a, b = run_seed(seed, shuffle=shuffle)
    # Every update was delivered: no exchange is needed, and nothing stays held.
    assert holds_nothing(a) and holds_nothing(b)
    assert decode_state_vector(a.state_vector()) == decode_state_vector(b.state_vector())
    assert_converged(a, b)


def test_a_peer_that_lost_a_required_member_is_not_held_behind_it():
    # A faulty peer deletes a shape's x without a new value, and every later update of the peer
    # carries that deletion. Nothing any of them needs is missing: none is held, the shape reads
    # its x as a shape without one does, and the peer's typing shows.
    pycrdt = pytest.importorskip("pycrdt")
    a, _ = open_pair()
    doc = pycrdt.Doc(client_id=555)
    doc.apply_update(a.state_as_update())
    shape = first_shape(a)
    story = a[0].shapes[0].stories[0].id
    sv = doc.get_state()
    doc.get("pptx:shapes", type=pycrdt.Map)[shape].pop("x")
    updates = [doc.get_update(sv)]
    for _ in range(3):
        sv = doc.get_state()
        doc.get("pptx:stories", type=pycrdt.Map)[story].insert(0, "k")
        updates.append(doc.get_update(sv))
    for update in reversed(updates):
        a.apply_update(update)
    assert holds_nothing(a) and a.story(story).text.startswith("kkk")
    fresh = qp.Presentation.open_collaborative(DATA, client_id=30)
    fresh.apply_update(a.state_as_update())
    assert view(fresh) == view(a)
    _saves_and_reopens(a)


def test_a_refusal_says_what_heals_the_session_and_an_exchange_brings_nothing_back():
    # A peer's change beyond the bounds the deck was opened with (a name longer than an attribute
    # may be) is refused, saying that the peer must reopen from the original bytes and this deck's
    # state. Done so, the reopened peer's typing is adopted, and an exchange either way brings
    # nothing refused back.
    pycrdt = pytest.importorskip("pycrdt")
    a = qp.Presentation.open_collaborative(DATA, client_id=10, limits={"max_attribute_bytes": 4096})
    doc = pycrdt.Doc(client_id=555)
    doc.apply_update(a.state_as_update())
    sv = doc.get_state()
    doc.get("pptx:shapes", type=pycrdt.Map)[first_shape(a)]["name"] = "n" * 5000
    with pytest.raises(qp.CollaborativeStateError) as refusal:
        a.apply_update(doc.get_update(sv))
    assert "must reopen: open the original bytes of the session with a fresh client id and apply this deck's " \
           "state_as_update()" in str(refusal.value)
    assert holds_nothing(a)
    reopened = pycrdt.Doc(client_id=556)
    reopened.apply_update(a.state_as_update())
    story = a[0].shapes[0].stories[0].id
    sv = reopened.get_state()
    reopened.get("pptx:stories", type=pycrdt.Map)[story].insert(0, "again ")
    a.apply_update(reopened.get_update(sv))
    a.apply_update(reopened.get_update(a.state_vector()))
    reopened.apply_update(a.diff(reopened.get_state()))
    assert holds_nothing(a) and a.story(story).text.startswith("again ")
    fresh = qp.Presentation.open_collaborative(DATA, client_id=31)
    fresh.apply_update(reopened.get_update(b"\x00"))
    assert view(fresh) == view(a)
