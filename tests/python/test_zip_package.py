"""The ZIP package reader and writer, checked against Python's own zipfile module.

Drives the test tool `zip_tool` (built under QP_BUILD_DIR): archives that zipfile writes must read
as expected, and decks written back by the package writer must hold, entry for entry, the very
local headers, stored bytes and directory records of their source.
"""

import io
import struct
import subprocess
import zipfile
import zlib

import pytest

from build_tools import build_tool

from deck_fixtures import CORPUS, CORPUS_MISSING, corpus_decks, corpus_params  # noqa: E402


def _tool():
    return build_tool("zip_tool")


def _run(*args):
    return subprocess.run([str(_tool()), *map(str, args)], capture_output=True, text=True)


def _read(tmp_path, data):
    src = tmp_path / "in.zip"
    src.write_bytes(data)
    return _run("read", src)


def _zip(entries, **kw):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", **kw) as z:
        for name, data, method in entries:
            z.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)) if method is None else name, data,
                       compress_type=method or zipfile.ZIP_DEFLATED)
    return buf.getvalue()


def _forced_zip64():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(3):
            with z.open(f"ppt/part{i}.xml", "w", force_zip64=True) as f:
                f.write(b"<x/>" * 1000 * (i + 1))
    return buf.getvalue()


def _many(n):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        for i in range(n):
            z.writestr(f"p/{i}.xml", b"x")
    return buf.getvalue()


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: _zip([("a.xml", b"a" * 100, zipfile.ZIP_BZIP2)]),
         "bad zip entry: unsupported compression method 12"),
        (lambda: _zip([("a.xml", b"a" * 100, zipfile.ZIP_LZMA)]),
         "bad zip entry: unsupported compression method 14"),
        (lambda: _zip([("ppt/a.xml", b"a", zipfile.ZIP_DEFLATED), ("PPT/A.xml", b"b", zipfile.ZIP_STORED)]),
         "duplicate normalized zip entry path: PPT/A.xml"),
        (lambda: _zip([("ppt/../evil.xml", b"a", zipfile.ZIP_DEFLATED)]),
         "unsafe zip entry path: ppt/../evil.xml"),
        (lambda: _many(5001), "zip entry count exceeds 5000"),
        (lambda: b"", "bad zip: end of central directory record not found"),
    ],
)
def test_refuses_archives_that_zipfile_writes(tmp_path, make, expected):
    res = _read(tmp_path, make())
    assert res.returncode == 1
    assert res.stdout == expected + "\n"


def test_reads_archives_that_zipfile_writes(tmp_path):
    for data, names in [
        (_forced_zip64(), [("ppt/part0.xml", 4000), ("ppt/part1.xml", 8000), ("ppt/part2.xml", 12000)]),
        (_many(5000), [(f"p/{i}.xml", 1) for i in range(5000)]),
        (_zip([("ppt\\slides\\slide1.xml", b"<s/>", zipfile.ZIP_STORED), ("caf\u00e9/\u20ac.xml", b"e", None)]),
         [("ppt\\slides\\slide1.xml", 4), ("caf\u00e9/\u20ac.xml", 1)]),
    ]:
        res = _read(tmp_path, data)
        assert res.returncode == 0, res.stdout
        lines = res.stdout.splitlines()
        assert lines[0] == "ok"
        assert [tuple(line.rsplit("\t", 1)) for line in lines[1:]] == [(n, str(s)) for n, s in names]


def _local_record(data, info):
    """The local header with its name and extra field, and the stored data, as raw bytes."""
    off = info.header_offset
    assert data[off:off + 4] == b"PK\x03\x04"
    n, m = struct.unpack_from("<HH", data, off + 26)
    return data[off:off + 30 + n + m + info.compress_size]


ATTRS = ("filename", "compress_type", "CRC", "compress_size", "file_size", "date_time", "extra", "comment",
         "external_attr", "internal_attr", "create_system", "create_version", "extract_version", "flag_bits")


def _decks():
    return corpus_decks()


@pytest.mark.parametrize("deck", corpus_params(_decks()))
def test_unchanged_deck_keeps_every_entry(tmp_path, deck):
    out = tmp_path / "out.pptx"
    res = _run("roundtrip", deck, out)
    assert res.returncode == 0, res.stdout
    src_bytes, out_bytes = deck.read_bytes(), out.read_bytes()
    with zipfile.ZipFile(deck) as src, zipfile.ZipFile(out) as dst:
        assert dst.testzip() is None
        expected = [i for i in src.infolist() if not i.is_dir()]
        got = dst.infolist()
        assert [i.filename for i in got] == [i.filename for i in expected]
        for a, b in zip(expected, got):
            for attr in ATTRS:
                assert getattr(a, attr) == getattr(b, attr), (a.filename, attr)
            assert _local_record(src_bytes, a) == _local_record(out_bytes, b), a.filename
            assert src.read(a) == dst.read(b)


def test_changed_entry_is_deflated_and_the_rest_copied(tmp_path):
    decks = _decks()
    if not decks:
        pytest.skip(CORPUS_MISSING)
    deck = CORPUS / "minimal.pptx" if (CORPUS / "minimal.pptx").exists() else decks[0]
    with zipfile.ZipFile(deck) as z:
        target = next(i.filename for i in z.infolist() if i.filename.endswith(".xml") and "slide" in i.filename)
    new = tmp_path / "new.xml"
    new_content = b'<?xml version="1.0"?><changed>' + b"text " * 500 + b"</changed>"
    new.write_bytes(new_content)
    out = tmp_path / "out.pptx"
    for name in (target, "ppt/added\u00e9.xml"):
        res = _run("replace", deck, out, name, new)
        assert res.returncode == 0, res.stdout
        src_bytes, out_bytes = deck.read_bytes(), out.read_bytes()
        with zipfile.ZipFile(deck) as src, zipfile.ZipFile(out) as dst:
            assert dst.testzip() is None
            for info in dst.infolist():
                if info.filename != name:
                    a = src.getinfo(info.filename)
                    assert _local_record(src_bytes, a) == _local_record(out_bytes, info)
                    continue
                assert dst.read(info) == new_content
                assert info.compress_type == zipfile.ZIP_DEFLATED
                assert info.date_time == (1980, 1, 1, 0, 0, 0)
                assert info.external_attr >> 16 == 0o100644
                assert info.create_system == 3
                assert info.extra == b""
                assert info.flag_bits == (0x800 if not name.isascii() else 0)
                raw = _local_record(out_bytes, info)
                stored = raw[len(raw) - info.compress_size:]
                assert zlib.decompress(stored, -15) == new_content
            assert dst.infolist()[-1].filename == name or name == target
