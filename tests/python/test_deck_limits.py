"""What the edits accept, over the whole deck, saves into a file that opens again under the limits
the deck was opened with: a direct edit, a batch and a peer's update are refused, naming the limit,
when the deck's save would pass it only over several stories of one slide or over several slides;
what they accept reopens; text taken away makes room again."""
import io
import json

import pytest

from deck_fixtures import build, corpus_decks, corpus_params, rewrite_part, with_legacy_comments

qp = pytest.importorskip("_quorvel_pptx")

# Two text boxes on the first slide, one on the second.
DATA = build([["x", "y"], ["z"]])
# What one pick adds to the deck's save, in the count each limit measures: 600 runs (300 breaks
# and 300 runs of text), or 3,000 bytes of text (a batch inserts no breaks), or those bytes with
# the markup of the paragraph and runs written anew around them.
TEXTS = {"max_runs": ("a\n" * 300, 600), "max_xml_text_bytes": ("a" * 3000, 3000),
         "max_xml_bytes": ("a" * 3000, 4000)}
NAMES = {"max_runs": "runs", "max_xml_text_bytes": "xmlTextBytes", "max_xml_bytes": "xmlBytes",
         "max_xml_events": "xmlEvents"}


def opening_count(key, data=DATA):
    """The least value of the limit under which the deck opens: what opening counted."""
    low, high = 0, 1 << 24
    while low < high:
        mid = (low + high) // 2
        try:
            qp.Presentation.open(data, limits={key: mid})
            high = mid
        except qp.ParseError:
            low = mid + 1
    return low


def limits_for(key):
    """Room for one pick's text beyond what the deck holds, not for two."""
    return {key: opening_count(key) + TEXTS[key][1] * 3 // 2}


def stories(deck):
    """The stories as (slide id, shape id, story id): first slide's two boxes, second slide's box."""
    return [(slide.id, shape.id, shape.stories[0].id) for slide in deck for shape in slide.shapes]


def insert_direct(deck, picks, text, limits):
    for _, _, story in picks:
        deck.insert_text(story, 0, text)


def insert_batch(deck, picks, text, limits):
    steps = [{"op": "insertText", "at": "start", "text": text,
              "target": {"kind": "range", "slideId": slide, "shapeId": shape, "storyId": story, "start": 0, "end": 0}}
             for slide, shape, story in picks]
    result = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))
    if not result["ok"]:
        raise qp.PptxError(result["failure"]["message"])


def insert_peer(deck, picks, text, limits):
    # A peer types every pick; its one update is applied here.
    peer = qp.Presentation.open_collaborative(DATA, client_id=100 + len(deck.state_vector()), limits=limits)
    for _, _, story in picks:
        peer.insert_text(story, 0, text)
    deck.apply_update(peer.diff(deck.state_vector()))


def reopened_lengths(deck, limits):
    """The stories' lengths in the deck's save, opened again under the same limits."""
    again = qp.Presentation.open(deck.save(), limits=limits)
    return [shape.stories[0].length for slide in again for shape in slide.shapes]


# (road, limit, stories the accepted change reaches, stories the refused one reaches): a direct
# edit is one story a change, so it crosses the limit only over two edits.
CASES = [
    (road, key, first, second)
    for road in (insert_direct, insert_batch, insert_peer)
    for key in ("max_runs", "max_xml_text_bytes", "max_xml_bytes") if not (road is insert_batch and key == "max_runs")
    for first, second in [((0,), (1,)), ((0,), (2,)), ((), (0, 1)), ((), (1, 2))]
    if not (road is insert_direct and not first)
]


@pytest.mark.parametrize("road, key, first, second", CASES,
                         ids=[f"{c[0].__name__[7:]}-{c[1]}-{c[2]}-{c[3]}" for c in CASES])
def test_the_deck_as_a_whole_stays_within_the_limits(road, key, first, second):
    limits = limits_for(key)
    text, size = TEXTS[key]
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=limits)
    picks = stories(deck)
    road(deck, [picks[i] for i in first], text, limits)
    accepted = deck.version()
    with pytest.raises(qp.PptxError, match="limit the deck was opened with") as refused:
        road(deck, [picks[i] for i in second], text, limits)
    name = NAMES[key]
    assert f"{name} limit" in str(refused.value) and "would not open again" in str(refused.value)
    # Refused whole: the deck is as the accepted change left it, and its save opens again.
    assert deck.version() == accepted
    assert reopened_lengths(deck, limits) == [2 + len(text) if i in first else 2 for i in range(3)]


def test_text_taken_away_makes_room_and_undo_counts_too():
    limits = limits_for("max_runs")
    LINES = TEXTS["max_runs"][0]
    deck = qp.Presentation.open(DATA, limits=limits)
    a, b, c = (story for _, _, story in stories(deck))
    deck.insert_text(a, 0, LINES)
    with pytest.raises(qp.PptxError, match="runs limit"):
        deck.insert_text(c, 0, LINES)
    # Typing in the long story moves nothing, keystroke by keystroke.
    for i in range(20):
        deck.insert_text(a, 2 * i + 1, "b")
    deck.delete_text(a, 0, 600 + 20)
    deck.insert_text(c, 0, LINES)
    assert reopened_lengths(deck, limits) == [2, 2, 602]
    # Undoing the deletion would bring the first story's runs back beside the third's.
    deck.add_undo_barrier()
    assert deck.undo() is True  # the insertion into the third story
    deck.insert_text(b, 0, LINES)
    assert reopened_lengths(deck, limits) == [2, 602, 2]


def test_keystrokes_in_a_long_story_are_counted_as_they_are_typed():
    # A story longer than the runs limit is counted paragraph by paragraph as it is typed in:
    # every keystroke accepted saves into a file that reopens under the limits, and every one
    # refused would have made one at the limit or beyond. A rewritten paragraph counts a run more
    # for each source run the writer may split at, so a refusal may come that one run early, and
    # never earlier.
    import random

    limits = {"max_runs": opening_count("max_runs") + 40}
    deck = qp.Presentation.open(DATA, limits=limits)
    story = stories(deck)[0][2]
    deck.insert_text(story, 0, "a" * 200)
    places = random.Random(7)
    accepted = refused = 0
    for _ in range(120):
        at = places.randrange(deck.story(story).length)
        text = places.choice(["\n", "b", "\nc"])
        before = deck.save()
        try:
            deck.insert_text(story, at, text)
        except qp.PptxError as exc:
            assert "runs limit" in str(exc)
            refused += 1
            # The same keystroke on the saved deck, opened without the limits, saves a file that
            # the limits refuse.
            free = qp.Presentation.open(before)
            free.insert_text(story, at, text)
            with pytest.raises(qp.ParseError):
                qp.Presentation.open(free.save(), limits={"max_runs": limits["max_runs"] - 1})
            # Room is made again by taking line feeds away.
            length = deck.story(story).length
            content = "".join(run.text for paragraph in deck.story(story).paragraphs for run in paragraph.runs)
            at_lf = content.find("\n")
            if at_lf >= 0:
                deck.delete_text(story, at_lf, at_lf + 1)
            assert deck.story(story).length == length - (at_lf >= 0)
            continue
        accepted += 1
        qp.Presentation.open(deck.save(), limits=limits)
    assert accepted > 20 and refused > 5


