"""A slide inserted without a layout takes the first layout of the first master in the master's
own order (its layout list, not the ZIP or relationship order), reports it at once, and is
saved linked to it."""

import io
import posixpath
import zipfile

import pytest

import _quorvel_pptx as qp

pptx = pytest.importorskip("pptx")
etree = pytest.importorskip("lxml.etree")

P = "http://schemas.openxmlformats.org/presentationml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_R = "http://schemas.openxmlformats.org/package/2006/relationships"
MASTER = "ppt/slideMasters/slideMaster1.xml"


def template(slides=0):
    prs = pptx.Presentation()
    for _ in range(slides):
        prs.slides.add_slide(prs.slide_layouts[6])
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def rewrite(data, name, change):
    """The package with the XML part `name` passed through `change` (an lxml root edit)."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            body = src.read(info)
            if info.filename == name:
                root = etree.fromstring(body)
                change(root)
                body = etree.tostring(root, xml_declaration=True, encoding="UTF-8", standalone=True)
            dst.writestr(info, body)
    return out.getvalue()


def master_layouts(data):
    """The master's layout parts in its own list order."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        master = etree.fromstring(z.read(MASTER))
        rels = etree.fromstring(z.read("ppt/slideMasters/_rels/slideMaster1.xml.rels"))
    target = {r.get("Id"): r.get("Target") for r in rels}
    return [posixpath.normpath(posixpath.join("ppt/slideMasters", target[e.get(f"{{{R}}}id")]))
            for e in master.find(f"{{{P}}}sldLayoutIdLst")]


def reverse_layout_list(root):
    lst = root.find(f"{{{P}}}sldLayoutIdLst")
    entries = list(lst)
    for e in entries:
        lst.remove(e)
    for e in reversed(entries):
        lst.append(e)


def saved_layout(data, slide_part):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        rels = etree.fromstring(z.read(posixpath.join(posixpath.dirname(slide_part), "_rels",
                                                      posixpath.basename(slide_part) + ".rels")))
    (target,) = [r.get("Target") for r in rels if r.get("Type").endswith("/slideLayout")]
    return posixpath.normpath(posixpath.join(posixpath.dirname(slide_part), target))


CASES = [
    ("an empty template", template(0)),
    ("a deck with slides", template(2)),
    ("a master listing its layouts in reverse", rewrite(template(1), MASTER, reverse_layout_list)),
]


@pytest.mark.parametrize("name,data", CASES, ids=[c[0] for c in CASES])
def test_new_slide_takes_the_masters_first_layout(name, data):
    first = master_layouts(data)[0]
    deck = qp.Presentation.open(data)
    index = len(deck.slide_ids)
    deck.insert_slide(index)
    assert deck.slide(index).layout == first
    saved = deck.save()
    part = f"ppt/slides/slide{index + 1}.xml"
    assert saved_layout(saved, part) == first
    reopened = pptx.Presentation(io.BytesIO(saved))
    with zipfile.ZipFile(io.BytesIO(saved)) as z:
        layout = etree.fromstring(z.read(first))
    assert reopened.slides[index].slide_layout.name == layout.find(f"{{{P}}}cSld").get("name")


def test_a_given_layout_is_kept():
    data = template(0)
    deck = qp.Presentation.open(data)
    chosen = master_layouts(data)[5]
    deck.insert_slide(0, layout=chosen)
    assert deck.slide(0).layout == chosen
