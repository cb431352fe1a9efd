"""Batch work over many decks: one deck per worker. Each worker opens, works on and saves its own
deck (a deck object belongs to the thread that opened it, so never hand one to another thread).
Opening, saving, rendering, font registration, applying updates and exports release the
interpreter lock, so a thread pool keeps several cores busy; any Python task engine (process
pools, Celery, Dask, ...) works the same way with one deck per task.

    python3 examples/batch_decks.py [deck.pptx ...] [output folder]

The last argument is the output folder when it is a folder already or does not end in .pptx. A
deck that cannot be read is reported and the others go on.
"""
import json
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import _quorvel_pptx as qp

HERE = Path(__file__).resolve().parent
ARGS = [Path(a) for a in sys.argv[1:]]
# A folder's name may hold a dot ("out.v2"): what names a folder is its being one, or not a deck.
OUT = (ARGS.pop() if len(ARGS) > 1 and (ARGS[-1].is_dir() or ARGS[-1].suffix.lower() != ".pptx")
       else Path(tempfile.mkdtemp(prefix="quorvel-")))
DECKS = ARGS or [HERE.parent / "tests" / "data" / "deck" / "two_slides.pptx"]


def process(job):
    """Opens one deck, stamps its first story, exports it as Markdown and saves it. Returns the
    saved file (None when the deck could not be read) and what became of the deck."""
    number, path = job
    try:
        deck = qp.Presentation.open_path(path)  # opened, used and dropped in this worker
    except (qp.ParseError, OSError) as error:
        return None, f"{path.name}: not processed: {error}"
    try:
        story = next((shape.stories[0].id for slide in deck for shape in slide.shapes if shape.stories), None)
        if story is not None:
            deck.insert_text(story, 0, f"[{number}] ")
        markdown = json.loads(deck.export_markdown_json("{}"))["content"]["markdown"]
        out = OUT / f"deck{number}.pptx"
        deck.save_path(out)
        return out, f"{out.name}: {len(markdown)} bytes of Markdown"
    finally:
        # An exception's traceback keeps this frame, and would hand the deck to the thread that
        # reads the exception; drop it here, in its own thread.
        del deck


OUT.mkdir(parents=True, exist_ok=True)
jobs = list(enumerate(DECKS * 4))  # the same decks several times, as a stand-in for many files
with ThreadPoolExecutor(max_workers=4) as pool:
    results = list(pool.map(process, jobs))
for saved, outcome in results:
    print(outcome)
assert all(saved.exists() for saved, _ in results if saved is not None)
