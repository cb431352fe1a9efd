"""Collaboration from Python: replicas converge through diffs; pycrdt and Yjs (node-yjs) read
the deck's layout from `state_as_update` and their edits apply to the deck; the hand tests of
state vectors; size limits; refused updates leave the deck exactly as it was."""

import hashlib
import json
import os
import re
import subprocess
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from crdt_peers import decode_state_vector, yjs_available
from deck_fixtures import build

pycrdt = pytest.importorskip("pycrdt")

HERE = Path(__file__).resolve().parent
DATA = build([["Hello world", "Second box"], ["Another slide"]])


def story_of(deck):
    return deck[0].shapes[0].stories[0].id


def state(deck):
    """Everything a caller can observe of a deck's content and version."""
    snap = deck.snapshot()
    return ([(s.id, s.text, [sh.name for sh in s.shapes]) for s in snap.slides], deck.state_vector(),
            deck.version(), deck.is_edited)


def pycrdt_edit(deck, text, client_id=555):
    """A pycrdt replica of the deck that inserts `text` at the start of the first story; returns
    the update the deck lacks and the replica."""
    doc = pycrdt.Doc(client_id=client_id)
    doc.apply_update(deck.state_as_update())
    stories = doc.get("pptx:stories", type=pycrdt.Map)
    stories[story_of(deck)].insert(0, text)
    return doc.get_update(deck.state_vector()), doc


def yjs_edit(deck, text):
    request = json.dumps({"state": deck.state_as_update().hex(), "story": story_of(deck), "insert": text,
                          "sv": deck.state_vector().hex()})
    env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
    out = subprocess.run(["node", str(HERE / "js" / "deck_peer.js")], input=request, capture_output=True, text=True,
                         env=env, check=True, timeout=60)
    return json.loads(out.stdout)


def test_pycrdt_reads_the_deck_layout():
    deck = qp.Presentation.open_collaborative(DATA)
    doc = pycrdt.Doc()
    doc.apply_update(deck.state_as_update())
    meta = doc.get("pptx:meta", type=pycrdt.Map)
    assert {"packageJson", "fingerprint", "widthEmu", "heightEmu", "schemaVersion"} <= set(meta.keys())
    assert isinstance(meta["packageJson"], (bytes, bytearray)) and len(meta["packageJson"]) > 0
    assert meta["fingerprint"] == hashlib.sha256(DATA).hexdigest()
    assert list(doc.get("pptx:slide-order", type=pycrdt.Array)) == deck.slide_ids
    story = doc.get("pptx:stories", type=pycrdt.Map)[story_of(deck)]
    chunks = story.diff()
    assert chunks[0][0] == "Hello world"
    assert isinstance(chunks[-1][0], pycrdt.Map) and chunks[-1][0]["_kind"] == "pilcrow"


def test_a_peer_inserting_slides_in_one_update():
    # Two slides a peer adds in one update, one before the deck's slides and one between them:
    # both are listed in place, and the kept slide list stays right for the deck's own insertion.
    deck = qp.Presentation.open_collaborative(DATA)
    first, second = deck.slide_ids
    assert [s.id for s in deck] == [first, second]
    doc = pycrdt.Doc(client_id=556)
    doc.apply_update(deck.state_as_update())
    slides = doc.get("pptx:slides", type=pycrdt.Map)
    order = doc.get("pptx:slide-order", type=pycrdt.Array)
    with doc.transaction():
        for at, sid in ((0, "peer:a"), (2, "peer:b")):
            slides[sid] = pycrdt.Map({"id": sid, "name": sid, "shapes": pycrdt.Array()})
            order.insert(at, sid)
    result = deck.apply_update(doc.get_update(deck.state_vector()))
    expected = ["peer:a", first, "peer:b", second]
    assert [s.id for s in result.slides] == expected == deck.slide_ids
    mine = deck.insert_slide(3).slide_id
    expected.insert(3, mine)
    assert [s.id for s in deck] == expected == [s.id for s in deck.snapshot().slides]


def test_pycrdt_edits_apply_to_the_deck():
    deck = qp.Presentation.open_collaborative(DATA)
    before = deck.snapshot()
    update, peer = pycrdt_edit(deck, "py: ")
    result = deck.apply_update(update)
    assert result.slides[0].text.startswith("py: Hello world")
    assert deck[0].text == result.slides[0].text
    assert before.slides[0].text.startswith("Hello world"), "objects made before keep their values"
    assert deck.is_edited and not deck.can_undo
    # The replica is level with the deck: what the deck sends it after that changes nothing.
    peer.apply_update(deck.diff(peer.get_state()))
    level = peer.get_state()
    peer.apply_update(deck.diff(level))
    assert peer.get_state() == level


