"""Collaboration between replicas, in one process. Every replica opens the same file bytes with
open_collaborative (its own client id, generated unless given), so all start from the same
deck without exchanging anything. Then:

- after a local edit, send the peers deck.diff(state vector taken before the edit): exactly
  the edit, as a Yjs v1 update;
- on receiving an update, deck.apply_update(update); send nothing back for it (a relay, or the
  host, forwards it to the other peers unchanged);
- to catch up (on connecting, or after a gap), send your state_vector(); the peer answers with
  diff(that vector), which carries everything you lack.

A pycrdt (or Yjs) document joins from nothing with state_as_update() and edits the same shared
types ("pptx:stories" holds each story as text).

    python3 examples/collaborate.py [deck.pptx] [output folder]
"""
import sys
import tempfile
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"
OUT = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(tempfile.mkdtemp(prefix="quorvel-"))

data = DECK.read_bytes()
alice = qp.Presentation.open_collaborative(data, client_id=101)
bob = qp.Presentation.open_collaborative(data, client_id=202)
assert alice.state_vector() == bob.state_vector()  # same bytes, same starting state


def edit_and_send(deck, peers, edit):
    """Runs `edit` on `deck` and hands the resulting update to every peer."""
    before = deck.state_vector()
    edit(deck)
    update = deck.diff(before)
    for peer in peers:
        peer.apply_update(update)
    return update


def first_story_id(deck):
    return next((shape.stories[0].id for slide in deck for shape in slide.shapes if shape.stories), None)


if first_story_id(alice) is None:
    # A deck without text: alice gives it a text box (on a new slide if it has none), bob takes it.
    print(f"{DECK.name}: no shape holds text; alice adds a text box to type into")
    if len(alice) == 0:
        edit_and_send(alice, [bob], lambda d: d.insert_slide(0))
    edit_and_send(alice, [bob], lambda d: d.add_text_box(0, x=0, y=0, width=914400, height=914400, text="Notes"))
story_id = first_story_id(alice)

update = edit_and_send(alice, [bob], lambda d: d.insert_text(story_id, 0, "Alice: "))
print("alice's edit travels as", len(update), "bytes")
edit_and_send(bob, [alice], lambda d: d.insert_slide(len(d)))

# Concurrent edits: both edit before either hears of the other; each then applies the other's
# update, and both arrive at the same deck.
sv_alice, sv_bob = alice.state_vector(), bob.state_vector()
alice.insert_text(story_id, 0, "[A]")
bob.insert_text(story_id, 0, "[B]")
from_alice, from_bob = alice.diff(sv_alice), bob.diff(sv_bob)
bob.apply_update(from_alice)
alice.apply_update(from_bob)
print("alice:", repr(alice.story(story_id).text))
print("bob:  ", repr(bob.story(story_id).text))
assert alice.story(story_id).text == bob.story(story_id).text
assert alice.slide_ids == bob.slide_ids

# Catching up: a diff against a state vector that already has everything carries nothing new.
assert bob.diff(alice.state_vector()) == bob.diff(bob.state_vector())

# A pycrdt peer.
try:
    import pycrdt
except ImportError:
    print("pycrdt is not installed: no pycrdt peer")
else:
    doc: pycrdt.Doc = pycrdt.Doc(client_id=303)
    doc.apply_update(alice.state_as_update())
    stories = doc.get("pptx:stories", type=pycrdt.Map)
    before = doc.get_state()
    stories[story_id].insert(0, "pycrdt: ")
    change = doc.get_update(before)
    alice.apply_update(change)
    bob.apply_update(change)
    print("after the pycrdt peer:", repr(alice.story(story_id).text))
    assert alice.story(story_id).text.startswith("pycrdt: ")

# Standalone decks refuse to exchange: their edits would silently diverge.
try:
    qp.Presentation.open(data).state_vector()
except qp.NotCollaborativeError as error:
    print("open() deck:", str(error)[:60], "...")

alice.save_path(OUT / "alice.pptx")
bob.save_path(OUT / "bob.pptx")
assert (OUT / "alice.pptx").read_bytes() == (OUT / "bob.pptx").read_bytes()
print("both replicas save the same file")
