#!/usr/bin/env python3
"""Saving after one text edit, ours against python-pptx making the same edit ("Edited " before
the text of the first text shape of the first slide that has one) and saving to memory. Only the
save is timed on both sides; opening and editing are not. Per deck and in total (ratio =
python-pptx time / ours; above 1 means we are faster).
Usage: bench/save_edited.py [--build-dir DIR] [--repeats N] [DIR ...]
"""
import io
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import print_comparison, read_deck_lines, run_deck_program  # noqa: E402


def python_pptx_save_ms(path, repeats):
    import pptx

    prs = pptx.Presentation(str(path))
    shape = next(s for slide in prs.slides for s in slide.shapes if s.has_text_frame)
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
    skipped = sorted(name for name, (status, _) in ours.items() if status == "no text")
    ours = {name: value for name, value in ours.items() if value[0] != "no text"}
    print(f"{len(skipped)} decks have no text shape and are left out")
    print_comparison(ours, dirs, args.repeats, theirs_ms=python_pptx_save_ms)
    return 0


if __name__ == "__main__":
    sys.exit(main())