@pytest.mark.skipif(not yjs_available(), reason="node-yjs is not installed")
def test_yjs_reads_the_layout_and_its_edits_apply():
    deck = qp.Presentation.open_collaborative(DATA)
    out = yjs_edit(deck, "js: ")
    assert out["packageJsonIsBytes"] and "packageJson" in out["metaKeys"]
    assert out["slideOrder"] == deck.slide_ids
    assert out["marks"] == ["pilcrow"]
    deck.apply_update(bytes.fromhex(out["update"]))
    assert deck[0].shapes[0].text == out["text"] == "js: Hello world"


def test_replicas_converge_through_diffs():
    a = qp.Presentation.open_collaborative(DATA, client_id=10)
    b = qp.Presentation.open_collaborative(DATA, client_id=20)
    a.apply_update(pycrdt_edit(a, "left ", client_id=31)[0])
    b.apply_update(pycrdt_edit(b, "right ", client_id=32)[0])
    assert a[0].text != b[0].text
    to_b, to_a = a.diff(b.state_vector()), b.diff(a.state_vector())
    b.apply_update(to_b)
    a.apply_update(to_a)
    assert state(a)[0] == state(b)[0]
    assert sorted(a.state_vector()) == sorted(b.state_vector())
    # Applying the same update again changes nothing.
    version = b.version()
    again = b.apply_update(to_b)
    assert b.version() == version and [s.text for s in again.slides] == [s.text for s in b]


def test_a_deck_edited_by_a_peer_saves_and_reopens_with_the_edit():
    deck = qp.Presentation.open_collaborative(DATA)
    deck.apply_update(pycrdt_edit(deck, "x")[0])
    saved = deck.save()
    assert saved != DATA
    assert [s.text for s in qp.Presentation.open(saved)] == [s.text for s in deck]


@pytest.mark.parametrize("sv,detail", [
    (b"", "state vector is empty"),
    (b"\x80", "invalid state vector entry count"),
    (b"\x80\x80\x80\x80\x10", "invalid state vector entry count"),
    (b"\x80\x80\x04", "state vector entry count exceeds its payload"),
    (b"\x81\x80\x04", "state vector contains 65537 entries, exceeds the 65536-entry limit"),
    (b"\x02\x01\x01", "state vector entry count exceeds its payload"),
    (b"\x00\x00", "state vector contains trailing bytes"),
])
def test_state_vector_tests(sv, detail):
    deck = qp.Presentation.open_collaborative(DATA)
    with pytest.raises(qp.InvalidUpdateError) as info:
        deck.diff(sv)
    assert str(info.value) == "invalid yjs state vector: " + detail


def test_empty_state_vector_gets_the_whole_document():
    deck = qp.Presentation.open_collaborative(DATA)
    doc = pycrdt.Doc()
    doc.apply_update(deck.diff(b"\x00"))
    assert list(doc.get("pptx:slide-order", type=pycrdt.Array)) == deck.slide_ids


def test_update_size_limit():
    deck = qp.Presentation.open_collaborative(DATA)
    assert qp.MAX_COLLABORATION_BYTES == 67108864
    with pytest.raises(qp.InvalidUpdateError) as info:
        deck.apply_update(bytes(67108865))
    assert str(info.value) == "collaboration payload is 67108865 bytes, exceeds the 67108864-byte limit"
    # Exactly the limit passes the size test and goes on to be decoded.
    with pytest.raises(qp.InvalidUpdateError) as info:
        deck.apply_update(bytes(67108864))
    assert str(info.value).startswith("invalid yjs update: ")


def test_refused_updates_leave_the_deck_unchanged():
    deck = qp.Presentation.open_collaborative(DATA)
    good = pycrdt_edit(deck, "x")[0]
    before = state(deck)
    for bad in (good + b"\x00", good[:-1], b"\xff\xff", b""):
        with pytest.raises(qp.InvalidUpdateError):
            deck.apply_update(bad)
        assert state(deck) == before
    with pytest.raises(qp.InvalidUpdateError, match="^invalid yjs update: update contains trailing bytes$"):
        deck.apply_update(good + b"\x00")


def leb128(n):
    out = bytearray()
    while True:
        byte, n = n & 0x7F, n >> 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def gc_update(client, length, clock=0):
    """One collected struct of `length` units of `client` at `clock`."""
    return b"\x01\x01" + leb128(client) + leb128(clock) + b"\x00" + leb128(length) + b"\x00"


