"""Texts with formatting and embeds, and the undo manager, against two peers we did not write
(Yjs and pycrdt): the same scripts give the same chunks and bytes as Yjs; concurrent edits
exchanged in random orders converge with both peers; undo and redo follow Yjs's UndoManager."""

import os
import random

import pytest

from crdt_peers import (HERE, LineProcess, Mixer, ProcessPeer, PycrdtPeer, decode_state_vector,
                        exchange_in_random_orders, merge_chunks, tool_path, yjs_available)

TOOL = tool_path()
pytestmark = pytest.mark.skipif(TOOL is None, reason="crdt_tool not built (set QP_BUILD_DIR)")
HAVE_YJS = yjs_available()
needs_yjs = pytest.mark.skipif(not HAVE_YJS, reason="node-yjs not installed")

# Attribute sets of the random scripts. Yjs reads false, 0 and "" as "not set" when it compares
# values (and then drops them), so these sets hold other values; falsy values have their own
# test against pycrdt.
ATTRS = [None, {}, {"bold": True}, {"bold": None}, {"italic": True, "bold": True}, {"italic": None},
         {"size": 12}, {"color": "#FF0000", "bold": None}, {"font": "Calibri", "size": 24.5}]
TEXTS = ["a", "bc", "def", "\U0001F600", "x\U0001F600y", "\n", "ünï"]
# pycrdt counts text offsets in UTF-8 bytes and cannot name a unit inside a surrogate pair:
# scripts that include it stay in the Basic Multilingual Plane.
BMP_TEXTS = ["a", "bc", "def", "\n", "ünï", "\u20ac"]
EMBEDS = [{"$map": {"_kind": "pilcrow", "level": 0}}, {"img": "a.png"}, 7]


@pytest.fixture
def processes():
    procs = {"ours": LineProcess([str(TOOL)])}
    if HAVE_YJS:
        env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
        procs["yjs"] = LineProcess(["node", str(HERE / "js" / "yjs_peer.js")], env=env)
    yield procs
    for p in procs.values():
        p.close()


def units(s):
    return len(s.encode("utf-16-le")) // 2


def embed_offsets(peer):
    out, at = [], 0
    for op in peer.text_delta():
        if isinstance(op["insert"], str):
            at += units(op["insert"])
        else:
            if isinstance(op["insert"], dict) and "$map" in op["insert"]:
                out.append(at)
            at += 1
    return out


def random_text_op(rng, peers, texts=TEXTS):
    """One random text edit, made the same way on every peer of the list."""
    length = peers[0].text_len()
    k = rng.randrange(7)
    if k <= 1 or length == 0:
        i, t, a = rng.randrange(length + 1), rng.choice(texts), rng.choice(ATTRS)
        for p in peers:
            p.text_insert(i, t, a)
    elif k == 2:
        i, v, a = rng.randrange(length + 1), rng.choice(EMBEDS), rng.choice(ATTRS[1:])
        for p in peers:
            p.text_embed(i, v, a)
    elif k == 3:
        i = rng.randrange(length)
        n = rng.randrange(1, min(4, length - i) + 1)
        for p in peers:
            p.text_delete(i, n)
    elif k == 4 and embed_offsets(peers[0]):
        i, v = rng.choice(embed_offsets(peers[0])), rng.randrange(100)
        for p in peers:
            p.embed_set(i, "n", v)
    else:
        i = rng.randrange(length)
        n = rng.randrange(1, min(5, length - i) + 1)
        a = rng.choice(ATTRS[2:])
        for p in peers:
            p.text_format(i, n, a)


@needs_yjs
@pytest.mark.parametrize("seed", range(8))
def test_local_scripts_give_yjs_chunks_and_bytes(processes, seed):
    rng = random.Random(seed)
    ours = ProcessPeer(processes["ours"], f"l{seed}", 5)
    yjs = ProcessPeer(processes["yjs"], f"l{seed}", 5)
    for _ in range(40):
        random_text_op(rng, [ours, yjs])
        assert ours.text_delta() == yjs.text_delta()
        assert ours.text_len() == yjs.text_len()
    assert ours.update() == yjs.update()
    ours.check()


