"""Collaboration sessions that cannot fork silently: a deck reopened from a save of the session,
or opened from another file, is another session whose updates are refused both ways; a session
kept across a restart (the original bytes plus the persisted state) rejoins without doubling;
two replicas under one client id are told so."""

import json

import pytest

import _quorvel_pptx as qp
from deck_fixtures import build

DATA = build([["Hello world", "Second box"], ["Another slide"]])
OTHER = build([["Other file text", "Its second box"], ["More"]])


def story_of(deck):
    return deck[0].shapes[0].stories[0].id


def text_of(deck):
    return deck.story(story_of(deck)).text


def observed(deck):
    """Everything a refusal must leave as it was."""
    return ([s.text for s in deck], deck.state_vector(), deck.state_as_update(), deck.version(), deck.can_undo,
            deck.is_edited)


def edit(deck, index, text):
    """Types `text` and returns exactly that edit as an update."""
    before = deck.state_vector()
    deck.insert_text(story_of(deck), index, text)
    return deck.diff(before)


def sync(a, b):
    to_b, to_a = a.diff(b.state_vector()), b.diff(a.state_vector())
    b.apply_update(to_b)
    a.apply_update(to_a)


def refused(deck, update):
    before = observed(deck)
    with pytest.raises(qp.InvalidUpdateError) as error:
        deck.apply_update(update)
    assert observed(deck) == before
    return str(error.value)


def converged_pair():
    a = qp.Presentation.open_collaborative(DATA, client_id=11)
    b = qp.Presentation.open_collaborative(DATA, client_id=22)
    edit(a, 0, "Aedit ")
    edit(b, 0, "Bedit ")
    sync(a, b)
    assert text_of(a) == text_of(b)
    return a, b


@pytest.mark.parametrize("same_id", [True, False], ids=["old id", "new id"])
def test_a_deck_reopened_from_its_save_is_another_session(same_id):
    a, b = converged_pair()
    a2 = qp.Presentation.open_collaborative(a.save(), client_id=11 if same_id else 33)
    assert text_of(a2) == text_of(b)
    message = refused(b, a2.diff(b.state_vector()))
    assert "made on another opening of the deck" in message
    assert "made on another opening of the deck" in refused(a2, b.diff(a2.state_vector()))
    assert text_of(a2).count("Aedit") == 1 and len(a2) == len(b) == 2
    # Its later edit at the start of a story names its opening and is refused for the same reason.
    message = refused(b, edit(a2, 0, "later "))
    assert "made on another opening of the deck" in message and "sourceId" not in message
    # One typed inside that refused edit names only its own client. Under a new id it waits for
    # the refused edit, for ever; the refusal left no trace that would refuse it. (Under the old id
    # it cannot be told from the old replica's next edit: the guide says never to reopen so.)
    if not same_id:
        before = observed(b)[:-1]
        b.apply_update(edit(a2, 3, "later "))
        assert observed(b)[:-1] == before


def test_an_update_from_another_file_is_refused():
    intruder = qp.Presentation.open_collaborative(OTHER, client_id=5)
    intruder_peer = qp.Presentation.open_collaborative(OTHER, client_id=6)
    deck = qp.Presentation.open_collaborative(DATA, client_id=7)
    assert "made on another opening of the deck" in refused(deck, edit(intruder, 0, "INTRUDER "))
    assert "INTRUDER" not in text_of(deck)
    refused(deck, intruder.state_as_update())
    # A peer of that deck types inside the refused edit: its edits name only the two peers'
    # changes, nothing that tells another session, and the refusals before leave no trace, so
    # they wait like any early update (for ever).
    intruder_peer.apply_update(intruder.state_as_update())
    before = observed(deck)[:-1]  # but `is_edited`, which an update taken sets
    for index, text in ((0, "one "), (6, "two "), (2, "in ")):
        deck.apply_update(edit(intruder_peer, index, text))
        assert observed(deck)[:-1] == before
    # The deck still works with its own session, and a genuine peer under the intruder's id (6)
    # is heard.
    for client in (8, 6):
        peer = qp.Presentation.open_collaborative(DATA, client_id=client)
        peer.apply_update(deck.state_as_update())
        deck.apply_update(edit(peer, 0, "Peer "))
        assert text_of(deck) == text_of(peer)


def test_a_session_kept_across_a_restart_rejoins_without_doubling():
    a, b = converged_pair()
    persisted = a.state_as_update()
    del a
    edit(b, 0, "meanwhile ")
    back = qp.Presentation.open_collaborative(DATA)  # the original bytes, a fresh client id
    back.apply_update(persisted)
    sync(back, b)
    assert text_of(back) == text_of(b)
    assert [text_of(back).count(word) for word in ("Aedit", "Bedit", "meanwhile")] == [1, 1, 1]
    assert len(back) == len(b) == 2
    edit(back, 0, "again ")
    sync(back, b)
    assert text_of(back) == text_of(b) and back.save() == b.save()


