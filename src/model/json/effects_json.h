// The JSON form of ShapeEffects and its OuterShadow: one declaration for a run's "effects" and
// for a shape's or picture's effect list.
//
// Every member of both records has a default, so any prefix of the positional form reads and
// an object may omit anything. The shadow's writers leave out each member that holds its
// default (no colour, 0, turning with the shape, scale 1.0, alignment "b"): a shadow at all
// its defaults is "{}", and an effect list holding it {"outerShadow":{}}, while an effect list
// without a shadow is "{}".
#pragma once

#include <string>
#include <tuple>

#include "json/compiled.h"
#include "json/record.h"
#include "model/effects.h"
#include "model/json/color_json.h"

template <>
struct qp::json::Record<qp::model::ShapeEffects> {
  using E = qp::model::ShapeEffects;
  static constexpr std::string_view name = "ShapeEffects";
  static constexpr auto fields =
      std::make_tuple(defaulted("outerShadow", &E::outerShadow, Write::OmitWhenAbsent));
};

// Compiled once, in effects_json.cpp (json/compiled.h).
template <>
struct qp::json::JsonType<qp::model::ShapeEffects>
    : qp::json::CompiledJson<qp::model::ShapeEffects> {};
extern template struct qp::json::CompiledJson<qp::model::ShapeEffects>;

template <>
struct qp::json::Record<qp::model::OuterShadow> {
  using S = qp::model::OuterShadow;
  static bool rotate_default() { return true; }
  static double scale_default() { return 1.0; }
  static std::string alignment_default() { return "b"; }
  static constexpr std::string_view name = "OuterShadow";
  static constexpr auto fields = std::make_tuple(
      defaulted("color", &S::color, Write::OmitWhenDefault),
      defaulted("blurRadius", &S::blurRadius, Write::OmitWhenDefault),
      defaulted("distance", &S::distance, Write::OmitWhenDefault),
      defaulted("direction", &S::direction, Write::OmitWhenDefault),
      defaulted("rotateWithShape", &S::rotateWithShape, Write::OmitWhenDefault, &rotate_default),
      defaulted("scaleX", &S::scaleX, Write::OmitWhenDefault, &scale_default),
      defaulted("scaleY", &S::scaleY, Write::OmitWhenDefault, &scale_default),
      defaulted("alignment", &S::alignment, Write::OmitWhenDefault, &alignment_default));
};