@needs_yjs
@pytest.mark.parametrize("seed", range(6))
def test_exchanged_edits_match_yjs_step_by_step(processes, seed):
    """Three writers mirrored on our side and on Yjs's, exchanging diffs at random: after every
    step each of our documents holds Yjs's chunks, and at the end Yjs's bytes (the clean-up of
    marks after remote changes included)."""
    rng = random.Random(100 + seed)
    ours = [ProcessPeer(processes["ours"], f"x{seed}_{i}", 10 + i) for i in range(3)]
    yjs = [ProcessPeer(processes["yjs"], f"x{seed}_{i}", 10 + i) for i in range(3)]
    for _ in range(40):
        w = rng.randrange(3)
        random_text_op(rng, [ours[w], yjs[w]])
        if rng.random() < 0.4:
            a, b = rng.sample(range(3), 2)
            for group in (ours, yjs):
                group[b].apply(group[a].update(group[b].state_vector()))
        for o, y in zip(ours, yjs):
            assert o.text_delta() == y.text_delta()
    for o, y in zip(ours, yjs):
        assert o.update() == y.update()
        o.check()


@needs_yjs
@pytest.mark.slow
@pytest.mark.parametrize("seed", range(2))
def test_long_texts_match_yjs_step_by_step(processes, seed):
    """Long texts (thousands of items: single characters typed at random places), where edits
    and a peer's items land far from every remembered place of the text: three writers mirrored
    on our side and on Yjs's, typing, deleting and formatting at random places and exchanging
    diffs at random, hold Yjs's chunks throughout and its bytes at the end."""
    rng = random.Random(300 + seed)
    ours = [ProcessPeer(processes["ours"], f"long{seed}_{i}", 20 + i) for i in range(3)]
    yjs = [ProcessPeer(processes["yjs"], f"long{seed}_{i}", 20 + i) for i in range(3)]
    for step in range(1500):
        w = rng.randrange(3)
        if step < 700 or rng.random() < 0.6:
            i, t = rng.randrange(ours[w].text_len() + 1), rng.choice("abcdefg")
            for p in (ours[w], yjs[w]):
                p.text_insert(i, t, None)
        else:
            random_text_op(rng, [ours[w], yjs[w]], BMP_TEXTS)
        if rng.random() < 0.3:
            a, b = rng.sample(range(3), 2)
            for group in (ours, yjs):
                group[b].apply(group[a].update(group[b].state_vector()))
        if step % 100 == 99:
            for o, y in zip(ours, yjs):
                assert o.text_delta() == y.text_delta()
    for o, y in zip(ours, yjs):
        assert o.text_delta() == y.text_delta()
        assert o.update() == y.update()
        o.check()


KINDS = ["ours", "ours", "pycrdt"] + (["yjs", "yjs"] if HAVE_YJS else [])


# A short run by default; QP_CRDT_PEER_SEEDS=N runs N seeds, enough for a rare ordering to show.
@pytest.mark.parametrize("seed", range(int(os.environ.get("QP_CRDT_PEER_SEEDS", "6"))))
def test_concurrent_text_edits_converge_in_random_delivery_orders(processes, seed):
    rng = random.Random(200 + seed)
    peers = []
    for i, kind in enumerate(KINDS):
        client = 500 + 13 * i
        peers.append(PycrdtPeer(client, inspector=processes["ours"]) if kind == "pycrdt"
                     else ProcessPeer(processes[kind], f"c{seed}_{i}", client))
    exchange_in_random_orders(rng, peers, 10, lambda peer: random_text_op(rng, [peer], BMP_TEXTS),
                              Mixer(processes.get("yjs")))
    # Whole states, twice round: clean-ups made on receipt travel on too.
    for _ in range(2):
        states = [p.update() for p in peers]
        for j, peer in enumerate(peers):
            for i in rng.sample(range(len(peers)), len(peers)):
                if i != j:
                    peer.apply(states[i])
    deltas = [p.text_delta() for p in peers]
    vectors = [decode_state_vector(p.state_vector()) for p in peers]
    for k in range(1, len(peers)):
        if KINDS[k] == "pycrdt":
            # pycrdt may cut chunks elsewhere at marks that change nothing; the content is equal.
            assert merge_chunks(deltas[k]) == merge_chunks(deltas[0]), KINDS[k]
        else:
            assert deltas[k] == deltas[0], KINDS[k]
        assert vectors[k] == vectors[0]
        assert peers[k].delete_set() == peers[0].delete_set(), KINDS[k]
    for p in peers:
        assert p.pending() in (False, None)
        p.check()


