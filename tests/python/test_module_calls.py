"""The call layer: CPython's argument texts, conversion errors with their note, the limits dict,
the panic exception, and the NotImplementedError of callables whose engine is not built."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import _quorvel_pptx as qp


# Pure-Python twins of the module's callables: CPython's own messages for the same signatures
# are the reference for ours.
def open(data, *, limits=None): ...  # noqa: A001
def open_path(path, *, limits=None): ...
def open_collaborative(data, *, client_id=None, limits=None): ...
def export_pptx_structured_json(data, options): ...
def render_pptx_markdown_json(content, options): ...


class Presentation:
    open = staticmethod(open)
    open_path = staticmethod(open_path)
    open_collaborative = staticmethod(open_collaborative)


TWINS = [
    (qp.Presentation.open, Presentation.open),
    (qp.Presentation.open_path, Presentation.open_path),
    (qp.Presentation.open_collaborative, Presentation.open_collaborative),
    (qp.export_pptx_structured_json, export_pptx_structured_json),
    (qp.render_pptx_markdown_json, render_pptx_markdown_json),
]
# Fix the twins' qualified names to the module's.
for ours, twin in TWINS:
    twin.__qualname__ = ours.__qualname__

ARITY_CALLS = [
    ((), {}),
    ((b"", b""), {}),
    ((b"", b"", b""), {}),
    ((b"", b""), {"limits": None}),
    ((b"", 1, 2), {"client_id": 1, "limits": None}),
    ((b"",), {"unknown": 1}),
    ((), {"unknown": 1, "data": b""}),
    ((b"",), {"data": b""}),
    ((b"",), {"options": "{}", "content": "x"}),
    ((), {"limits": None}),
    ((), {"options": "{}"}),
]


@pytest.mark.parametrize("ours,twin", TWINS, ids=lambda f: getattr(f, "__qualname__", ""))
@pytest.mark.parametrize("args,kwargs", ARITY_CALLS)
def test_arity_errors_match_cpython(ours, twin, args, kwargs):
    # A call that binds gets past binding to a conversion, to the package reader (which refuses
    # the empty bytes) or to an engine that is not built yet.
    binds_as_cpython(ours, twin, args, kwargs, (TypeError, NotImplementedError, qp.ParseError))


def binds_as_cpython(ours, twin, args, kwargs, past_binding):
    """CPython's text where the twin refuses the call; else an error of `past_binding` (a
    TypeError only with the note naming the argument)."""
    try:
        twin(*args, **kwargs)
    except TypeError as expected:
        with pytest.raises(TypeError) as info:
            ours(*args, **kwargs)
        assert str(info.value) == str(expected)
        assert not getattr(info.value, "__notes__", None)
    else:
        with pytest.raises(past_binding) as info:
            ours(*args, **kwargs)
        assert not isinstance(info.value, TypeError) or info.value.__notes__


# Methods are named without their self, as their messages count it.
class Deck:
    apply_update = staticmethod(lambda update: None)
    diff = staticmethod(lambda state_vector: None)


DECK_CALLS = ARITY_CALLS + [((b"",), {}), ((), {"update": b""}), ((), {"state_vector": b""}), ((1,), {})]


@pytest.mark.parametrize("name", ["apply_update", "diff"])
@pytest.mark.parametrize("args,kwargs", DECK_CALLS)
def test_deck_method_arguments_bind_as_cpython_binds_them(name, args, kwargs):
    # Calls giving every parameter by position (bound without matching names) and all others.
    from deck_fixtures import build

    ours = getattr(qp.Presentation.open_collaborative(build([["x"]])), name)
    twin = getattr(Deck, name)
    twin.__qualname__ = f"Presentation.{name}"
    binds_as_cpython(ours, twin, args, kwargs, (TypeError, qp.InvalidUpdateError))


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


CONVERSION_ERRORS = [
    (qp.Presentation.open, (bytearray(b"x"),), {}, TypeError,
     "'bytearray' object is not an instance of 'bytes'", "data"),
    (qp.Presentation.open, (memoryview(b"x"),), {}, TypeError,
     "'memoryview' object is not an instance of 'bytes'", "data"),
    (qp.Presentation.open, ("x",), {}, TypeError, "'str' object is not an instance of 'bytes'", "data"),
    (qp.Presentation.open, (None,), {}, TypeError, "'None' is not an instance of 'bytes'", "data"),
    (qp.Presentation.open, (b"",), {"limits": []}, TypeError, "'list' object is not an instance of 'dict'", "limits"),
    (qp.Presentation.open_collaborative, (b"",), {"client_id": "7"}, TypeError,
     "'str' object cannot be interpreted as an integer", "client_id"),
    (qp.Presentation.open_collaborative, (b"",), {"client_id": -1}, OverflowError, None, "client_id"),
    (qp.Presentation.open_collaborative, (b"",), {"client_id": 2**64}, OverflowError, None, "client_id"),
    (qp.Presentation.open_collaborative, (b"",), {"client_id": 1, "limits": 3}, TypeError,
     "'int' object is not an instance of 'dict'", "limits"),
    (qp.Presentation.open_path, (b"deck.pptx",), {}, TypeError,
     "'bytes' object is not an instance of 'str'", "path"),
    (qp.Presentation.open_path, (3,), {}, TypeError, None, "path"),
    (qp.export_pptx_structured_json, (b"", None), {}, TypeError, "'None' is not an instance of 'str'", "options"),
    (qp.export_pptx_markdown_json, (bytearray(), "{}"), {}, TypeError,
     "'bytearray' object is not an instance of 'bytes'", "data"),
    (qp.render_pptx_markdown_json, (b"{}", "{}"), {}, TypeError,
     "'bytes' object is not an instance of 'str'", "content"),
    (qp.render_pptx_markdown_json, ("\ud800", "{}"), {}, UnicodeEncodeError, None, "content"),
]


@pytest.mark.parametrize("fn,args,kwargs,exc,message,param", CONVERSION_ERRORS)
def test_conversion_errors_keep_their_text_and_name_the_parameter(fn, args, kwargs, exc, message, param):
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value) == message
    assert info.value.__notes__ == [f"while processing '{param}'"]


def test_arguments_convert_in_parameter_order():
    # Both are wrong: the first parameter is reported.
    with pytest.raises(TypeError) as info:
        qp.export_pptx_structured_json(bytearray(), None)
    assert info.value.__notes__ == ["while processing 'data'"]


LIMITS_ERRORS = [
    ({1: 2}, TypeError, "parse limit names must be strings"),
    ({"\ud800": 1}, TypeError, "parse limit names must be strings"),
    ({"MAX_SHAPES": 1}, ValueError, "unknown parse limit MAX_SHAPES"),
    ({"max_shapes": -1}, OverflowError, None),
    ({"max_shapes": 1.5}, TypeError, "'float' object cannot be interpreted as an integer"),
    # The value converts before the name is matched.
    ({"nope": "x"}, TypeError, "'str' object cannot be interpreted as an integer"),
    ({"max_shapes": 1, "max_runs": None}, TypeError, "'NoneType' object cannot be interpreted as an integer"),
]


@pytest.mark.parametrize("limits,exc,message", LIMITS_ERRORS)
def test_limits_dict_errors(limits, exc, message):
    for opener, args in ((qp.Presentation.open, (b"",)), (qp.Presentation.open_collaborative, (b"",))):
        with pytest.raises(exc) as info:
            opener(*args, limits=limits)
        assert type(info.value) is exc
        if message is not None:
            assert str(info.value) == message
        # The dict's contents are read by the opener, not by the argument layer: no note.
        assert not getattr(info.value, "__notes__", None)


class LimitsDict(dict):
    def items(self):
        raise AssertionError("the dict's own items are walked")


VALID_LIMITS = [None, {}, {"max_shapes": True}, {"max_xml_depth": Index(4), "max_comments": 0},
                LimitsDict(max_runs=2**64 - 1), {"max_pending_structs": 0}]


@pytest.mark.parametrize("limits", VALID_LIMITS)
def test_valid_arguments_reach_the_package_reader(limits):
    with pytest.raises(qp.ParseError) as info:
        qp.Presentation.open(b"", limits=limits)
    assert str(info.value).startswith("PPTX container error: ")
    with pytest.raises(qp.ParseError):
        qp.Presentation.open_collaborative(data=b"", client_id=Index(5), limits=limits)


def test_keyword_arguments_bind_by_name():
    with pytest.raises(qp.ParseError, match="^could not parse PPTX: "):
        qp.export_pptx_structured_json(options="{}", data=b"")


class MutatingIndex:
    """An __index__ that changes the dict being read."""

    def __init__(self, target):
        self.target = target

    def __index__(self):
        self.target["max_runs"] = 1
        return 3


def test_panic_is_not_caught_by_except_exception():
    limits = {"max_shapes": None}
    limits["max_shapes"] = MutatingIndex(limits)
    caught_by_exception = False
    with pytest.raises(BaseException) as info:
        try:
            qp.Presentation.open(b"", limits=limits)
        except Exception:
            caught_by_exception = True
    assert not caught_by_exception
    panic_type = type(info.value)
    assert panic_type.__bases__ == (BaseException,)
    assert not issubclass(panic_type, Exception)
    assert str(info.value) == "dictionary changed size during iteration"
    # One panic type per process, and the module still works after a panic.
    with pytest.raises(panic_type):
        limits = {"max_shapes": None}
        limits["max_shapes"] = MutatingIndex(limits)
        qp.Presentation.open_collaborative(b"", limits=limits)
    with pytest.raises(qp.ParseError):
        qp.Presentation.open(b"")


def _module_file():
    build = os.environ.get("QP_BUILD_DIR")
    if build:
        candidates = sorted(Path(build, "src", "python").glob("_quorvel_pptx*.so"))
        if candidates:
            return candidates[0]
    return Path(qp.__file__)


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm is not installed")
def test_module_exports_only_its_entry_symbol():
    path = _module_file()
    assert path.name.endswith(".abi3.so")
    out = subprocess.run(["nm", "-D", "--defined-only", str(path)], check=True, capture_output=True, text=True)
    symbols = [line.split()[-1] for line in out.stdout.splitlines() if line.strip()]
    assert symbols == ["PyInit__quorvel_pptx"]
