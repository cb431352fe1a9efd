#!/usr/bin/env python3
"""Saving from Python: `Presentation.save` of an unedited deck (its entries are copied raw from
the source archive) against python-pptx saving the same deck to memory. Each deck is opened once
by each side; only the save is timed, best of several passes. Prints both times and the ratio
(python-pptx / ours; above 1 means we are faster), then the totals.
Usage: bench/api_save.py [--repeats N] [DIR ...]   (default ../shared/corpus/)
"""
import io
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import best_ms, deck_folders, print_comparison, time_each_deck  # noqa: E402


def theirs_ms(path, repeats):
    import pptx

    prs = pptx.Presentation(str(path))
    return best_ms(lambda: prs.save(io.BytesIO()), repeats)


def main():
    import _quorvel_pptx as qp

    found = deck_folders()
    if found is None:
        return 0
    args, dirs = found
    ours = time_each_deck(dirs, args.repeats, lambda p, n: best_ms(qp.Presentation.open_path(p).save, n))
    print_comparison(ours, dirs, args.repeats, theirs_ms=theirs_ms)
    return 0


if __name__ == "__main__":
    sys.exit(main())
