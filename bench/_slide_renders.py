"""Rendering corpus slides 1280 pixels wide, by us and by LibreOffice, for the render benchmark
and the LibreOffice comparison script.

Our side registers Carlito first as "Calibri" (the default family), Caladea as "Cambria" and
Liberation Sans, Serif and Mono as "Arial", "Times New Roman" and "Courier New". LibreOffice's
side converts the deck to PDF (`soffice --headless --convert-to pdf`, with a profile of its own)
and rasterises every page with `pdftoppm -png -scale-to-x 1280 -scale-to-y -1`; LibreOffice
substitutes the same metric-compatible faces by itself.
"""
import io
import pathlib
import resource
import shutil
import subprocess
import tempfile
import time

WIDTH = 1280
FAR_OFF = 40.0   # mean grey levels; ordinary slides differ by well under 10
BLANK = 0.5      # a slide whose grey spread (standard deviation) is below this shows nothing
FONTS = pathlib.Path("/usr/share/fonts/truetype")
FACES = [
    ("Calibri", "crosextra/Carlito"),
    ("Cambria", "crosextra/Caladea"),
    ("Arial", "liberation2/LiberationSans"),
    ("Times New Roman", "liberation2/LiberationSerif"),
    ("Courier New", "liberation2/LiberationMono"),
]
STYLES = [("Regular", False, False), ("Bold", True, False), ("Italic", False, True), ("BoldItalic", True, True)]


def fonts_available():
    return all((FONTS / f"{stem}-Regular.ttf").is_file() for _, stem in FACES)


def open_deck(path):
    """The deck with every face above registered (regular faces first, Calibri's first of all)."""
    import _quorvel_pptx as qp

    deck = qp.Presentation.open(pathlib.Path(path).read_bytes())
    for suffix, bold, italic in STYLES:
        for family, stem in FACES:
            face = FONTS / f"{stem}-{suffix}.ttf"
            if face.is_file():
                deck.register_font(family, face.read_bytes(), bold=bold, italic=italic)
    return deck


def render_ours(path, charts=None, cpu=False, passes=1):
    """Every slide 1280 pixels wide: (PNG bytes per slide, seconds per slide). When `charts` is a
    list, it receives for each slide whether its display list holds a chart. `cpu` times CPU
    instead of wall-clock time. With `passes` above 1 the same open deck renders its slides that
    many times and the seconds are those of the last pass (its caches warm)."""
    deck = open_deck(path)
    clock = time.process_time if cpu else time.perf_counter
    for n in range(passes):
        pngs, seconds = [], []
        for i in range(deck.slide_count):
            listing = deck.render_slide(i)
            if charts is not None and n == 0:
                charts.append('{"kind":"chart"' in listing.json)
            scale = WIDTH / listing.width
            start = clock()
            pngs.append(deck.render_png(i, scale=scale).bytes)
            seconds.append(clock() - start)
    return pngs, seconds


def libreoffice_available():
    return shutil.which("soffice") is not None and shutil.which("pdftoppm") is not None


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def render_libreoffice(path, work, cpu=False):
    """Every slide 1280 pixels wide through LibreOffice: (PNG paths in slide order, seconds for
    the conversion and the rasterisation together; CPU seconds of both processes with `cpu`)."""
    path = pathlib.Path(path)
    work = pathlib.Path(work)
    profile = work / "profile"
    clock = children_cpu_seconds if cpu else time.perf_counter
    start = clock()
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{profile}", "--convert-to", "pdf",
                    "--outdir", str(work), str(path)], capture_output=True, timeout=600, check=True)
    pdf = work / (path.stem + ".pdf")
    prefix = work / path.stem
    subprocess.run(["pdftoppm", "-png", "-scale-to-x", str(WIDTH), "-scale-to-y", "-1", str(pdf), str(prefix)],
                   capture_output=True, timeout=600, check=True)
    seconds = clock() - start
    pages = sorted(work.glob(f"{path.stem}-*.png"), key=lambda p: int(p.stem.rsplit("-", 1)[1]))
    return pages, seconds


def grey(png):
    """A PNG (bytes or path) as a grey NumPy array, composited over white."""
    import numpy as np
    from PIL import Image

    source = io.BytesIO(png) if isinstance(png, bytes) else png
    with Image.open(source) as im:
        rgba = im.convert("RGBA")
        white = Image.new("RGBA", rgba.size, (255, 255, 255, 255))
        return np.asarray(Image.alpha_composite(white, rgba).convert("L"), dtype=np.float64)


def mean_grey_difference(ours, theirs):
    """Mean absolute grey difference (0..255) over the common area of two renders."""
    h = min(ours.shape[0], theirs.shape[0])
    w = min(ours.shape[1], theirs.shape[1])
    return float(abs(ours[:h, :w] - theirs[:h, :w]).mean())


def temporary_folder():
    return tempfile.TemporaryDirectory(prefix="qp-render-")


def compare_deck(path):
    """(slide index, difference, our slide blank, LibreOffice's slide blank) per slide."""
    ours, _ = render_ours(path)
    with temporary_folder() as work:
        pages, _ = render_libreoffice(path, work)
        rows = []
        for i, (png, page) in enumerate(zip(ours, pages)):
            a, b = grey(png), grey(page)
            rows.append((i, mean_grey_difference(a, b), float(a.std()) < BLANK, float(b.std()) < BLANK))
    return rows


def is_failure(difference, ours_blank, theirs_blank):
    """A slide far off LibreOffice's, or blank where LibreOffice's shows something."""
    return difference > FAR_OFF or (ours_blank and not theirs_blank)
