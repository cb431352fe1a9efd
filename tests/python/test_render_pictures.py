"""Bitmap pictures through `render_png`: every format decodes like Pillow followed by
`ImageOps.exif_transpose` (exactly for 8-bit lossless pictures, within 2 for JPEG and 16-bit
ones), colour effects and premultiplied drawing match NumPy models, the PNG writer's
un-premultiply rule is pinned, and the PNG holds only IHDR, IDAT and IEND."""

import io
import re
import shutil
import subprocess
import zipfile

import pytest

import _quorvel_pptx as qp

np = pytest.importorskip("numpy")
Image = pytest.importorskip("PIL.Image")
ImageOps = pytest.importorskip("PIL.ImageOps")

EMU_PER_PX = 9525
LEFT, TOP = 16, 8  # where the picture is placed, in slide pixels


def picture_deck(data, width, height, effects=b"", fill_rect=b""):
    """A deck whose one slide holds `data` as a picture of width x height slide pixels at
    (LEFT, TOP), with `effects` (blip effect elements) on it and `fill_rect` (the attributes of
    its stretch's fillRect). The picture is added as a PNG stand-in whose media bytes are then
    replaced, so any format goes in under the same part."""
    pptx = pytest.importorskip("pptx")
    stand_in = io.BytesIO()
    Image.new("RGB", (1, 1)).save(stand_in, format="PNG")
    stand_in.seek(0)
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_picture(stand_in, LEFT * EMU_PER_PX, TOP * EMU_PER_PX, width * EMU_PER_PX,
                             height * EMU_PER_PX)
    first = io.BytesIO()
    prs.save(first)
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(first.getvalue())) as src, zipfile.ZipFile(out, "w") as dst:
        for item in src.infolist():
            body = src.read(item.filename)
            if item.filename.startswith("ppt/media/"):
                body = data
            if effects and item.filename == "ppt/slides/slide1.xml":
                body = re.sub(rb'(<a:blip r:embed="[^"]+")/>', rb"\1>" + effects + rb"</a:blip>", body, count=1)
            if fill_rect and item.filename == "ppt/slides/slide1.xml":
                body, n = re.subn(rb"<a:fillRect/>", b"<a:fillRect " + fill_rect + b"/>", body, count=1)
                assert n == 1
            dst.writestr(item, body)
    return qp.Presentation.open(out.getvalue())


def div255(v):
    v = v.astype(np.uint32)
    return ((v + 128 + ((v + 128) >> 8)) >> 8).astype(np.uint8)


def premultiply(rgba):
    out = rgba.copy()
    a = rgba[..., 3:4].astype(np.uint32)
    out[..., :3] = np.where(a == 255, rgba[..., :3], div255(rgba[..., :3] * a))
    return out


def unpremultiply(rgba):
    """The PNG writer's rule: C / (A / 255) + 0.5, clamped to 0..255 and truncated; A = 0 gives 0."""
    out = rgba.copy()
    f = rgba[..., 3:4].astype(np.float64) / 255.0
    with np.errstate(divide="ignore", invalid="ignore"):
        c = np.floor(np.clip(rgba[..., :3] / f + 0.5, 0, 255))
    c = np.nan_to_num(c, nan=0.0)
    out[..., :3] = np.where(rgba[..., 3:4] == 255, rgba[..., :3], c.astype(np.uint8))
    return out


def over_white(premultiplied):
    """Source-over onto the slide's opaque white background: each colour gains 255 - A."""
    out = premultiplied.astype(np.uint32)
    out[..., :3] += 255 - out[..., 3:4]
    out[..., 3] = 255
    return out.astype(np.uint8)


def expected_pixels(data):
    """What the slide should show: Pillow's upright straight RGBA, premultiplied for drawing
    over the slide's white background."""
    with Image.open(io.BytesIO(data)) as im:
        upright = ImageOps.exif_transpose(im)
        if upright.mode in ("I;16", "I;16B", "I"):
            upright = Image.fromarray((np.asarray(upright).astype(np.uint32) >> 8).astype(np.uint8), "L")
        straight = np.asarray(upright.convert("RGBA"))
    return over_white(premultiply(straight))


def rendered_pixels(data):
    expected = expected_pixels(data)
    h, w = expected.shape[:2]
    png = picture_deck(data, w, h).render_png(0)
    assert png.skipped_images == 0
    with Image.open(io.BytesIO(png.bytes)) as im:
        drawn = np.asarray(im.convert("RGBA"))
    return drawn[TOP:TOP + h, LEFT:LEFT + w], expected


