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
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import print_comparison, run_deck_program  # noqa: E402


def main():
    run = run_deck_program("slide_parse_bench")
    if run is None:
        return 0
    args, dirs, lines = run
    ours = {}
    for line in lines:
        fields = line.split("\t")
        if fields[0] == "total":
            _, decks, parts, size, parse_ms, deck_ms, mbps, parts_per_s = fields
            print(f"our content parse: {decks}; {parts} parts, {int(size) / 1e6:.2f} MB in "
                  f"{float(parse_ms):.3f} ms: {mbps}, {parts_per_s}")
            continue
        name, status, parts, size, parse_ms, deck_ms = fields
        ours[name] = (status, float(deck_ms))

    print("not like for like: ours reads the archive, the relationship parts and the slide, layout "
          "and master parts; python-pptx's pass opens the whole package (presentation, themes and "
          "every other part it loads). bench/open_corpus.py compares whole opens.")
    print_comparison(ours, dirs, args.repeats)
    return 0


if __name__ == "__main__":
    sys.exit(main())
