#!/usr/bin/env python3
"""ZIP package throughput on the corpus decks: our reader and preserving writer against zipfile.

Runs the zip_bench program over the decks in ../shared/corpus/ and times Python's zipfile on the
same work (reading every entry; writing every entry back, which zipfile can only do by
recompressing), best of several passes each, and prints MB/s and the ratios.
Usage: bench/zip_corpus.py [--build-dir DIR] [--corpus DIR] [--repeats N]
"""
import argparse
import io
import json
import os
import pathlib
import subprocess
import sys
import time
import zipfile

REPO = pathlib.Path(__file__).resolve().parent.parent


def readable_by_zipfile(decks):
    """The decks zipfile can read; the others are reported and left out of both sides."""
    out = []
    for deck in decks:
        try:
            with zipfile.ZipFile(deck) as z:
                for info in z.infolist():
                    z.read(info)
            out.append(deck)
        except Exception as exc:  # a broken deck is reported, not fatal
            print(f"{deck.name}: zipfile cannot read it ({type(exc).__name__}: {exc}); skipped")
    return out


def time_zipfile(decks, repeats):
    datas = [d.read_bytes() for d in decks]
    best_read = best_write = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        contents = []
        for data in datas:
            with zipfile.ZipFile(io.BytesIO(data)) as z:
                contents.append([(i, z.read(i)) for i in z.infolist() if not i.is_dir()])
        best_read = min(best_read, time.perf_counter() - start)
        start = time.perf_counter()
        for entries in contents:
            out = io.BytesIO()
            with zipfile.ZipFile(out, "w") as z:
                for info, payload in entries:
                    z.writestr(info, payload)
        best_write = min(best_write, time.perf_counter() - start)
    return best_read, best_write


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.environ.get("QP_BUILD_DIR", str(REPO / "build")))
    ap.add_argument("--corpus", default=str(REPO.parent / "shared" / "corpus"))
    ap.add_argument("--repeats", type=int, default=10)
    args = ap.parse_args()

    decks = readable_by_zipfile(sorted(pathlib.Path(args.corpus).glob("*.pptx")))
    if not decks:
        print(f"zip_corpus: no readable decks in {args.corpus}; skipped")
        return 0
    tool = pathlib.Path(args.build_dir) / "bench" / "zip_bench"
    if not tool.exists():
        print(f"zip_corpus: {tool} not built; skipped")
        return 0
    res = subprocess.run([str(tool), str(args.repeats), *map(str, decks)], capture_output=True, text=True)
    if res.returncode != 0:
        print(res.stderr, file=sys.stderr)
        return 1
    sys.stderr.write(res.stderr)
    ours = json.loads(res.stdout)
    refused = {pathlib.Path(p).name for p in ours["skipped"]}
    decks = [d for d in decks if d.name not in refused]
    py_read, py_write = time_zipfile(decks, args.repeats)
    mb = ours["inflatedBytes"] / 1e6
    src_mb = ours["sourceBytes"] / 1e6
    print(f"{ours['decks']} decks, {src_mb:.1f} MB stored, {mb:.1f} MB inflated")
    print(f"read:  ours {mb / ours['readSeconds']:8.1f} MB/s   zipfile {mb / py_read:8.1f} MB/s   "
          f"ratio {py_read / ours['readSeconds']:.2f}x")
    print(f"write: ours {src_mb / ours['writeSeconds']:8.1f} MB/s   zipfile {src_mb / py_write:8.1f} MB/s   "
          f"ratio {py_write / ours['writeSeconds']:.2f}x "
          "(not like for like: ours copies unchanged entries raw, zipfile recompresses them)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
