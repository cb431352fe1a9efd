"""Presentation.read_content_json and find_text_json: requests and their refusals, the size
guard, slide selection, the printed form, story spans and fields, the exact overlapping search,
and, over the corpus, the records against python-pptx and the matches against a scan of the
read stories."""

import json
import random
import re

import pytest

import _quorvel_pptx as qp
from deck_fixtures import build, corpus_decks, corpus_params, field_deck, overlapping_starts, utf16_len, with_picture

LIMIT = 16777216


def utf16_slice(text, start, end):
    return text.encode("utf-16-le")[2 * start:2 * end].decode("utf-16-le")


def read(deck, request="{}"):
    return json.loads(deck.read_content_json(request))


def find(deck, **request):
    return json.loads(deck.find_text_json(json.dumps(request)))


@pytest.fixture(scope="module")
def three():
    return qp.Presentation.open(build([["abc", "aaaa"], ["d"], ["e"]]))


# ---- Requests ----

def test_requests_select_slides_in_deck_order(three):
    s1, s2, s3 = three.slide_ids
    for request in ("{}", '{"slideIds":null}', "[]", " [null] ", "\t{}\n"):
        assert [s["id"] for s in read(three, request)["slides"]] == [s1, s2, s3], request
    chosen = read(three, json.dumps({"slideIds": [s2, s1, s2]}))
    assert [s["id"] for s in chosen["slides"]] == [s1, s2]
    assert [s["slideId"] for s in chosen["stories"]] == [s1, s1, s2]
    assert read(three, '{"slideIds":[]}') == {"ok": True, "slides": [], "stories": [], "version": three.version()}


def test_missing_slides_are_refused_by_the_first_in_request_order(three):
    s1 = three.slide_ids[0]
    out = read(three, json.dumps({"slideIds": [s1, "q", "r"]}))
    assert out == {"failure": {"code": "missing-target", "message": 'slide "q" was not found',
                               "target": {"kind": "slide", "slideId": "q"}},
                   "ok": False, "version": three.version()}
    long_id = "x" * 64 + "yz"
    failure = read(three, json.dumps({"slideIds": [long_id]}))["failure"]
    assert failure["message"] == 'slide "' + "x" * 64 + '"\u2026 was not found'
    assert failure["target"]["slideId"] == long_id


@pytest.mark.parametrize("method", ["read_content_json", "find_text_json"])
def test_requests_that_are_not_json_raise(three, method):
    bad = {"read_content_json": ['{"slideId":[]}', '{"slideIds":["a",1]}', '{"slideIds":[],"slideIds":[]}', "{} x", ""],
           "find_text_json": ['{"limit":1}', '{"text":"a","limit":-1}', '{"text":"a","within":{"slideId":"s","x":1}}',
                              '{"text":"a","within":{}}', '{"text":"a"} {}']}[method]
    for request in bad:
        with pytest.raises(ValueError, match=r" at line \d+ column \d+$"):
            getattr(three, method)(request)
    with pytest.raises(TypeError, match="request"):
        getattr(three, method)(b"{}")


@pytest.mark.parametrize("method", ["read_content_json", "find_text_json"])
def test_request_size_guard(three, method):
    body = "{}" if method == "read_content_json" else '{"text":"zz"}'
    fits = body + " " * (LIMIT - len(body))
    assert json.loads(getattr(three, method)(fits))["ok"] is True
    # One byte more is refused before it is read: the text is not even JSON.
    out = json.loads(getattr(three, method)("[" * (LIMIT + 1)))
    assert out == {"failure": {"code": "limit-exceeded", "message": "a request holds at most 16777216 bytes of JSON"},
                   "ok": False, "version": three.version()}
    # The limit counts UTF-8 bytes, not characters.
    wide = body[:-1] + " " * (LIMIT - len(body) - 1) + "\u00e9}"
    assert len(wide) <= LIMIT < len(wide.encode())
    assert json.loads(getattr(three, method)(wide))["failure"]["code"] == "limit-exceeded"


