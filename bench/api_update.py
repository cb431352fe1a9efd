#!/usr/bin/env python3
"""Applying a peer's update from Python: `Presentation.apply_update` of a 1 MB update (a pycrdt
replica of a small deck types 1 MB of text into one story, in 1000 insertions) against pycrdt
applying the same update to a replica of the same deck. Ours decodes strictly, rehearses on a
scratch copy and proves the deck still rebuilds before adopting, so it does more than pycrdt.
Prints best-of-N times and the ratio (pycrdt / ours; above 1 means ours is faster)."""
import io
import sys
import time

REPEATS = 5


def build_deck():
    import pptx
    from pptx.util import Inches

    prs = pptx.Presentation()
    for i in range(5):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        slide.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1)).text_frame.text = f"Slide {i}"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def main():
    try:
        import pycrdt
        import _quorvel_pptx as qp
    except ImportError as exc:
        print(f"{exc.name} not installed; skipped")
        return 0
    data = build_deck()
    base = qp.Presentation.open_collaborative(data, client_id=7)
    state, sv = base.state_as_update(), base.state_vector()
    story = base[0].shapes[0].stories[0].id

    peer = pycrdt.Doc(client_id=99)
    peer.apply_update(state)
    text = peer.get("pptx:stories", type=pycrdt.Map)[story]
    chunk = "x" * 1023 + " "
    with peer.transaction():
        for _ in range(1000):
            text.insert(0, chunk)
    update = peer.get_update(sv)

    ours = theirs = float("inf")
    for _ in range(REPEATS):
        deck = qp.Presentation.open_collaborative(data, client_id=7)
        start = time.perf_counter()
        deck.apply_update(update)
        ours = min(ours, time.perf_counter() - start)

        doc = pycrdt.Doc(client_id=8)
        doc.apply_update(state)
        start = time.perf_counter()
        doc.apply_update(update)
        theirs = min(theirs, time.perf_counter() - start)
    print(f"update bytes {len(update)}")
    print(f"{'apply_update':20} ours {ours * 1000:9.3f} ms  pycrdt {theirs * 1000:9.3f} ms  ratio {theirs / ours:6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
