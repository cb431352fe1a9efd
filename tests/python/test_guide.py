"""Every Python block of docs/guide.md runs as written, in order, on decks of the corpus: copied
as "deck.pptx" into a folder of its own, the blocks read, edit, render, export, save and
collaborate on it the way a reader would (tests/python/guide_blocks.py runs them in a fresh
interpreter, as the examples run). Decks that do not open are skipped. By default a spread of the
corpus runs; QP_GUIDE_DECKS=all runs every deck."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import _quorvel_pptx as qp
from deck_fixtures import corpus_decks, corpus_params
from guide_blocks import guide_blocks

ROOT = Path(__file__).resolve().parents[2]
GUIDE = ROOT / "docs" / "guide.md"
SAMPLE = 8


def chosen_decks():
    decks = corpus_decks()
    if os.environ.get("QP_GUIDE_DECKS") == "all" or len(decks) <= SAMPLE:
        return decks
    step = len(decks) / SAMPLE
    return [decks[int(i * step)] for i in range(SAMPLE)]


def test_the_guide_has_its_blocks():
    blocks = guide_blocks(GUIDE.read_text(encoding="utf-8"))
    sources = "".join(source for _, source in blocks)
    assert len(blocks) >= 12
    # The python-pptx equivalents are left out; the module's own blocks are all in.
    assert "pptx.Presentation(" not in sources and "open_collaborative" in sources


@pytest.mark.slow
@pytest.mark.parametrize("path", corpus_params(chosen_decks()))
def test_guide_blocks_run_on_the_deck(path, tmp_path):
    try:
        qp.Presentation.open_path(path)
    except qp.ParseError as error:
        pytest.skip(f"{path.name} does not open: {error}")
    shutil.copyfile(path, tmp_path / "deck.pptx")
    env = dict(os.environ)
    module_dir = str(Path(qp.__file__).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (module_dir, env.get("PYTHONPATH")) if p)
    done = subprocess.run([sys.executable, str(Path(__file__).with_name("guide_blocks.py")), str(GUIDE)],
                          cwd=tmp_path, capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, f"{path.name}:\n{done.stderr[-4000:]}"
