"""One paragraph of tens of thousands of line breaks or runs, and a story of 200,000 paragraphs:
what the edits accept is saved and opens again, each road in memory linear in the text (a child
process's peak resident memory is asserted, as a quadratic cost shows there first); a story whose
save would pass a limit of opening is refused by the edit; a deck whose whole state no peer could
take is refused by the collaborative opening."""
import json
import subprocess
import sys
import textwrap

import pytest

from deck_fixtures import build, rewrite_part

qp = pytest.importorskip("_quorvel_pptx")

A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'


def with_paragraphs(paragraphs_xml):
    """A one-slide deck whose only text box holds the given paragraphs (XML of a:p elements)."""
    def replace(part):
        text = part.decode()
        start = text.index("<a:p>", text.index("<p:txBody>"))
        end = text.index("</p:txBody>")
        return (text[:start] + paragraphs_xml + text[end:]).encode()

    return rewrite_part(build([["x"]]), "ppt/slides/slide1.xml", replace)


def styled_runs(n):
    # Every other run bold, so that no two neighbours read as one run.
    runs = "".join(f'<a:r><a:rPr lang="en-US" b="{i % 2}"/><a:t>r{i % 10}</a:t></a:r>' for i in range(n))
    return with_paragraphs(f"<a:p>{runs}</a:p>")


def short_paragraphs(n):
    return with_paragraphs("".join(f"<a:p><a:r><a:t>p{i % 10}</a:t></a:r></a:p>" for i in range(n)))


# The child opens the deck, makes the edit, saves, and opens the saved deck again; it prints what
# it read back and its peak resident memory.
CHILD = textwrap.dedent("""
    import json, resource, sys
    import _quorvel_pptx as qp
    deck = qp.Presentation.open(open(sys.argv[1], "rb").read())
    story = deck[0].shapes[0].stories[0].id
    kind = sys.argv[2]
    if kind == "breaks":
        deck.insert_text(story, 0, "a\\n" * int(sys.argv[3]))
    else:
        deck.insert_text(story, 0, "z")
    again = qp.Presentation.open(deck.save())
    read = again[0].shapes[0].stories[0]
    # The peak of this process's own memory: ru_maxrss also counts the parent's resident memory
    # at the fork (a test worker's, hundreds of MB late in a run), the high-water mark does not.
    try:
        peak_kb = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmHWM:"))
    except OSError:
        peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"length": read.length, "paragraphs": len(read.paragraphs),
                      "runs": sum(len(p.runs) for p in read.paragraphs), "peak_mb": peak_kb / 1024}))
""")


@pytest.mark.slow
@pytest.mark.parametrize("kind, make, count, expect, peak_mb", [
    # A one-character story given "a\n" 40,000 times: one paragraph of 40,000 breaks.
    ("breaks", lambda: build([["x"]]), 40000, dict(length=80002, paragraphs=1), 190),
    ("runs", lambda: styled_runs(40000), None, dict(length=80002, paragraphs=1, runs=40001), 190),
    ("paragraphs", lambda: short_paragraphs(200000), None, dict(length=600001, paragraphs=200000), 1200),
], ids=["40,000 line breaks", "40,000 runs", "200,000 paragraphs"])
def test_edits_save_and_reopen_in_bounded_memory(tmp_path, kind, make, count, expect, peak_mb):
    path = tmp_path / "deck.pptx"
    path.write_bytes(make())
    argv = [sys.executable, "-c", CHILD, str(path), kind] + ([str(count)] if count else [])
    done = subprocess.run(argv, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    read = json.loads(done.stdout)
    for key, value in expect.items():
        assert read[key] == value, (key, read)
    # Memory quadratic in the breaks or runs took 1.6 GB at 20,000 breaks and aborted past 30,000;
    # python-pptx opens the 40,000 breaks in about 63 MB, and the whole child stays within 3 times.
    assert read["peak_mb"] < peak_mb, read


def test_an_edit_whose_save_would_not_open_again_is_refused():
    limits = {"max_runs": 1000, "max_xml_events": 100000}
    deck = qp.Presentation.open(build([["x"]]), limits=limits)
    story = deck[0].shapes[0].stories[0].id
    before = deck.version()
    # 600 breaks and 600 runs of text, beside the story's own run: past 1,000 runs.
    with pytest.raises(qp.PptxError, match="runs limit"):
        deck.insert_text(story, 0, "a\n" * 600)
    assert deck.version() == before and deck.story(story).text == "x"
    # Within the limit: saved, and opened again under the same limits.
    deck.insert_text(story, 0, "a\n" * 400)
    again = qp.Presentation.open(deck.save(), limits=limits)
    assert again[0].shapes[0].stories[0].length == 802
    # Each break and each run between them are parser events of the saved slide.
    tight = qp.Presentation.open(build([["x"]]), limits={"max_xml_events": 5000})
    with pytest.raises(qp.PptxError, match="xmlEvents limit"):
        tight.insert_text(tight[0].shapes[0].stories[0].id, 0, "a\n" * 900)


def test_collaborative_opening_refuses_a_state_no_peer_could_take():
    data = short_paragraphs(200000)
    with pytest.raises(qp.ParseError, match="collaborationBytes") as refused:
        qp.Presentation.open_collaborative(data)
    assert str(qp.MAX_COLLABORATION_BYTES) in str(refused.value)
    # Alone, the deck opens, and no peer can be reached from it: every exchange is refused.
    alone = qp.Presentation.open(data)
    assert alone[0].shapes[0].stories[0].length == 600000
    for exchange in (alone.state_vector, alone.state_as_update, lambda: alone.diff(b"\x00"),
                     lambda: alone.apply_update(b"\x00\x00")):
        with pytest.raises(qp.NotCollaborativeError):
            exchange()
