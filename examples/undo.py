"""Undo and redo. Local edits less than 500 ms apart merge into one undo step, so a script that
makes several quick edits undoes them together; add_undo_barrier() closes the current step so
the next edit starts a new one. Edits made with origin "agent", "remote" or "system" and
updates from peers never enter the undo stack; an edit batch is one step of its own.

    python3 examples/undo.py [deck.pptx]
"""
import sys
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"

deck = qp.Presentation.open_path(DECK)
# The first story of the deck's slides: none where no shape holds text, or the deck has no slides.
story_id = next((shape.stories[0].id for slide in deck for shape in slide.shapes if shape.stories), None)
if story_id is None:
    print(f"{DECK.name}: no shape holds text, so there is nothing to undo")
    sys.exit()
original = deck.story(story_id).text

# Two quick edits: one undo step.
deck.insert_text(story_id, 0, "A")
deck.insert_text(story_id, 0, "B")
assert deck.undo() is True
print("after one undo of two quick edits:", repr(deck.story(story_id).text))
assert deck.story(story_id).text == original

# The same two edits with a barrier between them: two steps.
deck.insert_text(story_id, 0, "A")
deck.add_undo_barrier()
deck.insert_text(story_id, 0, "B")
deck.undo()
print("after one undo with a barrier:", repr(deck.story(story_id).text))
assert deck.story(story_id).text == "A" + original
assert deck.redo() is True and deck.story(story_id).text == "BA" + original
deck.undo()
deck.undo()
assert deck.story(story_id).text == original and not deck.can_undo and deck.can_redo

# Undo and redo are edits of the deck too: the version token moves with them.
print("version:", deck.version(), "edited:", deck.is_edited)

# An agent's edits are not the user's to undo.
deck.origin = "agent"
deck.insert_text(story_id, 0, "[bot] ")
deck.origin = "local"
assert deck.undo() is False
print("agent edit kept after undo:", repr(deck.story(story_id).text))
