"""The direct text methods refuse what an edit batch refuses: an offset between the two UTF-16
units of a character beyond the BMP, an insertion or paragraph break inside a field, and a
format or deletion of part of a field. A refusal changes nothing, takes no identifier and leaves the saved
deck as it was; the edits next to a field or a pair are accepted and the save keeps the field."""

import io
import zipfile

import pytest

import _quorvel_pptx as qp
from deck_fixtures import add_slide_number_field

pptx = pytest.importorskip("pptx")
from pptx.util import Inches  # noqa: E402


def build_deck():
    """Paragraphs "Slide " + field "12" + " of" ([0, 11), field [6, 8)) and U+1D11E "x"
    ([12, 15), the pair at 12 and 13)."""
    prs = pptx.Presentation()
    s = prs.slides.add_slide(prs.slide_layouts[6])
    tf = s.shapes.add_textbox(Inches(1), Inches(1), Inches(6), Inches(2)).text_frame
    p0 = tf.paragraphs[0]
    before = p0.add_run()
    before.text = "Slide "
    p0.add_run().text = " of"
    add_slide_number_field(before)
    tf.add_paragraph().add_run().text = "\U0001D11Ex"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


DATA = build_deck()
STORY = "story:slide:0:256:shape:0:0"
FIELD = "text cannot be inserted inside a field"
PART_OF_FIELD = "formatting part of a field would unbind it"
PAIR = "range offsets must not split a surrogate pair"
DELETE_PART = "deleting part of a field would unbind it"

REFUSED = [
    ("insert inside a field", lambda d: d.insert_text(STORY, 7, "x"), ValueError, FIELD),
    ("empty insert inside a field", lambda d: d.insert_text(STORY, 7, ""), ValueError, FIELD),
    ("break inside a field", lambda d: d.insert_paragraph_break(STORY, 7), ValueError, FIELD),
    ("format from inside a field", lambda d: d.format_text(STORY, 7, 9, bold=True), ValueError, PART_OF_FIELD),
    ("format into a field", lambda d: d.format_text(STORY, 0, 7, italic=True), ValueError, PART_OF_FIELD),
    ("delete part of a field", lambda d: d.delete_text(STORY, 6, 7), ValueError, DELETE_PART),
    ("delete into a field", lambda d: d.delete_text(STORY, 5, 7), ValueError, DELETE_PART),
    ("insert inside a pair", lambda d: d.insert_text(STORY, 13, "x"), qp.RangeError, PAIR),
    ("break inside a pair", lambda d: d.insert_paragraph_break(STORY, 13), qp.RangeError, PAIR),
    ("delete from inside a pair", lambda d: d.delete_text(STORY, 13, 15), qp.RangeError, PAIR),
    ("delete into a pair", lambda d: d.delete_text(STORY, 12, 13), qp.RangeError, PAIR),
    ("format from inside a pair", lambda d: d.format_text(STORY, 13, 14, bold=True), qp.RangeError, PAIR),
]


