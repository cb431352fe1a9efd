"""What the live deck draws is what its save draws: after any change a deck accepts, on any road,
`render_slide` of the live deck equals `render_slide` of its save reopened (ids a reopening gives
anew set aside, numbers within 0.05 px) and `render_png` gives the same bytes. First the changes
that once drew otherwise, each on a corpus deck; then random changes on every road over the corpus
(QP_RENDERSAVE_DIFF_SEEDS seeds, 2 by default)."""

import io
import json
import os
import random
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from deck_fixtures import CORPUS_MISSING, corpus_decks
from test_view_is_save import accepted_changes, canonical, corpus_deck

# The metric-compatible Debian faces under the families the decks name.
FACES = [
    ("Calibri", "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf", False),
    ("Calibri", "/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf", True),
    ("Cambria", "/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf", False),
    ("Arial", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", False),
    ("Times New Roman", "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", False),
    ("Courier New", "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", False),
]
FACE_BYTES = [(family, Path(path).read_bytes(), bold) for family, path, bold in FACES if Path(path).exists()]
if not FACE_BYTES:
    pytest.skip("Debian's fonts are not installed", allow_module_level=True)


def with_faces(deck):
    for family, data, bold in FACE_BYTES:
        deck.register_font(family, data, bold=bold)
    return deck


def opened(name, collaborative=False):
    data = corpus_deck(name)
    return with_faces(qp.Presentation.open_collaborative(data) if collaborative else qp.Presentation.open(data))


def reopened(deck, limits=None):
    return with_faces(qp.Presentation.open(deck.save(), limits=limits))


def drawing(deck, position):
    """The slide's display list without the ids a reopening gives anew, or the render's refusal."""
    try:
        return canonical(deck.render_slide(position).to_dict(), {})
    except qp.PptxError as e:
        return (type(e).__name__, str(e))


def first_difference(a, b, path=""):
    """Where two drawings first differ beyond float noise, or None."""
    if isinstance(a, dict) and isinstance(b, dict):
        if a.keys() != b.keys():
            return f"{path}: members {sorted(a.keys() ^ b.keys())}"
        return next(filter(None, (first_difference(a[k], b[k], f"{path}/{k}") for k in a)), None)
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        if len(a) != len(b):
            return f"{path}: {len(a)} items != {len(b)}"
        return next(filter(None, (first_difference(x, y, f"{path}[{i}]") for i, (x, y) in enumerate(zip(a, b)))),
                    None)
    numbers = all(isinstance(x, (int, float)) and not isinstance(x, bool) for x in (a, b))
    if numbers:
        return None if abs(a - b) < 0.05 else f"{path}: {a} != {b}"
    return None if a == b else f"{path}: {a!r:.200} != {b!r:.200}"


def png_bytes(deck, position):
    try:
        return deck.render_png(position).bytes
    except qp.PptxError as e:
        return str(e)


def expect_drawn_as_saved(deck, limits=None, at="", pngs=True):
    saved = reopened(deck, limits)
    assert len(saved.slide_ids) == len(deck.slide_ids)
    for position in range(len(deck.slide_ids)):
        difference = first_difference(drawing(deck, position), drawing(saved, position))
        assert difference is None, f"{at}: slide {position} draws live otherwise than saved at {difference}"
        if pngs:
            assert png_bytes(deck, position) == png_bytes(saved, position), f"{at}: slide {position} PNG"
    return saved


def text_boxes(deck, position):
    return [p for p in deck.render_slide(position).to_dict()["primitives"] if "paragraphs" in p]


def story(deck, slide, shape):
    return deck.snapshot().slides[slide].shapes[shape].stories[0]


def utf16(text):
    return len(text.encode("utf-16-le")) // 2


# --- the changes that once drew otherwise ---------------------------------------------------------

def test_a_paragraph_break_keeps_each_paragraph_its_own_spacing():
    deck = opened("txt-paragraph-spacing.pptx")
    deck.insert_paragraph_break(story(deck, 2, 0).id, 24)
    saved = expect_drawn_as_saved(deck)
    for d in (deck, saved):
        heights = [round(line["height"], 1) for line in text_boxes(d, 2)[0]["lines"]]
        assert heights == [28.8, 28.8, 43.2, 26.7]


def test_a_break_before_a_centred_paragraph_leaves_the_new_one_unaligned():
    deck = opened("shp-groupshape.pptx")
    body = story(deck, 0, 1)
    assert body.paragraphs[0].alignment == "ctr"
    deck.insert_text(body.id, 0, "centred")
    deck.insert_paragraph_break(body.id, 0)
    expect_drawn_as_saved(deck)
    box = next(b for b in text_boxes(deck, 0) if b["storyId"] == body.id)
    assert [p["align"] for p in box["paragraphs"]] == ["left", "center"]


def link_run(deck):
    box = text_boxes(deck, 0)[0]
    return next(r for p in box["paragraphs"] for r in p["runs"] if "yahoo" in r["text"])


def test_typing_into_a_link_paragraph_keeps_the_link_drawn():
    deck = opened("txt-text.pptx")
    body = story(deck, 0, 0)
    deck.insert_text(body.id, utf16(body.paragraphs[0].text) + 1, "at ")
    expect_drawn_as_saved(deck)
    run = link_run(deck)
    assert (run["color"], run.get("underline")) == ("#0000FF", True), run


def test_a_slide_number_field_shows_the_slide_it_is_on_once_its_paragraph_is_edited():
    deck = opened("txt-text.pptx")
    deck.insert_slide(0)
    body = story(deck, 1, 0)
    deck.insert_text(body.id, 0, "x")
    expect_drawn_as_saved(deck)
    texts = "".join(r["text"] for p in text_boxes(deck, 1)[0]["paragraphs"] for r in p["runs"])
    assert texts.startswith("x Foo Bar") and texts.endswith("2yahoo.com"), texts


def test_an_alignment_cleared_in_a_batch_draws_inherited():
    deck = opened("shp-groupshape.pptx")
    slide, shape = deck.snapshot().slides[0], deck.snapshot().slides[0].shapes[1]
    body = shape.stories[0]
    deck.insert_text(body.id, 0, "was centred")
    target = {"kind": "range", "slideId": slide.id, "shapeId": shape.id, "storyId": body.id, "start": 0, "end": 0}
    result = json.loads(deck.apply_edits_json(json.dumps(
        {"expectVersion": deck.version(),
         "steps": [{"op": "setParagraphAlignment", "target": target, "alignment": None}]})))
    assert result["ok"], result
    assert story(deck, 0, 1).paragraphs[0].alignment is None
    expect_drawn_as_saved(deck)
    box = next(b for b in text_boxes(deck, 0) if b["storyId"] == body.id)
    assert box["paragraphs"][0]["align"] == "left"


def test_new_shapes_and_slides_draw_under_the_ids_their_save_gives():
    deck = opened("txt-text.pptx")
    deck.add_shape(0, "rightArrow", x=5, y=5, width=900000, height=800000, fill="#123456")
    deck.add_text_box(0, x=10, y=20, width=3000000, height=400000, text="new box")
    deck.insert_slide(1)
    deck.add_text_box(1, x=10, y=20, width=3000000, height=400000, text="on a new slide")
    expect_drawn_as_saved(deck)
    ids = [p["objectId"] for p in deck.render_slide(0).to_dict()["primitives"]]
    assert 0 not in ids, ids


def deck_linking_slide_one_to_two():
    """Three blank slides; the first holds a text run that links to the second."""
    pptx = pytest.importorskip("pptx")
    from pptx.oxml.ns import qn
    from pptx.util import Inches

    prs = pptx.Presentation()
    first, second, _ = (prs.slides.add_slide(prs.slide_layouts[6]) for _ in range(3))
    run = first.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1)).text_frame.paragraphs[0].add_run()
    run.text = "to slide two"
    rid = first.part.relate_to(second.part, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide")
    link = run._r.get_or_add_rPr().makeelement(qn("a:hlinkClick"), {qn("r:id"): rid,
                                                                    "action": "ppaction://hlinksldjump"})
    run._r.get_or_add_rPr().append(link)
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def test_a_link_to_a_deleted_slide_draws_as_the_save_leaves_it():
    # The slide holding the link is not edited; the save takes the link to the slide that went
    # out of it all the same.
    deck = with_faces(qp.Presentation.open(deck_linking_slide_one_to_two()))
    assert text_boxes(deck, 0)[0]["paragraphs"][0]["runs"][0].get("underline") is True
    deck.delete_slide(deck.slide_ids[1])
    expect_drawn_as_saved(deck)
    assert text_boxes(deck, 0)[0]["paragraphs"][0]["runs"][0].get("underline") is None
    deck.undo()
    expect_drawn_as_saved(deck)
    assert text_boxes(deck, 0)[0]["paragraphs"][0]["runs"][0].get("underline") is True


# --- random changes on every road -----------------------------------------------------------------

DIFF_SEEDS = int(os.environ.get("QP_RENDERSAVE_DIFF_SEEDS", "2"))


@pytest.mark.slow
@pytest.mark.parametrize("seed", range(1, DIFF_SEEDS + 1))
def test_random_changes_on_every_road_draw_as_their_save(seed):
    decks = corpus_decks()
    if not decks:
        pytest.skip(CORPUS_MISSING)
    rng = random.Random(seed)
    accepted = 0
    for path in decks:
        limits = rng.choice([None, {"max_xml_events": 200_000, "max_attribute_bytes": 65536}])
        try:
            deck = with_faces(qp.Presentation.open_collaborative(path.read_bytes(), client_id=seed, limits=limits))
        except qp.PptxError:
            continue
        for step, road in accepted_changes(rng, deck, 8):
            accepted += 1
            # PNGs after the last change only: painting every slide after every change adds
            # little that the display lists do not already compare.
            expect_drawn_as_saved(deck, limits, f"seed {seed}, {path.name}, change {step} on the {road} road",
                                  pngs=step == 7)
    assert accepted > 0
