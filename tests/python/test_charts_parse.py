"""Chart parts parse into the chart model and their chart JSON reads back unchanged.

Drives the test tool `chart_tool` (built under QP_BUILD_DIR) over the chart parts of the real
decks in the shared corpus and over decks that python-pptx generates for every chart type.
"""

import io
import json
import math
import subprocess
import zipfile

import pytest

from build_tools import build_tool
from chart_decks import bubble_data as _bubble_data
from chart_decks import category_data as _category_data
from chart_decks import chart_deck as _generated
from chart_decks import xy_data as _xy_data

from deck_fixtures import CORPUS, corpus_decks, corpus_params  # noqa: E402


def _tool():
    return build_tool("chart_tool")


def _chart_parts(deck_bytes):
    with zipfile.ZipFile(io.BytesIO(deck_bytes)) as z:
        return [
            (n, z.read(n))
            for n in sorted(z.namelist())
            if n.startswith("ppt/charts/chart") and n.endswith(".xml")
        ]


def _parse(tmp_path, xml_bytes):
    """The chart JSON of one chart part, checked to read back to the same text."""
    src = tmp_path / "chart.xml"
    src.write_bytes(xml_bytes)
    run = subprocess.run([str(_tool()), str(src)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0] != "none", "no chart parsed"
    assert lines[0] == lines[1], "chart JSON does not read back identically"
    return json.loads(lines[0])


@pytest.mark.parametrize("deck", corpus_params([p.name for p in corpus_decks("cht-*.pptx")]))
def test_corpus_chart_parts_parse_and_round_trip(tmp_path, deck):
    parts = _chart_parts((CORPUS / deck).read_bytes())
    assert parts, "deck has no chart part"
    for name, xml in parts:
        chart = _parse(tmp_path, xml)
        assert chart["plotGroups"], name
        assert chart["chartType"] in {"bar", "column", "line", "pie", "doughnut"}, name


def _stock_data():
    from pptx.chart.data import CategoryChartData

    data = CategoryChartData()
    data.categories = ["Mon", "Tue"]
    for name, values in (("Open", (10, 11)), ("High", (12, 13)), ("Low", (9, 10)), ("Close", (11, 12))):
        data.add_series(name, values)
    return data


# (python-pptx chart type name, data maker, plot group chartType, chart space chartType)
GENERATED = [
    ("BAR_CLUSTERED", _category_data, "bar", "bar"),
    ("COLUMN_STACKED", _category_data, "column", "column"),
    ("LINE_MARKERS", _category_data, "line", "line"),
    ("PIE", _category_data, "pie", "pie"),
    ("DOUGHNUT", _category_data, "doughnut", "doughnut"),
    ("AREA", _category_data, "area", "line"),
    ("RADAR_FILLED", _category_data, "radar", "line"),
    ("XY_SCATTER_LINES", _xy_data, "scatter", "line"),
    ("BUBBLE", _bubble_data, "bubble", "line"),
    ("COLUMN_CLUSTERED", _category_data, "column", "column"),
]


@pytest.mark.parametrize("type_name,make,group_type,space_type", GENERATED)
def test_generated_chart_types_parse_and_round_trip(tmp_path, type_name, make, group_type, space_type):
    pytest.importorskip("pptx")
    from pptx.enum.chart import XL_CHART_TYPE

    deck = _generated(getattr(XL_CHART_TYPE, type_name), make())
    [(_, xml)] = _chart_parts(deck)
    chart = _parse(tmp_path, xml)
    assert chart["chartType"] == space_type
    assert [g["chartType"] for g in chart["plotGroups"]] == [group_type]
    series = chart["series"]
    assert series == chart["plotGroups"][0]["series"]
    if group_type == "scatter":
        assert series[0]["xValues"] == [1.0, 3.5]
        assert series[0]["values"] == [2.0, 4.0]
    elif group_type == "bubble":
        assert series[0]["bubbleSizes"] == [10.0, 20.0]
    else:
        # A pie chart holds only its first series.
        names = ["Q1"] if group_type == "pie" else ["Q1", "Q2"]
        assert [s["name"] for s in series] == names
        assert series[0]["categories"] == ["East", "West", "North"]
        # The missing value travels as null and reads back as a gap.
        assert series[0]["values"][0] == 1.5 and series[0]["values"][2] == 3.0
        assert series[0]["values"][1] is None
    if group_type in ("pie", "doughnut"):
        # Varied colours give the finite points of an unfilled series their own colours.
        points = series[0].get("points", [])
        assert [p["index"] for p in points] == [0.0, 2.0]


def test_generated_stock_chart_parses(tmp_path):
    pytest.importorskip("pptx")
    from pptx.chart.xmlwriter import ChartXmlWriter
    from pptx.enum.chart import XL_CHART_TYPE

    # python-pptx has no writer for stock charts; its line chart markup renamed to a stock
    # group (with high-low lines and up-down bars) stands in for one.
    xml = ChartXmlWriter(XL_CHART_TYPE.LINE, _stock_data()).xml
    xml = xml.replace("<c:lineChart>", "<c:stockChart><c:hiLowLines/><c:upDownBars/>")
    xml = xml.replace("</c:lineChart>", "</c:stockChart>")
    chart = _parse(tmp_path, xml.encode())
    [group] = chart["plotGroups"]
    assert group["chartType"] == "stock" and chart["chartType"] == "line"
    assert group["hiLowLines"] and group["upDownBars"]
    assert len(chart["series"]) == 4
