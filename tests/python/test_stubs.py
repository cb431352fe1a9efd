"""The type stubs (src/python/_quorvel_pptx.pyi) against the built module: the same module
members, classes with the same members and bases, properties where the module has data
descriptors, static methods where it has them, and every method's parameters (names, kinds,
which have defaults) as the module's text signatures give them, the argument names as the
module's own argument parser accepts them, and the examples type-check against the stubs."""

import ast
import importlib.util
import inspect
import os
import subprocess
import sys
from pathlib import Path

import pytest

import _quorvel_pptx as qp

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "src" / "python" / "_quorvel_pptx.pyi"
# Type aliases and typed dicts the stubs define for annotations; the module has no such names.
TYPING_ONLY = {"StrPath", "SlideRef", "Limits"}
# Slots of the classes that the stubs declare (the rest, such as __repr__, come from object).
SLOTS = {"__len__", "__getitem__", "__iter__"}


def stub_tree():
    return ast.parse(STUB.read_text(encoding="utf-8"))


def module_level(tree):
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = node
        elif isinstance(node, ast.Assign):
            names.update({t.id: node for t in node.targets})
    return names


STUBS = module_level(stub_tree())
CLASSES = sorted(n for n, node in STUBS.items() if isinstance(node, ast.ClassDef) and n not in TYPING_ONLY)


def decorators(node):
    return {ast.unparse(d) for d in node.decorator_list}


def class_members(node):
    """name -> ("property" | "staticmethod" | "method", the FunctionDef)."""
    members = {}
    for item in node.body:
        if isinstance(item, ast.FunctionDef):
            marks = decorators(item)
            if "property" in marks or any(m.endswith(".setter") for m in marks):
                members.setdefault(item.name, ("property", item))
            elif "staticmethod" in marks:
                members[item.name] = ("staticmethod", item)
            else:
                members[item.name] = ("method", item)
    return members


def runtime_members(cls):
    return {n: v for n, v in vars(cls).items() if not n.startswith("__") or n in SLOTS}


def test_module_members_match():
    runtime = {n for n in dir(qp) if not n.startswith("__")} | {"__version__"}
    assert set(STUBS) - TYPING_ONLY == runtime


@pytest.mark.parametrize("name", CLASSES)
def test_class_members_match(name):
    cls = getattr(qp, name)
    node = STUBS[name]
    assert [ast.unparse(b) for b in node.bases] == [b.__name__ for b in cls.__bases__ if b is not object]
    stub = class_members(node)
    runtime = runtime_members(cls)
    # Runtime iteration goes through __getitem__; the stubs may say so with __iter__.
    assert set(stub) - {"__iter__"} == set(runtime) - {"__iter__"}, name
    for member, (kind, _) in stub.items():
        value = runtime.get(member)
        if kind == "property":
            assert inspect.isdatadescriptor(value), f"{name}.{member} is not a property in the module"
        elif kind == "staticmethod":
            assert isinstance(value, staticmethod), f"{name}.{member} is not a static method in the module"
        elif value is not None:
            assert callable(value) and not inspect.isdatadescriptor(value), f"{name}.{member} is not a method"


