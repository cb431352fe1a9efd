"""The module's surface: attributes in registration order, classes, exception types, functions,
and the process-wide identity of class and exception objects."""
import importlib
import inspect
import sys

import pytest

import _quorvel_pptx as qp

CLASSES = [
    "Presentation", "Deck", "Slide", "Shape", "Story", "Paragraph", "TextRun", "Rect", "Stroke",
    "Media", "DisplayList", "Png", "SlideEdit", "ShapeEdit", "TransformEdit", "FillEdit",
    "StrokeEdit", "AdjustEdit", "TextEdit", "Comment", "CommentEdit",
]
FUNCTIONS = ["export_pptx_structured_json", "export_pptx_markdown_json", "render_pptx_markdown_json"]

ALL = (
    ["__version__"] + CLASSES + ["PptxError", "StaleProposalError", "ExportError"] + FUNCTIONS
    + ["ParseError", "RangeError", "RenderError", "InvalidUpdateError", "CollaborativeStateError",
       "NotCollaborativeError", "MAX_COLLABORATION_BYTES"]
)

EXCEPTIONS = [
    ("PptxError", Exception, "Base class for every error raised by the engine."),
    ("ParseError", "PptxError", "The presentation could not be read."),
    ("RangeError", "PptxError", "A slide, shape, or text index was out of bounds."),
    ("RenderError", "PptxError", "Layout failed or exceeded a resource limit."),
    ("InvalidUpdateError", "PptxError", "A peer sent an invalid collaboration update."),
    ("CollaborativeStateError", "PptxError", "The local collaborative state is invalid."),
    ("NotCollaborativeError", "PptxError", "The operation requires a collaborative presentation."),
    ("StaleProposalError", "PptxError", "Proposal targets changed before acceptance."),
    ("ExportError", "PptxError", "The engine refused a structured export's options or content."),
]

# Class -> (properties in order of definition, has __len__, methods).
DATA_CLASSES = {
    "Deck": (["width_emu", "height_emu", "slides"], True, []),
    "Slide": (["id", "index", "name", "layout", "part_path", "shapes", "text"], True, []),
    "Shape": (["id", "name", "kind", "x", "y", "width", "height", "rotation", "flip_h", "flip_v",
               "geometry", "adjustments", "fill_color", "outline_color", "placeholder",
               "media_path", "stories", "children", "text"], False, []),
    "Story": (["id", "length", "paragraphs", "text"], False, []),
    "Paragraph": (["id", "alignment", "level", "runs", "text"], False, []),
    "TextRun": (["text", "bold", "italic", "font_size", "color", "font_family", "underline"], False, []),
    "Rect": (["x", "y", "width", "height"], False, []),
    "Stroke": (["color", "width_pt"], False, []),
    "Media": (["path", "content_type", "bytes"], True, ["write"]),
    "DisplayList": (["width", "height", "contract_version", "json"], True, ["to_dict", "write"]),
    "Png": (["width", "height", "skipped_images", "bytes"], True, ["write"]),
    "Comment": (["id", "slide_id", "author", "initials", "text", "created", "x", "y",
                 "parent_id", "resolved"], False, []),
    "SlideEdit": (["slide_id", "from_index", "to_index"], False, []),
    "ShapeEdit": (["slide_id", "shape_id", "index"], False, []),
    "TransformEdit": (["slide_id", "shape_id", "before", "after"], False, []),
    "FillEdit": (["slide_id", "shape_id", "before", "after"], False, []),
    "StrokeEdit": (["slide_id", "shape_id", "before", "after"], False, []),
    "AdjustEdit": (["slide_id", "shape_id", "before", "after"], False, []),
    "TextEdit": (["story_id", "start", "end", "text"], True, []),
    "CommentEdit": (["comment_id", "slide_id", "parent_id", "resolved"], False, []),
}

