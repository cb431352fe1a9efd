#!/usr/bin/env python3
"""Reading slides one at a time, and opening decks whose media dominate, beside python-pptx.

  slides      a generated deck of N slides (default 1000, two text shapes each): one
              `snapshot()` and the text of its slides, against iterating the deck (`for slide in
              deck`), indexing every position (`deck[i]`) and every id (`deck.slide(id)`), each
              taking every slide's text; python-pptx reading the same texts. Prints each time and
              the ratio of each road to the snapshot's (at most 2 is the aim).
  open        open and walk (every slide's text) every deck of the folders and a generated deck
              holding one 1.5 MB JPEG picture (and, with --large DIR, the large decks of
              bench/_large_decks.py, opened with every limit raised), against python-pptx opening
              the deck and reading every text frame of every slide (bench/api_open.py's walk), in
              CPU time of the process, best of the repeats; prints the ratio python-pptx / ours
              per deck (above 1: we are faster), the totals and their ratio, the median ratio per
              deck, the slowest deck and how many decks are below 1.
  render      one slide's `render_slide(i)` and `render_png(i)` on generated decks of each size of
              --render-slides (default 48,500,2000; two text shapes a slide, the faces of
              bench/_slide_renders.py registered): the median call over 48 positions spread over
              the deck, best of the repeats, and each size's time over the smallest deck's (1
              means the call costs the same whatever the deck's size), and `render_slide(i)` right
              after each of those slides is edited. No peer renders one slide
              of a deck on its own (bench/render_corpus.py compares whole decks with LibreOffice).
  memory      the peak resident memory of opening (`open_path`, in a process of its own) a
              deck holding one picture of M MB (default 400) and the same deck without it;
              prints the difference per byte of media, for us and for python-pptx.
Generated decks are written to a temporary folder (or --work DIR, kept).
Usage: bench/slide_access.py [--repeats N] [--slides N] [--media-mb M] [--work DIR] [--large DIR]
                             [--render-slides N,...] [--only slides,open,render,memory] [DIR ...]
                             (default ../shared/corpus/)
"""
import argparse
import io
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import zipfile

BENCH = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH))

from _large_decks import base_deck, replace_slides, text_shape  # noqa: E402
from _pptx_baseline import best_ms, deck_paths  # noqa: E402
from api_open import theirs_read  # noqa: E402

REPO = BENCH.parent


# ---- Generated decks ----

def many_slides_deck(path, slides):
    if not path.exists():
        path.write_bytes(replace_slides(
            base_deck(slides),
            lambda n: text_shape(2, 0, 0, f"Title {n}") + text_shape(3, 0, 457200, f"Body {n}")))
    return path


def jpeg_bytes(width, height, seed=7):
    """A JPEG of noise, which compresses hardly at all (about 1.5 MB at 1400 x 900)."""
    import random

    from PIL import Image

    rnd = random.Random(seed)
    img = Image.frombytes("RGB", (width, height), rnd.randbytes(width * height * 3))
    out = io.BytesIO()
    img.save(out, format="JPEG", quality=95)
    return out.getvalue()


def picture_deck(path, picture, media_size=None):
    """One slide with one picture (python-pptx's own deck, DEFLATE as python-pptx writes it).
    With `media_size`, the media part is then replaced by `media_size` bytes that begin with the
    picture's and continue with noise, without building the picture through python-pptx."""
    if path.exists():
        return path
    import pptx
    from pptx.util import Inches

    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_picture(io.BytesIO(picture), Inches(1), Inches(1), Inches(4))
    slide.shapes.add_textbox(Inches(1), Inches(6), Inches(4), Inches(1)).text_frame.text = "caption"
    out = io.BytesIO()
    prs.save(out)
    data = out.getvalue()
    if media_size is not None:
        src = zipfile.ZipFile(io.BytesIO(data))
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as dst:
            for info in src.infolist():
                body = src.read(info.filename)
                if info.filename.startswith("ppt/media/"):
                    body = picture + os.urandom(media_size - len(picture))
                dst.writestr(info, body, compress_type=zipfile.ZIP_DEFLATED, compresslevel=1)
        return path
    path.write_bytes(data)
    return path


