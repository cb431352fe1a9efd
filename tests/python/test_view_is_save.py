"""Accepted means the view is the save: after any change a deck accepts, on any road (a single
edit, an edit batch, an accepted proposal, a peer's update, undo and redo), its save succeeds,
reopens under the limits the deck was opened with, and reads as the live deck. First the
changes that once broke that, each on a small fixture; then random changes on every road over
the corpus (QP_VIEWSAVE_DIFF_SEEDS seeds, 2 by default)."""

import io
import json
import os
import random
import re
import zipfile

import pytest

import _quorvel_pptx as qp
from deck_fixtures import CORPUS, CORPUS_MISSING, corpus_decks

pycrdt = pytest.importorskip("pycrdt")


def corpus_deck(name):
    path = CORPUS / name
    if not path.is_file():
        pytest.skip(CORPUS_MISSING)
    return path.read_bytes()


def patched(data, part, edit):
    """The package with `part`'s text passed through `edit`."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            body = src.read(info.filename)
            if info.filename == part:
                changed = edit(body.decode())
                assert changed != body.decode(), f"the fixture edit found nothing in {part}"
                body = changed.encode()
            dst.writestr(info, body)
    return out.getvalue()


# --- what a deck reads as, without the ids a reopening gives anew ---------------------------------

def story_read(story):
    return [(p.alignment, p.level,
             [(r.text, r.bold, r.italic, r.font_size, r.color, r.font_family, r.underline) for r in p.runs])
            for p in story.paragraphs]


def shape_read(s):
    return {"name": s.name, "kind": s.kind, "box": (s.x, s.y, s.width, s.height), "rotation": s.rotation,
            "flips": (s.flip_h, s.flip_v), "geometry": s.geometry, "adjust": s.adjustments, "fill": s.fill_color,
            "outline": s.outline_color, "placeholder": s.placeholder, "media": s.media_path,
            "stories": [story_read(t) for t in s.stories], "children": [shape_read(c) for c in s.children]}


ID = re.compile(r"^(slide|story|para|shape|comment)[:\-]|:shape:")


# Not compared: the version, and the source id and part a new shape or slide is given by its save.
def compared(key):
    return key not in ("version", "sourceId", "sourcePartPath")


def canonical(value, names):
    """`value` with every id replaced by its order of first appearance."""
    if isinstance(value, dict):
        return {canonical(k, names): canonical(v, names) for k, v in value.items() if compared(k)}
    if isinstance(value, list):
        return [canonical(v, names) for v in value]
    if isinstance(value, str) and ID.search(value):
        return names.setdefault(value, f"#{len(names)}")
    return value


def deck_reads(deck):
    slides = [{"name": s.name, "layout": s.layout, "shapes": [shape_read(x) for x in s.shapes]}
              for s in deck.snapshot().slides]
    content = canonical(json.loads(deck.read_content_json("{}")), {})
    return {"size": (deck.width_emu, deck.height_emu), "slides": slides, "content": content}


def first_difference(a, b, path=""):
    """Where the reads `a` and `b` first differ, as a path and the two values; None when equal."""
    if isinstance(a, dict) and isinstance(b, dict) and a.keys() == b.keys():
        return next(filter(None, (first_difference(a[k], b[k], f"{path}/{k}") for k in a)), None)
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)) and len(a) == len(b):
        return next(filter(None, (first_difference(x, y, f"{path}[{i}]") for i, (x, y) in enumerate(zip(a, b)))),
                    None)
    return None if a == b else f"{path}: {a!r:.300} != {b!r:.300}"


def expect_view_is_save(deck, limits, at=""):
    saved = deck.save()
    reopened = qp.Presentation.open(saved, limits=limits)
    difference = first_difference(deck_reads(deck), deck_reads(reopened))
    assert difference is None, f"{at}: live deck != its save at {difference}"


# --- the changes that once broke it ---------------------------------------------------------------

def empty_cell_deck():
    """A table whose first cell has no text body in the file."""
    return patched(corpus_deck("tbl-cell.pptx"), "ppt/slides/slide1.xml",
                   lambda s: re.sub(r"<a:tc><a:txBody>.*?</a:txBody>", "<a:tc>", s, count=1))


@pytest.mark.parametrize("road", ["direct", "batch"])
def test_typing_into_a_cell_without_a_body_saves(road):
    deck = qp.Presentation.open(empty_cell_deck())
    frame = deck[0].shapes[0]
    story = frame.stories[0]
    assert story.text == ""
    if road == "direct":
        deck.insert_text(story.id, 0, "typed")
    else:
        target = {"kind": "range", "slideId": deck[0].id, "shapeId": frame.id, "storyId": story.id,
                  "start": 0, "end": 0}
        result = json.loads(deck.apply_edits_json(json.dumps(
            {"expectVersion": deck.version(), "steps": [{"op": "insertText", "target": target, "at": "start",
                                                          "text": "typed"}]})))
        assert result["ok"], result
    expect_view_is_save(deck, None)
    with zipfile.ZipFile(io.BytesIO(deck.save())) as z:
        cell = re.search(r"<a:tc>(.*?)</a:tc>", z.read("ppt/slides/slide1.xml").decode()).group(1)
    # The body the cell is given starts as a body must, before the cell's properties.
    assert re.match(r"<a:txBody><a:bodyPr/><a:lstStyle/><a:p>.*typed.*</a:p></a:txBody>(<a:tcPr|$)", cell), cell


def peer_change(deck, change, client_id=4242):
    """The update of a pycrdt replica of the deck after `change(doc, deck)`."""
    doc = pycrdt.Doc(client_id=client_id)
    doc.apply_update(deck.state_as_update())
    change(doc, deck)
    return doc.get_update(deck.state_vector())


def shapes_root(doc):
    return doc.get("pptx:shapes", type=pycrdt.Map)


def first_shape(deck):
    return deck[0].shapes[0]


def delete_whole_story(doc, deck):
    text = doc.get("pptx:stories", type=pycrdt.Map)[first_shape(deck).stories[0].id]
    del text[0:len(text)]


def delete_final_mark(doc, deck):
    text = doc.get("pptx:stories", type=pycrdt.Map)[first_shape(deck).stories[0].id]
    del text[len(text) - 1:len(text)]


def delete_text_stories(doc, deck):
    del shapes_root(doc)[first_shape(deck).id]["textStories"]


def set_member(member, value):
    def change(doc, deck):
        shapes_root(doc)[first_shape(deck).id][member] = value
    return change


def format_first_run(attributes):
    def change(doc, deck):
        doc.get("pptx:stories", type=pycrdt.Map)[first_shape(deck).stories[0].id].format(0, 2, attributes)
    return change


@pytest.mark.parametrize("change, refusal", [
    (set_member("name", "n" * 5000), r"shape \S+ member name: a value of 5000 bytes exceeds the resource limit "
                                     r"attributeBytes \(4096 bytes per element\)"),
], ids=["name"])
def test_peer_changes_the_save_cannot_show_are_refused(change, refusal):
    limits = {"max_attribute_bytes": 4096}
    deck = qp.Presentation.open_collaborative(corpus_deck("txt-text.pptx"), limits=limits)
    before = (deck_reads(deck), deck.state_vector(), deck.version())
    update = peer_change(deck, change)
    with pytest.raises(qp.CollaborativeStateError, match=refusal):
        deck.apply_update(update)
    assert (deck_reads(deck), deck.state_vector(), deck.version()) == before
    deck.insert_text(first_shape(deck).stories[0].id, 0, "still editable ")
    expect_view_is_save(deck, limits)


def saved_run_attribute(deck, name):
    """The first run's `name` attribute as the save writes it (the reads hold no such member)."""
    with zipfile.ZipFile(io.BytesIO(deck.save())) as z:
        found = re.search(rf'<a:rPr[^>]* {name}="(-?\d+)"', z.read("ppt/slides/slide1.xml").decode())
    return found and int(found.group(1))


