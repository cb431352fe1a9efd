"""Undo gives back the file: every step of a session, on every road (single edits, edit batches,
accepted proposals), undone, leaves the deck reading as it was opened and saving as its source,
every part byte for byte. Placeholders that take their box from their layout (a box of 0 by 0 in
the file) and slide deletions included."""

import io
import json
import zipfile

import pytest

import _quorvel_pptx as qp
from deck_fixtures import CORPUS, CORPUS_MISSING, corpus_decks, corpus_params


def corpus_data(name):
    path = CORPUS / name
    if not path.is_file():
        pytest.skip(CORPUS_MISSING)
    return path.read_bytes()


def reads(deck):
    """What the deck reads as: its read content (without the version), its slides with their
    shapes, boxes and text, notes and comments."""
    content = json.loads(deck.read_content_json("{}"))
    content.pop("version", None)

    def shape(s):
        return (s.id, s.name, s.kind, s.x, s.y, s.width, s.height, s.rotation, s.flip_h, s.flip_v, s.fill_color,
                s.outline_color, s.adjustments, [t.text for t in s.stories], [shape(c) for c in s.children])
    slides = [(s.id, s.text, [shape(x) for x in s.shapes]) for s in deck.snapshot().slides]
    comments = [(c.id, c.slide_id, c.text, c.resolved, c.parent_id) for c in deck.comments()]
    return content, slides, comments