def plain_deck(path):
    """The picture deck's frame without its picture: one slide with the caption only."""
    if not path.exists():
        import pptx
        from pptx.util import Inches

        prs = pptx.Presentation()
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        slide.shapes.add_textbox(Inches(1), Inches(6), Inches(4), Inches(1)).text_frame.text = "caption"
        prs.save(str(path))
    return path


# ---- Reading slides ----

def theirs_texts(path):
    import pptx

    prs = pptx.Presentation(str(path))
    out = []
    for slide in prs.slides:
        out.append("\n".join(s.text_frame.text for s in slide.shapes if s.has_text_frame and s.text_frame.text))
    return out


def bench_slides(work, slides, repeats):
    import _quorvel_pptx as qp

    path = many_slides_deck(work / f"slides-{slides}.pptx", slides)
    deck = qp.Presentation.open_path(path)
    ids = deck.slide_ids
    roads = {
        "snapshot() + its slides": lambda: [s.text for s in deck.snapshot().slides],
        "for slide in deck": lambda: [s.text for s in deck],
        "deck[i]": lambda: [deck[i].text for i in range(len(ids))],
        "deck.slide(id)": lambda: [deck.slide(i).text for i in ids],
    }
    expected = roads["snapshot() + its slides"]()
    assert all(road() == expected for road in roads.values())
    times = {name: best_ms(road, repeats) for name, road in roads.items()}
    snapshot_only = best_ms(deck.snapshot, repeats)
    theirs = best_ms(lambda: theirs_texts(path), repeats)
    base = times["snapshot() + its slides"]
    print(f"slides: {slides}-slide deck; snapshot() alone {snapshot_only:.1f} ms; "
          f"python-pptx reads every text in {theirs:.1f} ms")
    print(f"{'road':28} {'ms':>10} {'/ snapshot':>11} {'python-pptx / ours':>19}")
    for name, ms in times.items():
        print(f"{name:28} {ms:10.1f} {ms / base:11.2f} {theirs / ms:19.2f}")
    return times, theirs


# ---- Rendering one slide ----

