"""Writes the small decks that the C++ tests open (python-pptx builds them, independently of
our writer). Run from this folder: python3 make_fixtures.py"""
from pptx import Presentation
from pptx.util import Inches, Pt

prs = Presentation()
s1 = prs.slides.add_slide(prs.slide_layouts[1])
s1.shapes.title.text = "Quarterly review"
s1.placeholders[1].text_frame.text = "Revenue up\nCosts down"
s2 = prs.slides.add_slide(prs.slide_layouts[6])
box = s2.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(1))
box.text_frame.text = "Say \"hi\""
box.text_frame.paragraphs[0].runs[0].font.size = Pt(20)
prs.save("two_slides.pptx")
