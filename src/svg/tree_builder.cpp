// Our SVG reader: the rewritten document to a render tree. The cascade (presentation attributes,
// then the rebuilt style sheet by specificity and order, then the style attribute, with
// !important declarations above both) is resolved per element, lengths are resolved against
// the viewport in force, use, symbol and nested svg elements become groups with their
// viewports, and gradients and clip paths are followed by id.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "svg/cascade.h"
#include "svg/element_kind.h"
#include "svg/outline.h"
#include "svg/render_tree.h"
#include "svg/shape_paths.h"
#include "svg/style.h"

namespace qp::svg {
namespace {

// Depth is counted in Context, one step for each container, use or clip path entered. Content
// nested past this value is left out of the tree, and no refusal is raised for it.
constexpr int kMaxDepth = 256;  // the audit bounds nesting far below this

// The size that percentages are taken of, in the units of the content. Under a viewBox it
// therefore holds the viewBox's width and height, not the size at which the picture is drawn.
struct Viewport {
  double w = 100, h = 100;
};

// Turns the document into a render tree in one descent. run indexes the ids, settles the picture's
// size and then walks down through build_children and build_element, which pass shapes to
// build_shape and containers to build_container. An abs_transform is the full transform up to the
// tree (or up to the clip path's own space inside a clip), not one relative to the parent, so a
// group and the path in it can carry the same matrix. References are resolved through ids_, so
// that index has to be complete before the first style or element is worked on.
class Builder {
 public:
  // Both arguments are held by reference and have to outlive the builder.
  Builder(const xml::XmlNsDocument& doc, const SvgBuildOptions& options)
      : doc_(doc), options_(options), cascade_(doc, options) {}

  std::variant<RtTree, SvgRefusal> run() {
    const uint32_t root = doc_.root();
    // The test for a missing root comes first because the second half indexes the node array with
    // it.
    if (root == xml::kNoNode || doc_.nodes[root].local != "svg") return SvgRefusal::Malformed;
    // The whole document is indexed before anything is built, because a reference may point
    // forwards, or into defs, which the walk itself skips.
    for (uint32_t n = 0; n < doc_.nodes.size(); ++n) {
      if (!doc_.is_element(n)) continue;
      if (auto id = attr(n, "id")) ids_.emplace(std::string(*id), n);  // the first holder wins
    }

    // The root has no parent to inherit from, so this style stands in for one and brings in the
    // caller's font size and rendering hint.
    SvgStyle base;
    base.font_size = options_.font_size;
    base.rendering = options_.shape_rendering;
    base.fill.kind = SvgPaintValue::Kind::Color;
    SvgStyle style = compute(root, base);
    // The intrinsic size.
    SvgViewBox box;
    bool has_box = false;
    if (auto v = attr(root, "viewBox")) {
      if (auto parsed = read_view_box(*v)) {
        box = *parsed;
        has_box = true;
      }
    }
    const SvgViewBox* vb = has_box ? &box : nullptr;
    // A percentage has no outer viewport to refer to here, so it counts as a missing size, just
    // like an unreadable value. That is also why the percent base passed on can be 0.
    auto size_attr = [&](std::string_view name) -> std::optional<double> {
      auto v = attr(root, name);
      if (!v) return std::nullopt;
      auto len = read_length_text(*v);
      if (!len || len->unit == LengthUnit::Percent) return std::nullopt;
      return to_user(*len, style.font_size, 0);
    };
    std::optional<double> w = size_attr("width"), h = size_attr("height");
    double width, height;
    if (w && h) {
      width = *w;
      height = *h;
    } else if (vb) {
      // One missing side follows from the viewBox's proportions: with a viewBox of 200 by 100 and
      // only width 50 given, the height becomes 50 * 100 / 200 = 25.
      if (w) {
        width = *w;
        height = *w * vb->h / vb->w;
      } else if (h) {
        height = *h;
        width = *h * vb->w / vb->h;
      } else {
        width = vb->w;
        height = vb->h;
      }
    } else {
      // With no viewBox there are no proportions to follow, so each side falls back to its default
      // on its own.
      width = w.value_or(options_.default_width);
      height = h.value_or(options_.default_height);
    }
    RtTree tree;
    tree.width = static_cast<float>(width);
    tree.height = static_cast<float>(height);
    SvgMatrix root_transform;
    Viewport vp{width, height};
    if (vb) {
      SvgAspectRatio ar;
      if (auto p = attr(root, "preserveAspectRatio")) ar = read_aspect_ratio(*p).value_or(ar);
      root_transform = view_box_transform(*vb, ar, width, height);
      // Below the root, percentages refer to viewBox units, so the viewport switches from the
      // picture's size to the viewBox's. The transform above already accounts for the scale
      // between the two.
      vp = {vb->w, vb->h};
    }
    tree.root.abs_transform = root_transform;
    // The root's own presentation: opacity and clip paths of the root apply to the whole picture.
    auto inner = std::make_unique<RtGroup>();
    inner->abs_transform = root_transform;
    Context ctx{vp, root_transform, 0};
    build_children(root, style, ctx, *inner);
    // The bounds have to be taken after the children are built and before apply_layer, which needs
    // them for clip paths measured against the bounding box.
    inner->layer_bounds = bounds_of(*inner);
    // The root's own opacity, blend mode and clip path apply to the whole picture.
    if (needs_group(style)) apply_layer(*inner, style, user_bounds(inner->layer_bounds, root_transform), ctx);
    // A picture with nothing to draw is still a valid tree: it keeps its size and has a root
    // without children.
    if (!inner->children.empty()) tree.root.children.emplace_back(std::move(inner));
    tree.root.layer_bounds = bounds_of(tree.root);
    return tree;
  }