def parts(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {name: z.read(name) for name in z.namelist()}


def expect_back_to_source(deck, data, source, at=""):
    assert reads(deck) == source, f"{at}: the deck does not read as opened"
    saved, original = parts(deck.save()), parts(data)
    assert saved.keys() == original.keys(), f"{at}: the save lists other parts"
    changed = [name for name in original if saved[name] != original[name]]
    assert not changed, f"{at}: the save changed {changed}"


# --- each kind of step, on the placeholders of test.pptx (0 by 0 in the file) --------------------

def title(deck):
    return deck[0].shapes[0]


def story_of(deck):
    return title(deck).stories[0]


def batch(deck, step):
    result = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": [step]})))
    assert result["ok"], result


def proposal(deck, edit):
    filed = json.loads(deck.propose_json(json.dumps({"agentId": "undo", "edits": [edit]})))
    assert deck.accept_proposal(filed["id"])


def shape_target(deck):
    return {"slideId": deck[0].id, "shapeId": title(deck).id}


def range_target(deck, start=0, end=2):
    return {"kind": "range", "slideId": deck[0].id, "shapeId": title(deck).id, "storyId": story_of(deck).id,
            "start": start, "end": end}


RECT = {"x": 1000, "y": 2000, "width": 300000, "height": 400000}

STEPS = {
    "insert_text": lambda d: d.insert_text(story_of(d).id, 0, "new ", bold=True),
    "delete_text": lambda d: d.delete_text(story_of(d).id, 0, 2),
    "format_text": lambda d: d.format_text(story_of(d).id, 0, 3, italic=True, font_size=31),
    "insert_paragraph_break": lambda d: d.insert_paragraph_break(story_of(d).id, 2),
    "insert_slide": lambda d: d.insert_slide(0),
    "delete_slide": lambda d: d.delete_slide(d[0].id),
    "add_text_box": lambda d: d.add_text_box(0, x=10, y=10, width=1000, height=1000, text="box"),
    "add_shape": lambda d: d.add_shape(0, "roundRect", x=10, y=10, width=1000, height=1000),
    "set_shape_fill": lambda d: d.set_shape_fill(0, title(d).id, "#336699"),
    "set_shape_stroke": lambda d: d.set_shape_stroke(0, title(d).id, color="#00ff00", width_pt=2),
    "remove_shape": lambda d: d.remove_shape(0, title(d).id),
    "move_shape": lambda d: d.move_shape(0, title(d).id, 10, 20),
    "resize_shape": lambda d: d.resize_shape(0, title(d).id, 1000, 2000),
    "set_shape_rect": lambda d: d.set_shape_rect(0, title(d).id, 1, 2, 3000, 4000),
    "add_comment": lambda d: d.add_comment(0, "note", author="Ann", created="2024-01-01T00:00:00Z"),
    "batch setShapeRect": lambda d: batch(d, {"op": "setShapeRect", "target": shape_target(d), "rect": RECT}),
    "batch setShapeFill": lambda d: batch(d, {"op": "setShapeFill", "target": shape_target(d), "color": "00ff00"}),
    "batch setShapeStroke": lambda d: batch(d, {"op": "setShapeStroke", "target": shape_target(d),
                                                "stroke": {"widthPt": 3, "color": "#112233"}}),
    "batch replaceText": lambda d: batch(d, {"op": "replaceText", "target": range_target(d), "text": "Xy"}),
    "batch formatText": lambda d: batch(d, {"op": "formatText", "target": range_target(d), "patch": {"bold": True}}),
    "batch setParagraphAlignment": lambda d: batch(d, {"op": "setParagraphAlignment", "target": range_target(d),
                                                       "alignment": "r"}),
    "batch setSlideNotes": lambda d: batch(d, {"op": "setSlideNotes", "target": {"slideId": d[0].id},
                                               "text": "notes"}),
    "proposal setShapeRect": lambda d: proposal(d, {"type": "setShapeRect", **shape_target(d), "rect": RECT}),
    "proposal setShapeFill": lambda d: proposal(d, {"type": "setShapeFill", **shape_target(d), "color": "#abcdef"}),
    "proposal replaceText": lambda d: proposal(d, {"type": "replaceText", "storyId": story_of(d).id, "start": 0,
                                                   "end": 2, "text": "Zw"}),
    "proposal formatText": lambda d: proposal(d, {"type": "formatText", "storyId": story_of(d).id, "start": 0,
                                                  "end": 2, "patch": {"italic": True}}),
    "proposal setSlideNotes": lambda d: proposal(d, {"type": "setSlideNotes", "slideId": d[0].id, "text": "n"}),
}


@pytest.mark.parametrize("step", STEPS)
def test_undoing_each_kind_of_step_gives_back_the_file(step):
    data = corpus_data("test.pptx")
    deck = qp.Presentation.open(data)
    source = reads(deck)
    assert title(deck).placeholder and title(deck).width == 0  # its box comes from its layout
    STEPS[step](deck)
    assert reads(deck) != source, "the step changed nothing"
    assert deck.undo()
    assert not deck.can_undo
    expect_back_to_source(deck, data, source, step)
    assert deck.redo() and reads(deck) != source


@pytest.mark.parametrize("slide", [0, 1, 2])
def test_deleting_a_slide_of_layout_placeholders_and_undoing_gives_it_back(slide):
    data = corpus_data("ph-unpopulated-placeholders.pptx")
    deck = qp.Presentation.open(data)
    source = reads(deck)
    deck.delete_slide(deck.slide_ids[slide])
    assert deck.undo()
    expect_back_to_source(deck, data, source, f"slide {slide}")


def test_moving_each_placeholder_and_undoing_gives_back_its_layouts_box():
    data = corpus_data("ph-unpopulated-placeholders.pptx")
    deck = qp.Presentation.open(data)
    source = reads(deck)
    moved = 0
    for index, slide in enumerate(deck.snapshot().slides):
        for shape in slide.shapes:
            if shape.placeholder and shape.width == 0:
                deck.move_shape(index, shape.id, 100, 200)
                deck.add_undo_barrier()
                moved += 1
    assert moved >= 3
    for _ in range(moved):
        assert deck.undo()
    expect_back_to_source(deck, data, source)


# --- an ordinary session over every deck of the corpus, undone step by step -------------------------

def session_steps(deck):
    """The steps of an ordinary session on `deck`, as calls made one after another: moves and
    resizes of the first slide's shapes (placeholders included), typing and formatting, a fill,
    a batch and a proposal, a slide moved, and the deletion of each of the first three slides."""
    steps = []
    first = deck[0]
    for shape in first.shapes[:3]:
        steps.append(lambda d, i=shape.id: d.move_shape(0, i, 1000, 2000))
        steps.append(lambda d, i=shape.id: d.resize_shape(0, i, 3000, 4000))
    for shape in first.shapes:
        if shape.kind == "shape":
            steps.append(lambda d, i=shape.id: d.set_shape_fill(0, i, "#123456"))
            break
    stories = [st for sh in first.shapes for st in sh.stories]
    if stories:
        story = stories[0].id
        steps.append(lambda d: d.insert_text(story, 0, "typed "))
        steps.append(lambda d: d.format_text(story, 0, 5, bold=True))
    if first.shapes:
        target = {"slideId": first.id, "shapeId": first.shapes[0].id}
        steps.append(lambda d: batch(d, {"op": "setShapeRect", "target": target, "rect": RECT}))
        steps.append(lambda d: proposal(d, {"type": "setShapeRect", **target,
                                            "rect": {**RECT, "x": 7}}))
    if len(deck.slide_ids) > 1:
        steps.append(lambda d: d.move_slide(d.slide_ids[0], len(d.slide_ids) - 1))
    for _ in range(min(3, len(deck.slide_ids))):
        steps.append(lambda d: d.delete_slide(d.slide_ids[0]))
    return steps


@pytest.mark.parametrize("opening", ["open", "open_collaborative"])
@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_undoing_every_step_of_a_session_gives_back_the_file(path, opening):
    data = path.read_bytes()
    deck = getattr(qp.Presentation, opening)(data)
    if len(deck) == 0:
        pytest.skip("no slide to edit")
    source = reads(deck)
    taken = 0
    for step in session_steps(deck):
        try:
            step(deck)
        except (qp.PptxError, ValueError):
            continue  # a step this deck refuses (a group resized, say) is no step
        deck.add_undo_barrier()
        taken += 1
    assert taken > 0
    for n in range(taken):
        assert deck.undo(), f"undo {n + 1} of {taken} was not taken"
    assert not deck.can_undo
    expect_back_to_source(deck, data, source, path.name)


@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_each_slide_deletion_and_shape_move_undone_gives_back_the_file(path):
    # Each on the deck as opened: the deletion of each of the first three slides, and the move
    # of every top-level shape of every slide, each undone at once.
    data = path.read_bytes()
    deck = qp.Presentation.open(data)
    source = reads(deck)
    trials = [lambda d, i=i: d.delete_slide(d.slide_ids[i]) for i in range(min(3, len(deck)))]
    for index, slide in enumerate(deck.snapshot().slides):
        for shape in slide.shapes:
            trials.append(lambda d, index=index, shape=shape.id: d.move_shape(index, shape, 4321, 8765))
    for n, trial in enumerate(trials):
        try:
            trial(deck)
        except (qp.PptxError, ValueError):
            continue
        deck.add_undo_barrier()
        assert deck.undo(), f"trial {n} was not undone"
        assert reads(deck) == source, f"trial {n} did not give back the deck"
    expect_back_to_source(deck, data, source, path.name)
