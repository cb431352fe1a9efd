"""The same text edit gives the same verdict and the same deck on every road that makes edits: the
single edits, an edit batch and an accepted proposal. A field the edit takes whole goes with it, a
field it would cut is refused, and a "\\n" in new text is a line break inside the paragraph; the
read, the save and a reopening of the save agree on what each road left."""

import io
import json
import re
import zipfile

import pytest

import _quorvel_pptx as qp
from deck_fixtures import DRAWINGML, corpus_decks, corpus_params

pptx = pytest.importorskip("pptx")
etree = pytest.importorskip("lxml.etree")
from test_field_edits import built_deck  # noqa: E402

DATA = built_deck()  # "Date: " + date field "8/20/2024" + " ok" / "Slide " + slide-number field "7"


def single(deck, story, start, end, text):
    if start < end:
        deck.delete_text(story, start, end)
    if text:
        deck.insert_text(story, start, text)


def batch(deck, story, start, end, text):
    record = next(s for s in json.loads(deck.read_content_json("{}"))["stories"] if s["storyId"] == story)
    target = {"kind": "range", "slideId": record["slideId"], "shapeId": record["shapeId"], "storyId": story,
              "start": start, "end": end}
    if start == end:
        step = {"op": "insertText", "target": target, "at": "start", "text": text}
    elif text:
        step = {"op": "replaceText", "target": target, "text": text}
    else:
        step = {"op": "deleteText", "target": target}
    out = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": [step]})))
    if not out["ok"]:
        raise ValueError(out["failure"]["message"])
    assert out["applied"], out


def proposal(deck, story, start, end, text):
    edit = {"type": "replaceText", "storyId": story, "start": start, "end": end, "text": text}
    filed = json.loads(deck.propose_json(json.dumps({"agentId": "a", "note": "n", "edits": [edit]})))
    assert deck.accept_proposal(filed["id"])


ROADS = {"single edits": single, "batch": batch, "proposal": proposal}

# (name, [start, end) replaced, the new text, the story's text after it or None where it is refused)
EDITS = [
    ("delete the whole date", 6, 15, "", "Date:  ok\nSlide 7"),
    ("delete the whole slide number", 25, 26, "", "Date: 8/20/2024 ok\nSlide "),
    ("delete the date with text around it", 4, 17, "", "Datek\nSlide 7"),
    ("replace the whole date", 6, 15, "today", "Date: today ok\nSlide 7"),
    ("delete part of the date", 6, 10, "", None),
    ("replace from inside the date", 10, 17, "x", None),
    ("insert a line break", 0, 0, "a\nb ", "a\nb Date: 8/20/2024 ok\nSlide 7"),
    ("replace with a line break", 19, 24, "Page\nno.", "Date: 8/20/2024 ok\nPage\nno. 7"),
    ("insert a line break inside the date", 8, 8, "\n", None),
    ("insert a vertical tab", 0, 0, "\v", None),
]


def outcome(deck):
    """What a road left: the story read, its paragraphs' fields and breaks, the saved fields and
    breaks, and the reopened save's read."""
    content = json.loads(deck.read_content_json("{}"))
    (story,) = content["stories"]
    paragraphs = [(p["fields"], p["lineBreaks"], p["editable"]) for p in story["paragraphs"]]
    saved = deck.save()
    with zipfile.ZipFile(io.BytesIO(saved)) as z:
        root = etree.fromstring(z.read("ppt/slides/slide1.xml"))
    fields = [(f.get("type"), f.findtext(f"{DRAWINGML}t")) for f in root.iter(f"{DRAWINGML}fld")]
    breaks = len(list(root.iter(f"{DRAWINGML}br")))
    reopened = json.loads(qp.Presentation.open(saved).read_content_json("{}"))["stories"][0]
    return story["text"], paragraphs, fields, breaks, reopened["text"], [
        (p["fields"], p["lineBreaks"]) for p in reopened["paragraphs"]]