# A peer's value the file cannot hold as it is sent reads as the save writes it, and the save
# reopens reading the same.
INT64_MAX = float(2**63)


@pytest.mark.parametrize("change, read, expected", [
    (set_member("width", -5.0), lambda d: first_shape(d).width, 0),
    (set_member("height", -1.0), lambda d: first_shape(d).height, 0),
    (set_member("rotationDeg", 1e-9), lambda d: first_shape(d).rotation, 0.0),
    (set_member("rotationDeg", 30.000001), lambda d: first_shape(d).rotation, 30.0),
    (set_member("outlineJson", '{"width":12700.5}'), lambda d: shape_content(d)["outline"]["width"], 12701.0),
    (set_member("outlineJson", '{"width":1e300}'), lambda d: shape_content(d)["outline"]["width"], INT64_MAX),
    (set_member("fillJson", '{"type":"solid",'), lambda d: shape_content(d)["fill"], None),
    (set_member("outlineJson", "[1"), lambda d: shape_content(d)["outline"], None),
    (format_first_run({"fontSize": 9.5e16}), lambda d: first_shape(d).stories[0].paragraphs[0].runs[0].font_size,
     INT64_MAX / 100),
    (format_first_run({"spacing": 4001}), lambda d: saved_run_attribute(d, "spc"), 400000),
    (format_first_run({"spacing": -1e9}), lambda d: saved_run_attribute(d, "spc"), -400000),
    (format_first_run({"baseline": 1e12}), lambda d: saved_run_attribute(d, "baseline"), 2147483647),
    (format_first_run({"color": "#ff0000"}), lambda d: first_shape(d).stories[0].paragraphs[0].runs[0].color,
     "#FF0000"),
    (format_first_run({"color": "red"}), lambda d: first_shape(d).stories[0].paragraphs[0].runs[0].color, None),
    (delete_whole_story, lambda d: [p.text for p in first_shape(d).stories[0].paragraphs], [""]),
    (delete_final_mark, lambda d: [p.text for p in first_shape(d).stories[0].paragraphs],
     [" Foo Bar \n Baz Zoo \n1", "yahoo.com"]),
    # What the save writes a shape opening wrote from is its element: its kind and source id, and
    # its preset unless the record names another the shape library draws, which the save writes
    # into the element; its text goes with the record's list of its story.
    (delete_text_stories, lambda d: len(first_shape(d).stories), 0),
    (set_member("kind", "hologram"), lambda d: shape_content(d)["kind"], "shape"),
    (set_member("sourceId", 77.5), lambda d: shape_content(d)["sourceId"], 2),
    (set_member("geometry", "ellipse"), lambda d: shape_content(d)["geometry"], "ellipse"),
    (set_member("geometry", "hologram"), lambda d: shape_content(d)["geometry"], "rect"),
], ids=["negative width", "negative height", "tiny rotation", "rotation off the step", "fractional stroke",
        "huge stroke", "fill text that does not read", "outline text that does not read", "huge run size", "letter spacing", "negative letter spacing",
        "baseline", "lower-case colour", "colour name", "whole story deleted", "final mark deleted",
        "textStories taken away", "unknown kind", "source id off the grid", "another preset",
        "a preset the library does not draw"])
