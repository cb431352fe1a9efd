"""What a text edit saves of the runs it reaches: every run, break and split half keeps the run
properties the file held for it (theme colours with their modifiers, preset, system and HSL
colours, font attributes, east-Asian, complex-script and symbol fonts, hyperlinks, extension
lists), and only the property the edit changed is written anew.

The fixture decks are built with python-pptx and lxml; the same check then runs over the runs of
the corpus decks."""

import copy
import io
import json
import zipfile

import pytest

pptx = pytest.importorskip("pptx")
etree = pytest.importorskip("lxml.etree")
from pptx.util import Inches  # noqa: E402

import _quorvel_pptx as qp  # noqa: E402
from deck_fixtures import CORPUS_MISSING, corpus_decks, utf16_len  # noqa: E402

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"
DECLARE = f'xmlns:a="{A}" xmlns:r="{R}"'

# The run properties under test, as a file may hold them. "{link}" is filled with the id of a
# hyperlink relationship that python-pptx makes.
FORMS = {
    "scheme colour with modifiers":
        '<a:rPr lang="en-US" sz="2000" dirty="0"><a:solidFill><a:schemeClr val="accent1">'
        '<a:lumMod val="75000"/><a:lumOff val="10000"/></a:schemeClr></a:solidFill></a:rPr>',
    "scheme text colour": '<a:rPr lang="en-US"><a:solidFill><a:schemeClr val="tx2"/></a:solidFill></a:rPr>',
    "preset colour": '<a:rPr lang="en-US"><a:solidFill><a:prstClr val="black"/></a:solidFill></a:rPr>',
    "system colour":
        '<a:rPr lang="en-US"><a:solidFill><a:sysClr val="windowText" lastClr="000000"/></a:solidFill></a:rPr>',
    "HSL colour":
        '<a:rPr lang="en-US"><a:solidFill><a:hslClr hue="14400000" sat="100000" lum="50000"/></a:solidFill></a:rPr>',
    "latin, ea, cs and sym fonts":
        '<a:rPr lang="en-US" b="1"><a:latin typeface="Calibri" charset="0" pitchFamily="34"/>'
        '<a:ea typeface="MS Gothic" charset="-128"/><a:cs typeface="Arial" pitchFamily="34" charset="0"/>'
        '<a:sym typeface="Wingdings"/></a:rPr>',
    "hyperlink": '<a:rPr lang="en-US"><a:hlinkClick r:id="{link}"/></a:rPr>',
    "extension list":
        '<a:rPr lang="en-US" i="1" kern="1200"><a:extLst><a:ext uri="{{C3A5E2D1-0000-4000-8000-000000000001}}">'
        '<x:keep xmlns:x="urn:example:keep"/></a:ext></a:extLst></a:rPr>',
}
PLAIN = '<a:rPr lang="en-US" b="1"/>'


def _rpr(markup):
    return etree.fromstring(markup.replace("<a:rPr", f"<a:rPr {DECLARE}", 1))


def build(form):
    """One text box holding one paragraph: "Hi " (plain bold), then "Hello world", a line break
    and "again", all three with the run properties under test."""
    prs = pptx.Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(6), Inches(2))
    paragraph = box.text_frame.paragraphs[0]
    first = paragraph.add_run()
    first.text = "Hi "
    form_run = paragraph.add_run()
    form_run.text = "Hello world"
    form_run.hyperlink.address = "https://example.com/"
    link = form_run._r.find(f"{{{A}}}rPr/{{{A}}}hlinkClick").get(f"{{{R}}}id")
    last = paragraph.add_run()
    last.text = "again"
    p = paragraph._p
    runs = p.findall(f"{{{A}}}r")
    for run, markup in zip(runs, [PLAIN, FORMS[form], FORMS[form]]):
        old = run.find(f"{{{A}}}rPr")
        if old is not None:
            run.remove(old)
        run.insert(0, _rpr(markup.format(link=link)))
    br = etree.SubElement(p, f"{{{A}}}br")
    br.append(_rpr(FORMS[form].format(link=link)))
    runs[2].addprevious(br)
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def canonical(element):
    return etree.tostring(element, method="c14n", exclusive=True)


def slide_paragraphs(data, part="ppt/slides/slide1.xml"):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        root = etree.fromstring(z.read(part))
    return list(root.iter(f"{{{A}}}p"))


