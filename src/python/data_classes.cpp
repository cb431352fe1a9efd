// The data classes (Deck, Slide, Shape, Story, Paragraph, TextRun, Rect, Stroke, Media,
// DisplayList, Png, Comment) and the edit results (SlideEdit, ShapeEdit, TransformEdit,
// FillEdit, StrokeEdit, AdjustEdit, TextEdit, CommentEdit): their names, docstrings, read-only
// properties, lengths, reprs and methods. Nothing makes instances of them until the deck store
// exists, so the property readers, lengths, reprs and methods raise NotImplementedError naming
// what is missing; they are registered now so that the classes show their whole surface.
#include <array>
#include <span>
#include <vector>

#include "python/args.h"
#include "python/classes.h"
#include "python/entry.h"

namespace qp::python {

namespace {

constexpr const char* kMissing = "nothing makes these objects before the deck store is built";

struct PropDecl {
  const char* name;
  const char* doc;
};

struct DataClassDecl {
  ClassId id;
  const char* qualified_name;
  const char* doc;
  std::span<const PropDecl> props;
  bool has_len;
  bool has_write;
  bool has_to_dict;
};

constexpr PropDecl kDeckProps[] = {{"width_emu", nullptr}, {"height_emu", nullptr}, {"slides", nullptr}};
constexpr PropDecl kSlideProps[] = {{"id", nullptr},     {"index", nullptr},     {"name", nullptr},
                                    {"layout", nullptr}, {"part_path", nullptr}, {"shapes", nullptr},
                                    {"text", nullptr}};
constexpr PropDecl kShapeProps[] = {
    {"id", nullptr},          {"name", nullptr},       {"kind", nullptr},          {"x", nullptr},
    {"y", nullptr},           {"width", nullptr},      {"height", nullptr},        {"rotation", nullptr},
    {"flip_h", nullptr},      {"flip_v", nullptr},     {"geometry", nullptr},      {"adjustments", nullptr},
    {"fill_color", nullptr},  {"outline_color", nullptr}, {"placeholder", nullptr}, {"media_path", nullptr},
    {"stories", nullptr},     {"children", nullptr},   {"text", nullptr}};
constexpr PropDecl kStoryProps[] = {{"id", nullptr}, {"length", nullptr}, {"paragraphs", nullptr}, {"text", nullptr}};
constexpr PropDecl kParagraphProps[] = {
    {"id", nullptr}, {"alignment", nullptr}, {"level", nullptr}, {"runs", nullptr}, {"text", nullptr}};
constexpr PropDecl kTextRunProps[] = {{"text", nullptr},     {"bold", nullptr},        {"italic", nullptr},
                                      {"font_size", nullptr}, {"color", nullptr},      {"font_family", nullptr},
                                      {"underline", nullptr}};
constexpr PropDecl kRectProps[] = {{"x", nullptr}, {"y", nullptr}, {"width", nullptr}, {"height", nullptr}};
constexpr PropDecl kStrokeProps[] = {{"color", nullptr}, {"width_pt", nullptr}};
constexpr PropDecl kMediaProps[] = {{"path", nullptr}, {"content_type", nullptr}, {"bytes", nullptr}};
constexpr PropDecl kDisplayListProps[] = {
    {"width", nullptr}, {"height", nullptr}, {"contract_version", nullptr}, {"json", nullptr}};
constexpr PropDecl kPngProps[] = {
    {"width", nullptr},
    {"height", nullptr},
    {"skipped_images",
     "Pictures the backend could not draw: bytes missing from the package,\nundecodable, or past its budget."},
    {"bytes", nullptr}};
constexpr PropDecl kCommentProps[] = {{"id", nullptr},      {"slide_id", nullptr}, {"author", nullptr},
                                      {"initials", nullptr}, {"text", nullptr},    {"created", nullptr},
                                      {"x", nullptr},       {"y", nullptr},        {"parent_id", nullptr},
                                      {"resolved", nullptr}};
constexpr PropDecl kSlideEditProps[] = {{"slide_id", nullptr}, {"from_index", nullptr}, {"to_index", nullptr}};
constexpr PropDecl kShapeEditProps[] = {{"slide_id", nullptr}, {"shape_id", nullptr}, {"index", nullptr}};
constexpr PropDecl kBeforeAfterProps[] = {
    {"slide_id", nullptr}, {"shape_id", nullptr}, {"before", nullptr}, {"after", nullptr}};
constexpr PropDecl kTextEditProps[] = {{"story_id", nullptr}, {"start", nullptr}, {"end", nullptr}, {"text", nullptr}};
constexpr PropDecl kCommentEditProps[] = {
    {"comment_id", nullptr}, {"slide_id", nullptr}, {"parent_id", nullptr}, {"resolved", nullptr}};

using C = ClassId;
constexpr DataClassDecl kDataClasses[] = {
    {C::Deck, "_quorvel_pptx.Deck", "The whole deck as plain data, as of one moment.", kDeckProps, true, false, false},
    {C::Slide, "_quorvel_pptx.Slide", nullptr, kSlideProps, true, false, false},
    {C::Shape, "_quorvel_pptx.Shape", nullptr, kShapeProps, false, false, false},
    {C::Story, "_quorvel_pptx.Story",
     "One editable text flow. Text offsets are UTF-16 code units, and every\n"
     "paragraph ends with a pilcrow that occupies one of them.",
     kStoryProps, false, false, false},
    {C::Paragraph, "_quorvel_pptx.Paragraph", nullptr, kParagraphProps, false, false, false},
    {C::TextRun, "_quorvel_pptx.TextRun", "One styled run of text inside a paragraph.", kTextRunProps, false, false,
     false},
    {C::Rect, "_quorvel_pptx.Rect", "A shape's box in English Metric Units.", kRectProps, false, false, false},
    {C::Stroke, "_quorvel_pptx.Stroke", nullptr, kStrokeProps, false, false, false},
    {C::Media, "_quorvel_pptx.Media", "One embedded binary part, such as a slide's image.", kMediaProps, true, true,
     false},
    {C::DisplayList, "_quorvel_pptx.DisplayList",
     "A laid-out slide as the renderer's display list, for hosts that paint it\n"
     "themselves; [`PyPresentation::render_png`] rasterizes it here instead.",
     kDisplayListProps, true, true, true},
    {C::Png, "_quorvel_pptx.Png", "One rasterized slide.", kPngProps, true, true, false},
    {C::SlideEdit, "_quorvel_pptx.SlideEdit",
     "Where a slide moved. A missing index means the slide did not exist on that\nside of the edit.",
     kSlideEditProps, false, false, false},
    {C::ShapeEdit, "_quorvel_pptx.ShapeEdit", nullptr, kShapeEditProps, false, false, false},
    {C::TransformEdit, "_quorvel_pptx.TransformEdit", nullptr, kBeforeAfterProps, false, false, false},
    {C::FillEdit, "_quorvel_pptx.FillEdit", nullptr, kBeforeAfterProps, false, false, false},
    {C::StrokeEdit, "_quorvel_pptx.StrokeEdit", nullptr, kBeforeAfterProps, false, false, false},
    {C::AdjustEdit, "_quorvel_pptx.AdjustEdit", "Adjustments the engine clamped into their guide's legal range.",
     kBeforeAfterProps, false, false, false},
    {C::TextEdit, "_quorvel_pptx.TextEdit",
     "The affected range, in UTF-16 code units, and the text that occupied it.", kTextEditProps, true, false,
     false},
    {C::Comment, "_quorvel_pptx.Comment", nullptr, kCommentProps, false, false, false},
    {C::CommentEdit, "_quorvel_pptx.CommentEdit", nullptr, kCommentEditProps, false, false, false},
};
static_assert(std::size(kDataClasses) == kClassCount - 1);

const DataClassDecl& decl_of(ClassId id) {
  for (const auto& d : kDataClasses) {
    if (d.id == id) return d;
  }
  panic("no declaration for class " + std::string(class_name(id)));
}

// Closure of a property reader: which class and property it belongs to.
struct PropertyClosure {
  ClassId owner;
  const char* name;
};

PyObject* stub_property_get(PyObject* /*self*/, void* closure) noexcept {
  return object_entry([&]() -> Outcome<PyObject*> {
    const auto* c = static_cast<const PropertyClosure*>(closure);
    return not_built(class_name(c->owner), c->name, kMissing);
  });
}

template <ClassId Id>
PyObject* stub_repr(PyObject* /*self*/) noexcept {
  return object_entry([]() -> Outcome<PyObject*> { return not_built(class_name(Id), "__repr__", kMissing); });
}

template <ClassId Id>
Py_ssize_t stub_len(PyObject* /*self*/) noexcept {
  return length_entry([]() -> Outcome<Py_ssize_t> { return not_built(class_name(Id), "__len__", kMissing); });
}

template <ClassId Id>
PyObject* stub_write(PyObject* /*self*/, PyObject* args, PyObject* kwargs) noexcept {
  return object_entry([&]() -> Outcome<PyObject*> {
    static const std::string qualname = std::string(class_name(Id)) + ".write";
    static constexpr Param params[] = {pos("path")};
    static const Signature sig{qualname, params};
    auto bound = CallArgs::bind(sig, args, kwargs);
    if (!bound) return Err<CallError>{std::move(bound.error())};
    return not_built(class_name(Id), "write", kMissing);
  });
}

PyObject* display_list_to_dict(PyObject* /*self*/, PyObject* /*unused*/) noexcept {
  return object_entry([]() -> Outcome<PyObject*> { return not_built("DisplayList", "to_dict", kMissing); });
}

void release_data_object(PyObject* self) noexcept {
  // The stored values join these objects with the deck store; for now there is nothing to free.
  free_object_memory(self);
}

template <ClassId Id>
PyObject* create_type() {
  const DataClassDecl& decl = decl_of(Id);

  // Tables the type keeps pointers into: made once per process, like the type itself.
  static std::vector<PropertyClosure> closures;
  static std::vector<PyGetSetDef> getset;
  static std::vector<PyMethodDef> methods;
  static std::vector<PyType_Slot> slots;
  static PyType_Spec spec;

  closures.clear();
  getset.clear();
  methods.clear();
  slots.clear();
  closures.reserve(decl.props.size());
  for (const PropDecl& p : decl.props) closures.push_back({Id, p.name});
  for (size_t i = 0; i < decl.props.size(); ++i) {
    getset.push_back({decl.props[i].name, stub_property_get, nullptr, decl.props[i].doc, &closures[i]});
  }
  getset.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
  if (decl.has_to_dict) {
    methods.push_back({"to_dict", reinterpret_cast<PyCFunction>(display_list_to_dict), METH_NOARGS,
                       "to_dict($self)\n--\n\n"});
  }
  if (decl.has_write) {
    methods.push_back({"write", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(stub_write<Id>)),
                       METH_VARARGS | METH_KEYWORDS, "write($self, path)\n--\n\n"});
  }
  methods.push_back({nullptr, nullptr, 0, nullptr});

  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(release_data_object)});
  slots.push_back({Py_tp_repr, reinterpret_cast<void*>(stub_repr<Id>)});
  slots.push_back({Py_tp_getset, getset.data()});
  slots.push_back({Py_tp_methods, methods.data()});
  if (decl.doc) slots.push_back({Py_tp_doc, const_cast<char*>(decl.doc)});
  if (decl.has_len) {
    slots.push_back({Py_mp_length, reinterpret_cast<void*>(stub_len<Id>)});
    slots.push_back({Py_sq_length, reinterpret_cast<void*>(stub_len<Id>)});
  }
  slots.push_back({0, nullptr});

  spec = PyType_Spec{decl.qualified_name, static_cast<int>(sizeof(PyObject)), 0,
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
