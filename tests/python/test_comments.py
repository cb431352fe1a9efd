"""Comment methods from Python: adding, replying, resolving, removing and listing comments,
the comment flavour and its rules, undo steps, and the errors of each method."""

import io
import zipfile

import pytest

import _quorvel_pptx as qp
import package_checks
from deck_fixtures import CORPUS_MISSING, build, corpus_decks


@pytest.fixture(scope="module")
def two_slides():
    return build([["one"], ["two"]])


def opened(data, modern=False):
    deck = qp.Presentation.open_collaborative(data, client_id=1)
    if modern:
        deck.set_comment_flavor("modern")
    return deck


def test_add_comment_lists_it_and_marks_the_deck_edited(two_slides):
    deck = qp.Presentation.open_collaborative(two_slides, client_id=1)
    assert deck.comment_flavor == "legacy"
    assert deck.comments() == [] or list(deck.comments()) == []
    edit = deck.add_comment(0, "Looks good", author="Ann", initials="AN", created="2024-01-02T03:04:05Z",
                            x=12700, y=-5)
    assert (edit.comment_id, edit.slide_id, edit.parent_id, edit.resolved) == (
        "comment:1:0", deck.slide_ids[0], None, False)
    assert deck.is_edited
    [c] = deck.comments()
    # A legacy deck holds positions in whole eighths of a point (1587.5 EMU): -5 EMU is 0.
    assert (c.id, c.slide_id, c.author, c.initials, c.text, c.created, c.x, c.y, c.parent_id, c.resolved) == (
        "comment:1:0", deck.slide_ids[0], "Ann", "AN", "Looks good", "2024-01-02T03:04:05Z", 12700, 0, None,
        False)


def test_add_comment_by_slide_id_and_default_initials(two_slides):
    deck = opened(two_slides)
    edit = deck.add_comment(deck.slide_ids[1], " ", author="Bo", created="")
    [c] = deck.comments()
    assert c.slide_id == deck.slide_ids[1] == edit.slide_id
    assert (c.initials, c.text, c.x, c.y) == ("", " ", 0, 0)


@pytest.mark.parametrize("call, exc, message", [
    (lambda d: d.add_comment(0, "", author="a", created="c"), ValueError, "invalid comment: comment text is empty"),
    (lambda d: d.add_comment(0, "x\x01", author="a", created="c"), ValueError,
     "invalid text: character U+0001 cannot be stored in a PPTX file"),
    (lambda d: d.add_comment(0, "x", author="a", initials=None, created="c"), TypeError, "str"),
    (lambda d: d.add_comment(0, "x", author="a", created="c", x=1.5), TypeError, "integer"),
    (lambda d: d.add_comment(True, "x", author="a", created="c"), TypeError, "bool"),
    (lambda d: d.add_comment(9, "x", author="a", created="c"), IndexError, "out of range"),
    (lambda d: d.reply_to_comment("nope", "x", author="a", created="c"), ValueError,
     "legacy comments carry no replies or status; switch the deck to modern comments"),
    (lambda d: d.set_comment_status("nope"), ValueError, "legacy comments carry no replies"),
    (lambda d: d.remove_comment("nope"), KeyError, 'comment "nope" was not found'),
    (lambda d: d.set_comment_flavor("Modern"), ValueError,
     'unknown comment flavor "Modern"; expected "legacy" or "modern"'),
    (lambda d: d.set_comment_flavor("a\tb"), ValueError, 'unknown comment flavor "a\\tb"'),
])
def test_refused_edits_leave_the_deck_unedited(two_slides, call, exc, message):
    deck = opened(two_slides)
    with pytest.raises(exc) as info:
        call(deck)
    assert message in str(info.value)
    assert not deck.is_edited
    assert deck.comments() == []


