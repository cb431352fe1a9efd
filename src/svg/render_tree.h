// The render tree of an SVG picture, as our SVG reader builds it from the rewritten document:
// groups with absolute transforms and layer properties (opacity, isolation, blend mode, clip
// path), and paths with their fill and stroke, bounding boxes and shape-rendering mode. Every
// length is resolved, every reference followed and every style cascaded; the work estimate and
// the renderer read nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "svg/refusal.h"
#include "svg/values.h"
#include "xml/ns_document.h"

namespace qp::svg {

struct SvgRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool valid() const;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};
// The bounding rectangle of `r` under `m`; nothing when a coordinate is not finite.
std::optional<SvgRect> transform_rect(const SvgRect& r, const SvgMatrix& m);
SvgRect union_rect(const SvgRect& a, const SvgRect& b);

enum class SegmentVerb : uint8_t { Move, Line, Quad, Cubic, Close };
struct RtSegment {
  SegmentVerb verb = SegmentVerb::Move;
  double p[6] = {0, 0, 0, 0, 0, 0};  // control points then the end point
};
struct RtPathData {
  std::vector<RtSegment> segments;
  // Bounds of all points (end and control points), or nothing for an empty path.
  std::optional<SvgRect> bounds() const;
};

enum class SpreadMethod : uint8_t { Pad, Reflect, Repeat };

struct RtStop {
  double offset = 0;
  float r = 0, g = 0, b = 0, a = 1;  // straight, 0..1, opacity applied
};

struct RtGradient {
  bool radial = false;
  double x1 = 0, y1 = 0, x2 = 1, y2 = 0;                  // linear
  double cx = 0.5, cy = 0.5, r = 0.5, fx = 0.5, fy = 0.5, fr = 0;  // radial
  SvgMatrix transform;  // gradient space to user space, bounding-box mapping included
  SpreadMethod spread = SpreadMethod::Pad;
  std::vector<RtStop> stops;  // two or more
};

struct RtPaint {
  enum class Kind : uint8_t { Color, LinearGradient, RadialGradient, Pattern } kind = Kind::Color;
  RtStop color;  // Color: offset unused
  std::shared_ptr<const RtGradient> gradient;
  double opacity = 1;  // fill-opacity or stroke-opacity
};

enum class LineJoin : uint8_t { Miter, MiterClip, Round, Bevel };
enum class LineCap : uint8_t { Butt, Round, Square };
enum class FillRule : uint8_t { NonZero, EvenOdd };
enum class ShapeRendering : uint8_t { OptimizeSpeed, CrispEdges, GeometricPrecision };
enum class BlendMode : uint8_t {
  Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight,
  SoftLight, Difference, Exclusion, Hue, Saturation, Color, Luminosity
};

struct RtFill {
  RtPaint paint;
  FillRule rule = FillRule::NonZero;
};

struct RtStroke {
  RtPaint paint;
  double width = 1;
  double miter_limit = 4;
  LineJoin join = LineJoin::Miter;
  LineCap cap = LineCap::Butt;
  std::vector<double> dash;  // empty: solid
  double dash_offset = 0;
};

struct RtPath {
  bool visible = true;
  RtPathData data;
  SvgMatrix abs_transform;
  SvgRect bbox;         // path coordinates
  SvgRect stroke_bbox;  // path coordinates, stroke included
  ShapeRendering rendering = ShapeRendering::GeometricPrecision;
  std::optional<RtFill> fill;
  std::optional<RtStroke> stroke;
  bool stroke_first = false;  // paint-order puts the stroke under the fill
};

struct RtGroup;
struct RtClipPath;

// Nodes that the reader never makes from the accepted subset; the estimate refuses them.
struct RtOther {};

using RtNode = std::variant<std::unique_ptr<RtGroup>, RtPath, RtOther>;

struct RtGroup {
  std::vector<RtNode> children;
  SvgMatrix abs_transform;
  double opacity = 1;
  bool isolate = false;
  BlendMode blend = BlendMode::Normal;
  std::shared_ptr<const RtClipPath> clip;
  bool has_mask = false;
  bool has_filters = false;
  SvgRect layer_bounds;  // tree coordinates
};

struct RtClipPath {
  SvgMatrix transform;
  std::shared_ptr<const RtClipPath> clip;
  RtGroup root;
};

struct RtTree {
  float width = 0, height = 0;  // intrinsic size
  RtGroup root;
};

struct SvgBuildOptions {
  double dpi = 96;
  double font_size = 12;
  float default_width = 100, default_height = 100;
  ShapeRendering shape_rendering = ShapeRendering::GeometricPrecision;
};

// Builds the render tree of a parsed document. Image references resolve to no image (there are
// no image nodes at all). Fails with Malformed when the document has no usable root.
std::variant<RtTree, SvgRefusal> svg_build_tree(const xml::XmlNsDocument& doc,
                                                const SvgBuildOptions& options = {});

// The tight bounds of a path's geometry (curve extremes, not control points).
std::optional<SvgRect> rt_tight_bounds(const RtPathData& data);

}  // namespace qp::svg