def test_a_peers_value_reads_as_the_save_writes_it(change, read, expected):
    deck = qp.Presentation.open_collaborative(corpus_deck("txt-text.pptx"))
    deck.apply_update(peer_change(deck, change))
    assert read(deck) == expected
    expect_view_is_save(deck, None)


@pytest.mark.parametrize("typed", ["a\x01b", "\x1f", "x\ufffe", "\uffff\x02"])
def test_a_peers_character_the_file_cannot_hold_reads_as_the_replacement_the_save_writes(typed):
    deck = qp.Presentation.open_collaborative(corpus_deck("txt-text.pptx"))
    story = first_shape(deck).stories[0]
    length = story.length
    deck.apply_update(peer_change(
        deck, lambda doc, deck: doc.get("pptx:stories", type=pycrdt.Map)[story.id].insert(0, typed)))
    shown = "".join(c if c in "abx" else "\ufffd" for c in typed)
    read = first_shape(deck).stories[0]
    assert read.text.startswith(shown) and read.length == length + len(typed)
    expect_view_is_save(deck, None)


def test_a_peers_bullet_that_does_not_read_reads_as_no_bullet_of_its_own():
    deck = qp.Presentation.open_collaborative(corpus_deck("txt-text.pptx"))
    story = first_shape(deck).stories[0].id

    def break_bullet(doc, deck):
        text = doc.get("pptx:stories", type=pycrdt.Map)[story]
        text.diff()[1][0]["bulletJson"] = "{"
    deck.apply_update(peer_change(deck, break_bullet))
    assert shape_content(deck)["textStories"][0]["paragraphs"][0]["bulletJson"] is None
    expect_view_is_save(deck, None)


def test_peer_typing_between_marks_of_a_size_beyond_the_files_reads_as_saved():
    # A peer leaves two formatting marks with nothing between them (a size beyond what the file's
    # hundredths of a point within 64 bits hold), then types between them: an update of
    # characters alone, whose characters make a run of their own in that size, read at the
    # nearest size the save can write.
    deck = qp.Presentation.open_collaborative(corpus_deck("txt-text.pptx"))
    story = first_shape(deck).stories[0].id
    peer = pycrdt.Doc(client_id=4242)
    peer.apply_update(deck.state_as_update())
    text = peer.get("pptx:stories", type=pycrdt.Map)[story]
    sv = deck.state_vector()
    with peer.transaction():
        text.insert(1, "zz", {"fontSize": 9.5e16})
    with peer.transaction():
        del text[1:3]
    deck.apply_update(peer.get_update(sv))
    sv = deck.state_vector()
    with peer.transaction():
        text.insert(1, "k", {"fontSize": 9.5e16})
    typed = peer.get_update(sv)
    assert b"fontSize" not in typed  # no formatting mark of its own
    deck.apply_update(typed)
    runs = first_shape(deck).stories[0].paragraphs[0].runs
    assert [(r.text, r.font_size) for r in runs[1:2]] == [("k", float(2**63) / 100)]
    expect_view_is_save(deck, None)


def right_arrow_deck():
    """A right arrow whose file gives no guide values, and a second whose file gives adj2 only."""
    def edit(s):
        s = s.replace('<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>',
                      '<a:prstGeom prst="rightArrow"><a:avLst/></a:prstGeom>', 1)
        return s.replace('<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>',
                         '<a:prstGeom prst="rightArrow"><a:avLst><a:gd name="adj2" fmla="val 20000"/>'
                         '</a:avLst></a:prstGeom>', 1)
    return patched(corpus_deck("txt-text.pptx"), "ppt/slides/slide1.xml", edit)


@pytest.mark.parametrize("shape, values", [(0, {"adj1": 0.2}), (1, {"adj1": 0.3}), (1, {})])
def test_adjust_values_read_the_same_before_and_after_a_save(shape, values):
    deck = qp.Presentation.open(right_arrow_deck())
    arrow = deck[0].shapes[shape]
    assert arrow.geometry == "rightArrow" and set(arrow.adjustments) == {"adj1", "adj2"}
    assert deck.set_shape_adjust(0, arrow.id, values).after == values
    # A guide the edit does not name reads as the preset's default, as opening reads it.
    assert deck[0].shapes[shape].adjustments == {"adj1": 0.5, "adj2": 0.5, **values}
    expect_view_is_save(deck, None)


def shape_content(deck, slide=0, shape=0):
    return json.loads(deck.read_content_json("{}"))["slides"][slide]["shapes"][shape]