def test_replies_status_and_nesting_in_the_modern_flavour(two_slides):
    deck = opened(two_slides, modern=True)
    assert deck.comment_flavor == "modern"
    top = deck.add_comment(1, "top", author="A", created="2024-01-01", x=100, y=200).comment_id
    reply = deck.reply_to_comment(top, "re", author="B", initials="B", created="2024-01-02")
    assert (reply.parent_id, reply.slide_id, reply.resolved) == (top, deck.slide_ids[1], False)
    with pytest.raises(ValueError, match="replies cannot be nested below a reply"):
        deck.reply_to_comment(reply.comment_id, "deeper", author="C", created="2024-01-03")
    with pytest.raises(ValueError, match="reply text is empty"):
        deck.reply_to_comment(top, "", author="C", created="2024-01-03")
    with pytest.raises(KeyError, match='comment "missing" was not found'):
        deck.reply_to_comment("missing", "x", author="C", created="2024-01-03")
    status = deck.set_comment_status(reply.comment_id, False)
    assert (status.parent_id, status.resolved) == (top, False)
    status = deck.set_comment_status(top)
    assert (status.parent_id, status.resolved) == (None, True)
    listed = deck.comments()
    assert [(c.id, c.parent_id, c.resolved, c.x, c.y) for c in listed] == [
        (top, None, True, 100, 200), (reply.comment_id, top, False, 0, 0)]
    with pytest.raises(ValueError, match="the comment flavour is fixed once a deck has comments"):
        deck.set_comment_flavor("modern")


def test_remove_takes_direct_replies_and_reports_the_stored_status(two_slides):
    deck = opened(two_slides, modern=True)
    top = deck.add_comment(0, "top", author="A", created="1").comment_id
    deck.reply_to_comment(top, "r1", author="B", created="2")
    deck.reply_to_comment(top, "r2", author="B", created="3")
    other = deck.add_comment(0, "other", author="A", created="4").comment_id
    deck.set_comment_status(top, True)
    removed = deck.remove_comment(top)
    assert (removed.comment_id, removed.parent_id, removed.resolved) == (top, None, True)
    assert [c.id for c in deck.comments()] == [other]
    deck.remove_comment(other)
    assert deck.set_comment_flavor("legacy") == "legacy"
    assert deck.comment_flavor == "legacy"


def test_listing_orders_by_created_then_id_bytewise(two_slides):
    deck = opened(two_slides)
    ids = [deck.add_comment(0, f"c{i}", author="A", created="same").comment_id for i in range(11)]
    undated_free = deck.add_comment(1, "late", author="A", created="").comment_id
    listed = [c.id for c in deck.comments()]
    assert listed[0] == undated_free  # "" sorts before every longer date
    assert listed[1:] == sorted(ids)
    assert listed.index("comment:1:10") < listed.index("comment:1:9")


def test_failed_slide_lookup_uses_up_no_identifier_before_its_checks(two_slides):
    deck = opened(two_slides)
    with pytest.raises(ValueError):
        deck.add_comment(0, "", author="A", created="1")
    assert deck.add_comment(0, "x", author="A", created="1").comment_id == "comment:1:0"


def test_each_comment_edit_is_its_own_undo_step(two_slides):
    deck = opened(two_slides, modern=True)
    first = deck.add_comment(0, "a", author="A", created="1").comment_id
    deck.reply_to_comment(first, "b", author="A", created="2")
    assert len(deck.comments()) == 2
    assert deck.undo()
    assert [c.id for c in deck.comments()] == [first]
    assert deck.undo()
    assert deck.comments() == []
    assert deck.redo()
    assert [c.id for c in deck.comments()] == [first]


# --- saving ----------------------------------------------------------------------------------

LEGACY_PARTS = ("ppt/comments/comment", "ppt/commentAuthors.xml")
MODERN_PARTS = ("ppt/comments/modernComment", "ppt/authors.xml")