@pytest.mark.parametrize("name,start,end,text,want", EDITS, ids=[e[0] for e in EDITS])
def test_every_road_gives_the_same_verdict_and_deck(name, start, end, text, want):
    results = {}
    for road, make in ROADS.items():
        deck = qp.Presentation.open(DATA)
        story = deck[0].shapes[0].stories[0].id
        version = deck.version()
        try:
            make(deck, story, start, end, text)
        except (ValueError, qp.RangeError) as e:
            # A refusal leaves the deck as it was.
            assert want is None, f"{road} refused: {e}"
            assert deck.version() == version and deck.story(story).text == DATA_TEXT
            results[road] = "refused"
            continue
        assert want is not None, f"{road} accepted"
        assert deck.story(story).text == want, road
        results[road] = outcome(deck)
    assert len(set(map(repr, results.values()))) == 1, results
    if want is not None:
        _, paragraphs, fields, breaks, reopened, _ = results["single edits"]
        assert reopened == want
        # A field taken whole is gone from the read and the save; the others stay fields.
        kept = [f["fieldType"] for p in paragraphs for f in p[0]]
        assert [f[0] for f in fields] == kept
        assert breaks == want.count("\n") - 1


DATA_TEXT = "Date: 8/20/2024 ok\nSlide 7"


def test_a_whole_field_deleted_in_one_batch_beside_other_steps_leaves_the_rest():
    # Both fields deleted whole in one batch, text typed at the paragraph's start as well: the
    # replay order from the end of the story keeps every offset right.
    deck = qp.Presentation.open(DATA)
    story = deck[0].shapes[0].stories[0].id
    shape = deck[0].shapes[0]

    def rng(s, e):
        return {"kind": "range", "slideId": deck[0].id, "shapeId": shape.id, "storyId": story, "start": s, "end": e}

    steps = [{"op": "deleteText", "target": rng(6, 15)}, {"op": "deleteText", "target": rng(25, 26)},
             {"op": "insertText", "target": rng(0, 0), "at": "start", "text": "x\n"}]
    out = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))
    assert out["applied"], out
    assert deck.story(story).text == "x\nDate:  ok\nSlide "
    saved = deck.save()
    assert not re.search(rb"<a:fld\b", zipfile.ZipFile(io.BytesIO(saved)).read("ppt/slides/slide1.xml"))
    assert deck.undo() and deck.story(story).text == DATA_TEXT


def story_read(deck, slide_id, story_id):
    """The story as `read_content_json` reports it on its slide: text and paragraph spans."""
    content = json.loads(deck.read_content_json(json.dumps({"slideIds": [slide_id]})))
    return next(s for s in content["stories"] if s["storyId"] == story_id)


def corpus_edits(data):
    """The first editable paragraph of the deck that holds a field with text, else the first
    editable paragraph: its slide and story, and the edits to make there (the field deleted whole,
    where there is one, and a line break typed at the paragraph's start)."""
    deck = qp.Presentation.open(data)
    first = None
    for story in json.loads(deck.read_content_json("{}"))["stories"]:
        for para in story["paragraphs"]:
            if not para["editable"]:
                continue
            fields = [f for f in para["fields"] if f["start"] < f["end"]]
            if fields:
                return story["slideId"], story["storyId"], [(fields[0]["start"], fields[0]["end"], ""),
                                                            (para["start"], para["start"], "a\nb")]
            if first is None:
                first = story["slideId"], story["storyId"], [(para["start"], para["start"], "a\nb")]
    return first


@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_corpus_decks_take_the_same_text_edit_alike_on_every_road(path):
    data = path.read_bytes()
    found = corpus_edits(data)
    if found is None:
        pytest.skip("no editable text")
    slide_id, story_id, edits = found
    for start, end, text in edits:
        results = {}
        for road, make in ROADS.items():
            deck = qp.Presentation.open(data)
            make(deck, story_id, start, end, text)
            reopened = qp.Presentation.open(deck.save())
            results[road] = (story_read(deck, slide_id, story_id), story_read(reopened, slide_id, story_id)["text"])
        assert len(set(map(repr, results.values()))) == 1, (path.name, start, end, text)
        read, saved_text = results["single edits"]
        assert saved_text == read["text"]
