"""Writes the module's docstrings as a C++ header, read from the type stubs.

The stubs (_quorvel_pptx.pyi) hold every docstring the module shows: the module's, each class's
and exception's, and each public property's, method's and function's. This script turns them
into one constant each, `qp::python::stub_doc::<Class>_<member>` (or `<Class>`, `<function>`,
`module`), which the binding hands CPython as its docstrings. A method's or function's constant
begins with its text signature made from the stub's parameters ("name($self, a, *, b=None)",
a line "--" and an empty line), so `help()` and `inspect.signature` read what the stubs declare.
A public member without a docstring stops the build, naming it.

Usage: stub_docs.py STUB OUTPUT
"""

import ast
import sys

# Stub-only names: annotations the module has no object for.
TYPING_ONLY = {"StrPath", "SlideRef", "Limits"}


def default_text(node):
    """A default value as a text signature shows it (strings in double quotes, as written)."""
    if isinstance(node, ast.Constant):
        if node.value is Ellipsis:
            return "..."
        if isinstance(node.value, str):
            return '"' + node.value.replace("\\", "\\\\").replace('"', '\\"') + '"'
        return repr(node.value)
    return ast.unparse(node)


def text_signature(function, bound):
    """`name($self, a, b=1, *, c=None)` from the stub's parameters; `bound` adds `$self`."""
    args = function.args
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    parts = []
    for i, (arg, default) in enumerate(zip(positional, defaults)):
        if i == 0 and bound:
            parts.append("$self")
            continue
        parts.append(arg.arg if default is None else f"{arg.arg}={default_text(default)}")
        if args.posonlyargs and i == len(args.posonlyargs) - 1:
            parts.append("/")
    if args.kwonlyargs:
        parts.append("*")
        for arg, default in zip(args.kwonlyargs, args.kw_defaults):
            parts.append(arg.arg if default is None else f"{arg.arg}={default_text(default)}")
    return f"{function.name}({', '.join(parts)})"


def decorators(node):
    return {ast.unparse(d) for d in node.decorator_list}


def docstring(node, where, missing):
    text = ast.get_docstring(node, clean=True)
    if not text:
        missing.append(where)
        return ""
    return text


def collect(tree):
    """[(constant name, docstring text)] in stub order, and the members without a docstring."""
    entries, missing = [], []
    entries.append(("module", docstring(tree, "the module", missing)))
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            doc = docstring(node, node.name, missing)
            entries.append((node.name, f"{text_signature(node, bound=False)}\n--\n\n{doc}"))
        elif isinstance(node, ast.ClassDef) and node.name not in TYPING_ONLY:
            entries.append((node.name, docstring(node, node.name, missing)))
            seen = set()
            for item in node.body:
                if not isinstance(item, ast.FunctionDef) or item.name.startswith("_") or item.name in seen:
                    continue
                seen.add(item.name)  # a property's setter shares its getter's docstring
                where = f"{node.name}.{item.name}"
                doc = docstring(item, where, missing)
                marks = decorators(item)
                if "property" in marks:
                    entries.append((f"{node.name}_{item.name}", doc))
                else:
                    bound = "staticmethod" not in marks
                    entries.append((f"{node.name}_{item.name}", f"{text_signature(item, bound)}\n--\n\n{doc}"))
    return entries, missing


def cpp_literal(text):
    """Adjacent C++ string literals, one a line of `text`."""
    out = []
    for line in text.splitlines(keepends=True) or [""]:
        escaped = line.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("?", "\\?")
        out.append(f'"{escaped}"')
    return "\n    ".join(out)


def main(stub_path, out_path):
    with open(stub_path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), stub_path)
    entries, missing = collect(tree)
    if missing:
        sys.exit(f"{stub_path}: no docstring for: {', '.join(missing)}")
    lines = ["// Made by src/python/stub_docs.py from _quorvel_pptx.pyi at build time; edit the stubs instead.",
             "#pragma once", "", "namespace qp::python::stub_doc {", ""]
    for name, text in entries:
        lines.append(f"inline constexpr char {name}[] =\n    {cpp_literal(text)};")
    lines += ["", "}  // namespace qp::python::stub_doc", ""]
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main(*sys.argv[1:])