def test_reading_and_finding_change_nothing(three):
    before = (three.version(), three.is_edited)
    read(three)
    find(three, text="a")
    read(three, '{"slideIds":["missing"]}')
    assert (three.version(), three.is_edited) == before

    deck = qp.Presentation.open(build([["abc"]]))
    story = read(deck)["stories"][0]["storyId"]
    deck.insert_text(story, 0, "x")
    out = read(deck)
    assert out["version"] == deck.version() != before[0]
    assert out["stories"][0]["text"] == "xabc"


# ---- The printed result ----

def test_printed_form_and_presence_rules():
    data, _ = with_picture()
    deck = qp.Presentation.open(data)
    text = deck.read_content_json("{}")
    assert text.startswith('{"ok":true,"slides":[{"id":')
    assert '"rotationDeg":0.0,' in text and '"rotationDeg":0,' not in text
    assert " " not in text.replace('"Picture 1"', "")
    slide = json.loads(text)["slides"][0]
    assert "notes" not in slide and slide["sourcePartPath"] == "ppt/slides/slide1.xml"
    picture = slide["shapes"][0]
    assert picture["kind"] == "picture" and picture["mediaPartPath"].startswith("ppt/media/")
    for absent in ("hidden", "blipEffects", "pendingMedia", "inherited"):
        assert absent not in picture
    assert list(picture) == sorted(picture)


def test_story_spans_line_breaks_and_utf16_offsets():
    # python-pptx writes a vertical tab as a line break.
    deck = qp.Presentation.open(build([["abcde\nf\vg", "\U0001F600a\n\u00e9"]]))
    first, second = read(deck)["stories"]
    assert first["text"] == "abcde\nf\ng"
    assert [(p["start"], p["end"], p["lineBreaks"]) for p in first["paragraphs"]] == [(0, 5, []), (6, 9, [7])]
    assert [(p["start"], p["end"]) for p in second["paragraphs"]] == [(0, 3), (4, 5)]
    shapes = read(deck)["slides"][0]["shapes"]
    assert [s["textStories"][0]["length"] for s in shapes] == [10, 6]
    runs = shapes[0]["textStories"][0]["paragraphs"][1]["runs"]
    assert "".join(r["text"] for r in runs) == "f\ng"

    escaped = qp.Presentation.open(build([['q"\tz\\\u00e9\U0001F600']])).read_content_json("{}")
    assert '"text":"q\\"\\tz\\\\\u00e9\U0001F600"' in escaped


def test_fields_follow_edits_around_them(tmp_path):
    deck = qp.Presentation.open_path(field_deck(tmp_path))
    (story,) = read(deck)["stories"]
    assert [p["fields"] for p in story["paragraphs"]] == [[{"end": 7, "fieldType": "slidenum", "start": 6}],
                                                        [{"end": 16, "fieldType": "datetime1", "start": 11}]]
    # Text changed between the two fields: both kept, the second shifted.
    deck.insert_text(story["storyId"], 9, "xx")
    first, second = read(deck)["stories"][0]["paragraphs"]
    assert first["editable"] and first["fields"][0]["start"] == 6
    assert second["fields"][0]["start"] == 13
    # Edits inside a field are refused; deleting the whole field leaves no fields, and the
    # paragraph editable, as its save reopens.
    with pytest.raises(ValueError, match="text cannot be inserted inside a field"):
        deck.insert_text(story["storyId"], 14, "!")
    with pytest.raises(ValueError, match="deleting part of a field would unbind it"):
        deck.delete_text(story["storyId"], 14, 15)
    deck.delete_text(story["storyId"], 13, 18)
    first, second = read(deck)["stories"][0]["paragraphs"]
    assert first["fields"] and first["editable"]
    assert second == dict(second, fields=[], editable=True)


# ---- Finding text ----