def stub_parameters(function, drop_self):
    args = function.args
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    params = [(a.arg, "positional", d is not None) for a, d in zip(positional, defaults)]
    params += [(a.arg, "keyword", d is not None) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return params[1:] if drop_self else params


def runtime_parameters(function, drop_self):
    signature = inspect.signature(function)
    kinds = {inspect.Parameter.POSITIONAL_ONLY: "positional", inspect.Parameter.POSITIONAL_OR_KEYWORD: "positional",
             inspect.Parameter.KEYWORD_ONLY: "keyword"}
    params = [(p.name, kinds[p.kind], p.default is not inspect.Parameter.empty)
              for p in signature.parameters.values()]
    return params[1:] if drop_self else params


def callables():
    for name in CLASSES:
        for member, (kind, node) in class_members(STUBS[name]).items():
            if kind != "property" and member not in SLOTS:
                yield pytest.param(getattr(qp, name), member, node, kind != "staticmethod", id=f"{name}.{member}")
    for name, node in STUBS.items():
        if isinstance(node, ast.FunctionDef):
            yield pytest.param(qp, name, node, False, id=name)


@pytest.mark.parametrize("owner, member, node, drop_self", callables())
def test_signatures_match(owner, member, node, drop_self):
    function = getattr(owner, member)
    if not function.__text_signature__:
        pytest.skip(f"{member} has no text signature; the probe of the names it accepts checks it")
    assert stub_parameters(node, drop_self) == runtime_parameters(function, drop_self)


def test_every_parameter_and_return_is_annotated():
    for node in ast.walk(stub_tree()):
        if isinstance(node, ast.FunctionDef):
            args = node.args.posonlyargs + node.args.args + node.args.kwonlyargs
            unannotated = [a.arg for a in args if a.annotation is None and a.arg != "self"]
            assert not unannotated and node.returns is not None, f"{node.name}: {unannotated}"



@pytest.mark.slow
def test_examples_type_check_against_the_stubs(tmp_path):
    """mypy reads the examples with the stubs: every call they make, and every result they use,
    agrees with what the stubs declare."""
    if importlib.util.find_spec("mypy") is None:
        pytest.skip("mypy is not installed (pip install -r requirements-test.txt)")
    env = dict(os.environ, MYPYPATH=str(STUB.parent))
    done = subprocess.run([sys.executable, "-m", "mypy", "--ignore-missing-imports", "--no-error-summary",
                           "--cache-dir", str(tmp_path / "cache"), str(ROOT / "examples")],
                          capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr


class _Probe:
    """An argument no parameter converts, so a probed call stops before doing anything."""


def accepted(function, name):
    """Whether the module's argument parser takes `name` as a keyword of `function`: asked of the
    parser itself, since a text signature is only what the method says about it."""
    try:
        function(**{name: _Probe()})
    except TypeError as error:
        text = str(error)
        return f"unexpected keyword argument '{name}'" not in text and "takes no keyword arguments" not in text
    except Exception:
        return True
    return True


def probed():
    deck_methods = class_members(STUBS["Presentation"])
    for member, (kind, node) in deck_methods.items():
        if kind != "property" and member not in SLOTS:
            yield pytest.param("Presentation", member, node, kind != "staticmethod", id=f"Presentation.{member}")
    for name, node in STUBS.items():
        if isinstance(node, ast.FunctionDef):
            yield pytest.param(None, name, node, False, id=name)


@pytest.mark.parametrize("owner, member, node, drop_self", probed())
def test_the_module_accepts_the_stubbed_argument_names(owner, member, node, drop_self):
    if owner is None:
        function = getattr(qp, member)
    elif drop_self:
        function = getattr(qp.Presentation.open_path(ROOT / "tests" / "data" / "deck" / "two_slides.pptx"), member)
    else:
        function = getattr(qp.Presentation, member)
    names = [name for name, _, _ in stub_parameters(node, drop_self)]
    assert [name for name in names if not accepted(function, name)] == []
    assert not accepted(function, "no_such_argument")


def test_the_limits_keys_are_the_ones_open_accepts():
    keys = [item.target.id for item in STUBS["Limits"].body if isinstance(item, ast.AnnAssign)]
    data = (ROOT / "tests" / "data" / "deck" / "two_slides.pptx").read_bytes()
    assert len(qp.Presentation.open(data, limits={key: 2**40 for key in keys})) == 2
    with pytest.raises(ValueError, match="unknown parse limit"):
        qp.Presentation.open(data, limits={"max_slides": 1})


def documented():
    """(what, the module's object, the stub node) for the module, every class and exception, and
    every public property, method and function the stubs declare."""
    tree = stub_tree()
    yield pytest.param(qp, tree, id="module")
    for name in CLASSES:
        cls = getattr(qp, name)
        yield pytest.param(cls, STUBS[name], id=name)
        for member, (_, node) in class_members(STUBS[name]).items():
            if not member.startswith("_"):
                yield pytest.param(vars(cls)[member], node, id=f"{name}.{member}")
    for name, node in STUBS.items():
        if isinstance(node, ast.FunctionDef):
            yield pytest.param(getattr(qp, name), node, id=name)


@pytest.mark.parametrize("obj, node", documented())
def test_help_says_what_the_stubs_say(obj, node):
    """The module's docstrings are made from the stubs at build time, so help() answers for every
    public name with the stubs' words (units included), and the two cannot drift apart."""
    stub_doc = ast.get_docstring(node)
    assert stub_doc, "the stubs give no docstring"
    assert getattr(obj, "__func__", obj).__doc__ == stub_doc


def test_units_are_in_the_docstrings():
    """Where a value has a unit, its docstring names it."""
    assert "EMU" in qp.Shape.x.__doc__ and "EMU" in qp.Presentation.move_shape.__doc__
    assert "points" in qp.Presentation.format_text.__doc__ and "Points" in qp.TextRun.font_size.__doc__
    assert "UTF-16" in qp.Presentation.delete_text.__doc__
    assert "EMU" in qp.__doc__ and "points" in qp.__doc__
