/*
 * Generates both paragraph types' JSON code, which the header's extern templates leave undefined
 * elsewhere.
 */
#include "model/json/paragraph_json.h"

#include "json/compiled_impl.h"

template struct qp::json::CompiledJson<qp::model::ParagraphProperties>;
template struct qp::json::CompiledJson<qp::model::TextParagraph>;
