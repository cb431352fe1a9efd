"""Opening decks and reading them from Python: the openers and their limits, the deck's
properties, indexing and iteration, slides, stories, media and snapshots as independent plain
objects, their reprs, and the text of every corpus deck against python-pptx."""

import enum
import io
import re
import threading
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from deck_fixtures import build, corpus_decks, corpus_params, with_picture

THREE = [["Title one", "a"], ["Second"], ["x\ny", "", "z"]]


@pytest.fixture(scope="module")
def three():
    return build(THREE)


# ---- Opening ----

def test_open_forms_give_the_same_deck(three, tmp_path):
    path = tmp_path / "three.pptx"
    path.write_bytes(three)
    decks = [qp.Presentation.open(three), qp.Presentation.open_path(str(path)), qp.Presentation.open_path(path),
             qp.Presentation.open(three, limits={}), qp.Presentation.open(three, limits=None)]
    texts = [[s.text for s in d] for d in decks]
    assert all(t == texts[0] for t in texts)
    assert texts[0] == ["Title one\na", "Second", "x\ny\nz"]


def test_open_path_reports_the_file_before_the_limits(tmp_path):
    missing = tmp_path / "missing.pptx"
    with pytest.raises(FileNotFoundError) as info:
        qp.Presentation.open_path(missing, limits={"not_a_limit": 1})
    assert info.value.filename == str(missing)
    with pytest.raises(IsADirectoryError):
        qp.Presentation.open_path(tmp_path)


@pytest.mark.parametrize("data", [b"", b"not a zip", b"PK\x03\x04" + b"\0" * 40])
def test_bytes_that_are_no_package_raise_parse_error(data):
    with pytest.raises(qp.ParseError):
        qp.Presentation.open(data)


def test_limits_are_applied_to_the_open(three):
    with pytest.raises(qp.ParseError, match="PPTX resource limit"):
        qp.Presentation.open(three, limits={"max_shapes": True})
    assert len(qp.Presentation.open(three, limits={"max_shapes": 100})) == 3


def test_client_ids(three):
    assert qp.Presentation.open(three).client_id == 1
    top = 2**53 - 2**32 - 1  # the ids above author the opening content of decks
    for good in (1, top):
        assert qp.Presentation.open_collaborative(three, client_id=good).client_id == good
    for bad in (0, top + 1, 2**53 - 2, 2**53 - 1):
        with pytest.raises(ValueError, match=f"^invalid client ID {bad}$"):
            qp.Presentation.open_collaborative(three, client_id=bad)
    generated = {qp.Presentation.open_collaborative(three).client_id for _ in range(4)}
    assert len(generated) > 1
    assert all((g == 1 or g % 2 == 0) and 1 <= g <= top for g in generated)


def test_opening_on_several_threads_at_once(three):
    errors, counts = [], []

    def work():
        try:
            for _ in range(3):
                d = qp.Presentation.open(three)
                counts.append(len(d))
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert counts == [3] * 12


def test_a_deck_belongs_to_the_thread_that_opened_it(three):
    deck = qp.Presentation.open(three)
    caught = []

    def other():
        try:
            len(deck)
        except Exception:  # noqa: BLE001 - must not catch the panic
            caught.append("exception")
        except BaseException as e:  # noqa: BLE001
            caught.append(e)

    t = threading.Thread(target=other)
    t.start()
    t.join()
    assert len(caught) == 1 and not isinstance(caught[0], Exception)
    assert type(caught[0]) is qp.PanicException and "PanicException" not in qp.__all__
    assert str(caught[0]).startswith("_quorvel_pptx::PyPresentation is unsendable, but sent to another thread: "
                                     "a Presentation can be used only on the thread that opened it")
    assert len(deck) == 3  # still usable on its own thread


# ---- Properties ----

def test_fresh_deck_properties(three):
    deck = qp.Presentation.open(three)
    assert (deck.author, deck.origin, deck.is_edited, deck.is_collaborative) == ("python", "local", False, False)
    assert qp.Presentation.open_collaborative(three).is_collaborative is True
    assert deck.slide_count == len(deck) == 3
    assert deck.slide_ids == [s.id for s in deck]
    assert (deck.width_emu, deck.height_emu) == (9144000, 6858000)
    assert deck.layouts[0] == "ppt/slideLayouts/slideLayout1.xml" and len(deck.layouts) == 11
    assert (deck.can_undo, deck.can_redo) == (False, False)
    assert repr(deck) == "Presentation(slides=3)"


