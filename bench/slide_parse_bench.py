#!/usr/bin/env python3
"""Slide content parsing: our slide, layout and master parsers against python-pptx.

Runs the slide_parse_bench program over the decks of the given folders (default
../shared/corpus/) and prints its throughput over the content parts (MB/s and parts/s). Then
times python-pptx on the same decks: open the deck, then walk every master, layout and slide,
every shape (into groups), every text frame's paragraphs and runs, every table cell's text and
every notes text. Our side of the comparison is a whole pass per deck (archive, relationship
parts and every content part into the model); both sides take the best of several passes. Prints
one line per deck with both times and the ratio (python-pptx time / ours; above 1 means we are
faster), then the totals.
Usage: bench/slide_parse_bench.py [--build-dir DIR] [--repeats N] [DIR ...]
"""
import argparse
import os
import pathlib
import subprocess
import sys

REPO = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "bench"))

from _pptx_baseline import python_pptx_ms  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.environ.get("QP_BUILD_DIR", str(REPO / "build")))
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("dirs", nargs="*", default=[str(REPO.parent / "shared" / "corpus")])
    args = ap.parse_args()

    dirs = [d for d in args.dirs if pathlib.Path(d).is_dir()]
    if not dirs:
        print("no deck folders; skipped")
        return 0
    tool = pathlib.Path(args.build_dir) / "bench" / "slide_parse_bench"
    if not tool.exists():
        print(f"{tool} not built; skipped")
        return 0
    try:
        import pptx  # noqa: F401
    except ImportError:
        print("python-pptx not installed; skipped")
        return 0

    res = subprocess.run([str(tool), "--best-of", str(args.repeats), *dirs],
                         capture_output=True, text=True)
    if res.returncode != 0:
        print(res.stderr, file=sys.stderr)
        return 1
    ours = {}
    for line in res.stdout.splitlines():
        fields = line.split("\t")
        if fields[0] == "total":
            _, decks, parts, size, parse_ms, deck_ms, mbps, parts_per_s = fields
            print(f"our content parse: {decks}; {parts} parts, {int(size) / 1e6:.2f} MB in "
                  f"{float(parse_ms):.3f} ms: {mbps}, {parts_per_s}")
            continue
        name, status, parts, size, parse_ms, deck_ms = fields
        ours[name] = (status, float(deck_ms))

    paths = {}
    for d in dirs:
        for p in pathlib.Path(d).glob("*.pptx"):
            paths[p.name] = p

    total_ours = total_theirs = 0.0
    print(f"{'deck':40} {'ours ms':>10} {'python-pptx ms':>15} {'ratio':>8}")
    for name in sorted(ours):
        status, ms = ours[name]
        if status != "ok":
            print(f"{name:40} {'error: ' + status}")
            continue
        try:
            theirs = python_pptx_ms(paths[name], args.repeats)
        except Exception as exc:  # python-pptx refuses some decks; report and go on
            print(f"{name:40} {ms:10.3f} {'failed: ' + type(exc).__name__:>15}")
            continue
        total_ours += ms
        total_theirs += theirs
        print(f"{name:40} {ms:10.3f} {theirs:15.3f} {theirs / ms if ms > 0 else float('inf'):8.2f}")
    if total_ours > 0:
        print(f"{'total':40} {total_ours:10.3f} {total_theirs:15.3f} {total_theirs / total_ours:8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
