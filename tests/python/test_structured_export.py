"""The structured export from package bytes, driven through export_tool: options and their
refusals, the corpus decks against python-pptx and zipfile, byte and block budgets, and small
decks made here for hidden slides, notes pages, layouts and comments."""

import copy
import hashlib
import io
import json
import subprocess
import zipfile

import pytest

from build_tools import build_tool
from deck_fixtures import CORPUS_MISSING, build, corpus_decks, with_legacy_comments

LIMIT_NOTICE = {"anchor": None, "code": "truncated", "severity": "warning",
                "message": "The export stopped at its limits; content after this point is not included."}
ALL = ["includeNotes=true", "includeComments=true", "includeHiddenSlides=true"]


@pytest.fixture(scope="module")
def tool():
    return build_tool("export_tool")


def run(tool, path, *option_sets, deck=False):
    """One output line per option set (each a list of KEY=VALUE texts)."""
    args = [str(tool)] + (["--deck"] if deck else []) + [str(path)]
    for i, options in enumerate(option_sets or ([],)):
        args += (["--next"] if i else []) + list(options)
    out = subprocess.run(args, capture_output=True, text=True, encoding="utf-8")
    assert out.returncode in (0, 1), out.stderr
    return out.stdout.splitlines()


def content_text(line):
    """The content's own text inside a module envelope."""
    head, tail = '{"content":', ',"ok":true}'
    assert line.startswith(head) and line.endswith(tail), line[:200]
    return line[len(head):-len(tail)]


def export(tool, path, *options, deck=False):
    [line] = run(tool, path, list(options), deck=deck)
    return json.loads(line)


def write(tmp_path, data, name="deck.pptx"):
    path = tmp_path / name
    path.write_bytes(data)
    return path


@pytest.fixture(scope="module")
def small(tmp_path_factory):
    return write(tmp_path_factory.mktemp("small"), build([["one"], ["two"]]))


# ----- Options -----

DEFAULT_INCLUDED = {"comments": False, "formatting": True, "hiddenShapes": False, "hiddenSlides": False,
                    "notes": False}


@pytest.mark.parametrize("options, failure", [
    ([], None),
    (["maxBlocks=1"], None),
    (["maxBlocks=1000000"], None),
    (["maxBytes=1024"], None),
    (["maxBytes=67108864"], None),
    (["maxBlocks=0"], ("invalid-options", "maxBlocks must be at least 1")),
    (["maxBlocks=1000001"], ("limit-exceeded", "maxBlocks may be at most 1000000")),
    (["maxBytes=1023"], ("invalid-options", "maxBytes must be at least 1024")),
    (["maxBytes=67108865"], ("limit-exceeded", "maxBytes may be at most 67108864")),
    (["maxBlocks=0", "maxBytes=10"], ("invalid-options", "maxBlocks must be at least 1")),
    (["maxBlocks=4000000", "maxBytes=10"], ("limit-exceeded", "maxBlocks may be at most 1000000")),
])
def test_options_are_checked_blocks_first_with_their_codes(tool, small, options, failure):
    result = export(tool, small, *options)
    if failure is None:
        assert result["ok"] is True and "version" not in result
        assert result["content"]["included"] == DEFAULT_INCLUDED
        assert result["content"]["anchorScope"] == "snapshot"
    else:
        assert result == {"ok": False, "failure": {"code": failure[0], "message": failure[1], "target": None}}


def test_flags_are_echoed_in_included(tool, small):
    content = export(tool, small, "includeNotes=true", "includeComments=true", "includeHiddenSlides=true",
                     "includeHiddenShapes=true", "includeFormatting=false")["content"]
    assert content["included"] == {"comments": True, "formatting": False, "hiddenShapes": True,
                                   "hiddenSlides": True, "notes": True}
    assert {"anchor": None, "code": "formatting-omitted", "severity": "info",
            "message": "Formatting marks are not included."} in content["diagnostics"]


