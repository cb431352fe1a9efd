"""`Presentation.register_font`: Debian's faces register in order, every limit and refusal
raises RenderError with its text, and the arguments are checked before anything is parsed.

Needs an opened deck; until package reading is built these tests skip.
"""
import io
from pathlib import Path

import pytest

import _quorvel_pptx as qp

FIXTURES = Path(__file__).resolve().parents[1] / "data" / "fonts"
DEBIAN = [
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
    "/usr/share/fonts/truetype/crosextra/Caladea-Italic.ttf",
]


@pytest.fixture
def deck():
    pptx = pytest.importorskip("pptx")
    buf = io.BytesIO()
    pptx.Presentation().save(buf)
    try:
        return qp.Presentation.open(buf.getvalue())
    except NotImplementedError:
        pytest.skip("decks cannot be opened yet")


def base():
    return (FIXTURES / "base.ttf").read_bytes()


def test_debian_faces_register_in_order(deck):
    faces = [p for p in DEBIAN if Path(p).exists()]
    if not faces:
        pytest.skip("Debian's fonts are not installed")
    ids = [deck.register_font("Family %d" % i, Path(p).read_bytes(), bold=i % 2 == 1, italic=i == 4)
           for i, p in enumerate(faces)]
    assert ids == list(range(len(faces)))
    assert deck.register_font("  Corbel  ", Path(faces[0]).read_bytes()) == len(faces)


def test_size_limit_comes_before_everything_else(deck):
    at_cap = base() + bytes(33554432 - len(base()))
    assert deck.register_font("Big", at_cap) == 0
    for family in ("Big", ""):
        with pytest.raises(qp.RenderError) as info:
            deck.register_font(family, at_cap + b"\0")
        assert str(info.value) == "render resource limit exceeded: font exceeds 33554432 bytes"


def test_the_257th_face_is_refused(deck):
    face = base()
    for i in range(256):
        assert deck.register_font("F", face) == i
    with pytest.raises(qp.RenderError) as info:
        deck.register_font("F", face)
    assert str(info.value) == "render resource limit exceeded: more than 256 font faces"


@pytest.mark.parametrize(
    "family, name, message",
    [
        ("   ", "base.ttf", "font error: font family is empty"),
        ("F", "no_os2.ttf", "font error: font is missing required table OS/2"),
        ("F", "os2_68.ttf", "font error: font is missing required table OS/2"),
        ("F", "hhea_35.ttf", "font error: font is missing required table hhea"),
        ("F", "upem0.ttf", "font error: font parse error: "),
        ("F", "collection.ttc", "font error: font parse error: font collections are not supported"),
        ("F", "random.bin", "font error: font parse error: "),
        ("F", "truncated.ttf", "font error: font parse error: "),
    ],
)
def test_refused_faces_raise_render_error(deck, family, name, message):
    with pytest.raises(qp.RenderError) as info:
        deck.register_font(family, (FIXTURES / name).read_bytes())
    assert str(info.value).startswith(message)
    # Nothing was added: the next face still gets 0.
    assert deck.register_font("F", base()) == 0


@pytest.mark.parametrize(
    "args, kwargs, param",
    [
        (("F", bytearray(b"x")), {}, "data"),
        (("F", "text"), {}, "data"),
        (("F", b"x"), {"bold": 1}, "bold"),
        (("F", b"x"), {"italic": None}, "italic"),
        ((3, b"x"), {}, "family"),
    ],
)
def test_arguments_are_checked_first(deck, args, kwargs, param):
    with pytest.raises(TypeError) as info:
        deck.register_font(*args, **kwargs)
    assert any(param in note for note in getattr(info.value, "__notes__", []))



def _table_record(font, tag):
    """The offset of the table directory record of `tag` in an sfnt."""
    count = int.from_bytes(font[4:6], "big")
    for at in range(12, 12 + 16 * count, 16):
        if font[at:at + 4] == tag:
            return at
    raise AssertionError("no %r table" % tag)


def _no_glyphs(font):
    record = _table_record(font, b"maxp")
    offset = int.from_bytes(font[record + 8:record + 12], "big")
    out = bytearray(font)
    out[offset + 4:offset + 6] = b"\0\0"
    return bytes(out)


def _directory_claiming_all_tables(font):
    out = bytearray(font)
    out[4:6] = (65535).to_bytes(2, "big")
    return bytes(out)


@pytest.mark.parametrize(
    "make, message",
    [
        (_no_glyphs, "font error: font parse error: the font has no glyphs (its maxp table counts 0)"),
        (_directory_claiming_all_tables,
         "font error: font parse error: the OpenType text shaper rejected the font bytes"),
    ],
)
def test_faces_the_shaper_refuses_are_refused_when_registered(make, message):
    pptx = pytest.importorskip("pptx")
    source = pptx.Presentation()
    slide = source.slides.add_slide(source.slide_layouts[0])
    slide.shapes.title.text = "Shaped text"
    buf = io.BytesIO()
    source.save(buf)
    deck = qp.Presentation.open(buf.getvalue())
    faces = [p for p in DEBIAN if Path(p).exists()]
    real = Path(faces[0]).read_bytes() if faces else base()
    with pytest.raises(qp.RenderError) as info:
        deck.register_font("Calibri", make(real))
    assert str(info.value) == message
    # Nothing was added: the next face gets 0, and renders draw text with it.
    assert deck.register_font("Calibri", real) == 0
    assert deck.render_png(0, scale=0.1).width > 0
