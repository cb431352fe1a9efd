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