@pytest.mark.parametrize("road", ["edit", "peer"])
def test_keystrokes_moving_between_stories_are_counted_as_typed(road):
    # Keystrokes that go from story to story and come back to a paragraph typed in before are
    # counted as typed, directly or as a peer's updates: every one accepted saves a file that
    # reopens under the limits, and every one refused would have made one beyond them, but for a
    # run that each rewritten paragraph may count early (as above).
    import random

    limits = {"max_runs": opening_count("max_runs") + 40}
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=limits)
    ids = [story for _, _, story in stories(deck)]
    peers = []

    def fresh_peer():
        # A peer of the deck as it stands (one whose update was refused reopens so).
        peers.append(qp.Presentation.open_collaborative(DATA, client_id=100 + len(peers)))
        peers[-1].apply_update(deck.state_as_update())
        return peers[-1]

    peer = fresh_peer() if road == "peer" else None
    places = random.Random(11)
    accepted = refused = 0
    for _ in range(150):
        story = places.choice(ids)
        at = places.randrange(deck.story(story).length)
        text = places.choice(["\n", "b", "b", "\nc"])
        before = deck.save()
        try:
            if peer is None:
                deck.insert_text(story, at, text)
            else:
                peer.insert_text(story, at, text)
                deck.apply_update(peer.diff(deck.state_vector()))
        except qp.PptxError as exc:
            assert "runs limit" in str(exc)
            refused += 1
            free = qp.Presentation.open(before)
            free.insert_text(story, at, text)
            paragraphs = sum(len(free.story(other).paragraphs) for other in ids)
            assert opening_count("max_runs", free.save()) > limits["max_runs"] - paragraphs
            # Room is made again by taking a line feed away.
            for other in ids:
                content = "".join(run.text for paragraph in deck.story(other).paragraphs for run in paragraph.runs)
                if "\n" in content:
                    deck.delete_text(other, content.find("\n"), content.find("\n") + 1)
                    break
            if peer is not None:
                peer = fresh_peer()
            continue
        accepted += 1
        qp.Presentation.open(deck.save(), limits=limits)
    assert accepted > 20 and refused > 5


def first_story(deck):
    """The first story of the deck's shapes, groups' members and table cells included."""
    shapes = [shape for slide in deck for shape in slide.shapes]
    while shapes:
        shape = shapes.pop(0)
        if shape.stories:
            return shape.stories[0].id
        shapes[:0] = shape.children
    return None


# (limit, room beyond what the deck holds, an edit that fits it, one more that does not; the
# limit's name): 40 line breaks and 80 runs fit 100 runs, 40 more runs do not; 80 runs' events fit
# 3,000, 2,000 more do not; 3,000 bytes of text fit 20,000, 20,000 more do not; 80 runs' markup fits
# 200,000 bytes of XML, 300,000 bytes of text do not.
CORPUS_ROOM = [("max_runs", 100, "a\n" * 40, "b\n" * 20, "runs"),
               ("max_xml_events", 3000, "a\n" * 40, "b\n" * 1000, "xmlEvents"),
               ("max_xml_text_bytes", 20000, "a" * 3000, "b" * 20000, "xmlTextBytes"),
               ("max_xml_bytes", 200_000, "a\n" * 40, "b" * 300_000, "xmlBytes")]


@pytest.mark.slow
@pytest.mark.parametrize("key, room, fits, beyond, name", CORPUS_ROOM, ids=[c[0] for c in CORPUS_ROOM])
@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_corpus_decks_accept_only_what_reopens(path, key, room, fits, beyond, name):
    data = path.read_bytes()
    probe = qp.Presentation.open(data)
    story = first_story(probe)
    if story is None:
        pytest.skip("no text in the deck")
    limits = {key: opening_count(key, data) + room}
    deck = qp.Presentation.open(data, limits=limits)
    deck.insert_text(story, 0, fits)
    with pytest.raises(qp.PptxError, match=f"{name} limit"):
        deck.insert_text(story, 0, beyond)
    qp.Presentation.open(deck.save(), limits=limits)
    # The refused edit was refused rightly: made where no limit holds, its save does not reopen.
    probe.insert_text(story, 0, fits)
    probe.insert_text(story, 0, beyond)
    with pytest.raises(qp.ParseError, match=name):
        qp.Presentation.open(probe.save(), limits=limits)


def with_long_run_properties(data, extensions):
    """The deck with the first slide's run given properties that hold `extensions` extension
    elements: every run the save rebuilds from it copies them."""
    ext = "".join(f'<a:ext uri="{{00000000-0000-0000-0000-{i:012d}}}"/>' for i in range(extensions))
    rpr = f'<a:rPr lang="en-US"><a:extLst>{ext}</a:extLst></a:rPr>'
    return rewrite_part(data, "ppt/slides/slide1.xml",
                        lambda content: content.replace(b"<a:r><a:t>", f"<a:r>{rpr}<a:t>".encode(), 1))


LONG = with_long_run_properties(build([["x"], ["y"]]), 50)
# Room beyond what the deck holds for 20 new lines of the long run, not for 400.
ROOM = {"max_xml_events": 10_000, "max_xml_text_bytes": 400_000, "max_xml_bytes": 400_000}


@pytest.mark.parametrize("key", sorted(ROOM))
@pytest.mark.parametrize("road", [insert_direct, insert_peer], ids=["direct", "peer"])
def test_rebuilt_runs_count_the_properties_they_copy(road, key):
    limits = {key: opening_count(key, LONG) + ROOM[key]}
    deck = qp.Presentation.open_collaborative(LONG, client_id=1, limits=limits)
    story = deck.slide(0).shapes[0].stories[0].id

    peers = iter(range(7, 100))

    def peer_road(text):
        peer = qp.Presentation.open_collaborative(LONG, client_id=next(peers), limits=limits)
        peer.apply_update(deck.diff(peer.state_vector()))
        peer.insert_text(story, 1, text)
        deck.apply_update(peer.diff(deck.state_vector()))

    def insert(text):
        if road is insert_direct:
            deck.insert_text(story, 1, text)
        else:
            peer_road(text)

    insert("a\n" * 20)
    again = qp.Presentation.open(deck.save(), limits=limits)
    assert again.story(story).text == deck.story(story).text
    accepted = deck.version()
    with pytest.raises(qp.PptxError, match="limit the deck was opened with"):
        insert("b\n" * 400)
    assert deck.version() == accepted
    qp.Presentation.open(deck.save(), limits=limits)
    # Refused rightly: made where no limit holds, its save does not open under the limits.
    probe = qp.Presentation.open(LONG)
    probe.insert_text(story, 1, "a\n" * 20 + "b\n" * 400)
    with pytest.raises(qp.ParseError):
        qp.Presentation.open(probe.save(), limits=limits)


