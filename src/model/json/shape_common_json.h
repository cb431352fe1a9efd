// The JSON forms of the members every shape-tree node carries: Placeholder, ShapeTransform and
// ShapeCommon.
//
// Placeholder: "placeholderType", "index" (u32), "orientation", "size", all optional and
// always written (null when absent); positional form of exactly four.
// ShapeTransform: "x", "y", "width", "height" (i64), "rotationDeg" (f64), "flipH", "flipV"
// required; "childX", "childY", "childWidth", "childHeight" (i64 or null) always written,
// absent when missing; positional form of exactly eleven.
// ShapeCommon: "id" (u32), "name", "description" (null when none), "hidden", "placeholder"
// (null when none), "transform"; written into the node's own object (flattened), read from
// the node object's entries, whose other keys it skips.
#pragma once

#include <string_view>
#include <tuple>

#include "json/record.h"
#include "model/shape_common.h"
#include "model/transform.h"

template <>
struct qp::json::Record<qp::model::Placeholder> {
  using P = qp::model::Placeholder;
  static constexpr std::string_view name = "Placeholder";
  static constexpr auto fields =
      std::make_tuple(field("placeholderType", &P::placeholderType), field("index", &P::index),
                      field("orientation", &P::orientation), field("size", &P::size));
};

template <>
struct qp::json::Record<qp::model::ShapeTransform> {
  using T = qp::model::ShapeTransform;
  static constexpr std::string_view name = "ShapeTransform";
  static constexpr auto fields = std::make_tuple(
      field("x", &T::x), field("y", &T::y), field("width", &T::width),
      field("height", &T::height), field("rotationDeg", &T::rotationDeg),
      field("flipH", &T::flipH), field("flipV", &T::flipV), field("childX", &T::childX),
      field("childY", &T::childY), field("childWidth", &T::childWidth),
      field("childHeight", &T::childHeight));
};

template <>
struct qp::json::Record<qp::model::ShapeCommon> {
  using C = qp::model::ShapeCommon;
  static constexpr std::string_view name = "ShapeCommon";
  static constexpr bool object_only = true;
  static constexpr auto fields =
      std::make_tuple(field("id", &C::id), field("name", &C::name),
                      field("description", &C::description), field("hidden", &C::hidden),
                      field("placeholder", &C::placeholder), field("transform", &C::transform));
};
