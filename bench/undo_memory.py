#!/usr/bin/env python3
"""What a long session of edits that are undone keeps: resident memory added by N pairs of one
edit and its undo on one deck (after 50 warm-up pairs, freed heap handed back before each
reading), for a deck opened with `open` (no peers) and one opened with `open_collaborative`,
whose document keeps what its peers may still name.
Usage: bench/undo_memory.py [--pairs N] [DECK]   (default: the corpus's shp-picture.pptx)"""
import argparse
import ctypes
import gc
import pathlib
import sys

CORPUS = pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "corpus"


def resident():
    gc.collect()
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except OSError:
        pass
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def edits(deck):
    shape = deck[0].shapes[0].id
    text = next((s.stories[0].id for s in deck[0].shapes if s.stories), None)
    out = {
        "add_text_box": lambda i: deck.add_text_box(0, x=100, y=100, width=2000, height=500, text="box"),
        "move_shape": lambda i: deck.move_shape(0, shape, 1000 + i % 7, 2000),
    }
    if text:
        out["insert_text"] = lambda i: deck.insert_text(text, 0, "typed")
    return out


def growth(qp, data, collaborative, name, pairs):
    deck = qp.Presentation.open_collaborative(data, client_id=77) if collaborative else qp.Presentation.open(data)
    edit = edits(deck)[name]
    for i in range(50):
        edit(i)
        deck.undo()
    before = resident()
    for i in range(pairs):
        edit(i)
        deck.undo()
    return resident() - before


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pairs", type=int, default=3000)
    ap.add_argument("deck", nargs="?", default=str(CORPUS / "shp-picture.pptx"))
    args = ap.parse_args()
    try:
        import _quorvel_pptx as qp
    except ImportError as exc:
        print(f"{exc.name} not installed; skipped")
        return 0
    data = pathlib.Path(args.deck).read_bytes()
    names = list(edits(qp.Presentation.open(data)))
    print(f"{'edit + undo':>14} {'deck':>14} {'MB added':>9} {'bytes/pair':>10}")
    for name in names:
        for collaborative in (False, True):
            added = growth(qp, data, collaborative, name, args.pairs)
            kind = "collaborative" if collaborative else "no peers"
            print(f"{name:>14} {kind:>14} {added / 1e6:9.2f} {added / args.pairs:10.0f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