def reopens_in_a_subprocess(data, limits, tmp_path):
    """Whether a fresh process opens `data` under `limits`: the error it prints, or None."""
    import subprocess
    import sys

    path = tmp_path / "saved.pptx"
    path.write_bytes(data)
    script = ("import sys, _quorvel_pptx as qp\n"
              f"qp.Presentation.open(open(sys.argv[1], 'rb').read(), limits={limits!r})\n")
    done = subprocess.run([sys.executable, "-c", script, str(path)], capture_output=True, text=True, timeout=120)
    return None if done.returncode == 0 else done.stderr.strip().splitlines()[-1]


# A source run whose properties hold an element of a 20,000-character name: each line break typed
# in its paragraph is a run that copies those properties, 20 KB of markup in the save.
LONG_NAME = rewrite_part(build([["x"], ["y"]]), "ppt/slides/slide1.xml",
                         lambda c: c.replace(b"<a:r><a:t>", b'<a:r><a:rPr lang="en-US"><a:extLst><a:' + b"q" * 20_000 +
                                             b'/></a:extLst></a:rPr><a:t>', 1))


@pytest.mark.parametrize("road", [insert_direct, insert_peer], ids=["direct", "peer"])
def test_runs_copying_long_markup_count_its_bytes(road, tmp_path):
    limits = {"max_xml_bytes": opening_count("max_xml_bytes", LONG_NAME) + 200_000}
    deck = qp.Presentation.open_collaborative(LONG_NAME, client_id=1, limits=limits)
    story = deck.slide(0).shapes[0].stories[0].id
    peers = iter(range(7, 100))

    def insert(text):
        if road is insert_direct:
            deck.insert_text(story, 1, text)
            return
        peer = qp.Presentation.open_collaborative(LONG_NAME, client_id=next(peers))
        peer.apply_update(deck.diff(peer.state_vector()))
        peer.insert_text(story, 1, text)
        deck.apply_update(peer.diff(deck.state_vector()))

    insert("\n" * 4)
    accepted = deck.version()
    with pytest.raises(qp.PptxError, match="xmlBytes limit the deck was opened with"):
        insert("\n" * 40)
    assert deck.version() == accepted
    for _ in range(40):
        try:
            insert("\n")
        except qp.PptxError as refused:
            assert "xmlBytes limit" in str(refused)
            break
    else:
        pytest.fail("40 more line breaks of 20 KB each were taken under 200 KB of room")
    assert deck.story(story).text.count("\n") >= 5
    assert reopens_in_a_subprocess(deck.save(), limits, tmp_path) is None
    # Refused rightly: made where no limit holds, 40 such breaks make a save that does not reopen.
    free = qp.Presentation.open(LONG_NAME)
    free.insert_text(story, 1, "\n" * 40)
    assert "xmlBytes" in reopens_in_a_subprocess(free.save(), limits, tmp_path)


def add_rectangle(deck):
    deck.add_shape(deck.slide(0).id, "rect", x=0, y=0, width=100, height=100)


def add_slide(deck):
    deck.insert_slide(1)


def add_comment(deck):
    deck.add_comment(0, "Look here", author="Ann", initials="A", created="2024-05-01T10:00:00Z")


def add_long_comment(deck):
    deck.add_comment(0, "c" * 3000, author="Ann", initials="A", created="2024-05-01T10:00:00Z")


# (limit, the addition, what one addition adds in the limit's count at the most: a comment's
# author counts as a comment too)
ADDITIONS = [("max_shapes", add_rectangle, 1), ("max_relationships", add_slide, 2), ("max_comments", add_comment, 2),
             ("max_xml_text_bytes", add_long_comment, 3000)]


@pytest.mark.parametrize("key, add, size", ADDITIONS, ids=[f"{a[0]}-{a[1].__name__}" for a in ADDITIONS])
def test_new_shapes_and_slides_count_against_the_limits(key, add, size):
    limits = {key: opening_count(key) + size * 3 // 2}
    deck = qp.Presentation.open(DATA, limits=limits)
    add(deck)
    qp.Presentation.open(deck.save(), limits=limits)
    with pytest.raises(qp.PptxError, match="limit the deck was opened with"):
        add(deck)
    # Refused whole, and what was accepted can be taken back.
    deck.add_undo_barrier()
    assert deck.undo() is True
    qp.Presentation.open(deck.save(), limits=limits)


def cdata_text(content):
    """The slide part with each run text holding an escaped "<" written as CDATA instead."""
    import re

    def as_cdata(match):
        text = match.group(1).replace(b"&lt;", b"<")
        return b"<a:t><![CDATA[" + text + b"]]></a:t>"

    return re.sub(rb"<a:t>([^<]*&lt;[^<]*)</a:t>", as_cdata, content)


# Text the source holds otherwise than the writer writes it: a ">" raw or a "<" in CDATA the
# writer writes as a reference (an event of its own), a control character as U+FFFD (three
# bytes). A change anywhere on the slide makes the save write its whole part again.
LINES = "\n".join(["a>" * 30] * 200)
SOURCE_FORMS = [
    ("raw-gt", "max_xml_events", LINES, lambda c: c.replace(b"&gt;", b">")),
    ("cdata", "max_xml_events", LINES.replace(">", "<"), cdata_text),
    ("control", "max_xml_text_bytes", "Q" * 3000, lambda c: c.replace(b"Q", b"\x01")),
    ("raw-gt-bytes", "max_xml_bytes", LINES, lambda c: c.replace(b"&gt;", b">")),
    ("control-bytes", "max_xml_bytes", "Q" * 3000, lambda c: c.replace(b"Q", b"\x01")),
]
# Room for the edit as counted at the writer's most: in bytes, a rewritten paragraph's markup.
EDIT_ROOM = {"max_xml_bytes": 5000}


@pytest.mark.parametrize("key, text, form", [f[1:] for f in SOURCE_FORMS], ids=[f[0] for f in SOURCE_FORMS])
def test_parts_written_again_whole_count_as_the_writer_writes_them(key, text, form):
    data = rewrite_part(build([["x", text], ["z"]]), "ppt/slides/slide1.xml", form)
    limits = {key: opening_count(key, data) + 100}
    deck = qp.Presentation.open(data, limits=limits)
    story = deck.slide(0).shapes[0].stories[0].id
    with pytest.raises(qp.PptxError, match="limit the deck was opened with"):
        deck.insert_text(story, 0, "b")
    # Refused rightly: made where no limit holds, the save writes the slide anew past the limit.
    free = qp.Presentation.open(data)
    free.insert_text(story, 0, "b")
    saved = free.save()
    with pytest.raises(qp.ParseError):
        qp.Presentation.open(saved, limits=limits)
    # With room for the part as written (and for the edit counted at the writer's most), the
    # edit is taken and its save opens again.
    room = {key: opening_count(key, saved) + EDIT_ROOM.get(key, 1000)}
    deck = qp.Presentation.open(data, limits=room)
    deck.insert_text(story, 0, "b")
    qp.Presentation.open(deck.save(), limits=room)


@pytest.mark.parametrize("root", ["pptx:meta", "elsewhere"])
@pytest.mark.parametrize("made, taken", [(1, True), (2, False)])
def test_an_update_reaching_beyond_the_records_counts_the_records_it_makes(root, made, taken):
    # A peer's rectangles arrive in one update with a change of the meta map or of a root the deck
    # does not know: the deck proves such an update whole, and counts the shapes it makes all the same.
    pycrdt = pytest.importorskip("pycrdt")
    limits = {"max_shapes": opening_count("max_shapes") + 1}
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=limits)
    peer = qp.Presentation.open_collaborative(DATA, client_id=2)
    for _ in range(made):
        add_rectangle(peer)
    doc = pycrdt.Doc(client_id=555)
    doc.apply_update(deck.state_as_update())
    known = doc.get_state()
    doc.apply_update(peer.diff(deck.state_vector()))
    doc.get(root, type=pycrdt.Map)["note"] = "x"
    update = doc.get_update(known)
    if taken:
        deck.apply_update(update)
        assert len(deck.slide(0).shapes) == 3
        qp.Presentation.open(deck.save(), limits=limits)
    else:
        with pytest.raises(qp.PptxError, match="shapes limit the deck was opened with"):
            deck.apply_update(update)
        assert len(deck.slide(0).shapes) == 2


