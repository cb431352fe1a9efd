"""Edit batches on the corpus decks: seeded random batches of non-overlapping text edits inside
paragraphs (off line breaks and surrogate pairs), formats, alignments, notes and the rectangle,
fill and stroke of top-level shapes. Steps that the deck refuses for its fields are dropped
before the batch is applied. Story texts and receipts must match a model of the edits in UTF-16
units, and the saved deck must open in python-pptx with that text and keep every field."""

import io
import json
import random
import zipfile

import pytest

import _quorvel_pptx as qp
from deck_fixtures import CORPUS_MISSING, corpus_decks

pptx = pytest.importorskip("pptx")
etree = pytest.importorskip("lxml.etree")

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
DECKS = corpus_decks()
ALPHABET = ["a", "b", "Z", " ", "\u00e9", "\u4e2d", "\U0001F600", "\t"]


def units(text):
    return len(text.encode("utf-16-le")) // 2


def u16(text):
    return text.encode("utf-16-le")


def from_u16(data):
    return data.decode("utf-16-le")


class Story:
    """One story as the model sees it: its paragraphs' texts, joined by one unit per mark."""

    def __init__(self, slide_id, shape_id, story_id, paragraphs):
        self.slide_id, self.shape_id, self.id = slide_id, shape_id, story_id
        # Paragraph marks as U+2029 (one unit, like the mark), apart from line breaks ("\n").
        self.text = u16("\u2029".join(paragraphs))
        self.spans = []
        at = 0
        for p in paragraphs:
            self.spans.append((at, at + units(p)))
            at += units(p) + 1
        self.used = []

    def unit(self, k):
        return int.from_bytes(self.text[2 * k:2 * k + 2], "little")

    def splits_pair(self, k):
        return 0 < k < len(self.text) // 2 and 0xDC00 <= self.unit(k) <= 0xDFFF

    def free(self, s, e):
        return all(e < a or s > b for a, b in self.used)

    def target(self, s, e):
        return {"kind": "range", "slideId": self.slide_id, "shapeId": self.shape_id, "storyId": self.id,
                "start": s, "end": e}


def random_range(rnd, story, empty):
    """A range inside one paragraph, free of line breaks, on no surrogate half, apart from the
    story's other steps; or None."""
    for _ in range(20):
        ps, pe = rnd.choice(story.spans)
        s = rnd.randint(ps, pe)
        e = s if empty else rnd.randint(s, min(pe, s + 6))
        if story.splits_pair(s) or story.splits_pair(e):
            continue
        if any(story.unit(k) == 0x0A for k in range(s, e)):
            continue
        if not story.free(s, e):
            continue
        return s, e
    return None


def make_batch(rnd, deck):
    stories, steps, shapes = [], [], []
    for slide in deck.snapshot().slides:
        for sh in slide.shapes:
            if sh.kind == "shape":
                shapes.append((slide.id, sh))
            for st in sh.stories:
                stories.append(Story(slide.id, sh.id, st.id, [p.text for p in deck.story(st.id).paragraphs]))
    if not stories:
        return None, None
    for _ in range(rnd.randint(3, 12)):
        story = rnd.choice(stories)
        kind = rnd.choice(["insertText", "replaceText", "deleteText", "formatText", "setParagraphAlignment"])
        r = random_range(rnd, story, empty=kind == "insertText")
        if r is None:
            continue
        s, e = r
        text = "".join(rnd.choice(ALPHABET) for _ in range(rnd.randint(1, 4)))
        step = {"op": kind, "target": story.target(s, e)}
        if kind == "insertText":
            step.update(at=rnd.choice(["start", "end"]), text=text)
        elif kind == "replaceText":
            step["text"] = text
        elif kind == "formatText":
            step["patch"] = rnd.choice([{"bold": True}, {"italic": False, "fontSizePt": 13.5}, {"color": "#3366CC"}])
        elif kind == "setParagraphAlignment":
            # Whole paragraphs: keep every other step off them.
            step["alignment"] = rnd.choice(["l", "ctr", "r", None])
            s, e = next((a, b) for a, b in story.spans if a <= s <= b)
            if not story.free(s, e):
                continue
        story.used.append((s, e))
        steps.append(step)
    rnd.shuffle(shapes)
    for (slide_id, sh), kind in zip(shapes, ["setShapeRect", "setShapeFill", "setShapeStroke"]):
        target = {"slideId": slide_id, "shapeId": sh.id}
        if kind == "setShapeRect":
            steps.append({"op": kind, "target": target, "rect": [rnd.randint(0, 10**6), rnd.randint(0, 10**6),
                                                                 rnd.randint(1, 10**6), rnd.randint(1, 10**6)]})
        elif kind == "setShapeFill":
            steps.append({"op": kind, "target": target, "color": "%06X" % rnd.randrange(1 << 24)})
        else:
            steps.append({"op": kind, "target": target, "stroke": {"color": "#102030", "widthPt": 1.5}})
    steps.append({"op": "setSlideNotes", "target": {"slideId": stories[0].slide_id}, "text": "batch notes \u00e9"})
    return steps, {s.id: s for s in stories}


