// The three module functions, as static method records that the module's start-up binds to the
// module object.
#pragma once

#include "python/py_ref.h"

namespace qp::python {

PyMethodDef* export_pptx_structured_json_def();
PyMethodDef* export_pptx_markdown_json_def();
PyMethodDef* render_pptx_markdown_json_def();

}  // namespace qp::python