# The longest name a shape may take under an attribute limit of 20,000 bytes.
NAME_LIMITS = {"max_attribute_bytes": 20_000}
LONGEST_NAME = "n" * (20_000 - 256)


def name_new_shape(deck, i):
    deck.add_shape(deck.slide(0).id, "rect", x=0, y=0, width=100, height=100, name=LONGEST_NAME)


def name_shape_by_peer(deck, i):
    pycrdt = pytest.importorskip("pycrdt")
    doc = pycrdt.Doc(client_id=555 + i)
    doc.apply_update(deck.state_as_update())
    known = doc.get_state()
    doc.get("pptx:shapes", type=pycrdt.Map)[deck.slide(0).shapes[i].id]["name"] = LONGEST_NAME
    deck.apply_update(doc.get_update(known))


@pytest.mark.parametrize("road", [name_new_shape, name_shape_by_peer], ids=["new-shape", "peer-rename"])
def test_the_longest_names_count_as_the_save_writes_them(road):
    # Room for one longest name (with a new shape's markup), not for two.
    limits = {**NAME_LIMITS, "max_xml_text_bytes": opening_count("max_xml_text_bytes") + 30_000}
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=limits)
    road(deck, 0)
    qp.Presentation.open(deck.save(), limits=limits)
    accepted = deck.version()
    with pytest.raises(qp.PptxError, match="xmlTextBytes limit the deck was opened with"):
        road(deck, 1)
    assert deck.version() == accepted
    qp.Presentation.open(deck.save(), limits=limits)
    # Refused rightly: made where no limit holds, the two names do not open under the limits.
    free = qp.Presentation.open_collaborative(DATA, client_id=1, limits=NAME_LIMITS)
    road(free, 0)
    road(free, 1)
    with pytest.raises(qp.ParseError, match="xmlTextBytes"):
        qp.Presentation.open(free.save(), limits=limits)


LONG_VALUE = "v" * 5000
COMMENT_VALUES = [("author", {"author": LONG_VALUE}), ("author", {"initials": LONG_VALUE}),
                  ("created", {"created": "2024-05-01T10:00:00Z" + LONG_VALUE})]


@pytest.mark.parametrize("member, values", COMMENT_VALUES, ids=["author", "initials", "created"])
def test_comment_values_fit_the_attributes_they_are_saved_in(member, values):
    # A comment's author and initials are attributes of one element, its time one of another:
    # each must fit the attribute limit the deck was opened with, on every road.
    pycrdt = pytest.importorskip("pycrdt")
    limits = {"max_attribute_bytes": 4096}
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=limits)
    given = {"author": "Ann", "initials": "A", "created": "2024-05-01T10:00:00Z"}
    with pytest.raises(ValueError, match="attributeBytes"):
        deck.add_comment(0, "Look here", **{**given, **values})
    assert deck.comments() == []
    deck.add_comment(0, "Look here", **given)
    comment = deck.comments()[0].id
    doc = pycrdt.Doc(client_id=555)
    doc.apply_update(deck.state_as_update())
    known = doc.get_state()
    key, value = next(iter(values.items()))
    doc.get("pptx:comments", type=pycrdt.Map)[comment][key] = value
    with pytest.raises(qp.PptxError, match=f"comment {comment} member {member}: .*attributeBytes"):
        deck.apply_update(doc.get_update(known))
    qp.Presentation.open(deck.save(), limits=limits)



def test_comment_values_the_deck_was_opened_with_pass():
    # An author whose name nearly fills the attribute limit, as the file held it: the deck's other
    # comment edits are taken, and the save opens again.
    long_author = "N" * 3950
    comment = {"authorId": "0", "dt": "2024-01-01T00:00:00.000", "idx": "1", "text": "hi"}
    data = with_legacy_comments(build([["x"]]), 1, [comment], authors=(("0", long_author),))
    limits = {"max_attribute_bytes": 4096}
    deck = qp.Presentation.open(data, limits=limits)
    opened = deck.comments()[0].id
    deck.add_comment(0, "more", author="Bob", initials="B", created="2024-05-01T10:00:00Z")
    deck.remove_comment(opened)
    qp.Presentation.open(deck.save(), limits=limits)

def test_a_slide_made_later_keeps_a_name_its_save_can_hold():
    # A slide made in the deck is written new, its name an attribute: a peer's name for it beyond
    # the attribute limit is refused; one within it saves and opens again.
    pycrdt = pytest.importorskip("pycrdt")
    limits = {"max_attribute_bytes": 4096}
    deck = qp.Presentation.open_collaborative(DATA, client_id=10, limits=limits)
    deck.insert_slide(1)
    slide = deck.slide(1).id
    for name, taken in [("n" * 5000, False), ("n" * 3000, True)]:
        doc = pycrdt.Doc(client_id=555)
        doc.apply_update(deck.state_as_update())
        known = doc.get_state()
        doc.get("pptx:slides", type=pycrdt.Map)[slide]["name"] = name
        if taken:
            deck.apply_update(doc.get_update(known))
        else:
            with pytest.raises(qp.PptxError, match=f"slide {slide} member name: .*attributeBytes"):
                deck.apply_update(doc.get_update(known))
        qp.Presentation.open(deck.save(), limits=limits)


