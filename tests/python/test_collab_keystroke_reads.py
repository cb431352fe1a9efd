"""A pycrdt peer's keystrokes into the stories of groups, tables and plain boxes, with changes
between them that move shapes or reorder a group's members (so that the places of the slide's
stories change): after each update the deck reads and saves exactly as a replica given the
whole state at once, and a local keystroke after the peer's lands where that replica's would."""

import json
import os
import random

import pytest

import _quorvel_pptx as qp
from deck_fixtures import CORPUS, build, corpus_decks, corpus_params, group_deck

pycrdt = pytest.importorskip("pycrdt")


def _decks():
    """The fixture, a deck of tables and one of groups (QP_PEER_CORPUS=all: every corpus deck)."""
    yield "groups", group_deck(inner=True)
    if os.environ.get("QP_PEER_CORPUS") == "all":
        paths = corpus_decks()
    else:
        paths = [CORPUS / name for name in ("tbl-cell.pptx", "shp-groupshape.pptx") if (CORPUS / name).exists()]
    for path in paths:
        yield path.name, path.read_bytes()


def _shape_reads(shapes):
    return [(sh.id, sh.x, [[(p.text, [(r.text, r.bold, r.italic, r.font_size) for r in p.runs]) for p in st.paragraphs]
                           for st in sh.stories],
             _shape_reads(sh.children)) for sh in shapes]


def _reads(value):
    return [(s.id, _shape_reads(s.shapes)) for s in value.slides]


def _fresh(data, deck):
    fresh = qp.Presentation.open_collaborative(data)
    fresh.apply_update(deck.state_as_update())
    return fresh


def _open_showing_stories(name, data):
    """The deck opened for collaboration as client 7, with the ids of every story its slides show
    (groups' members within); a deck that does not open or shows no story skips the test."""
    try:
        deck = qp.Presentation.open_collaborative(data, client_id=7)
    except qp.PptxError as exc:
        pytest.skip(f"{name} does not open: {exc}")

    def story_ids(shapes):
        return [i for sh in shapes for i in [st.id for st in sh.stories] + story_ids(sh.children)]

    ids = [i for s in deck for i in story_ids(s.shapes)]
    if not ids:
        pytest.skip(f"{name} shows no story")
    return deck, ids


def _reorder_members(peer):
    """Moves the last member of each group of more than one to the front of its list."""
    records = peer.get("pptx:shapes", type=pycrdt.Map)
    with peer.transaction():
        for key in list(records.keys()):
            record = records[key]
            if record.get("kind") != "group":
                continue
            children = record["children"]
            if len(children) > 1:
                last = children[len(children) - 1]
                del children[len(children) - 1]
                children.insert(0, last)


def _peer_of(deck):
    """A pycrdt replica of the deck's document, and its stories map."""
    peer = pycrdt.Doc(client_id=99)
    peer.apply_update(deck.state_as_update())
    return peer, peer.get("pptx:stories", type=pycrdt.Map)


def _move_shapes(peer):
    records = peer.get("pptx:shapes", type=pycrdt.Map)
    with peer.transaction():
        for key in list(records.keys()):
            record = records[key]
            if "x" in record:
                record["x"] = record["x"] + 12700


@pytest.mark.parametrize("name,data", list(_decks()), ids=lambda v: v if isinstance(v, str) else "")
def test_peer_keystrokes_read_and_save_as_a_fresh_replica_while_places_change(name, data):
    deck, ids = _open_showing_stories(name, data)
    peer, stories = _peer_of(deck)
    texts = [stories[i] for i in ids]
    places = random.Random(len(data))
    held = []
    for step in range(24):
        sv = deck.state_vector()
        if step in (8, 16):
            (_reorder_members if step == 8 else _move_shapes)(peer)
        else:
            text = places.choice(texts)
            text.insert(places.randrange(len(text)), "xyz"[step % 3])
        value = deck.apply_update(peer.get_update(sv))
        if step % 5 == 0:
            held.append((value, _reads(value)))
        fresh = _fresh(data, deck)
        assert _reads(value) == _reads(fresh.snapshot()), step
        if step % 6 == 5:
            assert deck.save() == fresh.save(), step
    # A keystroke of the deck itself, at the start of the story the peer typed into last.
    story = deck.story(ids[0])
    deck.insert_text(ids[0], 0, "L")
    fresh = _fresh(data, deck)
    assert _reads(deck.snapshot()) == _reads(fresh.snapshot())
    assert deck.story(ids[0]).paragraphs[0].text == "L" + story.paragraphs[0].text
    assert deck.save() == fresh.save()
    for value, seen in held:
        assert _reads(value) == seen


