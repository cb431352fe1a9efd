// The JSON forms of the text model, in one include: TextBody, TextParagraph,
// ParagraphProperties, TextRun, RunProperties, Bullet with BulletFont, BulletColor and
// BulletSize, LineSpacing, TextAutofit, TextCaps, TextOverflow and TextStyleSet (with the
// ColorValue and ShapeEffects forms they carry).
//
// Each type is declared once for the JSON layer, which derives every form from it:
//   json::serialize_compact(x, out)   stored model text (refuses a non-finite required number)
//   json::serialize_budget(x, budget) the same text measured against a byte budget
//   json::serialize_view(x)           the same text for snapshots (non-finite numbers as null)
//   json::serialize_value(x)          the same members with keys in ascending byte order
//   json::from_stored_json<T>(text)   a whole stored text
//   json::deserialize_json(reader, x) one value of a text being read (list styles, text style
//                                     sets, default runs of package records)
//   json::deserialize_content<T>(v)   a buffered value (text bodies inside shapes and cells)
// A list style is a std::vector<ParagraphProperties>.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json.h"
#include "model/json/autofit_json.h"
#include "model/json/bullet_json.h"
#include "model/json/color_json.h"
#include "model/json/effects_json.h"
#include "model/json/line_spacing_json.h"
#include "model/json/paragraph_json.h"
#include "model/json/run_json.h"
#include "model/json/text_body_json.h"
#include "model/json/text_enums_json.h"
#include "model/json/text_style_json.h"
#include "model/text.h"

namespace qp::model {

// The "bulletJson" text that a story's paragraph mark keeps: the compact bullet object.
std::string bullet_stored_json(const Bullet& bullet);

// Reads a stored bullet text back: one bullet, whitespace around it allowed, the tag only as a
// name; the reader's error (with its position) otherwise.
Result<Bullet, json::JsonError> bullet_from_stored_json(std::string_view text);

}  // namespace qp::model