def gapped_update(clients, first=10**6):
    """One struct for each of `clients` clients, each missing its client's first clock."""
    out = bytearray(leb128(clients))
    for client in range(first, first + clients):
        out += b"\x01" + leb128(client) + b"\x01\x00\x01"
    return bytes(out + b"\x00")


PENDING_REFUSAL = ("invalid yjs update: update leaves too much waiting for missing updates: "
                   "{} structs and deletions would wait, the limit is {}")


# Updates a peer could send to poison a deck and every replica that hears from it: each is
# refused with the deck left as it was, or accepted in a form that every peer still reads.
@pytest.mark.parametrize("update,limits,refusal", [
    (gc_update(2**64 - 1, 1), None, "invalid yjs update: client id out of range at byte 2"),
    (gc_update(2**53, 1), None, "invalid yjs update: client id out of range at byte 2"),
    (gc_update(77, 2**53), None, "invalid yjs update: clock out of range at byte 4"),
    (gc_update(77, 2, clock=2**53 - 2), None, "invalid yjs update: clock out of range at byte 11"),
    (gc_update(77, 2**40), None, None),
    (gapped_update(100000), None, PENDING_REFUSAL.format(100000, 65536)),
    (gapped_update(51), {"max_pending_structs": 50}, PENDING_REFUSAL.format(51, 50)),
    (gapped_update(50), {"max_pending_structs": 50}, None),
], ids=["client 2^64-1", "client 2^53", "length 2^53", "clock plus length", "length 2^40", "100,000 waiting clients",
        "one past the pending limit", "at the pending limit"])
def test_poisonous_updates_are_refused_or_harmless(update, limits, refusal):
    deck = qp.Presentation.open_collaborative(DATA, client_id=10, limits=limits)
    before = state(deck)
    if refusal is not None:
        with pytest.raises(qp.InvalidUpdateError) as info:
            deck.apply_update(update)
        assert str(info.value) == refusal
        assert state(deck) == before
        return
    deck.apply_update(update)
    # Another deck diffs against this deck's state vector and the other way round, and a Yjs
    # peer loads its whole state and edits it.
    other = qp.Presentation.open_collaborative(DATA, client_id=20)
    other.apply_update(deck.diff(other.state_vector()))
    deck.apply_update(other.diff(deck.state_vector()))
    assert sorted(deck.state_vector()) == sorted(other.state_vector())
    if yjs_available():
        out = yjs_edit(deck, "js: ")
        deck.apply_update(bytes.fromhex(out["update"]))
        assert deck[0].shapes[0].text == out["text"] == "js: Hello world"


def outcome(update, limits):
    """What applying `update` to a fresh deck does: the refusal's text (long random client ids
    masked) or None, and the deck's state after it and after the gap of client 77 arrives."""
    deck = qp.Presentation.open_collaborative(DATA, client_id=10, limits=limits)
    try:
        deck.apply_update(update)
        refusal = None
    except qp.InvalidUpdateError as error:
        refusal = re.sub(r"\d{12,}", "N", str(error))
    after = state(deck)[:2]
    deck.apply_update(gc_update(77, 1))
    return refusal, after, state(deck)[:2]


def test_small_updates_decoded_before_the_hold_check_end_as_large_ones():
    # An update no longer than the pending limit is decoded before the hold check; a longer one
    # has its outline read first. One byte of limit apart, every update ends the same way.
    deck = qp.Presentation.open_collaborative(DATA, client_id=10)
    intruder = qp.Presentation.open_collaborative(build([["Intruder"]]), client_id=30)
    skipped = b"\x01\x02" + leb128(77) + b"\x00" + b"\x0a\x01" + b"\x00\x01" + b"\x00"
    updates = {
        "waits": gc_update(77, 1, clock=1),
        "waits with a skip": skipped,
        "waits for a deletion": b"\x00\x01" + leb128(77) + b"\x01\x00\x01",
        "complete": pycrdt_edit(deck, "py: ")[0],
        "truncated": gc_update(77, 1, clock=1)[:-1],
        "trailing byte": gc_update(77, 1) + b"\x00",
        "client out of range": gc_update(2**53, 1),
        "text not UTF-8": b"\x01\x01" + leb128(77) + b"\x00\x04\x01\x01r\x01\xff\x00",
        "another opening": pycrdt_edit(intruder, "x")[0],
        "under this deck's client id": gc_update(10, 1),
    }
    for name, update in updates.items():
        first = outcome(update, {"max_pending_structs": len(update)})
        second = outcome(update, {"max_pending_structs": len(update) - 1})
        assert first == second, name
    assert outcome(updates["waits"], None)[0] is None
    assert "made on another opening" in outcome(updates["another opening"], None)[0]