 private:
  // What a parent passes down besides the style: the viewport for percentages, the transform
  // gathered so far, and the nesting depth. It goes by const reference and a changed copy is made
  // for the children, so siblings don't affect one another.
  struct Context {
    Viewport vp;
    SvgMatrix abs;
    int depth;
  };

  std::optional<std::string_view> attr(uint32_t node, std::string_view local) const {
    return svg_attribute(doc_, node, local);
  }
  SvgStyle compute(uint32_t node, const SvgStyle& parent) const { return cascade_.compute(node, parent); }
  double to_user(const SvgLength& len, double font_size, double percent_base) const {
    return cascade_.to_user(len, font_size, percent_base);
  }

  // Maps the viewBox onto an area of w by h. Without an alignment both axes scale on their own.
  // Otherwise one scale serves both: the smaller one fits the box inside, the larger one (slice)
  // covers the area. A box of 100 by 50 in an area of 200 by 200 gets scale 2 when fitted and 4
  // when sliced.
  static SvgMatrix view_box_transform(const SvgViewBox& vb, const SvgAspectRatio& ar, double w, double h) {
    double sx = w / vb.w, sy = h / vb.h;
    if (ar.align == SvgAlign::None) return {sx, 0, 0, sy, -vb.x * sx, -vb.y * sy};
    double s = ar.slice ? std::max(sx, sy) : std::min(sx, sy);
    double tx = -vb.x * s, ty = -vb.y * s;
    double ex = w - vb.w * s, ey = h - vb.h * s;
    // This relies on None being 0 in the enum with the nine alignments following it row by row.
    // The column and row, 0 to 2, then give out none, half or all of the leftover space. For the
    // fitted box above ey is 200 - 50 * 2 = 100, so the middle row moves it down by 50. When
    // sliced, the leftover is negative and the same formula shifts the box back.
    int a = static_cast<int>(ar.align) - 1;  // 0..8: x varies fastest
    int ax = a % 3, ay = a / 3;
    tx += ex * 0.5 * ax;
    ty += ey * 0.5 * ay;
    return {s, 0, 0, s, tx, ty};
  }

  enum class Axis { X, Y, Other };
  double base_of(Axis axis, const Viewport& vp) const {
    if (axis == Axis::X) return vp.w;
    if (axis == Axis::Y) return vp.h;
    // Lengths that belong to neither axis, such as a radius or a stroke width, take percentages of
    // this mean: a viewport of 70 by 10 gives sqrt((4900 + 100) / 2) = 50.
    return std::sqrt((vp.w * vp.w + vp.h * vp.h) / 2);
  }
  // A missing attribute and an unreadable one both give the fallback, which is returned as it
  // stands, in user units. Callers that have to tell the cases apart test the attribute
  // themselves.
  double length(uint32_t node, std::string_view name, Axis axis, const SvgStyle& st, const Viewport& vp,
                double fallback) const {
    auto v = attr(node, name);
    if (!v) return fallback;
    auto len = read_length_text(*v);
    if (!len) return fallback;
    return to_user(*len, st.font_size, base_of(axis, vp));
  }

  // --- paints ----------------------------------------------------------------------------

  // Attribute of a gradient, looked up through its href chain.
  std::optional<std::string_view> gradient_attr(uint32_t node, std::string_view name, bool same_kind) const {
    const std::string& kind = doc_.nodes[node].local;
    uint32_t cur = node;
    // The gradient's own attribute wins over one further along the chain. With same_kind set, a
    // gradient of the other kind is passed over but its href is still followed, so a linear
    // gradient can take x1 from a linear one behind a radial one. The step limit ends a chain that
    // loops.
    for (int i = 0; i < 16 && cur != xml::kNoNode; ++i) {
      if (!same_kind || doc_.nodes[cur].local == kind) {
        if (auto v = attr(cur, name)) return v;
      }
      cur = href_target(cur);
    }
    return std::nullopt;
  }

  // Follows only references of the form #id that lead to a gradient. Any other href ends the chain
  // with kNoNode, which the loops of the callers test for.
  uint32_t href_target(uint32_t node) const {
    auto h = attr(node, "href");
    if (!h || h->empty() || (*h)[0] != '#') return xml::kNoNode;
    auto it = ids_.find(std::string(h->substr(1)));
    if (it == ids_.end() || !svg_is_gradient(doc_.nodes[it->second].local)) return xml::kNoNode;
    return it->second;
  }

  // The first gradient along the href chain that has a stop element supplies the whole list; stops
  // of several gradients are not merged. An empty result means that none of those looked at had a
  // stop.
  std::vector<RtStop> gradient_stops(uint32_t node, const SvgStyle& parent_style) const {
    uint32_t cur = node;
    for (int i = 0; i < 16 && cur != xml::kNoNode; ++i) {
      std::vector<RtStop> stops;
      bool any = false;
      SvgStyle gradient_style = compute(cur, parent_style);
      for (uint32_t c = doc_.nodes[cur].first_child; c != xml::kNoNode; c = doc_.nodes[c].next_sibling) {
        if (!doc_.is_element(c) || doc_.nodes[c].local != "stop") continue;
        any = true;
        SvgStyle ss = compute(c, gradient_style);
        double offset = 0;
        if (auto v = attr(c, "offset")) {
          if (auto len = read_length_text(*v)) {
            offset = len->unit == LengthUnit::Percent ? len->number / 100 : len->number;
          }
        }
        // Offsets are forced into 0 to 1 and may not fall back behind the stop before: 0.5
        // followed by 0.2 becomes 0.5 and 0.5, which makes a hard edge.
        offset = std::clamp(offset, 0.0, 1.0);
        if (!stops.empty()) offset = std::max(offset, stops.back().offset);
        SvgColor color{0, 0, 0, 255};
        double opacity = 1;
        // The defaults above, black and fully opaque, stand until a declaration can be read. A
        // later readable declaration replaces an earlier one, so the result depends on the order
        // in which the cascade hands them over.
        auto decls = cascade_.declarations(c);
        for (const auto& d : decls) {
          if (d.name == "stop-color") {
            if (auto col = read_color(d.value)) color = *col;
          } else if (d.name == "stop-opacity") {
            if (auto o = svg_opacity_value(d.value)) opacity = *o;
          }
        }
        RtStop s;
        s.offset = offset;
        s.r = color.r / 255.f;
        s.g = color.g / 255.f;
        s.b = color.b / 255.f;
        // The colour's own alpha and stop-opacity multiply: an alpha of 51 with opacity 0.5 gives
        // 0.2 * 0.5 = 0.1.
        s.a = static_cast<float>(color.a / 255.0 * opacity);
        stops.push_back(s);
      }
      if (any) return stops;
      cur = href_target(cur);
    }
    return {};
  }