def _texts(value):
    """Each slide's shapes' story texts, groups' members within, as a reopened file reads them."""
    def of(shapes):
        return [([p.text for st in sh.stories for p in st.paragraphs], of(sh.children)) for sh in shapes]
    return [of(s.shapes) for s in value.slides]


def _cuts(story):
    """The UTF-16 offsets of the story a character can go in at: each paragraph's character
    boundaries, up to the final mark."""
    cuts, at = [], 0
    for paragraph in story.paragraphs:
        cuts.append(at)
        for ch in paragraph.text:
            at += 2 if ord(ch) > 0xFFFF else 1
            cuts.append(at)
        at += 1
    return cuts


def _deleted_ranges(story):
    """One character's range of each paragraph's characters (a surrogate pair whole)."""
    out, at = [], 0
    for paragraph in story.paragraphs:
        for ch in paragraph.text:
            n = 2 if ord(ch) > 0xFFFF else 1
            out.append((at, at + n))
            at += n
        at += 1
    return out


@pytest.mark.slow
@pytest.mark.parametrize("path", corpus_params(corpus_decks()))
def test_local_keystrokes_with_undo_and_redo_read_and_save_as_a_fresh_replica(path):
    """The deck's own keystrokes (mostly one character typed after the one before, in the story
    typed in last, sometimes elsewhere; a backspace now and then), with undo, redo and barriers
    between them, on every corpus deck: the deck reads and saves as a fresh replica given its whole
    state, its save reopens with the texts it shows, and undoing every step gives back the texts
    it was opened with."""
    data = path.read_bytes()
    deck, ids = _open_showing_stories(path.name, data)
    opened = _texts(deck.snapshot())
    rng = random.Random(path.name)
    story, at, typed = rng.choice(ids), None, 0
    for step in range(60):
        roll = rng.random()
        try:
            if roll < 0.08:
                deck.undo()
                at = None
            elif roll < 0.13:
                deck.redo()
                at = None
            elif roll < 0.16:
                deck.add_undo_barrier()
            elif roll < 0.24:
                ranges = _deleted_ranges(deck.story(story))
                if ranges:
                    deck.delete_text(story, *rng.choice(ranges))
                at = None
            else:
                if rng.random() < 0.2:
                    story, at = rng.choice(ids), None
                cuts = _cuts(deck.story(story))
                if at is None or at not in cuts:
                    at = rng.choice(cuts)
                ch = rng.choice("xyé 😀")
                deck.insert_text(story, at, ch)
                at += 2 if ord(ch) > 0xFFFF else 1
                typed += 1
        except (qp.PptxError, ValueError):
            at = None
        if step % 12 == 11:
            fresh = _fresh(data, deck)
            assert _reads(deck.snapshot()) == _reads(fresh.snapshot()), step
            saved = deck.save()
            assert saved == fresh.save(), step
            assert _texts(qp.Presentation.open(saved).snapshot()) == _texts(deck.snapshot()), step
    assert typed > 0
    while deck.can_undo:
        deck.undo()
    assert _texts(deck.snapshot()) == opened


# A long paste: one item of 40,000 characters, the same in 40 items (each typed before the one
# typed before it), and one holding a character the file cannot hold (read as U+FFFD).
PASTES = (("one item", ["paste " * 6000 + "\u00e9\U0001F600"]),
          ("many items", ["part %02d " % k + "y" * 1000 for k in range(40)][::-1]),
          ("unsaved character", ["q" * 30000 + "\x01" + "q" * 10000]))


@pytest.mark.parametrize("name,data", list(_decks()), ids=lambda v: v if isinstance(v, str) else "")
def test_a_peer_s_long_paste_reads_and_saves_as_a_fresh_replica_and_stays_as_typing_goes_on(name, data):
    deck, ids = _open_showing_stories(name, data)
    peer, stories = _peer_of(deck)
    places = random.Random(len(data))
    held = []
    for kind, parts in PASTES:
        text = stories[places.choice(ids)]
        at = places.randrange(len(text))
        sv = deck.state_vector()
        with peer.transaction():
            for part in parts:
                text.insert(at, part)
        value = deck.apply_update(peer.get_update(sv))
        held.append((value, _reads(value)))
        fresh = _fresh(data, deck)
        assert _reads(value) == _reads(fresh.snapshot()), kind
        assert deck.save() == fresh.save(), kind
        # Typing on both sides inside and beside the paste: the read taken after it stays.
        for step in range(6):
            sv = deck.state_vector()
            text.insert(at + places.randrange(20000), "k")  # inside the paste's plain letters
            deck.apply_update(peer.get_update(sv))
            deck.insert_text(places.choice(ids), 0, "L")
            peer.apply_update(deck.diff(peer.get_state()))
        fresh = _fresh(data, deck)
        assert _reads(deck.snapshot()) == _reads(fresh.snapshot()), kind
        assert deck.save() == fresh.save(), kind
    for value, seen in held:
        assert _reads(value) == seen


