#!/usr/bin/env python3
"""Applying a peer's update from Python: `Presentation.apply_update` of a 1 MB update (a pycrdt
replica of a small deck types 1 MB of text into one story, in 1000 insertions) against pycrdt
applying the same update to a replica of the same deck. Ours decodes strictly, rehearses on a
scratch copy and proves the deck still rebuilds before adopting, so it does more than pycrdt.
Prints best-of-N times and the ratio (pycrdt / ours; above 1 means ours is faster).

--wait: an update of 200,000 empty paragraphs (800,000 structs) that waits for a change of its
peer the deck never received: refused here before any of it is integrated (more would wait than
the document allows), parked by pycrdt. Prints the CPU seconds of both.
--corpus N: on the N corpus decks with the most stories, a pycrdt replica types 1000 characters
into every story in one transaction; prints that update applied here and by pycrdt to a replica
just opened, then the peer's next such update applied to replicas that adopted the first, then
the pycrdt replica's keystrokes (--keystrokes of them, each one character at a random place of a
random story, one update each) applied here and by pycrdt to replicas that took the same before
(medians, ours and pycrdt in turn), so that the three figures print beside pycrdt in one run; then
one keystroke applied again and again (an update that changes nothing) and an empty update.
--moves: a pycrdt replica moves shapes of corpus decks (every table frame of tbl-cell.pptx, the
chart frame of cht-charts.pptx, the groups and shapes of shp-groupshape.pptx) in one update; prints
it applied here and by pycrdt to a replica just opened, then the peer's next such move applied to
replicas that adopted the first.
--evict: with --corpus and --moves, 64 MB are written just before each timed call on both sides,
so that neither side's code or data is in the processor's caches. Without it, the first update
after opening meets our adoption code cold (opening ran other code) and pycrdt's warm (loading the
state ran the very code that applies the update): a one-off cost of refilling the caches, which
this measures on both sides alike."""
import argparse
import io
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from update_scaling import both, corpus_exchange, replicas  # noqa: E402

REPEATS = 5
CORPUS_REPEATS = 25
CORPUS = pathlib.Path(os.environ.get("QP_CORPUS", pathlib.Path(__file__).resolve().parents[2] / "shared" / "corpus"))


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


def best(apply, prepare, repeats=REPEATS, clock=time.perf_counter):
    """The least time `apply(target)` takes over fresh targets from `prepare()`."""
    least = float("inf")
    for _ in range(repeats):
        target = prepare()
        start = clock()
        apply(target)
        least = min(least, clock() - start)
    return least


EVICTED = bytearray(64 << 20)


