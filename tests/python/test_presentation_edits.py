"""Single edits from Python: text with UTF-16 offsets, paragraph breaks, text boxes, slides and
shapes; their argument checks and messages; the edited flag, version and undo; a scripted
session with its snapshots; two collaborative replicas converging on one story."""

import io

import pytest

import _quorvel_pptx as qp
from deck_fixtures import CORPUS, build

DATA = build([["Hello world", "Second box"], ["Another slide"]])


@pytest.fixture
def deck():
    return qp.Presentation.open(DATA)


def first_story(deck):
    return deck[0].shapes[0].stories[0].id


def texts(deck, story):
    return [p.text for p in deck.story(story).paragraphs]


def layout(deck):
    """Slides with their shapes' names, boxes and texts: what the session checks at each step."""
    return [[(sh.name, sh.geometry, (sh.x, sh.y, sh.width, sh.height), sh.text) for sh in s.shapes]
            for s in deck.snapshot().slides]


def test_text_edits_count_utf16_units(deck):
    s = first_story(deck)
    e = deck.insert_text(s, 5, " 😀", bold=True, color="abcdef")
    assert (e.story_id, e.start, e.end, e.text) == (s, 5, 8, " 😀")
    assert deck.story(s).text == "Hello 😀 world"
    # The emoji is two units: deleting from its end keeps it whole.
    d = deck.delete_text(s, 8, 14)
    assert d.text == " world" and deck.story(s).text == "Hello 😀"
    runs = deck.story(s).paragraphs[0].runs
    assert [(r.text, r.bold, r.color) for r in runs] == [("Hello", None, None), (" 😀", True, "#ABCDEF")]
    # Index L appends to the last paragraph; L + 1 is refused naming L + 1 and L.
    assert deck.insert_text(s, 8, "!").end == 9
    with pytest.raises(qp.RangeError, match=r"^index 10 is outside length 10; text is inserted at 0 to 9, before the story's final paragraph mark$"):
        deck.insert_text(s, 10, "x")
    assert deck.insert_text(s, 0, "").text == ""


def test_paragraph_breaks_and_formatting_across_them(deck):
    s = first_story(deck)
    b = deck.insert_paragraph_break(s, 5)
    assert (b.start, b.end, b.text) == (5, 6, "\n")
    assert texts(deck, s) == ["Hello", " world"]
    ids = [p.id for p in deck.story(s).paragraphs]
    b2 = deck.insert_paragraph_break(s, 0)
    ids2 = [p.id for p in deck.story(s).paragraphs]
    assert ids2[1:] == ids and ids2[0].split(":")[2] == str(int(ids[0].split(":")[2]) + 1)
    assert texts(deck, s) == ["", "Hello", " world"]
    f = deck.format_text(s, 1, 13, italic=True)
    assert f.text == "Hello world" and len(f.text) == f.end - f.start - 1
    assert all(r.italic for p in deck.story(s).paragraphs for r in p.runs)
    with pytest.raises(qp.RangeError, match="crosses a paragraph boundary"):
        deck.delete_text(s, 5, 8)
    with pytest.raises(qp.RangeError, match=r"^range end 3 precedes its start 5$"):
        deck.delete_text(s, 5, 3)
    with pytest.raises(qp.RangeError, match=r"^text range 13\.\.14 crosses a paragraph boundary$"):
        deck.delete_text(s, 13, 14)