@pytest.mark.parametrize("name,call,exc,message", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_direct_edits_change_nothing(name, call, exc, message):
    deck = qp.Presentation.open(DATA)
    version = deck.version()
    with pytest.raises(exc) as raised:
        call(deck)
    assert raised.value.args[0] == message
    assert deck.version() == version and not deck.is_edited
    assert deck.save() == DATA
    # No identifier was taken: the first one made now is counter value 0.
    box = deck.add_text_box(0, x=0, y=0, width=914400, height=914400)
    assert box.shape_id == "shape:1:0"


ACCEPTED = [
    ("insert before a field", lambda d: d.insert_text(STORY, 6, "#"), "Slide #12 of"),
    ("insert after a field", lambda d: d.insert_text(STORY, 8, "!"), "Slide 12! of"),
    ("format the whole field", lambda d: d.format_text(STORY, 6, 8, bold=True), "Slide 12 of"),
    ("format across the paragraph", lambda d: d.format_text(STORY, 0, 11, bold=True), "Slide 12 of"),
    ("break before a field", lambda d: d.insert_paragraph_break(STORY, 6), "12 of"),
    ("delete the pair", lambda d: d.delete_text(STORY, 12, 14), None),
    ("insert after the pair", lambda d: d.insert_text(STORY, 14, "y"), None),
]


@pytest.mark.parametrize("name,call,field_paragraph", ACCEPTED, ids=[r[0] for r in ACCEPTED])
def test_edits_beside_fields_and_pairs_are_accepted_and_keep_the_field(name, call, field_paragraph):
    etree = pytest.importorskip("lxml.etree")
    deck = qp.Presentation.open(DATA)
    call(deck)
    assert deck.is_edited
    with zipfile.ZipFile(io.BytesIO(deck.save())) as z:
        slide = etree.fromstring(z.read("ppt/slides/slide1.xml"))
    a = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
    fields = slide.findall(f".//{a}fld")
    assert [f.get("type") for f in fields] == ["slidenum"]
    if field_paragraph is not None:
        para = fields[0].getparent()
        assert "".join(t.text or "" for t in para.iter(f"{a}t")) == field_paragraph


def test_a_whole_field_may_be_deleted():
    etree = pytest.importorskip("lxml.etree")
    deck = qp.Presentation.open(DATA)
    assert deck.delete_text(STORY, 6, 8).text == "12"
    with zipfile.ZipFile(io.BytesIO(deck.save())) as z:
        slide = etree.fromstring(z.read("ppt/slides/slide1.xml"))
    a = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
    assert slide.findall(f".//{a}fld") == []
    assert "".join(t.text or "" for t in slide.iter(f"{a}t")).startswith("Slide  of")


def test_argument_errors_report_before_the_shared_checks():
    deck = qp.Presentation.open(DATA)
    with pytest.raises(ValueError, match="character U\\+0001 cannot be stored"):
        deck.insert_text(STORY, 7, "\x01")
    with pytest.raises(ValueError, match='color "red" must be a six-digit hex value'):
        deck.format_text(STORY, 7, 9, color="red")
    with pytest.raises(qp.RangeError, match="index 99 is outside length 16; text is inserted at 0 to 15"):
        deck.insert_text(STORY, 99, "x")
    with pytest.raises(KeyError, match="story"):
        deck.insert_text("story:nope", 7, "x")


def test_pairs_are_kept_whole_in_stories_without_fields():
    # No field in the source: the offsets are checked in the story's own characters. Two pairs
    # in two runs of their own ("a" + U+1D11E, then U+1F600 bold), a break, and a typed pair.
    prs = pptx.Presentation()
    s = prs.slides.add_slide(prs.slide_layouts[6])
    p = s.shapes.add_textbox(Inches(1), Inches(1), Inches(6), Inches(2)).text_frame.paragraphs[0]
    p.add_run().text = "a\U0001D11E"
    bold = p.add_run()
    bold.text = "\U0001F600"
    bold.font.bold = True
    out = io.BytesIO()
    prs.save(out)
    deck = qp.Presentation.open(out.getvalue())
    story = deck[0].shapes[0].stories[0].id
    deck.insert_text(story, 5, "\U0001F680")  # after both pairs: units 5 and 6
    for refused in (lambda: deck.insert_text(story, 2, "x"), lambda: deck.insert_text(story, 4, "x"),
                    lambda: deck.insert_paragraph_break(story, 6), lambda: deck.delete_text(story, 1, 2),
                    lambda: deck.format_text(story, 4, 7, italic=True)):
        with pytest.raises(qp.RangeError) as raised:
            refused()
        assert raised.value.args[0] == PAIR
    assert deck.story(story).text == "a\U0001D11E\U0001F600\U0001F680"
    # Every offset between characters is accepted.
    for offset in (0, 1, 3, 5, 7):
        deck.insert_text(story, offset, "")
    deck.format_text(story, 3, 5, italic=True)
    deck.delete_text(story, 1, 3)
    assert deck.story(story).text == "a\U0001F600\U0001F680"


def pair_deck():
    """One text box of three paragraphs without fields: pairs inside runs, at a run's start and
    end, two in a row, a run of its own in bold between two pairs, and pairs after long stretches
    of ASCII (some a multiple of eight characters long)."""
    prs = pptx.Presentation()
    s = prs.slides.add_slide(prs.slide_layouts[6])
    tf = s.shapes.add_textbox(Inches(1), Inches(1), Inches(6), Inches(2)).text_frame
    tf.paragraphs[0].add_run().text = "a\U0001D11Eb"
    p1 = tf.add_paragraph()
    p1.add_run().text = "\U0001F600"
    bold = p1.add_run()
    bold.text = "x\U0001F600\U0001F600"
    bold.font.bold = True
    tf.add_paragraph().add_run().text = "plain 0123456789abcdefghij\U0001F600klmnopqr\U0001D11E" + "s" * 17
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def test_every_offset_of_a_story_without_fields_is_judged_as_its_text_says():
    """Before any edit, after typing (the deck then keeps where each paragraph starts) and after
    an undo, an offset is refused exactly where it falls between the two units of a character."""
    deck = qp.Presentation.open(pair_deck())
    story = deck[0].shapes[0].stories[0].id

    def check(when):
        units = deck.story(story).text.encode("utf-16-le")
        halves = [int.from_bytes(units[i:i + 2], "little") for i in range(0, len(units), 2)]
        for k in range(deck.story(story).length):
            splits = 0 < k < len(halves) and 0xDC00 <= halves[k] <= 0xDFFF
            try:
                deck.insert_text(story, k, "")
                refused = False
            except qp.RangeError as e:
                assert e.args[0] == PAIR
                refused = True
            assert refused == splits, (when, k)

    check("opened")
    deck.insert_text(story, 4, "y")  # the end of the first paragraph
    deck.insert_text(story, 0, "\U0001F600")
    check("typed")
    deck.undo()
    check("undone")
