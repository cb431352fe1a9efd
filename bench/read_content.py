#!/usr/bin/env python3
"""Reading content from Python: `Presentation.open_path` then `read_content_json("{}")` (every
slide with its shape tree and every story as text with its spans, printed as JSON), against
python-pptx opening the same file and walking every master, layout and slide shape (into groups),
every text frame's paragraphs and runs, every table cell and every notes text. Best of several
passes per deck; prints both times and the ratio (python-pptx / ours; above 1 means we are
faster), then the totals.
Usage: bench/read_content.py [--repeats N] [DIR ...]   (default ../shared/corpus/)
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import best_ms, deck_folders, print_comparison, time_each_deck  # noqa: E402


def ours_read(path):
    import _quorvel_pptx as qp

    return qp.Presentation.open_path(path).read_content_json("{}")


def main():
    found = deck_folders()
    if found is None:
        return 0
    args, dirs = found
    ours = time_each_deck(dirs, args.repeats, lambda p, n: best_ms(lambda: ours_read(p), n))
    print_comparison(ours, dirs, args.repeats)
    return 0


if __name__ == "__main__":
    sys.exit(main())