def test_falsy_values_survive_like_pycrdt(processes):
    """false and 0 are set values: a deletion beside them, an insertion with the attribute not
    set, and the exchange with pycrdt keep them, as pycrdt does (Yjs drops them)."""
    ours = ProcessPeer(processes["ours"], "f", 3)
    py = PycrdtPeer(4)
    for p in (ours, py):
        p.text_insert(0, "ab", {})
        p.text_insert(2, "cdef", {"bold": False, "spacing": 0})
        p.text_delete(1, 1)
        p.text_insert(2, "X", {"bold": None, "spacing": None})
        p.text_format(0, 1, {"bold": False})
    assert merge_chunks(ours.text_delta()) == merge_chunks(py.text_delta())
    assert ours.text_delta()[1] == {"insert": "c", "attributes": {"bold": ("bool", False), "spacing": ("number", 0.0)}}
    # Exchanged both ways, with a format that makes receivers sweep their marks.
    a, b = ProcessPeer(processes["ours"], "fa", 5), PycrdtPeer(6)
    a.apply(ours.update())
    b.apply(ours.update())
    sv = ours.state_vector()
    ours.text_format(4, 1, {"italic": True})
    for p in (a, b):
        p.apply(ours.update(sv))
    assert merge_chunks(a.text_delta()) == merge_chunks(b.text_delta()) == merge_chunks(ours.text_delta())


UNDO_ROOTS = ("t:text", "m:map")


@needs_yjs
@pytest.mark.parametrize("seed", range(6))
def test_undo_manager_matches_yjs(processes, seed):
    """Random local edits (texts, embeds with nested maps, map entries), clock ticks, barriers,
    untracked edits, remote edits, undos and redos: after every step our document matches Yjs's
    in content, stack states and the presence of the characters written so far, and at the end
    in its bytes; ours collecting what cleared steps kept (Yjs does not) matches it in all but
    the bytes, and its smaller state reads the same on a peer."""
    rng = random.Random(300 + seed)
    groups = [[ProcessPeer(processes[k], f"u{seed}_{n}{i}", 20 + i) for i in range(2)]
              for n, k in enumerate(("ours", "yjs", "ours"))]
    groups[0][0].undo_manager(500, *UNDO_ROOTS, keep_released=True)
    for g in groups[1:]:
        g[0].undo_manager(500, *UNDO_ROOTS)
    for _ in range(50):
        k = rng.randrange(10)
        if k <= 3:
            w = 0 if rng.random() < 0.8 else 1
            random_text_op(rng, [g[w] for g in groups])
        elif k == 4:
            key, v = rng.choice("xyz"), rng.randrange(10)
            for g in groups:
                g[0].map_set(key, v)
        elif k == 5:
            ms = rng.choice([100, 300, 600])
            for g in groups:
                g[0].tick(ms)
        elif k == 6:
            for g in groups:
                g[0].barrier()
        else:
            which = rng.choice(["undo", "undo", "redo"])
            answers = [getattr(g[0], which)() for g in groups]
            assert answers[0] == answers[1] == answers[2]
        if rng.random() < 0.2:
            a, b = rng.sample(range(2), 2)
            for g in groups:
                g[b].apply(g[a].update(g[b].state_vector()))
        yjs = groups[1][0]
        for ours in (groups[0][0], groups[2][0]):
            assert ours.text_delta() == yjs.text_delta()
            assert ours.content() == yjs.content()
            assert ours.can_undo_redo() == yjs.can_undo_redo()
    ours, yjs, collecting = groups[0][0], groups[1][0], groups[2][0]
    sv = decode_state_vector(ours.state_vector())
    for client, end in sv.items():
        for clock in range(0, end, max(1, end // 20)):
            assert ours.present(client, clock) == yjs.present(client, clock), (client, clock)
            assert collecting.present(client, clock) == yjs.present(client, clock), (client, clock)
    assert ours.update() == yjs.update()
    assert len(collecting.update()) <= len(yjs.update())
    reader = ProcessPeer(processes["ours"], f"u{seed}_read", 40)
    reader.apply(collecting.update())
    assert reader.text_delta() == yjs.text_delta()
    assert reader.content() == yjs.content()
    ours.check()
    collecting.check()