def test_version_token(three):
    a, b = qp.Presentation.open(three), qp.Presentation.open(three)
    assert re.fullmatch(r"[0-9a-f]{16}-0", a.version())
    assert a.version() != b.version()
    assert a.version() == a.version()


def test_author_and_origin_setters(three):
    deck = qp.Presentation.open(three)
    deck.author = ""
    assert deck.author == ""
    for given, stored in (("Agent", "agent"), ("SYSTEM", "system"), ("remote", "remote"), ("local", "local")):
        deck.origin = given
        assert deck.origin == stored
    deck.origin = "agent"
    for bad, shown in (("Remote ", "remote "), ("", ""), ("LOCAL\u0130", "local\u0130")):
        with pytest.raises(ValueError) as info:
            deck.origin = bad
        assert str(info.value) == f"origin must be local, agent, remote, or system, not {shown}"
    assert deck.origin == "agent"
    with pytest.raises(TypeError) as info:
        deck.author = 3
    assert info.value.__notes__ == ["while processing 'author'"]
    with pytest.raises(AttributeError):
        del deck.origin
    with pytest.raises(AttributeError):
        deck.slide_count = 2


# ---- Indexing ----

class Position(enum.IntEnum):
    SECOND = 1


def test_indexing_by_position_and_id(three):
    deck = qp.Presentation.open(three)
    ids = deck.slide_ids
    assert [s.index for s in deck] == [0, 1, 2]
    assert [s.index for s in reversed(deck)] == [2, 1, 0]
    assert deck[ids[2]].index == 2 and deck.slide(ids[2]).id == ids[2]
    assert deck[0].id == deck.slide(0).id == ids[0]
    assert deck[Position.SECOND].id == ids[1]


@pytest.mark.parametrize("key,exc,message", [
    (True, TypeError, "slide must be an ID (str) or an index (int), not bool"),
    (1.0, TypeError, "slide must be an ID (str) or an index (int)"),
    (None, TypeError, "slide must be an ID (str) or an index (int)"),
    (-1, IndexError, "slide index -1 out of range for 3 slide(s)"),
    (3, IndexError, "slide index 3 out of range for 3 slide(s)"),
    (2**70, IndexError, f"slide index {2**70} out of range for 3 slide(s)"),
    ("0", KeyError, 'no slide with ID "0"'),
    ('a"b', KeyError, 'no slide with ID "a\\"b"'),
])
def test_bad_slide_keys(three, key, exc, message):
    deck = qp.Presentation.open(three)
    for lookup in (deck.__getitem__, deck.slide):
        with pytest.raises(exc) as info:
            lookup(key)
        assert info.value.args == (message,)


def _plain(obj):
    """A data object as nested plain values, so that two reads compare by content."""
    if isinstance(obj, list):
        return [_plain(o) for o in obj]
    if isinstance(obj, (qp.Slide, qp.Shape, qp.Story, qp.Paragraph, qp.TextRun)):
        names = [n for n in dir(type(obj)) if not n.startswith("_")]
        return (type(obj).__name__, {n: _plain(getattr(obj, n)) for n in names})
    return obj


def _each_road(deck):
    """The slides as the snapshot, iteration, position and id give them."""
    snap = [_plain(s) for s in deck.snapshot().slides]
    assert [_plain(s) for s in deck] == snap
    assert [_plain(deck[i]) for i in range(len(deck))] == snap
    assert [_plain(deck.slide(i)) for i in deck.slide_ids] == snap
    assert [_plain(s) for s in reversed(deck)] == snap[::-1]
    return snap


def test_slide_reads_equal_the_snapshot_across_edits(three):
    deck = qp.Presentation.open(three)
    before = _each_road(deck)
    held = [deck[0], deck[deck.slide_ids[2]]]
    held_plain = [_plain(s) for s in held]
    story = deck[0].shapes[0].stories[0].id
    steps = [
        lambda: deck.insert_text(story, 0, "new "),
        lambda: deck.move_slide(0, 2),
        lambda: deck.insert_slide(1, layout=deck.layouts[0]),
        lambda: deck.delete_slide(deck.slide_ids[0]),
        deck.undo,
        deck.undo,
    ]
    seen = [before]
    for step in steps:
        deck.add_undo_barrier()
        step()
        seen.append(_each_road(deck))
        # Objects taken before an edit keep what they held.
        assert [_plain(s) for s in held] == held_plain
    assert len({repr(s) for s in seen}) > 3