def _formatted(deck, story):
    """Makes the story three paragraphs of plain, bold and italic runs, then an empty one:
    "Plain BOLD tail" (the middle run bold), "big italic" (italic at 20 pt), "" and the last."""
    deck.insert_text(story, 0, "Plain ")
    deck.insert_text(story, 6, "BOLD", bold=True)
    deck.insert_text(story, 10, " tail")
    deck.insert_paragraph_break(story, 15)
    deck.insert_text(story, 16, "big ", font_size=20)
    deck.insert_text(story, 20, "italic", italic=True)
    deck.insert_paragraph_break(story, 26)
    deck.insert_paragraph_break(story, 27)


# Keystrokes into a formatted story, by the deck and by a peer (offsets in the story as it is
# then): inside the bold run (plain, so splitting it, and bold), at both of its boundaries,
# inside the italic run, in the empty paragraph after the formatted ones, a line feed, a paragraph
# break splitting the bold run, and a removal inside it.
FORMATTED_KEYS = (("inside bold, plain", 8, "x", {}), ("inside bold, bold", 8, "y", {"bold": True}),
                  ("bold's start", 6, "s", {}), ("bold's end", 12, "e", {}), ("bold's end, bold", 12, "E", {"bold": True}),
                  ("inside italic", 24, "i", {}), ("inside italic, 20 pt", 24, "j", {"font_size": 20}),
                  ("empty paragraph", 35, "n", {}), ("empty paragraph, bold", 36, "N", {"bold": True}),
                  ("line feed in bold", 9, "\n", {}), ("break in bold", 10, None, {}), ("delete in bold", 7, "", {}))


@pytest.mark.parametrize("held", (False, True), ids=("alone", "held"))
def test_keystrokes_in_a_formatted_story_read_and_save_as_a_fresh_replica(held):
    """A value handed out before each keystroke stays as it was; the deck reads (text and style of
    every run) and saves as a replica given its whole state, and a peer's keystroke of each kind
    after the deck's does the same."""
    data = build([["x"]])
    deck = qp.Presentation.open_collaborative(data, client_id=7)
    story = deck[0].shapes[0].stories[0].id
    deck.delete_text(story, 0, 1)
    _formatted(deck, story)
    assert [p.text for p in deck.story(story).paragraphs] == ["Plain BOLD tail", "big italic", "", ""]
    peer, stories = _peer_of(deck)
    text = stories[story]
    for kind, at, typed, style in FORMATTED_KEYS:
        value = deck.snapshot()
        seen = _reads(value)
        if typed is None:
            deck.insert_paragraph_break(story, at)
        elif typed == "":
            deck.delete_text(story, at, at + 1)
        else:
            deck.insert_text(story, at, typed, **style)
        if not held:
            del value
        sv = peer.get_state()
        peer.apply_update(deck.diff(sv))
        fresh = _fresh(data, deck)
        assert _reads(deck.snapshot()) == _reads(fresh.snapshot()), kind
        assert deck.save() == fresh.save(), kind
        if held:
            assert _reads(value) == seen, kind
        if kind == "inside bold, plain":
            # The plain keystroke splits the bold run.
            assert [(r.text, r.bold) for r in deck.story(story).paragraphs[0].runs] == [
                ("Plain ", None), ("BO", True), ("x", None), ("LD", True), (" tail", None)]
        # The peer types one character at the same place.
        sv = deck.state_vector()
        text.insert(at, "p")
        deck.apply_update(peer.get_update(sv))
        fresh = _fresh(data, deck)
        assert _reads(deck.snapshot()) == _reads(fresh.snapshot()), kind
        assert deck.save() == fresh.save(), kind