@pytest.mark.parametrize("call, exc, message", [
    (lambda d, s: d.insert_text("nope", 0, "x"), KeyError, 'story "nope" was not found'),
    (lambda d, s: d.insert_text(s, 0, "a\x01"), ValueError,
     "invalid text: character U+0001 cannot be stored in a PPTX file"),
    (lambda d, s: d.insert_text(s, 0, "x", color="#abc"), ValueError,
     'invalid text: color "#abc" must be a six-digit hex value'),
    (lambda d, s: d.format_text(s, 0, 1, color="red"), ValueError, "must be a six-digit hex value"),
    (lambda d, s: d.format_text(s, 0, 1, font_size=4000.5), ValueError,
     "font size 4000.5pt is outside the 1-4000pt range"),
    (lambda d, s: d.insert_text(s, 0, "x", font_size=float("nan")), ValueError, "font size NaNpt"),
    (lambda d, s: d.insert_text(s, 0, "x", underline="zigzag"), ValueError, 'unrecognized underline type "zigzag"'),
    (lambda d, s: d.insert_text(s, 0, None), TypeError, ""),
    (lambda d, s: d.insert_paragraph_break(s, 12), qp.RangeError, "index 12 is outside length 12; text is inserted at 0 to 11"),
    (lambda d, s: d.add_text_box(0, x=0, y=0, width=0, height=1), ValueError,
     "invalid shape geometry: shape width and height must be positive"),
    (lambda d, s: d.add_text_box(0, x=10**15 + 1, y=0, width=1, height=1), ValueError,
     "coordinate 1000000000000001 exceeds the safe range"),
    (lambda d, s: d.add_text_box(True, x=0, y=0, width=1, height=1), TypeError, "not bool"),
    (lambda d, s: d.add_text_box(5, x=0, y=0, width=1, height=1), IndexError,
     "slide index 5 out of range for 2 slide(s)"),
    (lambda d, s: d.add_shape("nope", "rect", x=0, y=0, width=1, height=1), KeyError, 'slide "nope" was not found'),
    (lambda d, s: d.add_shape(0, "blob", x=0, y=0, width=1, height=1), ValueError,
     "unsupported preset geometry blob"),
    (lambda d, s: d.add_shape(0, "", x=0, y=0, width=1, height=1), ValueError,
     "invalid shape geometry: unsupported preset geometry "),
    (lambda d, s: d.add_shape(0, "rect", x=-10**15 - 1, y=0, width=1, height=1), ValueError,
     "coordinate -1000000000000001 exceeds the safe range"),
    (lambda d, s: d.add_shape(0, "rect", x=0, y=0, width=1, height=1, fill="##ff8800"), ValueError,
     "must be a six-digit hex value"),
    (lambda d, s: d.insert_slide(3), qp.RangeError, "index 3 is outside length 2"),
    (lambda d, s: d.insert_slide(0, layout="/nope.xml"), ValueError,
     'unknown slide layout "/nope.xml"; Presentation.layouts lists'),
    (lambda d, s: d.move_slide(0, 2), qp.RangeError, "index 2 is outside length 2"),
    (lambda d, s: d.delete_slide("nope"), KeyError, 'slide "nope" was not found'),
    (lambda d, s: d.move_shape(0, "nope", 0, 0), KeyError, 'shape "nope" was not found'),
    (lambda d, s: d.move_shape(1, d[0].shapes[0].id, 0, 0), KeyError, "was not found"),
    (lambda d, s: d.resize_shape(0, d[0].shapes[0].id, 0, 5), ValueError, "must be positive"),
    (lambda d, s: d.set_shape_stroke(0, d[0].shapes[0].id, width_pt=1000.5), ValueError,
     "stroke width 1000.5pt is outside the safe range"),
    (lambda d, s: d.set_shape_adjust(0, d[0].shapes[0].id, {"adj01": 0.1}), ValueError,
     'invalid shape adjustment: unrecognized guide name "adj01"'),
    (lambda d, s: d.set_shape_adjust(0, d[0].shapes[0].id, {"adj": float("inf")}), ValueError,
     'guide "adj" must be finite'),
    (lambda d, s: d.set_shape_adjust(0, d[0].shapes[0].id, {1: 0.1}), TypeError, ""),
    (lambda d, s: d.set_shape_adjust(0, d[0].shapes[0].id, {"adj": "x"}), TypeError, ""),
    (lambda d, s: d.remove_shape(0, "nope"), KeyError, 'shape "nope" was not found'),
    # Python's own conversion messages name neither the argument nor the range it takes.
    (lambda d, s: d.insert_text(s, -1, "x"), OverflowError, "index must be an integer from 0 to 4294967295, not -1"),
    (lambda d, s: d.delete_text(s, 0, 2**32), OverflowError, "end must be an integer from 0 to 4294967295, not 4294967296"),
    (lambda d, s: d.move_slide(0, -2), OverflowError, "index must be an integer from 0 to 4294967295, not -2"),
    (lambda d, s: d.move_shape(0, d[0].shapes[0].id, 2**63, 0), OverflowError,
     "x must be an integer from -9223372036854775808 to 9223372036854775807, not 9223372036854775808"),
])
def test_refused_edits_change_nothing(deck, call, exc, message):
    s = first_story(deck)
    before = (layout(deck), deck.version(), deck.slide_ids)
    with pytest.raises(exc) as raised:
        call(deck, s)
    assert message in str(raised.value)
    assert (layout(deck), deck.version(), deck.slide_ids) == before
    assert not deck.is_edited and not deck.can_undo


