#include "render/shape_style.h"

#include <algorithm>
#include <cmath>

#include "parse/style/color_resolve.h"
#include "parse/style/fill_reference.h"
#include "render/scene_builder.h"

namespace qp::render {
namespace {

struct NodeStyle {
  const model::ShapeStyle* style = nullptr;
  const model::ShapeFill* fill = nullptr;
  const model::ShapeOutline* outline = nullptr;
  bool takes_part = false;  // shapes and pictures only
};

NodeStyle node_style(const model::ShapeNode* node) {
  NodeStyle s;
  if (!node) return s;
  if (const model::Shape* shape = node->shape()) {
    s = NodeStyle{shape->style ? &*shape->style : nullptr, shape->fill ? &*shape->fill : nullptr,
                  shape->outline ? &*shape->outline : nullptr, true};
  } else if (const model::Picture* pic = node->picture()) {
    s = NodeStyle{pic->style ? &*pic->style : nullptr, pic->fill ? &*pic->fill : nullptr,
                  pic->outline ? &*pic->outline : nullptr, true};
  }
  return s;
}

}  // namespace

std::optional<model::ShapeFill> scene_resolve_fill(SceneChain chain, const model::ThemeFormatScheme& scheme,
                                                   const model::Theme& theme) {
  for (size_t i = 0; i < chain.size(); ++i) {
    const NodeStyle s = node_style(chain[i]);
    if (!s.takes_part) continue;
    if (s.style && s.style->fillDisabled) return model::ShapeFill{model::FillType::None, std::nullopt, std::nullopt};
    if (s.fill) return *s.fill;
    // The shape's own style reference outranks what the placeholders it inherits from say: a
    // layout's noFill must not wipe out the fill the slide's shape asks for through its style.
    if (i == 0 && s.style && s.style->fill) {
      return parse::shape_fill_reference_resolve(scheme, *s.style->fill, &theme);
    }
  }
  for (const model::ShapeNode* node : chain) {
    const NodeStyle s = node_style(node);
    if (s.takes_part && s.style && s.style->fill) {
      return parse::shape_fill_reference_resolve(scheme, *s.style->fill, &theme);
    }
  }
  return std::nullopt;
}

std::optional<DisplayPaint> scene_fill_paint(const std::optional<model::ShapeFill>& fill, const model::Theme& theme) {
  if (!fill || fill->type == model::FillType::None) return std::nullopt;
  if (fill->gradient) {
    if (auto paint = scene_gradient_paint(*fill->gradient, theme)) return paint;
  }
  std::optional<std::string> color = scene_color_text(fill->color ? &*fill->color : nullptr, theme);
  if (!color) return std::nullopt;
  return DisplayPaint::solid(std::move(*color));
}

std::optional<model::ShapeOutline> scene_resolve_outline(SceneChain chain, const model::ThemeFormatScheme& scheme,
                                                         const model::Theme& theme) {
  std::optional<model::ShapeOutline> acc;
  for (const model::ShapeNode* node : chain) {
    const NodeStyle s = node_style(node);
    if (!s.takes_part || !s.style || !s.style->line) continue;
    const model::StyleReference& ref = *s.style->line;
    if (ref.index == 0) {
      acc = model::ShapeOutline{};
      break;
    }
    std::optional<model::ColorValue> ref_color =
        parse::color_value_resolve_rgba(ref.color ? &*ref.color : nullptr, &theme);
    const size_t at = ref.index - 1;
    if (at >= scheme.lines.size() || !scheme.lines[at]) {
      acc = model::ShapeOutline{};
      acc->width = 9525;
      acc->color = ref_color;
      break;
    }
    model::ShapeOutline base = *scheme.lines[at];
    if (!base.width) base.width = 9525;
    const model::ColorValue* rc = ref_color ? &*ref_color : nullptr;
    if (base.color) base.color = parse::color_props_merge(&*base.color, rc);
    if (base.gradient) {
      for (model::GradientStop& stop : base.gradient->stops) {
        if (stop.color) stop.color = parse::color_props_merge(&*stop.color, rc);
      }
    }
    acc = std::move(base);
    break;
  }
  for (size_t i = chain.size(); i-- > 0;) {
    const NodeStyle s = node_style(chain[i]);
    if (!s.takes_part) continue;
    if (s.style && s.style->lineDisabled) acc = model::ShapeOutline{};
    if (s.outline) acc = scene_merge_outline(*s.outline, acc ? &*acc : nullptr);
  }
  return acc;
}

model::ShapeOutline scene_merge_outline(const model::ShapeOutline& own, const model::ShapeOutline* inherited) {
  model::ShapeOutline out = own;
  if (!inherited) return out;
  auto take = [](auto& member, const auto& fallback) {
    if (!member) member = fallback;
  };
  take(out.width, inherited->width);
  take(out.style, inherited->style);
  take(out.cap, inherited->cap);
  take(out.join, inherited->join);
  take(out.headEnd, inherited->headEnd);
  take(out.tailEnd, inherited->tailEnd);
  // Colour and gradient travel together: a line that sets either replaces both.
  if (!own.color && !own.gradient) {
    out.color = inherited->color;
    out.gradient = inherited->gradient;
  }
  return out;
}

bool scene_gradient_stops_equal(const model::GradientFill& a, const model::GradientFill& b) {
  if (a.stops.size() != b.stops.size()) return false;
  for (size_t i = 0; i < a.stops.size(); ++i) {
    if (!(a.stops[i].position == b.stops[i].position) || !(a.stops[i].color == b.stops[i].color)) return false;
  }
  return true;
}

bool scene_outline_equals(const model::ShapeOutline& a, const model::ShapeOutline& b) {
  if (a.gradient.has_value() != b.gradient.has_value()) return false;
  if (a.gradient && (a.gradient->type != b.gradient->type || !(a.gradient->angle == b.gradient->angle) ||
                     !scene_gradient_stops_equal(*a.gradient, *b.gradient))) {
    return false;
  }
  return a.width == b.width && a.color == b.color && a.style == b.style && a.cap == b.cap && a.join == b.join &&
         a.headEnd == b.headEnd && a.tailEnd == b.tailEnd;
}

std::optional<model::ShapeOutline> scene_record_outline(const std::optional<model::ShapeOutline>& record_outline,
                                                        const model::ShapeOutline* source_outline,
                                                        const std::optional<model::ShapeOutline>& chain_outline) {
  if (!record_outline) return chain_outline;
  if (source_outline && scene_outline_equals(*record_outline, *source_outline)) return chain_outline;
  if (scene_outline_equals(*record_outline, model::ShapeOutline{})) return model::ShapeOutline{};
  return scene_merge_outline(*record_outline, chain_outline ? &*chain_outline : nullptr);
}

std::optional<DisplayStroke> scene_stroke_from_outline(const std::optional<model::ShapeOutline>& outline,
                                                       const model::Theme& theme) {
  if (!outline) return std::nullopt;
  DisplayStroke stroke;
  if (std::optional<std::string> solid = scene_color_text(outline->color ? &*outline->color : nullptr, theme)) {
    stroke.color = std::move(*solid);
  } else if (outline->gradient) {
    std::optional<DisplayPaint> paint = scene_gradient_paint(*outline->gradient, theme);
    if (!paint) return std::nullopt;
    stroke.color = std::get<DisplayPaint::Gradient>(paint->value).stops.front().color;
    stroke.paint = std::move(paint);
  } else {
    return std::nullopt;
  }
  stroke.width = 1.0f;
  if (outline->width && std::isfinite(*outline->width) && *outline->width >= 0) {
    stroke.width = static_cast<float>(*outline->width) / 9525.0f;
  }
  stroke.dashed = outline->style && *outline->style != "solid";
  stroke.join = outline->join;
  stroke.headEnd = scene_line_end(outline->headEnd, stroke.width);
  stroke.tailEnd = scene_line_end(outline->tailEnd, stroke.width);
  return stroke;
}

std::optional<DisplayLineEnd> scene_line_end(const std::optional<model::LineEnd>& end, float stroke_width) {
  if (!end || end->type == "none") return std::nullopt;
  static constexpr float kMinBase = 2.6456692f;
  const float base = std::isnan(stroke_width) ? kMinBase : std::max(stroke_width, kMinBase);
  auto factor = [](const std::optional<std::string>& size) {
    if (size && *size == "sm") return 2.0f;
    if (size && *size == "lg") return 5.0f;
    return 3.0f;
  };
  return DisplayLineEnd{end->type, factor(end->width) * base, factor(end->length) * base};
}

}  // namespace qp::render