def run_items(paragraph):
    """(text, rPr) of each run, break and field of a paragraph; a break's text is "\\n"."""
    items = []
    for child in paragraph:
        local = etree.QName(child).localname
        if local not in ("r", "br", "fld"):
            continue
        t = child.find(f"{{{A}}}t")
        text = "\n" if local == "br" else (t.text or "" if t is not None else "")
        items.append((text, child.find(f"{{{A}}}rPr")))
    return items


def joined(runs):
    """Neighbouring runs (not breaks) with the same properties as one."""
    out = []
    for text, rpr in runs:
        if out and out[-1][1] == rpr and text != "\n" and out[-1][0][-1:] != "\n":
            out[-1] = (out[-1][0] + text, rpr)
        else:
            out.append((text, rpr))
    return out


def with_attribute(rpr, name, value):
    changed = copy.deepcopy(rpr)
    changed.set(name, value)
    return changed


def batch(deck, story_id, op, start, end, slide=0, **members):
    """One step of an edit batch over [start, end) of the story; whether the batch was taken."""
    slide = deck[slide]
    shape = next(s for s in slide.shapes if any(st.id == story_id for st in s.stories))
    target = {"kind": "range", "slideId": slide.id, "shapeId": shape.id, "storyId": story_id,
              "start": start, "end": end}
    result = json.loads(deck.apply_edits_json(json.dumps(
        {"expectVersion": deck.version(), "steps": [dict(op=op, target=target, **members)]})))
    return result["ok"]


def taken(ok):
    assert ok


# Offsets of the fixture's story: "Hi " 0-3, "Hello world" 3-14, the break 14, "again" 15-20.
# Each edit: what it does, then the saved runs as (text, which source properties, change).
EDITS = {
    "insert inside": (lambda d, s: taken(batch(d, s, "insertText", 6, 6, at="start", text="X")),
                      [[("Hi ", "plain"), ("HelXlo world", "form"), ("\n", "form"), ("again", "form")]]),
    "insert at the run's start": (lambda d, s: taken(batch(d, s, "insertText", 3, 3, at="start", text="X")),
                                  [[("Hi ", "plain"), ("XHello world", "form"), ("\n", "form"), ("again", "form")]]),
    "insert before the break": (lambda d, s: taken(batch(d, s, "insertText", 14, 14, at="start", text="X")),
                                [[("Hi ", "plain"), ("Hello worldX", "form"), ("\n", "form"), ("again", "form")]]),
    "insert at the paragraph's end": (lambda d, s: taken(batch(d, s, "insertText", 20, 20, at="start", text="X")),
                                      [[("Hi ", "plain"), ("Hello world", "form"), ("\n", "form"),
                                        ("againX", "form")]]),
    "delete inside": (lambda d, s: d.delete_text(s, 5, 7),
                      [[("Hi ", "plain"), ("Heo world", "form"), ("\n", "form"), ("again", "form")]]),
    "delete after the break": (lambda d, s: d.delete_text(s, 15, 17),
                               [[("Hi ", "plain"), ("Hello world", "form"), ("\n", "form"), ("ain", "form")]]),
    "format another property": (lambda d, s: d.format_text(s, 5, 8, underline="dbl"),
                                [[("Hi ", "plain"), ("He", "form"), ("llo", "form", ("u", "dbl")),
                                  (" world", "form"), ("\n", "form"), ("again", "form")]]),
    "replace": (lambda d, s: taken(batch(d, s, "replaceText", 5, 8, text="ZZ")),
                [[("Hi ", "plain"), ("HeZZ world", "form"), ("\n", "form"), ("again", "form")]]),
    "paragraph break": (lambda d, s: d.insert_paragraph_break(s, 8),
                        [[("Hi ", "plain"), ("Hello", "form")],
                         [(" world", "form"), ("\n", "form"), ("again", "form")]]),
}


@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize("form", FORMS)
def test_an_edit_keeps_the_run_properties_it_did_not_change(form, edit):
    data = build(form)
    [source] = [p for p in slide_paragraphs(data) if run_items(p)]
    items = run_items(source)
    properties = {"plain": items[0][1], "form": items[1][1]}
    assert canonical(items[2][1]) == canonical(items[1][1]) == canonical(items[3][1])

    deck = qp.Presentation.open(data)
    [story_id] = [st.id for s in deck[0].shapes for st in s.stories]
    apply, expected = EDITS[edit]
    apply(deck, story_id)
    saved = [p for p in slide_paragraphs(deck.save()) if run_items(p)]

    want = []
    for paragraph in expected:
        runs = []
        for text, key, *change in paragraph:
            rpr = properties[key]
            if change:
                rpr = with_attribute(rpr, *change[0])
            runs.append((text, canonical(rpr).decode()))
        want.append(runs)
    got = [[(text, canonical(rpr).decode() if rpr is not None else None) for text, rpr in run_items(p)]
           for p in saved]
    # Where the saved text is cut into runs does not matter here, only what each character carries.
    assert [joined(p) for p in got] == [joined(p) for p in want]