def encoded(image, fmt, **options):
    out = io.BytesIO()
    image.save(out, format=fmt, **options)
    return out.getvalue()


def pattern(mode="RGB", size=(7, 5), alpha=False):
    """An asymmetric picture with distinct colours, so that a wrong orientation or channel shows."""
    rng = np.random.default_rng(7)
    w, h = size
    rgba = rng.integers(0, 256, (h, w, 4), dtype=np.uint8)
    if not alpha:
        rgba[..., 3] = 255
    else:
        rgba[0, 0, 3] = 0
        rgba[0, 1, 3] = 255
    return Image.fromarray(rgba, "RGBA").convert(mode) if mode != "RGBA" else Image.fromarray(rgba, "RGBA")


def paletted(transparency=False):
    image = pattern("RGB").quantize(16)
    if transparency:
        image.info["transparency"] = 3
    return image


def exif_with(orientation):
    exif = Image.Exif()
    exif[0x0112] = orientation
    return exif.tobytes()


LOSSLESS = {
    "png rgb": lambda: encoded(pattern(), "PNG"),
    "png rgba": lambda: encoded(pattern("RGBA", alpha=True), "PNG"),
    "png palette": lambda: encoded(paletted(), "PNG"),
    "png palette with transparency": lambda: encoded(paletted(True), "PNG", transparency=3),
    "png grey": lambda: encoded(pattern("L"), "PNG"),
    "png grey alpha": lambda: encoded(pattern("RGBA", alpha=True).convert("LA"), "PNG"),
    "gif": lambda: encoded(paletted(), "GIF"),
    "gif with transparency": lambda: encoded(paletted(), "GIF", transparency=3),
    "gif interlaced": lambda: encoded(paletted(), "GIF", interlace=True),
    "bmp rgb": lambda: encoded(pattern(), "BMP"),
    "bmp palette": lambda: encoded(paletted(), "BMP"),
    "bmp one bit": lambda: encoded(pattern("1"), "BMP"),
    "tiff rgb": lambda: encoded(pattern(), "TIFF"),
    "tiff rgba": lambda: encoded(pattern("RGBA", alpha=True), "TIFF"),
    "tiff palette": lambda: encoded(paletted(), "TIFF"),
    "tiff grey lzw": lambda: encoded(pattern("L"), "TIFF", compression="tiff_lzw"),
    "webp lossless": lambda: encoded(pattern("RGBA", alpha=True), "WEBP", lossless=True),
}


@pytest.mark.parametrize("name", sorted(LOSSLESS))
def test_lossless_pictures_decode_exactly(name):
    drawn, expected = rendered_pixels(LOSSLESS[name]())
    assert np.array_equal(drawn, expected)


def animated_gif():
    frames = [Image.new("RGB", (6, 4), c).quantize(4) for c in ((10, 200, 30), (200, 0, 0), (0, 0, 200))]
    out = io.BytesIO()
    frames[0].save(out, format="GIF", save_all=True, append_images=frames[1:], duration=100, loop=0)
    return out.getvalue()


def animated_webp():
    frames = [Image.new("RGBA", (6, 4), c) for c in ((10, 200, 30, 255), (200, 0, 0, 255))]
    out = io.BytesIO()
    frames[0].save(out, format="WEBP", save_all=True, append_images=frames[1:], duration=100, lossless=True)
    return out.getvalue()


LOSSY = {
    "jpeg rgb": lambda: encoded(pattern(size=(16, 16)), "JPEG", quality=90),
    "jpeg grey": lambda: encoded(pattern("L", size=(16, 16)), "JPEG", quality=90),
    "jpeg cmyk": lambda: encoded(pattern("CMYK", size=(16, 16)), "JPEG", quality=90),
    "webp lossy": lambda: encoded(pattern(size=(16, 16)), "WEBP", quality=90),
    "png 16-bit grey": lambda: encoded(Image.fromarray(
        (np.arange(35, dtype=np.uint16).reshape(5, 7) * 1871)), "PNG"),
    "animated gif shows its first frame": animated_gif,
    "animated webp shows its first frame": animated_webp,
}


@pytest.mark.parametrize("name", sorted(LOSSY))
def test_lossy_and_deep_pictures_decode_within_two(name):
    drawn, expected = rendered_pixels(LOSSY[name]())
    assert np.abs(drawn.astype(int) - expected.astype(int)).max() <= 2


