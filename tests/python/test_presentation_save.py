"""Undo, redo and saving from Python: an unedited deck saves entry for entry as the file it
was opened from (raw local headers, compressed bytes, CRCs, times and order), `save_path`
replaces its target whole, and saving changes nothing in the deck."""

import io
import struct
import zipfile

import pytest

import _quorvel_pptx as qp
from deck_fixtures import build, corpus_decks, corpus_params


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


def test_saving_changes_nothing_in_the_deck():
    data = build([["a"], ["b"]])
    deck = qp.Presentation.open(data)
    version = deck.version()
    saved = deck.save()
    assert_same_entries(saved, data)
    assert (deck.version(), deck.is_edited, deck.can_undo) == (version, False, False)
    assert deck.save() == saved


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
