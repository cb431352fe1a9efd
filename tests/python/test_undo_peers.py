"""Undo under concurrency as a peer sees it: a step that would leave a shape record without a
member the deck needs gets the member back in the step itself, so the peers receive one update
and read the deck the undoing replica shows."""

import io

import pytest

import _quorvel_pptx as qp
from deck_fixtures import build

pycrdt = pytest.importorskip("pycrdt")

DATA = build([["Hello world", "Second box"], ["Another slide"]])


def record_of(doc, shape_id):
    return {key: value for key, value in doc.get("pptx:shapes", type=pycrdt.Map)[shape_id].items()
            if not isinstance(value, (pycrdt.Map, pycrdt.Array, pycrdt.Text))}


def slides_of(deck):
    return [[(sh.id, sh.name, sh.x, sh.y, sh.width, sh.height, [st.text for st in sh.stories]) for sh in s.shapes]
            for s in deck.snapshot().slides]


def change_count(deck):
    return int(deck.version().rsplit("-", 1)[1])


def test_a_repaired_undo_is_one_update_that_a_peer_reads_as_the_same_deck():
    # Both replicas resize one shape at once and the undoing one wins: undoing its resize deletes
    # the winning size and cannot bring back the one before (both resizes deleted it).
    a = qp.Presentation.open_collaborative(DATA, client_id=1000)
    b = qp.Presentation.open_collaborative(DATA, client_id=10)
    shape = a[0].shapes[0].id
    a.resize_shape(0, shape, 1000, 2000)
    b.resize_shape(0, shape, 3000, 4000)
    to_a, to_b = b.diff(a.state_vector()), a.diff(b.state_vector())
    a.apply_update(to_a)
    b.apply_update(to_b)
    a.add_undo_barrier()
    peer = pycrdt.Doc(client_id=77)
    peer.apply_update(a.state_as_update())
    sv, count = a.state_vector(), change_count(a)

    assert a.undo()
    # Repaired: the size the deck showed before the step is written back, within the step.
    assert (a[0].shapes[0].width, a[0].shapes[0].height) == (1000, 2000)
    assert change_count(a) == count + 1
    peer.apply_update(a.diff(sv))
    ours = pycrdt.Doc()
    ours.apply_update(a.state_as_update())
    assert record_of(peer, shape) == record_of(ours, shape)
    assert {"width": 1000, "height": 2000}.items() <= record_of(peer, shape).items()
    # A replica that loads what the peer holds reads the deck the undoing replica shows, and so
    # does the other replica taking the undo's update.
    c = qp.Presentation.open_collaborative(DATA, client_id=500)
    c.apply_update(peer.get_update())
    b.apply_update(a.diff(b.state_vector()))
    assert slides_of(c) == slides_of(a) == slides_of(b)


def placeholder_deck():
    """Two title-and-content slides; the second also holds a text box of its own size. Their
    placeholders carry no box (0 by 0): they take theirs from the layout."""
    pptx = pytest.importorskip("pptx")
    from pptx.util import Inches

    prs = pptx.Presentation()
    for title in ("First", "Second"):
        slide = prs.slides.add_slide(prs.slide_layouts[1])
        slide.shapes.title.text = title
    prs.slides[1].shapes.add_textbox(Inches(1), Inches(5), Inches(3), Inches(1)).text_frame.text = "Own box"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def looks_of(deck):
    return [[(sh.id, sh.x, sh.y, sh.width, sh.height, sh.fill_color) for sh in s.shapes] for s in deck.snapshot().slides]


BOX = (160475, 648374, 829700, 647526)


# (the shape edited: its own box or the layout's, the edit, whether undoing it is taken)
UNDO_CASES = [
    # Back to 0 by 0: the placeholder takes its layout's box again, as the file has it.
    pytest.param(False, lambda d, s, sh: d.set_shape_rect(s, sh, *BOX), True, id="inherited-box-rect"),
    pytest.param(True, lambda d, s, sh: d.set_shape_rect(s, sh, *BOX), True, id="own-box-rect"),
    pytest.param(False, lambda d, s, sh: d.set_shape_fill(s, sh, "336699"), True, id="inherited-box-fill"),
]


def undo_cases():
    """Each case with the slide on and off A's order."""
    for case in UNDO_CASES:
        for off_order in (False, True):
            yield pytest.param(off_order, *case.values, marks=case.marks,
                               id=f"{case.id}-{'off' if off_order else 'on'}-order")


@pytest.mark.parametrize("off_order, own_box, edit, undone", list(undo_cases()))
def test_an_undo_is_taken_alike_wherever_the_slide_stands(off_order, own_box, edit, undone):
    # A edits a shape of slide 2; B moves slide 2, and only B's deletion-only update reaches A,
    # which then reads slide 2 off its order until the rest arrives. A's undo is taken or declined
    # as peers would take its update, whether or not the slide is on A's order at that moment; B
    # takes what A sends, and the replicas read alike.
    data = placeholder_deck()
    a = qp.Presentation.open_collaborative(data, client_id=20)
    b = qp.Presentation.open_collaborative(data, client_id=10)
    slide = a.snapshot().slides[1]
    shapes = {(sh.width > 0): sh for sh in slide.shapes}
    assert set(shapes) == {False, True}
    shape = shapes[own_box]
    opened = looks_of(a)

    sv_b = b.state_vector()
    edit(a, slide.id, shape.id)
    edited = looks_of(a)
    b.apply_update(a.diff(sv_b))
    a.add_undo_barrier()
    sv = b.state_vector()
    b.move_slide(slide.id, 0)
    moved = b.diff(sv)
    if off_order:
        a.apply_update(b.diff(b.state_vector()))
        assert slide.id not in a.slide_ids
    sv_to_b = b.state_vector()

    assert a.undo() is undone
    a.apply_update(moved)
    b.apply_update(a.diff(sv_to_b))
    assert a.slide_ids == b.slide_ids and a.slide_ids[0] == slide.id
    assert looks_of(a) == looks_of(b)
    expected = opened if undone else edited
    assert looks_of(a) == [expected[1], expected[0]]
