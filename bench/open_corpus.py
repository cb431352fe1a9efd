#!/usr/bin/env python3
"""Opening decks: our full parse into the document model against python-pptx.

Runs the open_corpus program over the decks of the given folders (default ../shared/corpus/) and
times python-pptx on the same decks: open, then walk every shape (into groups) and every text
frame's paragraphs and runs. Both sides take the best of several passes per deck. Prints one line
per deck with both times and the ratio (python-pptx time / ours; above 1 means we are faster),
then the totals.
Usage: bench/open_corpus.py [--build-dir DIR] [--repeats N] [DIR ...]
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import print_comparison, read_deck_lines, run_deck_program  # noqa: E402


def main():
    run = run_deck_program("open_corpus")
    if run is None:
        return 0
    args, dirs, lines = run
    ours = read_deck_lines(lines)

    print_comparison(ours, dirs, args.repeats)
    return 0


if __name__ == "__main__":
    sys.exit(main())
