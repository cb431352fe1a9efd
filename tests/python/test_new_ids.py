"""Ids that edits make ("{prefix}:{client id}:{counter}") share their form with the slide ids of
opening ("slide:{position}:{reference id}"). A new record never takes an id the document holds
or held: the edit draws the next counter value instead, so it neither fails nor overwrites a
record."""

import pytest

import _quorvel_pptx as qp
from deck_fixtures import CORPUS, CORPUS_MISSING

# Three slides with the reference ids 256, 257 and 258: "slide:1:257" is the second slide's id.
SLIDES = CORPUS / "sld-slides.pptx"


def opened(data, collaborative):
    return qp.Presentation.open_collaborative(data, client_id=1) if collaborative else qp.Presentation.open(data)


@pytest.mark.skipif(not SLIDES.is_file(), reason=CORPUS_MISSING)
@pytest.mark.parametrize("collaborative", [False, True], ids=["standalone", "collaborative"])
def test_many_inserted_slides_pass_the_opening_ids(collaborative):
    data = SLIDES.read_bytes()
    deck = opened(data, collaborative)
    assert deck.client_id == 1
    first = deck.slide_ids
    assert "slide:1:257" in first
    records = [(s.id, s.part_path, len(s.shapes)) for s in deck.snapshot().slides]

    made = [deck.insert_slide(len(first) + i).slide_id for i in range(300)]
    assert len(set(made)) == 300
    assert not set(made) & set(first)
    ids = deck.slide_ids
    assert ids == first + made
    # The opening slides kept their records.
    assert [(s.id, s.part_path, len(s.shapes)) for s in deck.snapshot().slides][: len(first)] == records

    again = qp.Presentation.open(deck.save())
    assert len(again.slide_ids) == len(first) + 300
    if collaborative:
        peer = qp.Presentation.open_collaborative(data, client_id=2)
        peer.apply_update(deck.state_as_update())
        assert peer.slide_ids == ids


@pytest.mark.skipif(not SLIDES.is_file(), reason=CORPUS_MISSING)
def test_removed_record_keeps_its_id_for_undo():
    """Undoing the removal of an opening slide brings it back under its own id, which slides made
    in between (here outside the undo history) did not take."""
    deck = qp.Presentation.open(SLIDES.read_bytes())
    deck.delete_slide("slide:1:257")
    deck.add_undo_barrier()
    deck.origin = "agent"
    made = [deck.insert_slide(2).slide_id for _ in range(260)]
    deck.origin = "local"
    assert "slide:1:257" not in made
    assert deck.undo()
    ids = deck.slide_ids
    assert ids[:2] == ["slide:0:256", "slide:1:257"] and len(ids) == 263
    assert len(set(ids)) == 263
