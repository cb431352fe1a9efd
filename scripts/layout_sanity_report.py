#!/usr/bin/env python3
"""Sanity report of line breaking against LibreOffice.

Builds decks of plain Latin paragraphs in fixed text boxes at several widths with python-pptx,
lays them out with our scene (the display_list test tool, Liberation Sans registered) and with
LibreOffice Impress (converted to PDF, words read back with pdftotext -bbox-layout), and lists
the paragraphs whose line breaks differ. The two engines measure and justify differently, so a
few differences are expected: this is a report, not a test.

    scripts/layout_sanity_report.py BUILD_DIR
"""
import json
import re
import shutil
import subprocess
import sys
import tempfile
from html.parser import HTMLParser
from pathlib import Path

from pptx import Presentation
from pptx.util import Inches, Pt

FONT = "Liberation Sans"
FONT_FILE = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
WIDTHS_IN = [2.0, 3.0, 4.5, 6.5]
PARAGRAPHS = [
    "The quick brown fox jumps over the lazy dog while the cat watches from the window.",
    "Layout engines break lines at spaces, after hyphens such as well-known or state-of-the-art, "
    "and never inside words unless a word is wider than its box.",
    "Numbers like 1,234.56 and dates like 2024-05-17 stay together; parentheses (like these) cling "
    "to their words.",
    "Short one.",
    "Pneumonoultramicroscopicsilicovolcanoconiosis is a long word that may need breaking in narrow boxes.",
]


def build_deck(path: Path) -> None:
    prs = Presentation()
    for width in WIDTHS_IN:
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        box = slide.shapes.add_textbox(Inches(0.5), Inches(0.5), Inches(width), Inches(6.5))
        frame = box.text_frame
        frame.word_wrap = True
        for i, text in enumerate(PARAGRAPHS):
            para = frame.paragraphs[0] if i == 0 else frame.add_paragraph()
            run = para.add_run()
            run.text = text
            run.font.size = Pt(16)
            run.font.name = FONT
    prs.save(path)


def words(text: str) -> list:
    return text.split()


def break_points(lines: list) -> list:
    """Cumulative word counts at the end of each line but the last."""
    out, count = [], 0
    for line in lines[:-1]:
        count += len(words(line))
        out.append(count)
    return out


def our_lines(tool: Path, deck: Path, slide: int) -> list:
    """Line texts of each paragraph of the slide's first text box."""
    result = subprocess.run([str(tool), str(deck), str(slide), f"{FONT}={FONT_FILE}"],
                            capture_output=True, text=True, check=True)
    display = json.loads(result.stdout)
    box = next(p for p in display["primitives"] if p["kind"] == "textBox")
    starts, offset = [], 0
    for text in PARAGRAPHS:
        starts.append(offset)
        offset += len(text.encode("utf-16-le")) // 2 + 1
    per_paragraph = [[] for _ in PARAGRAPHS]
    for line in box.get("lines", []):
        index = max(i for i, s in enumerate(starts) if s <= line["start"])
        per_paragraph[index].append("".join(run["text"] for run in line.get("runs", [])))
    return per_paragraph


class WordReader(HTMLParser):
    """Lines of words per page from pdftotext -bbox-layout output."""

    def __init__(self):
        super().__init__()
        self.pages, self._line, self._in_word = [], None, False

    def handle_starttag(self, tag, attrs):
        if tag == "page":
            self.pages.append([])
        elif tag == "line":
            self._line = []
        elif tag == "word":
            self._in_word = True

    def handle_endtag(self, tag):
        if tag == "line" and self._line is not None:
            self.pages[-1].append(" ".join(self._line))
            self._line = None
        elif tag == "word":
            self._in_word = False

    def handle_data(self, data):
        if self._in_word and self._line is not None and data.strip():
            self._line.append(data.strip())


def libreoffice_lines(deck: Path, work: Path) -> list:
    subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", str(work), str(deck)],
                   capture_output=True, check=True, timeout=300)
    html = work / "layout.html"
    subprocess.run(["pdftotext", "-bbox-layout", str(work / (deck.stem + ".pdf")), str(html)], check=True)
    reader = WordReader()
    reader.feed(html.read_text(encoding="utf-8"))
    pages = []
    for page_lines in reader.pages:
        # Hand the lines out to the paragraphs by their word counts.
        per_paragraph, queue = [], list(page_lines)
        for text in PARAGRAPHS:
            need, lines = len(words(text)), []
            while queue and need > 0:
                line = queue.pop(0)
                lines.append(line)
                need -= len(words(line))
            per_paragraph.append(lines)
        pages.append(per_paragraph)
    return pages


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tool = Path(sys.argv[1]) / "tests" / "tools" / "display_list"
    for needed in ("soffice", "pdftotext"):
        if not shutil.which(needed):
            print(f"{needed} is not installed")
            return 2
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        deck = work / "layout.pptx"
        build_deck(deck)
        theirs = libreoffice_lines(deck, work)
        differing = 0
        total = 0
        for slide, width in enumerate(WIDTHS_IN):
            ours = our_lines(tool, deck, slide)
            for index, text in enumerate(PARAGRAPHS):
                total += 1
                a, b = ours[index], theirs[slide][index] if slide < len(theirs) else []
                if break_points(a) != break_points(b):
                    differing += 1
                    print(f"width {width} in, paragraph {index}: breaks differ")
                    print("  ours:        " + " | ".join(a))
                    print("  LibreOffice: " + " | ".join(b))
        print(f"{differing} of {total} paragraphs break differently")
    return 0


if __name__ == "__main__":
    sys.exit(main())
