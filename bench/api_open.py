#!/usr/bin/env python3
"""Opening and reading from Python: `Presentation.open_path` and the text of every slide, against
python-pptx opening the same file and reading the text of every text frame of every slide (into
groups). Best of several passes per deck; prints both times and the ratio (python-pptx / ours;
above 1 means we are faster), then the totals.
Usage: bench/api_open.py [--repeats N] [DIR ...]   (default ../shared/corpus/)
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import best_ms, deck_folders, print_comparison, time_each_deck  # noqa: E402


def ours_read(path):
    import _quorvel_pptx as qp

    deck = qp.Presentation.open_path(path)
    return [slide.text for slide in deck.snapshot().slides]


def theirs_texts(shapes, out):
    for shape in shapes:
        if shape.shape_type == 6:  # group
            theirs_texts(shape.shapes, out)
        elif shape.has_text_frame:
            out.append(shape.text_frame.text)


def theirs_read(path):
    import pptx

    prs = pptx.Presentation(str(path))
    out = []
    for slide in prs.slides:
        theirs_texts(slide.shapes, out)
    return out


def main():
    found = deck_folders()
    if found is None:
        return 0
    args, dirs = found
    ours = time_each_deck(dirs, args.repeats, lambda p, n: best_ms(lambda: ours_read(p), n))
    print_comparison(ours, dirs, args.repeats, theirs_ms=lambda p, n: best_ms(lambda: theirs_read(p), n))
    return 0


if __name__ == "__main__":
    sys.exit(main())
