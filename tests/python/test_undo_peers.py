"""Undo under concurrency as a peer sees it: a step that would leave a shape record without a
member the deck needs gets the member back in the step itself, so the peers receive one update
and read the deck the undoing replica shows."""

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
