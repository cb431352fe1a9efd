#!/usr/bin/env python3
"""Saving from Python: `Presentation.save` of an unedited deck (its entries are copied raw from
the source archive) against python-pptx saving the same deck to memory. Each deck is opened once
by each side; only the save is timed, best of several passes. Prints both times and the ratio
(python-pptx / ours; above 1 means we are faster), then the totals.

With --large DIR, the one-slide deck of 150000 text shapes and the deck of 2000 slides of
bench/_large_decks.py are written to DIR first (when missing) and timed the same way after the
corpus, opened with every resource limit raised: decks whose slides the deck does not keep read,
so an unchanged save that read them again would show here.
Usage: bench/api_save.py [--repeats N] [--large DIR] [DIR ...]   (default ../shared/corpus/)
"""
import io
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import best_ms, deck_folders, print_comparison, time_each_deck  # noqa: E402

LARGE = ("many-shapes.pptx", "many-slides.pptx")
# Every limit of the `limits` dict at a value no generated deck reaches.
RAISED = {name: 1 << 40 for name in (
    "max_xml_bytes", "max_xml_events", "max_xml_text_bytes", "max_relationships", "max_shapes",
    "max_paragraphs", "max_runs", "max_comments")}


def theirs_ms(path, repeats):
    import pptx

    prs = pptx.Presentation(str(path))
    return best_ms(lambda: prs.save(io.BytesIO()), repeats)


def large_option():
    """The folder after --large, taken out of the arguments; none without the flag."""
    if "--large" not in sys.argv:
        return None
    at = sys.argv.index("--large")
    if at + 1 >= len(sys.argv):
        sys.exit("--large needs a folder")
    folder = pathlib.Path(sys.argv[at + 1])
    del sys.argv[at:at + 2]
    return folder


def main():
    import _quorvel_pptx as qp

    large = large_option()
    found = deck_folders()
    if found is None:
        return 0
    args, dirs = found
    ours = time_each_deck(dirs, args.repeats, lambda p, n: best_ms(qp.Presentation.open_path(p).save, n))
    print_comparison(ours, dirs, args.repeats, theirs_ms=theirs_ms)

    if large is not None:
        import _large_decks

        _large_decks.write_missing(large)
        paths = [str(large / name) for name in LARGE]
        print(f"\nunchanged save of the large decks ({large}), every limit raised")
        ours = time_each_deck(paths, args.repeats,
                              lambda p, n: best_ms(qp.Presentation.open_path(p, limits=RAISED).save, n))
        print_comparison(ours, paths, args.repeats, theirs_ms=theirs_ms)
    return 0


if __name__ == "__main__":
    sys.exit(main())
