#!/usr/bin/env python3
"""Opening decks: our full parse into the document model against python-pptx.

Runs the open_corpus program over the decks of the given folders or files (default
../shared/corpus/) and times python-pptx on the same decks: open, then walk every shape (into
groups) and every text frame's paragraphs and runs. Both sides take the best of several passes per
deck. Prints one line per deck with both times and the ratio (python-pptx time / ours; above 1
means we are faster), both peak memories (each side in a process of its own: ours around the open,
python-pptx's for the whole interpreter), their ratio (python-pptx / ours), and our peak per byte
of the deck's largest part; then the peak of opening the deck as the module does (the package
parse and the live deck, `deck_open --peak`) and its ratio to python-pptx's; then the totals.
With --large DIR, the large decks of bench/_large_decks.py are written to DIR first (when missing)
and opened too, with every resource limit raised.
Usage: bench/open_corpus.py [--build-dir DIR] [--repeats N] [--large DIR] [PATH ...]
"""
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import deck_paths, print_comparison, read_deck_lines, run_deck_program  # noqa: E402


def write_large(args):
    if args.large:
        import _large_decks

        _large_decks.write_missing(pathlib.Path(args.large))


def main():
    run = run_deck_program("open_corpus", [("--large", {"default": None})], prepare=write_large)
    if run is None:
        return 0
    args, dirs, lines = run
    ours = read_deck_lines(lines)

    # Peaks from one process per deck, so that no deck inherits what an earlier one left mapped.
    tool = pathlib.Path(args.build_dir) / "bench" / "open_corpus"
    flags = ["--raise-limits"] if args.large else []
    deck_tool = pathlib.Path(args.build_dir) / "bench" / "deck_open"
    memory = {}
    for name, path in deck_paths(dirs).items():
        out = subprocess.run([str(tool), *flags, str(path)], capture_output=True, text=True)
        name, _, _, peak, largest = out.stdout.splitlines()[0].split("\t")
        deck_peak = None
        if deck_tool.exists():
            out = subprocess.run([str(deck_tool), "--peak", *flags, str(path)], capture_output=True, text=True)
            fields = out.stdout.strip().split("\t")
            if len(fields) == 3 and fields[1] == "ok":
                deck_peak = int(fields[2]) * 1024
        memory[name] = (int(peak), int(largest), deck_peak)

    print_comparison(ours, dirs, args.repeats, memory)
    return 0


if __name__ == "__main__":
    sys.exit(main())
