// The module's 21 classes: one process-wide type object each, created on first use from the
// class's type spec and kept for the life of the process. None can be instantiated from Python
// ("cannot create '_quorvel_pptx.Deck' instances"); objects are made only by the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "python/py_ref.h"

namespace qp::python {

// In the order the module registers them.
enum class ClassId : uint8_t {
  Presentation,
  Deck,
  Slide,
  Shape,
  Story,
  Paragraph,
  TextRun,
  Rect,
  Stroke,
  Media,
  DisplayList,
  Png,
  SlideEdit,
  ShapeEdit,
  TransformEdit,
  FillEdit,
  StrokeEdit,
  AdjustEdit,
  TextEdit,
  Comment,
  CommentEdit,
};
inline constexpr size_t kClassCount = 21;

// The class's Python name ("Deck").
const char* class_name(ClassId id);

// The class's type object (borrowed from its cell), created when the cell is empty; null with
// a Python exception set when creation fails.
PyObject* class_type(ClassId id);

// Type creation, one per class file; each returns a new reference or null with an error set.
PyObject* create_presentation_type();
PyObject* create_data_class_type(ClassId id);

// Hands an object's memory back through its type's allocator and drops the instance's
// reference to its (heap) type.
void free_object_memory(PyObject* self);

}  // namespace qp::python
