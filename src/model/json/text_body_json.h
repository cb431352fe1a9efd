// The JSON form of TextBody: fifteen members in declaration order.
//
// Always written: "anchor", "vertical", "autofit" and the four insets (null when absent) and
// "paragraphs" (required when read). Left out when absent, and given their defaults when
// missing (also from the end of a positional array): "compatLineSpacing",
// "spaceFirstLastPara", "wrap", the two overflow modes, "listStyle" (left out when empty) and
// "defaultListStyle". So a positional body has exactly fifteen elements.
#pragma once

#include <string_view>
#include <tuple>

#include "json/compiled.h"
#include "json/record.h"
#include "model/json/autofit_json.h"
#include "model/json/paragraph_json.h"
#include "model/json/text_enums_json.h"
#include "model/text.h"

template <>
struct qp::json::Record<qp::model::TextBody> {
  using B = qp::model::TextBody;
  static constexpr std::string_view name = "TextBody";
  static constexpr auto fields = std::make_tuple(
      field("anchor", &B::anchor),
      field("vertical", &B::vertical),
      defaulted("compatLineSpacing", &B::compatLineSpacing, Write::OmitWhenAbsent),
      defaulted("spaceFirstLastPara", &B::spaceFirstLastPara, Write::OmitWhenAbsent),
      field("autofit", &B::autofit),
      defaulted("wrap", &B::wrap, Write::OmitWhenAbsent),
      defaulted("verticalOverflow", &B::verticalOverflow, Write::OmitWhenAbsent),
      defaulted("horizontalOverflow", &B::horizontalOverflow, Write::OmitWhenAbsent),
      field("insetLeft", &B::insetLeft),
      field("insetTop", &B::insetTop),
      field("insetRight", &B::insetRight),
      field("insetBottom", &B::insetBottom),
      defaulted("listStyle", &B::listStyle, Write::OmitWhenEmpty),
      defaulted("defaultListStyle", &B::defaultListStyle, Write::OmitWhenAbsent),
      field("paragraphs", &B::paragraphs));
};

// Compiled once, in text_body_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::TextBody>
    : qp::json::CompiledJson<qp::model::TextBody> {};
extern template struct qp::json::CompiledJson<qp::model::TextBody>;