  // Resolves a paint value for one element; no value means that nothing is painted. The fill or
  // stroke opacity is kept apart from the colour's alpha, and bbox is needed only for gradients
  // measured against the shape. It is not const because it fills the stop cache.
  std::optional<RtPaint> paint(const SvgPaintValue& value, double opacity, const SvgStyle& st,
                               const std::optional<SvgRect>& bbox, const Viewport& vp) {
    RtPaint p;
    p.opacity = opacity;
    auto solid = [&](const SvgColor& c) {
      p.kind = RtPaint::Kind::Color;
      p.color.r = c.r / 255.f;
      p.color.g = c.g / 255.f;
      p.color.b = c.b / 255.f;
      p.color.a = c.a / 255.f;
      return p;
    };
    using K = SvgPaintValue::Kind;
    switch (value.kind) {
      case K::None:
      case K::Inherit:
      case K::ContextFill:
      case K::ContextStroke: return std::nullopt;
      case K::CurrentColor: return solid(st.color);
      case K::Color: return solid(value.color);
      case K::Url: break;
    }
    // Used only when the id leads to no gradient. A gradient that exists but has no stops paints
    // nothing, even if a fallback is given.
    auto fallback = [&]() -> std::optional<RtPaint> {
      if (!value.fallback || *value.fallback == K::None) return std::nullopt;
      if (*value.fallback == K::CurrentColor) return solid(st.color);
      return solid(value.fallback_color);
    };
    auto it = ids_.find(value.id);
    if (it == ids_.end() || !svg_is_gradient(doc_.nodes[it->second].local)) return fallback();
    const uint32_t g = it->second;
    // Stop colours and opacities are not inherited, so the stops of a gradient are the same for
    // every element that paints with it.
    auto cached = stops_.find(g);
    if (cached == stops_.end()) cached = stops_.emplace(g, gradient_stops(g, st)).first;
    // The stops are copied because the list is moved into the gradient below, while the cached one
    // has to stay whole for the next element.
    std::vector<RtStop> stops = cached->second;
    if (stops.empty()) return std::nullopt;
    // A single stop leaves nothing to blend, so it becomes a plain colour and the gradient's
    // geometry isn't read at all.
    if (stops.size() == 1) {
      p.kind = RtPaint::Kind::Color;
      p.color = stops[0];
      return p;
    }
    auto grad = std::make_shared<RtGradient>();
    grad->stops = std::move(stops);
    grad->radial = doc_.nodes[g].local == "radialGradient";
    // Units, spread and transform may come from either kind of gradient along the chain, so
    // same_kind is false for them. The coordinates below ask for the same kind.
    const bool user_space = gradient_attr(g, "gradientUnits", false).value_or("") == "userSpaceOnUse";
    if (auto s = gradient_attr(g, "spreadMethod", false)) {
      if (*s == "reflect") grad->spread = SpreadMethod::Reflect;
      else if (*s == "repeat") grad->spread = SpreadMethod::Repeat;
    }
    SvgMatrix gt;
    if (auto t = gradient_attr(g, "gradientTransform", false)) gt = read_transform(*t).value_or(SvgMatrix{});
    // Yields a fraction of the bounding box, or a user space length when gradientUnits says so. In
    // box units 50% and 0.5 both give 0.5; in user space 50% of a viewport 200 wide gives 100 for
    // cx. An unreadable or missing value takes the default fraction, scaled the same way.
    auto coord = [&](std::string_view name, Axis axis, double fallback_fraction) {
      auto v = gradient_attr(g, name, true);
      std::optional<SvgLength> len = v ? read_length_text(*v) : std::nullopt;
      if (!len) {
        return user_space ? fallback_fraction * base_of(axis, vp) : fallback_fraction;
      }
      if (!user_space) return len->unit == LengthUnit::Percent ? len->number / 100 : to_user(*len, st.font_size, 1);
      return to_user(*len, st.font_size, base_of(axis, vp));
    };
    if (grad->radial) {
      grad->cx = coord("cx", Axis::X, 0.5);
      grad->cy = coord("cy", Axis::Y, 0.5);
      grad->r = coord("r", Axis::Other, 0.5);
      // A focal point that isn't given follows the centre, so cx and cy have to be read first.
      // Taking coord's default instead would leave it at the middle whenever the centre is moved.
      grad->fx = gradient_attr(g, "fx", true) ? coord("fx", Axis::X, 0.5) : grad->cx;
      grad->fy = gradient_attr(g, "fy", true) ? coord("fy", Axis::Y, 0.5) : grad->cy;
      grad->fr = coord("fr", Axis::Other, 0);
      // Without a positive radius the area takes the last stop's colour. Written as a negation,
      // the test also catches a radius that is not a number. The colour is read from grad because
      // the local list has been moved from.
      if (!(grad->r > 0)) {
        p.kind = RtPaint::Kind::Color;
        p.color = grad->stops.back();
        return p;
      }
      p.kind = RtPaint::Kind::RadialGradient;
    } else {
      grad->x1 = coord("x1", Axis::X, 0);
      grad->y1 = coord("y1", Axis::Y, 0);
      grad->x2 = coord("x2", Axis::X, 1);
      grad->y2 = coord("y2", Axis::Y, 0);
      p.kind = RtPaint::Kind::LinearGradient;
    }
    if (user_space) {
      grad->transform = gt;
    } else {
      // Box units can't be mapped onto a box with no width or height, so the paint is dropped. A
      // horizontal line has a box of height 0, for example, and gets no stroke from such a
      // gradient.
      if (!bbox || !(bbox->width() > 0) || !(bbox->height() > 0)) return std::nullopt;
      SvgMatrix unit{bbox->width(), 0, 0, bbox->height(), bbox->left, bbox->top};
      // The gradient's own transform acts first, in the unit square, and the result is then
      // stretched onto the shape's box. In the other order a rotation would not be stretched along
      // with the box.
      grad->transform = svg_multiply(unit, gt);
    }
    p.gradient = std::move(grad);
    return p;
  }

