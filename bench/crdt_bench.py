"""Collaborative document against pycrdt on the same workloads: one update holding 100000 map
entries and 10000 texts is loaded into a fresh document, the whole state is encoded, that
encoding is applied to another fresh document, and a diff beyond a half state vector is
encoded. Each side runs in a fresh process of its own and frees its documents after each run,
outside the timed steps. Prints the cold time (the first run) and the median of the warm runs,
the ratios pycrdt / ours (above 1 means ours is faster), and each side's peak resident memory
above what it held before the first run."""

import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPEATS = 7
STEPS = ("load_ms", "encode_ms", "apply_ms", "diff_ms")


def build_update():
    import pycrdt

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


def peak_rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def pycrdt_runs(path, repeats):
    """The pycrdt side, run in a child process: the same steps and output as crdt_bench."""
    import pycrdt

    update = Path(path).read_bytes()
    base = peak_rss_mb()
    times = {k: [] for k in STEPS}
    for _ in range(repeats):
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
        for k, v in zip(STEPS, (t1 - t0, t2 - t1, t3 - t2, t5 - t4)):
            times[k].append(v * 1000)
        del doc, copy, whole  # freed outside the timed steps, as the other side does
    times["base_rss_mb"] = base
    times["peak_rss_mb"] = peak_rss_mb()
    return times


def summary(runs):
    """Cold (first run) and warm (median of the others) milliseconds of every step."""
    return {k: (runs[k][0], statistics.median(runs[k][1:] or runs[k])) for k in STEPS}


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--pycrdt":
        print(json.dumps(pycrdt_runs(sys.argv[2], int(sys.argv[3]))))
        return 0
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
        run = lambda argv: json.loads(subprocess.run(argv, check=True, capture_output=True, text=True).stdout)
        ours = run([str(exe), path, str(REPEATS)])
        theirs = run([sys.executable, __file__, "--pycrdt", path, str(REPEATS)])
    finally:
        os.unlink(path)
    print(f"update: {len(update)} bytes; {REPEATS} runs each, cold = first run, warm = median of the rest")
    a, b = summary(ours), summary(theirs)
    for k in STEPS:
        (oc, ow), (tc, tw) = a[k], b[k]
        print(f"{k:10s} cold ours {oc:8.2f}  pycrdt {tc:8.2f}  ratio {tc / oc:5.2f}   "
              f"warm ours {ow:8.2f}  pycrdt {tw:8.2f}  ratio {tw / ow:5.2f}")
    for name, r in (("ours", ours), ("pycrdt", theirs)):
        print(f"peak memory {name:6s} {r['peak_rss_mb']:8.1f} MB ({r['peak_rss_mb'] - r['base_rss_mb']:.1f} MB above start)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
