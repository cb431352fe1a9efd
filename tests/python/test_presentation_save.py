"""Undo, redo and saving from Python: an unedited deck saves entry for entry as the file it
was opened from (raw local headers, compressed bytes, CRCs, times and order), `save_path`
replaces its target whole, and saving changes nothing in the deck."""

import io
import os
import struct
import subprocess
import sys
import zipfile

import pytest

import _quorvel_pptx as qp
from deck_fixtures import build, corpus_decks, corpus_params, with_picture


def raw_entries(data):
    """Per entry, in archive order: the name and the raw bytes of its local header, name,
    extra field and compressed data."""
    out = []
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for info in z.infolist():
            at = info.header_offset
            name_len, extra_len = struct.unpack("<HH", data[at + 26:at + 30])
            end = at + 30 + name_len + extra_len + info.compress_size
            out.append((info.filename, info.CRC, info.date_time, info.compress_type, data[at:end]))
    return out


def assert_same_entries(saved, source):
    assert raw_entries(saved) == raw_entries(source)


DECKS = corpus_params(corpus_decks())


@pytest.mark.parametrize("path", DECKS)
def test_unedited_corpus_decks_save_entry_for_entry(path):
    data = path.read_bytes()
    deck = qp.Presentation.open(data)
    assert_same_entries(deck.save(), data)


@pytest.mark.parametrize("path", DECKS)
def test_corpus_decks_edited_and_undone_save_as_unedited_ones_do(path):
    # A fresh deck saves without comparing itself with its source; one whose edit was undone is
    # compared, and must come out the same.
    data = path.read_bytes()
    deck = qp.Presentation.open(data)
    if len(deck) == 0:
        pytest.skip("no slide to edit")
    deck.add_shape(0, "rect", x=0, y=0, width=100, height=100)
    assert deck.undo()
    assert_same_entries(deck.save(), data)


def test_saving_changes_nothing_in_the_deck():
    data = build([["a"], ["b"]])
    deck = qp.Presentation.open(data)
    version = deck.version()
    saved = deck.save()
    assert_same_entries(saved, data)
    assert (deck.version(), deck.is_edited, deck.can_undo) == (version, False, False)
    assert deck.save() == saved


def _slide_padded(data, inside_tree="", after_tree=""):
    """The deck with text added inside the first slide's shape tree and after its common slide
    data."""
    import package_checks

    name = "ppt/slides/slide1.xml"
    xml = package_checks.parts_of(data)[name].decode()
    xml = xml.replace("</p:spTree>", inside_tree + "</p:spTree>", 1)
    xml = xml.replace("</p:cSld>", "</p:cSld>" + after_tree, 1)
    return package_checks.rezip(data, {name: xml.encode()})


def _nested_extension(depth):
    return ('<p:extLst><p:ext uri="{0C9C6A5A-0000-4000-8000-000000000001}">'
            + '<q:n xmlns:q="urn:example:nest">' * depth + "</q:n>" * depth + "</p:ext></p:extLst>")


# The slide is past one default limit; opened with that limit raised, the deck reads, saves as it
# is, and saves after an edit, which reads the slide again.
OVER_DEFAULT_LIMITS = {
    "xmlEvents": (lambda data: _slide_padded(data, inside_tree="<!---->" * 4_050_000), {"max_xml_events": 10_000_000}),
    "xmlDepth": (lambda data: _slide_padded(data, after_tree=_nested_extension(300)), {"max_xml_depth": 400}),
}


@pytest.mark.parametrize("limit", OVER_DEFAULT_LIMITS)
def test_an_edited_save_reads_under_the_limits_the_deck_was_opened_with(limit):
    pad, limits = OVER_DEFAULT_LIMITS[limit]
    data = pad(build([["hello"]]))
    with pytest.raises(qp.PptxError, match=limit):
        qp.Presentation.open(data)
    deck = qp.Presentation.open(data, limits=limits)
    assert_same_entries(deck.save(), data)
    story = deck[0].shapes[0].stories[0].id
    deck.insert_text(story, 0, "new ")
    saved = deck.save()
    again = qp.Presentation.open(saved, limits=limits)
    assert again[0].shapes[0].stories[0].text == "new hello"


def test_undo_redo_and_barrier_on_a_fresh_deck():
    deck = qp.Presentation.open(build([["a"]]))
    version = deck.version()
    assert deck.undo() is False and deck.redo() is False
    assert deck.add_undo_barrier() is None
    assert (deck.is_edited, deck.version()) == (False, version)


def test_save_path_writes_a_file_that_reopens_equal(tmp_path):
    data = build([["one", "two"], ["three"]])
    deck = qp.Presentation.open(data)
    target = tmp_path / "copy.pptx"
    target.write_bytes(b"previous content that is longer than nothing")
    assert deck.save_path(target) == "replaced"
    assert_same_entries(target.read_bytes(), data)
    again = qp.Presentation.open_path(str(target))
    assert [s.text for s in again] == [s.text for s in deck]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["copy.pptx"], "no temporary file is left"