  // --- geometry --------------------------------------------------------------------------

  std::optional<RtPathData> shape_geometry(uint32_t node, const SvgStyle& st, const Viewport& vp) const {
    const std::string& name = doc_.nodes[node].local;
    // Builds the outline in the element's own user space, before any transform. No value means
    // that there is nothing to draw: an unknown element, a size that isn't positive, or missing
    // path data or points.
    RtPathData d;
    auto len = [&](std::string_view a, Axis axis, double fb = 0) { return length(node, a, axis, st, vp, fb); };
    // rx and ry of rectangles and ellipses: a missing or negative one takes the other's value.
    auto radii = [&]() {
      // The fallback of -1 lets an unreadable radius go the way of a negative one and be reset.
      // After the two copies either both radii are set or neither is, which is why the ellipse
      // branch tests only rx before it reads both.
      std::optional<double> rx, ry;
      if (attr(node, "rx")) rx = len("rx", Axis::X, -1);
      if (attr(node, "ry")) ry = len("ry", Axis::Y, -1);
      if (rx && *rx < 0) rx.reset();
      if (ry && *ry < 0) ry.reset();
      if (!rx) rx = ry;
      if (!ry) ry = rx;
      return std::pair{rx, ry};
    };
    if (name == "path") {
      auto v = attr(node, "d");
      if (!v) return std::nullopt;
      d = rt_path_from_data(*v);
    } else if (name == "rect") {
      double x = len("x", Axis::X), y = len("y", Axis::Y), w = len("width", Axis::X), h = len("height", Axis::Y);
      if (!(w > 0) || !(h > 0)) return std::nullopt;
      auto [rx, ry] = radii();
      // A radius is held to half the side so that opposite corners can't overlap: rx 30 on a
      // rectangle 40 wide becomes 20. If either radius ends at 0, the corners are plain.
      double r1 = std::min(rx.value_or(0), w / 2), r2 = std::min(ry.value_or(0), h / 2);
      if (r1 > 0 && r2 > 0) {
        const double k = 0.5522847498307936;
        rt_push(d, SegmentVerb::Move, {x + r1, y});
        rt_push(d, SegmentVerb::Line, {x + w - r1, y});
        // The outline runs clockwise on screen, from the end of the top left corner. Each corner's
        // control points lie k of the radius from the ends of the curve towards the corner point,
        // so with a radius of 10 they are about 5.52 away from where the straight side stops.
        rt_push(d, SegmentVerb::Cubic, {x + w - r1 + r1 * k, y, x + w, y + r2 - r2 * k, x + w, y + r2});
        rt_push(d, SegmentVerb::Line, {x + w, y + h - r2});
        rt_push(d, SegmentVerb::Cubic, {x + w, y + h - r2 + r2 * k, x + w - r1 + r1 * k, y + h, x + w - r1, y + h});
        rt_push(d, SegmentVerb::Line, {x + r1, y + h});
        rt_push(d, SegmentVerb::Cubic, {x + r1 - r1 * k, y + h, x, y + h - r2 + r2 * k, x, y + h - r2});
        rt_push(d, SegmentVerb::Line, {x, y + r2});
        rt_push(d, SegmentVerb::Cubic, {x, y + r2 - r2 * k, x + r1 - r1 * k, y, x + r1, y});
        rt_push(d, SegmentVerb::Close, {});
      } else {
        rt_push(d, SegmentVerb::Move, {x, y});
        rt_push(d, SegmentVerb::Line, {x + w, y});
        rt_push(d, SegmentVerb::Line, {x + w, y + h});
        rt_push(d, SegmentVerb::Line, {x, y + h});
        rt_push(d, SegmentVerb::Close, {});
      }
    } else if (name == "circle") {
      double r = len("r", Axis::Other);
      if (!(r > 0)) return std::nullopt;
      rt_add_ellipse(d, len("cx", Axis::X), len("cy", Axis::Y), r, r);
    } else if (name == "ellipse") {
      auto [rx, ry] = radii();
      if (!rx || !(*rx > 0) || !(*ry > 0)) return std::nullopt;
      rt_add_ellipse(d, len("cx", Axis::X), len("cy", Axis::Y), *rx, *ry);
    } else if (name == "line") {
      rt_push(d, SegmentVerb::Move, {len("x1", Axis::X), len("y1", Axis::Y)});
      rt_push(d, SegmentVerb::Line, {len("x2", Axis::X), len("y2", Axis::Y)});
    } else if (name == "polyline" || name == "polygon") {
      auto v = attr(node, "points");
      if (!v) return std::nullopt;
      size_t pos = 0;
      // Reading stops at the first point that can't be read and keeps those before it. The first
      // point opens the path and the later ones draw lines; fewer than two points draw nothing.
      while (auto pt = read_point_at(*v, pos)) {
        rt_push(d, d.segments.empty() ? SegmentVerb::Move : SegmentVerb::Line, {pt->first, pt->second});
      }
      if (d.segments.size() < 2) return std::nullopt;
      if (name == "polygon") rt_push(d, SegmentVerb::Close, {});
    } else {
      return std::nullopt;
    }
    // A path needs at least one drawing segment.
    bool draws = false;
    for (const auto& s : d.segments) draws = draws || (s.verb != SegmentVerb::Move);
    if (!draws) return std::nullopt;
    return d;
  }

