#!/usr/bin/env python3
"""Structured export from bytes: our export (open, deck, walk, with notes, comments, hidden
slides and hidden shapes) against python-pptx opening the same decks and walking every shape,
text frame, table cell and notes text.

Runs the export_corpus program over the decks of the given folders or files (default
../shared/corpus/); both sides take the best of several passes per deck. Prints one line per deck
with both times and the ratio (python-pptx time / ours; above 1 means we are faster), then the
totals.
Usage: bench/export_corpus.py [--build-dir DIR] [--repeats N] [PATH ...]
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import print_comparison, read_deck_lines, run_deck_program  # noqa: E402


def main():
    run = run_deck_program("export_corpus")
    if run is None:
        return 0
    args, dirs, lines = run
    print_comparison(read_deck_lines(lines), dirs, args.repeats)
    return 0


if __name__ == "__main__":
    sys.exit(main())