# The largest values each addition takes: what the deck counts for it must cover what its save
# writes with them (a coordinate's largest magnitude is 10**15 EMU).
BIG = 10**15


def add_largest_shape(deck):
    deck.add_shape(deck.slide(0).id, "flowChartPredefinedProcess", x=-BIG, y=-BIG, width=BIG, height=BIG,
                   fill="#FFFFFF")


def add_largest_text_box(deck):
    deck.add_text_box(deck.slide(0).id, x=-BIG, y=-BIG, width=BIG, height=BIG, text="t&<>", bold=True, italic=True,
                      font_size=4000, color="#FFFFFF", font_family="f" * 3000, underline="dotDotDashHeavy")


def add_largest_comment(deck):
    deck.add_comment(0, "c&<>" * 50, author="a" * 3000, initials="i" * 500,
                     created="2024-05-01T10:00:00.000000000+14:00", x=BIG, y=BIG)


def set_largest_notes(deck):
    slide = deck.slide(1).id
    steps = [{"op": "setSlideNotes", "target": {"slideId": slide}, "text": "&<>\n" * 50}]
    result = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))
    if not result["ok"]:
        raise qp.PptxError(result["failure"]["message"])


COUNTED = ["max_xml_bytes", "max_xml_events", "max_xml_text_bytes", "max_relationships", "max_shapes",
           "max_comments", "max_paragraphs", "max_runs"]


@pytest.mark.parametrize("add", [add_largest_shape, add_largest_text_box, add_slide, add_largest_comment,
                                 set_largest_notes])
def test_additions_are_counted_at_least_at_what_their_save_writes(add):
    free = qp.Presentation.open(DATA)
    add(free)
    saved = free.save()
    grown = {key: opening_count(key, saved) - opening_count(key) for key in COUNTED}
    assert any(n > 0 for n in grown.values())
    for key, n in grown.items():
        if n <= 0:
            continue
        # One short of what the save adds: the addition must be refused.
        limits = {key: opening_count(key) + n - 1}
        deck = qp.Presentation.open(DATA, limits=limits)
        with pytest.raises((qp.PptxError, ValueError), match="limit"):
            add(deck)


def test_a_held_update_is_counted_when_what_it_waits_for_arrives():
    # A peer's second update arrives first and is held; when the first arrives, it is adopted and
    # the second, past the runs limit once it joins, is refused: the save opens again.
    limits = {"max_runs": opening_count("max_runs") + 900}
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=limits)
    peer = qp.Presentation.open_collaborative(DATA, client_id=2)
    story = stories(peer)[0][2]
    known = deck.state_vector()
    peer.insert_text(story, 0, "a\n" * 10)
    first = peer.diff(known)
    known = peer.state_vector()
    peer.insert_text(story, 0, "b\n" * 600)
    deck.apply_update(peer.diff(known))
    assert deck.story(story).length == 2
    with pytest.raises(qp.PptxError, match="held update .* refused once complete: .*runs limit"):
        deck.apply_update(first)
    assert deck.story(story).length == 22
    qp.Presentation.open(deck.save(), limits=limits)


# Shape properties: what the save writes of a shape's transform, fill, outline and geometry counts
# against the limits as the edit leaves it, on every road; a property edited again replaces its
# count, and one brought back to what the file held counts as the file held it.
def gradient(stops):
    return {"type": "linear", "angle": 90, "stops": [
        {"position": i * 100000 // max(stops - 1, 1), "color": {"rgb": "1F4E79", "alpha": 0.5}} for i in range(stops)]}


def peer_sets_members(deck, members, client=555):
    """A pycrdt peer's one update setting record members ({shape id: {member: value}})."""
    pycrdt = pytest.importorskip("pycrdt")
    doc = pycrdt.Doc(client_id=client)
    doc.apply_update(deck.state_as_update())
    known = doc.get_state()
    shapes = doc.get("pptx:shapes", type=pycrdt.Map)
    for shape, values in members.items():
        for key, value in values.items():
            shapes[shape][key] = value
    deck.apply_update(doc.get_update(known))


# (a peer's value of a shape record member, the element the save writes for each of its 3,000 parts)
PEER_VALUES = {
    "fill-gradient": ("fillJson", json.dumps({"type": "gradient", "gradient": gradient(3000)}), b"<a:gs "),
    "outline-gradient": ("outlineJson", json.dumps({"width": 12700, "gradient": gradient(3000)}), b"<a:gs "),
    "guides": ("adjustValuesJson", json.dumps({f"g{i}": 0.5 for i in range(3000)}), b"<a:gd "),
}


@pytest.mark.parametrize("key", ["max_xml_events", "max_xml_bytes", "max_xml_text_bytes"])
@pytest.mark.parametrize("value", sorted(PEER_VALUES))
def test_a_peers_long_property_counts_each_of_its_parts(value, key, tmp_path):
    # 3,000 stops of a peer's gradient, or guides of its adjust values: refused under a limit one
    # short of what the save adds, taken with room for it (counted from above), and the save
    # reopens in a fresh process.
    import io
    import zipfile

    member, text, element = PEER_VALUES[value]
    members = lambda deck: {deck.slide(0).shapes[0].id: {member: text}}
    free = qp.Presentation.open_collaborative(DATA, client_id=1)
    peer_sets_members(free, members(free))
    grown = opening_count(key, free.save()) - opening_count(key)
    assert grown > 3000
    short = {key: opening_count(key) + grown - 1}
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=short)
    version = deck.version()
    with pytest.raises(qp.PptxError, match=f"member {member}: .*{NAMES[key]} limit the deck was opened with"):
        peer_sets_members(deck, members(deck))
    assert deck.version() == version
    room = {key: opening_count(key) + 3 * grown}
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=room)
    peer_sets_members(deck, members(deck))
    saved = deck.save()
    assert zipfile.ZipFile(io.BytesIO(saved)).read("ppt/slides/slide1.xml").count(element) == 3000
    assert reopens_in_a_subprocess(saved, room, tmp_path) is None


# A peer's value the save writes as an attribute beyond the attribute limit: a dash, a colour,
# a guide's name.
LONG_ATTRIBUTES = [("outlineJson", json.dumps({"width": 12700, "style": "d" * 5000})),
                   ("fillJson", json.dumps({"type": "solid", "color": {"rgb": "F" * 5000}})),
                   ("adjustValuesJson", json.dumps({"g" * 5000: 0.5}))]


@pytest.mark.parametrize("member, text", LONG_ATTRIBUTES, ids=[a[0] for a in LONG_ATTRIBUTES])
def test_a_peers_property_fits_the_attributes_it_is_saved_in(member, text):
    limits = {"max_attribute_bytes": 4096}
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=limits)
    shape = deck.slide(0).shapes[0].id
    version = deck.version()
    with pytest.raises(qp.PptxError, match=f"shape {shape} member {member}: .*attributeBytes"):
        peer_sets_members(deck, {shape: {member: text}})
    assert deck.version() == version
    qp.Presentation.open(deck.save(), limits=limits)


