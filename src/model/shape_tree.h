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

#include "base/box.h"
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
  ShapeGeometry geometry = ShapeGeometry::from_text("rect");
  bool hasPresetGeometry = false;
  std::vector<CustomGeometryPath> paths;
  Box<ShapeStyle> style;
  AdjustValueMap adjustValues;
  Box<ShapeFill> fill;
  Box<PictureFill> pictureFill;
  Box<ShapeOutline> outline;
  Box<ShapeEffects> effects;
  Box<TextBody> text;

  bool operator==(const Shape&) const = default;
};

struct Picture {
  ShapeCommon common;
  Box<std::string> relationshipId;
  Box<std::string> mediaPartPath;
  PictureCrop crop;
  PictureCrop fillRect;  // where the picture is stretched to, in 1/100000 of the box; negative past it
  std::vector<BlipEffect> effects;
  ShapeGeometry geometry = ShapeGeometry::from_text("rect");
  AdjustValueMap adjustValues;
  Box<ShapeFill> fill;
  Box<ShapeOutline> outline;
  Box<ShapeEffects> shapeEffects;
  Box<ShapeStyle> style;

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
    Box<Picture> picture;  // fallback picture of an embedded object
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
  // Copying, moving, destroying and comparing a node visits every kind and everything a kind
  // holds; they are compiled once, in shape_tree.cpp, rather than in every unit that keeps a
  // shape list.
  ShapeNode(const ShapeNode&);
  ShapeNode(ShapeNode&&) noexcept;
  ShapeNode& operator=(const ShapeNode&);
  ShapeNode& operator=(ShapeNode&&) noexcept;
  ~ShapeNode();
  // A kind moved in is moved once, into the node (parsing moves every shape of a slide in).
  ShapeNode(Shape&& v) : value(std::in_place_index<0>, std::move(v)) {}
  ShapeNode(const Shape& v) : value(std::in_place_index<0>, v) {}
  ShapeNode(Picture&& v) : value(std::in_place_index<1>, std::move(v)) {}
  ShapeNode(const Picture& v) : value(std::in_place_index<1>, v) {}
  ShapeNode(GraphicFrame&& v) : value(std::in_place_index<2>, std::move(v)) {}
  ShapeNode(const GraphicFrame& v) : value(std::in_place_index<2>, v) {}
  ShapeNode(GroupShape&& v) : value(std::in_place_index<3>, std::move(v)) {}
  ShapeNode(const GroupShape& v) : value(std::in_place_index<3>, v) {}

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

  bool operator==(const ShapeNode&) const;
};

}  // namespace qp::model