def test_held_updates_are_budgeted_per_client():
    # Each update waits for clock 0 of its client. One client's held updates fill its share and
    # no more: its next early update is refused naming it, while other clients' early updates are
    # still held; when the held updates of all clients reach the deck's bound, the client holding
    # the most gives way, oldest first. Held updates are adopted when their gap arrives.
    share = 256
    deck = qp.Presentation.open_collaborative(DATA, client_id=10)
    for k in range(share):
        deck.apply_update(gc_update(77, 1, clock=k + 1))
    with pytest.raises(qp.InvalidUpdateError, match=r"waits for changes of client 77 .* 256 such updates"):
        deck.apply_update(gc_update(77, 1, clock=share + 1))
    for client in (88, 99, 111):
        for k in range(share):
            deck.apply_update(gc_update(client, 1, clock=k + 1))
    # At the bound: client 77's oldest gives way, refused to the face of the call that held the
    # new one.
    with pytest.raises(qp.InvalidUpdateError, match=r"a held update \(client 77, clocks 1 to 1\) left the hold "
                                                    r".* 1024 updates .*the update this call delivered was held"):
        deck.apply_update(gc_update(122, 1, clock=1))
    deck.apply_update(gc_update(88, 1, clock=0))
    assert decode_state_vector(deck.state_vector())[88] == share + 1
    deck.apply_update(gc_update(77, 1, clock=0))
    # Client 77's first held update gave way; the others still wait for it.
    assert decode_state_vector(deck.state_vector())[77] == 1
    deck.apply_update(gc_update(77, 1, clock=1))
    assert decode_state_vector(deck.state_vector())[77] == share + 1


def test_standalone_decks_refuse_the_exchange():
    deck = qp.Presentation.open(DATA)
    text = ("this presentation was not opened with open_collaborative, so it has no unique client ID; "
            "exchanging updates between standalone decks would silently diverge")
    for call in (deck.state_vector, deck.state_as_update, lambda: deck.diff(b""), lambda: deck.apply_update(b"")):
        with pytest.raises(qp.NotCollaborativeError) as info:
            call()
        assert str(info.value) == text
    # A wrong argument type is reported before the refusal.
    with pytest.raises(TypeError) as info:
        deck.diff("x")
    assert info.value.__notes__ == ["while processing 'state_vector'"]
    with pytest.raises(TypeError):
        deck.apply_update(bytearray(b"x"))


def runs_of(deck_value):
    return [[[(p.text, [(r.text, r.bold) for r in p.runs]) for st in sh.stories for p in st.paragraphs]
             for sh in s.shapes] for s in deck_value.slides]


def test_keystroke_values_match_a_fresh_read():
    """A pycrdt replica formats some characters bold, then types one character at a time at story
    starts, in empty paragraphs, beside the bold marks and at random places, over several slides:
    each value `apply_update` returns equals what a deck given all of it at once reads."""
    import random

    data = build([["Hello world", "Second\n\nbox"], ["Another slide"], ["Third", "x\ny"]])
    deck = qp.Presentation.open_collaborative(data)
    peer = pycrdt.Doc(client_id=777)
    peer.apply_update(deck.state_as_update())
    stories = peer.get("pptx:stories", type=pycrdt.Map)
    texts = [stories[st.id] for s in deck for sh in s.shapes for st in sh.stories]
    texts[0].format(0, 5, {"bold": True})
    texts[1].format(2, 3, {"bold": True})
    deck.apply_update(peer.get_update(deck.state_vector()))
    places = random.Random(3)
    for i in range(60):
        text = texts[i % len(texts)]
        at = (0, 2, 5, 7, 8)[i % 5] if i < 30 else places.randrange(len(text))
        sv = deck.state_vector()
        text.insert(min(at, len(text) - 1), "k")
        value = deck.apply_update(peer.get_update(sv))
        fresh = qp.Presentation.open_collaborative(data)
        fresh.apply_update(peer.get_update(fresh.state_vector()))
        assert runs_of(value) == runs_of(fresh.snapshot()), i


