"""Chart decks made by python-pptx for the chart tests: the data of each chart family and a
one-slide deck holding one chart."""

import io

import pytest


def category_data():
    """Three categories, two series; the first series misses its second value."""
    from pptx.chart.data import CategoryChartData

    data = CategoryChartData()
    data.categories = ["East", "West", "North"]
    data.add_series("Q1", (1.5, None, 3.0))
    data.add_series("Q2", (4.0, 5.0, 6.0))
    return data


def xy_data():
    from pptx.chart.data import XyChartData

    data = XyChartData()
    s = data.add_series("XY")
    s.add_data_point(1.0, 2.0)
    s.add_data_point(3.5, 4.0)
    return data


def bubble_data():
    from pptx.chart.data import BubbleChartData

    data = BubbleChartData()
    s = data.add_series("B")
    s.add_data_point(1.0, 2.0, 10)
    s.add_data_point(2.0, 3.0, 20)
    return data


def chart_deck(chart_type, data, title=None):
    """One slide holding one chart (6 x 4 inches at 1, 1 inch) of a python-pptx chart type."""
    pytest.importorskip("pptx")
    from pptx import Presentation
    from pptx.util import Inches

    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    frame = slide.shapes.add_chart(chart_type, Inches(1), Inches(1), Inches(6), Inches(4), data)
    if title:
        frame.chart.has_title = True
        frame.chart.chart_title.text_frame.text = title
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()