def test_find_overlapping_and_limited(three):
    out = find(three, text="aa")
    assert [(m["range"]["start"], m["range"]["end"]) for m in out["matches"]] == [(0, 2), (1, 3), (2, 4)]
    assert all(m["text"] == "aa" for m in out["matches"]) and out["truncated"] is False
    assert out["version"] == three.version()
    assert list(json.loads(three.find_text_json('{"text":"aa"}'))) == ["matches", "ok", "truncated", "version"]
    assert list(out["matches"][0]) == ["range", "text"]
    assert list(out["matches"][0]["range"]) == ["end", "shapeId", "slideId", "start", "storyId"]
    cases = [("aa", 0, 0, True), ("zz", 0, 0, False), ("aa", 2, 2, True), ("aa", 3, 3, False),
             ("a", 50000, 5, False), ("a", None, 5, False)]
    for text, limit, count, truncated in cases:
        out = find(three, text=text, limit=limit)
        assert (len(out["matches"]), out["truncated"]) == (count, truncated), (text, limit)
    assert find(three, text="A")["matches"] == []

    many = qp.Presentation.open(build([["a" * 10002]]))
    for limit in (50000, 10000, None):
        out = find(many, text="a", limit=limit)
        assert (len(out["matches"]), out["truncated"]) == (100 if limit is None else 10000, True), limit
    assert out["matches"][-1]["range"]["start"] == 99


def test_find_scopes_and_refusals(three):
    s1, s2, _ = three.slide_ids
    first = read(three, json.dumps({"slideIds": [s1]}))["stories"]
    shape, story = first[1]["shapeId"], first[1]["storyId"]
    assert len(find(three, text="a", within={"slideId": s1})["matches"]) == 5
    assert len(find(three, text="a", within={"slideId": s1, "shapeId": shape})["matches"]) == 4
    assert len(find(three, text="a", within=[s1, shape, story])["matches"]) == 4
    refusals = [
        ({"text": ""}, "invalid-step", "search text must not be empty", None),
        ({"text": "a", "within": {"slideId": s1, "storyId": story}}, "invalid-step", "a story scope needs its shape",
         {"kind": "slide", "slideId": s1}),
        ({"text": "a", "within": {"slideId": "nope"}}, "missing-target", 'slide "nope" was not found',
         {"kind": "slide", "slideId": "nope"}),
        ({"text": "a", "within": {"slideId": s2, "shapeId": shape}}, "invalid-step",
         f'shape "{shape}" belongs to slide "{s1}", not "{s2}"', {"kind": "shape", "shapeId": shape, "slideId": s2}),
        ({"text": "a", "within": {"slideId": s1, "shapeId": shape, "storyId": "nope"}}, "missing-target",
         'story "nope" was not found', {"kind": "story", "shapeId": shape, "slideId": s1, "storyId": "nope"}),
    ]
    for request, code, message, target in refusals:
        out = json.loads(three.find_text_json(json.dumps(request)))
        assert out["ok"] is False and out["version"] == three.version()
        want = {"code": code, "message": message}
        if target:
            want["target"] = target
        assert out["failure"] == want, request


def test_find_keeps_to_paragraphs():
    deck = qp.Presentation.open(build([["ab\nc\vd"]]))
    assert [m["range"]["start"] for m in find(deck, text="c")["matches"]] == [3]
    assert [m["range"]["start"] for m in find(deck, text="c\nd")["matches"]] == [3]
    assert find(deck, text="b\nc")["matches"] == []
    emoji = qp.Presentation.open(build([["\U0001F600x\U0001F600x"]]))
    assert [(m["range"]["start"], m["range"]["end"]) for m in find(emoji, text="\U0001F600x")["matches"]] == [(0, 3), (3, 6)]


# ---- The corpus ----

def opened(path):
    try:
        return qp.Presentation.open_path(path)
    except qp.PptxError as e:
        pytest.skip(f"the deck does not open: {e}")


PLAIN = re.compile(r"-?(0|[1-9][0-9]*)\.[0-9]+")
EXPONENT = re.compile(r"-?[1-9](\.[0-9]+)?e-?[1-9][0-9]*")


def check_float(number_text):
    value = float(number_text)
    if value != 0 and not 1e-5 <= abs(value) < 1e16:
        assert EXPONENT.fullmatch(number_text), number_text
    else:
        assert PLAIN.fullmatch(number_text), number_text
    # Shortest digits: no shorter text reads back as the same double.
    digits = re.sub(r"e.*|[-.]", "", number_text).strip("0") or "0"
    assert len(digits) <= len(re.sub(r"e.*|[-.]", "", repr(value).replace("e+", "e")).strip("0") or "0"), number_text


