"""Our slides against LibreOffice's: a few corpus decks rendered 1280 pixels wide by both, each
slide's mean grey difference within the comparison script's loose bound and none of ours blank
where LibreOffice shows something. The whole corpus is compared by scripts/compare-libreoffice."""

import pathlib
import sys

import pytest

from deck_fixtures import CORPUS, CORPUS_MISSING

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench"))

import _slide_renders as renders  # noqa: E402

DECKS = ["dml-fill.pptx", "txt-font-props.pptx"]


@pytest.mark.slow
@pytest.mark.parametrize("name", DECKS)
def test_slides_stay_near_libreoffice(name):
    pytest.importorskip("numpy")
    path = CORPUS / name
    if not path.is_file():
        pytest.skip(f"{name}: {CORPUS_MISSING}")
    if not renders.libreoffice_available() or not renders.fonts_available():
        pytest.skip("LibreOffice, pdftoppm or the metric-compatible faces are not installed")
    rows = renders.compare_deck(path)
    assert rows
    bad = [r for r in rows if renders.is_failure(r[1], r[2], r[3])]
    assert not bad, bad
