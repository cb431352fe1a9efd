#!/usr/bin/env python3
"""A peer's one-keystroke update as the deck grows: a pycrdt replica of the deck types one
character at a time into a story of the middle slide: forward (each character after the last,
before the story's final paragraph mark), each at the story's start, or each at a random place
before the final mark (in the last two, every character stays a struct of its own); each update (the bytes pycrdt gives for what this replica
lacks) is applied here with `Presentation.apply_update` and, for comparison, to a second pycrdt
replica. Prints, per deck and way of typing, the median time of both over the first and the
last 50 of the exchanged edits (so a cost that rises with the edits shows), and their ratio.
Then keystrokes whose updates arrive in swapped pairs: the median time to hold the early one and
to adopt both when the earlier arrives, here and in pycrdt for the same bytes: each pair typed
just before it is applied (its updates as the typing transactions give them; the same with the
caches taken away before each timed call; the same bytes encoded against the peer's state, a walk
of its whole document), and all of them typed before the first is applied.
Decks: a corpus deck with text and generated decks of 48 to 2000 slides.
Corpus mode: on the corpus decks with the most stories, keystrokes each into a random story at a
random place, and each at the start of the next story in turn (the first keystrokes there), with
the median time here and in pycrdt for the same bytes, and their ratio.
Stories mode: keystrokes at random places of one story of 10 to 5,000 paragraphs, and of the same
after a peer's 1 MB insertion into it, and of formatted stories (each paragraph a plain run and a
bold run, rows "bold"): `insert_text` against pycrdt inserting into its replica, and
a pycrdt peer's keystroke applied here against pycrdt applying the same bytes (medians, ms); once
with the two sides interleaved keystroke by keystroke, once in blocks of 50 of each side in turn,
once interleaved with the caches replaced alike before every timed call (what each measures: see
StoryKeystrokes).
Early mode: the swapped pairs alone, on the generated decks (the four early tables); the early
tables measure every deck in each of --rounds rounds and print medians over them.
Usage: bench/update_scaling.py [--edits N] [--slides N,N,...] [--mode all|generated|corpus|stories|early]
       [--decks N] [--paragraphs N,N,...] [--rounds N]"""
import argparse
import pathlib
import random
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from _large_decks import text_slides  # noqa: E402

CORPUS = pathlib.Path(__file__).resolve().parents[1].parent / "shared" / "corpus"
CORPUS_DECK = "dml-fill.pptx"


