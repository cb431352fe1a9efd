#!/usr/bin/env python3
"""Markdown of a deck: `export_pptx_markdown_json` (notes included) against markitdown converting
the same file, side by side per deck. Best of several passes per deck; prints both times and the
ratio (markitdown / ours; above 1 means we are faster), then the totals.
Usage: bench/markdown_vs_markitdown.py [--repeats N] [DIR ...]   (default ../shared/corpus/)
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import best_ms, deck_folders, print_comparison, time_each_deck  # noqa: E402

OPTIONS = '{"includeNotes": true}'


def ours(path):
    import _quorvel_pptx as qp

    return qp.export_pptx_markdown_json(pathlib.Path(path).read_bytes(), OPTIONS)


def theirs_converter():
    from markitdown import MarkItDown

    converter = MarkItDown()
    return lambda path: converter.convert(str(path)).text_content


def main():
    found = deck_folders()
    if found is None:
        return 0
    try:
        convert = theirs_converter()
    except ImportError:
        print("markitdown is not installed (pip install 'markitdown[pptx]')")
        return 0
    args, dirs = found
    mine = time_each_deck(dirs, args.repeats, lambda p, n: best_ms(lambda: ours(p), n))
    print_comparison(mine, dirs, args.repeats, theirs_ms=lambda p, n: best_ms(lambda: convert(p), n))
    return 0


if __name__ == "__main__":
    sys.exit(main())
