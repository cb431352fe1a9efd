"""The story text projections of real decks (through tests/tools/story_tool) against
python-pptx and lxml, and the relocation of fields when a paragraph's text is edited."""

import io
import json
import subprocess

import pytest

from build_tools import build_tool
from deck_fixtures import corpus_decks, corpus_params, field_deck, overlapping_starts, utf16_len

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"


@pytest.fixture(scope="module")
def tool():
    return build_tool("story_tool")


def projections(tool, path, *edits):
    run = subprocess.run([str(tool), str(path), *map(str, edits)], capture_output=True, text=True, check=False)
    out = json.loads(run.stdout)
    assert "error" not in out, out
    return out["stories"]


def pptx_text_frames(prs):
    """(slide index, shape id, table cell or None) -> text frame, for every text frame python-pptx
    sees, groups included."""
    from pptx.enum.shapes import MSO_SHAPE_TYPE

    frames = {}
    for index, slide in enumerate(prs.slides):
        pending = list(slide.shapes)
        while pending:
            shape = pending.pop()
            if shape.shape_type == MSO_SHAPE_TYPE.GROUP:
                pending.extend(shape.shapes)
            elif getattr(shape, "has_table", False) and shape.has_table:
                for r, row in enumerate(shape.table.rows):
                    for c, cell in enumerate(row.cells):
                        frames[(index, shape.shape_id, (r, c))] = cell.text_frame
            elif shape.has_text_frame:
                frames[(index, shape.shape_id, None)] = shape.text_frame
    return frames


def story_key(story):
    slide_index = int(story["slideId"].split(":")[1])
    rest = story["storyId"][len("story:" + story["shapeId"]):]
    cell = None
    if rest.startswith(":table:"):
        r, c = rest[len(":table:"):].split(":")
        cell = (int(r), int(c))
    return (slide_index, story["sourceId"], cell)


@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_corpus_projections_match_python_pptx(tool, path):
    pptx = pytest.importorskip("pptx")
    try:
        prs = pptx.Presentation(str(path))
    except Exception:  # decks python-pptx itself cannot open say nothing here
        pytest.skip("python-pptx cannot open this deck")
    run = subprocess.run([str(tool), str(path)], capture_output=True, text=True, check=False)
    out = json.loads(run.stdout)
    if "error" in out:
        pytest.skip(f"the deck does not open: {out['error']}")
    frames = pptx_text_frames(prs)
    for story in out["stories"]:
        paragraphs = story["paragraphs"]
        # The projection's length plus the final mark is the story's stored length.
        text_length = paragraphs[-1]["end"] if paragraphs else 0
        assert text_length + 1 == story["length"], story["storyId"]
        for prev, para in zip(paragraphs, paragraphs[1:]):
            assert para["start"] == prev["end"] + 1
        frame = frames.get(story_key(story))
        if frame is None:
            continue
        theirs = [p.text for p in frame.paragraphs]
        ours = [p["text"].replace("\n", "\v") for p in paragraphs]
        assert ours == theirs, story["storyId"]
        for para_elm, para in zip(frame._txBody.findall(f"{A}p"), paragraphs):
            fields = [(f.get("type"), "".join(t.text or "" for t in f.findall(f"{A}t"))) for f in para_elm.findall(f"{A}fld")]
            located = [(f["fieldType"], f["text"]) for f in para["fields"]]
            assert located == fields, para["id"]


def test_fields_move_stay_or_block_edits(tool, tmp_path):
    path = field_deck(tmp_path)
    stories = projections(tool, path)
    assert len(stories) == 1
    story = stories[0]["storyId"]
    first, second = stories[0]["paragraphs"]
    assert first["text"] == "Slide 1 of" and first["editable"]
    assert first["fields"] == [{"fieldType": "slidenum", "start": 6, "end": 7, "text": "1"}]
    assert second["fields"] == [{"fieldType": "datetime1", "start": 11, "end": 16, "text": "today"}]

    # Text inserted before the field moves it, and the field of the next paragraph with it.
    first, second = projections(tool, path, "insert", story, 0, "My ")[0]["paragraphs"]
    assert first["editable"] and first["fields"][0]["start"] == 9 and first["fields"][0]["text"] == "1"
    assert second["fields"][0]["start"] == 14 and second["fields"][0]["text"] == "today"

    # Text inserted after the field leaves it in place.
    first, _ = projections(tool, path, "insert", story, 10, " 9")[0]["paragraphs"]
    assert first["text"] == "Slide 1 of 9"
    assert first["fields"] == [{"fieldType": "slidenum", "start": 6, "end": 7, "text": "1"}]

    # A deletion across the field: the field is gone with its text and the paragraph, holding no
    # field, stays editable, while the other paragraph is untouched.
    first, second = projections(tool, path, "delete", story, 5, 8)[0]["paragraphs"]
    assert first["text"] == "Slideof"
    assert first["editable"] and first["fields"] == []
    assert second["editable"] and second["fields"][0]["text"] == "today"


def test_report_quoting_escapes_what_unicode_marks_invisible():
    """The characters that report messages escape, over every code point assigned in the Unicode
    version of Python's unicodedata, against their general categories: controls, format
    characters, private use, line and paragraph separators, spaces other than U+0020 and
    combining marks are escaped; everything else is written as it is, except the few other
    grapheme extenders (some spacing marks, halfwidth sound marks, emoji modifiers)."""
    import unicodedata

    tool = build_tool("quote_tool")
    escaped = set()
    out = subprocess.run([str(tool)], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        first, last = (int(x, 16) for x in line.split())
        escaped.update(range(first, last + 1))
    invisible = {"Cc", "Cf", "Co", "Zl", "Zp", "Mn", "Me"}
    extra = []
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        cat = unicodedata.category(chr(cp))
        if cat == "Cn":
            continue
        want = cat in invisible or (cat == "Zs" and cp != 0x20) or chr(cp) in "\"\\\t\r\n\0"
        if want:
            assert cp in escaped, f"U+{cp:04X} ({cat}) is not escaped"
        elif cp in escaped:
            extra.append((cp, cat))
    assert {cat for _, cat in extra} <= {"Mc", "Lm", "Sk"}, extra
    assert len(extra) < 100, extra


@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_corpus_find_matches_an_overlapping_scan(tool, path):
    import random

    run = subprocess.run([str(tool), str(path)], capture_output=True, text=True, check=False)
    out = json.loads(run.stdout)
    if "error" in out:
        pytest.skip(f"the deck does not open: {out['error']}")
    texts = [p["text"] for s in out["stories"] for p in s["paragraphs"] if p["text"]]
    if not texts:
        pytest.skip("no text")
    rng = random.Random(path.name)
    needles = set()
    for _ in range(6):
        text = rng.choice(texts)
        start = rng.randrange(len(text))
        needles.add(text[start:start + rng.randint(1, 3)])
    needles.add("e")
    for needle in sorted(needles):
        request = json.dumps({"text": needle, "limit": 10000})
        found = json.loads(subprocess.run([str(tool), str(path), "find", request], capture_output=True,
                                          text=True, check=True).stdout)
        assert not found["truncated"]
        want = []
        for story in out["stories"]:
            for para in story["paragraphs"]:
                for start in overlapping_starts(para["text"], needle):
                    at = para["start"] + start
                    want.append((story["storyId"], at, at + utf16_len(needle)))
        got = [(m["storyId"], m["start"], m["end"]) for m in found["matches"]]
        assert got == want, needle
        assert all(m["resolved"] == needle for m in found["matches"]), needle