def sorted_pairs(pairs):
    keys = [k for k, _ in pairs]
    assert keys == sorted(keys, key=lambda k: k.encode()), keys
    return dict(pairs)


def pptx_shapes(slide):
    """(tree level, shape id, name, shape) of every shape python-pptx lists, groups opened."""
    from pptx.enum.shapes import MSO_SHAPE_TYPE

    out = []
    pending = [(0, s) for s in reversed(list(slide.shapes))]
    while pending:
        level, shape = pending.pop()
        out.append((level, shape.shape_id, shape.name, shape))
        if shape.shape_type == MSO_SHAPE_TYPE.GROUP:
            pending.extend((level + 1, s) for s in reversed(list(shape.shapes)))
    return out


def our_shapes(shapes, level=0):
    for s in shapes:
        yield level, s
        yield from our_shapes(s["children"], level + 1)


@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_corpus_read_content(path):
    pptx = pytest.importorskip("pptx")
    deck = opened(path)
    text = deck.read_content_json("{}")
    floats = []
    out = json.loads(text, object_pairs_hook=sorted_pairs, parse_float=lambda t: floats.append(t) or float(t))
    assert out["ok"] is True and list(out) == ["ok", "slides", "stories", "version"]
    for number_text in floats:
        check_float(number_text)

    for story in out["stories"]:
        body = story["text"]
        assert "\ud800" not in body
        for para in story["paragraphs"]:
            assert all(utf16_slice(body, b, b + 1) == "\n" for b in para["lineBreaks"])
            assert all(para["start"] <= b < para["end"] for b in para["lineBreaks"])
    stored = {s["id"]: s for slide in out["slides"] for _, shape in our_shapes(slide["shapes"])
              for s in shape["textStories"]}
    for story in out["stories"]:
        runs = stored[story["storyId"]]
        assert runs["length"] == utf16_len(story["text"]) + 1
        for para, stored_para in zip(story["paragraphs"], runs["paragraphs"], strict=True):
            assert utf16_slice(story["text"], para["start"], para["end"]) == "".join(r["text"] for r in stored_para["runs"])
            assert para["paragraphId"] == stored_para["id"]

    prs = pptx.Presentation(str(path))
    for slide, ours in zip(prs.slides, out["slides"], strict=True):
        mine = {(level, s["sourceId"]): s for level, s in our_shapes(ours["shapes"])}
        for level, shape_id, name, shape in pptx_shapes(slide):
            record = mine.get((level, shape_id))
            assert record is not None, (slide.slide_id, shape_id, name)
            assert record["name"] == name
            if level == 0:
                box = record.get("inherited", record)
                for key, theirs in (("x", shape.left), ("y", shape.top), ("width", shape.width), ("height", shape.height)):
                    if theirs is not None:
                        assert box[key] == theirs, (name, key)


@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_corpus_find_matches_a_scan_of_the_read_stories(path):
    deck = opened(path)
    stories = read(deck)["stories"]
    paragraphs = [(s, utf16_slice(s["text"], p["start"], p["end"]), p["start"]) for s in stories for p in s["paragraphs"]]
    texts = [t for _, t, _ in paragraphs if t]
    if not texts:
        pytest.skip("no text")
    rng = random.Random(path.name)
    needles = {"e", "\n", "\U0001F600"}
    for _ in range(8):
        text = rng.choice(texts)
        start = rng.randrange(len(text))
        needles.add(text[start:start + rng.randint(1, 4)])
    with_breaks = [t for t in texts if "\n" in t]
    if with_breaks:
        text = rng.choice(with_breaks)
        at = text.index("\n")
        needles.add(text[max(0, at - 1):at + 2])
    for needle in sorted(needles):
        want = [(s["storyId"], start + at, start + at + utf16_len(needle))
                for s, text, start in paragraphs for at in overlapping_starts(text, needle)]
        for limit in (10000, 3):
            out = find(deck, text=needle, limit=limit)
            got = [(m["range"]["storyId"], m["range"]["start"], m["range"]["end"]) for m in out["matches"]]
            assert got == want[:limit], needle
            assert out["truncated"] == (len(want) > limit), needle
            assert all(m["text"] == needle for m in out["matches"])