def test_a_fill_the_writer_cannot_write_is_refused():
    # A colour naming neither an RGB value nor a scheme slot has no markup: the save could not
    # write the fill.
    deck = qp.Presentation.open_collaborative(DATA, client_id=1)
    shape = deck.slide(0).shapes[0].id
    for fill in ({"type": "solid", "color": {}},
                 {"type": "gradient", "gradient": {"type": "linear", "stops": [{"position": 0, "color": {}}]}}):
        with pytest.raises(qp.PptxError, match=f"shape {shape} member fillJson: a {fill['type']} fill with a colour"):
            peer_sets_members(deck, {shape: {"fillJson": json.dumps(fill)}})
    deck.save()


def test_a_shape_no_slide_lists_counts_as_it_would_be_saved_listed_again():
    # A peer takes the second slide out of the order (its records stay), gives a shape of it a
    # gradient, and lists the slide again: the gradient is counted when it is given, so the save
    # of the slide listed again opens under the limits.
    pycrdt = pytest.importorskip("pycrdt")
    limits = {"max_xml_events": opening_count("max_xml_events") + 1000}
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=limits)
    shape = deck.slide(1).shapes[0].id
    doc = pycrdt.Doc(client_id=555)
    doc.apply_update(deck.state_as_update())
    order = doc.get("pptx:slide-order", type=pycrdt.Array)
    shapes = doc.get("pptx:shapes", type=pycrdt.Map)

    def send(change):
        known = doc.get_state()
        change()
        deck.apply_update(doc.get_update(known))

    entry = order[1]
    send(lambda: order.pop(1))
    assert len(deck.slide_ids) == 1
    fill = json.dumps({"type": "gradient", "gradient": gradient(1000)})
    with pytest.raises(qp.PptxError, match=f"shape {shape} member fillJson: .*xmlEvents limit"):
        send(lambda: shapes[shape].__setitem__("fillJson", fill))
    doc = pycrdt.Doc(client_id=556)
    doc.apply_update(deck.state_as_update())
    order = doc.get("pptx:slide-order", type=pycrdt.Array)
    send(lambda: order.append(entry))
    assert len(deck.slide_ids) == 2
    qp.Presentation.open(deck.save(), limits=limits)


def unlisting(doc, how):
    """What takes the second slide's story out of every list the save writes, and what lists it
    again: the slide out of the order, the slide's record taken away and made again, the shape out
    of the slide's list, or the story out of the shape's."""
    pycrdt = pytest.importorskip("pycrdt")
    order = doc.get("pptx:slide-order", type=pycrdt.Array)
    slides = doc.get("pptx:slides", type=pycrdt.Map)
    shape = doc.get("pptx:shapes", type=pycrdt.Map)["slide:1:257:shape:0"]
    slide, entry = "slide:1:257", order[1]
    if how == "order":
        return lambda: order.pop(1), lambda: order.append(entry)
    if how == "slide-record":
        record = {k: pycrdt.Array(v.to_py()) if isinstance(v, pycrdt.Array) else v for k, v in slides[slide].items()}

        def again():
            slides[slide] = pycrdt.Map(record)
            order.append(entry)

        return lambda: (order.pop(1), slides.pop(slide)), again
    if how == "shape-list":
        listed = slides[slide]["shapes"]
        first = listed[0]
        return lambda: listed.pop(0), lambda: listed.append(first)
    stories = shape["textStories"]
    return lambda: shape.__setitem__("textStories", []), lambda: shape.__setitem__("textStories", stories)


def unlist_type_relist(deck, story, text, how, updates, client=557):
    """A pycrdt peer takes `story` out of the lists (`unlisting`), types `text` into it and lists it
    again: in one update, or in three; or ("direct") the deck types it between the peer's two."""
    pycrdt = pytest.importorskip("pycrdt")
    doc = pycrdt.Doc(client_id=client)
    doc.apply_update(deck.state_as_update())
    unlist, relist = unlisting(doc, how)
    steps = [unlist, lambda: doc.get("pptx:stories", type=pycrdt.Map)[story].insert(0, text), relist]
    if updates == "direct":
        steps[1] = None
    for group in [steps] if updates == "one" else [[step] for step in steps]:
        if group == [None]:
            deck.insert_text(story, 0, text)
            continue
        known = doc.get_state()
        for step in group:
            step()
        deck.apply_update(doc.get_update(known))


@pytest.mark.parametrize("updates", ["one", "several", "direct"])
@pytest.mark.parametrize("how", ["order", "slide-record", "shape-list", "story-list"])
def test_a_story_typed_while_unlisted_counts_when_listed_again(how, updates, tmp_path):
    # Text typed into a story that no list shows is counted as it is typed, so listing it again
    # brings nothing uncounted: refused where the deck has no room for it (the typing, or the one
    # update that also lists it again), and with room the save of it listed again reopens in a
    # fresh process.
    limits = limits_for("max_runs")
    text = TEXTS["max_runs"][0]
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=limits)
    first, _, third = (story for _, _, story in stories(deck))
    deck.insert_text(first, 0, text)
    version = deck.version()
    with pytest.raises(qp.PptxError, match=f"story {third} member text: .*runs limit"):
        unlist_type_relist(deck, third, text, how, updates)
    if updates == "one":
        assert deck.version() == version
    assert reopens_in_a_subprocess(deck.save(), limits, tmp_path) is None
    deck = qp.Presentation.open_collaborative(DATA, client_id=1, limits=limits)
    unlist_type_relist(deck, third, text, how, updates)
    saved = deck.save()
    assert reopens_in_a_subprocess(saved, limits, tmp_path) is None
    assert reopened_lengths(qp.Presentation.open(saved), limits) == [2, 2, 2 + len(text)]