def test_large_picture_keeps_every_pixel_through_the_slide_png():
    """A picture drawn at its own size comes back exactly from the slide's PNG, with flat bands
    (long runs), noise (literals) and a ramp over more bytes than one block of the compressed
    stream holds."""
    rng = np.random.default_rng(11)
    rgb = np.zeros((300, 640, 3), dtype=np.uint8)
    rgb[:100] = (200, 30, 90)
    rgb[100:200] = rng.integers(0, 256, (100, 640, 3), dtype=np.uint8)
    rgb[200:] = np.arange(640, dtype=np.uint8)[None, :, None] // 3
    drawn, expected = rendered_pixels(encoded(Image.fromarray(rgb, "RGB"), "PNG"))
    assert np.array_equal(drawn, expected)


@pytest.mark.parametrize("orientation", range(1, 9))
@pytest.mark.parametrize("fmt", ["JPEG", "PNG", "WEBP", "TIFF"])
def test_exif_orientation_turns_pictures_upright(fmt, orientation):
    image = pattern(size=(12, 8)) if fmt == "JPEG" else pattern()
    if fmt == "TIFF":
        data = encoded(image, fmt, tiffinfo={0x0112: orientation})
    elif fmt == "WEBP":
        data = encoded(image, fmt, lossless=True, exif=exif_with(orientation))
    else:
        data = encoded(image, fmt, exif=exif_with(orientation), **({"quality": 95} if fmt == "JPEG" else {}))
    drawn, expected = rendered_pixels(data)
    assert drawn.shape == expected.shape
    tolerance = 2 if fmt == "JPEG" else 0
    assert np.abs(drawn.astype(int) - expected.astype(int)).max() <= tolerance


def magick(*args):
    convert = shutil.which("convert")
    if not convert or subprocess.run([convert, "-version"], capture_output=True).returncode != 0:
        pytest.skip("ImageMagick is not installed")
    return convert


@pytest.mark.parametrize("variant", [
    ["-type", "TrueColorAlpha", "BMP:{out}"],      # 32-bit with an alpha mask
    ["-define", "bmp:subtype=RGB565", "BMP:{out}"],
    ["BMP2:{out}"],                                # the OS/2 header
    ["-type", "Palette", "-compress", "RLE", "BMP3:{out}"],
    ["-type", "Palette", "-colors", "12", "BMP3:{out}"],
])
def test_bmp_variants_decode_like_pillow(tmp_path, variant):
    convert = magick()
    source = tmp_path / "in.png"
    pattern("RGBA", size=(9, 6), alpha="TrueColorAlpha" in variant).save(source)
    out = tmp_path / "out.bmp"
    args = [a.format(out=out) for a in variant]
    subprocess.run([convert, str(source), *args], check=True, capture_output=True)
    drawn, expected = rendered_pixels(out.read_bytes())
    assert np.array_equal(drawn, expected)


@pytest.mark.parametrize("fmt", ["PNG", "TIFF"])
def test_sixteen_bit_colour_decodes_within_two(tmp_path, fmt):
    convert = magick()
    source = tmp_path / "in.png"
    pattern(size=(9, 6)).save(source)
    out = tmp_path / f"out.{fmt.lower()}"
    subprocess.run([convert, str(source), "-depth", "16", f"{fmt}:{out}"], check=True, capture_output=True)
    drawn, expected = rendered_pixels(out.read_bytes())
    assert np.abs(drawn.astype(int) - expected.astype(int)).max() <= 2


def test_unpremultiply_model_and_png_chunks(tmp_path):
    # The writer's rule on the two worked pixels.
    pixels = np.array([[[64, 32, 0, 128], [1, 0, 0, 2], [0, 0, 0, 0], [9, 8, 7, 255]]], dtype=np.uint8)
    assert unpremultiply(pixels).tolist() == [[[128, 64, 0, 128], [128, 0, 0, 2], [0, 0, 0, 0], [9, 8, 7, 255]]]
    png = picture_deck(LOSSLESS["png rgba"](), 7, 5).render_png(0).bytes
    chunks, at = [], 8
    while at < len(png):
        length = int.from_bytes(png[at:at + 4], "big")
        chunks.append(png[at + 4:at + 8].decode())
        at += 12 + length
    assert set(chunks) == {"IHDR", "IDAT", "IEND"} and chunks[0] == "IHDR" and chunks[-1] == "IEND"
    checker = shutil.which("pngcheck")
    if checker:
        path = tmp_path / "slide.png"
        path.write_bytes(png)
        result = subprocess.run([checker, "-v", str(path)], capture_output=True, text=True)
        assert result.returncode == 0, result.stdout
        named = [line.split()[1] for line in result.stdout.splitlines() if line.strip().startswith("chunk ")]
        assert set(named) == {"IHDR", "IDAT", "IEND"}


