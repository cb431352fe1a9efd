"""The preset shape library checked against LibreOffice.

Drives the test tool `geometry_tool` (built under QP_BUILD_DIR):

- the default adjust values and the cloud's constant arcs are compared with LibreOffice's
  installed table of DrawingML preset definitions;
- silhouettes: python-pptx builds a deck with one preset per slide (black fill, no line, boxes of
  ratio 0.5, 1 and 2), LibreOffice converts it to PDF and pdftoppm rasterises it; our outline is
  flattened and filled with Pillow at the same scale, and the two are compared by their
  intersection over union.

Each test skips when the tool, the table, soffice or pdftoppm is missing.
"""

import json
import math
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import lo_presets

# Names whose default adjust values the library gives, with the entries it leaves out on
# purpose: hexagon's "vf" (its builder's own default applies) and the stars' stretch factors.
DEFAULT_NAMES = [
    "plus", "donut", "corner", "ribbon", "hexagon", "octagon", "chevron", "homePlate",
    "triangle", "roundRect", "trapezoid", "parallelogram", "upArrow", "downArrow", "leftArrow",
    "rightArrow", "noSmoking", "bentArrow", "foldedCorner", "mathMultiply", "cloudCallout",
    "wedgeEllipseCallout", "wedgeRectCallout", "wedgeRoundRectCallout", "ellipseRibbon",
    "star4", "star5", "star6", "star7", "star8", "star10", "star12", "star16", "star24",
    "star32", "arc", "cube", "ribbon2", "leftBrace", "rightBrace", "swooshArrow",
    "circularArrow",
]
LEFT_OUT = {
    "hexagon": {"vf"},
    "star5": {"hf", "vf"},
    "star6": {"hf"},
    "star7": {"hf", "vf"},
    "star10": {"hf"},
}
# "isosTriangle" is this library's alias of "triangle" and has no entry of its own there.
ALIASES = {"isosTriangle": "triangle"}

# Presets whose filled outline is the one the preset definitions give: the guide evaluator's ten
# and the hand-drawn ones built from the definitions. Their silhouettes must agree closely; the
# others are only reported: the shapes simplified on purpose (the flowcharts, the fixed double
# arrows), and ribbon and ellipseRibbon, whose single outline leaves out the definitions'
# shaded fold pieces that LibreOffice fills as well.
FAITHFUL = {
    "arc", "cube", "ribbon2", "leftBrace", "rightBrace", "swooshArrow", "foldedCorner",
    "wedgeRectCallout", "cloudCallout", "circularArrow", "bentArrow", "donut", "noSmoking",
    "corner", "mathMultiply", "wedgeEllipseCallout", "wedgeRoundRectCallout",
}
IOU_BOUND = 0.97
RATIOS = (0.5, 1.0, 2.0)
DPI = 100
SUPERSAMPLE = 4  # our silhouette is drawn this much finer, then averaged down
SLIDE_W_IN, SLIDE_H_IN = 10.0, 7.5
EMU_PER_INCH = 914400


def _tool():
    build = os.environ.get("QP_BUILD_DIR")
    if not build:
        pytest.skip("QP_BUILD_DIR is not set")
    tool = Path(build) / "tests" / "tools" / "geometry_tool"
    if not tool.exists():
        pytest.skip(f"{tool} is not built")
    return tool


def _run(*args):
    out = subprocess.run([str(_tool()), *map(str, args)], capture_output=True, text=True,
                         check=True)
    return out.stdout


def _table():
    if not lo_presets.available():
        pytest.skip("LibreOffice's preset table is not installed")
    return lo_presets.presets()


def test_default_adjust_values_match_the_preset_definitions():
    table = _table()
    for name in DEFAULT_NAMES + list(ALIASES):
        ours = json.loads(_run("defaults", name))
        theirs = dict(lo_presets.adjustment_values(table[ALIASES.get(name, name)]))
        for key in LEFT_OUT.get(name, ()):
            assert key in theirs, (name, key)
            del theirs[key]
        assert sorted(ours) == sorted(theirs), name
        for key, value in ours.items():
            assert abs(value * 100000 - theirs[key]) < 1e-6, (name, key, value, theirs[key])


