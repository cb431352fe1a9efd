/*
 * Provides the TextBody JSON instantiation; without it, includers could fail to link.
 */
#include "model/json/text_body_json.h"

#include "json/compiled_impl.h"

template struct qp::json::CompiledJson<qp::model::TextBody>;