def parts(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {name: z.read(name) for name in z.namelist()}


def listing(deck):
    """The comments as a reader sees them, with ids replaced by positions so that a reopened
    deck (whose comments get ids from their parts) compares equal."""
    slide_of = {sid: i for i, sid in enumerate(deck.slide_ids)}
    comments = deck.comments()
    position = {c.id: i for i, c in enumerate(comments)}
    return [(slide_of[c.slide_id], c.author, c.initials, c.text, c.created, c.x, c.y,
             None if c.parent_id is None else position[c.parent_id], c.resolved) for c in comments]


def reopened(data):
    return qp.Presentation.open_collaborative(data, client_id=2)


def assert_well_formed(data):
    etree = pytest.importorskip("lxml.etree")
    written = {n: b for n, b in parts(data).items() if "omment" in n or "uthors" in n or n.endswith(".rels")
               or n == "[Content_Types].xml"}
    for name, body in written.items():
        etree.fromstring(body)  # raises on a malformed part
    return written


# (given, legacy reading): a legacy part stores eighths of a point, halves away from zero.
POSITIONS = [((908368, 1120104), (908050, 1120775)), ((12700, 25400), (12700, 25400)),
             ((2381, -2382), (1588, -3175)), ((0, 1), (0, 0)), ((-793, 794), (0, 1588))]


@pytest.mark.parametrize("modern", [False, True], ids=["legacy", "modern"])
def test_a_comment_reads_live_where_the_save_puts_it(two_slides, modern):
    deck = opened(two_slides, modern)
    for (x, y), _ in POSITIONS:
        deck.add_comment(0, f"at {x} {y}", author="Ann", created="1", x=x, y=y)
    live = [(c.x, c.y) for c in deck.comments()]
    assert live == [given if modern else grid for given, grid in POSITIONS]
    assert [(c.x, c.y) for c in reopened(deck.save()).comments()] == live


@pytest.mark.parametrize("ids", [(1, 2), (2, 1)], ids=["legacy-wins", "modern-wins"])
def test_a_peers_comment_reads_where_the_save_puts_it_after_a_concurrent_flavour_choice(two_slides, ids):
    # One peer goes modern and comments off the legacy grid while the other fixes the deck
    # legacy: whichever flavour wins, both read the comment where their save puts it.
    a, b = (qp.Presentation.open_collaborative(two_slides, client_id=i) for i in ids)
    a.set_comment_flavor("modern")
    a.add_comment(0, "fine", author="Ann", created="1", x=908368, y=1120104)
    b.set_comment_flavor("legacy")
    to_a, to_b = b.diff(a.state_vector()), a.diff(b.state_vector())
    a.apply_update(to_a)
    b.apply_update(to_b)
    expected = (908050, 1120775) if a.comment_flavor == "legacy" else (908368, 1120104)
    for deck in (a, b):
        assert [(c.x, c.y) for c in deck.comments()] == [expected]
        assert [(c.x, c.y) for c in reopened(deck.save()).comments()] == [expected]


@pytest.mark.parametrize("modern", [False, True])
def test_comments_save_and_reopen_equal_in_both_flavours(two_slides, modern):
    deck = opened(two_slides, modern)
    first = deck.add_comment(0, "first\nline", author="Ann", initials="AN", created="2024-01-02T03:04:05Z",
                             x=12700, y=25400).comment_id
    deck.add_comment(1, "second", author="Bo", initials="B", created="2024-01-03T00:00:00Z")
    deck.add_comment(0, "third", author="Ann", initials="AN", created="2024-01-04T00:00:00Z")
    if modern:
        deck.reply_to_comment(first, "a reply", author="Bo", initials="B", created="2024-01-05T00:00:00Z")
        deck.set_comment_status(first)
    saved = deck.save()
    written = assert_well_formed(saved)
    own, other = (MODERN_PARTS, LEGACY_PARTS) if modern else (LEGACY_PARTS, MODERN_PARTS)
    assert any(n.startswith(own[0]) for n in written) and own[1] in written
    assert not any(n.startswith(other) for n in written)

    again = reopened(saved)
    assert again.comment_flavor == deck.comment_flavor
    assert listing(again) == listing(deck)

    # A second round through the reopened deck: patching the parts it wrote keeps them readable.
    again.add_comment(1, "later", author="Cy", initials="C", created="2024-02-01T00:00:00Z")
    later = again.save()
    assert_well_formed(later)
    assert listing(reopened(later)) == listing(again)


def test_removing_every_comment_drops_the_comment_parts(two_slides):
    deck = opened(two_slides)
    deck.add_comment(0, "gone soon", author="Ann", created="1")
    saved = deck.save()
    again = reopened(saved)
    [c] = again.comments()
    again.remove_comment(c.id)
    emptied = again.save()
    names = set(parts(emptied))
    assert not any(n.startswith(LEGACY_PARTS) for n in names)
    written = assert_well_formed(emptied)
    assert b"comments+xml" not in written["[Content_Types].xml"]
    assert b"commentAuthors+xml" not in written["[Content_Types].xml"]
    assert all(b"/comments" not in body for n, body in written.items() if n.endswith(".rels"))
    assert reopened(emptied).comments() == []


def test_a_flavour_switch_removes_the_other_flavours_parts_and_relationships(two_slides):
    deck = opened(two_slides)
    deck.add_comment(0, "legacy one", author="Ann", initials="AN", created="1")
    deck.add_comment(1, "legacy two", author="Bo", created="2")
    legacy = deck.save()
    assert any(n.startswith(LEGACY_PARTS[0]) for n in parts(legacy))

    again = reopened(legacy)
    for c in again.comments():
        again.remove_comment(c.id)
    again.set_comment_flavor("modern")
    top = again.add_comment(1, "modern now", author="Cy", created="3").comment_id
    again.reply_to_comment(top, "reply", author="Ann", created="4")
    modern = again.save()
    written = assert_well_formed(modern)
    assert not any(n.startswith(LEGACY_PARTS) for n in written)
    assert any(n.startswith(MODERN_PARTS[0]) for n in written) and MODERN_PARTS[1] in written
    legacy_types = (b"presentationml.comments+xml", b"presentationml.commentAuthors+xml",
                    b"officeDocument/2006/relationships/comments\"",
                    b"officeDocument/2006/relationships/commentAuthors\"")
    for name, body in written.items():
        for marker in legacy_types:
            assert marker not in body, (name, marker)
    back = reopened(modern)
    assert back.comment_flavor == "modern"
    assert listing(back) == listing(again)


def test_a_comment_on_an_inserted_slide_is_saved_with_that_slide(two_slides):
    deck = opened(two_slides)
    deck.insert_slide(1)
    deck.add_comment(1, "on the new slide", author="Ann", created="1")
    saved = deck.save()
    assert_well_formed(saved)
    again = reopened(saved)
    assert len(again.slide_ids) == 3
    assert listing(again) == listing(deck) == [(1, "Ann", "", "on the new slide", "1", 0, 0, None, False)]


def test_an_unchanged_comment_part_keeps_its_bytes_after_an_unrelated_edit(two_slides):
    deck = opened(two_slides)
    deck.add_comment(0, "kept", author="Ann", created="1")
    first = deck.save()
    again = reopened(first)
    story = again[1].shapes[0].stories[0].id
    again.insert_text(story, 0, "edited ")
    second = again.save()
    before, after = parts(first), parts(second)
    comment_parts = [n for n in before if n.startswith(("ppt/comments/", "ppt/commentAuthors"))]
    assert comment_parts
    for name in comment_parts:
        assert after[name] == before[name], name
    assert after != before


@pytest.mark.parametrize("keep_other", [True, False])
def test_comments_of_a_deleted_slide_leave_with_it(two_slides, keep_other):
    deck = opened(two_slides)
    deck.add_comment(0, "on the deleted slide", author="Ann", created="1")
    if keep_other:
        deck.add_comment(1, "stays", author="Bo", created="2")
    again = reopened(deck.save())
    again.delete_slide(0)
    saved = again.save()
    written = assert_well_formed(saved)
    back = reopened(saved)
    assert listing(back) == listing(again) == ([(0, "Bo", "", "stays", "2", 0, 0, None, False)] if keep_other else [])
    assert (LEGACY_PARTS[1] in written) == keep_other
    assert sum(n.startswith(LEGACY_PARTS[0]) for n in written) == int(keep_other)


def _comment_first(deck):
    deck.add_comment(0, "on the first", author="Ann", initials="AN", created="2")


def _comment_last_then_delete_it(deck):
    deck.add_comment(1, "on the last", author="Bo", initials="B", created="1")
    deck.delete_slide(1)


def _delete_comment_undo_redo(deck):
    deck.delete_slide(1)
    _comment_first(deck)
    assert deck.undo() and deck.redo()


# The deleted slide's relationship has the presentation's largest id, the one a new relationship
# of the presentation would take next.
DELETE_LAST_THEN_COMMENT = {
    "delete last, comment": lambda d: (d.delete_slide(1), _comment_first(d)),
    "comment on last, delete it, comment": lambda d: (_comment_last_then_delete_it(d), _comment_first(d)),
    "delete last, comment, undo, redo": _delete_comment_undo_redo,
}


@pytest.mark.parametrize("modern", [False, True], ids=["legacy", "modern"])
@pytest.mark.parametrize("steps", DELETE_LAST_THEN_COMMENT.values(), ids=DELETE_LAST_THEN_COMMENT.keys())
def test_authors_survive_a_comment_after_deleting_the_last_slide(two_slides, steps, modern):
    deck = opened(two_slides, modern)
    steps(deck)
    saved = deck.save()
    assert_well_formed(saved)
    assert package_checks.reference_faults(saved) == set()
    back = reopened(saved)
    assert listing(back) == listing(deck) == [(0, "Ann", "AN", "on the first", "2", 0, 0, None, False)]


@pytest.mark.skipif(not corpus_decks(), reason=CORPUS_MISSING)
@pytest.mark.parametrize("modern", [False, True])
def test_corpus_decks_take_a_comment_and_reopen_with_it(modern):
    for path in corpus_decks():
        deck = qp.Presentation.open_collaborative(path.read_bytes(), client_id=1)
        if not deck.slide_ids:
            continue
        if modern:
            deck.set_comment_flavor("modern")
        top = deck.add_comment(0, "hello", author="Ann", created="1").comment_id
        if modern:
            deck.reply_to_comment(top, "re", author="Bo", created="2")
        saved = deck.save()
        assert_well_formed(saved)
        assert listing(reopened(saved)) == listing(deck), path.name


# Legacy comments only: Debian's LibreOffice 7.4 has no reader for modern comment parts.
def test_libreoffice_shows_saved_comments_as_annotations(two_slides, tmp_path):
    import re
    import shutil
    import subprocess

    soffice = shutil.which("soffice")
    if not soffice:
        pytest.skip("soffice is not installed")
    deck = opened(two_slides)
    deck.add_comment(1, "Check the figures", author="Ann Lee", initials="AL", created="2024-05-06T07:08:09Z",
                     x=12700, y=25400)
    src = tmp_path / "commented.pptx"
    src.write_bytes(deck.save())
    out = subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/lo",
                          "--convert-to", "odp", "--outdir", str(tmp_path), str(src)],
                         capture_output=True, text=True, timeout=180)
    odp = tmp_path / "commented.odp"
    assert odp.exists(), out.stderr
    content = zipfile.ZipFile(odp).read("content.xml").decode("utf-8")
    pages = re.findall(r"<draw:page\b.*?</draw:page>", content, flags=re.S)
    assert len(pages) == 2
    assert "<officeooo:annotation" in pages[1] or "<office:annotation" in pages[1]
    assert "Check the figures" in pages[1] and "Ann Lee" in pages[1]
    assert "annotation" not in pages[0]