def test_save_path_failures(tmp_path):
    deck = qp.Presentation.open(build([["a"]]))
    missing = tmp_path / "no" / "deck.pptx"
    with pytest.raises(FileNotFoundError) as info:
        deck.save_path(missing)
    assert info.value.filename == str(missing)
    assert not (tmp_path / "no").exists()
    with pytest.raises(IsADirectoryError):
        deck.save_path(tmp_path)
    with pytest.raises(OSError) as info:
        deck.save_path(str(tmp_path / "a\0b"))
    assert info.value.errno is None
    with pytest.raises(TypeError) as info:
        deck.save_path(b"deck.pptx")
    assert info.value.__notes__ == ["while processing 'path'"]
    assert list(tmp_path.iterdir()) == []


def large_media_deck(size):
    """The picture deck with its picture's bytes followed by `size` bytes of noise, stored."""
    source = zipfile.ZipFile(io.BytesIO(with_picture()[0]))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as deck:
        for info in source.infolist():
            body = source.read(info.filename)
            if info.filename.startswith("ppt/media/"):
                body += os.urandom(size)
            deck.writestr(info, body, compress_type=zipfile.ZIP_STORED)
    return out.getvalue()


PEAK_OF_SAVES = """
import sys, _quorvel_pptx as qp
def status(key):
    return next(int(l.split()[1]) * 1024 for l in open('/proc/self/status') if l.startswith(key))
deck = qp.Presentation.open_path(sys.argv[1])
held = status('VmRSS:')
saved = deck.save()
peak = status('VmHWM:') - held
with open(sys.argv[2], 'wb') as out:
    out.write(saved)
del saved
deck.save_path(sys.argv[3])
print(peak, status('VmHWM:') - held)
"""


HELD_WHILE_OPEN = """
import gc, sys, _quorvel_pptx as qp
def status(key):
    return next(int(l.split()[1]) * 1024 for l in open('/proc/self/status') if l.startswith(key))
if sys.argv[2] == 'rendered':
    # The renderer's code and its one-time state, which any first render brings in, are not
    # the deck's to hold: a small deck is rendered before counting.
    assert qp.Presentation.open(open(sys.argv[3], 'rb').read()).render_png(0).skipped_images == 0
    gc.collect()
before = status('VmRSS:')
if sys.argv[2] == 'collaborative':
    data = open(sys.argv[1], 'rb').read()
    deck = qp.Presentation.open_collaborative(data, client_id=3)
    del data
    # What a peer joining it is sent is not kept once given.
    assert len(deck.state_as_update()) > 4 * len(deck.media()[0]) // 3
else:
    deck = qp.Presentation.open_path(sys.argv[1])
texts = [slide.text for slide in deck]
if sys.argv[2] == 'rendered':
    # A render reads the picture's part, and the next render again; neither read is kept.
    for _ in range(2):
        assert deck.render_png(0).skipped_images == 0
gc.collect()
print(status('VmRSS:') - before)
"""


def test_an_open_deck_holds_its_media_once(tmp_path):
    # The deck keeps its source archive, media compressed in it; the package data its document
    # holds for peers makes the media's Base64 from there when it is sent, instead of holding it,
    # and a whole state of such a size is not kept once sent. A render reads the media it draws
    # for itself and keeps only the decoded picture.
    media = 32 << 20
    path = tmp_path / "large.pptx"
    path.write_bytes(large_media_deck(media))
    small = tmp_path / "small.pptx"
    small.write_bytes(with_picture()[0])
    for road in ("path", "collaborative", "rendered"):
        run = subprocess.run([sys.executable, "-c", HELD_WHILE_OPEN, str(path), road, str(small)],
                             capture_output=True, text=True, check=True)
        assert int(run.stdout) < 1.3 * media, road


def test_a_large_package_saves_whole_without_being_held_twice(tmp_path):
    # Saving a package of large media writes it once: the archive is not copied as it grows, and
    # the bytes handed to Python take the written archive's place as they are copied.
    media = 48 << 20
    path = tmp_path / "large.pptx"
    path.write_bytes(large_media_deck(media))
    outs = [tmp_path / "saved.pptx", tmp_path / "saved_path.pptx"]
    run = subprocess.run([sys.executable, "-c", PEAK_OF_SAVES, str(path), *map(str, outs)],
                         capture_output=True, text=True, check=True)
    assert all(out.read_bytes() == path.read_bytes() for out in outs)
    assert all(int(peak) < 1.3 * media for peak in run.stdout.split())


def _stories_in(shapes):
    """Every story of the shapes and of their group members, in tree order."""
    for shape in shapes:
        yield from shape.stories
        yield from _stories_in(shape.children)


@pytest.mark.parametrize("path", DECKS)
def test_one_typed_character_rewrites_its_slide_alone(path):
    # The edit keeps every shape of its slide in place, so the save finds the changed shape
    # without comparing the whole slide; the part must still come out changed, and only it.
    data = path.read_bytes()
    deck = qp.Presentation.open(data)
    target = next(((slide, story) for slide in deck for story in list(_stories_in(slide.shapes))[-1:]), None)
    if target is None or target[0].part_path is None:
        pytest.skip("no story to type into")
    slide, story = target
    deck.insert_text(story.id, 0, "Q")
    saved = deck.save()
    again = qp.Presentation.open(saved)
    assert again.story(story.id).text == "Q" + story.text
    before = {name: raw for name, _, _, _, raw in raw_entries(data)}
    changed = {name for name, _, _, _, raw in raw_entries(saved) if before.get(name) != raw}
    assert changed == {slide.part_path}