  // --- structure -------------------------------------------------------------------------

  static bool needs_group(const SvgStyle& st) {
    // These properties act on an element's finished picture, so they need a group around it. Fill
    // and stroke opacity aren't among them, as they travel with the paint.
    return st.opacity != 1 || st.clip_path || st.has_mask || st.has_filter || st.isolate ||
           st.blend != BlendMode::Normal;
  }

  // Builds a clip path anew for each use of it, because box units depend on the referencing
  // element's box. The result is null when the id names no clipPath or when box units meet a box
  // without width or height.
  std::shared_ptr<const RtClipPath> clip_path(const std::string& id, const SvgStyle& referencing_style,
                                              const std::optional<SvgRect>& bbox, const Viewport& vp, int depth) {
    auto it = ids_.find(id);
    if (it == ids_.end() || doc_.nodes[it->second].local != "clipPath") return nullptr;
    const uint32_t node = it->second;
    if (depth > 32) return nullptr;
    auto clip = std::make_shared<RtClipPath>();
    SvgStyle st = compute(node, referencing_style);
    clip->transform = st.transform;
    if (attr(node, "clipPathUnits").value_or("") == "objectBoundingBox") {
      if (!bbox || !(bbox->width() > 0) || !(bbox->height() > 0)) return nullptr;
      // The box mapping goes inside the clip path's own transform: the content is first stretched
      // from the unit square onto the box and then transformed.
      clip->transform = svg_multiply(clip->transform, SvgMatrix{bbox->width(), 0, 0, bbox->height(), bbox->left, bbox->top});
    }
    if (st.clip_path) {
      clip->clip = clip_path(*st.clip_path, st, bbox, vp, depth + 1);
    }
    // The content starts from an identity matrix because the clip path carries its own transform,
    // separate from that of the clipped element.
    Context ctx{vp, SvgMatrix{}, depth + 1};
    // Clip paths nest, through their own clip-path or that of a shape inside, so the former value
    // is put back. Setting it to false instead would make the rest of an outer clip path build as
    // ordinary content.
    const bool was_in_clip = in_clip_;
    in_clip_ = true;
    build_children(node, st, ctx, clip->root);
    in_clip_ = was_in_clip;
    clip->root.layer_bounds = bounds_of(clip->root);
    return clip;
  }

  // Tree-coordinate bounds taken back into a user space whose transform is `abs`.
  static std::optional<SvgRect> user_bounds(const SvgRect& r, const SvgMatrix& abs) {
    if (!r.valid()) return std::nullopt;
    const double det = abs.a * abs.d - abs.b * abs.c;
    // A transform that flattens the content, such as a scale by 0, has no inverse, so there is no
    // box in user space to report.
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const SvgMatrix inv{abs.d / det, -abs.b / det, -abs.c / det, abs.a / det, (abs.c * abs.f - abs.d * abs.e) / det,
                        (abs.b * abs.e - abs.a * abs.f) / det};
    return transform_rect(r, inv);
  }

  // The bounds of a node's content in tree coordinates.
  static std::optional<SvgRect> node_bounds(const RtNode& n) {
    // A group answers with the bounds stored in it, which is why layer_bounds are set before a
    // group is moved into its parent.
    if (auto* g = std::get_if<std::unique_ptr<RtGroup>>(&n)) {
      if ((*g)->layer_bounds.valid()) return (*g)->layer_bounds;
      return std::nullopt;
    }
    if (auto* p = std::get_if<RtPath>(&n)) {
      return transform_rect(p->stroke ? p->stroke_bbox : p->bbox, p->abs_transform);
    }
    return std::nullopt;
  }

  // With no child that has bounds, the result is an inverted rectangle meant to fail valid(), so
  // an empty group adds nothing to its parent. A rectangle of zeros would instead pull the origin
  // into the bounds.
  static SvgRect bounds_of(const RtGroup& g) {
    std::optional<SvgRect> r;
    for (const RtNode& c : g.children) {
      if (auto b = node_bounds(c)) r = r ? union_rect(*r, *b) : *b;
    }
    return r.value_or(SvgRect{0, 0, -1, -1});
  }