def test_picture_cache_serves_later_renders_and_counts_skips():
    data = encoded(pattern(size=(64, 64)), "PNG")
    deck = picture_deck(data, 64, 64)
    first = deck.render_png(0).bytes
    assert deck.render_png(0).bytes == first
    svg = b"<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>"
    assert picture_deck(svg, 4, 4).render_png(0).skipped_images == 0
    refused = b"<!DOCTYPE svg><svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>"
    assert picture_deck(refused, 4, 4).render_png(0).skipped_images == 1
    late_svg = b"<!--" + b"-" * 1030 + b"--><svg/>"
    assert picture_deck(late_svg, 4, 4).render_png(0).skipped_images == 1


def numpy_grayscale(straight):
    r, g, b = (straight[..., i].astype(np.float64) for i in range(3))
    lum = (0.587 * g + 0.299 * r) + 0.114 * b
    out = straight.copy()
    out[..., :3] = np.clip(np.floor(lum + 0.5), 0, 255).astype(np.uint8)[..., None]
    return out


def numpy_duotone(straight, shadow, highlight):
    r, g, b = (straight[..., i].astype(np.float64) for i in range(3))
    t = ((0.587 * g + 0.299 * r) + 0.114 * b) / 255.0
    out = straight.copy()
    for i in range(3):
        out[..., i] = np.clip(np.floor(t * highlight[i] + (1 - t) * shadow[i] + 0.5), 0, 255)
    a = straight[..., 3].astype(np.float64) * (t * highlight[3] + (1 - t) * shadow[3]) / 255.0
    out[..., 3] = np.clip(np.floor(a + 0.5), 0, 255)
    return out


@pytest.mark.parametrize("effects,model", [
    (b"<a:grayscl/>", numpy_grayscale),
    (b"<a:alphaModFix amt=\"50000\"/>",
     lambda px: np.concatenate([px[..., :3], np.floor(px[..., 3:4] * 0.5 + 0.5).astype(np.uint8)], axis=-1)),
])
def test_colour_effects_match_numpy_models(effects, model):
    data = encoded(pattern("RGBA", alpha=True), "PNG")
    png = picture_deck(data, 7, 5, effects).render_png(0)
    with Image.open(io.BytesIO(png.bytes)) as im:
        drawn = np.asarray(im.convert("RGBA"))[TOP:TOP + 5, LEFT:LEFT + 7]
    with Image.open(io.BytesIO(data)) as im:
        straight = np.asarray(im.convert("RGBA"))
    assert np.array_equal(drawn, over_white(premultiply(model(straight))))


def image_primitive(deck):
    return next(p for p in deck.render_slide(0).to_dict()["primitives"] if p["kind"] == "image")


def test_a_picture_stretched_past_its_box_is_cropped_to_it():
    # Six columns of their own colours; a fill rectangle of -25000 on each side stretches the
    # picture to 1.5 times its box, so the box shows the middle two thirds: columns 1 to 4.
    columns = Image.new("RGB", (60, 2))
    for x in range(60):
        for y in range(2):
            columns.putpixel((x, y), (40 * (x // 10), 255 - 40 * (x // 10), 0))
    data = encoded(columns, "PNG")
    stretched = picture_deck(data, 60, 10, fill_rect=b'l="-25000" t="-25000" r="-25000" b="-25000"')
    crop = image_primitive(stretched)["crop"]
    assert [round(crop[k], 5) for k in ("left", "top", "right", "bottom")] == [round(1 / 6, 5)] * 4
    pixels = np.asarray(Image.open(io.BytesIO(stretched.render_png(0).bytes)).convert("RGB"))
    row = pixels[TOP + 5, LEFT:LEFT + 60]
    # Each shown column is 15 pixels wide; the middle of the first and of the last.
    assert tuple(row[7]) == (40, 215, 0) and tuple(row[-8]) == (160, 95, 0)
    # Positive insets add no crop.
    inset = picture_deck(data, 60, 10, fill_rect=b'l="10000" r="10000"')
    crop = image_primitive(inset).get("crop") or {}
    assert all(crop.get(k, 0) == 0 for k in ("left", "top", "right", "bottom"))
