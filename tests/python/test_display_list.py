"""Slide display lists of real and generated decks.

Drives the test tool `display_list` (built under QP_BUILD_DIR) over every slide of the shared
corpus, comparing what python-pptx reads from the same slides (shape ids, boxes, explicit solid
fills), and over decks that python-pptx builds with every preset, groups, cropped pictures,
shadows, gradients and metafile pictures. Every number of the output must read back as the
32-bit float it stands for.
"""

import json
import struct
import subprocess
from decimal import Decimal
from pathlib import Path

import pytest

from build_tools import build_tool

np = pytest.importorskip("numpy")
pptx = pytest.importorskip("pptx")
from lxml import etree  # noqa: E402
from pptx.dml.color import RGBColor  # noqa: E402
from pptx.enum.dml import MSO_COLOR_TYPE, MSO_FILL  # noqa: E402
from pptx.enum.shapes import MSO_SHAPE, MSO_SHAPE_TYPE  # noqa: E402
from pptx.util import Emu, Inches  # noqa: E402

from deck_fixtures import corpus_decks, corpus_params  # noqa: E402
DATA = Path(__file__).resolve().parents[1] / "data" / "metafile"
PX = 9525
NS = {"a": "http://schemas.openxmlformats.org/drawingml/2006/main",
      "p": "http://schemas.openxmlformats.org/presentationml/2006/main"}


@pytest.fixture(scope="module")
def tool():
    return build_tool("display_list")


class Number(str):
    """A float as written: its text, kept for the round-trip check."""


# Slide text needs registered faces: the metric-compatible Debian faces under the families the
# decks name, the first one also serving as the default.
FONTS = [
    "Calibri=/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
    "Cambria=/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf",
    "Arial=/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "Times New Roman=/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "Courier New=/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
]


def layout(tool, path, index):
    fonts = [f for f in FONTS if Path(f.split("=", 1)[1]).exists()]
    out = subprocess.run([str(tool), str(path), str(index), *fonts], capture_output=True, text=True, check=False)
    assert out.returncode == 0, (path, index, out.stdout, out.stderr)
    return out.stdout, json.loads(out.stdout, parse_float=Number)


def f32_texts(value, in_path=False):
    """Every float of the list outside path commands (those are 64-bit)."""
    if isinstance(value, Number):
        if not in_path:
            yield value
    elif isinstance(value, dict):
        command = "type" in value and value.get("type") in ("move", "line", "quad", "cubic", "close")
        for item in value.values():
            yield from f32_texts(item, in_path or command)
    elif isinstance(value, list):
        for item in value:
            yield from f32_texts(item, in_path)


def assert_f32_round_trip(doc):
    for text in f32_texts(doc):
        as_f32 = np.float32(text)
        assert np.isfinite(as_f32), text
        assert Decimal(text) == Decimal(np.format_float_scientific(as_f32, unique=True)), text


def num(text):
    return float(text)


def slide_primitives(doc):
    """Primitives of the slide's own shapes (not master or layout ones), by object id."""
    by_id = {}
    for prim in doc["primitives"]:
        key = prim.get("shapeId")
        if key is not None and (key.startswith("master:") or key.startswith("layout:")):
            continue
        if key is None and prim.get("name") == "Background":
            continue
        by_id.setdefault(prim["objectId"], []).append(prim)
    return by_id


def hidden(shape):
    return shape._element.xpath("./*[1]/p:cNvPr/@hidden") in (["1"], ["true"])


def leaves(shapes, top=True):
    for shape in shapes:
        if hidden(shape):
            continue
        if shape.shape_type == MSO_SHAPE_TYPE.GROUP:
            yield from leaves(shape.shapes, False)
        else:
            yield shape, top


def is_diagram(shape):
    uri = shape._element.xpath("./a:graphic/a:graphicData/@uri")
    return uri == ["http://schemas.openxmlformats.org/drawingml/2006/diagram"]


