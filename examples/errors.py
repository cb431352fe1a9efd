"""Limits and errors. Every engine error is a PptxError subclass (ParseError, RangeError,
RenderError, InvalidUpdateError, CollaborativeStateError, NotCollaborativeError,
StaleProposalError; ExportError is declared but exports report refusals in their result); bad
arguments raise Python's TypeError, OverflowError, ValueError, KeyError or IndexError. Methods that take a JSON request raise ValueError only for text that is not a
readable request; a request the deck refuses comes back as JSON with "ok": false and a code.
A failed call changes nothing.

    python3 examples/errors.py [deck.pptx]
"""
import json
import sys
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"
data = DECK.read_bytes()


def show(what, call):
    try:
        result = call()
    except (qp.PptxError, ValueError, TypeError, KeyError, IndexError, OSError) as error:
        print(f"{what:<28} {type(error).__name__}: {error}")
        return error
    print(f"{what:<28} returned {str(result)[:90]}")
    return result


# Opening: damaged packages raise ParseError; `limits` bounds what one opening may read.
show("not a package", lambda: qp.Presentation.open(b"not a zip"))
show("over a limit", lambda: qp.Presentation.open(data, limits={"max_shapes": 1}))
show("unknown limit name", lambda: qp.Presentation.open(data, limits={"shapes": 1}))  # type: ignore[arg-type]
show("missing file", lambda: qp.Presentation.open_path(DECK.with_name("missing.pptx")))

deck = qp.Presentation.open(data, limits={"max_xml_bytes": 64 << 20, "max_shapes": 10000})
version = deck.version()
show("slide index", lambda: deck[len(deck)])
show("slide id", lambda: deck["slide:no-such"])
show("story id", lambda: deck.story("story:no-such"))
# The calls below need a story and a shape; a deck without them says which it lacks.
story_id = next((shape.stories[0].id for slide in deck for shape in slide.shapes if shape.stories), None)
target = next(((slide.id, shape.id) for slide in deck for shape in slide.shapes), None)
if story_id is None:
    print(f"{'offset past the end':<28} not tried: no shape of this deck holds text")
else:
    text_id: str = story_id
    show("offset past the end", lambda: deck.insert_text(text_id, 10**6, "x"))
if target is None:
    print(f"{'colour':<28} not tried: this deck has no shapes")
else:
    slide_id, shape_id = target
    show("colour", lambda: deck.set_shape_fill(slide_id, shape_id, "red"))
show("not JSON", lambda: deck.apply_edits_json("{"))

# A refused batch is a JSON result, not an exception (the step count is checked before the steps
# are read, so the ids here need not exist).
too_many = {"expectVersion": deck.version(),
            "steps": [{"op": "deleteText", "target": {"kind": "range", "slideId": "slide:any", "shapeId": "x",
                                                       "storyId": story_id or "story:any", "start": 0, "end": 0}}] * 129}
refused = json.loads(deck.apply_edits_json(json.dumps(too_many)))
print(f"{'129 steps':<28} ok={refused['ok']} code={refused['failure']['code']}: {refused['failure']['message']}")
show("render without fonts", lambda: deck.render_png(0))
show("exchange, not collaborative", lambda: deck.state_vector())
replica = qp.Presentation.open_collaborative(data)
show("damaged update", lambda: replica.apply_update(b"\x00\x00\x01"))
show("update over the cap", lambda: replica.apply_update(bytes(qp.MAX_COLLABORATION_BYTES + 1)))

# Nothing above changed the deck.
assert deck.version() == version and not deck.is_edited
print("deck unchanged:", deck.version())
