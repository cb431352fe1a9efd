#!/usr/bin/env python3
"""Memory of one very large slide, beside python-pptx: a generated deck of one slide of N text
shapes (default 150,000; bench/_large_decks.py), each side in a process of its own.
  - the peak resident memory (VmHWM) of opening the deck (every resource limit raised) and
    reading every slide's text (`[s.text for s in deck]`), against python-pptx opening it and
    reading every text frame (bench/api_open.py's walk);
  - what a `snapshot()` taken after that read adds: the heap it holds (bytes in use by malloc,
    after against before) and the peak's rise;
  - the heap in use after opening, and after the read.
Prints one line per side and the ratio of the peaks (python-pptx / ours; above 1: we take less).
Usage: bench/large_slide_memory.py [--shapes N] [--work DIR]   (the deck is kept in DIR when given)
"""
import argparse
import pathlib
import subprocess
import sys
import tempfile

BENCH = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH))

# Run in a fresh interpreter: argv = [deck path, bench folder]. Prints "key value" lines.
OURS = r"""
import ctypes, sys
sys.path.insert(0, sys.argv[2])
import _quorvel_pptx as qp
from slide_access import RAISED_LIMITS

libc = ctypes.CDLL("libc.so.6")
class Info(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks",
                                               "fsmblks", "uordblks", "fordblks", "keepcost")]
libc.mallinfo2.restype = Info
def heap():
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd
def peak():
    return next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmHWM:"))

start = heap()
deck = qp.Presentation.open_path(sys.argv[1], limits=RAISED_LIMITS)
print("open_heap", heap() - start)
print("open_peak", peak())
texts = [s.text for s in deck]
print("read_heap", heap() - start)
print("read_peak", peak())
before = heap()
snap = deck.snapshot()
print("snapshot_heap", heap() - before)
print("snapshot_peak", peak())
"""

THEIRS = r"""
import sys
sys.path.insert(0, sys.argv[2])
from api_open import theirs_read
texts = theirs_read(sys.argv[1])
print("read_peak", next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmHWM:")))
"""


def run(code, path):
    res = subprocess.run([sys.executable, "-c", code, str(path), str(BENCH)], capture_output=True, text=True)
    if res.returncode != 0:
        raise RuntimeError(res.stderr.strip().splitlines()[-1] if res.stderr.strip() else "failed")
    return {k: int(v) for k, v in (line.split() for line in res.stdout.split("\n") if line.strip())}


def many_shapes_deck(path, shapes):
    from _large_decks import base_deck, many_shapes_body, replace_slides

    if not path.exists():
        path.write_bytes(replace_slides(base_deck(1), lambda n: many_shapes_body(shapes)))
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shapes", type=int, default=150000)
    ap.add_argument("--work", default=None)
    args = ap.parse_args()
    try:
        import pptx  # noqa: F401

        import _quorvel_pptx  # noqa: F401
    except ImportError as exc:
        print(f"large_slide_memory: {exc}; skipped")
        return 0
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(args.work or tmp)
        work.mkdir(parents=True, exist_ok=True)
        path = many_shapes_deck(work / f"one-slide-{args.shapes}-shapes.pptx", args.shapes)
        ours = run(OURS, path)
        theirs = run(THEIRS, path)
    mb = 1e6
    print(f"one slide of {args.shapes} text shapes: open and read every text, peak resident memory")
    print(f"{'side':12} {'peak MB':>8} {'open peak':>10} {'open heap':>10} {'read heap':>10} "
          f"{'snapshot heap':>14} {'snapshot peak':>14}")
    print(f"{'ours':12} {ours['read_peak'] / mb:8.0f} {ours['open_peak'] / mb:10.0f} {ours['open_heap'] / mb:10.0f} "
          f"{ours['read_heap'] / mb:10.0f} {ours['snapshot_heap'] / mb:14.0f} {ours['snapshot_peak'] / mb:14.0f}")
    print(f"{'python-pptx':12} {theirs['read_peak'] / mb:8.0f}")
    print(f"peak, python-pptx / ours: {theirs['read_peak'] / ours['read_peak']:.2f}; "
          f"snapshot adds {ours['snapshot_heap'] / args.shapes:.0f} bytes a shape")
    return 0


if __name__ == "__main__":
    sys.exit(main())