def test_slide_reads_follow_a_peer_update(three):
    a = qp.Presentation.open_collaborative(three, client_id=10)
    b = qp.Presentation.open_collaborative(three, client_id=20)
    assert len(b) == 3 and _each_road(b)
    a.insert_slide(0, layout=a.layouts[0])
    a.insert_text(a[1].shapes[0].stories[0].id, 0, "peer ")
    b.apply_update(a.diff(b.state_vector()))
    assert len(b) == 4 and _each_road(b) == _each_road(a)
    assert b[1].text.startswith("peer ")


def test_slide_values_made_again_after_peer_keystrokes_read_as_fresh_ones(three):
    """Keystrokes of a peer into one story at a time: the deck an update gives back, made again
    from what each slide shares with its last read, reads as a replica's that reads the same
    state for the first time."""
    a = qp.Presentation.open_collaborative(three, client_id=10)
    b = qp.Presentation.open_collaborative(three, client_id=20)
    assert _each_road(b)
    stories = [st.id for i in (0, 2) for sh in a[i].shapes for st in sh.stories]
    assert len(stories) >= 4
    for k in range(2 * len(stories)):
        a.insert_text(stories[k % len(stories)], 0, "k%d" % k)
        got = b.apply_update(a.diff(b.state_vector()))
        fresh = qp.Presentation.open_collaborative(three, client_id=30)
        fresh.apply_update(a.diff(fresh.state_vector()))
        assert [_plain(s) for s in got.slides] == [_plain(s) for s in fresh] == _each_road(b)
    assert "k0" in b[0].text


def test_a_bool_is_refused_also_without_slides(three):
    deck = qp.Presentation.open(three)
    with pytest.raises(TypeError, match="not bool"):
        deck.slide(False)


# ---- Data objects ----

def test_snapshot_slides_shapes_and_stories(three):
    deck = qp.Presentation.open(three)
    snap = deck.snapshot()
    assert repr(snap) == "Deck(width_emu=9144000, height_emu=6858000, slides=3)"
    assert len(snap) == 3 and snap.width_emu == 9144000
    slide = snap.slides[2]
    assert len(slide) == len(slide.shapes) == 3
    assert slide.text == "x\ny\nz"
    assert slide.part_path == "ppt/slides/slide3.xml" and slide.layout == "ppt/slideLayouts/slideLayout7.xml"
    assert repr(slide) == f'Slide(index=2, id="{slide.id}", shapes=3)'
    shape = slide.shapes[0]
    assert (shape.kind, shape.name, shape.geometry, shape.text) == ("shape", "Box 0", "rect", "x\ny")
    assert repr(shape) == f'Shape(id="{shape.id}", kind="shape", name="Box 0")'
    assert isinstance(shape.adjustments, dict) and shape.children == []
    assert shape.width > 0 and isinstance(shape.rotation, float) and shape.flip_h is False
    story = shape.stories[0]
    assert (story.text, story.length) == ("x\ny", 4)
    assert [p.text for p in story.paragraphs] == ["x", "y"]
    assert repr(story) == f'Story(id="{story.id}", length=4)'
    assert repr(story.paragraphs[0]) == 'Paragraph(level=0, text="x")'
    run = story.paragraphs[1].runs[0]
    assert repr(run) == 'TextRun("y")' and run.bold is None and run.font_size is None
    # The same story read on its own.
    again = deck.story(story.id)
    assert (again.id, again.text, again.length) == (story.id, story.text, story.length)
    empty = slide.shapes[1].stories[0]
    assert (empty.text, empty.length) == ("", 1)


def test_reprs_quote_text_with_escapes():
    deck = qp.Presentation.open(build([['Say "hi" it\'s\ttab']]))
    run = deck[0].shapes[0].stories[0].paragraphs[0].runs[0]
    assert repr(run) == 'TextRun("Say \\"hi\\" it\'s\\ttab")'


