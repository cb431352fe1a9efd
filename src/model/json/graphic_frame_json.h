// The JSON forms of a graphic frame's payload (GraphicFrameData) and of the graphic-frame node
// kind.
//
// GraphicFrameData: internally tagged on "type": "table" (the members of Table beside the tag),
// "chart" ("relationshipId" required; "partPath" null when none), "diagram" ("relationshipIds"
// required; "drawingPartPath" only when present), "unknown" ("uri" null when none; "picture",
// the fallback picture written as a picture node without "kind", only when present). The
// struct variants' positional forms hold exactly two elements. Buffered values may give the
// tag as its index 0..3; a stored text only as a name.
// GraphicFrame: the common members and "data" (required).
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "json/enums.h"
#include "json/record.h"
#include "model/json/shape_kinds_json.h"
#include "model/json/table_json.h"
#include "model/shape_tree.h"

template <>
struct qp::json::Record<qp::model::GraphicFrameData::ChartRef> {
  using C = qp::model::GraphicFrameData::ChartRef;
  static constexpr std::string_view name = "variant GraphicFrameData::Chart";
  static constexpr auto fields =
      std::make_tuple(field("relationshipId", &C::relationshipId), field("partPath", &C::partPath));
};

template <>
struct qp::json::Record<qp::model::GraphicFrameData::DiagramRef> {
  using D = qp::model::GraphicFrameData::DiagramRef;
  static constexpr std::string_view name = "variant GraphicFrameData::Diagram";
  static constexpr auto fields =
      std::make_tuple(field("relationshipIds", &D::relationshipIds),
                      field("drawingPartPath", &D::drawingPartPath, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::model::GraphicFrameData::Unknown> {
  using U = qp::model::GraphicFrameData::Unknown;
  static constexpr std::string_view name = "variant GraphicFrameData::Unknown";
  static constexpr auto fields = std::make_tuple(
      field("uri", &U::uri), field("picture", &U::picture, Write::OmitWhenAbsent));
};

template <>
struct qp::json::TaggedEnum<qp::model::GraphicFrameData> {
  static constexpr std::string_view name = "GraphicFrameData";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 4> names = {"table", "chart", "diagram",
                                                            "unknown"};
  static constexpr auto value = &qp::model::GraphicFrameData::value;
  static constexpr bool variant_index = true;
};

template <>
struct qp::json::Record<qp::model::GraphicFrame> {
  using G = qp::model::GraphicFrame;
  static constexpr std::string_view name = "GraphicFrame";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("data", &G::data));
};

template <>
struct qp::json::JsonType<qp::model::GraphicFrame>
    : qp::model::jsonio::NodeKindJson<qp::model::GraphicFrame> {};
