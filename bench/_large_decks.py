#!/usr/bin/env python3
"""Writes the large decks that the memory columns of the open benchmark are measured on.

  many-shapes.pptx     one slide of 150000 text shapes
  many-slides.pptx     2000 slides of one title and one text shape each
  nested-groups.pptx   one slide of 100000 groups nested in one another (open it with
                       `max_xml_depth` raised above 200000)

The decks start from python-pptx's default template, so both sides of the benchmark read the same
masters, layouts and theme; the slide XML is written directly because building 150000 shapes
through python-pptx takes far longer than reading them.
Usage: bench/_large_decks.py [--shapes N] [--slides N] [--groups N] OUT_DIR
(bench/open_corpus.py --large OUT_DIR writes them when missing and measures them.)
"""
import argparse
import io
import pathlib
import sys
import zipfile

NS = (
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
    'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"'
)
GROUP_PROPS = (
    '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/>'
    '<a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>'
)


def text_shape(shape_id, x, y, text):
    return (
        f'<p:sp><p:nvSpPr><p:cNvPr id="{shape_id}" name="TextBox {shape_id}"/>'
        '<p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
        f'<p:spPr><a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="914400" cy="369332"/></a:xfrm>'
        '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>'
        '<p:txBody><a:bodyPr wrap="none" rtlCol="0"><a:spAutoFit/></a:bodyPr><a:lstStyle/>'
        f'<a:p><a:r><a:rPr lang="en-US" dirty="0"/><a:t>{text}</a:t></a:r></a:p></p:txBody></p:sp>'
    )


def slide_xml(body):
    return (
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<p:sld {NS}><p:cSld><p:spTree>'
        '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
        f'{GROUP_PROPS}{body}</p:spTree></p:cSld>'
        '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>'
    ).encode()


def many_shapes_body(count):
    parts = []
    for i in range(count):
        parts.append(text_shape(i + 2, (i % 100) * 91440, (i // 100) % 100 * 45720, f"Shape {i}"))
    return "".join(parts)


def nested_groups_body(levels):
    # Each level is a group whose only members are its non-visual and group properties and the
    # next level; the innermost group holds one text shape.
    opening = []
    for i in range(levels):
        opening.append(
            f'<p:grpSp><p:nvGrpSpPr><p:cNvPr id="{i + 2}" name="G{i}"/><p:cNvGrpSpPr/><p:nvPr/>'
            f"</p:nvGrpSpPr>{GROUP_PROPS}"
        )
    return "".join(opening) + text_shape(levels + 2, 0, 0, "inner") + "</p:grpSp>" * levels


def base_deck(slides):
    """A python-pptx deck with `slides` blank slides, as bytes."""
    import pptx

    prs = pptx.Presentation()
    layout = prs.slide_layouts[6]
    for _ in range(slides):
        prs.slides.add_slide(layout)
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def replace_slides(deck, bodies):
    """The deck with the shape tree of slide n replaced by bodies[n - 1]."""
    src = zipfile.ZipFile(io.BytesIO(deck))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            name = info.filename
            if name.startswith("ppt/slides/slide") and name.endswith(".xml"):
                number = int(name[len("ppt/slides/slide"):-len(".xml")])
                data = slide_xml(bodies(number))
            dst.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED)
    return out.getvalue()


def text_slides(slides):
    """A deck of `slides` slides, each with a title and a body text shape, as bytes."""
    return replace_slides(base_deck(slides), lambda n: text_shape(2, 0, 0, f"Title {n}") +
                          text_shape(3, 0, 457200, f"Body text of slide {n}"))


def large_text_slides(slides, shapes, every=False):
    """A deck of `slides` slides of `shapes` text shapes each, as bytes: the first shape of slide
    n says "Body text of slide n", the others "Text k of page n" (with `every`, "Text k of slide
    n", so that every shape holds the word "slide")."""
    other = "slide" if every else "page"

    def body(n):
        return "".join(text_shape(k + 2, (k % 20) * 457200, (k // 20) * 369332,
                                  f"Text {k} of {other} {n}" if k else f"Body text of slide {n}")
                       for k in range(shapes))
    return replace_slides(base_deck(slides), body)


NAMES = ("many-shapes.pptx", "many-slides.pptx", "nested-groups.pptx")


def write_missing(out, shapes=150000, slides=2000, groups=100000):
    """Writes the decks that `out` does not hold yet."""
    out.mkdir(parents=True, exist_ok=True)
    if all((out / name).exists() for name in NAMES):
        return
    one = base_deck(1)
    if not (out / NAMES[0]).exists():
        (out / NAMES[0]).write_bytes(replace_slides(one, lambda n: many_shapes_body(shapes)))
    if not (out / NAMES[2]).exists():
        (out / NAMES[2]).write_bytes(replace_slides(one, lambda n: nested_groups_body(groups)))
    if not (out / NAMES[1]).exists():
        (out / NAMES[1]).write_bytes(replace_slides(
            base_deck(slides),
            lambda n: text_shape(2, 0, 0, f"Title {n}") + text_shape(3, 0, 457200, f"Body {n}")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shapes", type=int, default=150000)
    ap.add_argument("--slides", type=int, default=2000)
    ap.add_argument("--groups", type=int, default=100000)
    ap.add_argument("out_dir")
    args = ap.parse_args()
    out = pathlib.Path(args.out_dir)
    for name in NAMES:
        (out / name).unlink(missing_ok=True)
    write_missing(out, args.shapes, args.slides, args.groups)
    for name in NAMES:
        print(out / name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
