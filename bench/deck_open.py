#!/usr/bin/env python3
"""Opening live decks (package parse + deck opening) against python-pptx opening and walking
every shape and text frame, per deck and in total (ratio = python-pptx time / ours; above 1
means we are faster), then the peak resident memory of opening the largest deck, ours beside
python-pptx's, each measured in a process of its own.
Usage: bench/deck_open.py [--build-dir DIR] [--repeats N] [DIR ...]
"""
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _pptx_baseline import print_comparison, read_deck_lines, run_deck_program  # noqa: E402

# Peak memory is read as VmHWM, which starts afresh at exec (ru_maxrss would carry this
# process's own peak into the child).
PPTX_PEAK = """
import sys
sys.path.insert(0, sys.argv[2])
from _pptx_baseline import python_pptx_ms
python_pptx_ms(sys.argv[1], 1)
print([l.split()[1] for l in open("/proc/self/status") if l.startswith("VmHWM:")][0])
"""


def main():
    run = run_deck_program("deck_open")
    if run is None:
        return 0
    args, dirs, lines = run
    ours = read_deck_lines(lines)
    print_comparison(ours, dirs, args.repeats)

    decks = [p for d in dirs for p in pathlib.Path(d).glob("*.pptx")]
    if not decks:
        return 0
    largest = max(decks, key=lambda p: p.stat().st_size)
    tool = pathlib.Path(args.build_dir) / "bench" / "deck_open"
    ours_kib = subprocess.run([str(tool), "--peak", str(largest)], capture_output=True, text=True).stdout.split("\t")[-1]
    here = str(pathlib.Path(__file__).resolve().parent)
    theirs_kib = subprocess.run([sys.executable, "-c", PPTX_PEAK, str(largest), here], capture_output=True, text=True).stdout
    print(f"peak memory opening {largest.name} ({largest.stat().st_size} bytes): "
          f"ours {int(ours_kib)} KiB, python-pptx {int(theirs_kib)} KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
