// The JSON forms of ShapeOutline and LineEnd.
//
// ShapeOutline: eight optional members "width", "color", "gradient", "style", "cap", "join",
// "headEnd", "tailEnd", each written only when present ({} for an outline with nothing set; a
// present width that is not finite is written as null). Positional form: all eight elements,
// null for absent, except that the array may end before "gradient", which never completes an
// outline ("struct ShapeOutline with 8 elements").
// LineEnd: "type" (required), "width" and "length", both always written (null when absent);
// positional [type, width, length].
#pragma once

#include <string_view>
#include <tuple>

#include "json/compiled.h"
#include "json/record.h"
#include "model/json/color_json.h"
#include "model/json/fill_json.h"
#include "model/outline.h"

template <>
struct qp::json::Record<qp::model::LineEnd> {
  using L = qp::model::LineEnd;
  static constexpr std::string_view name = "LineEnd";
  static constexpr auto fields = std::make_tuple(field("type", &L::type), field("width", &L::width),
                                                 field("length", &L::length));
};

template <>
struct qp::json::Record<qp::model::ShapeOutline> {
  using O = qp::model::ShapeOutline;
  static constexpr std::string_view name = "ShapeOutline";
  static constexpr auto fields = std::make_tuple(
      field("width", &O::width, Write::OmitWhenAbsent),
      field("color", &O::color, Write::OmitWhenAbsent),
      defaulted("gradient", &O::gradient, Write::OmitWhenAbsent),
      field("style", &O::style, Write::OmitWhenAbsent),
      field("cap", &O::cap, Write::OmitWhenAbsent),
      field("join", &O::join, Write::OmitWhenAbsent),
      field("headEnd", &O::headEnd, Write::OmitWhenAbsent),
      field("tailEnd", &O::tailEnd, Write::OmitWhenAbsent));
};

// Compiled once, in outline_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::ShapeOutline>
    : qp::json::CompiledJson<qp::model::ShapeOutline> {};
extern template struct qp::json::CompiledJson<qp::model::ShapeOutline>;