def model_apply(stories, steps):
    """Story texts after the batch and the receipt range of every text step, from the edits alone."""
    deltas = []  # (story, position, delta)
    for st in steps:
        if st["op"] not in ("insertText", "replaceText", "deleteText"):
            continue
        t = st["target"]
        s, e = t["start"], t["end"]
        n = units(st.get("text", ""))
        if st["op"] == "insertText":
            p = e if st["at"] == "end" else s
            deltas.append((t["storyId"], p, n, p, p, st["text"]))
        elif st["op"] == "replaceText":
            deltas.append((t["storyId"], s, n - (e - s), s, e, st["text"]))
        else:
            deltas.append((t["storyId"], s, -(e - s), s, e, ""))
    texts = {k: bytearray(v.text) for k, v in stories.items()}
    for story, _, _, s, e, text in sorted(deltas, key=lambda d: -d[3]):
        texts[story][2 * s:2 * e] = u16(text)
    receipts = []
    for st in steps:
        t = st["target"]
        if "storyId" not in t:
            receipts.append(t)
            continue
        shift = lambda x: max(0, x + sum(d for story, pos, d, *_ in deltas  # noqa: E731
                                         if story == t["storyId"] and pos < x))
        if st["op"] in ("insertText", "replaceText", "deleteText"):
            p = t["end"] if st.get("at") == "end" else t["start"]
            start = shift(p)
            receipts.append((start, start + units(st.get("text", ""))))
        else:
            receipts.append((shift(t["start"]), shift(t["end"])))
    return {k: from_u16(bytes(v)).split("\u2029") for k, v in texts.items()}, receipts


def fields_per_slide(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {n: len(etree.fromstring(z.read(n)).findall(f".//{{{A}}}fld")) for n in z.namelist()
                if n.startswith("ppt/slides/slide") and n.endswith(".xml")}


def text_frames(shapes):
    """Every text frame of python-pptx shapes, inside groups and table cells too."""
    for sh in shapes:
        if sh.shape_type is not None and sh.shape_type == 6:  # a group
            yield from text_frames(sh.shapes)
        if getattr(sh, "has_table", False) and sh.has_table:
            for row in sh.table.rows:
                for cell in row.cells:
                    yield cell.text_frame
        if sh.has_text_frame:
            yield sh.text_frame


def paragraph_texts(frame):
    return [p.text.replace("\v", "\n") for p in frame.paragraphs]


@pytest.mark.skipif(not DECKS, reason=CORPUS_MISSING)
@pytest.mark.parametrize("path", DECKS, ids=[p.name for p in DECKS])
def test_random_batches_match_the_model(path):
    data = path.read_bytes()
    deck = qp.Presentation.open(data)
    rnd = random.Random(path.name)
    steps, stories = make_batch(rnd, deck)
    if steps is None:
        pytest.skip("no text")
    # Drop the steps the deck refuses for reasons a model of plain text cannot see (fields,
    # paragraphs whose fields can no longer be placed, shapes without a preset outline).
    for _ in range(len(steps) + 1):
        out = json.loads(deck.validate_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))
        if out["ok"]:
            break
        f = out["failure"]
        assert f["code"] in ("unsupported", "invalid-step"), f
        del steps[f["stepIndex"]]
    assert out["ok"], out
    before_fields = fields_per_slide(data)
    result = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))
    assert result["ok"] and result["applied"] == out["wouldApply"], result
    want_texts, want_receipts = model_apply(stories, steps)
    for sid, paragraphs in want_texts.items():
        assert [p.text for p in deck.story(sid).paragraphs] == paragraphs, sid
    for receipt, want in zip(result["receipts"], want_receipts):
        t = receipt["target"]
        assert ((t["start"], t["end"]) if "start" in t else t) == (want if isinstance(want, tuple) else
                                                                   {"kind": "shape" if "shapeId" in want else "slide",
                                                                    **want})
    saved = deck.save()
    reopened = pptx.Presentation(io.BytesIO(saved))
    assert len(reopened.slides) == len(deck)
    frames = [paragraph_texts(f) for slide in reopened.slides for f in text_frames(slide.shapes)]
    for sid in {st["target"]["storyId"] for st in steps if "storyId" in st["target"]}:
        assert want_texts[sid] in frames, sid
    assert fields_per_slide(saved) == before_fields