@pytest.mark.parametrize("deck", corpus_params(corpus_decks()))
def test_corpus_slides_agree_with_python_pptx(tool, deck):
    prs = pptx.Presentation(str(deck))
    for index, slide in enumerate(prs.slides):
        text, doc = layout(tool, deck, index)
        assert doc["contractVersion"] == 2
        assert num(doc["width"]) == pytest.approx(round(prs.slide_width / 12700) * 96 / 72)
        assert "background" in doc
        assert_f32_round_trip(doc)
        ours = slide_primitives(doc)
        placeholder_ids = {s.shape_id for s, _ in leaves(slide.shapes) if s.is_placeholder}
        # A diagram frame is drawn as the shapes of its drawing, which carry no object id.
        diagrams = {s.shape_id for s, _ in leaves(slide.shapes) if is_diagram(s)}
        theirs = {s.shape_id for s, _ in leaves(slide.shapes) if not s.is_placeholder} - diagrams
        drawn = set(ours) - placeholder_ids - (diagrams | ({0} if diagrams else set()))
        assert drawn == theirs, (deck.name, index)
        for shape, top in leaves(slide.shapes):
            if shape.is_placeholder or not top or shape.width is None or shape.shape_id in diagrams:
                continue
            first = ours[shape.shape_id][0]
            where = (deck.name, index, shape.name)
            assert num(first["x"]) == pytest.approx(shape.left / PX, abs=1e-3), where
            assert num(first["y"]) == pytest.approx(shape.top / PX, abs=1e-3), where
            assert num(first["w"]) == pytest.approx(abs(shape.width) / PX, abs=1e-3), where
            assert num(first["h"]) == pytest.approx(abs(shape.height) / PX, abs=1e-3), where
            if shape.shape_type not in (MSO_SHAPE_TYPE.AUTO_SHAPE, MSO_SHAPE_TYPE.TEXT_BOX):
                continue
            fill = shape.fill
            if fill.type != MSO_FILL.SOLID or fill.fore_color.type != MSO_COLOR_TYPE.RGB:
                continue
            if fill.fore_color.brightness != 0 or shape._element.xpath("./p:spPr/a:solidFill/a:srgbClr/*"):
                continue  # modified colours resolve to another value than the one written
            assert first["fill"]["color"][:7].upper() == "#" + str(fill.fore_color.rgb), where


def new_deck():
    prs = pptx.Presentation()
    return prs


def save(prs, tmp_path, name):
    path = tmp_path / name
    prs.save(str(path))
    return path


def by_object(doc):
    return slide_primitives(doc)