def test_a_graphic_frame_takes_no_fill_or_outline():
    # A table's frame has no shape properties: a peer's fill or outline for it could not be saved.
    pptx = pytest.importorskip("pptx")
    from pptx.util import Inches

    prs = pptx.Presentation()
    prs.slides.add_slide(prs.slide_layouts[6]).shapes.add_table(2, 2, Inches(1), Inches(1), Inches(4), Inches(2))
    out = io.BytesIO()
    prs.save(out)
    deck = qp.Presentation.open_collaborative(out.getvalue(), client_id=1)
    frame = deck.slide(0).shapes[0].id
    for member, value in (("fillJson", {"type": "solid", "color": {"rgb": "FF0000"}}), ("outlineJson", {"width": 12700})):
        with pytest.raises(qp.PptxError, match=f"shape {frame} member {member}: a graphic frame"):
            peer_sets_members(deck, {frame: {member: json.dumps(value)}})
    peer_sets_members(deck, {frame: {"x": 12700.0}})
    deck.save()


def gradient_markup(stops):
    stops = "".join(f'<a:gs pos="{i * 100000 // (stops - 1)}"><a:srgbClr val="1F4E79"/></a:gs>' for i in range(stops))
    return f'<a:gradFill><a:gsLst>{stops}</a:gsLst><a:lin ang="5400000" scaled="1"/></a:gradFill>'.encode()


GRADIENT_SOURCE = rewrite_part(DATA, "ppt/slides/slide1.xml",
                               lambda c: c.replace(b"<a:noFill/>", gradient_markup(2000), 1))


def test_a_property_brought_back_to_what_the_file_held_counts_as_the_file_held_it():
    # The file's gradient of 2,000 stops, in a deck opened with room for far less: a solid fill in
    # its place, undone, redone and undone, and a peer's copy of the file's gradient, each taken,
    # since the save writes the file's gradient as the file holds it.
    pycrdt = pytest.importorskip("pycrdt")
    limits = {"max_xml_events": opening_count("max_xml_events", GRADIENT_SOURCE) + 100}
    deck = qp.Presentation.open_collaborative(GRADIENT_SOURCE, client_id=1, limits=limits)
    slide, shape = deck.slide(0).id, deck.slide(0).shapes[0].id
    doc = pycrdt.Doc()
    doc.apply_update(deck.state_as_update())
    file_fill = doc.get("pptx:shapes", type=pycrdt.Map)[shape]["fillJson"]
    assert file_fill.count('"position"') == 2000
    opened = deck.slide(0).shapes[0].fill_color
    deck.set_shape_fill(slide, shape, "#FF0000")
    deck.add_undo_barrier()
    assert deck.undo() and deck.redo() and deck.undo()
    assert deck.slide(0).shapes[0].fill_color == opened
    qp.Presentation.open(deck.save(), limits=limits)
    deck.set_shape_fill(slide, shape, "#00FF00")
    peer_sets_members(deck, {shape: {"fillJson": file_fill}})
    assert deck.slide(0).shapes[0].fill_color == opened
    qp.Presentation.open(deck.save(), limits=limits)
    # Another shape given the same gradient is written anew: no room for it.
    with pytest.raises(qp.PptxError, match="xmlEvents limit the deck was opened with"):
        peer_sets_members(deck, {deck.slide(0).shapes[1].id: {"fillJson": file_fill}})


MANY = build([[f"s{i}" for i in range(20)], [f"t{i}" for i in range(20)]])


def all_shapes(deck):
    return [(slide.id, shape.id) for slide in deck for shape in slide.shapes]


# Each kind of shape edit as a direct edit, a batch step and a proposal edit, for a variant `v`,
# with the limit its save grows: a stroke adds a line, a fill a solid fill for none, an adjust
# value a guide, the largest box longer numbers.
def stroke(v):
    return {"color": "C00000", "widthPt": 3 + v}


def rect(v):
    return {"x": -BIG, "y": -BIG, "width": BIG - v, "height": BIG}


SHAPE_EDITS = {
    "stroke": ("max_xml_events", lambda d, s, h, v: d.set_shape_stroke(s, h, color="#C00000", width_pt=3 + v),
               lambda v: {"op": "setShapeStroke", "stroke": stroke(v)},
               lambda v: {"type": "setShapeStroke", "stroke": stroke(v)}),
    "fill": ("max_xml_events", lambda d, s, h, v: d.set_shape_fill(s, h, f"#00B05{v}"),
             lambda v: {"op": "setShapeFill", "color": f"00B05{v}"},
             lambda v: {"type": "setShapeFill", "color": f"00B05{v}"}),
    "adjust": ("max_xml_events", lambda d, s, h, v: d.set_shape_adjust(s, h, {"adj": 0.25 + v / 10}),
               None, lambda v: {"type": "setShapeAdjust", "adjustments": {"adj": 0.25 + v / 10}}),
    "rect": ("max_xml_bytes", lambda d, s, h, v: d.set_shape_rect(s, h, -BIG, -BIG, BIG - v, BIG),
             lambda v: {"op": "setShapeRect", "rect": rect(v)}, lambda v: {"type": "setShapeRect", "rect": rect(v)}),
}


def edit_direct(deck, kind, targets, v=0):
    for slide, shape in targets:
        SHAPE_EDITS[kind][1](deck, slide, shape, v)


def edit_batch(deck, kind, targets, v=0):
    steps = [{**SHAPE_EDITS[kind][2](v), "target": {"slideId": slide, "shapeId": shape}} for slide, shape in targets]
    result = json.loads(deck.apply_edits_json(json.dumps({"expectVersion": deck.version(), "steps": steps})))
    if not result["ok"]:
        raise qp.PptxError(result["failure"]["message"])


def edit_proposal(deck, kind, targets, v=0):
    edits = [{**SHAPE_EDITS[kind][3](v), "slideId": slide, "shapeId": shape} for slide, shape in targets]
    filed = json.loads(deck.propose_json(json.dumps({"agentId": "styler", "edits": edits})))
    deck.accept_proposal(filed["id"])


def edit_peer(deck, kind, targets, v=0):
    peer = qp.Presentation.open_collaborative(MANY, client_id=100 + len(deck.state_vector()))
    peer.apply_update(deck.diff(peer.state_vector()))
    edit_direct(peer, kind, targets, v)
    deck.apply_update(peer.diff(deck.state_vector()))


SHAPE_ROADS = [(road, kind) for road in (edit_direct, edit_batch, edit_proposal, edit_peer) for kind in SHAPE_EDITS
               if not (road is edit_batch and SHAPE_EDITS[kind][2] is None)]