# Over the corpus: in the text runs of every deck (up to 40 a deck), an insertion, a replacement,
# a deletion and a paragraph break inside the run, and a format of another property of part of
# it. The edited paragraph's saved runs (both halves of a split one) may hold only run properties
# that its source runs held, but for the formatted property.
def _corpus_trials(limit_per_deck=40):
    for path in corpus_decks():
        data = path.read_bytes()
        try:
            deck = qp.Presentation.open(data)
        except qp.PptxError:
            continue
        trials = 0
        for slide in deck:
            for shape in slide.shapes:
                for story in shape.stories:
                    offset = 0
                    for paragraph in story.paragraphs:
                        for run in paragraph.runs:
                            n = utf16_len(run.text)
                            if n >= 3 and "\n" not in run.text and trials < limit_per_deck:
                                trials += 1
                                yield path, slide.index, story.id, offset + 1, run
                            offset += n
                        offset += 1


def _changed_paragraphs(before, after):
    """The paragraphs of one slide part that an edit changed, as (source, saved) pairs; a
    paragraph split in two gives both halves with the one source. None when the saved part has
    neither the source's paragraph count nor one more."""
    if len(after) == len(before):
        return [(b, a) for b, a in zip(before, after) if canonical(b) != canonical(a)]
    if len(after) != len(before) + 1:
        return None
    i = next((i for i, (b, a) in enumerate(zip(before, after)) if canonical(b) != canonical(a)), len(before))
    if i == len(before) or any(canonical(b) != canonical(a) for b, a in zip(before[i + 1:], after[i + 2:])):
        return None
    return [(before[i], after[i]), (before[i], after[i + 1])]


def _slide_part(data, index):
    """The part name of the slide at `index` in presentation order."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        pres = etree.fromstring(z.read("ppt/presentation.xml"))
        rels = etree.fromstring(z.read("ppt/_rels/presentation.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in rels}
    ids = [s.get(f"{{{R}}}id") for s in pres.iter(f"{{{P}}}sldId")]
    target = targets[ids[index]]
    return target.lstrip("/") if target.startswith("/") else "ppt/" + target


@pytest.mark.skipif(not corpus_decks(), reason=CORPUS_MISSING)
def test_corpus_runs_keep_their_properties_through_edits():
    checked = 0
    problems = []
    for path, slide_index, story_id, at, run in _corpus_trials():
        data = path.read_bytes()
        part = _slide_part(data, slide_index)
        before = slide_paragraphs(data, part)
        for name, edit, changed in (
                ("insert", lambda d: batch(d, story_id, "insertText", at, at, slide_index, at="start", text="Q"),
                 None),
                ("replace", lambda d: batch(d, story_id, "replaceText", at, at + 1, slide_index, text="QR"), None),
                ("delete", lambda d: d.delete_text(story_id, at, at + 1) is not None, None),
                ("format", lambda d: d.format_text(story_id, at, at + 1, underline="wavyDbl") is not None, "u"),
                ("paragraph break", lambda d: d.insert_paragraph_break(story_id, at) is not None, None)):
            deck = qp.Presentation.open(data)
            if not edit(deck):
                continue  # refused (a field, say): nothing to save
            pairs = _changed_paragraphs(before, slide_paragraphs(deck.save(), part))
            if pairs is None:
                problems.append((path.name, story_id, name, "paragraph count changed"))
                continue
            for source, saved in pairs:
                allowed = set()
                for _, rpr in run_items(source):
                    allowed.add(canonical(rpr) if rpr is not None else None)
                    if changed and rpr is not None:
                        allowed.add(canonical(with_attribute(rpr, changed, "wavyDbl")))
                if changed:
                    allowed.add(canonical(_rpr(f'<a:rPr {changed}="wavyDbl"/>')))
                for text, rpr in run_items(saved):
                    form = canonical(rpr) if rpr is not None else None
                    if form not in allowed:
                        problems.append((path.name, story_id, name, text, form))
            checked += 1
    assert checked > 0
    assert problems == []
