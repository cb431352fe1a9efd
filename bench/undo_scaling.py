#!/usr/bin/env python3
"""What one undo and one redo cost as the deck grows: on generated decks of 48 to 2000 slides
(two text shapes each), the median time of `undo()` after one local edit of the middle slide
(an inserted character in its body story, or a moved shape), and of the `redo()` that follows.
Each edit is closed by an undo barrier, so every undo takes back exactly that edit. The first
undo on a freshly opened deck is timed apart: it also reads every shape record and story once,
which later steps keep up to date from what each change reached.
Usage: bench/undo_scaling.py [--repeats N] [--slides N,N,...]"""
import argparse
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _large_decks import text_slides  # noqa: E402


def timed(run):
    start = time.perf_counter()
    out = run()
    return time.perf_counter() - start, out


def first_undo(qp, data, n, repeats):
    times = []
    for _ in range(max(1, repeats // 2)):
        deck = qp.Presentation.open(data)
        story = deck[n // 2].shapes[1].stories[0].id
        deck.insert_text(story, 1, "x")
        t, undone = timed(deck.undo)
        undone or sys.exit("first undo changed nothing")
        times.append(t)
    return statistics.median(times) * 1000


def rows(qp, repeats, n):
    data = text_slides(n)
    deck = qp.Presentation.open(data)
    slide = deck[n // 2]
    shape = slide.shapes[1]
    story = shape.stories[0].id
    edits = {
        "text": lambda i: deck.insert_text(story, 1, "x"),
        "move": lambda i: deck.move_shape(n // 2, shape.id, 1000 + i, 2000),
    }
    out = {}
    for name, edit in edits.items():
        undo, redo = [], []
        for i in range(repeats):
            edit(i)
            deck.add_undo_barrier()
            t, undone = timed(deck.undo)
            undone or sys.exit(f"{name}: undo changed nothing")
            undo.append(t)
            t, redone = timed(deck.redo)
            redone or sys.exit(f"{name}: redo changed nothing")
            redo.append(t)
            deck.add_undo_barrier()
        out[name] = (statistics.median(undo) * 1000, statistics.median(redo) * 1000)
    out["first"] = first_undo(qp, data, n, repeats)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=7)
    ap.add_argument("--slides", default="48,500,2000")
    args = ap.parse_args()
    try:
        import _quorvel_pptx as qp
        import pptx  # noqa: F401
    except ImportError as exc:
        print(f"{exc.name} not installed; skipped")
        return 0
    print(f"{'slides':>6} {'text undo ms':>12} {'text redo ms':>12} {'move undo ms':>12} {'move redo ms':>12} "
          f"{'first undo ms':>13}")
    for n in [int(s) for s in args.slides.split(",")]:
        r = rows(qp, args.repeats, n)
        print(f"{n:6d} {r['text'][0]:12.3f} {r['text'][1]:12.3f} {r['move'][0]:12.3f} {r['move'][1]:12.3f} "
              f"{r['first']:13.3f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
