"""The Python blocks of docs/guide.md, and a runner that executes them as a reader would: in
order, in one namespace, in the current folder (where the blocks find "deck.pptx" and write their
files). The python-pptx equivalents (a block whose introducing line begins "python-pptx") are
not ours and are left out.

    cd folder-with-deck.pptx && PYTHONPATH=build/dev/src/python python3 tests/python/guide_blocks.py docs/guide.md
"""

import sys
import traceback
from pathlib import Path

FENCE = "```"


def guide_blocks(text):
    """[(line number of the block's first line, source)] of the guide's own Python blocks."""
    blocks, lines, i = [], text.splitlines(), 0
    while i < len(lines):
        if lines[i].strip() != FENCE + "python":
            i += 1
            continue
        intro = next((line for line in reversed(lines[:i]) if line.strip()), "")
        start = i + 1
        end = lines.index(FENCE, start)
        if not intro.startswith("python-pptx"):
            blocks.append((start + 1, "\n".join(lines[start:end]) + "\n"))
        i = end + 1
    return blocks


def run(guide):
    """Runs every block; on a failure prints the block's line and the traceback and answers 1."""
    namespace = {"__name__": "__guide__"}
    for line, source in guide_blocks(Path(guide).read_text(encoding="utf-8")):
        try:
            exec(compile(source, f"{guide}:{line}", "exec"), namespace)
        except BaseException:
            print(f"the block at {guide}:{line} failed:", file=sys.stderr)
            traceback.print_exc()
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(run(sys.argv[1]))
