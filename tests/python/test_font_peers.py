"""The font store against peers that no one here wrote.

Drives the test tool `font_tool` (built under QP_BUILD_DIR) and compares what the store reads
with fontTools (character map choice, glyph ids, advances, hhea and OS/2 values, outlines in
font units) and what it shapes with HarfBuzz's own `hb-shape` (glyph ids, UTF-8 clusters,
advances and offsets scaled to the size). Also checks that the fixture script still builds the
committed fixture faces.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from build_tools import build_tool

fontTools = pytest.importorskip("fontTools")
from fontTools.pens.basePen import decomposeQuadraticSegment  # noqa: E402
from fontTools.pens.recordingPen import RecordingPen  # noqa: E402
from fontTools.ttLib import TTFont  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "data" / "fonts"
DEBIAN_FACES = [
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
    "/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf",
]
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# The store's order of character maps: the Windows symbol map first.
CMAP_ORDER = ((3, 0), (3, 10), (0, 6), (0, 4), (3, 1), (0, 3), (0, 2), (0, 1), (0, 0), (1, 0))


def _tool():
    return build_tool("font_tool")


def _run(*args):
    out = subprocess.run([str(_tool()), *map(str, args)], capture_output=True, text=True)
    return out.returncode, out.stdout


def _faces():
    faces = [p for p in DEBIAN_FACES if os.path.exists(p)]
    faces += [str(FIXTURES / n) for n in ("base.ttf", "cjk.ttf", "symbol_both.ttf", "symbol_only.ttf")]
    return faces


def _f32(x):
    return np.float32(x)


def test_fixture_script_reproduces_the_committed_faces(tmp_path):
    subprocess.run([sys.executable, str(ROOT / "tests" / "fonts" / "make_font_fixtures.py"), str(tmp_path)], check=True)
    for path in sorted(FIXTURES.iterdir()):
        assert (tmp_path / path.name).read_bytes() == path.read_bytes(), path.name


@pytest.mark.parametrize(
    "name, message",
    [
        ("no_os2.ttf", "font is missing required table OS/2"),
        ("os2_68.ttf", "font is missing required table OS/2"),
        ("hhea_35.ttf", "font is missing required table hhea"),
        ("head_53.ttf", "font parse error: "),
        ("upem0.ttf", "font parse error: broken table"),
        ("collection.ttc", "font parse error: font collections are not supported"),
        ("truncated.ttf", "font parse error: "),
        ("random.bin", "font parse error: not an OpenType font file"),
    ],
)
def test_broken_faces_are_refused_with_their_messages(name, message):
    code, out = _run("register", FIXTURES / name)
    assert code == 1
    assert out.startswith(message), out


@pytest.mark.parametrize("path", _faces())
def test_table_values_agree_with_fonttools(path):
    code, out = _run("info", path)
    assert code == 0, out
    got = dict(line.split(" ") for line in out.splitlines())
    font = TTFont(path)
    os2 = font["OS/2"]
    assert int(got["units_per_em"]) == font["head"].unitsPerEm
    assert int(got["ascender"]) == font["hhea"].ascent
    assert int(got["descender"]) == font["hhea"].descent
    assert int(got["line_gap"]) == font["hhea"].lineGap
    expected_pages = getattr(os2, "ulCodePageRange1", 0) if os2.version > 0 else 0
    assert int(got["code_pages"]) == expected_pages


@pytest.mark.parametrize("path", _faces())
def test_glyph_lookup_agrees_with_fonttools(path):
    font = TTFont(path)
    cmap_table = font["cmap"]
    chosen = next((cmap_table.getcmap(p, e) for p, e in CMAP_ORDER if cmap_table.getcmap(p, e)), None)
    symbol = chosen is not None and (chosen.platformID, chosen.platEncID) == (3, 0)
    mapping = chosen.cmap if chosen else {}
    code_points = list(range(0x20, 0x7F)) + [0xA0, 0xE9, 0x152, 0x3A9, 0x416, 0x5D0, 0x627, 0x20AC, 0x4E00,
                                               0x1F600, 0xF041, 0x141]
    code, out = _run("glyphs", path, *code_points)
    assert code == 0, out
    hmtx = font["hmtx"]
    for line in out.splitlines():
        cp, glyph, advance = line.split(" ")
        cp = int(cp)
        name = mapping.get(cp)
        if name is None and symbol and cp <= 0xFF:
            name = mapping.get(0xF000 + cp)
        gid = font.getGlyphID(name) if name is not None else 0
        if gid == 0:
            assert (glyph, advance) == ("-", "-"), (cp, line)
        else:
            assert int(glyph) == gid, (cp, line)
            assert float(advance) == hmtx[name][0], (cp, line)


def _reference_outline(font, name):
    """The glyph's outline as single segments: quadratic splines split at their implied points."""
    pen = RecordingPen()
    font.getGlyphSet()[name].draw(pen)
    out = []
    current = None
    for op, args in pen.value:
        if op == "moveTo":
            out.append(("M", args[0]))
            current = args[0]
        elif op == "lineTo":
            out.append(("L", args[0]))
            current = args[0]
        elif op == "qCurveTo":
            if args[-1] is None:  # a contour of control points only: starts between the last and first
                last, first = args[-2], args[0]
                start = ((last[0] + first[0]) / 2, (last[1] + first[1]) / 2)
                out.append(("M", start))
                args = args[:-1] + (start,)
            for control, end in decomposeQuadraticSegment(args):
                out.append(("Q", control, end))
            current = args[-1]
        elif op == "curveTo":
            out.append(("C", *args))
            current = args[-1]
        elif op == "closePath":
            out.append(("Z",))
        assert current is not None or op == "closePath"
    return [(entry[0], *[tuple(float(v) for v in p) for p in entry[1:]]) for entry in out]


