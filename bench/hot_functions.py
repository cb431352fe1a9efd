#!/usr/bin/env python3
"""The module's code on a keystroke: which of its functions a keystroke runs, and over how much of
the module's text they lie. A pycrdt replica of each of the corpus decks with the most stories
types one character at a time at random places of random stories, each update applied here with
`Presentation.apply_update`, and the deck types as many with `Presentation.insert_text`; callgrind
(valgrind) counts those calls alone, with pycrdt and Python running between them as they do in
use, so that the instruction cache simulated is the one a keystroke meets.

Prints the instructions and simulated first-level instruction cache misses per keystroke, how many
of the module's functions ran, how many distinct 4 KiB pages and 64-byte lines of the module's text
those functions span, and in how many the instructions that ran lie (what the processor's
instruction TLB and caches have to hold).

--write FILE: also writes the functions that ran as the list the module's link orders its text by
(src/python/hot_functions.txt; see the top CMakeLists.txt), in the order a keystroke's calls walk
them: each caller before its callees, the costliest calls first, so that what runs one after the
other lies side by side (a peer's keystroke ran about 4% faster so than with the busiest functions
first). Regenerate it with the build it lays out after a keystroke's road changes:
`bench/hot_functions.py --write src/python/hot_functions.txt`.
Usage: bench/hot_functions.py [--decks N] [--keystrokes N] [--write FILE]"""
import argparse
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from update_scaling import CORPUS, corpus_decks  # noqa: E402

# The binding functions whose calls are counted (callgrind's --toggle-collect patterns), by their
# mangled names alone: a pattern with wildcards would also match the templates instantiated for a
# binding (their mangled names hold its name), and entering one of those would toggle collection
# off for the rest of the call.
COUNTED = ("_ZN2qp6python25presentation_apply_updateEP7_objectS2_S2_",
           "_ZN2qp6python24presentation_insert_textEP7_objectS2_S2_")


def module_path():
    import _quorvel_pptx

    return pathlib.Path(_quorvel_pptx.__file__).resolve()


def workload(names, keystrokes):
    """Run in the child under callgrind: the peer's keystrokes, then the deck's own."""
    import pycrdt

    import _quorvel_pptx as qp
    from update_scaling import corpus_exchange, story_ids

    for name in names:
        data = (CORPUS / name).read_bytes()
        corpus_exchange(qp, pycrdt, data, keystrokes, "random")
        deck = qp.Presentation.open_collaborative(data, client_id=7)
        ids = story_ids(qp, data)
        places = random.Random(13)
        for _ in range(keystrokes):
            story = places.choice(ids)
            deck.insert_text(story, places.randrange(max(deck.story(story).length - 1, 1)), "x")


class Profile:
    """Self cost of each function of one object in a callgrind output file."""

    def __init__(self, path, obj):
        self.events = []
        self.cost = {}  # mangled name -> [event counts]
        self.addresses = set()  # addresses of the object's instructions that ran
        self.calls = {}  # caller -> {callee: instructions run in the calls}, within the object
        names = {"ob": {}, "fn": {}, "cob": {}, "cfn": {}}
        ob = fn = cob = cfn = None
        skip_next = False
        at = 0
        for line in open(path, encoding="utf-8", errors="replace"):
            line = line.rstrip("\n")
            if line.startswith("events:"):
                self.events = line.split()[1:]
                continue
            key, sep, rest = line.partition("=")
            if sep and key in ("ob", "fn", "cob", "cfn"):
                table = names["ob" if key in ("ob", "cob") else "fn"]
                m = re.match(r"\((\d+)\)(?: (.*))?$", rest)
                if m:
                    if m.group(2) is not None:
                        table[m.group(1)] = m.group(2)
                    rest = table.get(m.group(1), rest)
                if key == "ob":
                    ob = rest
                elif key == "fn":
                    fn = rest
                elif key == "cob":
                    cob = rest
                else:
                    cfn = rest
                continue
            if line.startswith("calls="):
                skip_next = True  # the next cost line is the call's inclusive cost
                continue
            if not line or not (line[0].isdigit() or line[0] in "+-*"):
                continue
            fields = line.split()
            # With --dump-instr=yes a cost line starts with its instruction's address: absolute,
            # relative to the line before ("+N", "-N"), or the same ("*").
            position = fields[0]
            if position.startswith(("+", "-")):
                at += int(position, 0)
            elif position != "*":
                at = int(position, 0)
            ours = ob is not None and ob.endswith(obj) and fn is not None
            if skip_next:
                skip_next = False
                # A call names its callee's object only where it differs from the caller's.
                if ours and (cob or ob).endswith(obj) and cfn:
                    callees = self.calls.setdefault(fn, {})
                    callees[cfn] = callees.get(cfn, 0) + int(fields[1])
                cob = cfn = None
                continue
            if not ours:
                continue
            counts = [int(x) for x in fields[1:]]
            if counts and counts[0]:
                self.addresses.add(at)
            total = self.cost.setdefault(fn, [0] * len(self.events))
            for i, c in enumerate(counts):
                total[i] += c

    def call_order(self, ran):
        """The functions of `ran` in the order a call walks them: from each function no other one
        calls (the busiest first), depth first into its callees, the costliest calls first; then
        what that did not reach, in the order of `ran`."""
        called = {callee for callees in self.calls.values() for callee in callees}
        order, seen = [], set()
        wanted = set(ran)

        def walk(root):
            stack = [root]
            while stack:
                fn = stack.pop()
                if fn in seen or fn not in wanted:
                    continue
                seen.add(fn)
                order.append(fn)
                callees = sorted(self.calls.get(fn, {}).items(), key=lambda item: (-item[1], item[0]))
                stack.extend(callee for callee, _ in reversed(callees))

        for fn in ran:
            if fn not in called:
                walk(fn)
        for fn in ran:
            walk(fn)
        return order

    def column(self, event):
        i = self.events.index(event)
        return {fn: c[i] for fn, c in self.cost.items()}


