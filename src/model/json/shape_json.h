// The JSON forms of the shape tree, in one include: ShapeNode and its kinds (Shape, Picture,
// GraphicFrame, GroupShape) with every record they carry.
//
// ShapeNode: one object, internally tagged on "kind" ("shape", "picture", "graphicFrame",
// "group"; the tag may stand anywhere), the common members and the kind's own members beside
// it. Written "kind" first, then the common members, then the own members; a group's
// "children" is always written ([] when empty). Read from an object, or from an array whose
// first element is the tag (which no kind then accepts); nodes buffered inside a group may give
// the tag as its index 0..3, nodes of a list read from text only as a name.
//
// Each type is declared once for the JSON layer, which derives every form from it:
//   json::serialize_compact(x, out)   stored model text (refuses a non-finite required number)
//   json::serialize_budget(x, budget) the same text measured against a byte budget
//   json::serialize_view(x)           the same text for output (non-finite numbers as null)
//   json::serialize_value(x)          the same members with keys in ascending byte order
//   json::from_stored_json<T>(text)   a whole stored text
//   json::deserialize_json(reader, x) one value of a text being read (a part's "shapes")
//   json::deserialize_content<T>(v)   a buffered value
// The writer walks nested groups with an explicit stack, so the depth of a tree does not use
// the call stack; readers are bounded by the reader's nesting limit.
#pragma once

#include <array>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "json/compiled.h"
#include "json/enums.h"
#include "json/record.h"
#include "model/json/graphic_frame_json.h"
#include "model/json/shape_kinds_json.h"
#include "model/shape_tree.h"

namespace qp::model::jsonio {
struct ShapeNodeJson;  // shape_json.cpp
}  // namespace qp::model::jsonio

// Read by the layer's tagged reader; written by its own writer, because the kinds' members are
// flattened and nested groups are walked without recursion. Compiled once, in shape_json.cpp
// (json/compiled.h): the whole shape tree is expanded there only.
template <>
struct qp::json::JsonType<qp::model::ShapeNode>
    : qp::json::CompiledJson<qp::model::ShapeNode, qp::model::jsonio::ShapeNodeJson> {};
extern template struct qp::json::CompiledJson<qp::model::ShapeNode, qp::model::jsonio::ShapeNodeJson>;

template <>
struct qp::json::Record<qp::model::GroupShape> {
  using G = qp::model::GroupShape;
  static constexpr std::string_view name = "GroupShape";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("children", &G::children));
};

template <>
struct qp::json::JsonType<qp::model::GroupShape>
    : qp::model::jsonio::NodeKindJson<qp::model::GroupShape> {};

template <>
struct qp::json::TaggedEnum<qp::model::ShapeNode> {
  static constexpr std::string_view name = "ShapeNode";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 4> names = {"shape", "picture", "graphicFrame",
                                                            "group"};
  static constexpr auto value = &qp::model::ShapeNode::value;
  static constexpr bool variant_index = true;
};
