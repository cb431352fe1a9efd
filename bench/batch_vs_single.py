#!/usr/bin/env python3
"""One edit batch against the same edits made one call at a time, on a small and a large corpus
deck with text:
  - a 128-step `apply_edits_json` batch (inserts, deletes and formats spread over the deck's
    stories; rectangle, fill and stroke of its top-level shapes), against `insert_text`,
    `delete_text`, `format_text`, `set_shape_rect`, `set_shape_fill` and `set_shape_stroke`
    called once per step (text edits from the end of each story towards its start, so the
    offsets stay valid);
  - a 1-step batch, which splits the batch's fixed cost (scratch copy, two rebuilds, rehearsal)
    from its cost per step.
Each on a fresh deck, best of N passes; the batch's time is the call alone (its JSON text is
written before the clock starts). Prints both times, the ratio (single calls / batch;
above 1 means the batch is faster), the fixed cost and the cost per step against one call's.
Usage: bench/batch_vs_single.py [--repeats N] [DECK ...]"""
import argparse
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from api_edits import best  # noqa: E402

CORPUS = pathlib.Path(__file__).resolve().parents[1].parent / "shared" / "corpus"
DEFAULT_DECKS = ["dml-line.pptx", "dml-fill.pptx"]  # about 27 KB and 780 KB, both with text
STEPS = 128


def plan(deck):
    """Up to 128 steps that the deck accepts together, and the calls that make the same edits."""
    shape_steps, text_steps = [], []
    for slide in deck.snapshot().slides:
        for sh in slide.shapes:
            if sh.kind == "shape":
                t = {"slideId": slide.id, "shapeId": sh.id}
                shape_steps += [{"op": "setShapeRect", "target": t, "rect": [1000, 2000, 300000, 200000]},
                                {"op": "setShapeFill", "target": t, "color": "3366CC"},
                                {"op": "setShapeStroke", "target": t, "stroke": {"color": "#102030", "widthPt": 2}}]
            for st in sh.stories:
                at = 0
                for p in deck.story(st.id).paragraphs:
                    text = p.text
                    rng = lambda s, e: {"kind": "range", "slideId": slide.id, "shapeId": sh.id,  # noqa: E731
                                        "storyId": st.id, "start": at + s, "end": at + e}
                    # Period of four units: an insertion point, a deleted unit, a formatted unit.
                    for k in range(0, len(text) - 3, 4):
                        if "\n" in text[k:k + 3] or any(ord(c) > 0xFFFF for c in text[:k + 3]):
                            continue
                        text_steps += [{"op": "insertText", "target": rng(k, k), "at": "start", "text": "xy"},
                                       {"op": "deleteText", "target": rng(k + 1, k + 2)},
                                       {"op": "formatText", "target": rng(k + 2, k + 3), "patch": {"bold": True}}]
                    at += len(text) + 1
    steps = (shape_steps + text_steps)[:STEPS]
    while True:
        out = json.loads(deck.validate_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))
        if out["ok"]:
            return steps
        del steps[out["failure"]["stepIndex"]]


def single_calls(deck, steps):
    """The steps as single calls, in the order staging replays them."""
    def start(s):
        return s["target"]["start"]

    other = [s for s in steps if s["op"] not in ("insertText", "deleteText")]
    text = sorted((s for s in steps if s["op"] in ("insertText", "deleteText")), key=start, reverse=True)
    for s in other + text:
        t = s["target"]
        op = s["op"]
        if op == "insertText":
            deck.insert_text(t["storyId"], t["start"], s["text"])
        elif op == "deleteText":
            deck.delete_text(t["storyId"], t["start"], t["end"])
        elif op == "formatText":
            deck.format_text(t["storyId"], t["start"], t["end"], bold=True)
        elif op == "setShapeRect":
            deck.set_shape_rect(t["slideId"], t["shapeId"], *s["rect"])
        elif op == "setShapeFill":
            deck.set_shape_fill(t["slideId"], t["shapeId"], s["color"])
        else:
            deck.set_shape_stroke(t["slideId"], t["shapeId"], color=s["stroke"]["color"],
                                  width_pt=s["stroke"]["widthPt"])


def request_text(deck, steps):
    return json.dumps({"expectVersion": deck.version(), "steps": steps})


def batch(deck, steps):
    out = json.loads(deck.apply_edits_json(request_text(deck, steps)))
    assert out["ok"] and out["applied"], out


def with_request(fresh, steps):
    """A fresh deck and its request text, so that the host's own JSON writing is not timed."""
    def prepare():
        deck = fresh()
        return deck, request_text(deck, steps)
    return prepare


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("decks", nargs="*")
    args = parser.parse_args()
    try:
        import _quorvel_pptx as qp
    except ImportError as exc:
        print(f"{exc.name} not installed; skipped")
        return 0
    paths = [pathlib.Path(d) for d in args.decks] or [CORPUS / name for name in DEFAULT_DECKS]
    paths = [p for p in paths if p.exists()]
    if not paths:
        print("no corpus decks; skipped")
        return 0
    print(f"{'deck':24} {'KB':>6} {'steps':>5} {'single ms':>10} {'batch ms':>9} {'ratio':>6} "
          f"{'1-step ms':>9} {'per step':>8} {'per call':>8}")
    for path in paths:
        data = path.read_bytes()
        fresh = lambda: qp.Presentation.open(data)  # noqa: E731
        steps = plan(fresh())
        # The text of the single calls must equal the batch's, or the comparison means nothing.
        a, b = fresh(), fresh()
        single_calls(a, steps)
        batch(b, steps)
        assert [s.text for s in a] == [s.text for s in b], path.name
        t_single = best(args.repeats, fresh, lambda d: single_calls(d, steps))
        t_batch = best(args.repeats, with_request(fresh, steps), lambda s: s[0].apply_edits_json(s[1]))
        t_one = best(args.repeats, with_request(fresh, steps[:1]), lambda s: s[0].apply_edits_json(s[1]))
        per_step = (t_batch - t_one) / max(1, len(steps) - 1)
        per_call = t_single / len(steps)
        print(f"{path.name:24} {len(data) // 1024:6d} {len(steps):5d} {t_single:10.2f} {t_batch:9.2f} "
              f"{t_single / t_batch:6.2f} {t_one:9.2f} {per_step:8.3f} {per_call:8.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