def test_a_shared_client_id_is_detected():
    a = qp.Presentation.open_collaborative(DATA, client_id=1)
    b = qp.Presentation.open_collaborative(DATA, client_id=1)
    edit(a, 0, "Bob ")
    edit(b, 0, "Dup Dup ")
    message = refused(a, b.diff(a.state_vector()))
    assert "client id 1 that this deck did not make" in message
    assert "reopen: open the original bytes of the session with a fresh client id and apply this deck's " \
           "state_as_update()" in message
    assert a.client_id != 1 and f"client id {a.client_id} from now on" in message
    # Its next edits go under the fresh id and reach a peer of its own.
    c = qp.Presentation.open_collaborative(DATA, client_id=3)
    sync(a, c)
    edit(a, 0, "Next ")
    sync(a, c)
    assert text_of(a) == text_of(c) and "Next Bob " in text_of(c)
    # The other replica's changes under the shared id stay refused; the id moves only once.
    fresh = a.client_id
    assert "client id 1" in refused(a, b.state_as_update())
    assert a.client_id == fresh


def holds_nothing(deck):
    """Batches are refused while updates are held."""
    request = json.dumps({"expectVersion": deck.version(), "steps": []})
    return json.loads(deck.validate_edits_json(request))["ok"]


def test_an_old_session_update_naming_only_its_peers_is_held_and_the_refused_exchange_names_it():
    # Typing in a text box the session added names only the session's own changes: in a deck
    # reopened from the session's save it reads as an early update of an unknown peer, and waits.
    # The old peer's updates that name its opening are refused and name the held update; reopening
    # as they say leaves it behind.
    a, b = converged_pair()
    a.add_text_box(0, x=100, y=100, width=2000, height=500, text="box")
    sync(a, b)
    saved = b.save()
    box = a[0].shapes[-1].stories[0].id
    before = a.state_vector()
    a.insert_text(box, 3, " more")
    typed = a.diff(before)
    b2 = qp.Presentation.open_collaborative(saved, client_id=33)
    before = observed(b2)[:-1]
    b2.apply_update(typed)
    assert observed(b2)[:-1] == before and not holds_nothing(b2)
    # The old peer's next edit, and its answer to the exchange, are refused and name the held
    # update: they write under the client id it is held for.
    for update in (edit(a, 15, "again"), a.diff(b2.state_vector())):
        message = refused(b2, update)
        assert "made on another opening of the deck" in message
        assert "this deck holds 1 update of a client id this update writes under (client 11, clocks " in message
        assert "open the bytes this deck was opened from with a fresh client id and apply this deck's " \
               "state_as_update()" in message
    assert not holds_nothing(b2)
    b3 = qp.Presentation.open_collaborative(saved)
    b3.apply_update(b2.state_as_update())
    assert holds_nothing(b3) and text_of(b3) == text_of(b2) == text_of(b)
    # A refusal of another opening that completes nothing held says nothing of held updates.
    assert "this deck holds" not in refused(b3, a.diff(b3.state_vector()))


def test_a_collision_spliced_into_a_third_replica_heals_as_the_refusal_says():
    # Two replicas write under client id 1; a third takes both histories spliced. The deck that
    # detects the collision refuses the third replica's diffs; the other replica and the third
    # reopen from the original bytes with fresh ids and the refusing deck's state, and from then
    # on the three converge.
    a = qp.Presentation.open_collaborative(DATA, client_id=1)
    b = qp.Presentation.open_collaborative(DATA, client_id=1)
    c = qp.Presentation.open_collaborative(DATA, client_id=3)
    edit(a, 0, "Alpha ")
    sync(a, c)
    edit(b, 0, "Beta beta ")
    c.apply_update(b.diff(c.state_vector()))
    assert "client id 1" in refused(a, c.diff(a.state_vector()))
    edit(c, 0, "Gamma ")
    assert "client id 1" in refused(a, c.diff(a.state_vector()))
    healed = []
    for _ in (b, c):
        replica = qp.Presentation.open_collaborative(DATA)
        replica.apply_update(a.state_as_update())
        healed.append(replica)
    b, c = healed
    edit(b, 0, "Beta again ")
    edit(c, 0, "Gamma again ")
    for x, y in ((a, b), (a, c), (b, c)):
        sync(x, y)
    assert text_of(a) == text_of(b) == text_of(c)
    assert all(word in text_of(a) for word in ("Alpha", "Beta again", "Gamma again"))
    assert a.save() == b.save() == c.save()