class IntSubclass(int):
    pass


def outcome(call):
    """What a call gave: its report's fields, or its exception's type, message and notes."""
    try:
        e = call()
    except BaseException as exc:  # noqa: BLE001 - the exception is the outcome compared
        return type(exc), str(exc), getattr(exc, "__notes__", None)
    return e.story_id, e.start, e.end, e.text


@pytest.mark.parametrize("story, index, text", [
    (None, 5, "x"),
    (None, 0, ""),
    (None, 5, " 😀 é"),
    (None, 11, "!"),
    (None, 12, "x"),  # past the final mark
    (None, 2**32, "x"),
    (None, -1, "x"),
    (None, 1.0, "x"),
    (None, True, "x"),
    (None, IntSubclass(3), "x"),
    (None, 0, "a\x01"),
    (None, 0, "\ud800"),  # a lone surrogate does not convert
    (None, 0, None),
    ("nope", 0, "x"),
    ("\udc00", 0, "x"),
    (5, 0, "x"),
])
def test_keystrokes_by_position_give_what_keywords_give(story, index, text):
    """Arguments by position (a keystroke's call) and the same by keyword give the same report or
    error, and leave the decks the same, update bytes and undo included."""
    decks = [qp.Presentation.open_collaborative(DATA, client_id=7) for _ in range(2)]
    s = first_story(decks[0]) if story is None else story
    by_position = outcome(lambda: decks[0].insert_text(s, index, text))
    by_keyword = outcome(lambda: decks[1].insert_text(story_id=s, index=index, text=text))
    assert by_position == by_keyword
    for d in decks:
        d.insert_text(first_story(d), 0, "y")  # a second keystroke, grouped with the first for undo
    sides = [(d.state_as_update(), d.is_edited, d.can_undo, texts(d, first_story(d))) for d in decks]
    assert sides[0] == sides[1]
    for d in decks:
        d.undo()
    assert [texts(d, first_story(d)) for d in decks] == [texts(qp.Presentation.open(DATA), first_story(decks[0]))] * 2


def placeholder_without_a_box():
    """One slide whose only shape is a picture placeholder that neither it, its layout nor its
    master gives a box."""
    pptx = pytest.importorskip("pptx")
    from lxml import etree

    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes._spTree.append(etree.fromstring(
        '<p:sp xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">'
        '<p:nvSpPr><p:cNvPr id="9" name="Picture 9"/><p:cNvSpPr/><p:nvPr><p:ph type="pic" idx="77"/></p:nvPr>'
        '</p:nvSpPr><p:spPr/></p:sp>'))
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def test_a_shape_without_a_box_is_given_one_before_it_moves():
    deck = qp.Presentation.open(placeholder_without_a_box())
    shape = deck[0].shapes[0].id
    with pytest.raises(ValueError, match=f'shape "{shape}" has no box of its own or from its layout; '
                                         "give it one with set_shape_rect or resize_shape first"):
        deck.move_shape(0, shape, 10, 10)
    assert not deck.is_edited
    deck.resize_shape(0, shape, 100, 50)
    after = deck.move_shape(0, shape, 10, 10).after
    assert (after.x, after.y, after.width, after.height) == (10, 10, 100, 50)


@pytest.mark.skipif(not (CORPUS / "shp-groupshape.pptx").is_file(), reason=f"no shp-groupshape.pptx in {CORPUS}")
def test_a_group_members_edit_says_edits_address_top_level_shapes():
    deck = qp.Presentation.open_path(CORPUS / "shp-groupshape.pptx")
    group = deck[0].shapes[0]
    assert group.kind == "group"
    member = f"{group.id}.0"  # listed by read_content_json among the group's children
    assert member in deck.read_content_json("{}")
    for edit in (lambda: deck.set_shape_adjust(0, member, {"adj": 0.2}), lambda: deck.move_shape(0, member, 1, 1),
                 lambda: deck.remove_shape(0, member)):
        with pytest.raises(ValueError, match=f'shape "{member}" is a member of the group "{group.id}"; '
                                             "shape edits address the top-level shapes of a slide"):
            edit()
    with pytest.raises(KeyError, match="was not found"):
        deck.move_shape(0, f"{group.id}.99", 1, 1)
    assert not deck.is_edited