def test_objects_are_fresh_immutable_copies(three):
    deck = qp.Presentation.open(three)
    snap = deck.snapshot()
    a, b = snap.slides, snap.slides
    assert a is not b and a[0] is not b[0] and a[0].id == b[0].id
    with pytest.raises(AttributeError):
        a[0].id = "x"
    for cls in (qp.Deck, qp.Slide, qp.Shape, qp.Story, qp.Media, qp.Rect):
        with pytest.raises(TypeError, match="cannot create"):
            cls()
    with pytest.raises(TypeError):
        iter(snap)


def test_story_errors(three):
    deck = qp.Presentation.open(three)
    with pytest.raises(KeyError) as info:
        deck.story('no"such')
    assert info.value.args == ('story "no\\"such" was not found',)
    with pytest.raises(TypeError) as info:
        deck.story(3)
    assert info.value.__notes__ == ["while processing 'story_id'"]


def test_media_and_its_write(tmp_path):
    data, png = with_picture()
    deck = qp.Presentation.open(data)
    media = deck.media()
    assert len(media) == 1
    m = media[0]
    assert (m.path, m.content_type, m.bytes, len(m)) == ("ppt/media/image1.png", "image/png", png, len(png))
    assert repr(m) == f'Media(path="ppt/media/image1.png", content_type="image/png", bytes={len(png)})'
    assert deck[0].shapes[0].media_path == "ppt/media/image1.png"
    assert deck[0].shapes[0].kind == "picture"
    target = tmp_path / "out.png"
    target.write_bytes(b"old content")
    assert m.write(target) is None
    assert target.read_bytes() == png
    m.write(str(target))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.png"]
    missing = tmp_path / "no" / "out.png"
    with pytest.raises(FileNotFoundError) as info:
        m.write(missing)
    assert info.value.filename == str(missing)
    with pytest.raises(IsADirectoryError):
        m.write(tmp_path)
    assert qp.Presentation.open(build([["a"]])).media() == []


def _media_heavy(tmp_path):
    """The one-picture deck with its picture grown to 3 MB of noise (stored) and four more media
    parts: 2 MB and 17.4 MB that deflate well, one byte and none; returns the path and
    {part: bytes}."""
    import random
    import zipfile

    data, png = with_picture()
    rnd = random.Random(5)
    media = {
        "ppt/media/image1.png": png + rnd.randbytes(3_000_000),
        "ppt/media/text.bin": b"deflates well " * 150_000,
        "ppt/media/long.bin": bytes(range(256)) * 68_000,
        "ppt/media/one.bin": b"\x00",
        "ppt/media/none.bin": b"",
    }
    path = tmp_path / "media.pptx"
    src = zipfile.ZipFile(io.BytesIO(data))
    with zipfile.ZipFile(path, "w") as out:
        for info in src.infolist():
            body = media.get(info.filename, src.read(info.filename))
            kind = zipfile.ZIP_STORED if info.filename.endswith(".png") else zipfile.ZIP_DEFLATED
            out.writestr(info.filename, body, compress_type=kind)
        for name in list(media)[1:]:
            out.writestr(name, media[name], compress_type=zipfile.ZIP_DEFLATED)
    return path, media


def test_media_heavy_deck_gives_back_every_byte(tmp_path):
    import base64
    import json
    import zipfile

    path, media = _media_heavy(tmp_path)
    data = path.read_bytes()
    for deck in (qp.Presentation.open_path(path), qp.Presentation.open_collaborative(data)):
        got = {m.path: m.bytes for m in deck.media()}
        assert got == media
        assert [m.path for m in deck.media()] == list(media)
        assert deck.save() == data
        # An edited deck copies its media parts unchanged.
        deck.insert_slide(1, layout=deck.layouts[0])
        saved = zipfile.ZipFile(io.BytesIO(deck.save()))
        assert {name: saved.read(name) for name in media} == media
    # What a peer receives: the package data carries every media part's bytes as Base64.
    pycrdt = pytest.importorskip("pycrdt")
    doc = pycrdt.Doc()
    doc.apply_update(deck.state_as_update())
    package = json.loads(bytes(doc.get("pptx:meta", type=pycrdt.Map)["packageJson"]))
    assert {m["partPath"]: base64.b64decode(m["bytes"], validate=True) for m in package["media"]} == media


