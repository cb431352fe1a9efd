"""python-pptx baseline shared by the deck benchmarks: open a deck, then walk every master,
layout and slide, every shape (into groups), every text frame's paragraphs and runs, every table
cell's text and every notes text. Also the common frame of those benchmarks: their arguments,
running our program over the deck folders, and the per-deck comparison table."""
import argparse
import os
import pathlib
import subprocess
import sys
import time

REPO = pathlib.Path(__file__).resolve().parent.parent


def walk_shapes(shapes):
    count = 0
    stack = [iter(shapes)]
    while stack:
        shape = next(stack[-1], None)
        if shape is None:
            stack.pop()
            continue
        count += 1
        if shape.shape_type == 6:  # group
            stack.append(iter(shape.shapes))
            continue
        if getattr(shape, "has_text_frame", False) and shape.has_text_frame:
            for paragraph in shape.text_frame.paragraphs:
                for run in paragraph.runs:
                    count += len(run.text) > 0
        if getattr(shape, "has_table", False) and shape.has_table:
            for row in shape.table.rows:
                for cell in row.cells:
                    for paragraph in cell.text_frame.paragraphs:
                        count += len(paragraph.runs)
    return count


def python_pptx_ms(path, repeats):
    import pptx

    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        prs = pptx.Presentation(str(path))
        for master in prs.slide_masters:
            walk_shapes(master.shapes)
            for layout in master.slide_layouts:
                walk_shapes(layout.shapes)
        for slide in prs.slides:
            walk_shapes(slide.shapes)
            if slide.has_notes_slide:
                frame = slide.notes_slide.notes_text_frame
                if frame is not None:
                    frame.text
        best = min(best, (time.perf_counter() - start) * 1000.0)
    return best


def run_deck_program(program):
    """Parses the arguments `[--build-dir DIR] [--repeats N] [DIR ...]` and runs our benchmark
    program over the deck folders (default ../shared/corpus/). Returns (args, deck folders, output
    lines), or None after saying why the benchmark is skipped or failed."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.environ.get("QP_BUILD_DIR", str(REPO / "build")))
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("dirs", nargs="*", default=[str(REPO.parent / "shared" / "corpus")])
    args = ap.parse_args()

    dirs = [d for d in args.dirs if pathlib.Path(d).is_dir()]
    if not dirs:
        print("no deck folders; skipped")
        return None
    tool = pathlib.Path(args.build_dir) / "bench" / program
    if not tool.exists():
        print(f"{tool} not built; skipped")
        return None
    try:
        import pptx  # noqa: F401
    except ImportError:
        print("python-pptx not installed; skipped")
        return None

    res = subprocess.run([str(tool), "--best-of", str(args.repeats), *dirs], capture_output=True, text=True)
    if res.returncode != 0:
        print(res.stderr, file=sys.stderr)
        sys.exit(1)
    return args, dirs, res.stdout.splitlines()


def read_deck_lines(lines):
    """{deck name: (status, ms)} from our program's tab-separated per-deck lines (name, status,
    milliseconds); the totals line is left out."""
    ours = {}
    for line in lines:
        name, status, ms = line.split("\t")
        if name != "total":
            ours[name] = (status, float(ms))
    return ours


def print_comparison(ours, dirs, repeats):
    """Times python-pptx on every deck that `ours` ({deck name: (status, ms)}) lists and prints
    one line per deck with both times and the ratio (python-pptx time / ours), then the totals."""
    paths = {}
    for d in dirs:
        for p in pathlib.Path(d).glob("*.pptx"):
            paths[p.name] = p

    total_ours = total_theirs = 0.0
    print(f"{'deck':40} {'ours ms':>10} {'python-pptx ms':>15} {'ratio':>8}")
    for name in sorted(ours):
        status, ms = ours[name]
        if status != "ok":
            print(f"{name:40} {'error: ' + status}")
            continue
        try:
            theirs = python_pptx_ms(paths[name], repeats)
        except Exception as exc:  # python-pptx refuses some decks; report and go on
            print(f"{name:40} {ms:10.3f} {'failed: ' + type(exc).__name__:>15}")
            continue
        total_ours += ms
        total_theirs += theirs
        print(f"{name:40} {ms:10.3f} {theirs:15.3f} {theirs / ms if ms > 0 else float('inf'):8.2f}")
    if total_ours > 0:
        print(f"{'total':40} {total_ours:10.3f} {total_theirs:15.3f} {total_theirs / total_ours:8.2f}")