def test_a_cleared_outline_reads_as_none_before_and_after_a_save():
    deck = qp.Presentation.open(corpus_deck("txt-text.pptx"))
    shape = first_shape(deck)
    deck.set_shape_stroke(0, shape.id, color="#00ff00", width_pt=2)
    assert shape_content(deck)["outline"] == {"color": {"rgb": "00FF00"}, "width": 25400.0}
    assert deck.set_shape_stroke(0, shape.id).after is None
    assert shape_content(deck)["outline"] is None
    expect_view_is_save(deck, None)
    # The save clears the line, so a line the shape's style gives does not show through.
    with zipfile.ZipFile(io.BytesIO(deck.save())) as z:
        assert "<a:ln><a:noFill/></a:ln>" in z.read("ppt/slides/slide1.xml").decode()


# The shapes of dml-fill.pptx's first slide by their fill in the file.
SOLID, PICTURE, GRADIENT = 2, 3, 4


def fill_deleted_by_a_peer(data, index):
    deck = qp.Presentation.open_collaborative(data)
    shape = deck[0].shapes[index].id
    deck.apply_update(peer_change(deck, lambda doc, deck: shapes_root(doc)[shape].pop("fillJson")))
    return deck


def fill_set_at_once_and_undone_by_the_winner(data, index, read_on):
    # The replica with the greater client id wins the concurrent set; its undo takes its value
    # away and leaves no value of the member behind, on both replicas.
    winner = qp.Presentation.open_collaborative(data, client_id=1000)
    loser = qp.Presentation.open_collaborative(data, client_id=10)
    slide, shape = winner[0].id, winner[0].shapes[index].id
    winner.set_shape_fill(slide, shape, "#112233")
    loser.set_shape_fill(slide, shape, "#445566")
    to_winner, to_loser = loser.diff(winner.state_vector()), winner.diff(loser.state_vector())
    winner.apply_update(to_winner)
    loser.apply_update(to_loser)
    seen = loser.state_vector()
    assert winner.undo()
    loser.apply_update(winner.diff(seen))
    return winner if read_on == "winner" else loser


def fill_deletion_ahead_of_its_value(data, index):
    # An update of the whole delete set and no values overtakes the one holding the new fill.
    editor = qp.Presentation.open_collaborative(data, client_id=10)
    deck = qp.Presentation.open_collaborative(data, client_id=20)
    slide, shape = editor[0].id, editor[0].shapes[index].id
    editor.set_shape_fill(slide, shape, "#00AA00")
    deck.apply_update(editor.diff(deck.state_vector()))
    editor.set_shape_fill(slide, shape, "#112233")
    deck.apply_update(editor.diff(editor.state_vector()))
    return deck


def canonical_slide(slide_xml, without_fill_of=None):
    """The slide's markup in canonical form; with `without_fill_of`, the own fill of that shape
    (by index in the shape tree) taken out."""
    from xml.etree import ElementTree as ET
    root = ET.fromstring(slide_xml)
    if without_fill_of is not None:
        ns = {"p": "http://schemas.openxmlformats.org/presentationml/2006/main"}
        properties = root.findall("./p:cSld/p:spTree/p:sp", ns)[without_fill_of].find("p:spPr", ns)
        fills = [c for c in properties if c.tag.split("}")[1] in ("solidFill", "gradFill", "blipFill", "noFill")]
        assert len(fills) == 1
        properties.remove(fills[0])
    return ET.canonicalize(ET.tostring(root, encoding="unicode"))


@pytest.mark.parametrize("lose_fill, index", [
    (fill_deleted_by_a_peer, SOLID),
    (fill_deleted_by_a_peer, PICTURE),
    (fill_deleted_by_a_peer, GRADIENT),
    (lambda data, index: fill_set_at_once_and_undone_by_the_winner(data, index, "winner"), SOLID),
    (lambda data, index: fill_set_at_once_and_undone_by_the_winner(data, index, "loser"), SOLID),
    (fill_deletion_ahead_of_its_value, SOLID),
], ids=["peer deletes solid", "peer deletes picture", "peer deletes gradient", "winner undoes, on the winner",
        "winner undoes, on the loser", "deletions ahead of the value"])
def test_a_shape_left_without_its_fill_member_reads_as_saved(lose_fill, index):
    data = corpus_deck("dml-fill.pptx")
    deck = lose_fill(data, index)
    def fills(d):
        return [s["fill"] for s in json.loads(d.read_content_json("{}"))["slides"][0]["shapes"]]
    before, live = fills(qp.Presentation.open(data)), fills(deck)
    assert before[index] is not None and live[index] is None, "the shape has no fill of its own now"
    assert live[:index] + live[index + 1:] == before[:index] + before[index + 1:]
    expect_view_is_save(deck, None)
    # The save takes out that shape's fill element, so it inherits as it reads, and changes
    # nothing else: the slide holds the rest as read, every other part keeps its bytes.
    with zipfile.ZipFile(io.BytesIO(data)) as source, zipfile.ZipFile(io.BytesIO(deck.save())) as saved:
        assert sorted(saved.namelist()) == sorted(source.namelist())
        slide = "ppt/slides/slide1.xml"
        assert canonical_slide(saved.read(slide)) == canonical_slide(source.read(slide), without_fill_of=index)
        assert [n for n in source.namelist() if source.read(n) != saved.read(n)] == [slide]


