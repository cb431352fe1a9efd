"""Our collaborative document against two peers we did not write (Yjs and pycrdt): seeded
random concurrent edits of roots and of nested maps, arrays and texts, exchanged as incremental
updates in random order, duplicated, merged, trimmed and as diffs against stale state vectors,
must converge on the same typed content, state vector and delete set; and updates from each
side must re-encode byte for byte."""

import os
import random

import pytest

from crdt_peers import (HERE, LineProcess, Mixer, ProcessPeer, PycrdtPeer, decode_state_vector,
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


def make_peers(processes, kinds, prefix="d"):
    peers = []
    for i, kind in enumerate(kinds):
        client = 1000 + 17 * i
        if kind == "pycrdt":
            peers.append(PycrdtPeer(client, inspector=processes["ours"]))
        else:
            peers.append(ProcessPeer(processes[kind], f"{prefix}{i}", client, exact_numbers=kind == "ours"))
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
        return {"k": rng.randrange(10), "list": [1, "two", {"three": None}], "flag": rng.random() < 0.5}
    if choice == 6:
        return [rng.randrange(5), "x", 1.5]
    if choice == 7:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(4)))
    return 2 ** 40 + rng.randrange(100)


def without_small_integers(v):
    """pycrdt writes every number as a float, and a Yjs peer passing such a whole float on writes
    it as an integer, so that the same value would be held in two forms. pycrdt writes
    fractions instead, so that every number is held in one form by every peer."""
    if isinstance(v, bool) or not isinstance(v, (int, float, dict, list)):
        return v
    if isinstance(v, dict):
        return {k: without_small_integers(x) for k, x in v.items()}
    if isinstance(v, list):
        return [without_small_integers(x) for x in v]
    return v + 0.25 if v == int(v) and abs(v) < 2 ** 31 else v


def shared_types(raw):
    """Every shared type in typed content, as (path, kind, content): the roots and the types
    nested in maps and arrays (texts are edited, not entered)."""
    out = []
    todo = [("m:map", raw["m"]), ("a:array", raw["a"])]
    while todo:
        path, v = todo.pop()
        (tag, body), = v.items()
        kind = tag[1:]
        out.append((path, kind, body))
        children = body.items() if kind == "map" else enumerate(body) if kind == "array" else []
        for step, x in children:
            if isinstance(x, dict) and len(x) == 1 and next(iter(x)) in ("$map", "$array", "$text"):
                todo.append((f"{path}/{step}", x))
    return sorted(out, key=lambda t: t[0])


