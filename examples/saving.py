"""Saving: save() returns the package bytes, save_path() writes a file. An unedited deck saves
as the very bytes it was read from; an edited one rewrites only the parts that changed and
copies every other entry of the package byte for byte. Saving changes nothing in the deck.

    python3 examples/saving.py [deck.pptx] [output folder]
"""
import hashlib
import sys
import tempfile
import zipfile
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
DECK = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"
OUT = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(tempfile.mkdtemp(prefix="quorvel-"))

source = DECK.read_bytes()
deck = qp.Presentation.open(source)
assert deck.save() == source
print("unedited save is the source file:", hashlib.sha256(deck.save()).hexdigest()[:16])

story_id = next(shape.stories[0].id for shape in deck[0].shapes if shape.stories)
deck.insert_text(story_id, 0, "Edited: ")
edited = deck.save()
out = OUT / "saved.pptx"
# "replaced": written to a temporary file and renamed over the target, so an interrupted save
# leaves the old file whole; "in_place" only where the folder refuses that (a read-only folder).
assert deck.save_path(out) == "replaced"
assert out.read_bytes() == edited

# Which entries changed? Only the edited slide's part.
before, after = zipfile.ZipFile(DECK), zipfile.ZipFile(out)
changed = [name for name in after.namelist() if name not in before.namelist() or after.read(name) != before.read(name)]
print("entries rewritten:", changed)

# The saved file opens again, here and in python-pptx.
assert qp.Presentation.open_path(out)[0].text.startswith("Edited: ")
try:
    import pptx
    first = next(shape for shape in pptx.Presentation(str(out)).slides[0].shapes if shape.has_text_frame)
    print("python-pptx reads:", repr(first.text_frame.text))
except ImportError:
    pass
# The deck stays edited after saving; saving again gives the same bytes.
assert deck.is_edited and deck.save() == edited
