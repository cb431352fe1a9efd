// The JSON forms of ShapeFill, GradientFill and GradientStop.
//
// ShapeFill: {"type":…} then "color" and "gradient" only when present; "type" required, the
// other two absent when missing or null; positional form [type, color, gradient], all three
// elements present ("struct ShapeFill with 3 elements").
// GradientFill: "type" (required), "angle" (only when present; null when not finite), "stops"
// (required, always written, [] when empty); positional [type, angle, stops].
// GradientStop: "position" and "color", both required and always written; a null colour is
// refused. The model holds the stop colour as optional although the parser always sets it; a
// stop without one is written with the empty colour {} so that its text still reads back.
#pragma once

#include <string_view>
#include <tuple>

#include "json/compiled.h"
#include "json/record.h"
#include "model/color.h"
#include "model/fill.h"
#include "model/json/color_json.h"
#include "model/json/form_helpers.h"
#include "model/json/named_kind_json.h"

namespace qp::model::jsonform {

// The stop as its JSON form has it: a colour that is always there.
struct GradientStopForm {
  double position = 0;
  ColorValue color;
};

struct GradientStopConv {
  static GradientStopForm to_form(const GradientStop& s) {
    return GradientStopForm{s.position, s.color ? *s.color : ColorValue{}};
  }
  static GradientStop from_form(GradientStopForm&& f) {
    return GradientStop{f.position, std::move(f.color)};
  }
};

}  // namespace qp::model::jsonform

template <>
struct qp::json::Record<qp::model::ShapeFill> {
  using F = qp::model::ShapeFill;
  static constexpr std::string_view name = "ShapeFill";
  static constexpr auto fields =
      std::make_tuple(field("type", &F::type), field("color", &F::color, Write::OmitWhenAbsent),
                      field("gradient", &F::gradient, Write::OmitWhenAbsent));
};

// Compiled once, in fill_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::ShapeFill>
    : qp::json::CompiledJson<qp::model::ShapeFill> {};
extern template struct qp::json::CompiledJson<qp::model::ShapeFill>;

template <>
struct qp::json::Record<qp::model::GradientFill> {
  using G = qp::model::GradientFill;
  static constexpr std::string_view name = "GradientFill";
  static constexpr auto fields =
      std::make_tuple(field("type", &G::type), field("angle", &G::angle, Write::OmitWhenAbsent),
                      field("stops", &G::stops));
};

template <>
struct qp::json::Record<qp::model::jsonform::GradientStopForm> {
  using G = qp::model::jsonform::GradientStopForm;
  static constexpr std::string_view name = "GradientStop";
  static constexpr auto fields =
      std::make_tuple(field("position", &G::position), field("color", &G::color));
};

// Compiled once, in fill_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::GradientStop>
    : JsonViaForm<qp::model::GradientStop, qp::model::jsonform::GradientStopForm,
                  qp::model::jsonform::GradientStopConv> {};