def _tool_outline(path, gid):
    code, out = _run("outline", path, gid)
    assert code == 0, out
    result = []
    for line in out.splitlines():
        parts = line.split(" ")
        values = [float(v) for v in parts[1:]]
        result.append((parts[0], *[(values[i], values[i + 1]) for i in range(0, len(values), 2)]))
    return result


@pytest.mark.parametrize("path", _faces())
def test_outlines_agree_with_fonttools(path):
    font = TTFont(path)
    names = [n for n in ("A", "O", "g", "ampersand", "at", "S", "uni05D0", "space", "Asym") if n in font.getGlyphOrder()]
    assert names
    for name in names:
        want = _reference_outline(font, name)
        got = _tool_outline(path, font.getGlyphID(name))
        assert got == want, name
        assert sum(1 for e in got if e[0] == "Z") == sum(1 for e in got if e[0] == "M")


def _hb_shape(path, text, size):
    exe = shutil.which("hb-shape")
    if not exe:
        pytest.skip("hb-shape is not installed (Debian libharfbuzz-bin)")
    out = subprocess.run([exe, "--features=-liga,-clig", "--utf8-clusters", "--no-glyph-names",
                          "--output-format=json", path, text], capture_output=True, text=True, check=True)
    import json
    return json.loads(out.stdout)


@pytest.mark.parametrize(
    "text",
    ["Hello, World! office fluffy", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
     "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"],
    ids=["latin", "hebrew", "arabic"],
)
def test_shaping_agrees_with_hb_shape(text):
    if not os.path.exists(DEJAVU):
        pytest.skip("DejaVu Sans is not installed")
    size = 13.5
    upem = TTFont(DEJAVU)["head"].unitsPerEm
    scale = _f32(size) / _f32(upem)
    want = _hb_shape(DEJAVU, text, size)
    code, out = _run("shape", DEJAVU, size, text, "-liga")
    assert code == 0, out
    got = [line.split(" ") for line in out.splitlines()]
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert int(g[0]) == w["g"]
        assert int(g[1]) == w["cl"]
        assert _f32(float(g[2])) == _f32(w["ax"]) * scale
        assert _f32(float(g[3])) == _f32(w["dx"]) * scale
        assert _f32(float(g[4])) == _f32(w["dy"]) * scale
