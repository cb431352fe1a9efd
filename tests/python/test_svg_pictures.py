"""SVG pictures in decks: the media part of a picture is replaced with SVG bytes, and
`render_png` draws it like a bitmap. Small fixtures in the accepted subset are compared with
an outside renderer (rsvg-convert); refused pictures and pictures over the budget count in
`skipped_images` and never fail the render."""

import io
import shutil
import subprocess
from pathlib import Path

import pytest

import _quorvel_pptx as qp

FIXTURES = Path(__file__).resolve().parents[1] / "data" / "svg"
EMU_PER_PX = 9525

# Mean absolute difference (0..255, over RGB of pixels composited on white) allowed per fixture.
BOUNDS = {
    "strokes.svg": 1.0,
    "gradients.svg": 1.0,
    "structure.svg": 0.6,
    "blend.svg": 0.5,
    "blend_modes.svg": 0.5,
    "classes.svg": 0.5,
    "crisp.svg": 2.5,
    "paths.svg": 1.0,
    "layers.svg": 1.0,
    "transforms.svg": 1.0,
}


def svg_deck(svgs, width_px, height_px):
    """A one-slide deck of the given pixel size with one picture per SVG text of `svgs` (or one
    picture for a single text), each filling the slide, each in its own media part whose bytes
    are replaced with the SVG bytes."""
    pptx = pytest.importorskip("pptx")
    from PIL import Image

    if isinstance(svgs, bytes):
        svgs = [svgs]
    prs = pptx.Presentation()
    prs.slide_width = width_px * EMU_PER_PX
    prs.slide_height = height_px * EMU_PER_PX
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    for i, svg in enumerate(svgs):
        png = io.BytesIO()
        # Distinct placeholder bitmaps give distinct media parts.
        Image.new("RGB", (4, 4), (i % 256, i // 256, 7)).save(png, "PNG")
        png.seek(0)
        pic = slide.shapes.add_picture(png, 0, 0, prs.slide_width, prs.slide_height)
        part = pic.part.related_part(pic._element.blip_rId)
        part._blob = svg
    out = io.BytesIO()
    prs.save(out)
    return qp.Presentation.open(out.getvalue())


def image_of(png_bytes):
    from PIL import Image

    return Image.open(io.BytesIO(png_bytes)).convert("RGBA")


def on_white(image):
    from PIL import Image

    white = Image.new("RGBA", image.size, (255, 255, 255, 255))
    return Image.alpha_composite(white, image.convert("RGBA")).convert("RGB")


def fixture_size(path):
    import re

    text = path.read_text()
    w = re.search(r'<svg[^>]*\swidth="(\d+)"', text).group(1)
    h = re.search(r'<svg[^>]*\sheight="(\d+)"', text).group(1)
    return int(w), int(h)


@pytest.mark.parametrize("name", sorted(BOUNDS))
def test_fixture_matches_the_outside_renderer(name, tmp_path):
    np = pytest.importorskip("numpy")
    if shutil.which("rsvg-convert") is None:
        pytest.skip("rsvg-convert (librsvg2-bin) is not installed")
    path = FIXTURES / name
    width, height = fixture_size(path)
    # Slides are at least an inch (96 px) a side: the slide is three times the picture.
    scale = 3
    deck = svg_deck(path.read_bytes(), width * scale, height * scale)
    png = deck.render_png(0)
    assert png.skipped_images == 0
    ours = on_white(image_of(png.bytes))
    theirs_path = tmp_path / "theirs.png"
    subprocess.run(
        ["rsvg-convert", "-w", str(width * scale), "-h", str(height * scale), "-o", str(theirs_path), str(path)],
        check=True,
    )
    theirs = on_white(image_of(theirs_path.read_bytes()))
    # The slide's pixel size may round up by one: compare the picture's own area.
    assert abs(ours.size[0] - theirs.size[0]) <= 1 and abs(ours.size[1] - theirs.size[1]) <= 1
    ours = ours.crop((0, 0) + theirs.size)
    diff = np.abs(np.asarray(ours, dtype=np.int16) - np.asarray(theirs, dtype=np.int16)).mean()
    assert diff < BOUNDS[name], f"{name}: mean difference {diff:.2f}"


def plain_svg(body, width=100, height=100):
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}">{body}</svg>'
    ).encode()


@pytest.mark.parametrize(
    "svg",
    [
        b'<!DOCTYPE svg [<!ENTITY e "x">]><svg xmlns="http://www.w3.org/2000/svg"/>',
        plain_svg('<foreignObject width="5" height="5"/>'),
        plain_svg('<use href="http://example.com/x.svg#a"/>'),
        plain_svg('<rect width="5" height="5" fill="url(file:///etc/passwd#a)"/>'),
        plain_svg('<g filter="url(#f)"><rect width="5" height="5"/></g>'),
        plain_svg("", width=9000),
        b"<svg",
        plain_svg("<g>" * 70 + "</g>" * 70),
        plain_svg('<path d="M0 0' + " L10 10" * 14000 + '"/>'),
        plain_svg(
            '<defs><g id="l0"><rect width="1" height="1"/></g>'
            + "".join(f'<g id="l{i}"><use href="#l{i - 1}"/><use href="#l{i - 1}"/></g>' for i in range(1, 17))
            + '</defs><use href="#l16"/>'
        ),
    ],
    ids=[
        "doctype",
        "foreignObject",
        "http use",
        "file fill",
        "filter",
        "too big",
        "truncated",
        "deep nesting",
        "huge path data",
        "exponential use chain",
    ],
)
def test_refused_pictures_are_skipped_and_never_fail_the_render(svg):
    png = svg_deck(svg, 200, 200).render_png(0)
    assert png.skipped_images == 1
    # The placeholder bitmap is not drawn in the picture's place.
    assert image_of(png.bytes).getpixel((100, 100)) == (255, 255, 255, 255)


def test_accepted_picture_is_drawn_and_images_vanish():
    svg = plain_svg(
        '<rect width="100" height="100" fill="#0000ff"/>'
        '<image href="http://example.com/a.png" width="100" height="100"/>'
        '<image href="data:image/png;base64,iVBORw0KGgo=" width="100" height="100"/>'
    )
    png = svg_deck(svg, 200, 200).render_png(0)
    assert png.skipped_images == 0
    assert image_of(png.bytes).getpixel((100, 100)) == (0, 0, 255, 255)


def test_pictures_over_the_render_budget_are_skipped():
    # Each picture costs about 4100 x 4100 work units (only factor 1 fits 8191 pixels a side);
    # three fit the render's 67108864 pixels, the fourth does not.
    svgs = [plain_svg(f'<rect width="4100" height="4100" fill="#00{i}0ff"/>', 4100, 4100) for i in range(4)]
    png = svg_deck(svgs, 100, 100).render_png(0)
    assert png.skipped_images == 1
