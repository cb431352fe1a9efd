/*
 * Works out a shape's fill and outline from its chain of nodes and the theme's format scheme. Both
 * walks read each node through one small view, so shapes and pictures are handled alike and other
 * nodes are skipped. A fill is taken whole from a single node, whereas an outline is built up by
 * merging members from several nodes. The remaining functions compare outlines and lay a record's
 * outline over the chain's result.
 */
#include "style/shape_style.h"

#include "style/color_resolve.h"
#include "style/fill_reference.h"

namespace qp::style {
namespace {

// The pointers refer into the node, so a view is valid only while the node is unchanged.
struct ChainNodeStyle {
  const model::ShapeStyle* style = nullptr;
  const model::ShapeFill* fill = nullptr;
  const model::ShapeOutline* outline = nullptr;
  bool takes_part = false;  // shapes and pictures only
};

// A null node or another kind of node gives a view with takes_part false, which callers must check
// before reading on.
ChainNodeStyle chain_node_style(const model::ShapeNode* node) {
  ChainNodeStyle s;
  if (!node) return s;
  if (const model::Shape* shape = node->shape()) {
    s = ChainNodeStyle{shape->style ? &*shape->style : nullptr, shape->fill ? &*shape->fill : nullptr,
                       shape->outline ? &*shape->outline : nullptr, true};
  } else if (const model::Picture* pic = node->picture()) {
    s = ChainNodeStyle{pic->style ? &*pic->style : nullptr, pic->fill ? &*pic->fill : nullptr,
                       pic->outline ? &*pic->outline : nullptr, true};
  }
  return s;
}

}  // namespace

std::optional<model::ShapeFill> shape_chain_fill(ShapeChain chain, const model::ThemeFormatScheme& scheme,
                                                 const model::Theme& theme) {
  // First pass: explicit statements, nearest first. The exception for the style reference is tied
  // to position 0, so when that member is null or doesn't take part, the next node doesn't inherit
  // the privilege.
  for (size_t i = 0; i < chain.size(); ++i) {
    const ChainNodeStyle s = chain_node_style(chain[i]);
    if (!s.takes_part) continue;
    if (s.style && s.style->fillDisabled) return model::ShapeFill{model::FillType::None, std::nullopt, std::nullopt};
    if (s.fill) return *s.fill;
    // The shape's own style reference outranks what the placeholders it inherits from say: a
    // layout's noFill must not wipe out the fill the slide's shape asks for through its style.
    if (i == 0 && s.style && s.style->fill) {
      return shape_fill_reference_resolve(scheme, *s.style->fill, &theme);
    }
  }
  // Second pass, reached only when no node disabled or set a fill. Farther references wait until
  // here, so a master's explicit fill beats a layout's mere reference.
  for (const model::ShapeNode* node : chain) {
    const ChainNodeStyle s = chain_node_style(node);
    if (s.takes_part && s.style && s.style->fill) {
      return shape_fill_reference_resolve(scheme, *s.style->fill, &theme);
    }
  }
  return std::nullopt;
}

std::optional<model::ShapeOutline> shape_chain_outline(ShapeChain chain, const model::ThemeFormatScheme& scheme,
                                                       const model::Theme& theme) {
  std::optional<model::ShapeOutline> acc;
  // Only the nearest line reference counts: each branch below ends the loop, and references
  // farther away are not merged in.
  for (const model::ShapeNode* node : chain) {
    const ChainNodeStyle s = chain_node_style(node);
    if (!s.takes_part || !s.style || !s.style->line) continue;
    const model::StyleReference& ref = *s.style->line;
    // Index 0 gives an empty outline, not an absent one, and also keeps the subtraction below from
    // wrapping.
    if (ref.index == 0) {
      acc = model::ShapeOutline{};
      break;
    }
    std::optional<model::ColorValue> ref_color =
        color_value_resolve_rgba(ref.color ? &*ref.color : nullptr, &theme);
    const size_t at = ref.index - 1;
    // An index beyond the list or an empty entry still draws a line, in the reference colour. With
    // three lines, index 4 gives at = 3 and lands here.
    if (at >= scheme.lines.size() || !scheme.lines[at]) {
      acc = model::ShapeOutline{};
      acc->width = 9525;
      acc->color = ref_color;
      break;
    }
    model::ShapeOutline base = *scheme.lines[at];
    if (!base.width) base.width = 9525;
    const model::ColorValue* rc = ref_color ? &*ref_color : nullptr;
    // The merge returns a new value, so passing a pointer to the colour being assigned is fine.
    if (base.color) base.color = color_props_merge(&*base.color, rc);
    if (base.gradient) {
      for (model::GradientStop& stop : base.gradient->stops) {
        if (stop.color) stop.color = color_props_merge(&*stop.color, rc);
      }
    }
    acc = std::move(base);
    break;
  }
  // Counts down with an unsigned index: the test runs before the decrement takes effect, so three
  // nodes are visited as 2, 1, 0 and an empty chain not at all. Farthest first lets nearer members
  // win.
  for (size_t i = chain.size(); i-- > 0;) {
    const ChainNodeStyle s = chain_node_style(chain[i]);
    if (!s.takes_part) continue;
    // The reset must precede the node's own outline: a node with both keeps its own members but
    // inherits none.
    if (s.style && s.style->lineDisabled) acc = model::ShapeOutline{};
    if (s.outline) acc = outline_merge(*s.outline, acc ? &*acc : nullptr);
  }
  return acc;
}

model::ShapeOutline outline_merge(const model::ShapeOutline& own, const model::ShapeOutline* inherited) {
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

bool gradient_stops_equal(const model::GradientFill& a, const model::GradientFill& b) {
  if (a.stops.size() != b.stops.size()) return false;
  // Stops are compared by position in the list, so the same stops in another order are unequal.
  for (size_t i = 0; i < a.stops.size(); ++i) {
    if (!(a.stops[i].position == b.stops[i].position) || !(a.stops[i].color == b.stops[i].color)) return false;
  }
  return true;
}

bool outline_equals(const model::ShapeOutline& a, const model::ShapeOutline& b) {
  if (a.gradient.has_value() != b.gradient.has_value()) return false;
  // The presence check above means b has a gradient whenever a has one, so both can be
  // dereferenced.
  if (a.gradient && (a.gradient->type != b.gradient->type || !(a.gradient->angle == b.gradient->angle) ||
                     !gradient_stops_equal(*a.gradient, *b.gradient))) {
    return false;
  }
  return a.width == b.width && a.color == b.color && a.style == b.style && a.cap == b.cap && a.join == b.join &&
         a.headEnd == b.headEnd && a.tailEnd == b.tailEnd;
}

std::optional<model::ShapeOutline> outline_of_record(const model::ShapeOutline* record_outline,
                                                     const model::ShapeOutline* source_outline,
                                                     const std::optional<model::ShapeOutline>& chain_outline) {
  if (!record_outline) return chain_outline;
  // This test must come before the empty one: an empty record that equals an empty source yields
  // the chain's outline, while an empty record with a different source, or none, clears it.
  if (source_outline && outline_equals(*record_outline, *source_outline)) return chain_outline;
  // Merging an empty record would bring back every chain member, so it is returned as an empty
  // outline instead.
  if (outline_equals(*record_outline, model::ShapeOutline{})) return model::ShapeOutline{};
  // A record with only a width keeps that width and takes colour, dash and ends from the chain.
  return outline_merge(*record_outline, chain_outline ? &*chain_outline : nullptr);
}

}  // namespace qp::style
