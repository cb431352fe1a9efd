/*
 * Instantiates ShapeOutline's JSON code once, for the header's extern template to link against.
 */
#include "model/json/outline_json.h"

#include "json/compiled_impl.h"

template struct qp::json::CompiledJson<qp::model::ShapeOutline>;
