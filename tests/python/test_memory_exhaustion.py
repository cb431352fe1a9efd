"""An allocation that fails inside the module raises MemoryError and leaves the deck as it was:
a child process with a small address-space limit opens a deck that needs more, then makes edits
and renders that need more, and finds the deck whole and usable once the limit is lifted."""
import os
import subprocess
import sys
import textwrap

import pytest

from deck_fixtures import build

CHILD = textwrap.dedent("""
    import resource, sys, threading
    import _quorvel_pptx as qp

    data = open(sys.argv[1], "rb").read()
    font = open(sys.argv[2], "rb").read() if sys.argv[2] else None

    def mapped():
        with open("/proc/self/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmSize")) * 1024

    def limited(call):
        # Room for a little more than is mapped now: far less than the call needs.
        resource.setrlimit(resource.RLIMIT_AS, (mapped() + (1 << 20), resource.RLIM_INFINITY))
        try:
            call()
            return "ok"
        except MemoryError:
            return "MemoryError"
        except BaseException as e:
            return type(e).__name__ + ": " + str(e)
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

    print("open", limited(lambda: qp.Presentation.open(data)))
    deck = qp.Presentation.open_collaborative(data)
    if font:
        deck.register_font("Calibri", font)
    story = deck.slide(0).shapes[0].stories[0].id
    before = (deck.version(), deck.story(story).text, len(deck), deck.save())
    print("insert", limited(lambda: deck.insert_text(story, 0, "x" * 2000000)))
    print("delete_slide", limited(lambda: deck.delete_slide(0)))
    print("render", limited(lambda: deck.render_png(0, scale=4.0)))
    print("state", limited(lambda: deck.state_as_update()))
    # A thread's first call into the module, made under the limit.
    outcome = []
    worker = threading.Thread(target=lambda: outcome.append(limited(lambda: qp.Presentation.open(data))))
    worker.start()
    worker.join()
    print("thread", outcome[0])
    print("unchanged", (deck.version(), deck.story(story).text, len(deck), deck.save()) == before)
    deck.insert_text(story, 0, "still usable ")
    again = qp.Presentation.open(deck.save())
    print("reopened", again.story(story).text.startswith("still usable "))
""")

FONT = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"


def test_failed_allocations_raise_memory_error_and_leave_the_deck_whole(tmp_path):
    deck = tmp_path / "big.pptx"
    deck.write_bytes(build([[f"slide {i} box {k} " * 6 for k in range(20)] for i in range(150)]))
    module_dir = os.environ.get("PYTHONPATH", "")
    # One malloc arena, so that the thread's allocations need new address space as the main
    # thread's do (a thread's own arena reserves its space when the thread starts).
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": module_dir, "MALLOC_ARENA_MAX": "1"}
    font = FONT if os.path.exists(FONT) else ""
    out = subprocess.run([sys.executable, "-c", CHILD, str(deck), font], capture_output=True, text=True,
                         env=env, timeout=120)
    assert out.returncode == 0, out.stderr
    got = dict(line.split(" ", 1) for line in out.stdout.splitlines())
    assert got == {
        "open": "MemoryError",
        "insert": "MemoryError",
        "delete_slide": "MemoryError",
        "render": "MemoryError",
        "state": "MemoryError",
        "thread": "MemoryError",
        "unchanged": "True",
        "reopened": "True",
    }, out.stderr


