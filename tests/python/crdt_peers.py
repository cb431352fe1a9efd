"""Peers for the collaborative-document interop tests: our document (through the test-only
crdt_tool), Yjs (through node and tests/python/js/yjs_peer.js) and pycrdt, behind one small
interface so a test can mix them freely."""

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


def yjs_available():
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
    def __init__(self, process, name, client_id):
        self.p = process
        self.name = name
        self.client_id = client_id
        self.p.call(f"new {name} {client_id}")

    def map_set(self, key, value):
        if isinstance(value, (bytes, bytearray)):
            self.p.call(f"mapsetbin {self.name} m {key} {bytes(value).hex()}")
        else:
            self.p.call(f"mapset {self.name} m {key} {json.dumps(value)}")

    def map_set_type(self, key, kind):
        self.p.call(f"mapsettype {self.name} m {key} {kind}")

    def map_del(self, key):
        self.p.call(f"mapdel {self.name} m {key}")

    def arr_insert(self, index, values):
        self.p.call(f"arrins {self.name} a {index} {json.dumps(values)}")

    def arr_delete(self, index, length):
        self.p.call(f"arrdel {self.name} a {index} {length}")

    def update(self, sv=None):
        return bytes.fromhex(self.p.call(f"update {self.name} {sv.hex() if sv else ''}".rstrip()))

    # Texts (root "t"). Attributes None inherit the formatting in effect at the index.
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

    def text_delta(self, root="t"):
        return normalize(json.loads(self.p.call(f"txt {self.name} {root}")))

    def text_len(self, root="t"):
        return int(self.p.call(f"txtlen {self.name} {root}"))

    # Undo manager over the given roots ("name:kind"), tracking the edits above.
    def undo_manager(self, timeout, *roots):
        self.p.call(f"undonew {self.name} {timeout} {' '.join(roots)}")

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

    def pending(self):
        return self.p.call(f"pending {self.name}") == "1"

    def content(self):
        return normalize(json.loads(self.p.call(f"json {self.name} m:map a:array")))

    def check(self):
        self.p.call(f"check {self.name}")


class PycrdtPeer:
    def __init__(self, client_id):
        import pycrdt

        self.pycrdt = pycrdt
        self.client_id = client_id
        self.doc = pycrdt.Doc(client_id=client_id)
        self.m = self.doc.get("m", type=pycrdt.Map)
        self.a = self.doc.get("a", type=pycrdt.Array)

    def map_set(self, key, value):
        self.m[key] = bytes(value) if isinstance(value, (bytes, bytearray)) else value

    def map_set_type(self, key, kind):
        self.m[key] = self.pycrdt.Array() if kind == "array" else self.pycrdt.Map()

    def map_del(self, key):
        if key in self.m:
            del self.m[key]

    def arr_insert(self, index, values):
        with self.doc.transaction():
            for i, v in enumerate(values):
                self.a.insert(index + i, v)

    def arr_delete(self, index, length):
        del self.a[index:index + length]

    def update(self, sv=None):
        return self.doc.get_update(sv) if sv else self.doc.get_update()

    def _text(self, root):
        return self.doc.get(root, type=self.pycrdt.Text)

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
        at = 0
        for insert, _attrs in self._text(root).diff():
            if isinstance(insert, str):
                at += len(insert.encode("utf-16-le")) // 2
            else:
                if at == index:
                    insert[key] = value
                    return
                at += 1

    def text_format(self, index, length, attrs, root="t"):
        self._text(root).format(self._offset(index, root), self._offset(index + length, root), attrs)

    def text_delete(self, index, length, root="t"):
        del self._text(root)[self._offset(index, root):self._offset(index + length, root)]

    def text_delta(self, root="t"):
        out = []
        for insert, attrs in self._text(root).diff():
            if isinstance(insert, self.pycrdt.Map):
                insert = {"$map": insert.to_py()}
            op = {"insert": insert}
            if attrs:
                op["attributes"] = attrs
            out.append(op)
        return normalize(out)

    def text_len(self, root="t"):
        n = 0
        for insert, _attrs in self._text(root).diff():
            n += len(insert.encode("utf-16-le")) // 2 if isinstance(insert, str) else 1
        return n

    def apply(self, update):
        self.doc.apply_update(update)

    def state_vector(self):
        return self.doc.get_state()

    def pending(self):
        return None

    def content(self):
        return normalize({"m": self.m.to_py(), "a": self.a.to_py()})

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


def normalize(v):
    """Plain comparable form: numbers as floats, bytes as {"$bytes": hex}, key order dropped."""
    if isinstance(v, dict):
        if set(v) == {"$bytes"}:
            return ("bytes", v["$bytes"])
        return {k: normalize(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)):
        return [normalize(x) for x in v]
    if isinstance(v, (bytes, bytearray)):
        return ("bytes", bytes(v).hex())
    if isinstance(v, bool) or v is None or isinstance(v, str):
        return v
    if isinstance(v, (int, float)):
        return float(v)
    return v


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


def exchange_in_random_orders(rng, peers, rounds, edit):
    """Rounds of concurrent edits: each peer makes one to three edits (`edit(peer)`), whose
    updates go to every other peer's inbox; then each peer gets a random part of its inbox,
    shuffled, some updates twice, and checks its store, while the rest waits. At the end every
    outstanding update is delivered in random order."""
    inboxes = [[] for _ in peers]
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
            for u in batch:
                peer.apply(u)
            peer.check()
    for j, peer in enumerate(peers):
        rng.shuffle(inboxes[j])
        for u in inboxes[j]:
            peer.apply(u)
