"""Find and replace with find_text_json and apply_edits_json.

find_text_json({"text", "within"?, "limit"?}) returns every exact, case-sensitive occurrence
(overlapping ones included) as a UTF-16 range of a story, at most "limit" of them (default 100,
at most 10000) with "truncated" set when there were more. apply_edits_json takes a request:
{"expectVersion": deck.version(), "steps": [...]}, at most 128 steps. Every range in a request
refers to the deck as it was at expectVersion; steps of one story must not overlap, and the
batch applies text changes from the end of each story to its start, so no offset needs shifting
for the changes before it (list them back to front if you apply them one by one yourself). A
batch applies whole or not at all, as one undo step; a refusal comes back as
{"ok": false, "failure": {"code", "message", ...}} and changes nothing.

    python3 examples/find_replace.py [deck.pptx] [output folder] [word] [replacement]
"""
import json
import sys
import tempfile
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"
OUT = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(tempfile.mkdtemp(prefix="quorvel-"))
WORD = sys.argv[3] if len(sys.argv) > 3 else "Revenue"
REPLACEMENT = sys.argv[4] if len(sys.argv) > 4 else "Income"
MAX_STEPS = 128


def replace_steps(matches, text):
    """One replaceText step per match, dropping a match that overlaps the one kept before it in
    the same story (find_text_json reports overlapping occurrences; a batch refuses them)."""
    steps, last_end = [], {}
    for match in matches:
        target = dict(match["range"], kind="range")
        if target["start"] < last_end.get(target["storyId"], 0):
            continue
        last_end[target["storyId"]] = target["end"]
        steps.append({"op": "replaceText", "target": target, "text": text})
    return steps


def replace_everywhere(deck, word, replacement):
    """Replaces every occurrence of `word`, in batches of at most 128 steps; returns the count."""
    if word in replacement:
        raise ValueError("the replacement contains the word, so this loop would find it again")
    done = 0
    while True:
        found = json.loads(deck.find_text_json(json.dumps({"text": word, "limit": MAX_STEPS})))
        steps = replace_steps(found["matches"], replacement)
        if not steps:
            return done
        request = {"expectVersion": deck.version(), "steps": steps}
        result = json.loads(deck.apply_edits_json(json.dumps(request)))
        if not result["ok"]:
            if result["failure"]["code"] == "stale-version":
                continue  # the deck changed since the find: find again
            raise RuntimeError(result["failure"])
        done += len(steps)


deck = qp.Presentation.open_path(DECK)
found = json.loads(deck.find_text_json(json.dumps({"text": WORD})))
print(f"{len(found['matches'])} occurrence(s) of {WORD!r} at version {found['version']}:")
for match in found["matches"]:
    print("   ", match["range"])

# A request made against an older version is refused as stale, and nothing changes.
if found["matches"]:
    steps = replace_steps(found["matches"], REPLACEMENT)
    story = found["matches"][0]["range"]["storyId"]
    deck.insert_text(story, 0, "* ")  # any edit moves the version
    stale = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": found["version"], "steps": steps})))
    print("stale request:", stale["failure"]["code"], "-", stale["failure"]["message"])
    deck.undo()

# A dry run says what would change; then replace for real.
dry = json.loads(deck.validate_edits_json(json.dumps(
    {"expectVersion": deck.version(), "steps": replace_steps(json.loads(deck.find_text_json(
        json.dumps({"text": WORD})))["matches"], REPLACEMENT)})))
print("validate:", dry["ok"], "would apply:", dry.get("wouldApply"))
count = replace_everywhere(deck, WORD, REPLACEMENT)
print(f"replaced {count} occurrence(s); now:", [slide.text for slide in deck])
assert not json.loads(deck.find_text_json(json.dumps({"text": WORD})))["matches"]

# A search target names the one occurrence of a text inside one story, instead of a range.
if count:
    first = json.loads(deck.find_text_json(json.dumps({"text": REPLACEMENT})))["matches"][0]["range"]
    within = {key: first[key] for key in ("slideId", "shapeId", "storyId")}
    step = {"op": "formatText", "target": {"kind": "search", "within": within, "text": REPLACEMENT},
            "patch": {"bold": True}}
    result = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": [step]})))
    print("bold by search target:", result["ok"] or result["failure"])
deck.save_path(OUT / "replaced.pptx")
