// Shape trees: the four kinds of node (shape, picture, graphic frame, group) in document order.
//
// Walks over a node list descend into a group's `children` depth first. Trees can be as deep as
// the XML they came from, so a group tears its members down with an explicit stack instead of
// nested destructor calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/effects.h"
#include "model/fill.h"
#include "model/geometry.h"
#include "model/outline.h"
#include "model/picture_fill.h"
#include "model/shape_common.h"
#include "model/style.h"
#include "model/table.h"
#include "model/text.h"

namespace qp::model {

// Adjust values of a preset geometry by guide name, ordered by name.
using AdjustValueMap = std::map<std::string, double, std::less<>>;

// A shape or connector.
struct Shape {
  ShapeCommon common;
  std::string geometry = "rect";  // preset name, "custom" or "rect"
  bool hasPresetGeometry = false;
  std::vector<CustomGeometryPath> paths;
  std::optional<ShapeStyle> style;
  AdjustValueMap adjustValues;
  std::optional<ShapeFill> fill;
  std::optional<PictureFill> pictureFill;
  std::optional<ShapeOutline> outline;
  std::optional<ShapeEffects> effects;
  std::optional<TextBody> text;

  bool operator==(const Shape&) const = default;
};

struct Picture {
  ShapeCommon common;
  std::optional<std::string> relationshipId;
  std::optional<std::string> mediaPartPath;
  PictureCrop crop;
  std::vector<BlipEffect> effects;
  std::string geometry = "rect";
  AdjustValueMap adjustValues;
  std::optional<ShapeFill> fill;
  std::optional<ShapeOutline> outline;
  std::optional<ShapeEffects> shapeEffects;
  std::optional<ShapeStyle> style;

  bool operator==(const Picture&) const = default;
};

// The payload of a graphic frame.
struct GraphicFrameData {
  struct ChartRef {
    std::string relationshipId;  // empty when the reference has none
    std::optional<std::string> partPath;
    bool operator==(const ChartRef&) const = default;
  };
  struct DiagramRef {
    std::vector<std::string> relationshipIds;  // in attribute-name order
    std::optional<std::string> drawingPartPath;
    bool operator==(const DiagramRef&) const = default;
  };
  struct Unknown {
    std::optional<std::string> uri;
    std::optional<Picture> picture;  // fallback picture of an embedded object
    bool operator==(const Unknown&) const = default;
  };
  // Variant order is the tag order: table, chart, diagram, unknown.
  using Variant = std::variant<Table, ChartRef, DiagramRef, Unknown>;

  Variant value = Unknown{};

  bool operator==(const GraphicFrameData&) const = default;
};

struct GraphicFrame {
  ShapeCommon common;
  GraphicFrameData data;

  bool operator==(const GraphicFrame&) const = default;
};

struct ShapeNode;

struct GroupShape {
  ShapeCommon common;
  std::vector<ShapeNode> children;

  GroupShape() = default;
  GroupShape(const GroupShape&) = default;
  GroupShape(GroupShape&&) noexcept = default;
  GroupShape& operator=(const GroupShape&) = default;
  GroupShape& operator=(GroupShape&&) noexcept = default;
  ~GroupShape();  // iterative teardown of nested groups

  bool operator==(const GroupShape&) const;
};

// One node of a shape tree. Variant order is the kind order: shape, picture, graphicFrame, group.
struct ShapeNode {
  using Variant = std::variant<Shape, Picture, GraphicFrame, GroupShape>;

  Variant value;

  ShapeNode() = default;
  ShapeNode(Shape v) : value(std::in_place_index<0>, std::move(v)) {}
  ShapeNode(Picture v) : value(std::in_place_index<1>, std::move(v)) {}
  ShapeNode(GraphicFrame v) : value(std::in_place_index<2>, std::move(v)) {}
  ShapeNode(GroupShape v) : value(std::in_place_index<3>, std::move(v)) {}

  const ShapeCommon& common() const {
    return std::visit([](const auto& k) -> const ShapeCommon& { return k.common; }, value);
  }
  ShapeCommon& common() {
    return std::visit([](auto& k) -> ShapeCommon& { return k.common; }, value);
  }
  const Shape* shape() const { return std::get_if<0>(&value); }
  Shape* shape() { return std::get_if<0>(&value); }
  const Picture* picture() const { return std::get_if<1>(&value); }
  Picture* picture() { return std::get_if<1>(&value); }
  const GraphicFrame* graphic_frame() const { return std::get_if<2>(&value); }
  GraphicFrame* graphic_frame() { return std::get_if<2>(&value); }
  const GroupShape* group() const { return std::get_if<3>(&value); }
  GroupShape* group() { return std::get_if<3>(&value); }

  bool operator==(const ShapeNode&) const = default;
};

inline GroupShape::~GroupShape() {
  // Move every nested group's children out into one flat list before they are destroyed, so no
  // destructor call ever meets a group that still holds children.
  std::vector<ShapeNode> pending;
  for (ShapeNode& child : children) {
    if (GroupShape* g = child.group()) {
      for (ShapeNode& grandchild : g->children) pending.push_back(std::move(grandchild));
      g->children.clear();
    }
  }
  while (!pending.empty()) {
    ShapeNode node = std::move(pending.back());
    pending.pop_back();
    if (GroupShape* g = node.group()) {
      for (ShapeNode& grandchild : g->children) pending.push_back(std::move(grandchild));
      g->children.clear();
    }
  }
}

inline bool GroupShape::operator==(const GroupShape& other) const {
  // Pairs of node lists still to compare, walked with an explicit stack.
  if (!(common == other.common)) return false;
  std::vector<std::pair<const std::vector<ShapeNode>*, const std::vector<ShapeNode>*>> stack;
  stack.emplace_back(&children, &other.children);
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    if (a->size() != b->size()) return false;
    for (size_t i = 0; i < a->size(); ++i) {
      const ShapeNode& x = (*a)[i];
      const ShapeNode& y = (*b)[i];
      if (x.value.index() != y.value.index()) return false;
      if (const GroupShape* gx = x.group()) {
        const GroupShape* gy = y.group();
        if (!(gx->common == gy->common)) return false;
        stack.emplace_back(&gx->children, &gy->children);
      } else if (!(x == y)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace qp::model
