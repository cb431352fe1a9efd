// The data classes (Deck, Slide, Shape, Story, Paragraph, TextRun, Rect, Stroke, Media,
// DisplayList, Png, Comment) and the edit results (SlideEdit, ShapeEdit, TransformEdit,
// FillEdit, StrokeEdit, AdjustEdit, TextEdit, CommentEdit): their names, docstrings, read-only
// properties, lengths, reprs and methods. Each object holds one plain value (python/objects.h);
// every property read builds new Python objects from it.
#include <array>
#include <limits>
#include <span>
#include <vector>

#include "python/args.h"
#include "python/classes.h"
#include "python/entry.h"
#include "python/objects.h"
#include "python/stub_docs.h"

namespace qp::python {

namespace {

using Getter = PyObject* (*)(PyObject* self);

// One row of a class's property table. create_type hands the address of a row to Python as the
// property's closure, so rows must outlive the types; the tables below are namespace-scope
// constants, which last for the whole process.
struct PropDecl {
  const char* name;
  const char* doc;
  Getter get;
};

// V must be the value type the object was made with: the property tables and kDataClasses pair
// each class with one such type, and a row that named another would read the wrong type.
template <class V>
const V& val(PyObject* self) {
  // This is a reference into the object, not a copy, so it may be used only while the object is
  // alive. Python's caller keeps `self` alive for the length of a slot or getter call.
  return object_value<V>(self);
}

// A property of class Cls reading value type V; its docstring is the stubs' (python/stub_docs.h).
#define QP_PROP(Cls, V, name, expr)                                                  \
  PropDecl {                                                                         \
    #name, stub_doc::Cls##_##name, [](PyObject* s) -> PyObject* {                    \
      const V& v = val<V>(s);                                                        \
      return expr;                                                                   \
    }                                                                                \
  }

// `slides` hands over the chunked SlideValueList, where the other list properties of this file
// pass a plain vector.
constexpr PropDecl kDeckProps[] = {
    QP_PROP(Deck, DeckValue, width_emu, py_i64(v.width_emu)),
    QP_PROP(Deck, DeckValue, height_emu, py_i64(v.height_emu)),
    QP_PROP(Deck, DeckValue, slides, value_list(ClassId::Slide, *v.slides)),
};
// `index` is kept beside the snapshot, not in it, so a slide that only moved can have a new value
// over the same snapshot. `shapes` and `text` are worked out again at each read, so a loop should
// read them once and keep the result.
constexpr PropDecl kSlideProps[] = {
    QP_PROP(Slide, SlideValue, id, py_str(v.id())),
    QP_PROP(Slide, SlideValue, index, py_u64(v.index)),
    QP_PROP(Slide, SlideValue, name, py_optional_str(v.slide->name)),
    QP_PROP(Slide, SlideValue, layout, py_optional_str(v.slide->layoutPartPath)),
    QP_PROP(Slide, SlideValue, part_path, py_optional_str(v.slide->sourcePartPath)),
    QP_PROP(Slide, SlideValue, shapes, value_list(ClassId::Shape, v.shapes())),
    QP_PROP(Slide, SlideValue, text, py_str(v.text())),
};
// `children` gives Shape objects again, so a caller walks nested groups by reading `children` on
// each member. The `.optional()` calls turn the snapshot's own string holders into the
// std::optional form that py_optional_str takes, with an absent value becoming None.
constexpr PropDecl kShapeProps[] = {
    QP_PROP(Shape, ShapeValue, id, py_str(v.id())),
    QP_PROP(Shape, ShapeValue, name, py_str(v.name())),
    QP_PROP(Shape, ShapeValue, kind, py_str(v.kind())),
    QP_PROP(Shape, ShapeValue, x, py_i64(v.shape->x)),
    QP_PROP(Shape, ShapeValue, y, py_i64(v.shape->y)),
    QP_PROP(Shape, ShapeValue, width, py_i64(v.shape->width)),
    QP_PROP(Shape, ShapeValue, height, py_i64(v.shape->height)),
    QP_PROP(Shape, ShapeValue, rotation, py_float(v.shape->rotationDeg)),
    QP_PROP(Shape, ShapeValue, flip_h, py_bool(v.shape->flipH)),
    QP_PROP(Shape, ShapeValue, flip_v, py_bool(v.shape->flipV)),
    QP_PROP(Shape, ShapeValue, geometry, py_str(v.geometry())),
    QP_PROP(Shape, ShapeValue, adjustments, py_adjust_dict(v.adjustments())),
    QP_PROP(Shape, ShapeValue, fill_color, py_optional_str(v.shape->resolvedFillColor.optional())),
    QP_PROP(Shape, ShapeValue, outline_color, py_optional_str(v.shape->resolvedOutlineColor.optional())),
    QP_PROP(Shape, ShapeValue, placeholder, py_optional_str(v.placeholder())),
    QP_PROP(Shape, ShapeValue, media_path, py_optional_str(v.shape->mediaPartPath.optional())),
    QP_PROP(Shape, ShapeValue, stories, value_list(ClassId::Story, v.stories())),
    QP_PROP(Shape, ShapeValue, children, value_list(ClassId::Shape, v.children())),
    QP_PROP(Shape, ShapeValue, text, py_str(v.text())),
};
// `length` counts UTF-16 units, while Python's len() of `text` counts code points. A character
// outside the Basic Multilingual Plane is 2 in the first and 1 in the second, so offsets can't be
// swapped between them.
constexpr PropDecl kStoryProps[] = {
    QP_PROP(Story, StoryValue, id, py_str(v.id())),
    QP_PROP(Story, StoryValue, length, py_u64(v.length())),
    QP_PROP(Story, StoryValue, paragraphs, value_list(ClassId::Paragraph, v.paragraphs())),
    QP_PROP(Story, StoryValue, text, py_str(v.text())),
};
// Unlike a story, a paragraph value holds its runs and joined text itself, so these reads don't go
// back to a snapshot.
constexpr PropDecl kParagraphProps[] = {
    QP_PROP(Paragraph, ParagraphValue, id, py_str(v.id)),
    QP_PROP(Paragraph, ParagraphValue, alignment, py_optional_str(v.alignment)),
    QP_PROP(Paragraph, ParagraphValue, level, py_u64(v.level)),
    QP_PROP(Paragraph, ParagraphValue, runs, value_list(ClassId::TextRun, v.runs)),
    QP_PROP(Paragraph, ParagraphValue, text, py_str(v.text)),
};
// An empty optional is a third answer beside a set value: `bold` can be True, False or None, and
// None must not be taken for False.
constexpr PropDecl kTextRunProps[] = {
    QP_PROP(TextRun, RunValue, text, py_str(v.text)),
    QP_PROP(TextRun, RunValue, bold, py_optional_bool(v.bold)),
    QP_PROP(TextRun, RunValue, italic, py_optional_bool(v.italic)),
    QP_PROP(TextRun, RunValue, font_size, py_optional_float(v.font_size)),
    QP_PROP(TextRun, RunValue, color, py_optional_str(v.color)),
    QP_PROP(TextRun, RunValue, font_family, py_optional_str(v.font_family)),
    QP_PROP(TextRun, RunValue, underline, py_optional_str(v.underline)),
};
constexpr PropDecl kRectProps[] = {
    QP_PROP(Rect, RectValue, x, py_i64(v.x)),
    QP_PROP(Rect, RectValue, y, py_i64(v.y)),
    QP_PROP(Rect, RectValue, width, py_i64(v.width)),
    QP_PROP(Rect, RectValue, height, py_i64(v.height)),
};
// Both parts are optional on their own, so a Stroke object may exist with None in either. That
// differs from having no stroke at all, which optional_stroke reports as None in place of the
// object.
constexpr PropDecl kStrokeProps[] = {
    QP_PROP(Stroke, StrokeValue, color, py_optional_str(v.color)),
    QP_PROP(Stroke, StrokeValue, width_pt, py_optional_float(v.width_pt)),
};
// Reading `bytes` builds a new Python bytes object each time; `write` goes through media_bytes and
// needs no such copy.
constexpr PropDecl kMediaProps[] = {
    QP_PROP(Media, MediaValue, path, py_str(v.path)),
    QP_PROP(Media, MediaValue, content_type, py_str(v.content_type)),
    QP_PROP(Media, MediaValue, bytes, py_bytes(v.bytes)),
};
// The primitive count has no property here: it is what len() gives. `json` is the same text that
// `write` puts into the file and `to_dict` parses.
constexpr PropDecl kDisplayListProps[] = {
    QP_PROP(DisplayList, DisplayListValue, width, py_float(v.width)),
    QP_PROP(DisplayList, DisplayListValue, height, py_float(v.height)),
    QP_PROP(DisplayList, DisplayListValue, contract_version, py_u64(v.contract_version)),
    QP_PROP(DisplayList, DisplayListValue, json, py_str(v.json)),
};
// len() of a Png is the size of `bytes`, not a number of pixels.
constexpr PropDecl kPngProps[] = {
    QP_PROP(Png, PngValue, width, py_u64(v.width)),
    QP_PROP(Png, PngValue, height, py_u64(v.height)),
    QP_PROP(Png, PngValue, skipped_images, py_u64(v.skipped_images)),
    QP_PROP(Png, PngValue, bytes, py_bytes(v.bytes)),
};
constexpr PropDecl kCommentProps[] = {
    QP_PROP(Comment, CommentValue, id, py_str(v.id)),
    QP_PROP(Comment, CommentValue, slide_id, py_str(v.slide_id)),
    QP_PROP(Comment, CommentValue, author, py_str(v.author)),
    QP_PROP(Comment, CommentValue, initials, py_str(v.initials)),
    QP_PROP(Comment, CommentValue, text, py_str(v.text)),
    QP_PROP(Comment, CommentValue, created, py_optional_str(v.created)),
    QP_PROP(Comment, CommentValue, x, py_i64(v.x)),
    QP_PROP(Comment, CommentValue, y, py_i64(v.y)),
    QP_PROP(Comment, CommentValue, parent_id, py_optional_str(v.parent_id)),
    QP_PROP(Comment, CommentValue, resolved, py_bool(v.resolved)),
};
// Either index may be None. Since 0 is a real position, callers have to test for None and not for
// truth.
constexpr PropDecl kSlideEditProps[] = {
    QP_PROP(SlideEdit, SlideEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(SlideEdit, SlideEditValue, from_index, py_optional_u32(v.from_index)),
    QP_PROP(SlideEdit, SlideEditValue, to_index, py_optional_u32(v.to_index)),
};
constexpr PropDecl kShapeEditProps[] = {
    QP_PROP(ShapeEdit, ShapeEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(ShapeEdit, ShapeEditValue, shape_id, py_str(v.shape_id)),
    QP_PROP(ShapeEdit, ShapeEditValue, index, py_u64(v.index)),
};

// Kept above the tables because the StrokeEdit rows call it. It returns a new reference on both
// paths, as a getter must.
PyObject* optional_stroke(const std::optional<StrokeValue>& s) {
  if (!s) Py_RETURN_NONE;
  return new_value_object(ClassId::Stroke, *s);
}

// `before` and `after` build a fresh Rect at each read, so two reads of the same property give
// different objects.
constexpr PropDecl kTransformEditProps[] = {
    QP_PROP(TransformEdit, TransformEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(TransformEdit, TransformEditValue, shape_id, py_str(v.shape_id)),
    QP_PROP(TransformEdit, TransformEditValue, before, new_value_object(ClassId::Rect, v.before)),
    QP_PROP(TransformEdit, TransformEditValue, after, new_value_object(ClassId::Rect, v.after)),
};
constexpr PropDecl kFillEditProps[] = {
    QP_PROP(FillEdit, FillEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(FillEdit, FillEditValue, shape_id, py_str(v.shape_id)),
    QP_PROP(FillEdit, FillEditValue, before, py_optional_str(v.before)),
    QP_PROP(FillEdit, FillEditValue, after, py_optional_str(v.after)),
};
// None on either side means that side has no stroke value; a Stroke whose own fields are None is a
// different answer.
constexpr PropDecl kStrokeEditProps[] = {
    QP_PROP(StrokeEdit, StrokeEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(StrokeEdit, StrokeEditValue, shape_id, py_str(v.shape_id)),
    QP_PROP(StrokeEdit, StrokeEditValue, before, optional_stroke(v.before)),
    QP_PROP(StrokeEdit, StrokeEditValue, after, optional_stroke(v.after)),
};
constexpr PropDecl kAdjustEditProps[] = {
    QP_PROP(AdjustEdit, AdjustEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(AdjustEdit, AdjustEditValue, shape_id, py_str(v.shape_id)),
    QP_PROP(AdjustEdit, AdjustEditValue, before, py_adjust_dict(v.before)),
    QP_PROP(AdjustEdit, AdjustEditValue, after, py_adjust_dict(v.after)),
};
constexpr PropDecl kTextEditProps[] = {
    QP_PROP(TextEdit, TextEditValue, story_id, py_str(v.story_id)),
    QP_PROP(TextEdit, TextEditValue, start, py_u64(v.start)),
    QP_PROP(TextEdit, TextEditValue, end, py_u64(v.end)),
    QP_PROP(TextEdit, TextEditValue, text, py_str(v.text)),
};
constexpr PropDecl kCommentEditProps[] = {
    QP_PROP(CommentEdit, CommentEditValue, comment_id, py_str(v.comment_id)),
    QP_PROP(CommentEdit, CommentEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(CommentEdit, CommentEditValue, parent_id, py_optional_str(v.parent_id)),
    QP_PROP(CommentEdit, CommentEditValue, resolved, py_bool(v.resolved)),
};

#undef QP_PROP

using LenFn = Py_ssize_t (*)(PyObject* self);
using ReprFn = std::string (*)(PyObject* self);

// Overload resolution on V picks the matching repr() at compile time. The wrapper gives them all
// one signature, so that they fit the `repr` column of kDataClasses.
template <class V>
std::string repr_of(PyObject* self) {
  return repr(val<V>(self));
}

// Counts wider than a signed length raise OverflowError without a message.
Py_ssize_t checked_len(uint64_t n) {
  if (n > static_cast<uint64_t>(std::numeric_limits<Py_ssize_t>::max())) {
    PyErr_SetNone(PyExc_OverflowError);
    // A count is never negative, so -1 can only mean that an exception is set; class_len tests for
    // exactly this.
    return -1;
  }
  return static_cast<Py_ssize_t>(n);
}

// One row per data class. create_type reads it to build the Python type, and the repr, length and
// write slots look it up again by id at each call.
struct DataClassDecl {
  ClassId id;
  // Python splits this at the last dot: what precedes it becomes the type's `__module__`, the rest
  // its `__name__`.
  const char* qualified_name;
  const char* doc;
  std::span<const PropDecl> props;
  ReprFn repr;
  LenFn len;  // null when the class has no length
  // The bytes `write` puts into a file; null when the class has no `write`.
  std::span<const uint8_t> (*write_bytes)(PyObject* self);
  // create_type binds display_list_to_dict for this flag, and that function reads a
  // DisplayListValue, so only the DisplayList row may set it.
  bool has_to_dict;
  const char* write_doc = nullptr;  // with write_bytes
};

// The three functions here return views of the object's own storage without copying. The object
// has to stay alive until the bytes are written.
std::span<const uint8_t> media_bytes(PyObject* s) { return val<MediaValue>(s).bytes; }
std::span<const uint8_t> png_bytes(PyObject* s) { return val<PngValue>(s).bytes; }
std::span<const uint8_t> display_list_bytes(PyObject* s) {
  const std::string& json = val<DisplayListValue>(s).json;
  // The view covers the text alone; the string's closing null is not part of size() and doesn't
  // reach the file.
  return {reinterpret_cast<const uint8_t*>(json.data()), json.size()};
}

using C = ClassId;
// Docstrings come from the stubs (python/stub_docs.h).
const DataClassDecl kDataClasses[] = {
    {C::Deck, "_quorvel_pptx.Deck", stub_doc::Deck, kDeckProps, repr_of<DeckValue>,
     [](PyObject* s) { return checked_len(val<DeckValue>(s).slide_count()); }, nullptr, false},
    {C::Slide, "_quorvel_pptx.Slide", stub_doc::Slide, kSlideProps, repr_of<SlideValue>,
     [](PyObject* s) { return checked_len(val<SlideValue>(s).shape_count()); }, nullptr, false},
    {C::Shape, "_quorvel_pptx.Shape", stub_doc::Shape, kShapeProps, repr_of<ShapeValue>, nullptr, nullptr, false},
    {C::Story, "_quorvel_pptx.Story", stub_doc::Story, kStoryProps, repr_of<StoryValue>, nullptr, nullptr, false},
    {C::Paragraph, "_quorvel_pptx.Paragraph", stub_doc::Paragraph, kParagraphProps, repr_of<ParagraphValue>,
     nullptr, nullptr, false},
    {C::TextRun, "_quorvel_pptx.TextRun", stub_doc::TextRun, kTextRunProps, repr_of<RunValue>, nullptr, nullptr,
     false},
    {C::Rect, "_quorvel_pptx.Rect", stub_doc::Rect, kRectProps, repr_of<RectValue>, nullptr, nullptr, false},
    {C::Stroke, "_quorvel_pptx.Stroke", stub_doc::Stroke, kStrokeProps, repr_of<StrokeValue>, nullptr, nullptr,
     false},
    {C::Media, "_quorvel_pptx.Media", stub_doc::Media, kMediaProps, repr_of<MediaValue>,
     [](PyObject* s) { return checked_len(val<MediaValue>(s).bytes.size()); }, media_bytes, false,
     stub_doc::Media_write},
    {C::DisplayList, "_quorvel_pptx.DisplayList", stub_doc::DisplayList, kDisplayListProps,
     repr_of<DisplayListValue>, [](PyObject* s) { return checked_len(val<DisplayListValue>(s).primitives); },
     display_list_bytes, true, stub_doc::DisplayList_write},
    {C::Png, "_quorvel_pptx.Png", stub_doc::Png, kPngProps, repr_of<PngValue>,
     [](PyObject* s) { return checked_len(val<PngValue>(s).bytes.size()); }, png_bytes, false, stub_doc::Png_write},
    {C::SlideEdit, "_quorvel_pptx.SlideEdit", stub_doc::SlideEdit, kSlideEditProps, repr_of<SlideEditValue>,
     nullptr, nullptr, false},
    {C::ShapeEdit, "_quorvel_pptx.ShapeEdit", stub_doc::ShapeEdit, kShapeEditProps, repr_of<ShapeEditValue>,
     nullptr, nullptr, false},
    {C::TransformEdit, "_quorvel_pptx.TransformEdit", stub_doc::TransformEdit, kTransformEditProps,
     repr_of<TransformEditValue>, nullptr, nullptr, false},
    {C::FillEdit, "_quorvel_pptx.FillEdit", stub_doc::FillEdit, kFillEditProps, repr_of<FillEditValue>, nullptr,
     nullptr, false},
    {C::StrokeEdit, "_quorvel_pptx.StrokeEdit", stub_doc::StrokeEdit, kStrokeEditProps, repr_of<StrokeEditValue>,
     nullptr, nullptr, false},
    {C::AdjustEdit, "_quorvel_pptx.AdjustEdit", stub_doc::AdjustEdit, kAdjustEditProps, repr_of<AdjustEditValue>,
     nullptr, nullptr, false},
    {C::TextEdit, "_quorvel_pptx.TextEdit", stub_doc::TextEdit, kTextEditProps, repr_of<TextEditValue>,
     [](PyObject* s) {
       const auto& v = val<TextEditValue>(s);
       // The length is that of the range, not of `text`: start 3 and end 7 give 4, and an
       // insertion point with start equal to end gives 0. The subtraction is unsigned, so it
       // relies on end not being below start.
       return checked_len(static_cast<uint32_t>(v.end - v.start));
     },
     nullptr, false},
    {C::Comment, "_quorvel_pptx.Comment", stub_doc::Comment, kCommentProps, repr_of<CommentValue>, nullptr, nullptr,
     false},
    {C::CommentEdit, "_quorvel_pptx.CommentEdit", stub_doc::CommentEdit, kCommentEditProps,
     repr_of<CommentEditValue>, nullptr, nullptr, false},
};
// Id 0 has no data class, hence the minus one; create_by_index likewise starts at 1. A class added
// without a row fails here at compile time. A repeated id would still pass the count and leave
// some other id to the panic in decl_of.
static_assert(std::size(kDataClasses) == kClassCount - 1);

const DataClassDecl& decl_of(ClassId id) {
  for (const auto& d : kDataClasses) {
    if (d.id == id) return d;
  }
  // Reached only when an id has no row. There is no reference to return at this point, so panic
  // must not come back.
  panic("no declaration for class " + std::string(class_name(id)));
}

// The one getter behind every property of every class: the closure is the PropDecl row that
// create_type stored, and its `get` does the reading. Being noexcept, it would end the process if
// a C++ exception got out of it.
PyObject* property_get(PyObject* self, void* closure) noexcept {
  return object_entry([&]() -> Outcome<PyObject*> {
    PyObject* out = static_cast<const PropDecl*>(closure)->get(self);
    // Null means that the conversion failed with a Python exception already set; raised() passes
    // that state on.
    if (!out) return raised();
    return out;
  });
}

// A repr slot receives only `self` and no closure, so the class id is built into the function:
// each class gets its own instantiation, which finds its row by Id. The length and write functions
// below do the same.
template <ClassId Id>
PyObject* class_repr(PyObject* self) noexcept {
  return object_entry([&]() -> Outcome<PyObject*> {
    PyObject* out = py_str(decl_of(Id).repr(self));
    if (!out) return raised();
    return out;
  });
}

template <ClassId Id>
Py_ssize_t class_len(PyObject* self) noexcept {
  return length_entry([&]() -> Outcome<Py_ssize_t> {
    // `len` can be called unchecked because create_type installs this slot only for rows that have
    // one.
    Py_ssize_t n = decl_of(Id).len(self);
    if (n < 0) return raised();
    return n;
  });
}

template <ClassId Id>
PyObject* class_write(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&]() -> Outcome<PyObject*> {
    // These statics exist once per class, as each Id has its own instantiation. The signature is
    // made from the name and the parameter list, so both come first and live as long as it does.
    static const std::string qualname = std::string(class_name(Id)) + ".write";
    static constexpr Param params[] = {pos("path")};
    static const Signature sig{qualname, params};
    auto bound = CallArgs::bind(sig, args, kwargs);
    if (!bound) return Err<CallError>{std::move(bound.error())};
    auto path = arg_path(bound->get(0), "path");
    if (!path) return Err<CallError>{std::move(path.error())};
    // Binding and the path conversion have both returned early on failure by now, so a call with
    // bad arguments writes nothing.
    auto written = write_bytes_to_path(*path, decl_of(Id).write_bytes(self));
    if (!written) return Err<CallError>{std::move(written.error())};
    Py_RETURN_NONE;
  });
}

// Parses the JSON text anew at each call, so a caller may change the result without touching the
// display list or a later result. An exception from the import or from json.loads reaches the
// caller as it is.
PyObject* display_list_to_dict(PyObject* self, PyObject* /*unused*/) noexcept {
  return object_entry([&]() -> Outcome<PyObject*> {
    PyRef json = PyRef::steal(PyImport_ImportModule("json"));
    if (!json) return raised();
    PyRef text = PyRef::steal(py_str(val<DisplayListValue>(self).json));
    if (!text) return raised();
    // The "O" format only borrows `text`, which its PyRef releases on return. `out` is a new
    // reference and goes to the caller, so it is not wrapped.
    PyObject* out = PyObject_CallMethod(json.get(), "loads", "O", text.get());
    if (!out) return raised();
    return out;
  });
}

// The deallocator of all data classes. The object carries its own `destroy` function, so the
// value's type need not be known here.
void release_data_object(PyObject* self) noexcept {
  auto* obj = reinterpret_cast<ValueObject*>(self);
  // The value is destroyed before the object's memory is freed, because both pointers are read
  // from that memory. An object without a value skips this step.
  if (obj->value) obj->destroy(obj->value);
  obj->value = nullptr;
  free_object_memory(self);
}

template <ClassId Id>
PyObject* create_type() {
  const DataClassDecl& decl = decl_of(Id);

  // Tables the type keeps pointers into: made once per process, like the type itself.
  static std::vector<PyGetSetDef> getset;
  // Each Id has its own set of these tables, so building one class never overwrites what another
  // type points to.
  static std::vector<PyMethodDef> methods;
  static std::vector<PyType_Slot> slots;
  static PyType_Spec spec;

  // Starting from empty keeps a repeated call from adding rows after the old terminator, where
  // Python would not see them.
  getset.clear();
  methods.clear();
  slots.clear();
  for (const PropDecl& p : decl.props) {
    // The null setter makes the property read-only: assigning to it raises AttributeError. `p`
    // must stay a reference, since &p has to be the address of the static row and not of a loop
    // copy. The const_cast only fits the void* field; property_get casts back to const.
    getset.push_back({p.name, property_get, nullptr, p.doc, const_cast<PropDecl*>(&p)});
  }
  // Python reads the table up to the first entry with a null name, so this has to be the last one
  // pushed; the method and slot tables end the same way.
  getset.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
  if (decl.has_to_dict) {
    methods.push_back({"to_dict", reinterpret_cast<PyCFunction>(display_list_to_dict), METH_NOARGS,
                       stub_doc::DisplayList_to_dict});
  }
  if (decl.write_bytes) {
    // The function takes three arguments, which PyCFunction doesn't; the step through a plain
    // function pointer avoids a cast warning. METH_KEYWORDS makes Python call it with its real
    // signature.
    methods.push_back({"write", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(class_write<Id>)),
                       METH_VARARGS | METH_KEYWORDS, decl.write_doc});
  }
  methods.push_back({nullptr, nullptr, 0, nullptr});

  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(release_data_object)});
  slots.push_back({Py_tp_repr, reinterpret_cast<void*>(class_repr<Id>)});
  // The data() pointers are taken only after both vectors are complete, as a later push_back could
  // move their storage. A method table with nothing but its terminator is valid.
  slots.push_back({Py_tp_getset, getset.data()});
  slots.push_back({Py_tp_methods, methods.data()});
  if (decl.doc) slots.push_back({Py_tp_doc, const_cast<char*>(decl.doc)});
  // A length also decides truth in Python: an object whose len() is 0 is false, such as a deck
  // without slides or a TextEdit with start equal to end. Classes without a length are always
  // true.
  if (decl.len) {
    // Both slots are filled so that the length is found through the mapping and the sequence side
    // of the C API alike.
    slots.push_back({Py_mp_length, reinterpret_cast<void*>(class_len<Id>)});
    slots.push_back({Py_sq_length, reinterpret_cast<void*>(class_len<Id>)});
  }
  slots.push_back({0, nullptr});

  // One size serves all classes because the value sits behind a pointer in ValueObject. The flags
  // stop Python code from calling the class or changing its attributes, and without
  // Py_TPFLAGS_BASETYPE it can't be subclassed. There is no garbage collector support: the values
  // hold no Python objects, so they can't form cycles.
  spec = PyType_Spec{decl.qualified_name, static_cast<int>(sizeof(ValueObject)), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, slots.data()};
  return PyType_FromSpec(&spec);
}

// Turns the runtime id into a template argument by comparing it with 1, 2 and so on up to
// kClassCount - 1. For id 3, the tests for I = 0 and 1 fail, I = 2 matches and calls create_type
// for 3, and the `||` fold stops there.
template <size_t... I>
PyObject* create_by_index(ClassId id, std::index_sequence<I...>) {
  PyObject* out = nullptr;
  ((static_cast<size_t>(id) == I + 1 ? (out = create_type<static_cast<ClassId>(I + 1)>(), true) : false) || ...);
  // Null here means either that create_type failed, with its exception set, or that no index
  // matched, as for id 0, where nothing has set one.
  return out;
}

}  // namespace

// The way in from outside this namespace block. The id must be that of a data class, and the
// caller receives the new type reference to own.
PyObject* create_data_class_type(ClassId id) {
  return create_by_index(id, std::make_index_sequence<kClassCount - 1>{});
}

}  // namespace qp::python