def test_damaged_media_part_refuses_the_open_as_a_container_error(tmp_path):
    import zipfile

    path, media = _media_heavy(tmp_path)
    data = bytearray(path.read_bytes())
    # Flip one byte inside the stored picture's data: its CRC-32 no longer matches.
    info = zipfile.ZipFile(path).getinfo("ppt/media/image1.png")
    at = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra) + 1000
    data[at] ^= 0xFF
    for opener in (qp.Presentation.open, qp.Presentation.open_collaborative):
        with pytest.raises(qp.ParseError, match=r"^PPTX container error: read failed for ppt/media/image1\.png: "):
            opener(bytes(data))


def _with_hidden_slide(deck, name):
    """`deck` with one more entry under `name` (which may hold a NUL, which zipfile cannot write:
    the entry is written under a stand-in name of the same length that is then replaced) holding
    another slide's content."""
    import warnings
    import zipfile

    stand_in = name.replace("\0", "#")
    src = zipfile.ZipFile(io.BytesIO(deck))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z, warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a duplicate name is the point
        for info in src.infolist():
            z.writestr(info.filename, src.read(info.filename))
        z.writestr(stand_in, src.read("ppt/slides/slide2.xml"))
    return out.getvalue().replace(stand_in.encode(), name.encode())


def _count_one_short(data):
    """`data` whose end record counts one record fewer than its central directory holds."""
    at = data.rindex(b"PK\x05\x06")
    count = int.from_bytes(data[at + 10:at + 12], "little") - 1
    return data[:at + 8] + count.to_bytes(2, "little") * 2 + data[at + 12:]


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda d: _with_hidden_slide(d, "ppt/slides/slide1.xml\0.png"),
         "unsafe zip entry path: ppt/slides/slide1.xml\\x00.png"),
        (lambda d: _count_one_short(_with_hidden_slide(d, "ppt/slides/slide1.xml")),
         "bad zip: central directory holds a record past its entry count: ppt/slides/slide1.xml"),
    ],
    ids=["nul-in-name", "count-one-short"],
)
def test_archive_that_zipfile_lists_another_slide_in_is_refused(three, make, message):
    import zipfile

    data = make(three)
    # Python's zipfile (and so python-pptx) sees a second "ppt/slides/slide1.xml" here.
    assert zipfile.ZipFile(io.BytesIO(data)).namelist().count("ppt/slides/slide1.xml") == 2
    for opener in (qp.Presentation.open, qp.Presentation.open_collaborative):
        with pytest.raises(qp.ParseError) as info:
            opener(data)
        assert str(info.value) == "PPTX container error: " + message


def _local_name_changed(data):
    """`data` whose first slide's local header names "ppt/slides/slideX.xml"; its central
    record still names slide 1."""
    import zipfile

    at = zipfile.ZipFile(io.BytesIO(data)).getinfo("ppt/slides/slide1.xml").header_offset + 30
    assert data[at:at + 21] == b"ppt/slides/slide1.xml"
    return data[:at] + b"ppt/slides/slideX.xml" + data[at + 21:]


def _slide2_on_slide1(data):
    """`data` whose central record of slide 2 points at slide 1's local entry."""
    import zipfile

    z = zipfile.ZipFile(io.BytesIO(data))
    first = z.getinfo("ppt/slides/slide1.xml").header_offset
    out = bytearray(data)
    pos = z.start_dir
    while out[pos:pos + 4] == b"PK\x01\x02":
        n, m, k = (int.from_bytes(out[pos + i:pos + i + 2], "little") for i in (28, 30, 32))
        if out[pos + 46:pos + 46 + n] == b"ppt/slides/slide2.xml":
            out[pos + 42:pos + 46] = first.to_bytes(4, "little")
        pos += 46 + n + m + k
    return bytes(out)


def _fake_end_record(data):
    """`data` with a second end record after the real one, its comment longer than what follows."""
    return data + b"PK\x05\x06" + bytes(16) + (100).to_bytes(2, "little")


def _zipfile_view(data):
    """What Python's zipfile reads: the names and contents, or the error it raises."""
    import zipfile

    try:
        z = zipfile.ZipFile(io.BytesIO(data))
        return {name: z.read(name) for name in z.namelist()}
    except zipfile.BadZipFile as e:
        return str(e)


