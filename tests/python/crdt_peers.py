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