  // Adds one path to the parent, wrapped in a group only if a layer property asks for it. A hidden
  // shape is still added, with visible unset, and so still counts towards the bounds.
  void build_shape(uint32_t node, const SvgStyle& st, const Context& ctx, RtGroup& parent) {
    auto geometry = shape_geometry(node, st, ctx.vp);
    if (!geometry) return;
    RtPath path;
    path.data = std::move(*geometry);
    path.visible = st.visible;
    path.rendering = st.rendering;
    path.stroke_first = st.stroke_first;
    auto tight = rt_tight_bounds(path.data);
    path.bbox = tight.value_or(SvgRect{});
    const bool wrap = needs_group(st);
    SvgMatrix abs = svg_multiply(ctx.abs, st.transform);
    path.abs_transform = abs;
    // In a clip path only the outline matters, so the shape's own fill, stroke and opacities of
    // paint are ignored. It gets a plain fill with clip_rule in place of fill_rule.
    if (in_clip_) {
      RtFill fill;
      fill.paint.kind = RtPaint::Kind::Color;
      fill.rule = st.clip_rule;
      path.fill = fill;
    } else {
      // Both paints receive the box of the bare outline, without the stroke's width, so a gradient
      // in box units lines up across fill and stroke.
      if (auto p = paint(st.fill, st.fill_opacity, st, tight, ctx.vp)) path.fill = RtFill{*p, st.fill_rule};
      if (auto p = paint(st.stroke, st.stroke_opacity, st, tight, ctx.vp)) {
        RtStroke s;
        s.paint = *p;
        s.width = to_user(st.stroke_width, st.font_size, base_of(Axis::Other, ctx.vp));
        s.miter_limit = st.miter;
        s.join = st.join;
        s.cap = st.cap;
        double sum = 0;
        bool bad = false;
        for (const SvgLength& l : st.dash) {
          double v = to_user(l, st.font_size, base_of(Axis::Other, ctx.vp));
          if (v < 0 || !std::isfinite(v)) bad = true;
          s.dash.push_back(v);
          sum += v;
        }
        // A negative or non-finite entry, or a sum that isn't positive, discards the whole pattern
        // and the stroke is drawn solid.
        if (bad || !(sum > 0)) s.dash.clear();
        // Dashes and gaps have to pair up, so an odd list is repeated: 5 3 2 becomes 5 3 2 5 3 2.
        // The copy is needed because a vector can't insert a range of itself. The loop below
        // relies on the even count when it reads i + 1.
        if (s.dash.size() % 2 == 1) {
          std::vector<double> twice = s.dash;
          s.dash.insert(s.dash.end(), twice.begin(), twice.end());
        }
        // A dash of length 0 still shows its caps; the rasteriser's stroker drops segments of
        // no length, so such dashes get a length far below a pixel.
        if (st.cap != LineCap::Butt) {
          for (size_t i = 0; i < s.dash.size(); i += 2) {
            // The length follows the gap after it: a gap of 4 gives 0.004, and a gap of 0 gives
            // 1e-6.
            if (s.dash[i] == 0) s.dash[i] = 1e-3 * std::max(s.dash[i + 1], 1e-3);
          }
        }
        s.dash_offset = to_user(st.dash_offset, st.font_size, base_of(Axis::Other, ctx.vp));
        if (s.width > 0) path.stroke = std::move(s);
      }
    }
    // A shape with neither fill nor stroke is dropped here and so has no part in its parent's
    // bounds.
    if (!path.fill && !path.stroke) return;
    if (path.stroke) {
      path.stroke_bbox = stroke_bounds(path.data, *path.stroke).value_or(path.bbox);
      // The union keeps the outline inside the stroke's box, whatever stroke_bounds reports for
      // it.
      path.stroke_bbox = union_rect(path.stroke_bbox, path.bbox);
    } else {
      path.stroke_bbox = path.bbox;
    }
    if (!wrap) {
      parent.children.push_back(std::move(path));
      return;
    }
    auto g = std::make_unique<RtGroup>();
    // The group repeats the path's matrix. As transforms aren't relative to the parent, this
    // doesn't apply it twice; it gives the clip path of the group its user space.
    g->abs_transform = abs;
    apply_layer(*g, st, tight, ctx);
    g->children.emplace_back(std::move(path));
    g->layer_bounds = bounds_of(*g);
    parent.children.push_back(std::move(g));
  }

  // Copies the layer properties of a style onto a group. The box has to be in the element's own
  // user space, since the clip path may be measured against it.
  void apply_layer(RtGroup& g, const SvgStyle& st, const std::optional<SvgRect>& bbox, const Context& ctx) {
    g.opacity = st.opacity;
    g.isolate = st.isolate;
    g.blend = st.blend;
    g.has_mask = st.has_mask;
    g.has_filters = st.has_filter;
    if (st.clip_path) {
      g.clip = clip_path(*st.clip_path, st, bbox, ctx.vp, ctx.depth);
      // A reference to nothing usable clips everything away.
      if (!g.clip) g.clip = std::make_shared<RtClipPath>();
    }
  }