def _long_formatted_deck(paragraphs):
    """One text box whose story holds `paragraphs` paragraphs, each a plain run and a bold one."""
    pptx = pytest.importorskip("pptx")
    import io
    from pptx.util import Inches

    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    frame = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(6), Inches(4)).text_frame
    for i in range(paragraphs):
        paragraph = frame.paragraphs[0] if i == 0 else frame.add_paragraph()
        paragraph.add_run().text = f"Paragraph {i} of the story "
        bold = paragraph.add_run()
        bold.text = "in bold"
        bold.font.bold = True
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def test_keystrokes_at_random_places_of_a_long_formatted_story_read_and_save_as_a_fresh_replica():
    """A story long enough for its text to keep an index of its units: the deck's keystrokes
    (plain, and bold, so that many split a bold run or write marks around a plain one inside it),
    its removals inside paragraphs, and a peer's keystrokes, at random places. Every few, the deck
    reads (text and style of every run) and saves as a replica given its whole state, and a value
    handed out before stays as it was."""
    data = _long_formatted_deck(150)
    deck = qp.Presentation.open_collaborative(data, client_id=7)
    story = deck[0].shapes[0].stories[0].id
    peer, stories = _peer_of(deck)
    text = stories[story]
    places = random.Random(98)
    value = deck.snapshot()
    seen = _reads(value)
    for step in range(300):
        roll = places.randrange(10)
        if roll < 5:
            bold = {"bold": True} if roll == 0 else {}
            deck.insert_text(story, places.randrange(deck.story(story).length - 1), "x", **bold)
        elif roll < 6:
            # A character inside a random paragraph, never a paragraph's mark.
            paragraphs = deck.story(story).paragraphs
            p = places.randrange(len(paragraphs))
            if paragraphs[p].text:
                at = sum(len(q.text) + 1 for q in paragraphs[:p]) + places.randrange(len(paragraphs[p].text))
                deck.delete_text(story, at, at + 1)
        else:
            peer.apply_update(deck.diff(peer.get_state()))
            sv = deck.state_vector()
            text.insert(places.randrange(len(text) - 1), "z")
            deck.apply_update(peer.get_update(sv))
        if step % 25 == 24:
            fresh = _fresh(data, deck)
            assert _reads(deck.snapshot()) == _reads(fresh.snapshot()), step
            assert deck.save() == fresh.save(), step
            assert _reads(value) == seen, step
            value = deck.snapshot()
            seen = _reads(value)


def _exports(deck):
    """The deck's Markdown and structured exports and a search for a letter both sides type,
    without the version they carry."""
    def content(text):
        out = json.loads(text)
        out.pop("version", None)
        return out

    return (content(deck.export_markdown_json("{}")), content(deck.export_structured_json("{}")),
            content(deck.find_text_json('{"text":"z"}')))


def test_keystrokes_of_both_sides_across_slides_return_values_and_exports_as_a_fresh_replica():
    """Both sides type at random into the stories of three slides: the deck's characters (plain
    and bold), line feeds, paragraph breaks, removals and undo, and a peer's characters and line
    feeds, some in a row on one slide and some on another. After each peer update the value it
    returns reads as a replica given the whole state; every few steps the deck's reads, exports
    and a search do too, and a value handed out before stays as it was."""
    data = build([["first one\nsecond", "box"], ["other slide"], ["third\nslide\nhere"]])
    deck = qp.Presentation.open_collaborative(data, client_id=7)
    ids = [st.id for s in deck for sh in s.shapes for st in sh.stories]
    peer, stories = _peer_of(deck)
    places = random.Random(16)
    value = deck.snapshot()
    seen = _reads(value)
    for step in range(160):
        story = places.choice(ids)
        length = deck.story(story).length
        roll = places.randrange(12)
        if roll < 3:
            bold = {"bold": True} if roll == 0 else {}
            deck.insert_text(story, places.randrange(length), places.choice("xz\n"), **bold)
        elif roll == 3:
            deck.insert_paragraph_break(story, places.randrange(length))
        elif roll == 4 and length > 1:
            at = places.randrange(length - 1)
            deck.delete_text(story, at, at + 1)
        elif roll == 5 and deck.can_undo:
            deck.undo()
        else:
            peer.apply_update(deck.diff(peer.get_state()))
            for _ in range(places.choice((1, 1, 2))):
                text = stories[places.choice(ids)]
                sv = deck.state_vector()
                text.insert(places.randrange(len(text)), places.choice("zzz\n"))
                returned = deck.apply_update(peer.get_update(sv))
                assert _reads(returned) == _reads(_fresh(data, deck).snapshot()), step
        if step % 20 == 19:
            fresh = _fresh(data, deck)
            assert _reads(deck.snapshot()) == _reads(fresh.snapshot()), step
            assert _exports(deck) == _exports(fresh), step
            assert deck.save() == fresh.save(), step
            assert _reads(value) == seen, step
            value = deck.snapshot()
            seen = _reads(value)