# The docstrings whose texts are fixed, word for word (the rest come from the stubs, and
# test_stubs.py compares every one with them).
FIXED_DOCS = {
    "Deck": "The whole deck as plain data, as of one moment.",
    "Story": "One editable text flow. Text offsets are UTF-16 code units, and every\n"
             "paragraph ends with a pilcrow that occupies one of them.",
    "TextRun": "One styled run of text inside a paragraph.",
    "Rect": "A shape's box in English Metric Units.",
    "Media": "One embedded binary part, such as a slide's image.",
    "DisplayList": "A laid-out slide as the renderer's display list, for hosts that paint it\n"
                   "themselves; [`PyPresentation::render_png`] rasterizes it here instead.",
    "Png": "One rasterized slide.",
    "Png.skipped_images": "Pictures the backend could not draw: bytes missing from the package,\n"
                          "undecodable, or past its budget.",
    "SlideEdit": "Where a slide moved. A missing index means the slide did not exist on that\n"
                 "side of the edit.",
    "AdjustEdit": "Adjustments the engine clamped into their guide's legal range.",
    "TextEdit": "The affected range, in UTF-16 code units, and the text that occupied it.",
    "Presentation.is_collaborative": "Whether this deck was opened with `open_collaborative`. Only then does\n"
                                     "it carry a client ID peers can converge against.",
    "Presentation.is_edited": "Whether the engine has accepted an edit since the deck was opened.",
    "Presentation.origin": "One of local, agent, remote, or system. Only local edits enter the\nlocal undo stack.",
    "Presentation.layouts": "Layout part paths, as `insert_slide` expects them.",
    "Presentation.open_collaborative": "Open a replica with a generated ID unless `client_id` is supplied.",
    "Presentation.insert_text": "`index` is a UTF-16 offset into the story.",
    "Presentation.set_shape_fill": "`None` clears the fill.",
    "Presentation.set_shape_stroke": "Omitting both arguments clears the outline.",
    "Presentation.add_undo_barrier": "Close the current undo step so the next edit starts a new one.",
    "Presentation.save_path": 'Write the package to `path` and answer how it was written. "replaced":\n'
                              "a temporary file beside it was renamed over it, so an interrupted save\n"
                              'leaves the old file whole. "in_place": the folder refused a new file or\n'
                              "the rename (a read-only folder, or a sticky one and a file of another\n"
                              "user), so the existing file was overwritten where it stands, and an\n"
                              "interrupted save leaves it partly written.",
    "Presentation.state_vector": "This replica's state vector, to hand a peer so it can compute a diff.",
    "Presentation.state_as_update": "The whole document as one update, for a peer joining from nothing.",
    "Presentation.diff": "The update carrying everything the peer's state vector is missing.",
    "Presentation.version": "The session-scoped version token of the committed deck state.",
    "Presentation.apply_edits_json": "Marks the deck edited only when the batch applied.",
    "Presentation.export_markdown_json": "`export_structured_json` rendered as Markdown from the same read.",
    "Presentation.register_font": "Register a face for layout. Nothing is embedded in the wheel, so text\n"
                                  "only measures against families registered here. The face itself is not\n"
                                  "copied, so the engine's own size and count limits still reject one\n"
                                  "before it costs anything.",
    "Presentation.render_png": "Rasterize one slide to deterministic PNG bytes. Media resolve from the\n"
                               'package, so only fonts need registering. `background` is "slide",\n'
                               '"transparent" or a #rrggbb colour painted under the slide\'s own background.',
}


def member(path):
    owner, _, name = path.partition(".")
    obj = getattr(qp, owner)
    return getattr(vars(obj)[name], "__func__", vars(obj)[name]) if name else obj


@pytest.mark.parametrize("path", sorted(FIXED_DOCS))
def test_fixed_docstrings(path):
    assert member(path).__doc__ == FIXED_DOCS[path]


def test_structured_export_docstring_names_the_envelope():
    doc = qp.Presentation.export_structured_json.__doc__
    assert all(word in doc for word in ("ok", "version", "content", "failure"))


