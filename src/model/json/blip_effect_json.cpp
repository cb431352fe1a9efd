/*
 * Holds the single instantiation that the header's extern template refers to.
 */
#include "model/json/blip_effect_json.h"

#include "json/compiled_impl.h"

template struct qp::json::CompiledJson<qp::model::BlipEffect>;
