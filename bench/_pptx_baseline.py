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


def python_pptx_peak_bytes(path):
    """Peak resident memory of a fresh Python process that imports python-pptx, opens the deck
    and walks it once (the same work as the timed passes)."""
    # The kernel's high-water mark of this process's own memory: getrusage would also count the
    # parent's peak, which a child started by fork and exec inherits.
    code = (
        "import sys; sys.path.insert(0, sys.argv[2]); import _pptx_baseline as b; "
        "b.python_pptx_ms(sys.argv[1], 1); "
        "print(next(int(l.split()[1]) * 1024 for l in open('/proc/self/status') "
        "if l.startswith('VmHWM:')))"
    )
    res = subprocess.run([sys.executable, "-c", code, str(path), str(REPO / "bench")],
                         capture_output=True, text=True)
    if res.returncode != 0:
        raise RuntimeError(res.stderr.strip().splitlines()[-1] if res.stderr.strip() else "failed")
    return int(res.stdout.strip())


def run_deck_program(program, extra_args=(), prepare=None):
    """Parses the arguments `[--build-dir DIR] [--repeats N] [PATH ...]` (and `extra_args`, pairs
    of a flag and its argparse options), calls `prepare(args)`, and runs our benchmark program over
    the deck folders or files (default ../shared/corpus/). Returns (args, deck paths, output
    lines), or None after saying why the benchmark is skipped or failed."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.environ.get("QP_BUILD_DIR", str(REPO / "build")))
    ap.add_argument("--repeats", type=int, default=5)
    for flag, options in extra_args:
        ap.add_argument(flag, **options)
    ap.add_argument("dirs", nargs="*", default=[str(REPO.parent / "shared" / "corpus")])
    args = ap.parse_args()
    if prepare is not None:
        prepare(args)

    missing = [d for d in args.dirs if not pathlib.Path(d).exists()]
    for d in missing:
        print(f"{program}: no deck folder {d}; left out")
    dirs = [d for d in args.dirs if pathlib.Path(d).exists()]
    if getattr(args, "large", None):
        dirs.append(args.large)
    if not dirs:
        print(f"{program}: no deck folders (give folders on the command line); skipped")
        return None
    tool = pathlib.Path(args.build_dir) / "bench" / program
    if not tool.exists():
        print(f"{program}: {tool} not built; skipped")
        return None
    try:
        import pptx  # noqa: F401
    except ImportError:
        print(f"{program}: python-pptx not installed; skipped")
        return None

    flags = ["--raise-limits"] if getattr(args, "large", None) else []
    res = subprocess.run([str(tool), "--best-of", str(args.repeats), *flags, *dirs],
                         capture_output=True, text=True)
    if res.returncode != 0:
        print(res.stderr, file=sys.stderr)
        sys.exit(1)
    return args, dirs, res.stdout.splitlines()


def read_deck_lines(lines):
    """{deck name: (status, ms)} from our program's tab-separated per-deck lines (name, status,
    milliseconds, then any further columns); the totals line is left out."""
    ours = {}
    for line in lines:
        name, status, ms = line.split("\t")[:3]
        if name != "total":
            ours[name] = (status, float(ms))
    return ours


def deck_paths(dirs):
    """{file name: path} of the decks named or found in `dirs`."""
    paths = {}
    for d in dirs:
        d = pathlib.Path(d)
        for p in ([d] if d.is_file() else d.glob("*.pptx")):
            paths[p.name] = p
    return paths


def deck_folders():
    """Parses `[--repeats N] [PATH ...]` for benchmarks that drive the module from Python;
    returns (args, deck folders or files, default ../shared/corpus/), or None after saying why
    the benchmark is skipped."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("dirs", nargs="*", default=[str(REPO.parent / "shared" / "corpus")])
    args = ap.parse_args()
    for d in args.dirs:
        if not pathlib.Path(d).exists():
            print(f"no deck folder {d}; left out")
    dirs = [d for d in args.dirs if pathlib.Path(d).exists()]
    if not dirs:
        print("no deck folders; skipped")
        return None
    try:
        import pptx  # noqa: F401
    except ImportError:
        print("python-pptx not installed; skipped")
        return None
    return args, dirs


def time_each_deck(dirs, repeats, ms_of):
    """{deck name: (status, ms)} with `ms_of(path, repeats)` for every deck of the folders; a
    deck that fails is reported by the name of its exception."""
    out = {}
    for name, path in sorted(deck_paths(dirs).items()):
        try:
            out[name] = ("ok", ms_of(path, repeats))
        except Exception as exc:  # report the deck and go on
            out[name] = (type(exc).__name__, 0.0)
    return out


def best_ms(fn, repeats, clock=time.perf_counter):
    """The best of `repeats` timings of `fn()`, in milliseconds of `clock` (wall time unless
    another clock, such as the process's CPU time, is given)."""
    best = float("inf")
    for _ in range(repeats):
        start = clock()
        fn()
        best = min(best, (clock() - start) * 1000.0)
    return best


def print_comparison(ours, dirs, repeats, memory=None, theirs_ms=None):
    """Times python-pptx on every deck that `ours` ({deck name: (status, ms)}) lists and prints
    one line per deck with both times and the ratio (python-pptx time / ours), then the totals.
    `theirs_ms(path, repeats)` times python-pptx; by default the full walk above.
    With `memory` ({deck name: (our peak bytes, largest part bytes[, live deck peak bytes or
    None])}) each line also gives both peaks in MB, their ratio and our peak per byte of the
    deck's largest part, then the live deck's peak and its ratio when given."""
    paths = deck_paths(dirs)

    total_ours = total_theirs = 0.0
    header = f"{'deck':40} {'ours ms':>10} {'python-pptx ms':>15} {'ratio':>8}"
    if memory is not None:
        header += f" {'ours MB':>9} {'pptx MB':>9} {'ratio':>7} {'B/B':>6} {'deck MB':>9} {'ratio':>7}"
    print(header)
    for name in sorted(ours):
        status, ms = ours[name]
        if status != "ok":
            print(f"{name:40} {'error: ' + status}")
            continue
        try:
            theirs = (theirs_ms or python_pptx_ms)(paths[name], repeats)
            their_peak = python_pptx_peak_bytes(paths[name]) if memory is not None else None
        except Exception as exc:  # python-pptx refuses some decks; report and go on
            line = f"{name:40} {ms:10.3f} {'failed: ' + type(exc).__name__:>15}"
            if memory is not None:
                peak, largest = memory[name][:2]
                line += f" {'':8} {peak / 1e6:9.1f} {'':9} {'':7} {peak / largest if largest else 0:6.1f}"
            print(line)
            continue
        total_ours += ms
        total_theirs += theirs
        line = f"{name:40} {ms:10.3f} {theirs:15.3f} {theirs / ms if ms > 0 else float('inf'):8.2f}"
        if memory is not None:
            peak, largest = memory[name][:2]
            deck_peak = memory[name][2] if len(memory[name]) > 2 else None
            line += (f" {peak / 1e6:9.1f} {their_peak / 1e6:9.1f} {their_peak / peak:7.2f}"
                     f" {peak / largest if largest else 0:6.1f}")
            if deck_peak:
                line += f" {deck_peak / 1e6:9.1f} {their_peak / deck_peak:7.2f}"
            else:
                line += f" {'-':>9} {'':7}"
        print(line)
    if total_ours > 0:
        print(f"{'total':40} {total_ours:10.3f} {total_theirs:15.3f} {total_theirs / total_ours:8.2f}")