def median_call_ms(call, positions, repeats):
    """The median over `positions` of each call's best time of `repeats`, in ms."""
    best = [min(timed(call, i) for _ in range(repeats)) for i in positions]
    best.sort()
    return best[len(best) // 2]


def edit_then_render(deck, i):
    """Types one character into slide i untimed, then renders it: the time of the render alone."""
    deck.insert_text(deck[i].shapes[0].stories[0].id, 0, "x")
    start = time.perf_counter()
    deck.render_slide(i)
    return (time.perf_counter() - start) * 1000.0


def timed(call, i):
    start = time.perf_counter()
    call(i)
    return (time.perf_counter() - start) * 1000.0


def bench_render(work, sizes, repeats):
    from _slide_renders import fonts_available, open_deck

    if not fonts_available():
        print("render: the faces of bench/_slide_renders.py are not installed; skipped")
        return None
    print(f"render: one slide of generated decks, median call over 48 positions, best of {repeats}")
    print("        edited: render_slide(i) right after a character typed into slide i (the typing untimed),")
    print("        which is then drawn as its save writes it")
    print(f"{'slides':>6} {'render_slide ms':>16} {'/ first':>8} {'render_png ms':>14} {'/ first':>8}"
          f" {'edited ms':>10} {'/ first':>8}")
    rows = []
    for n in sizes:
        deck = open_deck(many_slides_deck(work / f"slides-{n}.pptx", n))
        positions = sorted({i * n // 48 for i in range(48)})
        for i in positions:  # fills the faces' caches and the kept slides alike on every size
            deck.render_png(i)
        listing = median_call_ms(deck.render_slide, positions, repeats)
        png = median_call_ms(deck.render_png, positions, repeats)
        edited = sorted(min(edit_then_render(deck, i) for _ in range(repeats)) for i in positions)[len(positions) // 2]
        rows.append((n, listing, png, edited))
        first = rows[0]
        print(f"{n:6d} {listing:16.3f} {listing / first[1]:8.2f} {png:14.3f} {png / first[2]:8.2f}"
              f" {edited:10.3f} {edited / first[3]:8.2f}")
    return rows


# ---- Opening and walking ----

# Every resource limit at its largest, for the large generated decks.
RAISED_LIMITS = {name: 2**64 - 1 for name in (
    "max_xml_bytes", "max_xml_events", "max_xml_text_bytes", "max_xml_depth", "max_attributes_per_element",
    "max_attribute_bytes", "max_relationships", "max_shapes", "max_paragraphs", "max_runs", "max_comments")}


def ours_open_walk(path, limits=None):
    import _quorvel_pptx as qp

    deck = qp.Presentation.open_path(path, limits=limits)
    return [slide.text for slide in deck]


def best_cpu_ms(fn, repeats):
    """The best of `repeats` runs of `fn()` in CPU milliseconds of this process (our opening runs
    on the calling thread, with the interpreter lock released)."""
    return best_ms(fn, repeats, clock=time.process_time)


def bench_open(work, dirs, repeats, large=None):
    paths = {name: (path, None, repeats) for name, path in deck_paths(dirs).items()}
    jpeg = picture_deck(work / "jpeg-1.5mb.pptx", jpeg_bytes(1400, 900))
    paths[jpeg.name] = (jpeg, None, repeats)
    if large:
        import _large_decks

        large = pathlib.Path(large)
        _large_decks.write_missing(large)
        for name in _large_decks.NAMES:
            paths[name] = (large / name, RAISED_LIMITS, max(1, repeats // 3))
    print(f"{'open + walk, CPU':40} {'ours ms':>10} {'python-pptx ms':>15} {'ratio':>8}")
    ratios = []
    total_ours = total_theirs = 0.0
    for name in sorted(paths):
        path, limits, n = paths[name]
        try:
            ours = best_cpu_ms(lambda: ours_open_walk(path, limits), n)
        except Exception as exc:  # report the deck and go on
            print(f"{name:40} error: {type(exc).__name__}: {str(exc)[:60]}")
            continue
        try:
            theirs = best_cpu_ms(lambda: theirs_read(path), n)
        except Exception as exc:  # python-pptx refuses some decks
            print(f"{name:40} {ours:10.3f} {'failed: ' + type(exc).__name__:>15}")
            continue
        ratio = theirs / ours
        print(f"{name:40} {ours:10.3f} {theirs:15.3f} {ratio:8.2f}")
        ratios.append((ratio, name))
        total_ours += ours
        total_theirs += theirs
    if ratios:
        ratios.sort()
        median = ratios[len(ratios) // 2][0] if len(ratios) % 2 else (
            ratios[len(ratios) // 2 - 1][0] + ratios[len(ratios) // 2][0]) / 2
        print(f"{'total':40} {total_ours:10.3f} {total_theirs:15.3f} {total_theirs / total_ours:8.2f}")
        print(f"median per deck {median:.2f}; slowest: {ratios[0][1]} at {ratios[0][0]:.2f}; "
              f"{sum(r < 1 for r, _ in ratios)} of {len(ratios)} decks below 1")
        return ratios[0][1], ratios[0][0]
    return None


# ---- Memory of opening ----

PEAK = (
    "import sys, gc; {setup}; "
    "st = lambda k: next(int(l.split()[1]) * 1024 for l in open('/proc/self/status') if l.startswith(k)); "
    "base = st('VmRSS:'); {work}; gc.collect(); held = st('VmRSS:') - base; opened = st('VmHWM:'); {save}; "
    "print(opened, held, st('VmHWM:') - base)"
)


def peak_bytes(setup, work, path, save="pass"):
    """The peak resident memory of opening (with reading), what the open deck holds above the
    process before it, and the peak above that process by the end of a save after it."""
    code = PEAK.format(setup=setup, work=work, save=save)
    env = dict(os.environ)
    res = subprocess.run([sys.executable, "-c", code, str(path), str(BENCH)], capture_output=True, text=True, env=env)
    if res.returncode != 0:
        raise RuntimeError(res.stderr.strip().splitlines()[-1] if res.stderr.strip() else "failed")
    return [int(v) for v in res.stdout.split()]


def bench_memory(work, media_mb):
    size = media_mb * 1000 * 1000
    big = picture_deck(work / f"media-{media_mb}mb.pptx", jpeg_bytes(64, 48), media_size=size)
    plain = plain_deck(work / "media-none.pptx")
    ours_setup = "import _quorvel_pptx as qp"
    ours_work = "d = qp.Presentation.open_path(sys.argv[1]); [s.text for s in d]"
    ours_save = "saved = d.save()"
    theirs_setup = "sys.path.insert(0, sys.argv[2]); import _pptx_baseline as b"
    theirs_work = "b.python_pptx_ms(sys.argv[1], 1)"
    # The open deck held: python-pptx's presentation kept after reading every text frame.
    theirs_held = ("import pptx; p = pptx.Presentation(sys.argv[1]); "
                   "[sh.text_frame.text for s in p.slides for sh in s.shapes if sh.has_text_frame]")
    theirs_save = "import io; out = io.BytesIO(); p.save(out); saved = out.getvalue()"
    rows = []
    for side, setup, work_code, held_code, save in (
            ("ours", ours_setup, ours_work, ours_work, ours_save),
            ("python-pptx", theirs_setup, theirs_work, theirs_held, theirs_save)):
        with_media = peak_bytes(setup, work_code, big)[0]
        without = peak_bytes(setup, work_code, plain)[0]
        _, held, saving = peak_bytes(setup, held_code, big, save)
        _, held_plain, saving_plain = peak_bytes(setup, held_code, plain, save)
        rows.append((side, with_media, without, (with_media - without) / size, (held - held_plain) / size,
                     (saving - saving_plain) / size))
    print(f"memory: opening a deck with one {media_mb} MB media part, against the same deck without it; what the "
          f"open deck holds, and the peak by the end of a save, each above the process before the open")
    print(f"{'side':12} {'peak MB':>9} {'without MB':>11} {'extra / media byte':>19} {'held / media byte':>18} "
          f"{'save peak / media byte':>23}")
    for side, with_media, without, per, held, saving in rows:
        print(f"{side:12} {with_media / 1e6:9.1f} {without / 1e6:11.1f} {per:19.2f} {held:18.2f} {saving:23.2f}")
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--slides", type=int, default=1000)
    ap.add_argument("--media-mb", type=int, default=400)
    ap.add_argument("--work", default=None)
    ap.add_argument("--only", default="slides,open,render,memory")
    ap.add_argument("--render-slides", default="48,500,2000")
    ap.add_argument("--large", default=None, help="folder for the large decks of bench/_large_decks.py, opened too")
    ap.add_argument("dirs", nargs="*", default=[str(REPO.parent / "shared" / "corpus")])
    args = ap.parse_args()
    try:
        import pptx  # noqa: F401

        import _quorvel_pptx  # noqa: F401
    except ImportError as exc:
        print(f"slide_access: {exc}; skipped")
        return 0
    only = set(args.only.split(","))
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(args.work or tmp)
        work.mkdir(parents=True, exist_ok=True)
        if "slides" in only:
            bench_slides(work, args.slides, args.repeats)
        if "render" in only:
            bench_render(work, [int(s) for s in args.render_slides.split(",") if s], args.repeats)
        if "open" in only:
            bench_open(work, [d for d in args.dirs if pathlib.Path(d).exists()], args.repeats, args.large)
        if "memory" in only:
            bench_memory(work, args.media_mb)
    return 0


if __name__ == "__main__":
    sys.exit(main())