@pytest.mark.parametrize("road", ["direct", "peer"])
def test_a_cell_reads_its_text_as_its_story_holds_it(road):
    deck = qp.Presentation.open_collaborative(corpus_deck("tbl-cell.pptx"))
    frame = first_shape(deck)
    story = frame.stories[1]
    if road == "direct":
        deck.insert_text(story.id, 0, "typed ", bold=True)
    else:
        deck.apply_update(peer_change(
            deck, lambda doc, deck: doc.get("pptx:stories", type=pycrdt.Map)[story.id].insert(0, "typed ")))
    cell = shape_content(deck)["graphic"]["rows"][0]["cells"][1]["text"]
    assert "".join(r["text"] for p in cell["paragraphs"] for r in p["runs"]).startswith("typed ")
    expect_view_is_save(deck, None)


# Values between the steps a file stores them in (hundredths of a point, whole EMU, 100000ths)
# are kept as the save writes them, so that the deck reads as its save reads.
@pytest.mark.parametrize("edit, read, expected", [
    (lambda d, s: d.format_text(s.stories[0].id, 0, 3, font_size=10.126),
     lambda d, s: d[0].shapes[0].stories[0].paragraphs[0].runs[0].font_size, 10.13),
    (lambda d, s: d.insert_text(s.stories[0].id, 0, "x", font_size=1.004),
     lambda d, s: d[0].shapes[0].stories[0].paragraphs[0].runs[0].font_size, 1.0),
    (lambda d, s: d.set_shape_stroke(0, s.id, color="#000000", width_pt=0.30001),
     lambda d, s: shape_content(d)["outline"]["width"], 3810.0),
    (lambda d, s: d.set_shape_adjust(0, d[0].shapes[2].id, {"adj": 0.123456}).after,
     lambda d, s: d[0].shapes[2].adjustments, {"adj": 0.12346}),
], ids=["format_text", "insert_text", "stroke", "adjust"])
def test_a_value_between_the_files_steps_reads_as_saved(edit, read, expected):
    deck = qp.Presentation.open(corpus_deck("txt-text.pptx"))
    deck.add_shape(0, "roundRect", x=5, y=5, width=900, height=800)
    shape = first_shape(deck)
    edit(deck, shape)
    assert read(deck, shape) == expected
    expect_view_is_save(deck, None)


def test_a_peers_adjust_value_between_the_files_steps_reads_as_saved():
    deck = qp.Presentation.open_collaborative(corpus_deck("txt-text.pptx"))
    deck.apply_update(peer_change(deck, set_member("adjustValuesJson", '{"adj":0.123456}')))
    assert first_shape(deck).adjustments == {"adj": 0.12346}
    expect_view_is_save(deck, None)


def test_characters_of_one_style_read_as_one_run():
    deck = qp.Presentation.open_collaborative(corpus_deck("txt-text.pptx"))
    story = first_shape(deck).stories[0].id
    deck.format_text(story, 2, 5, bold=True)
    assert len(first_shape(deck).stories[0].paragraphs[0].runs) == 3

    def delete_bold(doc, deck):
        del doc.get("pptx:stories", type=pycrdt.Map)[story][2:5]
    deck.apply_update(peer_change(deck, delete_bold))
    assert len(first_shape(deck).stories[0].paragraphs[0].runs) == 1
    expect_view_is_save(deck, None)


def test_a_line_breaks_formatting_is_saved():
    deck = qp.Presentation.open(corpus_deck("shp-autoshape-props.pptx"))
    start = len("Fee Fi\nFøø Fum") + 1 + len("I am a shape")
    deck.format_text(first_shape(deck).stories[0].id, start, start + 1, italic=True)
    assert [(r.text, r.italic) for r in first_shape(deck).stories[0].paragraphs[1].runs] == [
        ("I am a shape", None), ("\n", True), ("with textium", None)]
    expect_view_is_save(deck, None)


@pytest.mark.parametrize("member, value", [("rotationDeg", 90.0), ("flipH", True), ("flipV", True), ("x", 5000.0),
                                           ("width", 7000.0), ("height", -3.0)])
def test_a_placeholder_without_its_own_box_reads_its_layouts_whatever_a_peer_sets_beside(member, value):
    # Without a positive size of its own the placeholder takes its layout's whole transform, and
    # its save writes no transform of its own, as the file had none.
    data = corpus_deck("shp-embedded-pptx.pptx")
    deck = qp.Presentation.open_collaborative(data)
    shape = deck[0].shapes[1]
    assert shape.placeholder and shape.width == 0
    before = deck_reads(deck)
    deck.apply_update(peer_change(deck, lambda doc, deck: shapes_root(doc)[shape.id].__setitem__(member, value)))
    assert deck_reads(deck) == before
    expect_view_is_save(deck, None)
    with zipfile.ZipFile(io.BytesIO(data)) as source, zipfile.ZipFile(io.BytesIO(deck.save())) as saved:
        assert all(source.read(n) == saved.read(n) for n in source.namelist())