def test_text_boxes_and_shapes(deck):
    box = deck.add_text_box(0, x=1, y=2, width=3, height=4, text="typed\nhere", font_size=12)
    assert (box.slide_id, box.index) == (deck.slide_ids[0], 2)
    shape = deck[0].shapes[2]
    assert (shape.name, shape.geometry, shape.fill_color, shape.text) == ("TextBox", "rect", None, "typed\nhere")
    story = shape.stories[0]
    assert story.id == f"story:{box.shape_id}:0" and len(story.paragraphs) == 1
    empty = deck.add_text_box(0, x=0, y=0, width=1, height=1, name=None)
    assert int(empty.shape_id.split(":")[2]) == int(box.shape_id.split(":")[2]) + 2
    assert deck.story(f"story:{empty.shape_id}:0").length == 1
    deck.insert_text(f"story:{empty.shape_id}:0", 0, "filled")
    assert deck[0].shapes[3].text == "filled"

    callout = deck.add_shape(0, "wedgeRoundRectCallout", x=0, y=0, width=100, height=100, fill="ff8800")
    assert callout.index == 4
    c = deck[0].shapes[4]
    assert (c.name, c.fill_color) == ("wedgeRoundRectCallout", "#FF8800")
    assert c.adjustments == {"adj1": -0.20833, "adj2": 0.625, "adj3": 0.16667}
    # Adjust values are pinned where the preset's drawing pins them, not into 0..1.
    a = deck.set_shape_adjust(0, callout.shape_id, {"adj1": -0.2})
    assert a.before == c.adjustments and a.after == {"adj1": -0.2}
    rr = deck.add_shape(0, "roundRect", x=0, y=0, width=100, height=100, name="")
    assert deck[0].shapes[5].name == ""
    assert deck.set_shape_adjust(0, rr.shape_id, {"adj": 0.9}).after == {"adj": 0.5}
    assert deck.set_shape_adjust(0, rr.shape_id, {}).after == {}
    assert deck.set_shape_adjust(0, rr.shape_id, {"adj32": 0.1}).after == {"adj32": 0.1}

    f = deck.set_shape_fill(0, rr.shape_id, "#abcdef")
    assert (f.before, f.after) == (None, "#ABCDEF")
    assert deck.set_shape_fill(0, rr.shape_id, None).after is None
    assert deck.set_shape_fill(0, rr.shape_id, None).before is None
    st = deck.set_shape_stroke(0, rr.shape_id, width_pt=2)
    assert st.before is None and (st.after.color, st.after.width_pt) == ("#000000", 2.0)
    st = deck.set_shape_stroke(0, rr.shape_id, color="00ff00")
    assert (st.after.color, st.after.width_pt) == ("#00FF00", 2.0)
    assert deck.set_shape_stroke(0, rr.shape_id).after is None

    with pytest.raises(ValueError, match="only preset shapes support shape styling"):
        pic_deck = qp.Presentation.open(__import__("deck_fixtures").with_picture()[0])
        pic_deck.set_shape_fill(0, pic_deck[0].shapes[0].id, None)


def test_placement(deck):
    sid = deck[0].shapes[0].id
    old = deck[0].shapes[0]
    m = deck.move_shape(0, sid, -10, 10**15)
    assert (m.before.x, m.before.y, m.before.width) == (old.x, old.y, old.width)
    assert (m.after.x, m.after.y, m.after.width, m.after.height) == (-10, 10**15, old.width, old.height)
    r = deck.resize_shape(deck.slide_ids[0], sid, 5, 6)
    assert (r.after.x, r.after.y, r.after.width, r.after.height) == (-10, 10**15, 5, 6)
    same = deck.set_shape_rect(0, sid, 1, 2, 3, 4)
    again = deck.set_shape_rect(0, sid, 1, 2, 3, 4)
    assert repr(again.before) == repr(again.after) == repr(same.after)


def test_slide_edits(deck):
    first, second = deck.slide_ids
    e = deck.insert_slide(2, layout=deck.layouts[0])
    assert (e.from_index, e.to_index) == (None, 2)
    assert deck[2].name == "Slide 3" and deck[2].layout == deck.layouts[0]
    e2 = deck.insert_slide(0)
    # Without a layout the slide takes the first master's first layout and reports it at once.
    assert deck[0].name == "Slide 4" and deck[0].layout == deck.layouts[0]
    order = deck.slide_ids
    mv = deck.move_slide(0, 2)
    assert (mv.from_index, mv.to_index) == (0, 2)
    assert deck.slide_ids == [order[1], order[2], order[0], order[3]]
    stay = deck.move_slide(e.slide_id, 3)
    assert (stay.from_index, stay.to_index) == (3, 3)
    d = deck.delete_slide(0)
    assert (d.slide_id, d.from_index, d.to_index) == (first, 0, None)
    with pytest.raises(KeyError):
        deck.story(f"story:{first}:shape:0:0")
    deck.delete_slide(0)
    deck.delete_slide(0)
    deck.delete_slide(0)
    assert deck.slide_ids == [] and len(deck) == 0
    assert deck.insert_slide(0).to_index == 0 and deck[0].name == "Slide 1"