  // A group for a container element (g, a, svg, use, symbol content).
  void build_container(uint32_t node, const SvgStyle& st, const Context& ctx, RtGroup& parent,
                       const SvgMatrix& extra, std::optional<SvgRect> viewport_clip, std::optional<uint32_t> content,
                       const Viewport& inner_vp) {
    if (ctx.depth > kMaxDepth) return;
    // Up to three groups are nested, from the outside in: outer with the layer properties, clipped
    // with the viewport's clip, and inner with the viewport's transform and the children.
    SvgMatrix abs = svg_multiply(ctx.abs, st.transform);
    auto outer = std::make_unique<RtGroup>();
    outer->abs_transform = abs;
    std::unique_ptr<RtGroup> clipped;
    if (viewport_clip) {
      // The viewport clip sits in the element's user space; the content below it also carries
      // the viewport's own transform.
      clipped = std::make_unique<RtGroup>();
      clipped->abs_transform = abs;
      auto clip = std::make_shared<RtClipPath>();
      RtPath rect;
      rt_push(rect.data, SegmentVerb::Move, {viewport_clip->left, viewport_clip->top});
      rt_push(rect.data, SegmentVerb::Line, {viewport_clip->right, viewport_clip->top});
      rt_push(rect.data, SegmentVerb::Line, {viewport_clip->right, viewport_clip->bottom});
      rt_push(rect.data, SegmentVerb::Line, {viewport_clip->left, viewport_clip->bottom});
      rt_push(rect.data, SegmentVerb::Close, {});
      rect.bbox = rect.stroke_bbox = *viewport_clip;
      RtFill fill;
      rect.fill = fill;
      clip->root.children.emplace_back(std::move(rect));
      clip->root.layer_bounds = *viewport_clip;
      clipped->clip = clip;
    }
    SvgMatrix inner_abs = svg_multiply(abs, extra);
    auto inner = std::make_unique<RtGroup>();
    inner->abs_transform = inner_abs;
    Context inner_ctx{inner_vp, inner_abs, ctx.depth + 1};
    build_children(content.value_or(node), st, inner_ctx, *inner);
    // A container whose children all came to nothing leaves no trace in the tree, so its layer
    // properties aren't worked out either.
    if (inner->children.empty()) return;
    inner->layer_bounds = bounds_of(*inner);
    RtNode content_node = std::move(inner);
    if (clipped) {
      clipped->children.push_back(std::move(content_node));
      clipped->layer_bounds = bounds_of(*clipped);
      content_node = std::move(clipped);
    }
    if (needs_group(st)) {
      // The object bounding box of the group in its own user space.
      std::optional<SvgRect> bbox;
      // The bounds are in tree coordinates and are taken back through abs, the element's transform
      // without the viewport's own mapping in extra.
      if (auto b = node_bounds(content_node)) bbox = user_bounds(*b, abs);
      apply_layer(*outer, st, bbox, ctx);
    }
    outer->children.push_back(std::move(content_node));
    outer->layer_bounds = bounds_of(*outer);
    parent.children.push_back(std::move(outer));
  }

  // Sends an element to the builder for its kind. Those returned on at once are drawn only through
  // a reference or never; a symbol, for example, is reached from use through build_viewport.
  void build_element(uint32_t node, const SvgStyle& parent_style, const Context& ctx, RtGroup& parent) {
    const std::string& name = doc_.nodes[node].local;
    if (name == "defs" || name == "symbol" || name == "clipPath" || svg_is_gradient(name) || name == "stop" ||
        name == "style" || name == "title" || name == "desc" || name == "metadata") {
      return;
    }
    SvgStyle st = compute(node, parent_style);
    // An element that isn't displayed takes its whole subtree with it, unlike a hidden one, which
    // is still built.
    if (!st.display) return;
    if (in_clip_) {
      // Clip content: shapes, and use elements that reference shapes.
      if (name == "use") {
        auto target = use_target(node);
        if (!target) return;
        const std::string& tn = doc_.nodes[*target].local;
        // Containers and further use elements are refused as targets here, so a use inside a clip
        // path can't lead on to another one, and this branch needs no use stack.
        if (tn == "g" || tn == "svg" || tn == "symbol" || tn == "use" || tn == "a") return;
        SvgMatrix move{1, 0, 0, 1, length(node, "x", Axis::X, st, ctx.vp, 0), length(node, "y", Axis::Y, st, ctx.vp, 0)};
        Context inner{ctx.vp, svg_multiply(svg_multiply(ctx.abs, st.transform), move), ctx.depth + 1};
        SvgStyle cleared = st;
        // The use's transform is already part of the inner context, so it is cleared in the style
        // handed down as the parent.
        cleared.transform = SvgMatrix{};
        build_element(*target, cleared, inner, parent);
        return;
      }
      if (name == "g" || name == "a" || name == "svg" || name == "text" || name == "image") return;
      build_shape(node, st, ctx, parent);
      return;
    }
    if (name == "g" || name == "a") {
      build_container(node, st, ctx, parent, SvgMatrix{}, std::nullopt, std::nullopt, ctx.vp);
      return;
    }
    if (name == "svg") {
      // Passing the same node twice marks a plain nested svg, whose own x and y count. Through a
      // use the two nodes differ.
      build_viewport(node, node, st, ctx, parent, std::nullopt, std::nullopt);
      return;
    }
    if (name == "use") {
      auto target = use_target(node);
      if (!target || ctx.depth > kMaxDepth) return;
      if (use_stack_.size() > 64) return;
      // use_target refuses only ancestors in the document, so a loop over two groups gets past it:
      // a holds a use of b, and b holds a use of a. The stack of open targets stops the second
      // visit to b.
      for (uint32_t open : use_stack_) {
        if (open == *target) return;  // a cycle; the audit refuses these first
      }
      const std::string& tn = doc_.nodes[*target].local;
      double x = length(node, "x", Axis::X, st, ctx.vp, 0), y = length(node, "y", Axis::Y, st, ctx.vp, 0);
      use_stack_.push_back(*target);
      if (tn == "symbol" || tn == "svg") {
        // These stay unset when the use has no such attribute, so that the size of the target
        // itself applies.
        std::optional<double> w, h;
        if (attr(node, "width")) w = length(node, "width", Axis::X, st, ctx.vp, 0);
        if (attr(node, "height")) h = length(node, "height", Axis::Y, st, ctx.vp, 0);
        SvgStyle with_move = st;
        with_move.transform = svg_multiply(st.transform, SvgMatrix{1, 0, 0, 1, x, y});
        build_viewport(*target, node, with_move, ctx, parent, w, h);
      } else {
        // The use becomes a group translated by (x, y) whose child is the referenced element.
        SvgStyle group_style = st;
        group_style.transform = svg_multiply(st.transform, SvgMatrix{1, 0, 0, 1, x, y});
        build_use_group(*target, group_style, ctx, parent);
      }
      use_stack_.pop_back();
      return;
    }
    if (name == "text" || name == "tspan" || name == "image") return;
    build_shape(node, st, ctx, parent);
  }

