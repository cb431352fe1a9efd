#!/usr/bin/env python3
"""What an edit batch costs as the deck grows: on generated decks of 1 to 2000 slides (two text
shapes each), the median time of a one-step `apply_edits_json` and `validate_edits_json` (one
inserted character in the middle slide's story), beside one `insert_text` call (and the one-step
apply / `insert_text` ratio, at most 5 the aim); then a 128-step
batch against the same 128 edits made one call at a time (bench/batch_vs_single.py's plan), as
batch / single calls (at most 2 is the aim; best of several passes taking the three in turn),
on a freshly opened deck and on a deck that ran a one-step batch before.
Then proposals of one edit (one replaced character in the middle slide's story) on decks of 48,
500 and 2000 slides: filing (`propose_json`), previewing (`preview_proposal_json`, which returns
the whole staged deck; "again": the same preview asked again while the deck stands) and
accepting (`accept_proposal`), each as a ratio to the one-step `apply_edits_json`.
The JSON texts are written before the clock starts.
Usage: bench/batch_scaling.py [--repeats N] [--slides N,N,...] [--proposal-slides N,N,...]
(an empty list skips its table)."""
import argparse
import json
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _large_decks import text_slides  # noqa: E402
from api_edits import best  # noqa: E402
from batch_vs_single import plan, request_text, single_calls, with_request  # noqa: E402


def one_step(deck, story, slide, shape):
    target = {"kind": "range", "slideId": slide, "shapeId": shape, "storyId": story, "start": 1, "end": 1}
    return json.dumps({"expectVersion": deck.version(),
                       "steps": [{"op": "insertText", "target": target, "at": "start", "text": "x"}]})


def proposal_text(story):
    edit = {"type": "replaceText", "storyId": story, "start": 1, "end": 2, "text": "y"}
    return json.dumps({"agentId": "bench", "edits": [edit]})


def proposal_rows(qp, repeats, sizes):
    """Per deck size: one-step batch ms, then file / preview / accept ms and each / the batch."""
    if not sizes:
        return
    print(f"{'slides':>6} {'1-step ms':>9} {'file ms':>8} {'preview ms':>10} {'again ms':>8} {'accept ms':>9} "
          f"{'file/1-step':>11} {'preview/1-step':>14} {'accept/1-step':>13}")
    for n in sizes:
        deck = qp.Presentation.open(text_slides(n))
        slide = deck[n // 2]
        shape = slide.shapes[1]
        story = shape.stories[0].id
        t_one = median_ms(repeats, lambda: one_step(deck, story, slide.id, shape.id),
                          lambda text: json.loads(deck.apply_edits_json(text))["applied"] or sys.exit("refused"))
        text = proposal_text(story)
        t_file = median_ms(repeats, lambda: text, lambda t: deck.propose_json(t))
        # Each preview and acceptance takes a proposal filed after the deck's last change, so
        # that no preview comes from the cache.
        def filed():
            deck.insert_text(story, 1, "x")
            return json.loads(deck.propose_json(text))["id"]
        t_preview = median_ms(repeats, filed, lambda pid: deck.preview_proposal_json(pid))
        # The same preview asked again while the deck stands: answered from the stored one.
        pid = filed()
        deck.preview_proposal_json(pid)
        t_again = median_ms(repeats, lambda: pid, lambda pid: deck.preview_proposal_json(pid))
        t_accept = median_ms(repeats, filed, lambda pid: deck.accept_proposal(pid) or sys.exit("unchanged"))
        for p in json.loads(deck.proposals_json()):
            deck.reject_proposal(p["id"])
        print(f"{n:6d} {t_one:9.3f} {t_file:8.3f} {t_preview:10.3f} {t_again:8.3f} {t_accept:9.3f} "
              f"{t_file / t_one:11.2f} {t_preview / t_one:14.2f} {t_accept / t_one:13.2f}")


def median_ms(repeats, prepare, run):
    times = []
    for _ in range(repeats):
        state = prepare()
        start = time.perf_counter()
        run(state)
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=7)
    ap.add_argument("--slides", default="1,48,500,1000,2000")
    ap.add_argument("--proposal-slides", default="48,500,2000")
    args = ap.parse_args()
    try:
        import _quorvel_pptx as qp
        import pptx  # noqa: F401
    except ImportError as exc:
        print(f"{exc.name} not installed; skipped")
        return 0
    sizes = [int(s) for s in args.slides.split(",") if s]
    if sizes:
        print(f"{'slides':>6} {'apply ms':>9} {'validate ms':>11} {'insert_text ms':>14} {'apply/insert':>12} "
              f"{'128 single ms':>13} {'128 batch ms':>12} {'batch/single':>12} {'used ms':>8} {'used/single':>11}")
    for n in sizes:
        data = text_slides(n)
        deck = qp.Presentation.open(data)
        slide = deck[n // 2]
        shape = slide.shapes[1]
        story = shape.stories[0].id
        t_apply = median_ms(args.repeats, lambda: one_step(deck, story, slide.id, shape.id),
                            lambda text: json.loads(deck.apply_edits_json(text))["applied"] or sys.exit("refused"))
        t_validate = median_ms(args.repeats, lambda: one_step(deck, story, slide.id, shape.id),
                               lambda text: deck.validate_edits_json(text))
        t_insert = median_ms(args.repeats, lambda: None, lambda _: deck.insert_text(story, 1, "x"))
        fresh = lambda: qp.Presentation.open(data)  # noqa: E731
        steps = plan(fresh())

        def used():
            deck = fresh()
            json.loads(deck.validate_edits_json(request_text(deck, steps[:1])))
            return deck
        # The three in turn, so that the machine's drift between passes touches each alike.
        t_single = t_batch = t_used = float("inf")
        for _ in range(max(3, args.repeats // 2)):
            t_single = min(t_single, best(1, fresh, lambda d: single_calls(d, steps)))
            t_batch = min(t_batch, best(1, with_request(fresh, steps), lambda s: s[0].apply_edits_json(s[1])))
            t_used = min(t_used, best(1, with_request(used, steps), lambda s: s[0].apply_edits_json(s[1])))
        print(f"{n:6d} {t_apply:9.3f} {t_validate:11.3f} {t_insert:14.3f} {t_apply / t_insert:12.2f} "
              f"{t_single:13.2f} {t_batch:12.2f} {t_batch / t_single:12.2f} {t_used:8.2f} {t_used / t_single:11.2f}")
    print()
    proposal_rows(qp, args.repeats, [int(s) for s in args.proposal_slides.split(",") if s])
    return 0


if __name__ == "__main__":
    sys.exit(main())