def text_length(delta):
    return sum(len(op["insert"].encode("utf-16-le")) // 2 if isinstance(op["insert"], str) else 1 for op in delta)


def random_edit(rng, peer):
    """One random edit of a random shared type of the peer: a root or a map, array or text
    nested in them, so that every side edits inside nested types."""
    types = shared_types(peer.raw_content())
    # Half the edits go into nested types when there are any.
    nested = [t for t in types if "/" in t[0]]
    path, kind, body = rng.choice(nested if nested and rng.random() < 0.5 else types)
    value = random_value(rng)
    if isinstance(peer, PycrdtPeer):
        value = without_small_integers(value)
    op = rng.randrange(4)
    if kind == "map":
        key = f"k{rng.randrange(6)}"
        if op == 0:
            peer.map_del(key, path=path)
        elif op == 1:
            peer.map_set_type(key, rng.choice(["map", "array", "text"]), path=path)
        else:
            peer.map_set(key, value, path=path)
    elif kind == "array":
        length = len(body)
        if op == 0 and length > 0:
            start = rng.randrange(length)
            peer.arr_delete(start, rng.randrange(1, min(3, length - start) + 1), path=path)
        elif op == 1:
            peer.arr_insert_type(rng.randrange(length + 1), rng.choice(["map", "array", "text"]), path=path)
        else:
            values = [v for v in (random_value(rng) for _ in range(rng.randrange(1, 4)))
                      if not isinstance(v, (bytes, bytearray))]
            if isinstance(peer, PycrdtPeer):
                values = without_small_integers(values)
            peer.arr_insert(rng.randrange(length + 1), values or ["v"], path=path)
    else:
        length = text_length(body)
        if op == 0 and length > 0:
            start = rng.randrange(length)
            peer.text_delete(start, rng.randrange(1, min(3, length - start) + 1), root=path)
        elif op == 1 and length > 0:
            start = rng.randrange(length)
            attrs = rng.choice([{"bold": True}, {"bold": None}, {"size": 12.5}])
            peer.text_format(start, rng.randrange(1, length - start + 1), attrs, root=path)
        else:
            peer.text_insert(rng.randrange(length + 1), rng.choice(["a", "bc", "ünï", "\u20ac"]), root=path)


KINDS = ["ours", "ours", "pycrdt"] + (["yjs", "yjs"] if HAVE_YJS else [])
# A short run by default; QP_CRDT_PEER_SEEDS=N runs N seeds, enough for a rare ordering to show.
SEEDS = range(1, 1 + int(os.environ.get("QP_CRDT_PEER_SEEDS", "8")))


def assert_same_state(peers, kinds):
    """Content typed (exactly between our documents), state vectors and delete sets agree."""
    for k in range(1, len(peers)):
        exact = kinds[k] == kinds[0] == "ours"
        assert peers[k].content(exact) == peers[0].content(exact), (kinds[k], peers[k].raw_content(), peers[0].raw_content())
        assert decode_state_vector(peers[k].state_vector()) == decode_state_vector(peers[0].state_vector()), kinds[k]
        assert peers[k].delete_set() == peers[0].delete_set(), kinds[k]
    for p in peers:
        assert p.pending() in (False, None)
        p.check()


@pytest.mark.parametrize("seed", SEEDS)
def test_random_concurrent_edits_converge(processes, seed):
    """Edits of roots and of nested maps, arrays and texts from every side, delivered shuffled,
    duplicated, merged, trimmed and as diffs against stale state vectors."""
    rng = random.Random(seed)
    peers = make_peers(processes, KINDS, f"s{seed}_")
    mixer = Mixer(processes.get("yjs"))
    exchange_in_random_orders(rng, peers, 12, lambda peer: random_edit(rng, peer), mixer)
    # Then whole states, in random order.
    states = [p.update() for p in peers]
    for j, peer in enumerate(peers):
        order = list(range(len(peers)))
        rng.shuffle(order)
        for i in order:
            if i != j:
                peer.apply(states[i])
    assert_same_state(peers, KINDS)
    # The two of ours hold every value in the same form: the comparison above was exact.
    assert peers[0].content(True) == peers[1].content(True)


def test_values_keep_their_type_across_peers(processes):
    """Integers, floats, booleans, null, strings, bytes, plain objects and nested types written
    by each peer read back with their type on our side: true is not 1, 2 is not 2.0, a nested
    map is not a plain object."""
    writers = [("pycrdt", PycrdtPeer(61))] + ([("yjs", ProcessPeer(processes["yjs"], "tw", 62))] if HAVE_YJS else [])
    writers.append(("ours", ProcessPeer(processes["ours"], "tw", 63)))
    for kind, w in writers:
        w.map_set("int", 7)
        w.map_set("half", 0.5)
        w.map_set("big", 1e300)
        w.map_set("yes", True)
        w.map_set("none", None)
        w.map_set("bytes", b"\x00\xff")
        w.map_set("obj", {"one": 1, "list": [True, "s"]})
        w.map_set_type("nested", "map")
        w.map_set("int", 3, path="m:map/nested")
        reader = ProcessPeer(processes["ours"], f"tr_{kind}", 64, exact_numbers=True)
        reader.apply(w.update())
        got = reader.content(exact=True)["m"]["$map"]
        # pycrdt writes every number as a float; Yjs and we write whole numbers as integers.
        whole = ("float", 7.0) if kind == "pycrdt" else ("int", 7)
        assert got["int"] == whole, kind
        assert got["half"] == ("float", 0.5)
        assert got["big"] == ("float", 1e300)
        assert got["yes"] == ("bool", True)
        assert got["none"] is None
        assert got["bytes"] == {"$bytes": "00ff"}
        one = ("float", 1.0) if kind == "pycrdt" else ("int", 1)
        assert got["obj"] == {"one": one, "list": [("bool", True), "s"]}
        nested_int = ("float", 3.0) if kind == "pycrdt" else ("int", 3)
        assert got["nested"] == {"$map": {"int": nested_int}}
        # And they read the same on the writer's side, as far as it can tell.
        assert reader.content() == w.content(), kind


@pytest.mark.skipif(not HAVE_YJS, reason="node-yjs not installed")
@pytest.mark.parametrize("seed", [11, 12, 13])
def test_whole_state_encodes_like_yjs(processes, seed):
    """The same edits loaded into a fresh document of ours and of Yjs give identical whole-state
    updates: integration, splitting, merging and garbage collection all match."""
    rng = random.Random(seed)
    writers = make_peers(processes, ["yjs", "yjs"], f"w{seed}_")
    for _ in range(30):
        w = rng.choice(writers)
        random_edit(rng, w)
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
            random_edit(rng, src)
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