def replicas(qp, pycrdt, data):
    """The deck, the story text of a pycrdt replica that types (in the middle slide's first story),
    and a second pycrdt replica that applies what the deck applies."""
    deck = qp.Presentation.open_collaborative(data, client_id=7)
    slides = list(deck)
    story = next(sh.stories[0].id for s in slides[len(slides) // 2:] + slides for sh in s.shapes if sh.stories)
    state = deck.state_as_update()
    peer = pycrdt.Doc(client_id=99)
    peer.apply_update(state)
    other = pycrdt.Doc(client_id=98)
    other.apply_update(state)
    return deck, peer, peer.get("pptx:stories", type=pycrdt.Map)[story], other


def both(deck, other, update, ours, theirs):
    """Applies the update to the deck and to the pycrdt replica, timing each."""
    for replica, times in ((deck, ours), (other, theirs)):
        start = time.perf_counter()
        replica.apply_update(update)
        times.append(time.perf_counter() - start)


def exchange(qp, pycrdt, data, edits, typing):
    deck, peer, text, other = replicas(qp, pycrdt, data)
    ours, theirs = [], []
    places = random.Random(5)
    for i in range(edits):
        sv = deck.state_vector()
        if typing == "forward":
            at = len(text) - 1
        elif typing == "at start":
            at = 0
        else:
            at = places.randrange(len(text))
        text.insert(at, "x")
        both(deck, other, peer.get_update(sv), ours, theirs)
    return ours, theirs


# The ways the early tables type and deliver the pairs (see `early`).
EARLY_WAYS = (
    ("sent", "typed between the pairs, each update as the typing transaction gives it:"),
    ("evicted", "the same, 64 MB written on both sides before each timed call (the caches taken away alike at every size):"),
    ("walked", "typed between the pairs, each update encoded with get_update(state vector), a walk of the peer's whole "
               "document:"),
    ("ahead", "the same pairs, all typed before the first is applied:"),
)

EVICTED = bytearray(64 << 20)


def evict_caches():
    """Writes a byte in every cache line of 64 MB, twice the largest last-level cache we run on."""
    EVICTED[::64] = b"\x01" * (len(EVICTED) // 64)


def early(qp, pycrdt, data, pairs, way="sent"):
    """Keystrokes typed forward whose updates arrive in swapped pairs: the later one first (held,
    it waits for the earlier), then the earlier (adopted, and the held one with it). Returns the
    times of holding and of adopting here and in a pycrdt replica, for the same bytes. Each pair
    is typed just before it is applied, its updates the ones the typing transactions give (what a
    peer sends its replicas, "sent"), the same with the caches taken away before each timed call
    ("evicted"), or encoded with `get_update` against the peer's state before each keystroke
    ("walked": the same bytes, but pycrdt encodes them with a walk of its whole document, which on
    a large deck takes the caches away from both sides between the pairs, for longer the larger
    the deck); or ("ahead") all of them are typed before the first is applied."""
    deck, peer, text, other = replicas(qp, pycrdt, data)
    hold, adopt, peer_hold, peer_adopt = [], [], [], []
    given = []
    subscription = peer.observe(lambda event: given.append(event.update))

    def typed():
        updates = []
        for _ in range(2):
            sv = peer.get_state() if way == "walked" else None
            text.insert(len(text) - 1, "x")
            updates.append(peer.get_update(sv) if way == "walked" else given[-1])
        given.clear()
        return updates

    def timed(update, ours, theirs):
        for replica, times in ((deck, ours), (other, theirs)):
            if way == "evicted":
                evict_caches()
            start = time.perf_counter()
            replica.apply_update(update)
            times.append(time.perf_counter() - start)

    made = [typed() for _ in range(pairs)] if way == "ahead" else None
    for i in range(pairs):
        updates = made[i] if made else typed()
        timed(updates[1], hold, peer_hold)
        timed(updates[0], adopt, peer_adopt)
    peer.unobserve(subscription)
    return hold, adopt, peer_hold, peer_adopt


def story_ids(qp, data):
    deck = qp.Presentation.open_collaborative(data, client_id=7)
    return [story.id for slide in deck for shape in slide.shapes for story in shape.stories]


def corpus_decks(qp, count):
    """The corpus decks with the most stories (at least two), most first."""
    found = []
    for path in sorted(CORPUS.glob("*.pptx")):
        data = path.read_bytes()
        try:
            ids = story_ids(qp, data)
        except Exception:  # noqa: BLE001 - a deck that does not open collaboratively is left out
            continue
        if len(ids) >= 2:
            found.append((len(ids), path.name, data))
    found.sort(key=lambda entry: (-entry[0], entry[1]))
    return [(name, data, n) for n, name, data in found[:count]]


def corpus_exchange(qp, pycrdt, data, edits, typing):
    """Keystrokes typed by a pycrdt replica over every story of a corpus deck: at a random place of
    a random story, or at the start of each story in turn."""
    deck = qp.Presentation.open_collaborative(data, client_id=7)
    state = deck.state_as_update()
    peer = pycrdt.Doc(client_id=99)
    peer.apply_update(state)
    other = pycrdt.Doc(client_id=98)
    other.apply_update(state)
    stories = peer.get("pptx:stories", type=pycrdt.Map)
    texts = [stories[i] for i in story_ids(qp, data)]
    ours, theirs = [], []
    places = random.Random(11)
    for i in range(edits):
        sv = deck.state_vector()
        if typing == "random":
            text = places.choice(texts)
            at = places.randrange(len(text))
        else:
            text = texts[i % len(texts)]
            at = 0
        text.insert(at, "x")
        both(deck, other, peer.get_update(sv), ours, theirs)
    return ours, theirs


def corpus_mode(qp, pycrdt, edits, count):
    print(f"{'corpus deck':34} {'stories':>7} {'typing':12} {'ours ms':>8} {'pycrdt ms':>9} {'ours/pycrdt':>11}")
    for name, data, n in corpus_decks(qp, count):
        for typing in ("random", "story starts"):
            ours, theirs = corpus_exchange(qp, pycrdt, data, edits, typing)
            mine = statistics.median(ours) * 1000
            peer = statistics.median(theirs) * 1000
            print(f"{name:34} {n:7} {typing:12} {mine:8.3f} {peer:9.4f} {mine / peer:11.1f}")


def long_story_deck(paragraphs, formatted=False):
    """One slide whose one text shape holds a story of `paragraphs` paragraphs (each a plain run
    and a bold run when `formatted`)."""
    from _large_decks import base_deck, replace_slides, text_shape

    one = '<a:p><a:r><a:rPr lang="en-US" dirty="0"/><a:t>x</a:t></a:r></a:p>'
    bold = '<a:r><a:rPr lang="en-US" b="1" dirty="0"/><a:t>in bold</a:t></a:r>' if formatted else ""
    many = "".join(f'<a:p><a:r><a:rPr lang="en-US" dirty="0"/><a:t>Paragraph {i} of the story</a:t></a:r>{bold}</a:p>'
                   for i in range(paragraphs))
    body = text_shape(2, 0, 0, "x").replace(one, many)
    assert body != text_shape(2, 0, 0, "x")
    return replace_slides(base_deck(1), lambda n: body)


class StoryKeystrokes:
    """Keystrokes at random places of one story of `paragraphs` paragraphs (formatted: see
    long_story_deck; after a peer's 1 MB insertion into its middle when `big`): `insert_text` here
    against pycrdt inserting a character into its replica, and a pycrdt peer's keystroke applied
    here against a second pycrdt replica applying the same bytes. `step` types the next `block`
    keystrokes of each side (one of each with `block` 0), until `edits` are typed; `times` are the
    four lists of times, `large` those of the 1 MB update.

    With `block` 0 the four alternate keystroke by keystroke (ours, pycrdt's insertion, then the
    peer's update here and in pycrdt), so each of our keystrokes runs right after pycrdt's work on
    the same story, whose walk over its own list (in a long formatted story, most of a
    millisecond) takes our code and data out of the core's caches: the figure then holds what
    pycrdt's footprint costs us. With `block` N each side runs N keystrokes in a row (ours, then
    pycrdt's insertions, then the N updates those made applied here, then the same bytes applied
    by the second replica), so each measures its own keystrokes with its own data in the
    caches. With `cold` (and `block` 0) every timed call, ours and pycrdt's, starts after the same
    copy of COLD_BYTES, which replaces what the core's caches and most of the shared last level
    held: the short and the long story then start alike, and the figure holds what the
    keystroke itself fetches."""

    def __init__(self, qp, pycrdt, paragraphs, edits, big, formatted=False, block=0, cold=False):
        self.deck = qp.Presentation.open_collaborative(long_story_deck(paragraphs, formatted), client_id=7)
        self.story = self.deck[0].shapes[0].stories[0].id
        state = self.deck.state_as_update()
        self.peer = pycrdt.Doc(client_id=99)
        self.peer.apply_update(state)
        self.other = pycrdt.Doc(client_id=98)
        self.other.apply_update(state)
        self.text = self.peer.get("pptx:stories", type=pycrdt.Map)[self.story]
        self.large = [], []
        if big:
            sv = self.deck.state_vector()
            self.text.insert(len(self.text) // 2, "y" * 1_000_000)
            both(self.deck, self.other, self.peer.get_update(sv), *self.large)
        self.places = random.Random(3)
        self.times = [], [], [], []
        self.length = self.deck.story(self.story).length
        self.edits, self.block, self.done = edits, block, 0
        self.evict = evict_caches if cold else (lambda: None)

    def step(self):
        """Types the next block; returns whether keystrokes are left."""
        local, peer_local, remote, peer_remote = self.times
        count = min(self.block, self.edits - self.done) if self.block else 1
        ours = [self.places.randrange(self.length - 1 + k) for k in range(count)]
        for at in ours:
            self.evict()
            start = time.perf_counter()
            self.deck.insert_text(self.story, at, "x")
            local.append(time.perf_counter() - start)
        self.length += count
        updates = []
        for _ in range(count):
            sv = self.peer.get_state()
            at = self.places.randrange(len(self.text) - 1)
            self.evict()
            start = time.perf_counter()
            self.text.insert(at, "z")
            peer_local.append(time.perf_counter() - start)
            updates.append(self.peer.get_update(sv))
        for replica, times in ((self.deck, remote), (self.other, peer_remote)):
            for update in updates:
                self.evict()
                start = time.perf_counter()
                replica.apply_update(update)
                times.append(time.perf_counter() - start)
        self.length += count
        self.done += count
        return self.done < self.edits


# The ways `--mode stories` runs the two sides, with what each figure measures (see
# StoryKeystrokes).
STORY_WAYS = (
    (0, "interleaved, keystroke by keystroke (ours, pycrdt's, the peer's update here, the same in pycrdt), one story "
        "after the other: each of our keystrokes follows pycrdt's work on the same story, so in a long story it also "
        "measures what pycrdt's walk takes out of the caches:"),
    (50, "in blocks of 50 keystrokes of each side in turn (same run, random places as above, both sides applying "
         "the same update bytes), the stories of a kind (plain, + 1 MB, bold) taking their blocks in turn, so that "
         "a change of the machine's load falls on every size alike: each side's keystrokes with its own code and "
         "data in the caches:"),
    ("cold", "cold, keystroke by keystroke as in the first table, but every timed call of either side starts after "
             "the same copy of 16 MB, which replaces what the caches held at every story size alike (the first "
             "table's long story starts cold and its short one warm): each side's keystroke fetching its own code "
             "and data:"),
)

# What the cold way copies before each timed call: more than the core's own caches and most of a
# shared last level hold, the same at every story size.
COLD_BYTES = bytearray(16 << 20)


def evict_caches():
    bytes(COLD_BYTES)


def stories_mode(qp, pycrdt, edits, sizes):
    # The last three columns: our local keystroke, the peer's keystroke here and pycrdt's over
    # the same in the first (smallest) story of the row's kind (plain, with the 1 MB insertion,
    # or formatted; flat near 1).
    kinds = [(False, False), (True, False), (False, True)]
    for n, (way, title) in enumerate(STORY_WAYS):
        print(("\n" if n else "") + title)
        cold = way == "cold"
        block = 0 if cold else way
        print(f"{'story':24} {'insert_text ms':>14} {'pycrdt ms':>9} {'ratio':>6} {'peer key ms':>11} "
              f"{'pycrdt ms':>9} {'ratio':>6} {'local / first':>13} {'peer key / first':>16} {'pycrdt / first':>14}")
        rows = []
        for big, formatted in kinds:
            runs = [(paragraphs, StoryKeystrokes(qp, pycrdt, paragraphs, edits, big, formatted, block, cold))
                    for paragraphs in sizes] if block else None
            if runs:
                left = [run for _, run in runs]
                while left:
                    left = [run for run in left if run.step()]
            else:
                runs = []
                for paragraphs in sizes:
                    run = StoryKeystrokes(qp, pycrdt, paragraphs, min(edits, 100) if cold else edits, big, formatted,
                                          block, cold)
                    while run.step():
                        pass
                    runs.append((paragraphs, run))
            rows += [(paragraphs, big, formatted, run) for paragraphs, run in runs]
        first = {}
        for paragraphs, big, formatted, run in sorted(rows, key=lambda r: (r[2], r[1], r[0])):
            m = [statistics.median(v) * 1000 for v in run.times]
            name = f"{paragraphs} paragraphs" + (" + 1 MB" if big else "") + (" bold" if formatted else "")
            f = first.setdefault((big, formatted), m)
            print(f"{name:24} {m[0]:14.3f} {m[1]:9.4f} {m[0] / m[1]:6.1f} {m[2]:11.3f} {m[3]:9.4f} {m[2] / m[3]:6.1f} "
                  f"{m[0] / f[0]:13.2f} {m[2] / f[2]:16.2f} {m[3] / f[3]:14.2f}")
            if big and not cold:  # the 1 MB update is applied before the keystrokes, alike in every way
                print(f"{'  the 1 MB update':24} {'':14} {'':9} {'':6} {run.large[0][0] * 1000:11.3f} "
                      f"{run.large[1][0] * 1000:9.4f} {run.large[0][0] / run.large[1][0]:6.1f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--edits", type=int, default=1000)
    ap.add_argument("--slides", default="48,500,1000,2000")
    ap.add_argument("--mode", choices=("all", "generated", "corpus", "stories", "early"), default="all")
    ap.add_argument("--paragraphs", default="10,1000,5000", help="story sizes in stories mode")
    ap.add_argument("--decks", type=int, default=8, help="corpus decks in corpus mode")
    ap.add_argument("--rounds", type=int, default=3, help="rounds over the decks of the early tables")
    args = ap.parse_args()
    try:
        import pycrdt
        import _quorvel_pptx as qp
        import pptx  # noqa: F401
    except ImportError as exc:
        print(f"{exc.name} not installed; skipped")
        return 0
    if args.mode == "early":
        early_tables(qp, pycrdt, [(f"generated-{n}", text_slides(n)) for n in (int(s) for s in args.slides.split(","))],
                     max(1, args.edits // 20), args.rounds)
        return 0
    if args.mode in ("all", "stories"):
        stories_mode(qp, pycrdt, min(args.edits, 300), [int(n) for n in args.paragraphs.split(",")])
        print()
    if args.mode == "stories":
        return 0
    if args.mode != "generated" and CORPUS.is_dir():
        corpus_mode(qp, pycrdt, args.edits, args.decks)
        print()
    if args.mode == "corpus":
        return 0
    decks = []
    if (CORPUS / CORPUS_DECK).exists():
        decks.append((CORPUS_DECK, (CORPUS / CORPUS_DECK).read_bytes()))
    decks += [(f"generated-{n}", text_slides(n)) for n in (int(s) for s in args.slides.split(","))]
    window = min(50, args.edits)
    print(f"{'deck':22} {'typing':8} {'ours first ms':>13} {'ours last ms':>12} {'pycrdt first ms':>15} "
          f"{'pycrdt last ms':>14} {'ours/pycrdt':>11}")
    for name, data in decks:
        for typing in ("forward", "at start", "anywhere"):
            ours, theirs = exchange(qp, pycrdt, data, args.edits, typing)
            first = statistics.median(ours[:window]) * 1000
            last = statistics.median(ours[-window:]) * 1000
            peer_first = statistics.median(theirs[:window]) * 1000
            peer_last = statistics.median(theirs[-window:]) * 1000
            print(f"{name:22} {typing:8} {first:13.3f} {last:12.3f} "
                  f"{peer_first:15.4f} {peer_last:14.4f} {last / peer_last:11.1f}")
    print()
    early_tables(qp, pycrdt, decks, max(1, args.edits // 20), args.rounds)
    return 0


def early_tables(qp, pycrdt, decks, pairs, rounds):
    # The last columns: each time over the first generated deck's, ours and pycrdt's (flat near 1).
    # One table for each way of typing and delivering the pairs (EARLY_WAYS). Each round measures
    # every deck in turn; the times are the medians over the rounds, and each ratio the median of
    # the rounds' ratios, so that a change of the machine's load during one deck's pairs counts
    # once.
    for n, (way, title) in enumerate(EARLY_WAYS):
        print(("\n" if n else "") + title)
        print(f"{'deck':22} {'hold ms':>8} {'adopt ms':>8} {'pycrdt hold ms':>14} {'pycrdt adopt ms':>15} "
              f"{'hold / first':>12} {'adopt / first':>13} {'pycrdt hold / first':>19} {'pycrdt adopt / first':>20}")
        times = {name: [] for name, _ in decks}
        growth = {name: [] for name, _ in decks}
        for _ in range(rounds):
            first = None
            for name, data in decks:
                one = [statistics.median(t) * 1000 for t in early(qp, pycrdt, data, pairs, way)]
                if first is None and name.startswith("generated"):
                    first = one
                times[name].append(one)
                if first:
                    growth[name].append([t / f for t, f in zip(one, first)])
        for name, _ in decks:
            m = [statistics.median(column) for column in zip(*times[name])]
            g = [statistics.median(column) for column in zip(*growth[name])] if growth[name] else []
            shown = "".join(f" {v:{w}.2f}" for v, w in zip(g, (12, 13, 19, 20)))
            print(f"{name:22} {m[0]:8.4f} {m[1]:8.4f} {m[2]:14.4f} {m[3]:15.4f}{shown}")


if __name__ == "__main__":
    sys.exit(main())
