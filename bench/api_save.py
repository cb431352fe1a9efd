#!/usr/bin/env python3
"""Saving from Python: `Presentation.save` of an unedited deck (its entries are copied raw from
the source archive) against python-pptx saving the same deck to memory. Each deck is opened once
by each side; only the save is timed, best of several passes. Prints both times and the ratio
(python-pptx / ours; above 1 means we are faster), then the totals.

With --large DIR, the one-slide deck of 150000 text shapes and the deck of 2000 slides of
bench/_large_decks.py are written to DIR first (when missing) and timed the same way after the
corpus, opened with every resource limit raised: decks whose slides the deck does not keep read,
so an unchanged save that read them again would show here.

With --scaling N,N,..., generated decks of N slides (a title and a body text shape each) are
saved unchanged and after one text edit on their first slide ("x" inserted at the start of its
first story, the edit made before the clock starts), beside python-pptx saving the deck after
the same edit; prints both times, the edited save over the unchanged one, and python-pptx /
ours for the edited save.
Usage: bench/api_save.py [--repeats N] [--large DIR] [--scaling N,...] [DIR ...]
       (default ../shared/corpus/)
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


def taken_option(flag):
    """The value after `flag`, taken out of the arguments; none without the flag."""
    if flag not in sys.argv:
        return None
    at = sys.argv.index(flag)
    if at + 1 >= len(sys.argv):
        sys.exit(f"{flag} needs a value")
    value = sys.argv[at + 1]
    del sys.argv[at:at + 2]
    return value


def theirs_edited_ms(data, repeats):
    """python-pptx saving the deck after "x" went before the first run of its first slide."""
    import pptx

    prs = pptx.Presentation(io.BytesIO(data))
    shape = next(s for s in prs.slides[0].shapes if s.has_text_frame)
    run = shape.text_frame.paragraphs[0].runs[0]
    run.text = "x" + run.text
    return best_ms(lambda: prs.save(io.BytesIO()), repeats)


def bench_scaling(qp, sizes, repeats):
    from _large_decks import text_slides

    print(f"\nsave of generated decks, unchanged and after one text edit on the first slide (best of {repeats})")
    print(f"{'slides':>6} {'KB':>7} {'unchanged ms':>13} {'edited ms':>10} {'edited / unchanged':>19} "
          f"{'python-pptx ms':>15} {'python-pptx / ours':>19}")
    for n in sizes:
        data = text_slides(n)
        unchanged = best_ms(qp.Presentation.open(data).save, repeats)
        deck = qp.Presentation.open(data)
        deck.insert_text(deck[0].shapes[0].stories[0].id, 0, "x")
        edited = best_ms(deck.save, repeats)
        theirs = theirs_edited_ms(data, repeats)
        print(f"{n:6d} {len(data) / 1000:7.0f} {unchanged:13.2f} {edited:10.2f} {edited / unchanged:19.1f} "
              f"{theirs:15.1f} {theirs / edited:19.1f}")


def main():
    import _quorvel_pptx as qp

    large = taken_option("--large")
    large = pathlib.Path(large) if large is not None else None
    scaling = taken_option("--scaling")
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
    if scaling is not None:
        bench_scaling(qp, [int(s) for s in scaling.split(",") if s], args.repeats)
    return 0


if __name__ == "__main__":
    sys.exit(main())