def test_a_peer_turning_a_new_shape_saves_its_rotation():
    deck = qp.Presentation.open_collaborative(corpus_deck("txt-text.pptx"))
    deck.add_shape(0, "rightArrow", x=5, y=5, width=900, height=800)
    new = deck[0].shapes[-1].id
    deck.apply_update(peer_change(deck, lambda doc, deck: shapes_root(doc)[new].__setitem__("rotationDeg", 30.0)))
    assert deck[0].shapes[-1].rotation == 30.0
    expect_view_is_save(deck, None)


def move_shapes(kinds, typed=False):
    """A peer change moving every shape of `kinds` (and typing into the first story when `typed`)."""
    def change(doc, deck):
        root = shapes_root(doc)
        with doc.transaction():
            for key in list(root.keys()):
                record = root[key]
                if record.get("kind") in kinds and "x" in record:
                    record["x"] = record["x"] + 12700
            if typed:
                stories = doc.get("pptx:stories", type=pycrdt.Map)
                stories[sorted(stories.keys())[0]].insert(0, "moved ")
    return change


@pytest.mark.parametrize("name, kinds, typed", [
    ("tbl-cell.pptx", {"graphicFrame"}, False),
    ("tbl-cell.pptx", {"graphicFrame"}, True),
    ("shp-groupshape.pptx", {"group"}, False),
    ("shp-groupshape.pptx", {"group", "shape"}, True),
    ("shp-picture.pptx", {"picture"}, False),
    ("cht-charts.pptx", {"graphicFrame"}, False),
])
def test_a_peer_moving_a_shape_reads_its_unmoved_parts_as_the_save_holds_them(name, kinds, typed):
    # Reading a moved shape again takes over its stories, child shapes and graphic from the read
    # before: the deck must still read as its save.
    deck = qp.Presentation.open_collaborative(corpus_deck(name))
    before = deck_reads(deck)
    deck.apply_update(peer_change(deck, move_shapes(kinds, typed)))
    after = deck_reads(deck)
    assert after != before
    expect_view_is_save(deck, None)


def all_story_texts(deck):
    return {story.id: story.text for _, _, story in stories_of(deck)}


@pytest.mark.parametrize("name", ["tbl-cell.pptx", "dml-line.pptx"])
def test_a_peer_typing_into_every_story_at_once_reads_as_typed(name):
    # An update typing into every story (more than a handful in a table's cells), then another,
    # on one deck after another: each story's kept read is brought up to date with its own
    # characters, whatever the updates and decks before it.
    data = corpus_deck(name)
    for deck_number in range(10):
        deck = qp.Presentation.open_collaborative(data)
        for round_ in range(2):
            before = all_story_texts(deck)
            prefix = f"typed {round_} "

            def type_everywhere(doc, deck):
                stories = doc.get("pptx:stories", type=pycrdt.Map)
                with doc.transaction():
                    for story_id in before:
                        stories[story_id].insert(0, prefix)

            deck.apply_update(peer_change(deck, type_everywhere, client_id=4242 + round_))
            assert all_story_texts(deck) == {story_id: prefix + text for story_id, text in before.items()}
            expect_view_is_save(deck, None, f"deck {deck_number}, round {round_}")


BIG_FAMILY = "F" * (5 << 20)


@pytest.mark.parametrize("edit", [
    lambda d, s: d.format_text(s, 0, 2, font_family=BIG_FAMILY),
    lambda d, s: d.insert_text(s, 0, "x", font_family=BIG_FAMILY),
    lambda d, s: d.add_text_box(0, x=0, y=0, width=10, height=10, text="x", font_family=BIG_FAMILY),
    lambda d, s: d.add_text_box(0, x=0, y=0, width=10, height=10, name=BIG_FAMILY),
], ids=["format_text", "insert_text", "add_text_box", "name"])
def test_a_value_beyond_the_attribute_limit_is_refused_at_the_edit(edit):
    deck = qp.Presentation.open(corpus_deck("txt-text.pptx"))
    story = first_shape(deck).stories[0].id
    before = deck.version()
    with pytest.raises(ValueError, match=r"5242880 bytes exceeds the resource limit attributeBytes"):
        edit(deck, story)
    assert deck.version() == before and not deck.is_edited


def test_a_format_step_beyond_the_attribute_limit_is_refused_in_a_batch():
    deck = qp.Presentation.open(corpus_deck("txt-text.pptx"))
    shape = first_shape(deck)
    target = {"kind": "range", "slideId": deck[0].id, "shapeId": shape.id, "storyId": shape.stories[0].id,
              "start": 0, "end": 2}
    result = json.loads(deck.apply_edits_json(json.dumps(
        {"expectVersion": deck.version(),
         "steps": [{"op": "formatText", "target": target, "patch": {"fontFamily": BIG_FAMILY}}]})))
    assert not result["ok"] and "attributeBytes" in result["failure"]["message"], result
    assert not deck.is_edited


def test_text_full_of_markup_characters_saves_under_the_event_limit():
    limits = {"max_xml_events": 100_000}
    deck = qp.Presentation.open(corpus_deck("txt-text.pptx"), limits=limits)
    story = first_shape(deck).stories[0].id
    deck.insert_text(story, 0, "<&>" * 60_000 + "]]>" + "<" * 1000)
    expect_view_is_save(deck, limits)


