#!/usr/bin/env python3
"""Decks whose media dominate, beside python-pptx, in one run.

  memory   a deck holding one picture of M MB of noise (default 100), against the same deck without
           it, each side and each step in a process of its own; per byte of media, above the process
           before the open: the peak of opening and reading every text, what the open deck holds
           after that read, the peak by the end of `save()` of the unchanged deck, and the peak by
           the end of `save()` after one text edit (python-pptx: the caption's first run set through
           its API, then saved to memory). Targets: held at most 1.5, each save peak at most
           python-pptx's.
  open     open + walk (every slide's text) in CPU time of the process, best of the repeats, of
           generated decks whose media dominate: one 1.5 MB JPEG (DEFLATE as python-pptx writes
           it), 40 pictures of 250 KB stored and the same deflated, and one 40 MB part stored;
           python-pptx opening each and reading every text frame (bench/api_open.py's walk). Prints
           the ratio python-pptx / ours (above 1: we are faster).
Generated decks are written to a temporary folder (or --work DIR, kept).
Usage: bench/media_costs.py [--media-mb M] [--repeats N] [--work DIR] [--only memory,open]
"""
import argparse
import os
import pathlib
import sys
import tempfile
import zipfile

BENCH = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH))

from slide_access import (  # noqa: E402
    best_cpu_ms, jpeg_bytes, ours_open_walk, peak_bytes, picture_deck, plain_deck, theirs_read)


# ---- Memory ----

OURS_SETUP = "import _quorvel_pptx as qp"
OURS_OPEN = "d = qp.Presentation.open_path(sys.argv[1]); [s.text for s in d]"
OURS_SAVE = "saved = d.save()"
OURS_EDIT_SAVE = "d.insert_text(d[0].shapes[-1].stories[0].id, 0, 'x'); saved = d.save()"
THEIRS_SETUP = "import pptx"
THEIRS_OPEN = ("p = pptx.Presentation(sys.argv[1]); "
               "[sh.text_frame.text for s in p.slides for sh in s.shapes if sh.has_text_frame]")
THEIRS_SAVE = "import io; out = io.BytesIO(); p.save(out); saved = out.getvalue()"
THEIRS_EDIT_SAVE = ("sh = [sh for sh in p.slides[0].shapes if sh.has_text_frame][-1]; "
                    "r = sh.text_frame.paragraphs[0].runs[0]; r.text = 'x' + r.text; " + THEIRS_SAVE)


def per_media_byte(setup, work, save, big, plain, size):
    """(open peak, held, save peak) per media byte: the deck with media against the one without."""
    with_media = peak_bytes(setup, work, big, save)
    without = peak_bytes(setup, work, plain, save)
    # The open's peak counts the whole process; held and the save's peak are above the process
    # before the open.
    return tuple((a - b) / size for a, b in zip(with_media, without))


def bench_memory(work, media_mb):
    size = media_mb * 1000 * 1000
    big = picture_deck(work / f"media-{media_mb}mb.pptx", jpeg_bytes(64, 48), media_size=size)
    plain = plain_deck(work / "media-none.pptx")
    rows = []
    for side, setup, opened, save, edit_save in (
            ("ours", OURS_SETUP, OURS_OPEN, OURS_SAVE, OURS_EDIT_SAVE),
            ("python-pptx", THEIRS_SETUP, THEIRS_OPEN, THEIRS_SAVE, THEIRS_EDIT_SAVE)):
        open_peak, held, save_peak = per_media_byte(setup, opened, save, big, plain, size)
        edited_peak = per_media_byte(setup, opened, edit_save, big, plain, size)[2]
        rows.append((side, open_peak, held, save_peak, edited_peak))
    print(f"memory: one {media_mb} MB media part, per media byte above the same deck without it")
    print(f"{'side':12} {'open peak':>10} {'held':>8} {'save peak':>10} {'edited save peak':>17}")
    for side, open_peak, held, save_peak, edited_peak in rows:
        print(f"{side:12} {open_peak:10.2f} {held:8.2f} {save_peak:10.2f} {edited_peak:17.2f}")
    ours, theirs = rows
    print(f"held {ours[2]:.2f} (target at most 1.5); save peak {ours[3]:.2f} and {ours[4]:.2f} against "
          f"python-pptx's {theirs[3]:.2f} and {theirs[4]:.2f}")
    return rows


# ---- Opening and walking ----

def with_media(path, base, media, method):
    """`base` (a one-picture deck) with its picture replaced by the first of `media` and every
    other part of `media` added beside it (each under ppt/media/, referenced by nothing), all
    compressed with `method`."""
    if path.exists():
        return path
    src = zipfile.ZipFile(base)
    picture = next(n for n in src.namelist() if n.startswith("ppt/media/"))
    items = list(media.items())
    with zipfile.ZipFile(path, "w") as out:
        for info in src.infolist():
            body = src.read(info.filename)
            kind = zipfile.ZIP_DEFLATED
            if info.filename == picture:
                body, kind = items[0][1], method
            out.writestr(info.filename, body, compress_type=kind)
        for name, body in items[1:]:
            out.writestr(name, body, compress_type=method)
    return path


def media_decks(work):
    base = picture_deck(work / "jpeg-1.5mb.pptx", jpeg_bytes(1400, 900))
    many = {f"ppt/media/extra{i}.bin": os.urandom(250_000) for i in range(40)}
    return {
        "one 1.5 MB JPEG, deflated": base,
        "40 x 250 KB, stored": with_media(work / "many-stored.pptx", base, many, zipfile.ZIP_STORED),
        "40 x 250 KB, deflated": with_media(work / "many-deflated.pptx", base, many, zipfile.ZIP_DEFLATED),
        "one 40 MB part, stored": with_media(work / "big-stored.pptx", base,
                                             {"ppt/media/movie.bin": os.urandom(40_000_000)}, zipfile.ZIP_STORED),
    }


def bench_open(work, repeats):
    print(f"{'open + walk, CPU':32} {'ours ms':>10} {'python-pptx ms':>15} {'ratio':>8}")
    rows = []
    for name, path in media_decks(work).items():
        ours = best_cpu_ms(lambda: ours_open_walk(path), repeats)
        theirs = best_cpu_ms(lambda: theirs_read(path), repeats)
        print(f"{name:32} {ours:10.2f} {theirs:15.2f} {theirs / ours:8.2f}")
        rows.append((name, ours, theirs))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--media-mb", type=int, default=100)
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--work", default=None)
    ap.add_argument("--only", default="memory,open")
    args = ap.parse_args()
    try:
        import pptx  # noqa: F401

        import _quorvel_pptx  # noqa: F401
    except ImportError as exc:
        print(f"media_costs: {exc}; skipped")
        return 0
    only = set(args.only.split(","))
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(args.work or tmp)
        work.mkdir(parents=True, exist_ok=True)
        if "open" in only:
            bench_open(work, args.repeats)
        if "memory" in only:
            bench_memory(work, args.media_mb)
    return 0


if __name__ == "__main__":
    sys.exit(main())
