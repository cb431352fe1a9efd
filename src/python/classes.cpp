/*
 * Gives the name and the type object of a Python class by its ClassId, using tables indexed by the
 * enum's number.
 */
#include "python/classes.h"

#include <array>

#include "python/type_cell.h"

namespace qp::python {

namespace {

// Must keep ClassId's order: a missing name would still compile and leave a null at the end.
constexpr std::array<const char*, kClassCount> kClassNames = {
    "Presentation", "Deck",          "Slide",    "Shape",     "Story",      "Paragraph",  "TextRun",
    "Rect",         "Stroke",        "Media",    "DisplayList", "Png",      "SlideEdit",  "ShapeEdit",
    "TransformEdit", "FillEdit",     "StrokeEdit", "AdjustEdit", "TextEdit", "Comment",   "CommentEdit",
};

std::array<TypeCell, kClassCount> g_class_cells;

}  // namespace

const char* class_name(ClassId id) { return kClassNames[static_cast<size_t>(id)]; }

PyObject* class_type(ClassId id) {
  return g_class_cells[static_cast<size_t>(id)].get([id] {
    return id == ClassId::Presentation ? create_presentation_type() : create_data_class_type(id);
  });
}

// The type is read before the free, since self is gone afterwards, and its reference is dropped
// last.
void free_object_memory(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(type);
}

}  // namespace qp::python
