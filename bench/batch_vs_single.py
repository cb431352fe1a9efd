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
With --corpus, per corpus deck that has text:
  - a one-step batch inserting one character against `insert_text` making the same insertion
    (medians over 100 of each, in turn, on one deck), as batch / direct (at most 5 is the aim);
  - a batch of up to 128 one-character inserts against the same inserts as single calls, as
    batch / single calls (at most 1.5 is the aim);
  - the agent road: open, 100 one-step batches (one character inserted into each story in
    turn), Markdown, save; against python-pptx opening the deck, making the same 100 inserts in
    the runs (a new run where a frame has none, so that every insert is made on both sides),
    reading every text frame's text and saving; CPU time, as python-pptx / ours (at least 1.5 is
    the aim).
  Besides the corpus, a generated slide of --shapes text shapes (default 500). Ends with the worst
  deck's one-step / direct ratio, the median and how many decks are within 5.
Usage: bench/batch_vs_single.py [--repeats N] [--corpus [--shapes N]] [DECK ...]"""
import argparse
import io
import json
import pathlib
import statistics
import sys
import tempfile
import time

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


def shapes_into_groups(shapes, children):
    """Every shape of `shapes` and, after a group, its members (`children(shape)`: None where it
    is not a group), walked without recursion."""
    stack = [iter(shapes)]
    while stack:
        sh = next(stack[-1], None)
        if sh is None:
            stack.pop()
            continue
        yield sh
        inner = children(sh)
        if inner is not None:
            stack.append(iter(inner))


def text_stories(deck):
    """(slide id, shape id, story id, text) of every story, slides in order, shapes into groups."""
    out = []
    for slide in deck:
        for sh in shapes_into_groups(slide.shapes, lambda sh: sh.children if sh.kind == "group" else None):
            for st in sh.stories:
                out.append((slide.id, sh.id, st.id, deck.story(st.id).text))
    return out


def insert_step(slide, shape, story, at, text="x"):
    t = {"kind": "range", "slideId": slide, "shapeId": shape, "storyId": story, "start": at, "end": at}
    return {"op": "insertText", "target": t, "at": "start", "text": text}


def insert_plan(deck, count):
    """Up to `count` one-character inserts at distinct places, accepted together."""
    steps = []
    for slide, shape, story, text in text_stories(deck):
        for at in range(len(text.encode("utf-16-le")) // 2 + 1):
            steps.append(insert_step(slide, shape, story, at))
            if len(steps) >= count:
                break
        if len(steps) >= count:
            break
    while steps:
        out = json.loads(deck.validate_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))
        if out["ok"]:
            break
        del steps[out["failure"]["stepIndex"]]
    return steps


def one_step_vs_direct(deck, where, rounds=100):
    """Medians (ms) of a one-step insert batch and of `insert_text` making the same insertion."""
    slide, shape, story = where
    t_batch, t_direct = [], []
    for _ in range(rounds):
        text = json.dumps({"expectVersion": deck.version(), "steps": [insert_step(slide, shape, story, 0)]})
        t = time.perf_counter()
        out = deck.apply_edits_json(text)
        t_batch.append(time.perf_counter() - t)
        assert '"applied":true' in out, out
        t = time.perf_counter()
        deck.insert_text(story, 0, "x")
        t_direct.append(time.perf_counter() - t)
    return statistics.median(t_batch) * 1000, statistics.median(t_direct) * 1000


def agent_road_ours(qp, data, places):
    t = time.process_time()
    deck = qp.Presentation.open(data)
    for k in range(100):
        slide, shape, story = places[k % len(places)]
        text = json.dumps({"expectVersion": deck.version(), "steps": [insert_step(slide, shape, story, 0)]})
        assert '"applied":true' in deck.apply_edits_json(text)
    deck.export_markdown_json("{}")
    deck.save()
    return (time.process_time() - t) * 1000


def agent_road_pptx(data):
    import pptx

    t = time.process_time()
    prs = pptx.Presentation(io.BytesIO(data))
    frames = []
    for slide in prs.slides:
        for sh in shapes_into_groups(slide.shapes, lambda sh: sh.shapes if sh.shape_type == 6 else None):
            if sh.shape_type != 6 and sh.has_text_frame:
                frames.append(sh.text_frame)
    for k in range(100):
        paragraphs = frames[k % len(frames)].paragraphs
        runs = [r for p in paragraphs for r in p.runs]
        if runs:
            runs[0].text = "x" + runs[0].text
        else:  # an empty frame takes the character in a run of its own, as our insert makes one
            paragraphs[0].add_run().text = "x"
    "\n".join(f.text for f in frames)
    prs.save(io.BytesIO())
    return (time.process_time() - t) * 1000


def corpus_rows(qp, repeats, paths):
    """One row per deck; returns (one-step / direct, deck name) of every deck measured."""
    ratios = []
    print(f"{'deck':28} {'stories':>7} {'1-step ms':>9} {'direct ms':>9} {'1-step/direct':>13} "
          f"{'inserts':>7} {'batch ms':>8} {'single ms':>9} {'batch/single':>12} "
          f"{'road ms':>8} {'pptx ms':>8} {'pptx/road':>9}")
    for path in paths:
        data = path.read_bytes()
        fresh = lambda: qp.Presentation.open(data)  # noqa: E731
        try:
            stories = text_stories(fresh())
        except Exception as exc:  # a deck that does not open here is reported, not measured
            print(f"{path.name:28} {type(exc).__name__}")
            continue
        if not stories:
            continue
        places = [(slide, shape, story) for slide, shape, story, _ in stories]
        t_one, t_direct = one_step_vs_direct(fresh(), places[0])
        steps = insert_plan(fresh(), STEPS)
        t_single = t_batch = float("inf")
        for _ in range(max(3, repeats)):
            t_single = min(t_single, best(1, fresh, lambda d: single_calls(d, steps)))
            t_batch = min(t_batch, best(1, with_request(fresh, steps), lambda s: s[0].apply_edits_json(s[1])))
        t_road = t_pptx = float("inf")
        for _ in range(repeats):
            t_road = min(t_road, agent_road_ours(qp, data, places))
            try:
                t_pptx = min(t_pptx, agent_road_pptx(data))
            except Exception:  # python-pptx refuses some decks
                t_pptx = float("nan")
        ratios.append((t_one / t_direct, path.name))
        print(f"{path.name:28} {len(stories):7d} {t_one:9.3f} {t_direct:9.3f} {t_one / t_direct:13.2f} "
              f"{len(steps):7d} {t_batch:8.2f} {t_single:9.2f} {t_batch / t_single:12.2f} "
              f"{t_road:8.1f} {t_pptx:8.1f} {t_pptx / t_road:9.2f}")
    return ratios


def print_worst(ratios):
    """The worst and the median one-step / direct ratio, and how many decks are within 5."""
    if not ratios:
        return
    ratios = sorted(ratios)
    values = [r for r, _ in ratios]
    worst, name = ratios[-1]
    print(f"one-step batch / direct: worst {name} at {worst:.2f}, median {statistics.median(values):.2f}, "
          f"{sum(r <= 5 for r in values)} of {len(values)} decks at most 5")


def generated_slide(work, shapes):
    """A deck of one slide of `shapes` text shapes (bench/_large_decks.py), written into `work`."""
    from _large_decks import base_deck, many_shapes_body, replace_slides

    path = work / f"generated-{shapes}-shapes.pptx"
    path.write_bytes(replace_slides(base_deck(1), lambda n: many_shapes_body(shapes)))
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--corpus", action="store_true")
    parser.add_argument("--shapes", type=int, default=500,
                        help="with --corpus, a generated slide of this many text shapes too (0: none)")
    parser.add_argument("decks", nargs="*")
    args = parser.parse_args()
    try:
        import _quorvel_pptx as qp
    except ImportError as exc:
        print(f"{exc.name} not installed; skipped")
        return 0
    if args.corpus:
        paths = [pathlib.Path(d) for d in args.decks] or sorted(CORPUS.glob("*.pptx"))
        paths = [p for p in paths if p.exists()]
        with tempfile.TemporaryDirectory() as tmp:
            if args.shapes:
                paths.append(generated_slide(pathlib.Path(tmp), args.shapes))
            print_worst(corpus_rows(qp, args.repeats, paths))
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