def test_bytes_that_are_no_zip_are_an_engine_failure(tool, tmp_path):
    path = write(tmp_path, b"this is not a zip archive")
    [line] = run(tool, path, [])
    assert line.startswith("error: could not parse PPTX: ")
    # The options are looked at first: a refusal needs no readable package.
    [line] = run(tool, path, ["maxBytes=5"])
    assert json.loads(line)["failure"]["code"] == "invalid-options"


def test_the_deck_road_carries_the_version_beside_content_and_refusals(tool, small):
    ok, refused = run(tool, small, [], ["maxBlocks=0"], deck=True)
    ok, refused = json.loads(ok), json.loads(refused)
    assert ok["ok"] is True and ok["content"]["anchorScope"] == "session" and ok["version"]
    assert refused == {"ok": False, "version": refused["version"],
                       "failure": {"code": "invalid-options", "message": "maxBlocks must be at least 1",
                                   "target": None}}


# ----- Corpus decks against python-pptx and zipfile -----

def corpus():
    decks = corpus_decks()
    if not decks:
        pytest.skip(CORPUS_MISSING)
    return decks


def digests_in(value, found):
    """Every (part, partSha256) pair of provenance records and sourcePart anchors."""
    if isinstance(value, dict):
        if "partSha256" in value:
            found.append((value["part"], value["partSha256"]))
        for v in value.values():
            digests_in(v, found)
    elif isinstance(value, list):
        for v in value:
            digests_in(v, found)
    return found


def test_corpus_decks_agree_with_python_pptx_and_zipfile(tool):
    pptx = pytest.importorskip("pptx")
    for path in corpus():
        [line] = run(tool, path, ALL)
        text = content_text(line)
        canonical = json.dumps(json.loads(text), sort_keys=True, separators=(",", ":"), ensure_ascii=False)
        assert text == canonical, path.name
        content = json.loads(text)
        assert content["truncated"] is False, path.name

        prs = pptx.Presentation(str(path))
        slides = list(prs.slides)
        assert [s["id"] for s in content["slides"]] == [f"s{i}" for i in range(len(slides))], path.name
        assert [s["index"] for s in content["slides"]] == list(range(len(slides)))
        for exported, slide in zip(content["slides"], slides):
            assert exported["hidden"] is (slide._element.get("show") in ("0", "false")), path.name
            notes = ""
            if slide.has_notes_slide and slide.notes_slide.notes_text_frame is not None:
                notes = slide.notes_slide.notes_text_frame.text.replace("\v", "\n")
            assert (exported["notes"] or {}).get("text", "") == notes, path.name
            provenance = exported["provenance"]
            assert provenance["part"] == slide.part.partname.lstrip("/")
            assert provenance["sldId"] == slide.slide_id and provenance["path"] == []

        with zipfile.ZipFile(path) as z:
            for part, digest in digests_in(content, []):
                assert digest == hashlib.sha256(z.read(part)).hexdigest(), (path.name, part)


# ----- Budgets -----

def is_prefix(part, full):
    """Whether `part` is what an export truncated inside `full` keeps: equal, or null where a
    later member was refused, or lists cut after an item that is itself a prefix."""
    if part == full:
        return True
    if part is None:
        return True
    if isinstance(part, list) and isinstance(full, list):
        n = len(part)
        if n == 0:
            return True
        return n <= len(full) and part[:n - 1] == full[:n - 1] and is_prefix(part[-1], full[n - 1])
    if isinstance(part, dict) and isinstance(full, dict):
        if part.keys() == full.keys() == {"columns", "rows"}:
            part = table_as_full(part, full)
        return part.keys() == full.keys() and all(is_prefix(part[k], full[k]) for k in part)
    return False


def table_as_full(part, full):
    """A cut table with the full table's column count and row spans where its own are not
    larger: a table cut short may count fewer columns, and its spans end at its last row."""
    if part["columns"] > full["columns"]:
        return part
    part = copy.deepcopy(part)
    part["columns"] = full["columns"]
    for row, full_row in zip(part["rows"], full["rows"]):
        for cell, full_cell in zip(row["cells"], full_row["cells"]):
            if cell["rowSpan"] <= full_cell["rowSpan"]:
                cell["rowSpan"] = full_cell["rowSpan"]
    return part


