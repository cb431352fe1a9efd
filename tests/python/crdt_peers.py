"""Peers for the collaborative-document interop tests: our document (through the test-only
crdt_tool), Yjs (through node and tests/python/js/yjs_peer.js) and pycrdt, behind one small
interface so a test can mix them freely."""

import functools
import json
import os
import shutil
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent


def tool_path():
    build = os.environ.get("QP_BUILD_DIR")
    if not build:
        return None
    p = Path(build) / "tests" / "tools" / "crdt_tool"
    return p if p.exists() else None


@functools.cache
def yjs_available():
    """Whether node can load Yjs; asked once per process (a node start costs a few tenths of a
    second, and several test modules ask)."""
    if shutil.which("node") is None:
        return False
    env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
    r = subprocess.run(["node", "-e", "require('yjs')"], env=env, capture_output=True)
    return r.returncode == 0


class LineProcess:
    """One child process speaking the line protocol; several documents live in it."""

    def __init__(self, argv, env=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)

    def call(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        out = self.proc.stdout.readline().rstrip("\n")
        if not out.startswith("ok"):
            raise RuntimeError(f"{line.split(' ')[0]}: {out}")
        return out[3:]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


class ProcessPeer:
    """Our document (in crdt_tool) or a Yjs document (in yjs_peer.js). `path` arguments name a
    shared type: a root ("m") or a root with its kind and steps into nested types
    ("m:map/k1/0"; a step is a map key, an array index or a text embed offset)."""

    def __init__(self, process, name, client_id, exact_numbers=False):
        self.p = process
        self.name = name
        self.client_id = client_id
        # Our tool reports numbers as they are held (integer or float); Yjs holds JavaScript
        # numbers, which do not tell a whole float from an integer.
        self.exact_numbers = exact_numbers
        self.p.call(f"new {name} {client_id}")

    def map_set(self, key, value, path="m"):
        if isinstance(value, (bytes, bytearray)):
            self.p.call(f"mapsetbin {self.name} {path} {key} {bytes(value).hex()}")
        else:
            self.p.call(f"mapset {self.name} {path} {key} {json.dumps(value)}")

    def map_set_type(self, key, kind, path="m"):
        self.p.call(f"mapsettype {self.name} {path} {key} {kind}")

    def map_del(self, key, path="m"):
        self.p.call(f"mapdel {self.name} {path} {key}")

    def arr_insert(self, index, values, path="a"):
        self.p.call(f"arrins {self.name} {path} {index} {json.dumps(values)}")

    def arr_insert_type(self, index, kind, path="a"):
        self.p.call(f"arrinstype {self.name} {path} {index} {kind}")

    def arr_delete(self, index, length, path="a"):
        self.p.call(f"arrdel {self.name} {path} {index} {length}")

    def update(self, sv=None):
        return bytes.fromhex(self.p.call(f"update {self.name} {sv.hex() if sv else ''}".rstrip()))

    # Texts (root "t" unless a path is given). Attributes None inherit the formatting in effect
    # at the index.
    def text_insert(self, index, text, attrs=None, root="t"):
        self.p.call(f"txtins {self.name} {root} {index} {attrs_arg(attrs)} {json.dumps(text)}")

    def text_embed(self, index, value, attrs=None, root="t"):
        self.p.call(f"txtembed {self.name} {root} {index} {attrs_arg(attrs)} {json.dumps(value)}")

    def embed_set(self, index, key, value, root="t"):
        self.p.call(f"embedset {self.name} {root} {index} {key} {json.dumps(value)}")

    def text_format(self, index, length, attrs, root="t"):
        self.p.call(f"txtfmt {self.name} {root} {index} {length} {attrs_arg(attrs)}")

    def text_delete(self, index, length, root="t"):
        self.p.call(f"txtdel {self.name} {root} {index} {length}")

    def text_delta(self, root="t", exact=False):
        return typed(json.loads(self.p.call(f"txt {self.name} {root}")), exact and self.exact_numbers)

    def map_text(self, root, key):
        """(Yjs only) The characters of the text under `key` of the root map `root`."""
        return json.loads(self.p.call(f"maptxt {self.name} {root} {key}"))

    def cross_insert(self, root, left, index, right, client, text):
        """(Yjs only) The update of `client` inserting `text` after the character before `index`
        of the text under key `left` of the root map `root`, with the first character of the text
        under key `right` as its right origin, as a replica sends that placed earlier items apart
        from where this one did; not applied."""
        return bytes.fromhex(self.p.call(f"crossins {self.name} {root} {left} {index} {right} {client} "
                                         f"{json.dumps(text)}"))

    def text_len(self, root="t"):
        return int(self.p.call(f"txtlen {self.name} {root}"))

    # Undo manager over the given roots ("name:kind"), tracking the edits above. Ours collects
    # what the steps a new change clears kept unless `keep_released` (Yjs keeps it).
    def undo_manager(self, timeout, *roots, keep_released=False):
        command = "undonewkept" if keep_released else "undonew"
        self.p.call(f"{command} {self.name} {timeout} {' '.join(roots)}")

    def tick(self, ms):
        self.p.call(f"tick {self.name} {ms}")

    def undo(self):
        return self.p.call(f"undo {self.name}") == "1"

    def redo(self):
        return self.p.call(f"redo {self.name}") == "1"

    def barrier(self):
        self.p.call(f"barrier {self.name}")

    def can_undo_redo(self):
        u, r = self.p.call(f"canundo {self.name}").split(" ")
        return u == "1", r == "1"

    def present(self, client, clock):
        return self.p.call(f"present {self.name} {client} {clock}") == "1"

    def apply(self, update):
        return self.p.call(f"apply {self.name} {update.hex()}")

    def state_vector(self):
        return bytes.fromhex(self.p.call(f"sv {self.name}"))

    def delete_set(self):
        return delete_set_form(json.loads(self.p.call(f"ds {self.name}")))

    def pending(self):
        return self.p.call(f"pending {self.name}") == "1"

    def raw_content(self):
        """The roots as typed JSON: {"m": {"$map": ..}, "a": {"$array": ..}}."""
        return json.loads(self.p.call(f"json {self.name} m:map a:array"))

    def content(self, exact=False):
        return typed(self.raw_content(), exact and self.exact_numbers)

    def check(self):
        self.p.call(f"check {self.name}")


class PycrdtPeer:
    """A pycrdt document. pycrdt 0.14 integrates a struct that follows a missing clock of its
    client instead of holding it pending, so with an `inspector` (a crdt_tool process, which
    reads what an update holds) updates are held back until they start within the clocks this
    document has, and updates with gaps inside (merged ones) are not given to it at all; it
    still receives every raw update, so it converges."""

    def __init__(self, client_id, inspector=None):
        import pycrdt

        self.pycrdt = pycrdt
        self.client_id = client_id
        self.exact_numbers = False
        self.inspector = inspector
        self.held = []
        self.doc = pycrdt.Doc(client_id=client_id)
        self.m = self.doc.get("m", type=pycrdt.Map)
        self.a = self.doc.get("a", type=pycrdt.Array)

    def _find(self, path, kind):
        steps = path.split("/")
        name, _, root_kind = steps[0].partition(":")
        kinds = {"map": self.pycrdt.Map, "array": self.pycrdt.Array, "text": self.pycrdt.Text}
        t = self.doc.get(name, type=kinds[root_kind or kind])
        for step in steps[1:]:
            if isinstance(t, self.pycrdt.Map):
                t = t[step]
            elif isinstance(t, self.pycrdt.Array):
                t = t[int(step)]
            else:
                t = self._embed_at(t, int(step))
        assert isinstance(t, kinds[kind]), (path, kind)
        return t

    def _new(self, kind):
        return {"map": self.pycrdt.Map, "array": self.pycrdt.Array, "text": self.pycrdt.Text}[kind]()

    def map_set(self, key, value, path="m"):
        self._find(path, "map")[key] = bytes(value) if isinstance(value, (bytes, bytearray)) else value

    def map_set_type(self, key, kind, path="m"):
        self._find(path, "map")[key] = self._new(kind)

    def map_del(self, key, path="m"):
        m = self._find(path, "map")
        if key in m:
            del m[key]

    def arr_insert(self, index, values, path="a"):
        a = self._find(path, "array")
        with self.doc.transaction():
            for i, v in enumerate(values):
                a.insert(index + i, v)

    def arr_insert_type(self, index, kind, path="a"):
        self._find(path, "array").insert(index, self._new(kind))

    def arr_delete(self, index, length, path="a"):
        del self._find(path, "array")[index:index + length]

    def update(self, sv=None):
        return self.doc.get_update(sv) if sv else self.doc.get_update()

    def _text(self, root):
        return self._find(root, "text")

    def _embed_at(self, text, index):
        at = 0
        for insert, _attrs in text.diff():
            if isinstance(insert, str):
                at += len(insert.encode("utf-16-le")) // 2
            else:
                if at == index:
                    return insert
                at += 1
        return None

    def _offset(self, index, root):
        """pycrdt's texts count UTF-8 bytes: the byte offset of a UTF-16 offset."""
        units = offset = 0
        for insert, _attrs in self._text(root).diff():
            chars = insert if isinstance(insert, str) else [None]
            for ch in chars:
                if units >= index:
                    break
                units += 1 if ch is None or ord(ch) < 0x10000 else 2
                offset += 1 if ch is None else len(ch.encode("utf-8"))
        if units != index:
            raise ValueError(f"offset {index} splits a character")
        return offset

    def text_insert(self, index, text, attrs=None, root="t"):
        self._text(root).insert(self._offset(index, root), text, attrs)

    def text_embed(self, index, value, attrs=None, root="t"):
        if isinstance(value, dict) and list(value) == ["$map"]:
            value = self.pycrdt.Map(value["$map"])
        self._text(root).insert_embed(self._offset(index, root), value, attrs or {})

    def embed_set(self, index, key, value, root="t"):
        self._embed_at(self._text(root), index)[key] = value

    def text_format(self, index, length, attrs, root="t"):
        self._text(root).format(self._offset(index, root), self._offset(index + length, root), attrs)

    def text_delete(self, index, length, root="t"):
        del self._text(root)[self._offset(index, root):self._offset(index + length, root)]

    def _delta(self, text):
        out = []
        for insert, attrs in text.diff():
            op = {"insert": insert if isinstance(insert, str) else self._dump(insert)}
            if attrs:
                op["attributes"] = {k: self._dump(v) for k, v in attrs.items()}
            out.append(op)
        return out

    def _dump(self, v):
        """Typed content in the form the process peers write it."""
        pycrdt = self.pycrdt
        if isinstance(v, pycrdt.Map):
            return {"$map": {k: self._dump(v[k]) for k in sorted(v.keys())}}
        if isinstance(v, pycrdt.Array):
            return {"$array": [self._dump(x) for x in v]}
        if isinstance(v, pycrdt.Text):
            return {"$text": self._delta(v)}
        if isinstance(v, (bytes, bytearray)):
            return {"$bytes": bytes(v).hex()}
        if isinstance(v, dict):
            return {k: self._dump(x) for k, x in v.items()}
        if isinstance(v, (list, tuple)):
            return [self._dump(x) for x in v]
        return v

    def text_delta(self, root="t", exact=False):
        return typed(self._delta(self._text(root)))

    def text_len(self, root="t"):
        n = 0
        for insert, _attrs in self._text(root).diff():
            n += len(insert.encode("utf-16-le")) // 2 if isinstance(insert, str) else 1
        return n

    def apply(self, update):
        if self.inspector is None:
            self.doc.apply_update(update)
            return
        self.held.append(update)
        progress = True
        while progress:
            progress = False
            state = decode_state_vector(self.state_vector())
            for u in list(self.held):
                info = json.loads(self.inspector.call(f"inspect {u.hex()}"))
                if any(skips for _c, _first, _end, skips in info["clients"]):
                    self.held.remove(u)  # gaps inside: the raw updates bring the same
                elif all(first <= state.get(c, 0) for c, first, _end, _skips in info["clients"]):
                    self.held.remove(u)
                    self.doc.apply_update(u)
                    progress = True
                    break

    def state_vector(self):
        return self.doc.get_state()

    def delete_set(self):
        return delete_set_form(json.loads(self.inspector.call(f"inspect {self.update().hex()}"))["ds"])

    def pending(self):
        return None

    def raw_content(self):
        return {"m": self._dump(self.m), "a": self._dump(self.a)}

    def content(self, exact=False):
        return typed(self.raw_content())

    def check(self):
        pass


def attrs_arg(attrs):
    return "-" if attrs is None else json.dumps(attrs, separators=(",", ":"))


def merge_chunks(delta):
    """Joins neighbouring string chunks with equal attributes (for peers that split chunks
    at marks that change nothing)."""
    out = []
    for op in delta:
        if (out and isinstance(op["insert"], str) and isinstance(out[-1]["insert"], str)
                and op.get("attributes") == out[-1].get("attributes")):
            out[-1] = dict(out[-1], insert=out[-1]["insert"] + op["insert"])
        else:
            out.append(op)
    return out


def typed(v, exact=False):
    """Comparable typed form of dumped content. Shared types stay tagged ({"$map": ..},
    {"$array": ..}, {"$text": ..}) and so do byte buffers and bigints, so none of them equals a
    plain object; booleans, integers and floats become tagged pairs, so that true never equals 1.
    With `exact` integers and floats stay apart, as our document holds them; otherwise both are
    numbers, as a JavaScript peer and pycrdt (which reads every number as a float) see them."""
    if isinstance(v, dict):
        return {k: typed(x, exact) for k, x in v.items()}
    if isinstance(v, (list, tuple)):
        return [typed(x, exact) for x in v]
    if isinstance(v, bool):
        return ("bool", v)
    if isinstance(v, int):
        return ("int", v) if exact else ("number", float(v))
    if isinstance(v, float):
        return ("float", v) if exact else ("number", v)
    return v


def delete_set_form(ds):
    """A delete set as {client: [(clock, end)...]}, ranges sorted and joined where they touch."""
    out = {}
    for client, ranges in ds:
        joined = []
        for clock, length in sorted(ranges):
            if length == 0:
                continue
            if joined and clock <= joined[-1][1]:
                joined[-1] = (joined[-1][0], max(joined[-1][1], clock + length))
            else:
                joined.append((clock, clock + length))
        if joined:
            out[client] = joined
    return out


def read_var_uint(data, pos):
    n = shift = 0
    while True:
        b = data[pos]
        pos += 1
        n |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return n, pos


def decode_state_vector(data):
    count, pos = read_var_uint(data, 0)
    sv = {}
    for _ in range(count):
        client, pos = read_var_uint(data, pos)
        clock, pos = read_var_uint(data, pos)
        sv[client] = clock
    assert pos == len(data)
    return sv


class Mixer:
    """Merges updates into one and trims an update of what a state vector has, with Yjs (the
    reference for both); without Yjs updates travel as they are."""

    def __init__(self, yjs_process=None):
        self.p = yjs_process

    def merge(self, updates):
        if self.p is None or len(updates) < 2:
            return updates
        return [bytes.fromhex(self.p.call("merge " + " ".join(u.hex() for u in updates)))]

    def trim(self, update, sv):
        if self.p is None:
            return update
        return bytes.fromhex(self.p.call(f"diffupdate {update.hex()} {sv.hex()}"))


def exchange_in_random_orders(rng, peers, rounds, edit, mixer=None):
    """Rounds of concurrent edits: each peer makes one to three edits (`edit(peer)`), whose
    updates go to every other peer's inbox; then each peer gets a random part of its inbox,
    shuffled, some updates twice, some merged into one and some trimmed of what it already has
    (pycrdt gets raw updates only, see PycrdtPeer), and now and then another peer's whole state
    beyond a state vector this peer had some rounds ago; then it checks its store, while the
    rest of the inbox waits. At the end every outstanding update is delivered in random order."""
    mixer = mixer or Mixer()
    inboxes = [[] for _ in peers]
    stale = [peer.state_vector() for peer in peers]
    for _round in range(rounds):
        for i, peer in enumerate(peers):
            for _ in range(rng.randrange(1, 4)):
                before = peer.state_vector()
                edit(peer)
                delta = peer.update(before)
                for j in range(len(peers)):
                    if j != i:
                        inboxes[j].append(delta)
        for j, peer in enumerate(peers):
            rng.shuffle(inboxes[j])
            cut = rng.randrange(len(inboxes[j]) + 1)
            batch, inboxes[j] = inboxes[j][:cut], inboxes[j][cut:]
            batch += rng.sample(batch, min(2, len(batch)))
            raw_only = isinstance(peer, PycrdtPeer)
            k = 0
            while k < len(batch):
                if not raw_only and rng.random() < 0.25:
                    group = batch[k:k + rng.randrange(2, 5)]
                    k += len(group)
                    for u in mixer.merge(group):
                        peer.apply(u)
                elif not raw_only and rng.random() < 0.25:
                    peer.apply(mixer.trim(batch[k], peer.state_vector()))
                    k += 1
                else:
                    peer.apply(batch[k])
                    k += 1
            if rng.random() < 0.3:
                src = rng.choice([p for p in peers if p is not peer])
                peer.apply(src.update(stale[j]))
            if rng.random() < 0.3:
                stale[j] = peer.state_vector()
            peer.check()
    for j, peer in enumerate(peers):
        rng.shuffle(inboxes[j])
        for u in inboxes[j]:
            peer.apply(u)


DECK_ROOTS = ("pptx:meta", "pptx:slides", "pptx:shapes", "pptx:stories", "pptx:comments")


def deck_document(update):
    """A deck replica's document as plain values (its record maps and slide order), read through
    pycrdt from its whole state, so that decks, pycrdt and Yjs replicas compare alike."""
    import pycrdt

    doc = pycrdt.Doc()
    doc.apply_update(update)
    out = {name: doc.get(name, type=pycrdt.Map).to_py() for name in DECK_ROOTS}
    out["order"] = doc.get("pptx:slide-order", type=pycrdt.Array).to_py()
    return out
