"""The compact measure of edit requests against Python's own JSON writer: random requests,
written by the host in any member order and with defaults left out, measure exactly as long as
`json.dumps` of the written form (tags first, declaration order, defaults written, absent guards
left out, the patch's six nulls, escapes and non-ASCII text kept as UTF-8)."""

import json
import random
import subprocess

import pytest

from build_tools import build_tool

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

# Texts of any characters JSON can carry as UTF-8 (no lone surrogates).
TEXT = st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=12)
U32 = st.integers(0, 2**32 - 1)
I64 = st.integers(-(2**63), 2**63 - 1)


def _floats():
    # Where Python's repr and the measure agree: 0, or 1e-4 <= |x| < 1e16.
    mag = st.floats(min_value=1e-4, max_value=9.999e15, allow_nan=False, allow_infinity=False)
    return st.one_of(st.just(0.0), mag, mag.map(lambda x: -x), st.integers(-1000, 1000))


FLOAT = _floats()
OPT = lambda s: st.one_of(st.none(), s)  # noqa: E731

range_target = st.fixed_dictionaries({"kind": st.just("range"), "slideId": TEXT, "shapeId": TEXT, "storyId": TEXT,
                                      "start": U32, "end": U32})
search_target = st.fixed_dictionaries({"kind": st.just("search"),
                                       "within": st.fixed_dictionaries({"slideId": TEXT, "shapeId": TEXT,
                                                                        "storyId": TEXT}),
                                       "text": TEXT})
TEXT_TARGET = st.one_of(range_target, search_target)
SHAPE_TARGET = st.fixed_dictionaries({"slideId": TEXT, "shapeId": TEXT})
TEXT_GUARD = OPT(st.fixed_dictionaries({"text": TEXT}))
RECT = st.fixed_dictionaries({"x": I64, "y": I64, "width": I64, "height": I64})
PATCH = st.fixed_dictionaries({}, optional={"bold": OPT(st.booleans()), "italic": OPT(st.booleans()),
                                            "fontSizePt": OPT(FLOAT), "color": OPT(TEXT), "fontFamily": OPT(TEXT),
                                            "underline": OPT(TEXT), "spacingPt": OPT(FLOAT),
                                            "baselinePct": OPT(FLOAT), "caps": st.just("all")})
STROKE = st.fixed_dictionaries({}, optional={"color": OPT(TEXT), "widthPt": OPT(FLOAT)})
FILL = st.one_of(st.none(), st.fixed_dictionaries({"type": st.sampled_from(["none", "solid"])}))

STEPS = [
    ("insertText", {"target": TEXT_TARGET, "at": st.sampled_from(["start", "end"]), "text": TEXT}, TEXT_GUARD),
    ("replaceText", {"target": TEXT_TARGET, "text": TEXT}, TEXT_GUARD),
    ("deleteText", {"target": TEXT_TARGET}, TEXT_GUARD),
    ("formatText", {"target": TEXT_TARGET, "patch": PATCH}, TEXT_GUARD),
    ("setParagraphAlignment", {"target": TEXT_TARGET, "alignment": OPT(TEXT)}, TEXT_GUARD),
    ("setSlideNotes", {"target": st.fixed_dictionaries({"slideId": TEXT}), "text": TEXT}, TEXT_GUARD),
    ("setShapeRect", {"target": SHAPE_TARGET, "rect": RECT}, OPT(st.fixed_dictionaries({"rect": RECT}))),
    ("setShapeFill", {"target": SHAPE_TARGET, "color": OPT(TEXT)}, OPT(st.fixed_dictionaries({"fill": FILL}))),
    ("setShapeStroke", {"target": SHAPE_TARGET, "stroke": STROKE},
     OPT(st.fixed_dictionaries({"outline": st.one_of(st.none(), st.just({}))}))),
]


@st.composite
def step(draw):
    op, members, guard = draw(st.sampled_from(STEPS))
    s = {"op": op, **{k: draw(v) for k, v in members.items()}}
    g = draw(guard)
    if g is not None or draw(st.booleans()):
        s["expect"] = g
    return s


REQUEST = st.fixed_dictionaries({"expectVersion": TEXT, "steps": st.lists(step(), max_size=6)},
                                optional={"source": st.sampled_from(["host", "agent"]),
                                          "history": st.sampled_from(["separate", "none"])})


def as_float(v):
    return None if v is None else float(v)


def written_step(s):
    out = {"op": s["op"]}
    for key, value in s.items():
        if key in ("op", "expect"):
            continue
        if key == "patch":
            value = {k: value.get(k) for k in ("bold", "italic", "fontSizePt", "color", "fontFamily", "underline")}
            value["fontSizePt"] = as_float(value["fontSizePt"])
            for k in ("spacingPt", "baselinePct"):
                if s["patch"].get(k) is not None:
                    value[k] = float(s["patch"][k])
        elif key == "stroke":
            value = {"color": value.get("color"), "widthPt": as_float(value.get("widthPt"))}
        out[key] = value
    if s.get("expect") is not None:
        out["expect"] = s["expect"]
    return out


def written(request):
    return {"expectVersion": request["expectVersion"], "source": request.get("source", "host"),
            "history": request.get("history", "separate"), "steps": [written_step(s) for s in request["steps"]]}


def shuffled(value, rnd):
    """The same JSON value with the members of every object in another order ("op" included)."""
    if isinstance(value, dict):
        items = [(k, shuffled(v, rnd)) for k, v in value.items()]
        rnd.shuffle(items)
        return dict(items)
    if isinstance(value, list):
        return [shuffled(v, rnd) for v in value]
    return value


def measure(texts):
    tool = build_tool("request_tool")
    out = subprocess.run([str(tool)], input="\n".join(texts) + "\n", capture_output=True, text=True, check=True)
    return out.stdout.splitlines()


@pytest.mark.slow
@settings(max_examples=150, deadline=None)
@given(st.lists(REQUEST, min_size=1, max_size=20), st.randoms())
def test_measure_equals_python_compact_length(requests, rnd):
    texts = [json.dumps(shuffled(r, rnd), ensure_ascii=rnd.random() < 0.5) for r in requests]
    results = measure(texts)
    for request, text, got in zip(requests, texts, results):
        want = len(json.dumps(written(request), separators=(",", ":"), ensure_ascii=False).encode())
        assert got == f"ok {want}", (text, got)


def test_measure_of_floats_at_the_notation_edges():
    """Outside Python's own notation the measure counts the short form: 1e16, 1.5e-7, 0.00001."""
    cases = [(0.00001, "0.00001"), (1e16, "1e16"), (1.5e-7, "1.5e-7"), (2, "2.0"), (0.25, "0.25")]
    step = {"op": "setShapeStroke", "target": {"slideId": "s", "shapeId": "p"}, "stroke": {"widthPt": None}}
    without = len(json.dumps(written({"expectVersion": "v", "steps": [step]}), separators=(",", ":")))
    texts = [json.dumps({"expectVersion": "v", "steps": [{**step, "stroke": {"widthPt": v}}]}) for v, _ in cases]
    for (value, notation), got in zip(cases, measure(texts)):
        assert got == f"ok {without - len('null') + len(notation)}", value


def test_reader_errors_come_back_with_positions():
    texts = ['{"expectVersion":"v"}', "[1", '{"expectVersion":"v","steps":[]} x']
    assert measure(texts) == ["error missing field `steps` at line 1 column 21",
                              "error invalid type: integer `1`, expected a string at line 1 column 2",
                              "error trailing characters at line 1 column 34"]