@pytest.mark.parametrize(
    "make, zipfile_sees, unzip_says, message",
    [
        (_local_name_changed, "File name in directory 'ppt/slides/slide1.xml' and header b'ppt/slides/slideX.xml' differ.",
         'mismatching "local" filename',
         "bad zip entry: local header name ppt/slides/slideX.xml differs from central directory name "
         "ppt/slides/slide1.xml"),
        (_slide2_on_slide1, "File name in directory 'ppt/slides/slide2.xml' and header b'ppt/slides/slide1.xml' differ.",
         "overlapped components", "bad zip: entries ppt/slides/slide1.xml and ppt/slides/slide2.xml share bytes"),
        (_fake_end_record, {}, "zipfile is empty",
         "bad zip: data after the end of central directory record holds another end record"),
    ],
    ids=["local-name-differs", "entries-share-bytes", "second-end-record"],
)
def test_archive_that_other_readers_take_differently_is_refused(tmp_path, three, make, zipfile_sees, unzip_says,
                                                                message):
    import shutil
    import subprocess

    data = make(three)
    # Python's zipfile (and so python-pptx) and Info-ZIP's unzip see these otherwise.
    assert _zipfile_view(data) == zipfile_sees
    if shutil.which("unzip"):
        (tmp_path / "deck.pptx").write_bytes(data)
        out = subprocess.run(["unzip", "-t", str(tmp_path / "deck.pptx")], capture_output=True, text=True)
        assert out.returncode != 0 and unzip_says in out.stdout + out.stderr
    for opener in (qp.Presentation.open, qp.Presentation.open_collaborative):
        with pytest.raises(qp.ParseError) as info:
            opener(data)
        assert str(info.value) == "PPTX container error: " + message


# ---- The corpus against python-pptx ----

def _pptx_texts(shapes):
    for shape in shapes:
        if shape.shape_type == 6:  # group
            yield from _pptx_texts(shape.shapes)
        elif shape.has_text_frame and shape.text_frame.text:
            yield shape.name, shape.text_frame.text.replace("\v", "\n")


def _our_texts(shapes):
    for shape in shapes:
        yield from _our_texts(shape.children)
        if shape.kind == "shape" and shape.stories and shape.stories[0].text:
            yield shape.name, shape.stories[0].text


@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_corpus_text_matches_python_pptx(path):
    pptx = pytest.importorskip("pptx")
    data = path.read_bytes()
    ours = qp.Presentation.open_path(path)
    theirs = pptx.Presentation(io.BytesIO(data))
    assert len(ours) == len(theirs.slides)
    for slide, ref in zip(ours, theirs.slides):
        assert [s.name for s in slide.shapes] == [s.name for s in ref.shapes]
        assert sorted(_our_texts(slide.shapes)) == sorted(_pptx_texts(ref.shapes))
    snapshot = ours.snapshot()
    assert [s.text for s in snapshot.slides] == [s.text for s in ours]



def nested_groups(depth):
    """One slide holding `depth` groups, each inside the one before."""
    pptx = pytest.importorskip("pptx")
    from lxml import etree

    p = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
    prs = pptx.Presentation()
    parent = prs.slides.add_slide(prs.slide_layouts[6]).shapes._spTree
    for i in range(depth):
        group = etree.SubElement(parent, f"{p}grpSp")
        names = etree.SubElement(group, f"{p}nvGrpSpPr")
        etree.SubElement(names, f"{p}cNvPr", id=str(100 + i), name=f"Group {i}")
        etree.SubElement(names, f"{p}cNvGrpSpPr")
        etree.SubElement(names, f"{p}nvPr")
        etree.SubElement(group, f"{p}grpSpPr")
        parent = group
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def test_groups_nested_too_deeply_are_refused_as_unreadable():
    # A property of the file, not of collaboration: ParseError for a deck opened either way.
    assert len(qp.Presentation.open(nested_groups(60))) == 1
    for opener in (qp.Presentation.open, qp.Presentation.open_collaborative):
        with pytest.raises(qp.ParseError, match=r"shapes are nested too deeply: groups can be nested about 60 "
                                                r"levels deep \(recursion limit exceeded"):
            opener(nested_groups(70))
