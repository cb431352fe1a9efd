// The JSON forms of ShapeStyle and StyleReference.
//
// ShapeStyle: "fontColor", "fill", "line" written only when present, "fillDisabled" and
// "lineDisabled" only when true ({} for a style with nothing set). Positional form: the array
// must reach "line" (font colour, fill, line; null for absent); the two flags may be left off
// ("struct ShapeStyle with 5 elements").
// StyleReference: "index" (u32, required, always written) and "color" (only when present);
// positional [index, color], both elements present.
#pragma once

#include <string_view>
#include <tuple>

#include "json/compiled.h"
#include "json/record.h"
#include "model/json/color_json.h"
#include "model/style.h"

template <>
struct qp::json::Record<qp::model::StyleReference> {
  using S = qp::model::StyleReference;
  static constexpr std::string_view name = "StyleReference";
  static constexpr auto fields = std::make_tuple(field("index", &S::index),
                                                 field("color", &S::color, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::ShapeStyle> {
  using S = qp::model::ShapeStyle;
  static constexpr std::string_view name = "ShapeStyle";
  static constexpr auto fields = std::make_tuple(
      defaulted("fontColor", &S::fontColor, Write::OmitWhenAbsent),
      field("fill", &S::fill, Write::OmitWhenAbsent),
      field("line", &S::line, Write::OmitWhenAbsent),
      defaulted("fillDisabled", &S::fillDisabled, Write::OnlyWhenTrue),
      defaulted("lineDisabled", &S::lineDisabled, Write::OnlyWhenTrue));
};

// Compiled once, in style_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::ShapeStyle>
    : qp::json::CompiledJson<qp::model::ShapeStyle> {};
extern template struct qp::json::CompiledJson<qp::model::ShapeStyle>;