# "Presentation" methods and their text signatures, in order of definition.
PRESENTATION_METHODS = [
    ("open", "(data, *, limits=None)"),
    ("open_path", "(path, *, limits=None)"),
    ("open_collaborative", "(data, *, client_id=None, limits=None)"),
    ("snapshot", "($self)"),
    ("slide", "($self, slide)"),
    ("story", "($self, story_id)"),
    ("media", "($self)"),
    ("insert_slide", "($self, index, *, layout=None)"),
    ("delete_slide", "($self, slide)"),
    ("move_slide", "($self, slide, index)"),
    ("add_text_box", "($self, slide, *, x, y, width, height, text=..., name=None, bold=None, italic=None, "
                     "font_size=None, color=None, font_family=None, underline=None)"),
    ("add_shape", "($self, slide, geometry, *, x, y, width, height, fill=None, name=None)"),
    ("set_shape_fill", "($self, slide, shape_id, color)"),
    ("set_shape_stroke", "($self, slide, shape_id, *, color=None, width_pt=None)"),
    ("set_shape_adjust", "($self, slide, shape_id, adjustments)"),
    ("remove_shape", "($self, slide, shape_id)"),
    ("move_shape", "($self, slide, shape_id, x, y)"),
    ("resize_shape", "($self, slide, shape_id, width, height)"),
    ("set_shape_rect", "($self, slide, shape_id, x, y, width, height)"),
    ("insert_text", "($self, story_id, index, text, *, bold=None, italic=None, font_size=None, color=None, "
                    "font_family=None, underline=None)"),
    ("delete_text", "($self, story_id, start, end)"),
    ("format_text", "($self, story_id, start, end, *, bold=None, italic=None, font_size=None, color=None, "
                    "font_family=None, underline=None)"),
    ("add_comment", '($self, slide, text, *, author, initials="", created, x=0, y=0)'),
    ("reply_to_comment", '($self, comment_id, text, *, author, initials="", created)'),
    ("set_comment_status", "($self, comment_id, resolved=True)"),
    ("remove_comment", "($self, comment_id)"),
    ("comments", "($self)"),
    ("set_comment_flavor", "($self, flavor)"),
    ("insert_paragraph_break", "($self, story_id, index)"),
    ("register_font", "($self, family, data, *, bold=False, italic=False)"),
    ("render_slide", "($self, slide)"),
    ("render_png", '($self, slide, *, scale=1.0, background="slide")'),
    ("save", "($self)"),
    ("save_path", "($self, path)"),
    ("state_vector", "($self)"),
    ("state_as_update", "($self)"),
    ("diff", "($self, state_vector)"),
    ("apply_update", "($self, update)"),
    ("propose_json", "($self, args)"),
    ("proposals_json", "($self)"),
    ("preview_proposal_json", "($self, id)"),
    ("accept_proposal", "($self, id, *, force=False)"),
    ("reject_proposal", "($self, id)"),
    ("version", "($self)"),
    ("read_content_json", "($self, request)"),
    ("find_text_json", "($self, request)"),
    ("validate_edits_json", "($self, request)"),
    ("apply_edits_json", "($self, request)"),
    ("export_structured_json", "($self, options)"),
    ("export_markdown_json", "($self, options)"),
    ("render_proposal", "($self, id, slide)"),
    ("undo", "($self)"),
    ("redo", "($self)"),
    ("add_undo_barrier", "($self)"),
]

# Properties in order of definition: (name, writable)
PRESENTATION_PROPERTIES = [
    ("client_id", False),
    ("is_collaborative", False),
    ("is_edited", False),
    ("author", True),
    ("origin", True),
    ("slide_count", False),
    ("slide_ids", False),
    ("width_emu", False),
    ("height_emu", False),
    ("layouts", False),
    ("comment_flavor", False),
    ("can_undo", False),
    ("can_redo", False),
]


def test_module_attributes_in_registration_order():
    assert qp.__all__ == ALL
    assert len(qp.__all__) == 35
    assert qp.__version__ == "0.2.0"
    assert type(qp.MAX_COLLABORATION_BYTES) is int and qp.MAX_COLLABORATION_BYTES == 67108864
    for name in ALL:
        assert hasattr(qp, name), name


