"""Builders of structured content for the Markdown tests: every id is unique and every anchor
fits its record, so the content passes the renderer's validation."""

import itertools


def u16(text):
    return len(text.encode("utf-16-le")) // 2


def header(slides, truncated=False):
    return {
        "schemaVersion": 1, "anchorScope": "snapshot", "readingOrder": "shapeTree",
        "included": {"hiddenSlides": True, "hiddenShapes": True, "notes": True, "comments": True,
                     "formatting": True},
        "slides": slides, "diagnostics": [], "truncated": truncated,
    }


class Builder:
    def __init__(self):
        self._ids = itertools.count(1)
        self.slides = []

    def next_id(self, prefix):
        return f"{prefix}{next(self._ids)}"

    def slide(self, name=None, hidden=False):
        sid = f"s{len(self.slides)}"
        s = {"id": sid, "index": len(self.slides), "anchor": {"kind": "slide", "slideId": sid}, "name": name,
             "hidden": hidden, "provenance": None, "shapes": [], "notes": None, "comments": []}
        self.slides.append(s)
        return s

    def run(self, text=None, kind="text", marks=None, link=None, element=None):
        r = {"kind": kind, "anchor": None, "marks": marks, "link": link}
        if kind == "text":
            r["text"] = text
        elif kind == "field":
            r["fieldType"] = None
            r["text"] = text
        elif kind == "unsupported":
            r["element"] = element
        return r

    def paragraph(self, runs, level=0, lst=None):
        return {"id": None, "anchor": None, "paragraphId": "", "level": level, "alignment": None,
                "bulletJson": None, "list": lst, "runs": runs}

    def story(self, slide, shape_id, paragraphs):
        sid = self.next_id("st")
        pos = 0
        for i, p in enumerate(paragraphs):
            if i:
                pos += 1
            p["id"] = self.next_id("p")
            start = pos
            for r in p["runs"]:
                n = {"text": u16(r.get("text") or ""), "field": u16(r.get("text") or ""), "lineBreak": 1}.get(r["kind"], 0)
                r["anchor"] = self.range(slide, shape_id, sid, pos, pos + n)
                pos += n
            p["anchor"] = self.range(slide, shape_id, sid, start, pos)
        return {"id": sid, "anchor": self.range(slide, shape_id, sid, 0, pos), "paragraphs": paragraphs}

    @staticmethod
    def range(slide, shape_id, story_id, start, end):
        return {"kind": "range", "slideId": slide["id"], "shapeId": shape_id, "storyId": story_id,
                "start": start, "end": end}

    def shape(self, slide, paragraphs=(), placeholder=None, title=None, description=None, obj=None,
              table=None):
        shid = self.next_id("sh")
        sh = {"id": shid, "anchor": {"kind": "shape", "slideId": slide["id"], "shapeId": shid},
              "kind": "shape", "name": "", "title": title, "description": description, "hidden": False,
              "placeholder": {"type": placeholder, "index": None} if placeholder else None,
              "provenance": None, "stories": [], "table": None, "object": None, "children": []}
        if paragraphs:
            sh["stories"].append(self.story(slide, shid, list(paragraphs)))
        if obj:
            sh["object"] = {"id": self.next_id("o"), "kind": obj, "element": "p:pic", "uri": None,
                            "relationshipIds": [], "parts": [], "externalTargets": []}
        if table is not None:
            rows = []
            for i, row in enumerate(table):
                cells = []
                for j, paragraphs_of_cell in enumerate(row):
                    cell = {"id": self.next_id("c"), "row": i, "column": j, "gridSpan": 1, "rowSpan": 1,
                            "merged": False, "mergeOrigin": None, "story": None, "anchor": sh["anchor"]}
                    if paragraphs_of_cell:
                        cell["story"] = self.story(slide, shid, list(paragraphs_of_cell))
                        cell["anchor"] = cell["story"]["anchor"]
                    cells.append(cell)
                rows.append({"cells": cells})
            sh["table"] = {"columns": len(table[0]) if table else 0, "rows": rows}
        slide["shapes"].append(sh)
        return sh

    def notes(self, slide, text):
        slide["notes"] = {"id": self.next_id("n"), "text": text, "provenance": None,
                          "anchor": {"kind": "notes", "slideId": slide["id"], "range": {"start": 0, "end": u16(text)}}}

    def comment(self, slide, text, author=None, date=None, parent=None, resolved=False):
        cid = self.next_id("cm")
        slide["comments"].append({
            "id": cid, "commentId": cid, "author": author, "date": date, "parentId": parent, "resolved": resolved,
            "text": text,
            "anchor": {"kind": "comment", "slideId": slide["id"], "commentId": cid,
                       "range": {"start": 0, "end": u16(text)}}})

    def content(self, truncated=False):
        return header(self.slides, truncated)
