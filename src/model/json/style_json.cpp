/*
 * Instantiates the ShapeStyle JSON code that the header's extern template declares.
 */
#include "model/json/style_json.h"

#include "json/compiled_impl.h"

template struct qp::json::CompiledJson<qp::model::ShapeStyle>;
