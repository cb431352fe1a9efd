"""Comment identifiers stay unique across openings: a deck saved, reopened and given new comments
or replies keeps every comment, and no two saved comments share a GUID. A slide id that names no
slide is refused before an identifier is taken."""

import io
import zipfile

import pytest

import _quorvel_pptx as qp
from deck_fixtures import build

etree = pytest.importorskip("lxml.etree")


@pytest.fixture(scope="module")
def two_slides():
    return build([["one"], ["two"]])


def saved_comment_ids(data):
    """The id attribute of every comment and reply element in the saved comment parts."""
    ids = []
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for name in z.namelist():
            if name.startswith("ppt/comments/modernComment"):
                root = etree.fromstring(z.read(name))
                ids += [el.get("id") for el in root.iter() if etree.QName(el).localname in ("cm", "reply")]
    return ids


def texts(deck):
    return sorted(c.text for c in deck.comments())


def modern(data):
    deck = qp.Presentation.open(data)
    deck.set_comment_flavor("modern")
    return deck


ROUNDS = [
    # (what each reopening adds, what the final deck lists)
    ("a comment per opening on one slide", [("add", 0)] * 3),
    ("comments on both slides", [("add", 0), ("add", 1), ("add", 0)]),
    ("a reply per opening", [("add", 0), ("reply", None), ("reply", None)]),
]


@pytest.mark.parametrize("name,steps", ROUNDS, ids=[r[0] for r in ROUNDS])
def test_comments_added_after_reopening_keep_unique_ids(two_slides, name, steps):
    deck = modern(two_slides)
    expected = []
    for i, (kind, slide) in enumerate(steps):
        text = f"{kind} {i}"
        if kind == "add":
            deck.add_comment(slide, text, author="Ann", created=f"2024-01-0{i + 1}T00:00:00Z")
        else:
            parent = next(c for c in deck.comments() if c.parent_id is None)
            deck.reply_to_comment(parent.id, text, author="Bo", created=f"2024-01-0{i + 1}T00:00:00Z")
        expected.append(text)
        data = deck.save()
        ids = saved_comment_ids(data)
        assert len(ids) == len(set(ids)) == len(expected)
        deck = qp.Presentation.open(data)  # client 1 and counter 0 again
        assert texts(deck) == sorted(expected)


def test_legacy_comments_survive_reopening_too(two_slides):
    deck = qp.Presentation.open(two_slides)
    for i in range(3):
        deck.add_comment(i % 2, f"legacy {i}", author="Ann", created=f"2024-01-0{i + 1}T00:00:00Z")
        deck = qp.Presentation.open(deck.save())
    assert texts(deck) == ["legacy 0", "legacy 1", "legacy 2"]


def test_new_ids_skip_those_the_deck_already_holds(two_slides):
    deck = modern(two_slides)
    first = deck.add_comment(0, "first", author="Ann", created="1").comment_id
    assert first == "comment:1:0"
    again = qp.Presentation.open(deck.save())
    held = {c.id for c in again.comments()}
    new = again.add_comment(0, "second", author="Ann", created="2").comment_id
    reply = again.reply_to_comment(new, "third", author="Ann", created="3").comment_id
    assert new not in held and reply not in held | {new}


def test_a_slide_id_that_names_no_slide_takes_no_identifier(two_slides):
    deck = qp.Presentation.open(two_slides)
    with pytest.raises(KeyError) as raised:
        deck.add_comment("slide:9:999", "x", author="A", created="1")
    assert raised.value.args[0] == 'slide "slide:9:999" was not found'
    assert not deck.is_edited and deck.comments() == []
    assert deck.add_comment(0, "x", author="A", created="1").comment_id == "comment:1:0"