def test_a_slide_opened_from_cdata_saves_after_an_edit():
    limits = {"max_xml_events": 100_000}
    data = patched(corpus_deck("txt-text.pptx"), "ppt/slides/slide1.xml",
                   lambda s: s.replace("<a:t> Foo Bar </a:t>", "<a:t><![CDATA[" + "<" * 500_000 + "]]></a:t>", 1))
    deck = qp.Presentation.open(data, limits=limits)
    deck.insert_text(first_shape(deck).stories[0].id, 0, "x")
    expect_view_is_save(deck, limits)


def test_a_new_shape_on_a_slide_holding_the_largest_id_saves():
    data = patched(corpus_deck("txt-text.pptx"), "ppt/slides/slide1.xml",
                   lambda s: s.replace('id="2"', 'id="4294967295"', 1))
    deck = qp.Presentation.open(data)
    deck.add_text_box(0, x=0, y=0, width=100, height=100, text="new")
    deck.add_shape(0, "rect", x=0, y=0, width=100, height=100)
    expect_view_is_save(deck, None)
    with zipfile.ZipFile(io.BytesIO(deck.save())) as z:
        ids = re.findall(r'<p:cNvPr id="(\d+)"', z.read("ppt/slides/slide1.xml").decode())
    assert len(ids) == len(set(ids)) and "4294967295" in ids


# --- random changes on every road -----------------------------------------------------------------

ROADS = ["direct", "batch", "proposal", "peer", "undo", "redo"]
WORDS = ["x", "Hello ", "<&>", "ünï", "ab]]>cd", "  "]
FAMILIES = ["Arial", "Courier New", "F&<>\"'"]


def stories_of(deck):
    return [(slide, shape, story) for slide in deck.snapshot().slides for shape in slide.shapes
            for story in shape.stories]


def shapes_of(deck, kinds=("shape",)):
    return [(slide, shape) for slide in deck.snapshot().slides for shape in slide.shapes if shape.kind in kinds]


def text_range(rng, story):
    """A range within one paragraph of the story, in UTF-16 units."""
    spans, at = [], 0
    for p in story.paragraphs:
        n = len(p.text.encode("utf-16-le")) // 2
        spans.append((at, at + n))
        at += n + 1
    start, end = rng.choice(spans)
    a = rng.randint(start, end)
    return a, rng.randint(a, end)


def crdt_offset(story, unit):
    """The story's UTF-16 offset `unit` as a pycrdt text counts it (UTF-8 bytes, one per mark)."""
    at = 0
    for p in story.paragraphs:
        for ch in p.text:
            if unit <= 0:
                return at
            unit -= 2 if ord(ch) > 0xFFFF else 1
            at += len(ch.encode("utf-8"))
        if unit <= 0:
            return at
        unit -= 1
        at += 1
    return at


def text_change(rng, deck, slide, shape, story):
    a, b = text_range(rng, story)
    op = rng.randrange(4)
    if op == 0:
        return deck.insert_text(story.id, a, rng.choice(WORDS), bold=rng.choice([None, True]))
    if op == 1:
        return deck.delete_text(story.id, a, b)
    if op == 2:
        return deck.format_text(story.id, a, b, italic=rng.choice([True, False]), font_family=rng.choice(FAMILIES),
                                font_size=rng.choice([None, 12, 30.5, 10.005]), color=rng.choice([None, "#12ab34"]),
                                underline=rng.choice([None, "sng"]))
    return deck.insert_paragraph_break(story.id, a)


def shape_change(rng, deck, slide, shape):
    op = rng.randrange(5)
    if op == 0:
        return deck.set_shape_rect(slide.id, shape.id, rng.randint(-10, 10**6), rng.randint(0, 10**6),
                                   rng.randint(1, 10**6), rng.randint(1, 10**6))
    if op == 1:
        return deck.set_shape_fill(slide.id, shape.id, rng.choice([None, "#FF0000", "#00aa00"]))
    if op == 2:
        return deck.set_shape_stroke(slide.id, shape.id, color=rng.choice([None, "#0000FF"]),
                                     width_pt=rng.choice([None, 1.5, 0.30001]))
    if op == 3:
        return deck.set_shape_adjust(slide.id, shape.id, rng.choice([{}, {"adj": 0.25}, {"adj1": 0.1}, {"adj": 0.123456}]))
    return deck.remove_shape(slide.id, shape.id)


def slide_change(rng, deck):
    slides = deck.slide_ids
    op = rng.randrange(5)
    if op == 0 and slides:
        return deck.add_text_box(rng.choice(slides), x=10, y=20, width=3000, height=4000, text=rng.choice(WORDS))
    if op == 1 and slides:
        return deck.add_shape(rng.choice(slides), rng.choice(["rect", "rightArrow", "roundRect"]), x=5, y=5,
                              width=900, height=800, fill=rng.choice([None, "#123456"]))
    if op == 2 or not slides:
        return deck.insert_slide(rng.randint(0, len(slides)))
    if op == 3 and len(slides) > 1:
        return deck.delete_slide(rng.choice(slides))
    return deck.move_slide(rng.choice(slides), rng.randrange(len(slides)))


