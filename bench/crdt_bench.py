"""Collaborative document against pycrdt on the same workloads: one update holding 100000 map
entries and 10000 texts is loaded into a fresh document, the whole state is encoded, that
encoding is applied to another fresh document, and a diff beyond a half state vector is
encoded. Prints best-of-N times and the ratios pycrdt / ours (above 1 means ours is faster)."""

import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pycrdt

REPEATS = 5


def build_update():
    doc = pycrdt.Doc(client_id=424242)
    m = doc.get("entries", type=pycrdt.Map)
    texts = doc.get("texts", type=pycrdt.Map)
    with doc.transaction():
        for i in range(100000):
            m[f"key{i}"] = {"n": i, "s": f"value {i}"} if i % 3 == 0 else f"value {i}"
    with doc.transaction():
        for i in range(10000):
            texts[f"t{i}"] = pycrdt.Text(f"story {i}: the quick brown fox jumps over the lazy dog")
    return doc.get_update()


def half_state_vector(sv_bytes):
    def read(data, pos):
        n = shift = 0
        while True:
            b = data[pos]
            pos += 1
            n |= (b & 0x7F) << shift
            shift += 7
            if b < 0x80:
                return n, pos

    def write(n, out):
        while n > 0x7F:
            out.append(0x80 | (n & 0x7F))
            n >>= 7
        out.append(n)

    count, pos = read(sv_bytes, 0)
    out = bytearray()
    write(count, out)
    for _ in range(count):
        client, pos = read(sv_bytes, pos)
        clock, pos = read(sv_bytes, pos)
        write(client, out)
        write(clock // 2, out)
    return bytes(out)


def time_pycrdt(update):
    best = {"load_ms": 1e300, "encode_ms": 1e300, "apply_ms": 1e300, "diff_ms": 1e300}
    for _ in range(REPEATS):
        t0 = time.perf_counter()
        doc = pycrdt.Doc(client_id=1)
        doc.apply_update(update)
        t1 = time.perf_counter()
        whole = doc.get_update()
        t2 = time.perf_counter()
        copy = pycrdt.Doc(client_id=2)
        copy.apply_update(whole)
        t3 = time.perf_counter()
        half = half_state_vector(doc.get_state())
        t4 = time.perf_counter()
        doc.get_update(half)
        t5 = time.perf_counter()
        for k, v in (("load_ms", t1 - t0), ("encode_ms", t2 - t1), ("apply_ms", t3 - t2), ("diff_ms", t5 - t4)):
            best[k] = min(best[k], v * 1000)
        # Free this pass's documents outside the timers, so that the next load and apply do not
        # pay for releasing them.
        del doc, copy
    return best


def main():
    build = os.environ.get("QP_BUILD_DIR")
    exe = Path(build) / "bench" / "crdt_bench" if build else None
    if exe is None or not exe.exists():
        print("crdt_bench not built; set QP_BUILD_DIR")
        return 0
    update = build_update()
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        f.write(update)
        path = f.name
    try:
        ours = json.loads(subprocess.run([str(exe), path, str(REPEATS)], check=True, capture_output=True,
                                         text=True).stdout)
    finally:
        os.unlink(path)
    theirs = time_pycrdt(update)
    print(f"update: {len(update)} bytes")
    for k in ("load_ms", "encode_ms", "apply_ms", "diff_ms"):
        ratio = theirs[k] / ours[k] if ours[k] > 0 else float("inf")
        print(f"{k:10s} ours {ours[k]:9.2f}  pycrdt {theirs[k]:9.2f}  ratio {ratio:6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