def test_every_preset_lays_out_in_its_box(tool, tmp_path):
    prs = new_deck()
    kinds = list(MSO_SHAPE)
    per_slide = 40
    expected = []
    for start in range(0, len(kinds), per_slide):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        for i, kind in enumerate(kinds[start:start + per_slide]):
            try:
                shape = slide.shapes.add_shape(kind, Inches(0.2 + (i % 8) * 1.2), Inches(0.2 + (i // 8) * 1.4),
                                               Inches(1), Inches(0.8))
            except Exception:  # a member python-pptx cannot write
                continue
            prst = shape._element.xpath("./p:spPr/a:prstGeom/@prst")[0]
            expected.append((len(prs.slides) - 1, shape.shape_id, prst, shape.left, shape.top))
    path = save(prs, tmp_path, "presets.pptx")
    docs = {}
    fallbacks = 0
    for slide_index, shape_id, prst, left, top in expected:
        if slide_index not in docs:
            docs[slide_index] = by_object(layout(tool, path, slide_index)[1])
        prims = [p for p in docs[slide_index][shape_id] if p["kind"] == "shape"]
        assert prims, prst
        assert all(p["geometry"] == prst for p in prims), prst
        assert prims[0]["path"], prst
        assert num(prims[0]["x"]) == pytest.approx(left / PX, abs=1e-3)
        assert num(prims[0]["y"]) == pytest.approx(top / PX, abs=1e-3)
        fallbacks += prims[0].get("geometryFallback", False)
        # The theme's style gives every preset a fill and an outline.
        assert prims[0].get("fill") or any(p.get("fill") for p in prims), prst
    assert len(expected) > 150
    # About 110 presets have no outline of their own yet and are drawn as flagged rectangles.
    assert fallbacks <= 120


def test_groups_place_their_children(tool, tmp_path):
    prs = new_deck()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    group = slide.shapes.add_group_shape()
    a = group.shapes.add_shape(MSO_SHAPE.RECTANGLE, Inches(1), Inches(1), Inches(2), Inches(1))
    b = group.shapes.add_shape(MSO_SHAPE.OVAL, Inches(3), Inches(2), Inches(1), Inches(1))
    xfrm = group._element.grpSpPr.get_or_add_xfrm()
    # Move the group and double its size: the children follow through the child extents.
    xfrm.off.x, xfrm.off.y = Inches(2), Inches(1)
    xfrm.ext.cx, xfrm.ext.cy = xfrm.chExt.cx * 2, xfrm.chExt.cy * 2
    xfrm.set("rot", "5400000")
    path = save(prs, tmp_path, "group.pptx")
    prims = by_object(layout(tool, path, 0)[1])
    ch_x, ch_y = xfrm.chOff.x, xfrm.chOff.y
    for child in (a, b):
        p = prims[child.shape_id][0]
        assert num(p["x"]) == pytest.approx((Inches(2) + (child.left - ch_x) * 2) / PX, abs=1e-3)
        assert num(p["y"]) == pytest.approx((Inches(1) + (child.top - ch_y) * 2) / PX, abs=1e-3)
        assert num(p["w"]) == pytest.approx(child.width * 2 / PX, abs=1e-3)
        assert "transform" not in p  # group rotation is not passed on
    assert group.shape_id not in prims


def test_cropped_pictures_shadows_and_gradients(tool, tmp_path):
    from PIL import Image

    image = tmp_path / "blue.png"
    Image.new("RGB", (40, 20), (0, 0, 255)).save(image, dpi=(192, 192))
    prs = new_deck()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    pic = slide.shapes.add_picture(str(image), Inches(1), Inches(1), Inches(2), Inches(1))
    pic.crop_left = 0.7
    pic.crop_right = 0.29
    full = slide.shapes.add_picture(str(image), Inches(4), Inches(1))
    full.crop_left, full.crop_right = 0.7, 0.3

    shadowed = slide.shapes.add_shape(MSO_SHAPE.RECTANGLE, Inches(1), Inches(3), Inches(2), Inches(1))
    shadowed.fill.solid()
    shadowed.fill.fore_color.rgb = RGBColor(0x12, 0x34, 0x56)
    effects = etree.SubElement(shadowed._element.spPr, f"{{{NS['a']}}}effectLst")
    outer = etree.SubElement(effects, f"{{{NS['a']}}}outerShdw", blurRad="38100", dist="38100",
                             dir="5400000", algn="tl", rotWithShape="0")
    etree.SubElement(outer, f"{{{NS['a']}}}srgbClr", val="000000")

    graded = slide.shapes.add_shape(MSO_SHAPE.OVAL, Inches(4), Inches(3), Inches(2), Inches(1))
    graded.fill.gradient()
    graded.fill.gradient_angle = 90
    graded.line.color.rgb = RGBColor(0xFF, 0, 0)
    graded.line.width = Emu(25400)
    path = save(prs, tmp_path, "pictures.pptx")
    prims = by_object(layout(tool, path, 0)[1])

    crop = prims[pic.shape_id][0]
    assert crop["kind"] == "image"
    assert {k: num(v) for k, v in crop["crop"].items()} == pytest.approx({"left": 0.7, "right": 0.29})
    assert crop["assetId"].startswith("ppt/media/")
    assert "crop" not in prims[full.shape_id][0]  # nothing would remain

    shadow = prims[shadowed.shape_id][0]["shadow"]
    assert shadow["color"] == "#000000"
    assert num(shadow["dy"]) == pytest.approx(4)
    assert num(shadow["blur"]) == pytest.approx(4)
    assert prims[shadowed.shape_id][0]["fill"] == {"kind": "solid", "color": "#123456"}

    oval = prims[graded.shape_id][0]
    assert oval["fill"]["kind"] == "gradient"
    assert oval["fill"]["gradientType"] == "linear"
    assert len(oval["fill"]["stops"]) == 2
    assert oval["stroke"]["color"] == "#FF0000"
    assert num(oval["stroke"]["width"]) == pytest.approx(2.6666667)
    assert oval["stroke"]["join"] == "round"


def emf_rectangle():
    """An EMF of one rectangle: header (frame 100 x 100 device units), EMR_RECTANGLE, EMR_EOF."""
    def emr(kind, *params):
        return struct.pack("<II", kind, 8 + 4 * len(params)) + struct.pack(f"<{len(params)}i", *params)
    header = struct.pack("<II4i4iIIIIHHIII2i2i", 1, 88, 0, 0, 99, 99, 0, 0, 1000, 1000, 0x464D4520,
                         0x10000, 0, 0, 4, 0, 0, 0, 0, 1000, 1000, 100, 100)
    return header + emr(43, 0, 0, 50, 25) + emr(14, 0, 0, 20)


def test_metafile_pictures_convert_or_fall_back(tool, tmp_path):
    emf = tmp_path / "rect.emf"
    emf.write_bytes(emf_rectangle())
    prs = new_deck()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    converted = slide.shapes.add_picture(str(emf), Inches(1), Inches(1), Inches(2), Inches(1))
    again = slide.shapes.add_picture(str(emf), Inches(4), Inches(1), Inches(2), Inches(1))
    made_by_libreoffice = [slide.shapes.add_picture(str(p), Inches(1), Inches(3), Inches(2), Inches(1))
                           for p in sorted(DATA.glob("libreoffice-*"))]
    path = save(prs, tmp_path, "metafiles.pptx")
    prims = by_object(layout(tool, path, 0)[1])
    for pic in (converted, again):
        shape = prims[pic.shape_id][0]
        assert shape["kind"] == "shape"
        assert shape["geometry"] == "custom"
        assert "shapeId" not in shape
        assert shape["fill"] == {"kind": "solid", "color": "#ffffff"}
        assert shape["stroke"] == {"color": "#000000", "width": "1.0"}
        assert [num(shape["path"][2]["x"]), num(shape["path"][2]["y"])] == [0.5, 0.25]
    for pic in made_by_libreoffice:
        assert prims[pic.shape_id][0]["kind"] in ("shape", "image")


@pytest.mark.slow
def test_libreoffice_metafiles_when_soffice_is_installed(tool, tmp_path):
    import shutil

    soffice = shutil.which("soffice")
    if not soffice:
        pytest.skip("soffice is not installed")
    svg = tmp_path / "drawing.svg"
    svg.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">'
                   '<rect x="10" y="10" width="80" height="60" fill="#3366cc"/>'
                   '<path d="M120 20 L190 20 L150 90 Z" fill="#cc3333" stroke="#000"/></svg>')
    made = []
    for kind in ("emf", "wmf"):
        out = subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/lo",
                              "--convert-to", kind, "--outdir", str(tmp_path), str(svg)],
                             capture_output=True, text=True, timeout=180, check=False)
        target = tmp_path / f"drawing.{kind}"
        if out.returncode == 0 and target.exists():
            renamed = tmp_path / f"lo-{kind}.{kind}"
            target.rename(renamed)
            made.append(renamed)
    if not made:
        pytest.skip("soffice made no metafile")
    prs = new_deck()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    pictures = [slide.shapes.add_picture(str(p), Inches(1), Inches(1), Inches(2), Inches(1)) for p in made]
    prims = by_object(layout(tool, save(prs, tmp_path, "lo.pptx"), 0)[1])
    for pic in pictures:
        kinds = {p["kind"] for p in prims[pic.shape_id]}
        assert kinds <= {"shape", "image"} and kinds, kinds
