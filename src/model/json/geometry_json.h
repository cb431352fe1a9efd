// The JSON forms of custom geometry: GeometryPathCommand and CustomGeometryPath.
//
// GeometryPathCommand: internally tagged on "type", variants "move" (x, y), "line" (x, y),
// "quad" (cpx, cpy, x, y), "cubic" (cp1x, cp1y, cp2x, cp2y, x, y) and "close" (nothing), every
// coordinate a required 64-bit float. Written {"type":…} then the coordinates in that order.
// Read from an object with the tag anywhere, or from [tag, coordinates…]; buffered values may
// give the tag as its index 0..4.
// CustomGeometryPath: "commands" (required, always written), "noFill" and "noStroke" (false
// when missing, written only when true); positional form of one to three elements.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "json/enums.h"
#include "json/record.h"
#include "model/geometry.h"

template <>
struct qp::json::Record<qp::model::GeometryPathCommand::Move> {
  using C = qp::model::GeometryPathCommand::Move;
  static constexpr std::string_view name = "variant GeometryPathCommand::Move";
  static constexpr auto fields = std::make_tuple(field("x", &C::x), field("y", &C::y));
};

template <>
struct qp::json::Record<qp::model::GeometryPathCommand::Line> {
  using C = qp::model::GeometryPathCommand::Line;
  static constexpr std::string_view name = "variant GeometryPathCommand::Line";
  static constexpr auto fields = std::make_tuple(field("x", &C::x), field("y", &C::y));
};

template <>
struct qp::json::Record<qp::model::GeometryPathCommand::Quad> {
  using C = qp::model::GeometryPathCommand::Quad;
  static constexpr std::string_view name = "variant GeometryPathCommand::Quad";
  static constexpr auto fields = std::make_tuple(field("cpx", &C::cpx), field("cpy", &C::cpy),
                                                 field("x", &C::x), field("y", &C::y));
};

template <>
struct qp::json::Record<qp::model::GeometryPathCommand::Cubic> {
  using C = qp::model::GeometryPathCommand::Cubic;
  static constexpr std::string_view name = "variant GeometryPathCommand::Cubic";
  static constexpr auto fields =
      std::make_tuple(field("cp1x", &C::cp1x), field("cp1y", &C::cp1y), field("cp2x", &C::cp2x),
                      field("cp2y", &C::cp2y), field("x", &C::x), field("y", &C::y));
};

// No data: other keys of an object are skipped, and ["close",x] is refused.
template <>
inline constexpr bool qp::json::is_unit_variant<qp::model::GeometryPathCommand::Close> = true;

template <>
struct qp::json::TaggedEnum<qp::model::GeometryPathCommand> {
  static constexpr std::string_view name = "GeometryPathCommand";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 5> names = {"move", "line", "quad", "cubic",
                                                            "close"};
  static constexpr auto value = &qp::model::GeometryPathCommand::value;
  static constexpr bool variant_index = true;
};

template <>
struct qp::json::Record<qp::model::CustomGeometryPath> {
  using P = qp::model::CustomGeometryPath;
  static constexpr std::string_view name = "CustomGeometryPath";
  static constexpr auto fields =
      std::make_tuple(field("commands", &P::commands),
                      defaulted("noFill", &P::noFill, Write::OnlyWhenTrue),
                      defaulted("noStroke", &P::noStroke, Write::OnlyWhenTrue));
};
