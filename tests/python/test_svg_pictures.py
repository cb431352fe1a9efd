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
    "gradients.svg": 4.0,
    "structure.svg": 0.6,
    "blend.svg": 0.5,
    "classes.svg": 0.5,
    "crisp.svg": 2.5,
}


def svg_deck(svg_bytes, width_px, height_px, pictures=1):
    """A one-slide deck of the given pixel size whose pictures all fill the slide and show the
    same media part, its bytes replaced with `svg_bytes`."""
    pptx = pytest.importorskip("pptx")
    from PIL import Image

    prs = pptx.Presentation()
    prs.slide_width = width_px * EMU_PER_PX
    prs.slide_height = height_px * EMU_PER_PX
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    png = io.BytesIO()
    Image.new("RGB", (4, 4), (0, 255, 0)).save(png, "PNG")
    for _ in range(pictures):
        png.seek(0)
        pic = slide.shapes.add_picture(png, 0, 0, prs.slide_width, prs.slide_height)
    part = pic.part.related_part(pic._element.blip_rId)
    part._blob = svg_bytes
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