@pytest.mark.parametrize("places", [
    [0, 0, 0, 0],        # each before the last one added
    [2, 3, 4, 4],        # each at the end
    [1, 0, 3, 2, 4, 1],  # back and forth
])
def test_inserted_slides_keep_their_places_among_reads(deck, places):
    # The deck keeps its slide list between edits and moves it along as slides are inserted:
    # read after every insertion, and after moves and deletions that list it anew, the order is
    # the one the edits made, and the same as the saved deck's.
    ids = deck.slide_ids
    for i, at in enumerate(places):
        ids.insert(at, deck.insert_slide(at).slide_id)
        assert [s.id for s in deck] == ids and deck[at].id == ids[at]
        if i == 2:
            deck.move_slide(0, len(ids) - 1)
            ids.append(ids.pop(0))
            deck.delete_slide(1)
            del ids[1]
            assert [s.id for s in deck] == ids
    assert [s.id for s in deck.snapshot().slides] == ids
    names = [s.name for s in deck]
    assert [s.name for s in qp.Presentation.open(deck.save())] == names


def test_many_inserted_slides_between_reads_keep_their_places(deck):
    # Runs of insertions longer than the list's own bound between whole reads, with edits of
    # listed slides and single-slide reads among them: each read and the save see the edits' order.
    ids = deck.slide_ids
    first_story = deck[0].shapes[0].stories[0].id
    place = 7
    for i in range(150):
        place = (place * 31 + 11) % (len(ids) + 1)
        ids.insert(place, deck.insert_slide(place).slide_id)
        if i in (10, 100):
            deck.insert_text(first_story, 0, "x")
            assert deck[place].id == ids[place] and deck[len(ids) - 1].id == ids[-1]
        if i in (120, 149):
            assert [s.id for s in deck] == ids
    assert [s.id for s in deck.snapshot().slides] == ids
    assert [s.name for s in qp.Presentation.open(deck.save())] == [s.name for s in deck]


def test_removing_shapes(deck):
    box = deck.add_text_box(0, x=0, y=0, width=1, height=1, text="gone")
    story = f"story:{box.shape_id}:0"
    r = deck.remove_shape(0, box.shape_id)
    assert (r.shape_id, r.index) == (box.shape_id, 2)
    with pytest.raises(KeyError):
        deck.story(story)
    with pytest.raises(KeyError, match="was not found"):
        deck.remove_shape(0, box.shape_id)
    deck.remove_shape(0, deck[0].shapes[0].id)
    assert deck.add_shape(0, "rect", x=0, y=0, width=1, height=1).index == 1


def test_edited_flag_version_and_undo(deck):
    s = first_story(deck)
    v0 = deck.version()
    deck.insert_text(s, 0, "")
    assert deck.is_edited  # an empty insert is still an edit
    deck.format_text(s, 0, 3)
    deck.delete_text(s, 2, 2)
    deck.move_slide(0, 0)
    assert deck.story(s).text == "Hello world" and deck.slide_ids == qp.Presentation.open(DATA).slide_ids
    deck.insert_text(s, 0, ">")
    assert deck.version() != v0 and deck.can_undo
    deck.undo()
    assert deck.story(s).text == "Hello world" and deck.is_edited
    deck.redo()
    assert deck.story(s).text == ">Hello world"

    # Edits under another origin stay out of the local undo history.
    other = qp.Presentation.open(DATA)
    other.origin = "agent"
    other.insert_text(first_story(other), 0, "x")
    assert other.is_edited and not other.can_undo


