#!/usr/bin/env python3
"""Rendering slides to PNG, 1280 pixels wide: ours against LibreOffice.

Opens each deck (default: the decks of ../shared/corpus/), registers the metric-compatible faces
(Carlito as "Calibri" first, Caladea as "Cambria", Liberation Sans/Serif/Mono as "Arial", "Times
New Roman", "Courier New") and renders every slide to a PNG 1280 pixels wide, best of --repeats
passes. Side by side, LibreOffice converts the same deck to PDF (`soffice --headless`) and
`pdftoppm` rasterises each page to the same width, once. Prints per deck the time per slide of
both and their ratio (ours / LibreOffice's; the goal is at most 0.05), then the totals, and the
chart slides apart (our time on them against LibreOffice's time per slide of the same decks).
Usage: bench/render_corpus.py [--repeats N] [--no-libreoffice] [PATH ...]
"""
import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import _slide_renders as renders  # noqa: E402

GOAL = 0.05
CORPUS = pathlib.Path(__file__).resolve().parents[2] / "shared" / "corpus"


def deck_paths(paths):
    found = []
    for p in map(pathlib.Path, paths or [CORPUS]):
        found.extend(sorted(p.glob("*.pptx")) if p.is_dir() else [p])
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--no-libreoffice", action="store_true")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    decks = deck_paths(args.paths)
    if not decks:
        print("no decks to render (the corpus is absent)")
        return 0
    if not renders.fonts_available():
        print("the Carlito, Caladea and Liberation faces are not installed")
        return 0
    with_lo = not args.no_libreoffice and renders.libreoffice_available()
    if not with_lo:
        print("LibreOffice or pdftoppm is missing: timing our side only")
    print(f"{'deck':40} {'slides':>6} {'ours ms/slide':>14} {'LO ms/slide':>12} {'ratio':>7}")
    total_ours = total_lo = 0.0
    slides_all = 0
    chart_ours = chart_lo = 0.0
    chart_slides = 0
    for path in decks:
        best = best_charts = None
        for _ in range(max(args.repeats, 1)):
            charts = []
            _, seconds = renders.render_ours(path, charts)
            on_charts = sum(t for t, c in zip(seconds, charts) if c)
            best = sum(seconds) if best is None else min(best, sum(seconds))
            best_charts = on_charts if best_charts is None else min(best_charts, on_charts)
        slides = len(seconds)
        if slides == 0:
            continue
        with_charts = sum(charts)
        chart_slides += with_charts
        chart_ours += best_charts
        slides_all += slides
        total_ours += best
        lo_text = ratio_text = "-"
        if with_lo:
            with renders.temporary_folder() as work:
                _, lo_seconds = renders.render_libreoffice(path, work)
            total_lo += lo_seconds
            chart_lo += lo_seconds / slides * with_charts
            lo_text = f"{lo_seconds / slides * 1000:12.1f}"
            ratio_text = f"{best / lo_seconds:7.3f}"
        print(f"{path.name[:40]:40} {slides:6d} {best / slides * 1000:14.1f} {lo_text:>12} {ratio_text:>7}")
    if slides_all == 0:
        return 0
    line = f"{'total':40} {slides_all:6d} {total_ours / slides_all * 1000:14.1f}"
    if with_lo and total_lo > 0:
        ratio = total_ours / total_lo
        line += f" {total_lo / slides_all * 1000:12.1f} {ratio:7.3f}  (goal <= {GOAL}: {'met' if ratio <= GOAL else 'not met'})"
    print(line)
    if chart_slides:
        line = f"{'chart slides':40} {chart_slides:6d} {chart_ours / chart_slides * 1000:14.1f}"
        if with_lo and chart_lo > 0:
            line += f" {chart_lo / chart_slides * 1000:12.1f} {chart_ours / chart_lo:7.3f}"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