SWEEP_CHILD = textwrap.dedent("""
    import ctypes, json, resource, sys
    import _quorvel_pptx as qp

    data = open(sys.argv[1], "rb").read()
    font = open(sys.argv[2], "rb").read() if sys.argv[2] else None
    op = sys.argv[3]
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    libc.free.argtypes = [ctypes.c_void_p]

    def mapped():
        with open("/proc/self/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmSize")) * 1024

    held = [None] * (1 << 20)

    def soak_then_limit(room):
        # The allocator's free space is taken while no new space can be had, so that the call
        # finds only the room the limit then leaves. Returns how many blocks are held.
        top = mapped()
        soaked, widened = (top, resource.RLIM_INFINITY), (top + room, resource.RLIM_INFINITY)
        count = 0
        resource.setrlimit(resource.RLIMIT_AS, soaked)
        try:
            for size in (1 << 20, 1 << 16, 1 << 12, 1 << 8, 32):
                while count < len(held) and (p := libc.malloc(size)):
                    held[count] = p
                    count += 1
        except MemoryError:
            pass
        resource.setrlimit(resource.RLIMIT_AS, widened)
        return count

    deck = qp.Presentation.open_collaborative(data, client_id=5)
    if font:
        deck.register_font("Calibri", font)
    story = deck.slide(0).shapes[0].stories[0].id
    # Edited once, so that saving writes the slide again instead of copying the package.
    deck.insert_text(story, 0, "edited ")
    peer = qp.Presentation.open_collaborative(data, client_id=9)
    peer.insert_text(story, 0, "peer line\\n" * 3000)
    update = peer.diff(deck.state_vector())
    slide, shape = deck.slide(0).id, deck.slide(0).shapes[0].id

    def batch():
        steps = [{"op": "insertText", "at": "start", "text": "b" * 200000,
                  "target": {"kind": "range", "slideId": slide, "shapeId": shape, "storyId": story, "start": 0, "end": 0}}]
        result = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))
        if not result["ok"]:
            raise qp.PptxError(result["failure"]["message"])

    calls = {
        "open": lambda: qp.Presentation.open_collaborative(data),
        "insert": lambda: deck.insert_text(story, 3, "a\\n" * 20000),
        "batch": batch,
        "undo": deck.undo,
        "insert_slide": lambda: deck.insert_slide(1),
        "apply_update": lambda: deck.apply_update(update),
        "save": lambda: deck.save(),
        "render": lambda: deck.render_png(0, scale=2.0),
        "state": lambda: deck.state_as_update(),
    }
    whole = lambda: (deck.version(), deck.story(story).text, len(deck), deck.save())
    before = whole()
    outcomes = []
    for room in (0, 1 << 16, 1 << 18, 1 << 20, 1 << 22, 1 << 24, 1 << 26):
        count = soak_then_limit(room)
        try:
            calls[op]()
            outcome = "ok"
        except MemoryError:
            outcome = "MemoryError"
        except qp.PptxError:
            outcome = "refused"
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            for i in range(count):
                libc.free(held[i])
                held[i] = None
        if outcome != "ok" and whole() != before:
            outcome += "-but-the-deck-changed"
        outcomes.append(outcome)
        if outcome == "ok":
            break  # the call fits: more room tells nothing new
    reopened = qp.Presentation.open(deck.save())
    outcomes.append("reopened" if reopened.story(story).text == deck.story(story).text else "reopened-otherwise")
    print(" ".join(outcomes))
""")



@pytest.fixture(scope="module")
def lines_deck(tmp_path_factory):
    """One story of 20,000 line breaks and a second slide, built once for every sweep: each
    child only reads it."""
    deck = tmp_path_factory.mktemp("sweep") / "lines.pptx"
    deck.write_bytes(build([["line\v" * 20000, "second box"], ["slide two"]]))
    return deck


@pytest.mark.slow
@pytest.mark.parametrize("op", ["open", "insert", "batch", "undo", "insert_slide", "apply_update", "save", "render", "state"])
def test_allocation_failures_at_any_depth_leave_the_deck_whole(lines_deck, op):
    # A limit a little above what is mapped, then more room each round, so that the failing
    # allocation falls at a different depth of the call each time.
    deck = lines_deck
    env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": os.environ.get("PYTHONPATH", ""), "MALLOC_ARENA_MAX": "1"}
    font = FONT if os.path.exists(FONT) else ""
    out = subprocess.run([sys.executable, "-c", SWEEP_CHILD, str(deck), font, op], capture_output=True, text=True,
                         env=env, timeout=300)
    assert out.returncode == 0, out.stderr
    *outcomes, reopened = out.stdout.split()
    assert "MemoryError" in outcomes, out.stdout
    assert set(outcomes) <= {"MemoryError", "refused", "ok"}, out.stdout
    assert reopened == "reopened", out.stdout