def check_truncated(content, full, limit, label):
    assert len(json.dumps(content, separators=(",", ":"), ensure_ascii=False).encode()) <= limit, label
    if not content["truncated"]:
        assert content == full, label
        return
    diagnostics = content["diagnostics"]
    assert diagnostics[-1] == LIMIT_NOTICE, label
    assert [d["code"] for d in diagnostics].count("truncated") == 1, label
    assert diagnostics[:-1] == full["diagnostics"][:len(diagnostics) - 1], label
    slides = content["slides"]
    assert slides[:-1] == full["slides"][:len(slides) - 1], label
    if slides:
        assert is_prefix(slides[-1], full["slides"][len(slides) - 1]), label


def stories_of(shape):
    """A shape's stories, its table cells' stories included."""
    out = list(shape["stories"])
    for row in (shape["table"] or {}).get("rows", []):
        out += [c["story"] for c in row["cells"] if c["story"]]
    return out


def shape_blocks(shapes):
    """The blocks a shape list takes: one per shape and one per paragraph."""
    return sum(1 + sum(len(st["paragraphs"]) for st in stories_of(s)) + shape_blocks(s["children"]) for s in shapes)


@pytest.mark.slow
def test_byte_and_block_sweeps_keep_within_budget_and_cut_a_prefix(tool):
    for path in corpus():
        [line] = run(tool, path, ALL)
        full = json.loads(content_text(line))
        size = len(content_text(line).encode())
        blocks = len(full["slides"]) + sum(len(s["comments"]) + (s["notes"] is not None) + shape_blocks(s["shapes"])
                                           for s in full["slides"])
        # The limit notice's room is kept back, and a table is measured with room for the widest
        # column count (nine digits more than one digit): the full export needs `whole` bytes.
        reserve = len(json.dumps(LIMIT_NOTICE, separators=(",", ":")).encode()) + 1
        whole = size + reserve + 9 * content_text(line).count('"table":{')
        byte_limits = sorted({*range(1024, whole, max(1, (whole - 1024) // 40)), size + reserve - 1, whole, 1024})
        byte_limits = [b for b in byte_limits if b >= 1024]
        sets = [ALL + [f"maxBytes={b}"] for b in byte_limits]
        sets += [ALL + [f"maxBlocks={b}"] for b in range(1, blocks + 2)]
        lines = run(tool, path, *sets)
        assert len(lines) == len(sets)
        for options, out in zip(sets, lines):
            content = json.loads(content_text(out))
            limit = int(options[-1].split("=")[1]) if options[-1].startswith("maxBytes") else 8388608
            check_truncated(content, full, limit, (path.name, options[-1]))
            if options[-1] == f"maxBytes={whole}":
                assert content == full, path.name
            if options[-1] == f"maxBytes={size + reserve - 1}" and size + reserve - 1 >= 1024:
                assert content["truncated"], path.name


def test_a_byte_budget_below_the_first_slide_leaves_no_slides(tool, tmp_path):
    # Slides with long names do not fit 1024 bytes beside the header and the reserve.
    pptx = pytest.importorskip("pptx")
    prs = pptx.Presentation()
    for i in range(3):
        prs.slides.add_slide(prs.slide_layouts[6]).name = "n" * 600
    data = io.BytesIO()
    prs.save(data)
    path = write(tmp_path, data.getvalue())
    [line] = run(tool, path, ["maxBytes=1024"])
    content = json.loads(content_text(line))
    assert content["truncated"] is True and content["slides"] == []
    assert content["diagnostics"][-1] == LIMIT_NOTICE
    assert len(content_text(line).encode()) <= 1024


def test_one_block_exports_the_first_slide_only(tool, small):
    content = export(tool, small, "maxBlocks=1")["content"]
    assert [s["id"] for s in content["slides"]] == ["s0"]
    assert content["truncated"] is True and content["diagnostics"][-1] == LIMIT_NOTICE


# ----- Decks made here -----

P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"


def hidden_third(tmp_path):
    pptx = pytest.importorskip("pptx")
    prs = pptx.Presentation()
    for i in range(4):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        slide.notes_slide.notes_text_frame.text = f"note {i}\vsecond line" if i != 1 else ""
    prs.slides[2]._element.set("show", "0")
    out = io.BytesIO()
    prs.save(out)
    return write(tmp_path, out.getvalue(), "hidden.pptx")


def test_a_hidden_third_slide_keeps_the_others_ids_and_is_reported(tool, tmp_path):
    path = hidden_third(tmp_path)
    content = export(tool, path)["content"]
    assert [(s["id"], s["index"], s["hidden"]) for s in content["slides"]] == [
        ("s0", 0, False), ("s1", 1, False), ("s3", 3, False)]
    assert content["diagnostics"][:2] == [
        {"anchor": None, "code": "hidden-content-excluded", "severity": "info",
         "message": "1 hidden slide(s) were not exported; set includeHiddenSlides to export them."},
        {"anchor": None, "code": "stories-omitted", "severity": "info",
         "message": "Speaker notes are not included; set includeNotes to export them."}]
    everything = export(tool, path, "includeHiddenSlides=true", "includeNotes=true")["content"]
    assert [(s["id"], s["hidden"]) for s in everything["slides"]] == [
        ("s0", False), ("s1", False), ("s2", True), ("s3", False)]
    notes = [s["notes"] for s in everything["slides"]]
    assert notes[1] is None
    assert notes[0]["text"] == "note 0\nsecond line" and notes[0]["id"] == "s0.notes"
    assert notes[0]["anchor"] == {"kind": "notes", "slideId": everything["slides"][0]["anchor"]["slideId"],
                                  "range": {"start": 0, "end": len("note 0\nsecond line")}}
    plain = [d for d in everything["diagnostics"] if d["code"] == "notes-structure-omitted"]
    assert plain == [{"anchor": None, "code": "notes-structure-omitted", "severity": "info",
                      "message": "Speaker notes are exported as plain text: their formatting, lists and "
                                 "notes-page layout are not."}]


def test_a_notes_page_with_an_extra_text_shape_is_reported(tool, tmp_path):
    pptx = pytest.importorskip("pptx")
    from pptx.util import Inches
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.notes_slide.notes_text_frame.text = "spoken"
    box = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(2), Inches(1))
    box.text_frame.text = "extra"
    slide.notes_slide.shapes._spTree.append(copy.deepcopy(box._element))
    slide.shapes._spTree.remove(box._element)
    out = io.BytesIO()
    prs.save(out)
    content = export(tool, write(tmp_path, out.getvalue()), "includeNotes=true")["content"]
    notes = content["slides"][0]["notes"]
    assert notes["text"] == "spoken"
    with zipfile.ZipFile(io.BytesIO(out.getvalue())) as z:
        part = notes["provenance"]["part"]
        assert notes["provenance"]["partSha256"] == hashlib.sha256(z.read(part)).hexdigest()
    assert {"anchor": notes["anchor"], "code": "unsupported-content", "severity": "warning",
            "message": "The notes page holds 1 more text shape(s) that are not exported."} in content["diagnostics"]


def test_a_layout_shape_is_reported_once_for_all_its_slides(tool, tmp_path):
    pptx = pytest.importorskip("pptx")
    from pptx.util import Inches
    prs = pptx.Presentation()
    layout = prs.slide_layouts[6]
    first = prs.slides.add_slide(layout)
    box = first.shapes.add_textbox(Inches(1), Inches(1), Inches(2), Inches(1))
    box.text_frame.text = "logo"
    layout.shapes._spTree.append(copy.deepcopy(box._element))
    first.shapes._spTree.remove(box._element)
    prs.slides.add_slide(layout)
    out = io.BytesIO()
    prs.save(out)
    content = export(tool, write(tmp_path, out.getvalue()))["content"]
    part = layout.part.partname.lstrip("/")
    with zipfile.ZipFile(io.BytesIO(out.getvalue())) as z:
        digest = hashlib.sha256(z.read(part)).hexdigest()
    inherited = [d for d in content["diagnostics"] if d["code"] == "inherited-content-omitted"]
    assert inherited == [{
        "anchor": {"kind": "sourcePart", "part": part, "partSha256": digest, "path": []},
        "code": "inherited-content-omitted", "severity": "info",
        "message": f"The layout {part} draws 1 shape(s) on the slides that use it; layout and master content is "
                   "not exported."}]


def test_legacy_comments_get_their_slides_ids_and_print_absent_members_as_null(tool, tmp_path):
    data = with_legacy_comments(build([["a"], ["b"], ["c"]]), 3, [
        {"authorId": "0", "dt": "2024-01-01T00:00:00.000", "idx": "1", "text": "first"},
        {"authorId": "0", "dt": "2024-01-02T00:00:00.000", "idx": "2", "text": "re: first"},
        {"authorId": "7", "idx": "3", "text": "nobody's"},
    ])
    path = write(tmp_path, data)
    content = export(tool, path, "includeComments=true")["content"]
    third = content["slides"][2]
    slide_id = third["anchor"]["slideId"]
    comments = third["comments"]
    # Comments without a date sort first.
    assert [c["id"] for c in comments] == ["s2.c0", "s2.c1", "s2.c2"]
    assert [(c["text"], c["author"], c["date"], c["parentId"], c["resolved"]) for c in comments] == [
        ("nobody's", None, None, None, False),
        ("first", "Ann", "2024-01-01T00:00:00.000", None, False),
        ("re: first", "Ann", "2024-01-02T00:00:00.000", None, False)]
    c2 = comments[2]
    assert c2["anchor"] == {"kind": "comment", "slideId": slide_id, "commentId": c2["commentId"],
                            "range": {"start": 0, "end": len("re: first")}}
    without = export(tool, path)["content"]
    assert all(s["comments"] == [] for s in without["slides"])
    assert {"anchor": None, "code": "stories-omitted", "severity": "info",
            "message": "Comments are not included; set includeComments to export them."} in without["diagnostics"]

    # Comments of a hidden slide that is skipped are not exported.
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        items = {n: z.read(n) for n in z.namelist()}
    items["ppt/slides/slide3.xml"] = items["ppt/slides/slide3.xml"].replace(b"<p:sld ", b'<p:sld show="0" ', 1)
    hidden = io.BytesIO()
    with zipfile.ZipFile(hidden, "w") as z:
        for name, body in items.items():
            z.writestr(name, body)
    content = export(tool, write(tmp_path, hidden.getvalue(), "hidden.pptx"), "includeComments=true")["content"]
    assert [s["id"] for s in content["slides"]] == ["s0", "s1"]
    assert all(s["comments"] == [] for s in content["slides"])


def test_a_modern_reply_names_its_parent(tool, tmp_path):
    qp = pytest.importorskip("_quorvel_pptx")
    deck = qp.Presentation.open_collaborative(build([["a"]]), client_id=1)
    deck.set_comment_flavor("modern")
    top = deck.add_comment(0, "top", author="A", created="2024-01-01T00:00:00Z")
    deck.reply_to_comment(top.comment_id, "re", author="B", initials="B", created="2024-01-02T00:00:00Z")
    content = export(tool, write(tmp_path, deck.save()), "includeComments=true")["content"]
    first, reply = content["slides"][0]["comments"]
    assert (first["text"], first["parentId"]) == ("top", None)
    assert (reply["text"], reply["parentId"], reply["id"]) == ("re", first["commentId"], "s0.c1")
