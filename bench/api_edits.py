#!/usr/bin/env python3
"""Single edits from Python against python-pptx doing the equivalent edit:
  - 10000 `insert_text` calls of one character each, against python-pptx assigning a run's text
    grown by one character 10000 times;
  - 1000 `move_shape` calls, against python-pptx setting a shape's left and top 1000 times;
  - 100 `insert_slide` calls, against python-pptx's `add_slide` 100 times.
Each on a fresh deck of five slides, best of N passes. Prints both times and the ratio
(python-pptx / ours; above 1 means ours is faster).
Then, on generated decks of N slides (`--slides`, a title and a body text shape each): the
median of 40 `insert_slide` calls (each at the next position from the start) against python-pptx's
`add_slide`, with ours over our call on the smallest deck (flat when it stays near 1), and the
median of 2000 one-character `insert_text` calls on the first slide against python-pptx setting
that run's text grown by one character.
Usage: bench/api_edits.py [--repeats N] [--slides N,N,...]"""
import argparse
import io
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from api_update import build_deck  # noqa: E402  (the same five-slide deck)


def best(repeats, prepare, run):
    out = float("inf")
    for _ in range(repeats):
        state = prepare()
        start = time.perf_counter()
        run(state)
        out = min(out, time.perf_counter() - start)
    return out * 1000


def ours_insert_text(deck):
    story = deck[0].shapes[0].stories[0].id
    for i in range(10000):
        deck.insert_text(story, i, "x")


def theirs_insert_text(prs):
    run = prs.slides[0].shapes[0].text_frame.paragraphs[0].runs[0]
    text = ""
    for _ in range(10000):
        text += "x"
        run.text = text


def ours_move_shape(deck):
    shape = deck[0].shapes[0].id
    for i in range(1000):
        deck.move_shape(0, shape, i * 100, i * 50)


def theirs_move_shape(prs):
    shape = prs.slides[0].shapes[0]
    for i in range(1000):
        shape.left = i * 100
        shape.top = i * 50


def ours_insert_slide(deck):
    for i in range(100):
        deck.insert_slide(i)


def theirs_insert_slide(prs):
    layout = prs.slide_layouts[6]
    for _ in range(100):
        prs.slides.add_slide(layout)


def median_call_ms(calls):
    times = []
    for call in calls:
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


def bench_scaling(qp, pptx, sizes):
    from _large_decks import text_slides

    print(f"\nper call on generated decks (medians)")
    print(f"{'slides':>6} {'insert_slide ms':>16} {'python-pptx ms':>15} {'ratio':>6} {'/ first deck':>13} "
          f"{'insert_text ms':>15} {'python-pptx ms':>15} {'ratio':>6}")
    first = None
    for n in sizes:
        data = text_slides(n)
        deck = qp.Presentation.open(data)
        story = deck[0].shapes[0].stories[0].id
        ours_slide = median_call_ms(lambda i=i: deck.insert_slide(i) for i in range(40))
        prs = pptx.Presentation(io.BytesIO(data))
        layout = prs.slide_layouts[6]
        theirs_slide = median_call_ms(lambda: prs.slides.add_slide(layout) for _ in range(40))
        deck = qp.Presentation.open(data)
        ours_text = median_call_ms(lambda i=i: deck.insert_text(story, i, "x") for i in range(2000))
        prs = pptx.Presentation(io.BytesIO(data))
        run = prs.slides[0].shapes[0].text_frame.paragraphs[0].runs[0]
        grown = [run.text]

        def theirs_type():
            grown[0] += "x"
            run.text = grown[0]

        theirs_text = median_call_ms(theirs_type for _ in range(2000))
        first = first or ours_slide
        print(f"{n:6d} {ours_slide:16.4f} {theirs_slide:15.4f} {theirs_slide / ours_slide:6.1f} "
              f"{ours_slide / first:13.2f} {ours_text:15.4f} {theirs_text:15.4f} {theirs_text / ours_text:6.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--slides", default="48,500,2000")
    args = parser.parse_args()
    try:
        import pptx
        import _quorvel_pptx as qp
    except ImportError as exc:
        print(f"{exc.name} not installed; skipped")
        return 0
    data = build_deck()
    ours_deck = lambda: qp.Presentation.open(data)  # noqa: E731
    their_deck = lambda: pptx.Presentation(io.BytesIO(data))  # noqa: E731
    print(f"{'edit':<26}{'ours ms':>12}{'python-pptx ms':>16}{'ratio':>9}")
    for name, ours, theirs in [
        ("insert_text x10000", ours_insert_text, theirs_insert_text),
        ("move_shape x1000", ours_move_shape, theirs_move_shape),
        ("insert_slide x100", ours_insert_slide, theirs_insert_slide),
    ]:
        a = best(args.repeats, ours_deck, ours)
        b = best(args.repeats, their_deck, theirs)
        print(f"{name:<26}{a:>12.2f}{b:>16.2f}{b / a:>9.2f}")
    bench_scaling(qp, pptx, [int(n) for n in args.slides.split(",")])
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
