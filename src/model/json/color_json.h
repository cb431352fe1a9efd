// The JSON form of ColorValue: nine optional members, each left out by the writers when
// absent (a colour with no member is "{}"). One declaration for every record that carries a
// colour (runs, bullet colours, fills, outlines, shadows, styles). In the positional form the five texts and the
// flag must be there (null for absent); the four numbers may be left off the end.
#pragma once

#include <tuple>

#include "json/compiled.h"
#include "json/record.h"
#include "model/color.h"

template <>
struct qp::json::Record<qp::model::ColorValue> {
  using C = qp::model::ColorValue;
  static constexpr std::string_view name = "ColorValue";
  static constexpr auto fields = std::make_tuple(
      field("rgb", &C::rgb, Write::OmitWhenAbsent),
      field("themeColor", &C::themeColor, Write::OmitWhenAbsent),
      field("themeTint", &C::themeTint, Write::OmitWhenAbsent),
      field("themeShade", &C::themeShade, Write::OmitWhenAbsent),
      field("auto", &C::auto_, Write::OmitWhenAbsent),
      defaulted("luminanceModulation", &C::luminanceModulation, Write::OmitWhenAbsent),
      defaulted("luminanceOffset", &C::luminanceOffset, Write::OmitWhenAbsent),
      defaulted("saturationModulation", &C::saturationModulation, Write::OmitWhenAbsent),
      defaulted("alpha", &C::alpha, Write::OmitWhenAbsent));
};

// Compiled once, in color_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::ColorValue>
    : qp::json::CompiledJson<qp::model::ColorValue> {};
extern template struct qp::json::CompiledJson<qp::model::ColorValue>;
