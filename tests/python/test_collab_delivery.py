"""Every update of a recorded session delivered to fresh replicas in any order, some twice: two
decks, a pycrdt document and (with node) a Yjs document edit concurrently and hear each other
late and out of order; the replicas are decks that only listen, and a Yjs document. After
complete delivery, with no state-vector exchange, every deck that raised no refusal shows what
the deck that heard the session in creation order shows, holds nothing, and has the state vector
the Yjs replica has. A refused update leaves no trace: a stream with hostile updates mixed in ends
where the same stream without them ends.

QP_DELIVERY_SEEDS=N records N sessions instead of the short default."""

import atexit
import io
import json
import os
import random
import subprocess
import sys
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from crdt_peers import decode_state_vector, deck_document, yjs_available
from deck_fixtures import build, corpus_decks, corpus_params
from test_collab_convergence import random_edit, view

pycrdt = pytest.importorskip("pycrdt")

HERE = Path(__file__).resolve().parent
DATA = build([["Hello world", "Second box"], ["Another slide"], ["Third"]])
OTHER = build([["Other file text", "Its second box"], ["More"]])
REFUSALS = (qp.InvalidUpdateError, qp.CollaborativeStateError)


# The one deck_replica.js process of this test process, started at its first request.
_replicas = None


def yjs_replica(updates, client=4242, story=None, insert="", sv=None, set_member=None):
    """A Yjs document that heard `updates` in this order (deck_replica.js, which makes a new
    document for each request)."""
    global _replicas
    request = json.dumps({"updates": [u.hex() for u in updates], "client": client, "story": story,
                          "insert": insert, "set": set_member, "sv": sv.hex() if sv else None})
    if _replicas is None or _replicas.poll() is not None:
        env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
        _replicas = subprocess.Popen(["node", str(HERE / "js" / "deck_replica.js")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, env=env)
        atexit.register(_replicas.kill)
    _replicas.stdin.write(request + "\n")
    _replicas.stdin.flush()
    # Yjs may log warnings on stdout before the answer.
    while True:
        line = _replicas.stdout.readline()
        if not line:
            raise RuntimeError(f"deck_replica.js ended (exit status {_replicas.wait(timeout=30)})")
        if line.startswith('{"sv":'):
            return json.loads(line)


def holds_nothing(deck):
    """Batches are refused while updates are held."""
    request = json.dumps({"expectVersion": deck.version(), "steps": []})
    return json.loads(deck.validate_edits_json(request))["ok"]


def generic_move(rng):
    """A member a generic client sets to move or resize a shape, and its new value (EMU)."""
    member = rng.choice(["x", "y", "width", "height"])
    return member, float(rng.randrange(0, 8_000_000, 12_700) if member in ("x", "y")
                         else rng.randrange(12_700, 4_000_000, 12_700))


class PycrdtEditor:
    """A pycrdt peer that types at the start of a story and, with `moves`, sets a shape record's
    x, y, width or height as a generic client does (placeholders whose box comes from their
    layout included); it hears updates in the order they were made (pycrdt integrates a struct
    after a missing clock instead of holding it)."""

    def __init__(self, state, client_id=555, moves=False):
        self.doc = pycrdt.Doc(client_id=client_id)
        self.doc.apply_update(state)
        self.sv = self.doc.get_state()
        self.moves = moves

    def hear(self, update):
        self.doc.apply_update(update)

    def edit(self, rng, tag):
        stories = self.doc.get("pptx:stories", type=pycrdt.Map)
        shapes = self.doc.get("pptx:shapes", type=pycrdt.Map)
        if self.moves and rng.random() < 0.4 and len(shapes) > 0:
            member, value = generic_move(rng)
            shapes[rng.choice(sorted(shapes.keys()))][member] = value
        else:
            keys = sorted(k for k in stories.keys() if isinstance(stories[k], pycrdt.Text))
            if keys:
                stories[rng.choice(keys)].insert(0, f"p{tag} ")
        update = self.doc.get_update(self.sv)
        self.sv = self.doc.get_state()
        return update


class YjsEditor:
    """A Yjs peer that types at the start of a story and, with `moves`, moves or resizes shapes as
    PycrdtEditor does, replaying what it heard in order."""

    def __init__(self, state, moves=False):
        self.heard = [state]
        self.sv = bytes.fromhex(yjs_replica(self.heard)["sv"])
        self.moves = moves

    def hear(self, update):
        self.heard.append(update)

    def edit(self, rng, tag):
        seen = yjs_replica(self.heard)
        if self.moves and rng.random() < 0.4 and seen["shapes"]:
            member, value = generic_move(rng)
            out = yjs_replica(self.heard, set_member=["pptx:shapes", rng.choice(seen["shapes"]), member, value],
                              sv=self.sv)
        else:
            out = yjs_replica(self.heard, story=rng.choice(sorted(seen["texts"])), insert=f"y{tag} ", sv=self.sv)
        update = bytes.fromhex(out["update"])
        self.heard.append(update)
        self.sv = bytes.fromhex(out["sv"])
        return update


class DeckEditor:
    def __init__(self, client_id, data=None):
        self.deck = qp.Presentation.open_collaborative(data or DATA, client_id=client_id)
        self.sv = self.deck.state_vector()

    def hear(self, update):
        self.deck.apply_update(update)

    def edit(self, rng, tag):
        random_edit(self.deck, rng, tag)
        update = self.deck.diff(self.sv)
        self.sv = self.deck.state_vector()
        return update


def record_session(seed, steps=36, data=None, moves=False):
    """The updates of a session in the order they were made. Each editor hears the others' updates
    late: decks in random order, the document peers in the order they were made. With `moves`,
    the document peers also move and resize shapes."""
    rng = random.Random(seed)
    editors = [DeckEditor(10, data), DeckEditor(20, data)]
    state = editors[0].deck.state_as_update()
    editors.append(PycrdtEditor(state, moves=moves))
    if yjs_available() and seed % 2 == 0:
        editors.append(YjsEditor(state, moves=moves))
    inbox = [[] for _ in editors]
    made = []
    for step in range(steps):
        i = rng.randrange(len(editors))
        if isinstance(editors[i], YjsEditor) and rng.random() < 0.7:
            i = rng.randrange(2)  # a node start per Yjs edit: fewer of them
        update = editors[i].edit(rng, f"{seed}.{step}")
        made.append(update)
        for j in range(len(editors)):
            if j != i:
                inbox[j].append(update)
        for j, editor in enumerate(editors):
            if inbox[j] and rng.random() < 0.4:
                k = rng.randrange(len(inbox[j])) if isinstance(editor, DeckEditor) else 0
                editor.hear(inbox[j].pop(k))
    return made


def deliver_all(deck, updates):
    """Delivers every update; returns the refusals raised."""
    refusals = []
    for update in updates:
        try:
            deck.apply_update(update)
        except REFUSALS as e:
            refusals.append(str(e))
    return refusals


def delivery_orders(rng, updates, count):
    """Random orders of the session's updates, the reverse order among them, some updates twice."""
    orders = [list(reversed(updates))]
    for _ in range(count - 1):
        order = list(updates) + rng.sample(updates, min(3, len(updates)))
        rng.shuffle(order)
        orders.append(order)
    return orders


def seeds():
    n = int(os.environ.get("QP_DELIVERY_SEEDS", "0") or 0)
    return list(range(n)) if n else [1, 2, 3, 4]


@pytest.mark.parametrize("seed", seeds())
def test_any_delivery_order_converges_without_an_exchange(seed):
    updates = record_session(seed)
    reference = qp.Presentation.open_collaborative(DATA, client_id=90)
    assert deliver_all(reference, updates) == []
    assert holds_nothing(reference)
    expected = (view(reference), decode_state_vector(reference.state_vector()))
    rng = random.Random(seed)
    yjs = yjs_available()
    opening = qp.Presentation.open_collaborative(DATA, client_id=1).state_as_update()
    for n, order in enumerate(delivery_orders(rng, updates, 6)):
        replica = qp.Presentation.open_collaborative(DATA, client_id=100 + n)
        # A genuine session's updates are never refused, whatever the order.
        assert deliver_all(replica, order) == [], (seed, n)
        assert holds_nothing(replica), (seed, n)
        assert (view(replica), decode_state_vector(replica.state_vector())) == expected, (seed, n)
        replica.save()
        if yjs and n < 2:
            seen = yjs_replica([opening] + order)
            assert not seen["pending"]
            assert decode_state_vector(bytes.fromhex(seen["sv"])) == expected[1]


def placeholders_and_table():
    """Slide 0: a title placeholder whose box comes from its layout, a two-by-two table and a text
    box; slide 1: a title placeholder and a text box."""
    pptx = pytest.importorskip("pptx")
    from pptx.util import Inches

    prs = pptx.Presentation()
    for n in range(2):
        slide = prs.slides.add_slide(prs.slide_layouts[5])
        slide.shapes.title.text = f"Title {n}"
        if n == 0:
            table = slide.shapes.add_table(2, 2, Inches(1), Inches(2), Inches(4), Inches(1)).table
            for r in range(2):
                for c in range(2):
                    table.cell(r, c).text = f"cell {r}{c}"
        slide.shapes.add_textbox(Inches(1), Inches(4), Inches(4), Inches(1)).text_frame.text = f"Box {n}"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


PLACED = placeholders_and_table()


@pytest.mark.slow
@pytest.mark.parametrize("seed", seeds())
def test_generic_peers_moving_placeholders_and_typing_in_tables_converge_in_any_order(seed):
    # Genuine peers' updates are never refused, whatever order they arrive in: every replica ends
    # where the one that heard them in creation order ends, and so do a pycrdt and a Yjs replica.
    updates = record_session(seed, data=PLACED, moves=True)
    reference = qp.Presentation.open_collaborative(PLACED, client_id=90)
    assert deliver_all(reference, updates) == []
    assert holds_nothing(reference)
    expected = (view(reference), decode_state_vector(reference.state_vector()))
    document = deck_document(reference.state_as_update())
    opening = qp.Presentation.open_collaborative(PLACED, client_id=1).state_as_update()
    peer = pycrdt.Doc(client_id=4343)
    for update in [opening] + updates:
        peer.apply_update(update)
    assert deck_document(peer.get_update(b"\x00")) == document
    rng = random.Random(seed)
    for n, order in enumerate(delivery_orders(rng, updates, 4)):
        replica = qp.Presentation.open_collaborative(PLACED, client_id=100 + n)
        assert deliver_all(replica, order) == [], (seed, n)
        assert holds_nothing(replica), (seed, n)
        assert (view(replica), decode_state_vector(replica.state_vector())) == expected, (seed, n)
        if n == 0:
            fresh = qp.Presentation.open_collaborative(PLACED, client_id=200)
            fresh.apply_update(replica.state_as_update())
            assert view(fresh) == view(replica)
            reopened = qp.Presentation.open(replica.save())
            assert [[sh.text for sh in s.shapes] for s in reopened] == [[sh.text for sh in s.shapes] for s in replica]
        if yjs_available() and n < 2:
            seen = yjs_replica([opening] + order)
            assert not seen["pending"]
            assert deck_document(bytes.fromhex(seen["update"])) == document


def hostile_updates(genuine):
    """Updates that every deck of the session refuses at once: edits of a deck opened from other
    bytes under the genuine peers' client ids, a truncated genuine update, an update whose text is
    not UTF-8, and more waiting structs than the deck lets wait."""
    out = []
    for client in (10, 20, 555):
        intruder = qp.Presentation.open_collaborative(OTHER, client_id=client)
        sv = intruder.state_vector()
        story = intruder[0].shapes[0].stories[0].id
        for text in ("stray ", "more "):
            intruder.insert_text(story, 0, text)
            out.append(intruder.diff(sv))
    longest = max(genuine, key=len)
    out.append(longest[: len(longest) // 2])
    # A story of its own whose first struct decodes and whose characters are not UTF-8: the
    # update fails part way through, after the deck has read a struct of it.
    doc = pycrdt.Doc(client_id=777)
    deck = qp.Presentation.open_collaborative(DATA, client_id=1)
    doc.apply_update(deck.state_as_update())
    sv = doc.get_state()
    story = pycrdt.Text()
    doc.get("pptx:stories", type=pycrdt.Map)["story:777:hostile"] = story
    story.insert(0, "abc")
    made = doc.get_update(sv)
    assert made.count(b"\x03abc") == 1
    out.append(made.replace(b"\x03abc", b"\x03\xff\xfe\xfd"))
    gapped = leb128(70001)  # 70,001 clients, each missing its first clock
    for client in range(10**6, 10**6 + 70001):
        gapped += b"\x01" + leb128(client) + b"\x01\x00\x01"
    out.append(bytes(gapped + b"\x00"))
    return out


def leb128(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return out


@pytest.mark.parametrize("seed", [11, 12])
def test_a_refused_update_leaves_no_trace(seed):
    updates = record_session(seed, steps=24)
    rng = random.Random(seed)
    stream = list(updates) + rng.sample(updates, 3)
    rng.shuffle(stream)
    hostile = hostile_updates(updates)
    mixed = list(stream)
    for update in hostile:
        mixed.insert(rng.randrange(len(mixed) + 1), update)
    clean = qp.Presentation.open_collaborative(DATA, client_id=60)
    dirty = qp.Presentation.open_collaborative(DATA, client_id=61)
    clean_refusals = deliver_all(clean, stream)
    hostile_set = set(hostile)
    for update in mixed:
        before = (dirty.state_as_update(), dirty.version(), dirty.client_id)
        try:
            dirty.apply_update(update)
        except REFUSALS:
            if update in hostile_set:
                assert (dirty.state_as_update(), dirty.version(), dirty.client_id) == before
            continue
        assert update not in hostile_set, "a hostile update was accepted"
    assert clean_refusals == []
    assert dirty.state_as_update() == clean.state_as_update()
    assert view(dirty) == view(clean) and holds_nothing(dirty) and holds_nothing(clean)



@pytest.mark.parametrize("path", corpus_params([p for p in corpus_decks() if p.name in ("shp-shapes.pptx", "txt-text.pptx")]))
def test_a_refused_update_leaves_no_trace_on_corpus_decks(path, monkeypatch):
    """The same on real decks, whose sessions (seed 100) remove the first slide's first shape
    before some hostile updates arrive."""
    monkeypatch.setattr(sys.modules[__name__], "DATA", path.read_bytes())
    test_a_refused_update_leaves_no_trace(100)

def _story(deck, slide=0):
    return next(sh.stories[0].id for sh in deck[slide].shapes if sh.stories)


def test_a_peers_held_updates_leave_the_hold_in_the_order_it_made_them():
    """The shrunk case: a peer resizes a shape, then types twice; the typings (the second carries
    the deletion of the old width and height) arrive first and wait for the resize, whose clocks
    they follow. When the resize arrives, the three are adopted in the order the peer made them,
    so the second typing never meets a shape without its size: the deck ends with every clock of
    the peer, without an exchange."""
    a = qp.Presentation.open_collaborative(DATA, client_id=10)
    b = qp.Presentation.open_collaborative(DATA, client_id=20)
    shape = a[0].shapes[0].id
    made = []
    for edit in (lambda: a.resize_shape(0, shape, 3000, 6000),
                 lambda: a.insert_text(_story(a, 1), 0, "one "),
                 lambda: a.insert_text(_story(a, 1), 0, "two ")):
        sv = a.state_vector()
        edit()
        made.append(a.diff(sv))
    resized, first, second = made
    version = b.version()
    for update in (second, first):
        b.apply_update(update)
        assert b.version() == version and not holds_nothing(b)
    b.apply_update(resized)
    assert holds_nothing(b)
    assert view(b) == view(a)
    assert decode_state_vector(b.state_vector()) == decode_state_vector(a.state_vector())
    assert [sh.height for sh in b[0].shapes if sh.id == shape] == [6000]


def _texts(value):
    """The texts of a deck value, slide by slide."""
    return [[[st.text for st in sh.stories] for sh in s.shapes] for s in value.slides]


def early_keystrokes_judged(data):
    """Keystrokes that arrive before the one they follow are held; broken bytes that begin the
    same way (cut short, a byte too many, text that is not UTF-8) are refused at once, with the
    message the same bytes get after the keystroke before them, and nothing of them is held. Each
    call returns the deck as that call leaves it, a held keystroke's the deck unchanged."""
    a = qp.Presentation.open_collaborative(data, client_id=10)
    story = next(st.id for s in a for sh in s.shapes for st in sh.stories)
    made = []
    for text in ("x", "\u00e9", "z", "w"):
        sv = a.state_vector()
        a.insert_text(story, 0, text)
        made.append(a.diff(sv))
    assert made[1].count(b"\x02\xc3\xa9") == 1
    broken = [made[1][:-1], made[1][: len(made[1]) // 2], made[1] + b"\x00",
              made[1].replace(b"\x02\xc3\xa9", b"\x02\xff\xfe")]
    early = qp.Presentation.open_collaborative(data, client_id=20)
    in_order = qp.Presentation.open_collaborative(data, client_id=30)
    in_order.apply_update(made[0])
    version = early.version()
    for update in broken:
        with pytest.raises(qp.InvalidUpdateError) as refused_early:
            early.apply_update(update)
        with pytest.raises(qp.InvalidUpdateError) as refused_in_order:
            in_order.apply_update(update)
        assert str(refused_early.value) == str(refused_in_order.value)
        assert early.version() == version and holds_nothing(early)
    opened = _texts(early.snapshot())
    assert _texts(early.apply_update(made[1])) == opened and not holds_nothing(early)
    both = _texts(early.apply_update(made[0]))
    assert both != opened and holds_nothing(early)
    assert _texts(early.apply_update(made[3])) == both == _texts(early.snapshot())
    assert _texts(early.apply_update(made[2])) == _texts(a.snapshot()) and holds_nothing(early)


def test_an_early_keystroke_is_judged_as_in_order_and_answered_with_the_deck_as_it_leaves_it():
    early_keystrokes_judged(DATA)


def _decks_with_text():
    everything = os.environ.get("QP_PEER_CORPUS") == "all"
    return corpus_params([p for p in corpus_decks() if everything or p.name in ("shp-shapes.pptx", "txt-text.pptx")])


@pytest.mark.parametrize("path", _decks_with_text())
def test_an_early_keystroke_is_judged_as_in_order_on_corpus_decks(path):
    """The same on real decks (QP_PEER_CORPUS=all: every corpus deck with a story)."""
    deck = qp.Presentation.open_collaborative(path.read_bytes(), client_id=10)
    if not any(sh.stories for s in deck for sh in s.shapes):
        pytest.skip("no story")
    early_keystrokes_judged(path.read_bytes())
