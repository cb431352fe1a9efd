"""Markdown and structured export. Both methods take an options JSON text ("{}" for the
defaults; keys includeNotes, includeComments, includeHiddenSlides, includeHiddenShapes,
includeFormatting, maxBlocks, maxBytes) and return a JSON envelope: {"ok": true, "version",
"content"} or {"ok": false, "version", "failure"}. The module functions do the same from
package bytes without opening a deck.

    python3 examples/export.py [deck.pptx] [output folder]
"""
import json
import sys
import tempfile
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"
OUT = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(tempfile.mkdtemp(prefix="quorvel-"))

deck = qp.Presentation.open_path(DECK)
result = json.loads(deck.export_markdown_json(json.dumps({"includeNotes": True})))
assert result["ok"], result
markdown = result["content"]["markdown"]
(OUT / "deck.md").write_text(markdown, encoding="utf-8")
print(markdown)
# Each "<!-- pptx-export:N -->" marker before a block names a place in the deck in "anchors":
# a slide, or a UTF-16 range of a story that edit requests can address.
for anchor in result["content"]["anchors"][:3]:
    print("anchor", anchor["marker"], anchor["anchor"])

structured = json.loads(deck.export_structured_json("{}"))
content = structured["content"]
for slide in content["slides"]:
    print("slide", slide["index"], [shape["kind"] for shape in slide["shapes"]])
print("export of version", structured["version"], "truncated:", content.get("truncated"))

# Budgets bound the output instead of failing: a small maxBlocks gives a truncated prefix with
# a diagnostic; options out of range come back as "ok": false, not as an exception.
small = json.loads(deck.export_structured_json('{"maxBlocks": 2}'))
print("with maxBlocks 2:", [d["code"] for d in small["content"]["diagnostics"]])
refused = json.loads(deck.export_structured_json('{"maxBlocks": 0}'))
print("with maxBlocks 0:", refused["ok"], refused["failure"]["message"])

# Without a deck: straight from the bytes, and structured content rendered later.
from_bytes = json.loads(qp.export_pptx_structured_json(DECK.read_bytes(), "{}"))
rendered = json.loads(qp.render_pptx_markdown_json(json.dumps(from_bytes["content"]), "{}"))
assert rendered["ok"], rendered
# The same Markdown as the deck's own export (empty for a deck without slides).
assert rendered["content"]["markdown"] == json.loads(deck.export_markdown_json("{}"))["content"]["markdown"]
print("rendered from the bytes' structured content:", len(rendered["content"]["markdown"]), "bytes of Markdown")
