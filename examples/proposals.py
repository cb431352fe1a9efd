"""Proposals: an agent files edits for review instead of editing the deck. propose_json stages
them on a scratch copy and files them as "p1", "p2", ... (at most 64 pending); the host lists
them, previews or renders the staged result, and accepts (one undo step) or rejects. Proposal
edits are tagged by "type" and address stories by id with UTF-16 offsets; unlike a batch, each
edit applies to the deck as the edits before it left it. Acceptance refuses, with
StaleProposalError, a proposal whose targets changed since it was filed, unless force=True.
Proposals are never saved or sent to peers.

    python3 examples/proposals.py [deck.pptx]
"""
import json
import sys
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"




def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2  # offsets count UTF-16 code units


def first_text(deck):
    """The slide, story and UTF-16 start of the first paragraph in the deck that holds text."""
    for slide in deck:
        for shape in slide.shapes:
            for story in shape.stories:
                start = 0
                for paragraph in story.paragraphs:
                    if paragraph.text:
                        return slide, story, start
                    start += utf16_len(paragraph.text) + 1  # and its paragraph mark
    return None


deck = qp.Presentation.open_path(DECK)
found = first_text(deck)
if found is None:
    print(f"{DECK.name}: no paragraph holds text, so there is nothing to propose an edit of")
    sys.exit()
slide, story, start = found
index = next(i for i, p in enumerate(story.paragraphs) if p.text)
first = story.paragraphs[index].text
first_units = utf16_len(first)

filed = json.loads(deck.propose_json(json.dumps({
    "agentId": "copy-editor",
    "note": "Shout the first paragraph",
    "edits": [
        {"type": "replaceText", "storyId": story.id, "start": start, "end": start + first_units, "text": first.upper()},
        {"type": "setSlideNotes", "slideId": slide.id, "text": "Proposed by the copy editor"},
    ],
})))
print("filed", filed["id"], "by", filed["agentId"])
for change in filed["changes"]:  # each changed shape or slide, before and after
    print("   ", change.get("shapeId") or change.get("slideId"), repr(change.get("oldText")), "->", repr(change.get("newText")))
assert deck.story(story.id).text == story.text  # the live deck is untouched

print("pending:", [p["id"] for p in json.loads(deck.proposals_json())])
preview = json.loads(deck.preview_proposal_json(filed["id"]))
print("preview keys:", sorted(preview))
try:
    staged = deck.render_proposal(filed["id"], slide.id)  # the display list of the staged slide
    print("staged slide laid out:", staged)
except qp.RenderError as error:
    print("render_proposal needs fonts too:", error)

deck.accept_proposal(filed["id"])
print("accepted:", repr(deck.story(story.id).paragraphs[index].text))
assert deck.story(story.id).paragraphs[index].text == first.upper()

# A second proposal goes stale when its target changes before acceptance.
second = json.loads(deck.propose_json(json.dumps({
    "agentId": "copy-editor",
    "edits": [{"type": "replaceText", "storyId": story.id, "start": start,
               "end": start + utf16_len(first.upper()[0]), "text": "#"}],
})))
deck.insert_text(story.id, start, "> ")
try:
    deck.accept_proposal(second["id"])
except qp.StaleProposalError as error:
    print("stale:", error)
deck.reject_proposal(second["id"])
assert json.loads(deck.proposals_json()) == []
deck.undo()  # the insert
deck.undo()  # the accepted proposal: one step
assert deck.story(story.id).paragraphs[index].text == first