def test_cloud_constants_match_the_preset_definitions():
    table = _table()
    paths = lo_presets.paths(table["cloudCallout"])
    cloud = json.loads(_run("cloud"))
    # The first path: a move and eleven arcs, closed.
    first = paths[0]["commands"]
    assert first[0] == ("M", *cloud["start"])
    assert [list(c[1:]) for c in first[1:-1]] == cloud["arcs"]
    assert first[-1] == ("Z",)
    # The last path: stroke-only, eleven move-arc pairs.
    strokes = paths[-1]
    assert not strokes["fill"]
    pairs = strokes["commands"]
    assert [[*m[1:], *a[1:]] for m, a in zip(pairs[0::2], pairs[1::2])] == cloud["strokes"]


# --- silhouettes -------------------------------------------------------------------------


def _box(ratio):
    """The shape's box in inches (x, y, w, h), centred on the slide."""
    w, h = (1.5, 3.0) if ratio < 1 else (3.0, 3.0) if ratio == 1 else (4.0, 2.0)
    return (SLIDE_W_IN - w) / 2, (SLIDE_H_IN - h) / 2, w, h


def _build_deck(path, cases):
    from pptx import Presentation
    from pptx.dml.color import RGBColor
    from pptx.enum.shapes import MSO_SHAPE
    from pptx.oxml.ns import qn
    from pptx.util import Emu

    prs = Presentation()
    prs.slide_width = Emu(int(SLIDE_W_IN * EMU_PER_INCH))
    prs.slide_height = Emu(int(SLIDE_H_IN * EMU_PER_INCH))
    blank = prs.slide_layouts[6]
    for name, ratio in cases:
        slide = prs.slides.add_slide(blank)
        x, y, w, h = (Emu(int(v * EMU_PER_INCH)) for v in _box(ratio))
        shape = slide.shapes.add_shape(MSO_SHAPE.RECTANGLE, x, y, w, h)
        shape._element.spPr.find(qn("a:prstGeom")).set("prst", name)
        shape.fill.solid()
        shape.fill.fore_color.rgb = RGBColor(0, 0, 0)
        shape.line.fill.background()
        shape.shadow.inherit = False
    prs.save(path)


def _flatten(commands):
    """Closed polygons (lists of points in box fractions) of one command list; curves are cut
    into short lines."""
    polygons, current, at = [], [], (0.0, 0.0)
    for c in commands:
        tag, s = c[0], c[1:]
        if tag == 0:
            if len(current) > 2:
                polygons.append(current)
            current, at = [(s[0], s[1])], (s[0], s[1])
        elif tag == 1:
            at = (s[0], s[1])
            current.append(at)
        elif tag in (2, 3):
            ctrl = [at] + [(s[i], s[i + 1]) for i in range(0, len(s), 2)]
            for k in range(1, 25):
                t = k / 24
                pts = ctrl
                while len(pts) > 1:
                    pts = [((1 - t) * a[0] + t * b[0], (1 - t) * a[1] + t * b[1])
                           for a, b in zip(pts, pts[1:])]
                current.append(pts[0])
            at = ctrl[-1]
        elif tag == 4 and len(current) > 2:
            polygons.append(current)
            current = [at]
    if len(current) > 2:
        polygons.append(current)
    return polygons


