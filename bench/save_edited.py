#!/usr/bin/env python3
"""Saving after one text edit, ours against python-pptx making the same edit ("Edited " before
the text of the first text shape of the first slide) and saving to memory. Only the save is
timed on both sides; opening and editing are not. Per deck and in total (ratio = python-pptx
time / ours; above 1 means we are faster).
Usage: bench/save_edited.py [--build-dir DIR] [--repeats N] [DIR ...]
"""
import io
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import read_deck_lines, run_deck_program  # noqa: E402


def python_pptx_save_ms(path, repeats):
    import pptx

    prs = pptx.Presentation(str(path))
    shape = next(s for s in prs.slides[0].shapes if s.has_text_frame)
    paragraph = shape.text_frame.paragraphs[0]
    if paragraph.runs:
        paragraph.runs[0].text = "Edited " + paragraph.runs[0].text
    else:
        paragraph.add_run().text = "Edited "
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        prs.save(io.BytesIO())
        best = min(best, (time.perf_counter() - start) * 1000.0)
    return best


def main():
    run = run_deck_program("save_edited")
    if run is None:
        return 0
    args, dirs, lines = run
    ours = read_deck_lines(lines)
    paths = {p.name: p for d in dirs for p in pathlib.Path(d).glob("*.pptx")}
    total_ours = total_theirs = 0.0
    print(f"{'deck':40} {'ours ms':>10} {'python-pptx ms':>15} {'ratio':>8}")
    for name in sorted(ours):
        status, ms = ours[name]
        if status != "ok":
            print(f"{name:40} {status}")
            continue
        try:
            theirs = python_pptx_save_ms(paths[name], args.repeats)
        except Exception as exc:  # python-pptx refuses some decks; report and go on
            print(f"{name:40} {ms:10.3f} {'failed: ' + type(exc).__name__:>15}")
            continue
        total_ours += ms
        total_theirs += theirs
        print(f"{name:40} {ms:10.3f} {theirs:15.3f} {theirs / ms if ms > 0 else float('inf'):8.2f}")
    if total_ours > 0:
        print(f"{'total':40} {total_ours:10.3f} {total_theirs:15.3f} {total_theirs / total_ours:8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
