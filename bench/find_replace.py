#!/usr/bin/env python3
"""Find and replace as the guide does it (docs/guide.md, examples/find_replace.py): on generated
decks of n slides (a title and a body text shape each, "Body text of slide n"), a find of the
word with a limit of 128, one batch replacing what it found, repeated until a find comes back
empty, then a save; against python-pptx opening the same deck, replacing the word in every run
and saving. CPU time, best of N passes; both sides open the deck inside the clock.
The same on a deck of large slides (--large-slides SxN: S slides of N text shapes, the word
only in the first shape of each slide, so that the save rewrites every slide). Also a second
`find_text_json` of the whole deck while the deck stands, and the share of the loop that went to
finding.
Prints per size: ours (open, finds, batches, save, total ms), python-pptx total ms, and the ratio
python-pptx / ours (above 1: we are faster); then the second find's ms.
With --every-shape, every shape of the large slides holds the word (S x N replacements, 128 a
batch), so that the replacements split items all over the deck's document.
Usage: bench/find_replace.py [--repeats N] [--slides N,N,...] [--large-slides SxN] [--every-shape]"""
import argparse
import io
import json
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _large_decks import large_text_slides, text_slides  # noqa: E402

WORD, REPLACEMENT, MAX_STEPS = "slide", "page", 128


def replace_steps(matches, text):
    """The guide's steps: one replaceText per match, dropping one that overlaps the one kept
    before it in the same story."""
    steps, last_end = [], {}
    for match in matches:
        target = dict(match["range"], kind="range")
        if target["start"] < last_end.get(target["storyId"], 0):
            continue
        last_end[target["storyId"]] = target["end"]
        steps.append({"op": "replaceText", "target": target, "text": text})
    return steps


def ours(qp, data):
    """(open, find, batch, save, total) CPU ms and the number of replacements."""
    clock = time.process_time
    t0 = clock()
    deck = qp.Presentation.open(data)
    t_open = clock() - t0
    t_find = t_batch = 0.0
    done = 0
    while True:
        t = clock()
        found = json.loads(deck.find_text_json(json.dumps({"text": WORD, "limit": MAX_STEPS})))
        t_find += clock() - t
        steps = replace_steps(found["matches"], REPLACEMENT)
        if not steps:
            break
        t = clock()
        result = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))
        t_batch += clock() - t
        assert result["ok"] and result["applied"], result
        done += len(steps)
    t = clock()
    deck.save()
    t_save = clock() - t
    return [x * 1000 for x in (t_open, t_find, t_batch, t_save, clock() - t0)], done


def python_pptx(data):
    """CPU ms of python-pptx doing the same replacements and save, and their number."""
    import pptx

    t0 = time.process_time()
    prs = pptx.Presentation(io.BytesIO(data))
    done = 0
    for slide in prs.slides:
        for shape in slide.shapes:
            if not shape.has_text_frame:
                continue
            for paragraph in shape.text_frame.paragraphs:
                for run in paragraph.runs:
                    if WORD in run.text:
                        done += run.text.count(WORD)
                        run.text = run.text.replace(WORD, REPLACEMENT)
    prs.save(io.BytesIO())
    return (time.process_time() - t0) * 1000, done


def second_find_ms(qp, data, repeats):
    """CPU ms of a whole-deck find on a deck that has not changed since the last find."""
    deck = qp.Presentation.open(data)
    request = json.dumps({"text": WORD, "limit": MAX_STEPS})
    deck.find_text_json(request)
    best = float("inf")
    for _ in range(repeats):
        t = time.process_time()
        deck.find_text_json(request)
        best = min(best, time.process_time() - t)
    return best * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--slides", default="48,500,2000")
    ap.add_argument("--large-slides", default="30x300", help="S slides of N text shapes; empty to leave out")
    ap.add_argument("--every-shape", action="store_true",
                    help="on the large slides, the word in every shape (S x N replacements)")
    args = ap.parse_args()
    try:
        import _quorvel_pptx as qp
        import pptx  # noqa: F401
    except ImportError as exc:
        print(f"{exc.name} not installed; skipped")
        return 0
    print(f"{'slides':>6} {'open':>7} {'finds':>7} {'batches':>8} {'save':>7} {'ours ms':>8} "
          f"{'pptx ms':>8} {'pptx/ours':>9} {'find share':>10} {'2nd find ms':>11}")
    decks = [(str(n), n, lambda n=n: text_slides(n)) for n in [int(s) for s in args.slides.split(",") if s]]
    if args.large_slides:
        count, shapes = (int(v) for v in args.large_slides.split("x"))
        if args.every_shape:
            decks.append((args.large_slides + " all", count * shapes, lambda: large_text_slides(count, shapes, True)))
        else:
            decks.append((args.large_slides, count, lambda: large_text_slides(count, shapes)))
    for label, n, make in decks:
        data = make()
        best, theirs = None, float("inf")
        # The two in turn, so that the machine's drift between passes touches each alike.
        for _ in range(args.repeats):
            times, done = ours(qp, data)
            if best is None or times[-1] < best[-1]:
                best = times
            ms, their_done = python_pptx(data)
            theirs = min(theirs, ms)
            assert done == their_done == n, (done, their_done, n)
        again = second_find_ms(qp, data, args.repeats)
        t_open, t_find, t_batch, t_save, total = best
        print(f"{label:>6} {t_open:7.1f} {t_find:7.1f} {t_batch:8.1f} {t_save:7.1f} {total:8.1f} "
              f"{theirs:8.1f} {theirs / total:9.2f} {t_find / (t_find + t_batch):10.0%} {again:11.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
