"""Every script in examples/ runs to completion against a small deck built here (title and
content placeholders, a non-BMP character, notes, a text box, a preset shape and a picture),
so the guide's examples cannot drift from the module. The scripts check their own results
with asserts; this test also checks a few lines of what they print."""

import importlib
import io
import os
import subprocess
import sys
from pathlib import Path

import pytest

import _quorvel_pptx as qp

pptx = pytest.importorskip("pptx")
from pptx.enum.shapes import MSO_SHAPE  # noqa: E402
from pptx.util import Inches  # noqa: E402

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
LIBERATION = Path("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")
SCRIPTS = sorted(p.name for p in EXAMPLES.glob("*.py"))


def build_deck():
    from PIL import Image

    prs = pptx.Presentation()
    title = prs.slides.add_slide(prs.slide_layouts[0])
    title.shapes.title.text = "Quarterly review"
    title.placeholders[1].text = "Revenue up \N{ROCKET} costs down"
    agenda = prs.slides.add_slide(prs.slide_layouts[1])
    agenda.shapes.title.text = "Agenda"
    agenda.placeholders[1].text_frame.text = "Revenue\nCosts\nRevenue again"
    agenda.notes_slide.notes_text_frame.text = "Speaker notes"
    blank = prs.slides.add_slide(prs.slide_layouts[6])
    blank.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1)).text_frame.text = "Say \"hi\""
    blank.shapes.add_shape(MSO_SHAPE.ROUNDED_RECTANGLE, Inches(5), Inches(1), Inches(2), Inches(1))
    png = io.BytesIO()
    Image.new("RGB", (8, 6), (200, 30, 30)).save(png, format="PNG")
    png.seek(0)
    blank.shapes.add_picture(png, Inches(1), Inches(3))
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


@pytest.fixture(scope="module")
def deck_path(tmp_path_factory):
    path = tmp_path_factory.mktemp("deck") / "sample.pptx"
    path.write_bytes(build_deck())
    return path


def run(script, *args):
    env = dict(os.environ)
    module_dir = str(Path(qp.__file__).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (module_dir, env.get("PYTHONPATH")) if p)
    return subprocess.run([sys.executable, str(EXAMPLES / script), *map(str, args)], capture_output=True,
                          text=True, env=env, timeout=120)


def missing_requirement(script):
    if script == "relay_collab.py":
        for module in ("pycrdt", "pycrdt.websocket", "websockets"):
            try:
                importlib.import_module(module)
            except ImportError as error:
                return f"{module} cannot be imported ({error}); pip install -r requirements-test.txt"
    if script in ("render.py", "demo.py") and not LIBERATION.exists():
        return f"{LIBERATION} is missing (Debian's fonts-liberation2; scripts/setup installs it)"
    return None


# What each script must print (beside running without an error).
EXPECTED = {
    "read_deck.py": ["title='Quarterly review'", "length in UTF-16 units"],
    "text_edits.py": ["refused:"],
    "undo.py": ["after one undo with a barrier:"],
    "saving.py": ["entries rewritten: ['ppt/slides/slide1.xml']"],
    "render.py": ["before registering fonts: no font has been registered", "slide 0: 480x360 px"],
    "export.py": ["### Quarterly review", "with maxBlocks 0: False"],
    "find_replace.py": ["3 occurrence(s) of 'Revenue'", "stale request: stale-version", "replaced 3 occurrence(s)"],
    "proposals.py": ["filed p1 by copy-editor", "stale:"],
    "collaborate.py": ["both replicas save the same file"],
    "relay_collab.py": ["reached: every side has every edit", "refused: a deck opened from a saved file:",
                        "reached: alice is back with every edit, none doubled", "the saved decks agree"],
    "errors.py": ["129 steps", "deck unchanged"],
    "batch_decks.py": ["deck3.pptx: "],
}


def test_every_example_is_listed():
    assert set(EXPECTED) | {"demo.py", "slides_shapes.py"} == set(SCRIPTS)


@pytest.mark.parametrize("script", SCRIPTS)
def test_example_runs(script, deck_path, tmp_path):
    reason = missing_requirement(script)
    if reason:
        pytest.skip(reason)
    done = run(script, deck_path, tmp_path)
    assert done.returncode == 0, f"{script} failed:\n{done.stdout}\n{done.stderr}"
    for line in EXPECTED.get(script, []):
        assert line in done.stdout, f"{script} did not print {line!r}:\n{done.stdout}"


def sparse_deck(kind):
    """Decks that lack what the scripts look for first: slides, text, or text in the first
    paragraph."""
    prs = pptx.Presentation()
    if kind == "no-text":
        from PIL import Image

        png = io.BytesIO()
        Image.new("RGB", (4, 3), (10, 200, 10)).save(png, format="PNG")
        png.seek(0)
        prs.slides.add_slide(prs.slide_layouts[6]).shapes.add_picture(png, Inches(1), Inches(1))
    elif kind == "empty-first-paragraph":
        box = prs.slides.add_slide(prs.slide_layouts[6]).shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1))
        box.text_frame.text = "\nSecond paragraph \N{ROCKET}"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


@pytest.mark.parametrize("kind", ["no-slides", "no-text", "empty-first-paragraph"])
@pytest.mark.parametrize("script", sorted(set(SCRIPTS) - {"demo.py"}))
def test_example_runs_on_a_deck_without_what_it_looks_for(script, kind, tmp_path):
    """The scripts say what a deck does not let them do and go on, as the guide's blocks do."""
    reason = missing_requirement(script)
    if reason:
        pytest.skip(reason)
    deck = tmp_path / f"{kind}.pptx"
    deck.write_bytes(sparse_deck(kind))
    out = tmp_path / "out"
    out.mkdir()
    done = run(script, deck, out)
    assert done.returncode == 0, f"{script} failed on a deck with {kind}:\n{done.stdout}\n{done.stderr}"


def test_batch_goes_on_past_unreadable_decks_into_a_dotted_folder(deck_path, tmp_path):
    out = tmp_path / "out.v2"
    out.mkdir()
    damaged = tmp_path / "damaged.pptx"
    damaged.write_bytes(b"not a zip")
    done = run("batch_decks.py", damaged, deck_path, tmp_path / "missing.pptx", out)
    assert done.returncode == 0, done.stderr
    assert "damaged.pptx: not processed: PPTX container error" in done.stdout
    assert "missing.pptx: not processed: [Errno 2]" in done.stdout
    assert sorted(p.name for p in out.iterdir()) == sorted(f"deck{n}.pptx" for n in range(1, 12, 3))


@pytest.mark.slow
def test_relay_takes_a_first_sync_over_one_mebibyte(tmp_path):
    """A deck whose whole state (the first sync a joining client receives) is past websockets'
    default 1 MiB message limit still syncs through the relay."""
    reason = missing_requirement("relay_collab.py")
    if reason:
        pytest.skip(reason)
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1)).text_frame.text = "Quarterly review"
    for i in range(12):
        box = slide.shapes.add_textbox(Inches(1), Inches(2), Inches(4), Inches(1))
        box.text_frame.text = f"line {i} " * 12000
    path = tmp_path / "large.pptx"
    prs.save(path)
    assert len(qp.Presentation.open_collaborative(path.read_bytes()).state_as_update()) > 2**20
    done = run("relay_collab.py", path, tmp_path)
    assert done.returncode == 0, f"relay_collab.py failed:\n{done.stdout}\n{done.stderr}"
    assert "the saved decks agree" in done.stdout