def evict_caches():
    """Writes a byte in every cache line of 64 MB, twice the largest last-level cache we run on."""
    EVICTED[::64] = b"\x01" * (len(EVICTED) // 64)


def best_pair(ours, theirs, repeats, before=None):
    """The least time of each of two (apply, prepare) pairs, tried in turn so that both meet the
    same load: on a shared machine a burst that lands on one side's tries alone skews the ratio.
    `before`, when given, runs between preparing and the clock's start on both sides."""
    least = [float("inf"), float("inf")]
    for _ in range(repeats):
        for k, (apply, prepare) in enumerate((ours, theirs)):
            target = prepare()
            if before:
                before()
            start = time.perf_counter()
            apply(target)
            least[k] = min(least[k], time.perf_counter() - start)
    return least


def waiting(qp, pycrdt):
    data = build_deck()
    base = qp.Presentation.open_collaborative(data, client_id=7)
    state = base.state_as_update()
    story = base[0].shapes[0].stories[0].id
    peer = pycrdt.Doc(client_id=99)
    peer.apply_update(state)
    text = peer.get("pptx:stories", type=pycrdt.Map)[story]
    with peer.transaction():
        text.insert(0, "x")  # never delivered
    sv = peer.get_state()
    with peer.transaction():
        for i in range(200_000):
            text.insert_embed(1, pycrdt.Map({"_kind": "pilcrow", "paraId": f"p{i:08d}", "level": 0}))
    update = peer.get_update(sv)

    def refused(deck):
        try:
            deck.apply_update(update)
        except qp.InvalidUpdateError:
            return
        raise SystemExit("the waiting update was not refused")

    def other():
        doc = pycrdt.Doc(client_id=8)
        doc.apply_update(state)
        return doc

    ours = best(refused, lambda: qp.Presentation.open_collaborative(data, client_id=7), 3, time.process_time)
    theirs = best(lambda doc: doc.apply_update(update), other, 3, time.process_time)
    print(f"waiting update bytes {len(update)}")
    print(f"{'refused (CPU)':20} ours {ours:9.3f} s   pycrdt {theirs:9.3f} s   (pycrdt parks it)")


def first_and_next(qp, pycrdt, data, state, update, later, before):
    """The least times of `update` applied to replicas just opened (ours) or just loaded with
    `state` (pycrdt), then of `later` applied to replicas that adopted `update`: what a session
    pays per update. Returns (ours, theirs, ours_next, theirs_next)."""

    def other(first=None):
        doc = pycrdt.Doc(client_id=8)
        doc.apply_update(state)
        if first:
            doc.apply_update(first)
        return doc

    def deck(first=None):
        opened = qp.Presentation.open_collaborative(data, client_id=7)
        if first:
            opened.apply_update(first)
        return opened

    # A tenth of a millisecond each or less: more tries steady the least.
    ours, theirs = best_pair((lambda d: d.apply_update(update), deck),
                             (lambda doc: doc.apply_update(update), other), CORPUS_REPEATS, before)
    ours_next, theirs_next = best_pair((lambda d: d.apply_update(later), lambda: deck(update)),
                                       (lambda doc: doc.apply_update(later), lambda: other(update)),
                                       CORPUS_REPEATS, before)
    return ours, theirs, ours_next, theirs_next


def corpus(qp, pycrdt, count, before=None, keystrokes=0):
    def stories(path):
        try:
            deck = qp.Presentation.open(path.read_bytes())
        except qp.PptxError:
            return 0
        return sum(len(shape.stories) for slide in deck for shape in slide.shapes)

    decks = sorted(CORPUS.glob("*.pptx"), key=stories, reverse=True)[:count]
    if not decks:
        print(f"no corpus decks in {CORPUS}; skipped")
    for path in decks:
        data = path.read_bytes()
        base = qp.Presentation.open_collaborative(data, client_id=7)
        state, sv = base.state_as_update(), base.state_vector()
        peer = pycrdt.Doc(client_id=99)
        peer.apply_update(state)
        texts = peer.get("pptx:stories", type=pycrdt.Map)
        updates = []
        for _ in range(2):
            since = peer.get_state()
            with peer.transaction():
                for key in list(texts.keys()):
                    texts[key].insert(0, "typed by a peer " * 62 + "12345678")
            updates.append(peer.get_update(since))
        update, later = updates
        ours, theirs, ours_next, theirs_next = first_and_next(qp, pycrdt, data, state, update, later, before)
        print(f"{path.name[:20]:20} ours {ours * 1000:9.3f} ms  pycrdt {theirs * 1000:9.3f} ms  ratio "
              f"{theirs / ours:6.2f}  ({len(update)} bytes, state {len(state)} bytes)   next update: ours "
              f"{ours_next * 1000:7.3f} ms  pycrdt {theirs_next * 1000:7.3f} ms  ratio {theirs_next / ours_next:5.2f}")
        if keystrokes:
            mine, peer = (statistics.median(times) for times in corpus_exchange(qp, pycrdt, data, keystrokes, "random"))
            print(f"{'':20} a keystroke: ours {mine * 1000:7.4f} ms  pycrdt {peer * 1000:7.4f} ms  ratio "
                  f"{peer / mine:5.2f}  (median of {keystrokes})")
            (again, again_peer), (empty, empty_peer) = received_again(qp, pycrdt, data)
            print(f"{'':20} the keystroke again: ours {again * 1000:7.4f} ms  pycrdt {again_peer * 1000:7.4f} ms  "
                  f"ratio {again_peer / again:5.2f};  an empty update: ours {empty * 1000:7.4f} ms  "
                  f"pycrdt {empty_peer * 1000:7.4f} ms  ratio {empty_peer / empty:5.2f}")


def received_again(qp, pycrdt, data, times=300):
    """A pycrdt peer's keystroke applied once, then the same bytes again and again (an update that
    changes nothing, as a relay delivering it twice sends), and an empty update: medians of ours
    and of a pycrdt replica applying the same bytes, in turn."""
    deck, peer, text, other = replicas(qp, pycrdt, data)
    sv = peer.get_state()
    text.insert(0, "x")
    keystroke = peer.get_update(sv)
    empty = b"\x00\x00"
    out = []
    for update in (keystroke, empty):
        ours, theirs = [], []
        both(deck, other, update, ours, theirs)
        ours.clear()
        theirs.clear()
        for _ in range(times):
            both(deck, other, update, ours, theirs)
        out.append((statistics.median(ours), statistics.median(theirs)))
    return out


# Decks and the shape kinds whose records a peer moves 12700 EMU to the right.
MOVES = (("tbl-cell.pptx", {"graphicFrame"}), ("cht-charts.pptx", {"graphicFrame"}),
         ("shp-groupshape.pptx", {"group", "shape"}))


def moves(qp, pycrdt, before=None):
    for name, kinds in MOVES:
        path = CORPUS / name
        if not path.exists():
            print(f"{name} not in {CORPUS}; skipped")
            continue
        data = path.read_bytes()
        state = qp.Presentation.open_collaborative(data, client_id=7).state_as_update()
        peer = pycrdt.Doc(client_id=99)
        peer.apply_update(state)
        records = peer.get("pptx:shapes", type=pycrdt.Map)
        updates = []
        for _ in range(2):
            since = peer.get_state()
            moved = 0
            with peer.transaction():
                for key in list(records.keys()):
                    record = records[key]
                    if record.get("kind") in kinds and "x" in record:
                        record["x"] = record["x"] + 12700
                        moved += 1
            updates.append(peer.get_update(since))
        update, later = updates
        ours, theirs, ours_next, theirs_next = first_and_next(qp, pycrdt, data, state, update, later, before)
        print(f"{name[:20]:20} ours {ours * 1000:9.3f} ms  pycrdt {theirs * 1000:9.3f} ms  ratio "
              f"{theirs / ours:6.2f}  ({moved} moved, {len(update)} bytes)   next move: ours "
              f"{ours_next * 1000:7.3f} ms  pycrdt {theirs_next * 1000:7.3f} ms  ratio {theirs_next / ours_next:5.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wait", action="store_true")
    parser.add_argument("--corpus", type=int, default=0)
    parser.add_argument("--keystrokes", type=int, default=1000, help="keystrokes per deck with --corpus (0: none)")
    parser.add_argument("--moves", action="store_true")
    parser.add_argument("--evict", action="store_true")
    args = parser.parse_args()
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
    if args.wait:
        waiting(qp, pycrdt)
    before = evict_caches if args.evict else None
    if args.corpus:
        corpus(qp, pycrdt, args.corpus, before, args.keystrokes)
    if args.moves:
        moves(qp, pycrdt, before)
    return 0


if __name__ == "__main__":
    sys.exit(main())
