"""Collaborative text against pycrdt on the same workload: typing 100000 characters one at a
time at the end of a text (one transaction each), formatting 2000 ranges, and encoding the
whole state (best of 20). Prints best-of-N times and the ratios pycrdt / ours (above 1 means ours is
faster).
Typing is also measured as a user calls it, from Python: the module's `Presentation.insert_text`
types the same characters one call each at the end of a text box's story (each call a whole deck
edit: the text, its undo step and the deck's version), against pycrdt's `Text.insert` from Python,
one transaction each."""

import json
import os
import subprocess
import sys
import time
from pathlib import Path

import pycrdt

REPEATS = 3
CHARS = 100000
FORMATS = 2000
ENCODES = 20
SETS = [{"bold": True}, {"italic": True}, {"bold": None}]


def time_pycrdt():
    best = {"type_ms": 1e300, "format_ms": 1e300, "encode_ms": 1e300}
    size = 0
    for _ in range(REPEATS):
        doc = pycrdt.Doc(client_id=1)
        t = doc.get("t", type=pycrdt.Text)
        t0 = time.perf_counter()
        for i in range(CHARS):
            t.insert(len(t), "abcdefghij"[i % 10])
        t1 = time.perf_counter()
        for i in range(FORMATS):
            start = (i * 7919) % (CHARS - 50)
            t.format(start, start + 1 + (i * 31) % 40, SETS[i % 3])
        t2 = time.perf_counter()
        encode = 1e300
        for _ in range(ENCODES):
            e0 = time.perf_counter()
            size = len(doc.get_update())
            encode = min(encode, time.perf_counter() - e0)
        for k, v in (("type_ms", t1 - t0), ("format_ms", t2 - t1), ("encode_ms", encode)):
            best[k] = min(best[k], v * 1000)
    best["bytes"] = size
    return best


def deck_with_one_text_box():
    import io

    import pptx
    from pptx.util import Inches

    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1)).text_frame.text = "x"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def time_typing_from_python(build):
    """Best-of-REPEATS milliseconds of typing CHARS characters one call at a time through the
    module and through pycrdt, or None when the module or python-pptx is missing."""
    sys.path.insert(0, str(Path(build) / "src" / "python"))
    try:
        import _quorvel_pptx as qp
        data = deck_with_one_text_box()
    except ImportError:
        return None
    ours = theirs = 1e300
    for _ in range(REPEATS):
        deck = qp.Presentation.open(data)
        story = deck[0].shapes[0].stories[0].id
        at = 1
        t0 = time.perf_counter()
        for i in range(CHARS):
            at = deck.insert_text(story, at, "abcdefghij"[i % 10]).end
        ours = min(ours, (time.perf_counter() - t0) * 1000)
        doc = pycrdt.Doc(client_id=1)
        t = doc.get("t", type=pycrdt.Text)
        t.insert(0, "x")
        t0 = time.perf_counter()
        for i in range(CHARS):
            t.insert(len(t), "abcdefghij"[i % 10])
        theirs = min(theirs, (time.perf_counter() - t0) * 1000)
    return ours, theirs


def main():
    build = os.environ.get("QP_BUILD_DIR")
    exe = Path(build) / "bench" / "crdt_text_bench" if build else None
    if exe is None or not exe.exists():
        print("crdt_text_bench not built; set QP_BUILD_DIR")
        return 0
    ours = json.loads(subprocess.run([str(exe), str(REPEATS)], check=True, capture_output=True, text=True).stdout)
    theirs = time_pycrdt()
    print(f"encoded bytes: ours {ours['bytes']}  pycrdt {theirs['bytes']}")
    for k in ("type_ms", "format_ms", "encode_ms"):
        ratio = theirs[k] / ours[k] if ours[k] > 0 else float("inf")
        print(f"{k:10s} ours {ours[k]:9.2f}  pycrdt {theirs[k]:9.2f}  ratio {ratio:6.2f}")
    typing = time_typing_from_python(build)
    if typing is None:
        print("typing from Python: module or python-pptx not importable; skipped")
    else:
        mine, pyc = typing
        print(f"typing from Python, {CHARS} calls (Presentation.insert_text vs pycrdt Text.insert): "
              f"ours {mine:9.2f}  pycrdt {pyc:9.2f}  ratio {pyc / mine:6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