  // The use's own group holds the target, built with the use's style as parent. A second group
  // goes around it only when the use has layer properties, and nothing is added if the target
  // draws nothing.
  void build_use_group(uint32_t target, const SvgStyle& st, const Context& ctx, RtGroup& parent) {
    SvgMatrix abs = svg_multiply(ctx.abs, st.transform);
    auto g = std::make_unique<RtGroup>();
    g->abs_transform = abs;
    Context inner{ctx.vp, abs, ctx.depth + 1};
    SvgStyle inherited = st;
    build_element(target, inherited, inner, *g);
    if (g->children.empty()) return;
    g->layer_bounds = bounds_of(*g);
    RtNode content = std::move(g);
    if (needs_group(st)) {
      auto outer = std::make_unique<RtGroup>();
      outer->abs_transform = abs;
      std::optional<SvgRect> bbox;
      apply_layer(*outer, st, node_bounds(content), ctx);
      (void)bbox;
      outer->children.push_back(std::move(content));
      outer->layer_bounds = bounds_of(*outer);
      content = std::move(outer);
    }
    parent.children.push_back(std::move(content));
  }

  // A nested svg element or a symbol (through `use_node`): a new viewport.
  void build_viewport(uint32_t element, uint32_t use_node, const SvgStyle& st, const Context& ctx, RtGroup& parent,
                      std::optional<double> use_w, std::optional<double> use_h) {
    const bool symbol = doc_.nodes[element].local == "symbol";
    double x = 0, y = 0;
    if (!symbol && element == use_node) {
      x = length(element, "x", Axis::X, st, ctx.vp, 0);
      y = length(element, "y", Axis::Y, st, ctx.vp, 0);
    }
    // A size on the use comes before the element's own, and with neither the whole current
    // viewport is filled. A size that isn't positive draws nothing.
    double w = use_w ? *use_w : length(element, "width", Axis::X, st, ctx.vp, ctx.vp.w);
    double h = use_h ? *use_h : length(element, "height", Axis::Y, st, ctx.vp, ctx.vp.h);
    if (!attr(element, "width") && !use_w) w = ctx.vp.w;
    if (!attr(element, "height") && !use_h) h = ctx.vp.h;
    if (!(w > 0) || !(h > 0)) return;
    SvgStyle element_style = element == use_node ? st : compute(element, st);
    if (element != use_node) {
      // The use's transform and layer properties stay on the use; the symbol's own apply inside.
      element_style.transform = st.transform;
      // One group carries both opacities, so they multiply: 0.5 on the use and 0.4 on the symbol
      // give 0.2.
      element_style.opacity = st.opacity * (element_style.opacity);
      if (!element_style.clip_path) element_style.clip_path = st.clip_path;
    }
    SvgMatrix extra{1, 0, 0, 1, x, y};
    Viewport inner{w, h};
    if (auto v = attr(element, "viewBox")) {
      if (auto vb = read_view_box(*v)) {
        SvgAspectRatio ar;
        if (auto p = attr(element, "preserveAspectRatio")) ar = read_aspect_ratio(*p).value_or(ar);
        // The viewBox is mapped onto the area first and the result is then moved to x and y.
        // Percentages below refer to the viewBox's size from here on.
        extra = svg_multiply(extra, view_box_transform(*vb, ar, w, h));
        inner = {vb->w, vb->h};
      }
    }
    std::optional<SvgRect> clip;
    // The clip is the area in the element's user space, before the viewBox mapping, so it takes w
    // and h and not the viewBox's numbers.
    if (!element_style.overflow_visible) clip = SvgRect{x, y, x + w, y + h};
    build_container(element, element_style, ctx, parent, extra, clip, element, inner);
  }

  // Accepts only #id with at least one character after the sign. Unlike href_target it takes an
  // element of any kind, so callers look at the name themselves.
  std::optional<uint32_t> use_target(uint32_t node) const {
    auto h = attr(node, "href");
    if (!h || h->size() < 2 || (*h)[0] != '#') return std::nullopt;
    auto it = ids_.find(std::string(h->substr(1)));
    if (it == ids_.end()) return std::nullopt;
    // A use may not reference its own ancestor.
    for (uint32_t p = node; p != xml::kNoNode; p = doc_.nodes[p].parent) {
      if (p == it->second) return std::nullopt;
    }
    return it->second;
  }

  // Children are added in document order, so later ones come later in the group. Text nodes and
  // the like are passed over.
  void build_children(uint32_t node, const SvgStyle& st, const Context& ctx, RtGroup& group) {
    if (ctx.depth > kMaxDepth) return;
    for (uint32_t c = doc_.nodes[node].first_child; c != xml::kNoNode; c = doc_.nodes[c].next_sibling) {
      if (doc_.is_element(c)) build_element(c, st, ctx, group);
    }
  }

  const xml::XmlNsDocument& doc_;
  const SvgBuildOptions& options_;
  std::unordered_map<std::string, uint32_t> ids_;
  // Finished stop lists by gradient node, filled by paint when a gradient is first used.
  std::unordered_map<uint32_t, std::vector<RtStop>> stops_;
  SvgCascade cascade_;
  // The targets of the use elements being built, outermost first. Each push in build_element is
  // matched by a pop once the target is done, so siblings can use the same target again.
  std::vector<uint32_t> use_stack_;
  // Set while the content of a clip path is built; it changes both which elements are accepted and
  // how shapes are filled.
  bool in_clip_ = false;
};

}  // namespace

// The result is a refusal only when the document's root is missing or isn't an svg element.
// References that lead nowhere and unreadable values don't refuse the picture; they fall back to a
// default or leave something undrawn.
std::variant<RtTree, SvgRefusal> svg_build_tree(const xml::XmlNsDocument& doc, const SvgBuildOptions& options) {
  Builder builder(doc, options);
  return builder.run();
}

}  // namespace qp::svg
