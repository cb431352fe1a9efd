#!/usr/bin/env python3
"""Rendering slides to PNG, 1280 pixels wide: ours against LibreOffice, in CPU time.

Opens each deck (default: the decks of ../shared/corpus/), registers the metric-compatible faces
(Carlito as "Calibri" first, Caladea as "Cambria", Liberation Sans/Serif/Mono as "Arial", "Times
New Roman", "Courier New") and renders every slide to a PNG 1280 pixels wide, best of --repeats
passes, each pass on a freshly opened deck (so its picture caches start cold); --warm renders
every slide a second time on the same deck and times that pass instead. Side by side,
LibreOffice converts the same deck to PDF (`soffice --headless`) and `pdftoppm` rasterises each
page to the same width, once. Both sides are timed in CPU seconds (ours: this process; theirs:
the two child processes). Prints per deck the CPU time per slide of both and how many times less
CPU ours takes (LibreOffice's / ours; the goal is at least 10), then the median of the decks, the
totals, and the chart and picture slides apart.
Usage: bench/render_corpus.py [--repeats N] [--warm] [--no-libreoffice] [PATH ...]
"""
import argparse
import pathlib
import statistics
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import _slide_renders as renders  # noqa: E402

GOAL = 10.0  # times less CPU per slide than LibreOffice
CORPUS = pathlib.Path(__file__).resolve().parents[2] / "shared" / "corpus"


def deck_paths(paths):
    found = []
    for p in map(pathlib.Path, paths or [CORPUS]):
        found.extend(sorted(p.glob("*.pptx")) if p.is_dir() else [p])
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--warm", action="store_true")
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
    lo_start = libreoffice_start_seconds() if with_lo else 0.0
    if with_lo:
        print(f"LibreOffice start (a deck of one blank slide): {lo_start * 1000:.0f} ms CPU; the last column leaves it out")
    print(f"{'deck':40} {'slides':>6} {'ours ms/slide':>14} {'LO ms/slide':>12} {'LO/ours':>8} {'w/o start':>9}")
    total_ours = total_lo = 0.0
    slides_all = 0
    groups = {"chart slides": [0, 0.0, 0.0], "picture slides": [0, 0.0, 0.0]}  # slides, ours, LO
    deck_ratios = []
    for path in decks:
        best = None
        for _ in range(max(args.repeats, 1)):
            charts = []
            try:
                pngs, seconds = renders.render_ours(path, charts, cpu=True, passes=2 if args.warm else 1)
            except Exception as e:  # a deck we cannot open or render is listed, not timed
                print(f"{path.name[:40]:40} skipped: {e}")
                break
            if best is None or sum(seconds) < sum(best[0]):
                best = (seconds, charts)
        if best is None or not best[0]:
            continue
        seconds, charts = best
        pictures = picture_flags(path)
        slides = len(seconds)
        ours = sum(seconds)
        slides_all += slides
        total_ours += ours
        lo_text = ratio_text = "-"
        lo_seconds = 0.0
        if with_lo:
            with renders.temporary_folder() as work:
                _, lo_seconds = renders.render_libreoffice(path, work, cpu=True)
            total_lo += lo_seconds
            lo_text = f"{lo_seconds / slides * 1000:12.1f}"
            ratio = lo_seconds / ours if ours > 0 else float("inf")
            working = max(lo_seconds - lo_start, 0.0) / ours if ours > 0 else float("inf")
            deck_ratios.append((ratio, working))
            ratio_text = f"{ratio:8.1f} {working:9.1f}"
        for name, flags in (("chart slides", charts), ("picture slides", pictures)):
            g = groups[name]
            for i, flag in enumerate(flags[:slides]):
                if flag:
                    g[0] += 1
                    g[1] += seconds[i]
                    g[2] += lo_seconds / slides
        print(f"{path.name[:40]:40} {slides:6d} {ours / slides * 1000:14.1f} {lo_text:>12} {ratio_text:>8}")
    if slides_all == 0:
        return 0
    line = f"{'total':40} {slides_all:6d} {total_ours / slides_all * 1000:14.1f}"
    if with_lo and total_ours > 0:
        line += f" {total_lo / slides_all * 1000:12.1f} {total_lo / total_ours:8.1f}"
        line += f" {max(total_lo - lo_start * len(deck_ratios), 0.0) / total_ours:9.1f}"
    print(line)
    for name, (n, ours, lo) in groups.items():
        if n:
            line = f"{name:40} {n:6d} {ours / n * 1000:14.1f}"
            if with_lo and ours > 0:
                line += f" {lo / n * 1000:12.1f} {lo / ours:8.1f}"
            print(line)
    if deck_ratios:
        median = statistics.median(r for r, _ in deck_ratios)
        working = statistics.median(w for _, w in deck_ratios)
        print(f"median per deck: LibreOffice takes {median:.1f} times our CPU per slide, {working:.1f} times "
              f"without its start (goal >= {GOAL:g} without it: {'met' if working >= GOAL else 'not met'})")
    return 0


def libreoffice_start_seconds():
    """LibreOffice's CPU seconds for a deck of one blank slide, the least of three runs: mostly
    its start and PDF set-up, which every deck pays once."""
    import pptx

    with renders.temporary_folder() as work:
        blank = pathlib.Path(work) / "blank.pptx"
        prs = pptx.Presentation()
        prs.slides.add_slide(prs.slide_layouts[6])
        prs.save(str(blank))
        runs = []
        for n in range(3):
            out = pathlib.Path(work) / f"out{n}"
            out.mkdir()
            runs.append(renders.render_libreoffice(blank, out, cpu=True)[1])
    return min(runs)


def picture_flags(path):
    """Per slide: whether its display list draws a picture."""
    deck = renders.open_deck(path)
    return ['"kind":"image"' in deck.render_slide(i).json for i in range(deck.slide_count)]


if __name__ == "__main__":
    sys.exit(main())
