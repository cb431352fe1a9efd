// The JSON forms of RunProperties and TextRun.
//
// RunProperties: twelve optional members. "spacingPt", "baselinePct", "caps" and "effects" are
// left out when absent and may be missing from the end of a positional array (so 11 or 12
// elements read); the other eight are always written, null when absent, and hold their place
// in the positional form. A run with nothing set is the eight keys with null, never "{}".
//
// TextRun: five members, always all written ("fieldId" and "fieldType" null when absent);
// "text", "properties" and "lineBreak" are required, and the positional form has exactly five.
#pragma once

#include <string_view>
#include <tuple>

#include "json/record.h"
#include "model/json/color_json.h"
#include "model/json/effects_json.h"
#include "model/json/text_enums_json.h"
#include "model/text.h"

template <>
struct qp::json::Record<qp::model::RunProperties> {
  using R = qp::model::RunProperties;
  static constexpr std::string_view name = "RunProperties";
  static constexpr auto fields = std::make_tuple(
      field("fontSizePt", &R::fontSizePt),
      defaulted("spacingPt", &R::spacingPt, Write::OmitWhenAbsent),
      defaulted("baselinePct", &R::baselinePct, Write::OmitWhenAbsent),
      field("bold", &R::bold),
      field("italic", &R::italic),
      field("underline", &R::underline),
      defaulted("caps", &R::caps, Write::OmitWhenAbsent),
      field("fontFamily", &R::fontFamily),
      field("color", &R::color),
      field("language", &R::language),
      field("hyperlinkRelationshipId", &R::hyperlinkRelationshipId),
      defaulted("effects", &R::effects, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::TextRun> {
  using R = qp::model::TextRun;
  static constexpr std::string_view name = "TextRun";
  static constexpr auto fields =
      std::make_tuple(field("text", &R::text), field("properties", &R::properties),
                      field("fieldId", &R::fieldId), field("fieldType", &R::fieldType),
                      field("lineBreak", &R::lineBreak));
};
