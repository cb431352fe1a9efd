/*
 * Instantiates the Table JSON code, row handling included, for every includer to link against.
 */
#include "model/json/table_json.h"

#include "json/compiled_impl.h"

template struct qp::json::CompiledJson<qp::model::Table>;
