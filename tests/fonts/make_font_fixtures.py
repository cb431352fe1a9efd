#!/usr/bin/env python3
"""Builds the small font faces that the font-store tests read, with fontTools.

The faces are written to tests/data/fonts/ (or the folder given as the only argument) and
committed, so the C++ tests need neither Python nor fontTools; the Python tests check that this
script still reproduces the committed bytes. Every face is built from scratch with fixed
timestamps, so the output is the same on every run.

Faces:
  base.ttf          a valid face: unitsPerEm 2048, hhea 1900/-500/0, glyphs .notdef, space, A, B,
                    a quadratic "O" and a zero-glyph mapping (U+0043 maps to .notdef)
  cjk.ttf           the same with OS/2 code page bit 17 (Japanese) set
  no_os2.ttf        base without an OS/2 table
  os2_68.ttf        base with OS/2 cut to 68 bytes
  hhea_35.ttf       base with hhea cut to 35 bytes
  head_53.ttf       base with head cut to 53 bytes
  upem0.ttf         base whose head gives 0 units per em
  collection.ttc    two faces in a TrueType collection
  truncated.ttf     the first half of base.ttf
  random.bin        4096 seeded random bytes
  symbol_both.ttf   (3,0) maps U+F041 to "Asym", (3,1) maps U+0041 to "A"
  symbol_only.ttf   (3,0) maps U+F020-U+F0FF only (U+F041 to "A")
"""
import io
import os
import random
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

FIXED_TIME = 3_000_000_000  # seconds since 1904, any fixed value keeps the bytes stable


def _rect(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def _ring():
    # One contour of quadratic splines with several off-curve points in a row, so that the
    # outline reader has to make the implied on-curve points.
    pen = TTGlyphPen(None)
    pen.moveTo((600, 0))
    pen.qCurveTo((1100, 0), (1100, 700), (600, 1400))
    pen.qCurveTo((100, 1400), (100, 0), (600, 0))
    pen.closePath()
    return pen.glyph()


def _empty():
    return TTGlyphPen(None).glyph()


def _subtable(fmt, platform, encoding, mapping):
    sub = CmapSubtable.newSubtable(fmt)
    sub.platformID = platform
    sub.platEncID = encoding
    sub.language = 0
    sub.cmap = dict(mapping)
    return sub


def build_face(cmap_subtables=None, code_pages=0, extra_glyphs=()):
    order = [".notdef", "space", "A", "B", "O", *extra_glyphs]
    fb = FontBuilder(2048, isTTF=True)
    fb.font.recalcTimestamp = False
    fb.setupGlyphOrder(order)
    mapping = {0x20: "space", 0x41: "A", 0x42: "B", 0x4F: "O", 0x43: ".notdef"}
    fb.setupCharacterMap(mapping)
    glyphs = {".notdef": _rect(100, 0, 900, 1400), "space": _empty(), "A": _rect(0, 0, 1200, 1400),
              "B": _rect(100, 0, 1100, 1400), "O": _ring()}
    for name in extra_glyphs:
        glyphs[name] = _rect(50, 0, 950, 1000)
    fb.setupGlyf(glyphs)
    for glyph in glyphs.values():
        glyph.recalcBounds(fb.font["glyf"])
    advances = {".notdef": 1000, "space": 512, "A": 1229, "B": 1100, "O": 1300}
    for name in extra_glyphs:
        advances[name] = 1000
    # Left side bearings equal each glyph's xMin, as in any well-formed face.
    fb.setupHorizontalMetrics({n: (advances[n], getattr(glyphs[n], "xMin", 0)) for n in order})
    fb.setupHorizontalHeader(ascent=1900, descent=-500, lineGap=0)
    fb.setupNameTable({"familyName": "QP Fixture", "styleName": "Regular"})
    fb.setupOS2(version=4, sTypoAscender=1900, sTypoDescender=-500, sTypoLineGap=0, usWinAscent=1900,
                usWinDescent=500, ulCodePageRange1=code_pages, ulCodePageRange2=0)
    fb.setupPost()
    head = fb.font["head"]
    head.created = head.modified = FIXED_TIME
    if cmap_subtables is not None:
        fb.font["cmap"].tables = cmap_subtables
    return fb.font


def to_bytes(font):
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def replace_table(data, tag, new_table):
    """Rewrites an sfnt with table `tag` replaced by `new_table` bytes (None removes it)."""
    version, num = struct.unpack(">4sH", data[:6])
    tables = {}
    for i in range(num):
        t, _check, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[t] = data[off:off + length]
    key = tag.encode("latin-1")
    if new_table is None:
        del tables[key]
    else:
        tables[key] = new_table
    tags = sorted(tables)
    n = len(tags)
    search = 1
    selector = 0
    while search * 2 <= n:
        search *= 2
        selector += 1
    header = struct.pack(">4sHHHH", version, n, search * 16, selector, n * 16 - search * 16)
    offset = 12 + 16 * n
    directory = b""
    body = b""
    for t in tags:
        raw = tables[t]
        padded = raw + b"\0" * (-len(raw) % 4)
        checksum = sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF
        directory += struct.pack(">4sIII", t, checksum, offset + len(body), len(raw))
        body += padded
    return header + directory + body


def table(data, tag):
    num = struct.unpack(">H", data[4:6])[0]
    for i in range(num):
        t, _check, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if t == tag.encode("latin-1"):
            return data[off:off + length]
    raise KeyError(tag)


def fixtures():
    base = to_bytes(build_face())
    out = {"base.ttf": base}
    out["cjk.ttf"] = to_bytes(build_face(code_pages=1 << 17))
    out["no_os2.ttf"] = replace_table(base, "OS/2", None)
    out["os2_68.ttf"] = replace_table(base, "OS/2", table(base, "OS/2")[:68])
    out["hhea_35.ttf"] = replace_table(base, "hhea", table(base, "hhea")[:35])
    out["head_53.ttf"] = replace_table(base, "head", table(base, "head")[:53])
    head = bytearray(table(base, "head"))
    head[18:20] = b"\0\0"
    out["upem0.ttf"] = replace_table(base, "head", bytes(head))

    collection = TTCollection()
    collection.fonts = [TTFont(io.BytesIO(base), recalcTimestamp=False),
                        TTFont(io.BytesIO(out["cjk.ttf"]), recalcTimestamp=False)]
    buf = io.BytesIO()
    collection.save(buf)
    out["collection.ttc"] = buf.getvalue()
    out["truncated.ttf"] = base[: len(base) // 2]
    out["random.bin"] = random.Random(29).randbytes(4096)

    both = [_subtable(4, 3, 0, {0xF041: "Asym", 0xF020: "space"}),
            _subtable(4, 3, 1, {0x41: "A", 0x20: "space", 0x42: "B"})]
    out["symbol_both.ttf"] = to_bytes(build_face(cmap_subtables=both, extra_glyphs=("Asym",)))
    only = [_subtable(4, 3, 0, {0xF000 + c: ("A" if c == 0x41 else "space") for c in range(0x20, 0x100)})]
    out["symbol_only.ttf"] = to_bytes(build_face(cmap_subtables=only))
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "fonts")
    os.makedirs(folder, exist_ok=True)
    for name, data in sorted(fixtures().items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