@pytest.mark.parametrize("paragraphs", [1, 7, 8, 70])
def test_keystrokes_across_paragraphs_match_a_fresh_read(paragraphs):
    """A pycrdt replica types and deletes single characters at random places of one story of 1 to
    70 paragraphs (where the paragraphs' starts are held in the story's read itself, just past
    that, and over two chunks of them), and at each paragraph's end: each value `apply_update`
    returns equals what a deck given all of it at once reads."""
    import random

    data = build([["\n".join(f"line {i}" for i in range(paragraphs))]])
    deck = qp.Presentation.open_collaborative(data)
    peer = pycrdt.Doc(client_id=779)
    peer.apply_update(deck.state_as_update())
    text = peer.get("pptx:stories", type=pycrdt.Map)[deck[0].shapes[0].stories[0].id]
    story = deck[0].shapes[0].stories[0].id
    places = random.Random(paragraphs)
    for i in range(40):
        # Each paragraph's mark: the unit after its characters.
        marks, at = [], 0
        for paragraph in deck.story(story).paragraphs:
            at += len(paragraph.text)
            marks.append(at)
            at += 1
        chars = [k for k in range(at) if k not in marks]
        sv = deck.state_vector()
        if i % 5 == 4 and chars:
            del text[places.choice(chars)]
        else:
            text.insert(marks[i % len(marks)] if i % 2 else places.randrange(at), "ab"[i % 2])
        value = deck.apply_update(peer.get_update(sv))
        fresh = qp.Presentation.open_collaborative(data)
        fresh.apply_update(peer.get_update(fresh.state_vector()))
        assert runs_of(value) == runs_of(fresh.snapshot()), i


def test_values_kept_across_keystrokes_stay_as_they_were():
    """Deck and slide values a caller keeps, from `apply_update` and `snapshot`, read as they did
    when they were made while a peer goes on typing into the same slides; the values the caller let
    go are made again in place, so the kept ones must not share what changes."""
    data = build([["Hello", "Box"], ["Other"]])
    deck = qp.Presentation.open_collaborative(data)
    peer = pycrdt.Doc(client_id=778)
    peer.apply_update(deck.state_as_update())
    stories = peer.get("pptx:stories", type=pycrdt.Map)
    texts = [stories[st.id] for s in deck for sh in s.shapes for st in sh.stories]
    kept = []
    for i in range(12):
        sv = deck.state_vector()
        texts[i % len(texts)].insert(0, str(i % 10))
        value = deck.apply_update(peer.get_update(sv))
        if i % 4 == 0:
            kept.append((value, runs_of(value)))
        if i % 4 == 1:
            slide = deck.snapshot().slides[0]
            kept.append((slide, [sh.text for sh in slide.shapes]))
        # The value made here is dropped before the next update, so that one is made in place.
    for value, seen in kept:
        now = runs_of(value) if hasattr(value, "slides") else [sh.text for sh in value.shapes]
        assert now == seen
    assert [sh.text for sh in deck.snapshot().slides[0].shapes] == ["9630Hello", "0741Box"]


@pytest.mark.parametrize("hold", ["slide", "shape", "story", "paragraph", "indexed slide", "slides list"])
def test_parts_of_a_returned_value_kept_across_keystrokes_stay_as_they_were(hold):
    """A part of the value `apply_update` returned (a slide, shape, story or paragraph of it, the
    list of its slides, or a slide taken by index), kept while the value itself is let go, reads as
    it did while a peer goes on typing into that slide; the deck reads as a fresh replica does."""
    data = build([["Hello", "Box"], ["Other"]])
    deck = qp.Presentation.open_collaborative(data)
    peer = pycrdt.Doc(client_id=781)
    peer.apply_update(deck.state_as_update())
    text = peer.get("pptx:stories", type=pycrdt.Map)[story_of(deck)]

    def part(value):
        slide = deck[0] if hold == "indexed slide" else value.slides[0]
        return {"slide": slide, "indexed slide": slide, "shape": slide.shapes[0],
                "story": slide.shapes[0].stories[0], "paragraph": slide.shapes[0].stories[0].paragraphs[0],
                "slides list": value.slides}[hold]

    def seen(kept):
        if hold == "slides list":
            return [[sh.text for sh in s.shapes] for s in kept]
        if hold in ("slide", "indexed slide"):
            return [sh.text for sh in kept.shapes]
        if hold == "story":
            return [p.text for p in kept.paragraphs]
        return kept.text

    kept = []
    for i in range(6):
        sv = deck.state_vector()
        text.insert(0, str(i))
        value = deck.apply_update(peer.get_update(sv))
        if i % 2 == 0:
            one = part(value)
            kept.append((one, seen(one)))
        del value
    for one, was in kept:
        assert seen(one) == was
    fresh = qp.Presentation.open_collaborative(data)
    fresh.apply_update(peer.get_update(fresh.state_vector()))
    assert runs_of(deck.snapshot()) == runs_of(fresh.snapshot())
    assert deck[0].shapes[0].text == "543210Hello"