@pytest.mark.parametrize("name,base,doc", EXCEPTIONS)
def test_exception_types(name, base, doc):
    exc = getattr(qp, name)
    base = getattr(qp, base) if isinstance(base, str) else base
    assert exc.__bases__ == (base,)
    assert exc.__name__ == name
    assert exc.__qualname__ == name
    assert exc.__module__ == "_quorvel_pptx"
    assert exc.__doc__ == doc
    # Every engine error is caught by a handler for PptxError, and PptxError by Exception.
    with pytest.raises(qp.PptxError):
        raise exc("message")
    assert exc("message").args == ("message",)


@pytest.mark.parametrize("name", CLASSES)
def test_classes_cannot_be_instantiated(name):
    cls = getattr(qp, name)
    assert isinstance(cls, type)
    assert cls.__name__ == name
    assert cls.__module__ == "_quorvel_pptx"
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == f"cannot create '_quorvel_pptx.{name}' instances"
    with pytest.raises(TypeError):
        object.__new__(cls)


@pytest.mark.parametrize("name", sorted(DATA_CLASSES))
def test_data_class_surface(name):
    props, has_len, methods = DATA_CLASSES[name]
    cls = getattr(qp, name)
    own = [k for k, v in vars(cls).items() if inspect.isgetsetdescriptor(v)]
    assert own == props
    for prop in props:
        # Read-only: no setter reaches the instance.
        descriptor = vars(cls)[prop]
        assert inspect.isgetsetdescriptor(descriptor)
    assert ("__len__" in vars(cls)) == has_len
    assert "__getitem__" not in vars(cls)
    assert [m for m in ("to_dict", "write") if m in vars(cls)] == methods
    if "write" in methods:
        assert cls.write.__text_signature__ == "($self, path)"


def test_presentation_surface():
    cls = qp.Presentation
    methods = [k for k, v in vars(cls).items()
               if not k.startswith("__") and not inspect.isgetsetdescriptor(v)]
    assert methods == [name for name, _ in PRESENTATION_METHODS]
    for name, signature in PRESENTATION_METHODS:
        assert getattr(cls, name).__text_signature__ == signature, name
    for name in ("open", "open_path", "open_collaborative"):
        assert isinstance(vars(cls)[name], staticmethod), name

    props = [(k, v) for k, v in vars(cls).items() if inspect.isgetsetdescriptor(v)]
    assert [k for k, _ in props] == [name for name, _ in PRESENTATION_PROPERTIES]
    for slot in ("__len__", "__getitem__", "__repr__"):
        assert slot in vars(cls), slot


FUNCTION_DOCS = [
    ("export_pptx_structured_json", "(data, options)",
     'A structured export of PPTX bytes: `{"ok": true, "content"}` or `{"ok": false, "failure"}`.'),
    ("export_pptx_markdown_json", "(data, options)", "`export_pptx_structured_json` rendered as Markdown."),
    ("render_pptx_markdown_json", "(content, options)",
     'Renders structured content JSON as Markdown: `{"ok": true, "content"}` or\n`{"ok": false, "failure"}`.'),
]


@pytest.mark.parametrize("name,signature,doc", FUNCTION_DOCS)
def test_module_functions(name, signature, doc):
    fn = getattr(qp, name)
    assert fn.__name__ == name
    assert fn.__module__ == "_quorvel_pptx"
    assert fn.__self__ is qp
    assert fn.__text_signature__ == signature
    assert fn.__doc__ == doc


def test_reimport_shares_classes_and_exceptions():
    first = sys.modules.pop("_quorvel_pptx")
    try:
        second = importlib.import_module("_quorvel_pptx")
        assert second is not first
        assert second.__all__ == ALL and second.__all__ is not first.__all__
        for name in CLASSES + [name for name, _, _ in EXCEPTIONS]:
            assert getattr(second, name) is getattr(first, name), name
        for name in FUNCTIONS:
            assert getattr(second, name) is not getattr(first, name)
            assert getattr(second, name).__self__ is second
        # An exception of the first module object is caught by the second one's types.
        with pytest.raises(second.PptxError):
            raise first.ParseError("x")
    finally:
        sys.modules["_quorvel_pptx"] = first