def direct_change(rng, deck):
    kind = rng.randrange(10)
    stories, shapes = stories_of(deck), shapes_of(deck)
    if kind < 4 and stories:
        return text_change(rng, deck, *rng.choice(stories))
    if kind < 8 and shapes:
        return shape_change(rng, deck, *rng.choice(shapes))
    return slide_change(rng, deck)


def batch_change(rng, deck):
    stories = stories_of(deck)
    if not stories:
        return None
    slide, shape, story = rng.choice(stories)
    a, b = text_range(rng, story)
    target = {"kind": "range", "slideId": slide.id, "shapeId": shape.id, "storyId": story.id, "start": a, "end": b}
    step = rng.choice([
        {"op": "replaceText", "target": target, "text": rng.choice(WORDS)},
        {"op": "formatText", "target": target, "patch": {"bold": True, "fontFamily": rng.choice(FAMILIES)}},
        {"op": "deleteText", "target": target},
        {"op": "setParagraphAlignment", "target": target, "alignment": rng.choice(["ctr", "r", None])},
        {"op": "setShapeRect", "target": {"slideId": slide.id, "shapeId": shape.id},
         "rect": {"x": rng.randint(0, 9999), "y": 7, "width": rng.randint(1, 99999), "height": 500}},
        {"op": "setShapeFill", "target": {"slideId": slide.id, "shapeId": shape.id},
         "color": rng.choice(["00ff00", None])},
    ])
    result = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": [step]})))
    return result if result["ok"] else None


def proposal_change(rng, deck):
    stories = stories_of(deck)
    if not stories:
        return None
    slide, shape, story = rng.choice(stories)
    a, b = text_range(rng, story)
    edit = rng.choice([
        {"type": "replaceText", "storyId": story.id, "start": a, "end": b, "text": rng.choice(WORDS)},
        {"type": "formatText", "storyId": story.id, "start": a, "end": b, "patch": {"italic": True}},
        {"type": "setShapeRect", "slideId": slide.id, "shapeId": shape.id,
         "rect": {"x": 1, "y": rng.randint(0, 9999), "width": 12345, "height": rng.randint(1, 9999)}},
        {"type": "setShapeFill", "slideId": slide.id, "shapeId": shape.id, "color": "#abcdef"},
        {"type": "setShapeAdjust", "slideId": slide.id, "shapeId": shape.id, "adjustments": {"adj": 0.3}},
        {"type": "setSlideNotes", "slideId": slide.id, "text": rng.choice(WORDS)},
    ])
    filed = json.loads(deck.propose_json(json.dumps({"agentId": "diff", "edits": [edit]})))
    return deck.accept_proposal(filed["id"]) or None


def peer_random_change(rng, deck):
    def change(doc, deck):
        stories = stories_of(deck)
        op = rng.randrange(4)
        if op < 2 and stories:
            slide, shape, story = rng.choice(stories)
            text = doc.get("pptx:stories", type=pycrdt.Map)[story.id]
            a, b = (crdt_offset(story, unit) for unit in text_range(rng, story))
            if op == 0:
                text.insert(a, rng.choice(WORDS))
            elif b > a:
                del text[a:b]
            return
        shapes = shapes_of(deck, ("shape", "picture", "graphicFrame", "group"))
        if shapes:
            slide, shape = rng.choice(shapes)
            member = rng.choice(["x", "y", "width", "height", "name", "rotationDeg"])
            value = rng.choice(["peer", "<&>"]) if member == "name" else float(rng.randint(0, 10**6))
            shapes_root(doc)[shape.id][member] = value
    deck.apply_update(peer_change(deck, change, client_id=rng.randint(10**6, 10**7)))
    return True


CHANGES = {"direct": direct_change, "batch": batch_change, "proposal": proposal_change, "peer": peer_random_change,
           "undo": lambda rng, deck: deck.undo() or None, "redo": lambda rng, deck: deck.redo() or None}

def accepted_changes(rng, deck, steps):
    """`steps` random changes of `deck` on random roads, yielding (step, road) after each one the
    deck accepts; a refused one leaves the deck as it was."""
    for step in range(steps):
        road = rng.choice(ROADS)
        try:
            if CHANGES[road](rng, deck) is None:
                continue
        except (qp.PptxError, ValueError, IndexError):
            continue
        yield step, road


DIFF_SEEDS = int(os.environ.get("QP_VIEWSAVE_DIFF_SEEDS", "2"))


@pytest.mark.slow
@pytest.mark.parametrize("seed", range(1, DIFF_SEEDS + 1))
def test_random_changes_on_every_road_read_as_their_save(seed):
    decks = corpus_decks()
    if not decks:
        pytest.skip(CORPUS_MISSING)
    rng = random.Random(seed)
    accepted = 0
    for path in rng.sample(decks, min(6, len(decks))):
        limits = rng.choice([None, {"max_xml_events": 200_000, "max_attribute_bytes": 65536}])
        try:
            deck = qp.Presentation.open_collaborative(path.read_bytes(), client_id=seed, limits=limits)
        except qp.PptxError:
            continue
        for step, road in accepted_changes(rng, deck, 12):
            accepted += 1
            expect_view_is_save(deck, limits, f"seed {seed}, {path.name}, change {step} on the {road} road")
    assert accepted > 0
