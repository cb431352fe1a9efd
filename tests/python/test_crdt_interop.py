"""Our collaborative document against two peers we did not write (Yjs and pycrdt): seeded
random concurrent map and array edits, exchanged as incremental updates in random order,
duplicated and out of order, must converge on the same content and state vector; and updates
from each side must re-encode byte for byte."""

import os
import random

import pytest

from crdt_peers import (HERE, LineProcess, ProcessPeer, PycrdtPeer, decode_state_vector,
                        exchange_in_random_orders, tool_path, yjs_available)

TOOL = tool_path()
pytestmark = pytest.mark.skipif(TOOL is None, reason="crdt_tool not built (set QP_BUILD_DIR)")
HAVE_YJS = yjs_available()


@pytest.fixture
def processes():
    procs = {"ours": LineProcess([str(TOOL)])}
    if HAVE_YJS:
        env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
        procs["yjs"] = LineProcess(["node", str(HERE / "js" / "yjs_peer.js")], env=env)
    yield procs
    for p in procs.values():
        p.close()


def make_peers(processes, kinds):
    peers = []
    for i, kind in enumerate(kinds):
        client = 1000 + 17 * i
        if kind == "pycrdt":
            peers.append(PycrdtPeer(client))
        else:
            peers.append(ProcessPeer(processes[kind], f"d{i}", client))
    return peers


def random_value(rng):
    choice = rng.randrange(9)
    if choice == 0:
        return rng.randrange(-1000, 1000)
    if choice == 1:
        return rng.choice([0.5, -2.25, 1e300, 3.141592653589793])
    if choice == 2:
        return rng.choice(["", "plain", "ünïcödé", "emoji 😀 pair", "tab\tquote\""])
    if choice == 3:
        return rng.choice([True, False])
    if choice == 4:
        return None
    if choice == 5:
        return {"k": rng.randrange(10), "list": [1, "two", {"three": None}]}
    if choice == 6:
        return [rng.randrange(5), "x"]
    if choice == 7:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(4)))
    return 2 ** 40 + rng.randrange(100)


def random_edit(rng, peer, array_len):
    op = rng.randrange(5)
    key = f"k{rng.randrange(6)}"
    if op == 0:
        peer.map_set(key, random_value(rng))
    elif op == 1:
        peer.map_del(key)
    elif op == 2 or array_len == 0:
        values = [v for v in (random_value(rng) for _ in range(rng.randrange(1, 4)))
                  if not isinstance(v, (bytes, bytearray))]
        if values:
            peer.arr_insert(rng.randrange(array_len + 1), values)
    elif op == 3:
        start = rng.randrange(array_len)
        peer.arr_delete(start, rng.randrange(1, min(3, array_len - start) + 1))
    else:
        peer.map_set_type(key, rng.choice(["map", "array"]))


KINDS = ["ours", "ours", "pycrdt"] + (["yjs", "yjs"] if HAVE_YJS else [])


@pytest.mark.parametrize("seed", [1, 2, 3, 4, 5, 6])
def test_random_concurrent_edits_converge(processes, seed):
    rng = random.Random(seed)
    peers = make_peers(processes, KINDS)
    exchange_in_random_orders(rng, peers, 12, lambda peer: random_edit(rng, peer, len(peer.content()["a"])))
    # Then whole states, in random order.
    states = [p.update() for p in peers]
    for j, peer in enumerate(peers):
        order = list(range(len(peers)))
        rng.shuffle(order)
        for i in order:
            if i != j:
                peer.apply(states[i])
    contents = [p.content() for p in peers]
    vectors = [decode_state_vector(p.state_vector()) for p in peers]
    for k in range(1, len(peers)):
        assert contents[k] == contents[0], (KINDS[k], contents[k], contents[0])
        assert vectors[k] == vectors[0]
    for p in peers:
        assert p.pending() in (False, None)
        p.check()


@pytest.mark.skipif(not HAVE_YJS, reason="node-yjs not installed")
@pytest.mark.parametrize("seed", [11, 12, 13])
def test_whole_state_encodes_like_yjs(processes, seed):
    """The same edits loaded into a fresh document of ours and of Yjs give identical whole-state
    updates: integration, splitting, merging and garbage collection all match."""
    rng = random.Random(seed)
    writers = make_peers(processes, ["yjs", "yjs"])
    for _ in range(30):
        w = rng.choice(writers)
        random_edit(rng, w, len(w.content()["a"]))
        if rng.random() < 0.3:
            a, b = writers
            a.apply(b.update(a.state_vector()))
            b.apply(a.update(b.state_vector()))
    ours = ProcessPeer(processes["ours"], f"fresh{seed}", 77)
    yjs = ProcessPeer(processes["yjs"], f"fresh{seed}", 77)
    for w in writers:
        u = w.update()
        ours.apply(u)
        yjs.apply(u)
    assert ours.update().hex() == yjs.update().hex()
    assert ours.state_vector() == yjs.state_vector()
    assert ours.content() == yjs.content()


def test_updates_reencode_identically(processes):
    tool = processes["ours"]
    rng = random.Random(5)
    sources = [PycrdtPeer(31)]
    if HAVE_YJS:
        sources.append(ProcessPeer(processes["yjs"], "re", 32))
    for src in sources:
        for _ in range(25):
            before = src.state_vector()
            random_edit(rng, src, len(src.content()["a"]))
            for u in (src.update(before), src.update()):
                assert tool.call(f"reencode {u.hex()}") == u.hex()


def test_out_of_order_delivery_is_pending_until_the_gap_closes(processes):
    src = PycrdtPeer(41)
    src.map_set("a", 1)
    first = src.update()
    sv = src.state_vector()
    src.arr_insert(0, ["x", "y"])
    src.map_del("a")
    second = src.update(sv)
    ours = ProcessPeer(processes["ours"], "ooo", 42)
    assert ours.apply(second) == "pending"
    assert ours.pending()
    # The pending structs and deletions travel on in our own whole-state update.
    relay = PycrdtPeer(43)
    relay.apply(ours.update())
    relay.apply(first)
    assert relay.content() == src.content()
    assert ours.apply(first) == "applied"
    assert not ours.pending()
    assert ours.content() == src.content()
    assert decode_state_vector(ours.state_vector()) == decode_state_vector(src.state_vector())
