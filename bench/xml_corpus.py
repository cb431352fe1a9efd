#!/usr/bin/env python3
"""XML reader throughput on the corpus decks: our reader+tree against lxml.etree.fromstring.

Extracts every XML part (*.xml, *.rels) of the decks in ../shared/corpus/, runs the xml_bench
program over them and times lxml on the same parts, best of several passes each, and prints MB/s
and the ratio. Usage: bench/xml_corpus.py [--build-dir DIR] [--corpus DIR] [--repeats N]
"""
import argparse
import json
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

REPO = pathlib.Path(__file__).resolve().parent.parent


def xml_parts(corpus):
    parts = []
    for deck in sorted(corpus.glob("*.pptx")):
        try:
            with zipfile.ZipFile(deck) as z:
                for info in z.infolist():
                    if info.filename.endswith((".xml", ".rels")):
                        parts.append(z.read(info))
        except zipfile.BadZipFile:
            continue
    return parts


def time_lxml(parts, repeats):
    from lxml import etree

    best = float("inf")
    failures = 0
    for _ in range(repeats):
        failures = 0
        trees = []
        start = time.perf_counter()
        for p in parts:
            try:
                trees.append(etree.fromstring(p))
            except etree.XMLSyntaxError:
                failures += 1
        best = min(best, time.perf_counter() - start)
    return best, failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.environ.get("QP_BUILD_DIR", str(REPO / "build")))
    ap.add_argument("--corpus", default=str(REPO.parent / "shared" / "corpus"))
    ap.add_argument("--repeats", type=int, default=20)
    args = ap.parse_args()

    corpus = pathlib.Path(args.corpus)
    if not corpus.is_dir():
        print(f"xml_corpus: no corpus at {corpus} (give --corpus DIR); skipped")
        return 0
    bench = pathlib.Path(args.build_dir) / "bench" / "xml_bench"
    if not bench.exists():
        print(f"xml_bench not built at {bench}", file=sys.stderr)
        return 1

    parts = xml_parts(corpus)
    total = sum(len(p) for p in parts)
    with tempfile.NamedTemporaryFile(suffix=".pack", delete=False) as f:
        for p in parts:
            f.write(struct.pack("<I", len(p)))
            f.write(p)
        pack = f.name
    try:
        out = subprocess.run([str(bench), pack, str(args.repeats)], check=True,
                             capture_output=True, text=True).stdout
    finally:
        os.unlink(pack)
    ours = json.loads(out)
    lxml_seconds, lxml_failures = time_lxml(parts, args.repeats)
    lxml_mbps = total / 1e6 / lxml_seconds

    print(f"parts: {len(parts)}, bytes: {total}")
    print(f"quorvel reader+tree: {ours['parse_mb_per_s']:.1f} MB/s "
          f"({ours['failures']} refused); serializer {ours['serialize_mb_per_s']:.1f} MB/s")
    print(f"lxml.etree.fromstring: {lxml_mbps:.1f} MB/s ({lxml_failures} refused)")
    print(f"ratio (ours / lxml): {ours['parse_mb_per_s'] / lxml_mbps:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
