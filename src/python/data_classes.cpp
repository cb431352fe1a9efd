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

namespace qp::python {

namespace {

using Getter = PyObject* (*)(PyObject* self);

struct PropDecl {
  const char* name;
  const char* doc;
  Getter get;
};

template <class V>
const V& val(PyObject* self) {
  return object_value<V>(self);
}

#define QP_PROP(V, name, expr) \
  PropDecl { #name, nullptr, [](PyObject* s) -> PyObject* { const V& v = val<V>(s); return expr; } }

constexpr PropDecl kDeckProps[] = {
    QP_PROP(DeckValue, width_emu, py_i64(v.width_emu)),
    QP_PROP(DeckValue, height_emu, py_i64(v.height_emu)),
    QP_PROP(DeckValue, slides, value_list(ClassId::Slide, *v.slides)),
};
constexpr PropDecl kSlideProps[] = {
    QP_PROP(SlideValue, id, py_str(v.id)),
    QP_PROP(SlideValue, index, py_u64(v.index)),
    QP_PROP(SlideValue, name, py_optional_str(v.name)),
    QP_PROP(SlideValue, layout, py_optional_str(v.layout)),
    QP_PROP(SlideValue, part_path, py_optional_str(v.part_path)),
    QP_PROP(SlideValue, shapes, value_list(ClassId::Shape, v.shapes)),
    QP_PROP(SlideValue, text, py_str(v.text)),
};
constexpr PropDecl kShapeProps[] = {
    QP_PROP(ShapeValue, id, py_str(v.id)),
    QP_PROP(ShapeValue, name, py_str(v.name)),
    QP_PROP(ShapeValue, kind, py_str(v.kind)),
    QP_PROP(ShapeValue, x, py_i64(v.x)),
    QP_PROP(ShapeValue, y, py_i64(v.y)),
    QP_PROP(ShapeValue, width, py_i64(v.width)),
    QP_PROP(ShapeValue, height, py_i64(v.height)),
    QP_PROP(ShapeValue, rotation, py_float(v.rotation)),
    QP_PROP(ShapeValue, flip_h, py_bool(v.flip_h)),
    QP_PROP(ShapeValue, flip_v, py_bool(v.flip_v)),
    QP_PROP(ShapeValue, geometry, py_str(v.geometry)),
    QP_PROP(ShapeValue, adjustments, py_adjust_dict(v.adjustments)),
    QP_PROP(ShapeValue, fill_color, py_optional_str(v.fill_color)),
    QP_PROP(ShapeValue, outline_color, py_optional_str(v.outline_color)),
    QP_PROP(ShapeValue, placeholder, py_optional_str(v.placeholder)),
    QP_PROP(ShapeValue, media_path, py_optional_str(v.media_path)),
    QP_PROP(ShapeValue, stories, value_list(ClassId::Story, v.stories)),
    QP_PROP(ShapeValue, children, value_list(ClassId::Shape, v.children)),
    QP_PROP(ShapeValue, text, py_str(v.text)),
};
constexpr PropDecl kStoryProps[] = {
    QP_PROP(StoryValue, id, py_str(v.id)),
    QP_PROP(StoryValue, length, py_u64(v.length)),
    QP_PROP(StoryValue, paragraphs, value_list(ClassId::Paragraph, v.paragraphs)),
    QP_PROP(StoryValue, text, py_str(v.text)),
};
constexpr PropDecl kParagraphProps[] = {
    QP_PROP(ParagraphValue, id, py_str(v.id)),
    QP_PROP(ParagraphValue, alignment, py_optional_str(v.alignment)),
    QP_PROP(ParagraphValue, level, py_u64(v.level)),
    QP_PROP(ParagraphValue, runs, value_list(ClassId::TextRun, v.runs)),
    QP_PROP(ParagraphValue, text, py_str(v.text)),
};
constexpr PropDecl kTextRunProps[] = {
    QP_PROP(RunValue, text, py_str(v.text)),
    QP_PROP(RunValue, bold, py_optional_bool(v.bold)),
    QP_PROP(RunValue, italic, py_optional_bool(v.italic)),
    QP_PROP(RunValue, font_size, py_optional_float(v.font_size)),
    QP_PROP(RunValue, color, py_optional_str(v.color)),
    QP_PROP(RunValue, font_family, py_optional_str(v.font_family)),
    QP_PROP(RunValue, underline, py_optional_str(v.underline)),
};
constexpr PropDecl kRectProps[] = {
    QP_PROP(RectValue, x, py_i64(v.x)),
    QP_PROP(RectValue, y, py_i64(v.y)),
    QP_PROP(RectValue, width, py_i64(v.width)),
    QP_PROP(RectValue, height, py_i64(v.height)),
};
constexpr PropDecl kStrokeProps[] = {
    QP_PROP(StrokeValue, color, py_optional_str(v.color)),
    QP_PROP(StrokeValue, width_pt, py_optional_float(v.width_pt)),
};
constexpr PropDecl kMediaProps[] = {
    QP_PROP(MediaValue, path, py_str(v.path)),
    QP_PROP(MediaValue, content_type, py_str(v.content_type)),
    QP_PROP(MediaValue, bytes, py_bytes(v.bytes)),
};
constexpr PropDecl kDisplayListProps[] = {
    QP_PROP(DisplayListValue, width, py_float(v.width)),
    QP_PROP(DisplayListValue, height, py_float(v.height)),
    QP_PROP(DisplayListValue, contract_version, py_u64(v.contract_version)),
    QP_PROP(DisplayListValue, json, py_str(v.json)),
};
constexpr PropDecl kPngProps[] = {
    QP_PROP(PngValue, width, py_u64(v.width)),
    QP_PROP(PngValue, height, py_u64(v.height)),
    PropDecl{"skipped_images",
             "Pictures the backend could not draw: bytes missing from the package,\nundecodable, or past its budget.",
             [](PyObject* s) -> PyObject* { return py_u64(val<PngValue>(s).skipped_images); }},
    QP_PROP(PngValue, bytes, py_bytes(v.bytes)),
};
constexpr PropDecl kCommentProps[] = {
    QP_PROP(CommentValue, id, py_str(v.id)),
    QP_PROP(CommentValue, slide_id, py_str(v.slide_id)),
    QP_PROP(CommentValue, author, py_str(v.author)),
    QP_PROP(CommentValue, initials, py_str(v.initials)),
    QP_PROP(CommentValue, text, py_str(v.text)),
    QP_PROP(CommentValue, created, py_optional_str(v.created)),
    QP_PROP(CommentValue, x, py_i64(v.x)),
    QP_PROP(CommentValue, y, py_i64(v.y)),
    QP_PROP(CommentValue, parent_id, py_optional_str(v.parent_id)),
    QP_PROP(CommentValue, resolved, py_bool(v.resolved)),
};
constexpr PropDecl kSlideEditProps[] = {
    QP_PROP(SlideEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(SlideEditValue, from_index, py_optional_u32(v.from_index)),
    QP_PROP(SlideEditValue, to_index, py_optional_u32(v.to_index)),
};
constexpr PropDecl kShapeEditProps[] = {
    QP_PROP(ShapeEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(ShapeEditValue, shape_id, py_str(v.shape_id)),
    QP_PROP(ShapeEditValue, index, py_u64(v.index)),
};

PyObject* optional_stroke(const std::optional<StrokeValue>& s) {
  if (!s) Py_RETURN_NONE;
  return new_value_object(ClassId::Stroke, *s);
}

constexpr PropDecl kTransformEditProps[] = {
    QP_PROP(TransformEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(TransformEditValue, shape_id, py_str(v.shape_id)),
    QP_PROP(TransformEditValue, before, new_value_object(ClassId::Rect, v.before)),
    QP_PROP(TransformEditValue, after, new_value_object(ClassId::Rect, v.after)),
};
constexpr PropDecl kFillEditProps[] = {
    QP_PROP(FillEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(FillEditValue, shape_id, py_str(v.shape_id)),
    QP_PROP(FillEditValue, before, py_optional_str(v.before)),
    QP_PROP(FillEditValue, after, py_optional_str(v.after)),
};
constexpr PropDecl kStrokeEditProps[] = {
    QP_PROP(StrokeEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(StrokeEditValue, shape_id, py_str(v.shape_id)),
    QP_PROP(StrokeEditValue, before, optional_stroke(v.before)),
    QP_PROP(StrokeEditValue, after, optional_stroke(v.after)),
};
constexpr PropDecl kAdjustEditProps[] = {
    QP_PROP(AdjustEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(AdjustEditValue, shape_id, py_str(v.shape_id)),
    QP_PROP(AdjustEditValue, before, py_adjust_dict(v.before)),
    QP_PROP(AdjustEditValue, after, py_adjust_dict(v.after)),
};
constexpr PropDecl kTextEditProps[] = {
    QP_PROP(TextEditValue, story_id, py_str(v.story_id)),
    QP_PROP(TextEditValue, start, py_u64(v.start)),
    QP_PROP(TextEditValue, end, py_u64(v.end)),
    QP_PROP(TextEditValue, text, py_str(v.text)),
};
constexpr PropDecl kCommentEditProps[] = {
    QP_PROP(CommentEditValue, comment_id, py_str(v.comment_id)),
    QP_PROP(CommentEditValue, slide_id, py_str(v.slide_id)),
    QP_PROP(CommentEditValue, parent_id, py_optional_str(v.parent_id)),
    QP_PROP(CommentEditValue, resolved, py_bool(v.resolved)),
};

#undef QP_PROP

using LenFn = Py_ssize_t (*)(PyObject* self);
using ReprFn = std::string (*)(PyObject* self);

template <class V>
std::string repr_of(PyObject* self) {
  return repr(val<V>(self));
}

// Counts wider than a signed length raise OverflowError without a message.
Py_ssize_t checked_len(uint64_t n) {
  if (n > static_cast<uint64_t>(std::numeric_limits<Py_ssize_t>::max())) {
    PyErr_SetNone(PyExc_OverflowError);
    return -1;
  }
  return static_cast<Py_ssize_t>(n);
}

struct DataClassDecl {
  ClassId id;
  const char* qualified_name;
  const char* doc;
  std::span<const PropDecl> props;
  ReprFn repr;
  LenFn len;  // null when the class has no length
  // The bytes `write` puts into a file; null when the class has no `write`.
  std::span<const uint8_t> (*write_bytes)(PyObject* self);
  bool has_to_dict;
};

std::span<const uint8_t> media_bytes(PyObject* s) { return val<MediaValue>(s).bytes; }
std::span<const uint8_t> png_bytes(PyObject* s) { return val<PngValue>(s).bytes; }
std::span<const uint8_t> display_list_bytes(PyObject* s) {
  const std::string& json = val<DisplayListValue>(s).json;
  return {reinterpret_cast<const uint8_t*>(json.data()), json.size()};
}

using C = ClassId;
const DataClassDecl kDataClasses[] = {
    {C::Deck, "_quorvel_pptx.Deck", "The whole deck as plain data, as of one moment.", kDeckProps,
     repr_of<DeckValue>, [](PyObject* s) { return checked_len(val<DeckValue>(s).slide_count()); }, nullptr, false},
    {C::Slide, "_quorvel_pptx.Slide", nullptr, kSlideProps, repr_of<SlideValue>,
     [](PyObject* s) { return checked_len(val<SlideValue>(s).shapes.size()); }, nullptr, false},
    {C::Shape, "_quorvel_pptx.Shape", nullptr, kShapeProps, repr_of<ShapeValue>, nullptr, nullptr, false},
    {C::Story, "_quorvel_pptx.Story",
     "One editable text flow. Text offsets are UTF-16 code units, and every\n"
     "paragraph ends with a pilcrow that occupies one of them.",
     kStoryProps, repr_of<StoryValue>, nullptr, nullptr, false},
    {C::Paragraph, "_quorvel_pptx.Paragraph", nullptr, kParagraphProps, repr_of<ParagraphValue>, nullptr, nullptr,
     false},
    {C::TextRun, "_quorvel_pptx.TextRun", "One styled run of text inside a paragraph.", kTextRunProps,
     repr_of<RunValue>, nullptr, nullptr, false},
    {C::Rect, "_quorvel_pptx.Rect", "A shape's box in English Metric Units.", kRectProps, repr_of<RectValue>,
     nullptr, nullptr, false},
    {C::Stroke, "_quorvel_pptx.Stroke", nullptr, kStrokeProps, repr_of<StrokeValue>, nullptr, nullptr, false},
    {C::Media, "_quorvel_pptx.Media", "One embedded binary part, such as a slide's image.", kMediaProps,
     repr_of<MediaValue>, [](PyObject* s) { return checked_len(val<MediaValue>(s).bytes.size()); }, media_bytes,
     false},
    {C::DisplayList, "_quorvel_pptx.DisplayList",
     "A laid-out slide as the renderer's display list, for hosts that paint it\n"
     "themselves; [`PyPresentation::render_png`] rasterizes it here instead.",
     kDisplayListProps, repr_of<DisplayListValue>,
     [](PyObject* s) { return checked_len(val<DisplayListValue>(s).primitives); }, display_list_bytes, true},
    {C::Png, "_quorvel_pptx.Png", "One rasterized slide.", kPngProps, repr_of<PngValue>,
     [](PyObject* s) { return checked_len(val<PngValue>(s).bytes.size()); }, png_bytes, false},
    {C::SlideEdit, "_quorvel_pptx.SlideEdit",
     "Where a slide moved. A missing index means the slide did not exist on that\nside of the edit.",
     kSlideEditProps, repr_of<SlideEditValue>, nullptr, nullptr, false},
    {C::ShapeEdit, "_quorvel_pptx.ShapeEdit", nullptr, kShapeEditProps, repr_of<ShapeEditValue>, nullptr, nullptr,
     false},
    {C::TransformEdit, "_quorvel_pptx.TransformEdit", nullptr, kTransformEditProps, repr_of<TransformEditValue>,
     nullptr, nullptr, false},
    {C::FillEdit, "_quorvel_pptx.FillEdit", nullptr, kFillEditProps, repr_of<FillEditValue>, nullptr, nullptr, false},
    {C::StrokeEdit, "_quorvel_pptx.StrokeEdit", nullptr, kStrokeEditProps, repr_of<StrokeEditValue>, nullptr, nullptr,
     false},
    {C::AdjustEdit, "_quorvel_pptx.AdjustEdit", "Adjustments the engine clamped into their guide's legal range.",
     kAdjustEditProps, repr_of<AdjustEditValue>, nullptr, nullptr, false},
    {C::TextEdit, "_quorvel_pptx.TextEdit",
     "The affected range, in UTF-16 code units, and the text that occupied it.", kTextEditProps,
     repr_of<TextEditValue>,
     [](PyObject* s) {
       const auto& v = val<TextEditValue>(s);
       return checked_len(static_cast<uint32_t>(v.end - v.start));
     },
     nullptr, false},
    {C::Comment, "_quorvel_pptx.Comment", nullptr, kCommentProps, repr_of<CommentValue>, nullptr, nullptr, false},
    {C::CommentEdit, "_quorvel_pptx.CommentEdit", nullptr, kCommentEditProps, repr_of<CommentEditValue>, nullptr,
     nullptr, false},
};
static_assert(std::size(kDataClasses) == kClassCount - 1);

const DataClassDecl& decl_of(ClassId id) {
  for (const auto& d : kDataClasses) {
    if (d.id == id) return d;
  }
  panic("no declaration for class " + std::string(class_name(id)));
}

PyObject* property_get(PyObject* self, void* closure) noexcept {
  return object_entry([&]() -> Outcome<PyObject*> {
    PyObject* out = static_cast<const PropDecl*>(closure)->get(self);
    if (!out) return raised();
    return out;
  });
}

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
    Py_ssize_t n = decl_of(Id).len(self);
    if (n < 0) return raised();
    return n;
  });
}

template <ClassId Id>
PyObject* class_write(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&]() -> Outcome<PyObject*> {
    static const std::string qualname = std::string(class_name(Id)) + ".write";
    static constexpr Param params[] = {pos("path")};
    static const Signature sig{qualname, params};
    auto bound = CallArgs::bind(sig, args, kwargs);
    if (!bound) return Err<CallError>{std::move(bound.error())};
    auto path = arg_path(bound->get(0), "path");
    if (!path) return Err<CallError>{std::move(path.error())};
    auto written = write_bytes_to_path(*path, decl_of(Id).write_bytes(self));
    if (!written) return Err<CallError>{std::move(written.error())};
    Py_RETURN_NONE;
  });
}

PyObject* display_list_to_dict(PyObject* self, PyObject* /*unused*/) noexcept {
  return object_entry([&]() -> Outcome<PyObject*> {
    PyRef json = PyRef::steal(PyImport_ImportModule("json"));
    if (!json) return raised();
    PyRef text = PyRef::steal(py_str(val<DisplayListValue>(self).json));
    if (!text) return raised();
    PyObject* out = PyObject_CallMethod(json.get(), "loads", "O", text.get());
    if (!out) return raised();
    return out;
  });
}

void release_data_object(PyObject* self) noexcept {
  auto* obj = reinterpret_cast<ValueObject*>(self);
  if (obj->value) obj->destroy(obj->value);
  obj->value = nullptr;
  free_object_memory(self);
}

template <ClassId Id>
PyObject* create_type() {
  const DataClassDecl& decl = decl_of(Id);

  // Tables the type keeps pointers into: made once per process, like the type itself.
  static std::vector<PyGetSetDef> getset;
  static std::vector<PyMethodDef> methods;
  static std::vector<PyType_Slot> slots;
  static PyType_Spec spec;

  getset.clear();
  methods.clear();
  slots.clear();
  for (const PropDecl& p : decl.props) {
    getset.push_back({p.name, property_get, nullptr, p.doc, const_cast<PropDecl*>(&p)});
  }
  getset.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
  if (decl.has_to_dict) {
    methods.push_back({"to_dict", reinterpret_cast<PyCFunction>(display_list_to_dict), METH_NOARGS,
                       "to_dict($self)\n--\n\n"});
  }
  if (decl.write_bytes) {
    methods.push_back({"write", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(class_write<Id>)),
                       METH_VARARGS | METH_KEYWORDS, "write($self, path)\n--\n\n"});
  }
  methods.push_back({nullptr, nullptr, 0, nullptr});

  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(release_data_object)});
  slots.push_back({Py_tp_repr, reinterpret_cast<void*>(class_repr<Id>)});
  slots.push_back({Py_tp_getset, getset.data()});
  slots.push_back({Py_tp_methods, methods.data()});
  if (decl.doc) slots.push_back({Py_tp_doc, const_cast<char*>(decl.doc)});
  if (decl.len) {
    slots.push_back({Py_mp_length, reinterpret_cast<void*>(class_len<Id>)});
    slots.push_back({Py_sq_length, reinterpret_cast<void*>(class_len<Id>)});
  }
  slots.push_back({0, nullptr});

  spec = PyType_Spec{decl.qualified_name, static_cast<int>(sizeof(ValueObject)), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE, slots.data()};
  return PyType_FromSpec(&spec);
}

template <size_t... I>
PyObject* create_by_index(ClassId id, std::index_sequence<I...>) {
  PyObject* out = nullptr;
  ((static_cast<size_t>(id) == I + 1 ? (out = create_type<static_cast<ClassId>(I + 1)>(), true) : false) || ...);
  return out;
}

}  // namespace

PyObject* create_data_class_type(ClassId id) {
  return create_by_index(id, std::make_index_sequence<kClassCount - 1>{});
}

}  // namespace qp::python