@pytest.mark.parametrize("road, kind", SHAPE_ROADS, ids=[f"{r.__name__[5:]}-{k}" for r, k in SHAPE_ROADS])
def test_shape_edits_on_many_shapes_count_what_their_save_writes(road, kind):
    key = SHAPE_EDITS[kind][0]
    free = qp.Presentation.open(MANY)
    edit_direct(free, kind, all_shapes(free))
    grown = opening_count(key, free.save()) - opening_count(key, MANY)
    assert grown > 0
    # Room for a fifth of the edits: the save of them all would not open again.
    limits = {key: opening_count(key, MANY) + grown // 5}
    deck = qp.Presentation.open_collaborative(MANY, client_id=1, limits=limits)
    targets = all_shapes(deck)
    # Accepted up to the room, one shape at a time; refused past it, naming the limit.
    taken = 0
    with pytest.raises(qp.PptxError, match=f"{NAMES[key]} limit the deck was opened with"):
        for target in targets:
            version = deck.version()
            road(deck, kind, [target])
            taken += 1
    assert deck.version() == version and 0 < taken < len(targets)
    qp.Presentation.open(deck.save(), limits=limits)
    # All the rest at once, refused whole; the shapes taken edited again, and again, replace what
    # they count.
    with pytest.raises(qp.PptxError, match="limit the deck was opened with"):
        road(deck, kind, targets[taken:])
    assert deck.version() == version
    for v in (1, 2, 3):
        road(deck, kind, targets[:taken], v)
    qp.Presentation.open(deck.save(), limits=limits)


def edit_what_takes_it(deck, kind, most=12):
    """Makes edit `kind` on up to `most` shapes of the deck that take it (preset shapes); gives
    them as (slide id, shape id)."""
    out = []
    for slide in deck:
        for shape in slide.shapes:
            try:
                SHAPE_EDITS[kind][1](deck, slide.id, shape.id, 0)
            except (qp.PptxError, ValueError):
                continue
            out.append((slide.id, shape.id))
            if len(out) == most:
                return out
    return out


def edits_refused_one_short_and_replaced(data, kind):
    """The same edit on up to 12 shapes of `data`, under a limit one short of what its save adds:
    refused before the last, what was taken before the refusal saves into a file that reopens,
    and the shapes taken edited again and again replace what they count."""
    key = SHAPE_EDITS[kind][0]
    free = qp.Presentation.open(data)
    targets = edit_what_takes_it(free, kind)
    if not targets:
        pytest.skip("no preset shape in the deck")
    grown = opening_count(key, free.save()) - opening_count(key, data)
    if grown <= 0:
        pytest.skip("the edits add nothing to the save in this count")
    limits = {key: opening_count(key, data) + grown - 1}
    deck = qp.Presentation.open(data, limits=limits)
    taken = 0
    with pytest.raises(qp.PptxError, match=f"{NAMES[key]} limit the deck was opened with"):
        for target in targets:
            edit_direct(deck, kind, [target])
            taken += 1
    qp.Presentation.open(deck.save(), limits=limits)
    for v in (1, 2):
        edit_direct(deck, kind, targets[:taken], v)
    qp.Presentation.open(deck.save(), limits=limits)


def titled_slides():
    """Four slides of the title-and-content layout, their placeholders' properties elements empty."""
    pptx = pytest.importorskip("pptx")
    prs = pptx.Presentation()
    for i in range(4):
        slide = prs.slides.add_slide(prs.slide_layouts[1])
        slide.shapes.title.text = f"Title {i}"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


@pytest.mark.parametrize("kind", sorted(SHAPE_EDITS))
def test_placeholders_count_the_properties_element_their_edits_open(kind):
    # A placeholder's "<p:spPr/>" is written with start and end tags around the new property.
    edits_refused_one_short_and_replaced(titled_slides(), kind)


def without_shape_properties(data):
    """The deck with every shape element of its slides written without its properties element,
    which the schema requires of it."""
    import re

    bare = lambda content: re.sub(rb"<p:spPr>.*?</p:spPr>|<p:spPr/>", b"", content)
    for part in ("ppt/slides/slide1.xml", "ppt/slides/slide2.xml"):
        data = rewrite_part(data, part, bare)
    return data


BARE = without_shape_properties(DATA)


def edit_peer_of(data):
    def edit(deck, kind, targets, v=0):
        peer = qp.Presentation.open_collaborative(data, client_id=100 + len(deck.state_vector()))
        peer.apply_update(deck.diff(peer.state_vector()))
        edit_direct(peer, kind, targets, v)
        deck.apply_update(peer.diff(deck.state_vector()))

    return edit


def shape_values(deck):
    return [(s.x, s.y, s.width, s.height, s.fill_color, s.outline_color) for slide in deck for s in slide.shapes]


@pytest.mark.parametrize("kind", ["fill", "stroke", "rect"])
def test_a_shape_element_without_properties_is_given_them_counted(kind, tmp_path):
    # A box whose element left out its properties takes a fill, an outline or a box on every road:
    # the save writes the properties element in its place after the non-visual properties, counted
    # with what goes into it, and the file reopens with the edit.
    import zipfile

    edits_refused_one_short_and_replaced(BARE, kind)
    key = SHAPE_EDITS[kind][0]
    free = qp.Presentation.open(BARE)
    edit_direct(free, kind, all_shapes(free))
    short = {key: opening_count(key, free.save()) - 1}
    deck = qp.Presentation.open_collaborative(BARE, client_id=1, limits=short)
    with pytest.raises(qp.PptxError, match=f"{NAMES[key]} limit the deck was opened with"):
        edit_peer_of(BARE)(deck, kind, all_shapes(deck))
    room = {key: opening_count(key, free.save()) + 1000}
    for road in (edit_direct, edit_batch, edit_proposal, edit_peer_of(BARE)):
        deck = qp.Presentation.open_collaborative(BARE, client_id=1, limits=room)
        road(deck, kind, all_shapes(deck))
        saved = deck.save()
        assert reopens_in_a_subprocess(saved, room, tmp_path) is None, road.__name__
        slide = zipfile.ZipFile(io.BytesIO(saved)).read("ppt/slides/slide1.xml")
        assert slide.count(b"</p:nvSpPr><p:spPr>") == 2, road.__name__
        assert shape_values(qp.Presentation.open(saved)) == shape_values(deck) != shape_values(qp.Presentation.open(BARE))


def test_a_peers_fill_on_a_shape_element_without_properties_saves():
    deck = qp.Presentation.open_collaborative(BARE, client_id=1)
    shape = deck.slide(0).shapes[0].id
    peer_sets_members(deck, {shape: {"fillJson": json.dumps({"type": "solid", "color": {"rgb": "FF0000"}}),
                                     "outlineJson": json.dumps({"width": 12700, "color": {"rgb": "00FF00"}}),
                                     "x": 12700.0}})
    again = qp.Presentation.open(deck.save()).slide(0).shapes[0]
    assert (again.x, again.fill_color, again.outline_color) == (12700, "#FF0000", "#00FF00")


@pytest.mark.slow
@pytest.mark.parametrize("kind", ["stroke", "rect"])
@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_corpus_decks_count_shape_edits_as_their_save_writes_them(path, kind):
    edits_refused_one_short_and_replaced(path.read_bytes(), kind)