def _our_mask(name, ratio, size):
    import numpy as np
    from PIL import Image, ImageDraw

    outline = json.loads(_run("outline", name, ratio))
    if outline["subpaths"] is not None:
        # The scene draws the evaluator's presets from their filled sub-paths.
        groups = [p["commands"] for p in outline["subpaths"] if p["fill"] != "none"]
    else:
        groups = [outline["path"]]
    x, y, w, h = _box(ratio)
    scale = DPI * SUPERSAMPLE
    groups = [[[((x + px * w) * scale, (y + py * h) * scale) for px, py in polygon]
               for polygon in _flatten(commands)] for commands in groups]
    result = np.zeros((size[1], size[0]), dtype=bool)
    points = [p for group in groups for polygon in group for p in polygon]
    if not points:
        return result
    # Only the pixels around the polygons are drawn (nothing outside them is filled), with a
    # pixel to spare for the rasteriser's rounding; the page's edges clip as before.
    left = max(0, int(min(p[0] for p in points)) // SUPERSAMPLE - 1)
    top = max(0, int(min(p[1] for p in points)) // SUPERSAMPLE - 1)
    right = min(size[0], int(max(p[0] for p in points)) // SUPERSAMPLE + 2)
    bottom = min(size[1], int(max(p[1] for p in points)) // SUPERSAMPLE + 2)
    if right <= left or bottom <= top:
        return result
    dx, dy = left * SUPERSAMPLE, top * SUPERSAMPLE
    fine = ((right - left) * SUPERSAMPLE, (bottom - top) * SUPERSAMPLE)
    mask = np.zeros((fine[1], fine[0]), dtype=bool)
    for group_polygons in groups:
        group = np.zeros_like(mask)
        for polygon in group_polygons:
            img = Image.new("1", fine, 0)
            ImageDraw.Draw(img).polygon([(px - dx, py - dy) for px, py in polygon], fill=1)
            group ^= np.array(img, dtype=bool)  # pieces of one path: even-odd
        mask |= group  # separate sub-paths: union
    # A pixel is in when at least half of its samples are.
    covered = mask.reshape(bottom - top, SUPERSAMPLE, right - left, SUPERSAMPLE).sum(axis=(1, 3))
    result[top:bottom, left:right] = covered * 2 >= SUPERSAMPLE * SUPERSAMPLE
    return result


def _is_closed(name):
    outline = json.loads(_run("outline", name, 1))
    commands = outline["path"] if outline["path"] is not None else [
        c for p in outline["subpaths"] if p["fill"] != "none" for c in p["commands"]]
    return any(c[0] == 4 for c in commands)


def _needs(program):
    if shutil.which(program) is None:
        pytest.skip(f"{program} is not installed")


@pytest.mark.slow
def test_silhouettes_match_libreoffice(tmp_path):
    import numpy as np
    from PIL import Image

    pytest.importorskip("pptx")
    _needs("soffice")
    _needs("pdftoppm")
    names = _run("names").split()
    # Lines and connectors are open paths: without a line they draw nothing to compare.
    open_names = [n for n in names if not _is_closed(n)]
    names = [n for n in names if n not in open_names]
    cases = [(n, r) for n in names for r in RATIOS]
    deck = tmp_path / "presets.pptx"
    _build_deck(deck, cases)
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{tmp_path}/profile",
                    "--convert-to", "pdf", "--outdir", str(tmp_path), str(deck)],
                   check=True, capture_output=True, timeout=600)
    subprocess.run(["pdftoppm", "-r", str(DPI), "-gray", str(tmp_path / "presets.pdf"),
                    str(tmp_path / "page")], check=True, timeout=600)
    pages = sorted(tmp_path.glob("page-*.pgm"))
    assert len(pages) == len(cases)

    report, failures = [], []
    for (name, ratio), page in zip(cases, pages):
        theirs = np.array(Image.open(page)) < 128
        ours = _our_mask(name, ratio, (theirs.shape[1], theirs.shape[0]))
        union = np.logical_or(ours, theirs).sum()
        iou = np.logical_and(ours, theirs).sum() / union if union else 1.0
        held = name in FAITHFUL
        report.append(f"{name:28s} {ratio:4.1f} {iou:.4f}{'  (held)' if held else ''}")
        if held and not iou >= IOU_BOUND:
            failures.append(f"{name} at ratio {ratio}: {iou:.4f}")
    print("\nsilhouette intersection over union, ours against LibreOffice:")
    print("\n".join(report))
    print("open paths, not compared:", " ".join(open_names))
    assert not failures, failures