def test_scripted_session_with_undo_and_redo(deck):
    steps = []

    def step(edit):
        edit()
        deck.add_undo_barrier()
        steps.append(layout(deck))

    step(lambda: deck.insert_slide(1))
    new = deck.slide_ids[1]
    holder = {}
    step(lambda: holder.update(box=deck.add_text_box(new, x=100, y=200, width=3000, height=400)))
    story = f"story:{holder['box'].shape_id}:0"
    step(lambda: deck.insert_text(story, 0, "Title 😀 here"))
    step(lambda: deck.format_text(story, 0, 5, bold=True))
    step(lambda: deck.insert_paragraph_break(story, 5))
    step(lambda: holder.update(arrow=deck.add_shape(new, "rightArrow", x=0, y=0, width=500, height=200)))
    step(lambda: deck.move_shape(new, holder["arrow"].shape_id, 700, 800))
    step(lambda: deck.resize_shape(new, holder["arrow"].shape_id, 900, 300))
    step(lambda: deck.set_shape_fill(new, holder["arrow"].shape_id, "#102030"))
    step(lambda: deck.remove_shape(new, holder["box"].shape_id))

    assert steps[2][1] == [("TextBox", "rect", (100, 200, 3000, 400), "Title 😀 here")]
    assert steps[4][1][0][3] == "Title\n 😀 here"
    assert steps[7][1][1] == ("rightArrow", "rightArrow", (700, 800, 900, 300), "")
    assert steps[9][1] == [("rightArrow", "rightArrow", (700, 800, 900, 300), "")]
    assert deck[1].shapes[0].fill_color == "#102030"

    # Undo walks back through every step's snapshot, and redo forward again.
    for expected in reversed(steps[:-1]):
        deck.undo()
        assert layout(deck) == expected
    deck.undo()
    assert layout(deck) == layout(qp.Presentation.open(DATA)) and not deck.can_undo
    for expected in steps:
        deck.redo()
        assert layout(deck) == expected


def test_saved_session_reopens_in_python_pptx(deck):
    pptx = pytest.importorskip("pptx")
    deck.add_text_box(0, x=914400, y=914400, width=1828800, height=457200, text="Saved", name="Note")
    deck.add_shape(0, "ellipse", x=100, y=200, width=300, height=400, fill="#336699", name="Dot")
    deck.move_shape(0, deck[0].shapes[0].id, 12700, 25400)
    try:
        data = deck.save()
    except qp.PptxError as e:
        if "not supported yet" in str(e):
            pytest.skip("saving edited decks is not built in this tree")
        raise
    prs = pptx.Presentation(io.BytesIO(data))
    shapes = {s.name: s for s in prs.slides[0].shapes}
    assert shapes["Note"].text_frame.text == "Saved"
    assert (shapes["Dot"].left, shapes["Dot"].top, shapes["Dot"].width, shapes["Dot"].height) == (100, 200, 300, 400)
    assert (shapes["Box 0"].left, shapes["Box 0"].top) == (12700, 25400)


def test_replicas_editing_one_story_converge():
    a = qp.Presentation.open_collaborative(DATA, client_id=11)
    b = qp.Presentation.open_collaborative(DATA, client_id=22)
    # Both start from the same document: b takes a's whole state first.
    b.apply_update(a.diff(b.state_vector()))
    a.apply_update(b.diff(a.state_vector()))
    s = first_story(a)
    a.insert_text(s, 0, "😀A ")
    a.insert_paragraph_break(s, 3)
    b.insert_text(s, 11, " B")
    b.format_text(s, 0, 5, bold=True)
    b.add_text_box(0, x=0, y=0, width=1, height=1, text="from b")
    a.apply_update(b.diff(a.state_vector()))
    b.apply_update(a.diff(b.state_vector()))
    assert a.story(s).text == b.story(s).text
    assert "😀A" in a.story(s).text and a.story(s).text.endswith(" B")
    assert layout(a) == layout(b)
    assert a.state_vector() == b.state_vector()


class _Growing:
    """A value whose float conversion adds a key to the dict being read."""

    def __init__(self, target):
        self.target = target

    def __float__(self):
        self.target["adj2"] = 0.1
        return 0.5


def test_adjustments_are_read_whole_before_the_slide(deck):
    shape = deck.add_shape(0, "roundRect", x=0, y=0, width=10, height=10).shape_id
    # A bad value is reported before a slide that does not exist.
    with pytest.raises(TypeError, match="adjustments"):
        deck.set_shape_adjust(99, shape, {"adj": "x"})
    adjustments = {"adj": None}
    adjustments["adj"] = _Growing(adjustments)
    with pytest.raises(BaseException) as info:
        deck.set_shape_adjust(0, shape, adjustments)
    assert not isinstance(info.value, Exception)
    assert str(info.value) == "dictionary changed size during iteration"
    assert deck[0].shapes[-1].adjustments == {"adj": 0.16667}