def totals(path):
    """The summary line of a callgrind output file, by event."""
    events, summary = [], []
    for line in open(path, encoding="utf-8", errors="replace"):
        if line.startswith("events:"):
            events = line.split()[1:]
        elif line.startswith("summary:") or line.startswith("totals:"):
            summary = [int(x) for x in line.split()[1:]]
    return dict(zip(events, summary))


def symbol_spans(so):
    """Address and size of every defined function symbol of the module (nm -S)."""
    out = subprocess.run(["nm", "-S", "--defined-only", str(so)], capture_output=True, text=True, check=True).stdout
    spans = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tTwW":
            spans.setdefault(parts[3], (int(parts[0], 16), int(parts[1], 16)))
    return spans


def spanned(spans, functions, unit):
    blocks = set()
    for fn in functions:
        if fn in spans:
            start, size = spans[fn]
            blocks.update(range(start // unit, (start + max(size, 1) - 1) // unit + 1))
    return len(blocks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--decks", type=int, default=8)
    parser.add_argument("--keystrokes", type=int, default=150, help="keystrokes of each kind per deck")
    parser.add_argument("--write", type=pathlib.Path, help="write the functions that ran, in the order calls walk them")
    parser.add_argument("--child", nargs="*", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child is not None:
        workload(args.child, args.keystrokes)
        return 0
    try:
        import pycrdt  # noqa: F401

        import _quorvel_pptx as qp
    except ImportError as exc:
        print(f"{exc.name} not installed; skipped")
        return 0
    if not shutil.which("valgrind") or not shutil.which("nm"):
        print("valgrind or nm not installed; skipped")
        return 0
    names = [name for name, _, _ in corpus_decks(qp, args.decks)]
    if not names:
        print(f"no corpus decks in {CORPUS}; skipped")
        return 0
    so = module_path()
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "callgrind.out"
        command = ["valgrind", "--tool=callgrind", "--cache-sim=yes", "--demangle=no", "--collect-atstart=no",
                   "--dump-instr=yes", "--dump-line=no",
                   f"--callgrind-out-file={out}"]
        command += [f"--toggle-collect={pattern}" for pattern in COUNTED]
        command += [sys.executable, __file__, "--keystrokes", str(args.keystrokes), "--child", *names]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        profile = Profile(out, so.name)
        summary = totals(out)
    strokes = 2 * args.keystrokes * len(names)
    ir = profile.column("Ir")
    ran = sorted((fn for fn, n in ir.items() if n), key=lambda fn: (-ir[fn], fn))
    spans = symbol_spans(so)
    print(f"{len(names)} decks, {strokes} keystrokes (half a peer's, half the deck's own)")
    print(f"per keystroke: {summary.get('Ir', 0) / strokes:9.0f} instructions, "
          f"{summary.get('I1mr', 0) / strokes:7.0f} first-level instruction cache misses (all code)")
    print(f"               {sum(ir.values()) / strokes:9.0f} instructions, "
          f"{sum(profile.column('I1mr').values()) / strokes:7.0f} misses in the module's own functions")
    print(f"module functions run: {len(ran)}, spanning {spanned(spans, ran, 4096)} pages of 4 KiB and "
          f"{spanned(spans, ran, 64)} lines of 64 bytes; the instructions that ran lie in "
          f"{len({a // 4096 for a in profile.addresses})} pages and {len({a // 64 for a in profile.addresses})} lines")
    if args.write:
        with open(args.write, "w", encoding="utf-8") as f:
            f.write("# The module's functions a keystroke runs, in the order its calls walk them: the link lays\n"
                    "# them out so at the start of the module's text. Written by bench/hot_functions.py.\n")
            f.writelines(fn + "\n" for fn in profile.call_order(ran))
        print(f"wrote {len(ran)} functions to {args.write}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
