// What the save writes of a shape's own properties, counted from the shape as a change leaves it
// (deck/store/write_counts.h). The save writes a property into the shape's element when it
// differs from what the element was opened with, replacing the element's own markup of it; the
// count takes what the writer makes of the property at the most and leaves the element's old
// markup counted beside it, as opening counted it.
#include <algorithm>

#include "deck/snapshot.h"
#include "deck/store/baseline.h"
#include "deck/store/opening_place.h"
#include "deck/store/write_counts.h"
#include "model/shape_tree.h"
#include "xml/serializer.h"

namespace qp::deck {

WriteCounts ShapePropertyCounts::sum() const {
  WriteCounts out = transform;
  out += fill;
  out += outline;
  out += geometry;
  return out;
}

namespace {

// The longest number the writer writes in an attribute: a 64-bit integer with its sign.
constexpr uint64_t kNumberBytes = 20;
// The longest name of a colour's modifier elements ("lumMod", "lumOff", "satMod").
constexpr std::string_view kColorModifier = "lumMod";
// The longest name of the elements a shape's properties are written into ("spPr", "grpSpPr").
constexpr std::string_view kLongestContainer = "grpSpPr";

// Markup counted element by element as the serializer writes it (an element holding children as
// its start and end tags, one without as an empty tag), each element named with the part's
// longest namespace prefix; beside the counts, the most bytes the attributes of one element hold.
class Markup {
 public:
  explicit Markup(uint64_t prefix_bytes) : prefix_(prefix_bytes) {}

  Markup& element(std::string_view local, bool holds) {
    const uint64_t name = prefix_ + 1 + local.size();
    counts.events += holds ? 2 : 1;
    counts.xml_bytes += holds ? 2 * name + 5 : name + 3;
    attributes_ = 0;
    return *this;
  }
  // An attribute of the last element, ` name="value"` with the value escaped.
  Markup& text(std::string_view name, std::string_view value) {
    return attribute(name, value.size(), xml::xml_written_attribute_bytes(value));
  }
  // An attribute holding a number, after `lead` bytes of text that need no escaping.
  Markup& number(std::string_view name, uint64_t lead = 0) {
    return attribute(name, lead + kNumberBytes, lead + kNumberBytes);
  }

  // The element the property is written into, at the most made whole where the source left it
  // out (a shape element without properties): its start and end tags. Where the source left it
  // empty (a placeholder's bare properties element), "<name/>" becomes "<name></name>", which
  // this covers too.
  Markup& into_container() {
    counts.events += 2;
    counts.xml_bytes += 2 * (prefix_ + 1 + kLongestContainer.size()) + 5;
    return *this;
  }

  WriteCounts counts;
  uint64_t widest = 0;

 private:
  Markup& attribute(std::string_view name, uint64_t value, uint64_t written) {
    counts.text_bytes += name.size() + value;
    counts.xml_bytes += name.size() + 4 + written;
    attributes_ += name.size() + value;
    widest = std::max(widest, attributes_);
    return *this;
  }

  uint64_t prefix_;
  uint64_t attributes_ = 0;
};

// Whether the writer can write the colour: it names an RGB value or a scheme slot.
bool color_written(const model::ColorValue& c) { return c.rgb || c.themeColor; }

// srgbClr or schemeClr with its value, and an element for each modifier the colour holds.
void count_color(Markup& m, const model::ColorValue& c) {
  if (!color_written(c)) return;
  const uint64_t held = uint64_t{c.alpha.has_value()} + c.luminanceModulation.has_value() +
                        c.luminanceOffset.has_value() + c.saturationModulation.has_value() +
                        c.themeTint.has_value() + c.themeShade.has_value();
  // A scheme slot is written as its token, never longer than its name.
  m.element(c.rgb ? "srgbClr" : "schemeClr", held > 0).text("val", c.rgb ? *c.rgb : *c.themeColor);
  for (uint64_t i = 0; i < held; ++i) m.element(kColorModifier, false).number("val");
}

// gradFill: the stop list with a stop element and colour for each stop, then the shade element.
void count_gradient(Markup& m, const model::GradientFill& g) {
  m.element("gradFill", true);
  m.element("gsLst", !g.stops.empty());
  for (const model::GradientStop& stop : g.stops) {
    m.element("gs", true).number("pos");
    if (stop.color) count_color(m, *stop.color);
  }
  if (g.type == model::GradientType::Linear) {
    m.element("lin", false).number("ang").text("scaled", "1");
  } else {
    m.element("path", false).text("path", "circle");
  }
}

void count_fill(Markup& m, const model::ShapeFill& fill) {
  if (fill.type == model::FillType::None) {
    m.element("noFill", false);
  } else if (fill.type == model::FillType::Solid && fill.color) {
    m.element("solidFill", true);
    count_color(m, *fill.color);
  } else if (fill.type == model::FillType::Gradient && fill.gradient) {
    count_gradient(m, *fill.gradient);
  }
}

void count_line_end(Markup& m, std::string_view local, const model::LineEnd& end) {
  m.element(local, false).text("type", end.type);
  if (end.width) m.text("w", *end.width);
  if (end.length) m.text("len", *end.length);
}

// ln with its width and cap, its fill (a colour it can write, else its gradient), dash, join
// and line ends; an outline with nothing set holds an empty noFill.
void count_outline(Markup& m, const model::ShapeOutline& o) {
  m.element("ln", true);
  if (o == model::ShapeOutline{}) {
    m.element("noFill", false);
    return;
  }
  if (o.width) m.number("w");
  if (o.cap) m.text("cap", *o.cap);
  if (o.color && color_written(*o.color)) {
    m.element("solidFill", true);
    count_color(m, *o.color);
  } else if (o.gradient) {
    count_gradient(m, *o.gradient);
  }
  if (o.style) m.element("prstDash", false).text("val", *o.style);
  if (o.join) m.element(*o.join, false);
  if (o.headEnd) count_line_end(m, "headEnd", *o.headEnd);
  if (o.tailEnd) count_line_end(m, "tailEnd", *o.tailEnd);
}

// prstGeom with the preset's name, and the guide list the shape reads with, whole.
void count_geometry(Markup& m, const ShapeSnapshot& s) {
  m.element("prstGeom", true).text("prst", s.geometry.text());
  m.element("avLst", !s.adjustValues.empty());
  for (const auto& [name, value] : s.adjustValues) m.element("gd", false).text("name", name).number("fmla", 4);
}

// xfrm with its rotation and flips, its offset and extent.
void count_transform(Markup& m) {
  m.element("xfrm", true).number("rot").text("flipH", "1").text("flipV", "1");
  m.element("off", false).number("x").number("y");
  m.element("ext", false).number("cx").number("cy");
}

bool same_transform(const ShapeSnapshot& a, const ShapeSnapshot& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.rotationDeg == b.rotationDeg &&
         a.flipH == b.flipH && a.flipV == b.flipV;
}
bool same_fill(const ShapeSnapshot& a, const ShapeSnapshot& b) { return a.fill == b.fill; }
bool same_outline(const ShapeSnapshot& a, const ShapeSnapshot& b) { return a.outline == b.outline; }
bool same_geometry(const ShapeSnapshot& a, const ShapeSnapshot& b) {
  return a.geometry == b.geometry && a.adjustValues == b.adjustValues;
}

}  // namespace

bool deck_counts_shape(const DeckWriteCounts& counts, const std::string& id) {
  return counts.total && (!counts.reach || counts.reach->everything || counts.reach->shapes.count(id));
}

std::optional<ShapeCountRefusal> deck_stage_shape_count(DeckWriteCounts& counts, const xml::ParseLimits& limits,
                                                        const ShapeSnapshot& shape, const ShapeSnapshot* before,
                                                        const model::PptxPackage& package) {
  const std::string& id = shape.id;
  if (!deck_counts_shape(counts, id)) return std::nullopt;
  const auto kept = counts.shape_properties.find(id);
  const ShapePropertyCounts* held = kept != counts.shape_properties.end() ? &kept->second : nullptr;
  // The shape's properties as opened, each read when a property the change set is to be told
  // apart from it (an undo bringing a value back); a shape made later, or one whose source does
  // not read so, counts as new.
  const model::ShapeNode* opened = nullptr;
  bool found = false;
  std::optional<ShapeSnapshot> as_opened;
  const auto opened_read = [&](BaselineProperties which) -> const ShapeSnapshot* {
    if (!found) {
      found = true;
      opened = opening_node(&package, shape.id.view());
      if (opened && opened->common().id != shape.sourceId) opened = nullptr;
    }
    if (!opened) return nullptr;
    if (!as_opened) as_opened.emplace();
    return baseline_shape_properties(*opened, which, *as_opened) ? &*as_opened : nullptr;
  };
  ShapePropertyCounts out;
  std::optional<ShapeCountRefusal> refused;
  const auto property = [&](WriteCounts ShapePropertyCounts::*part, bool (*same)(const ShapeSnapshot&, const ShapeSnapshot&),
                            BaselineProperties which, const char* member, auto write) {
    // As the deck held it: counted as the deck counted it (as opening did, where no change has).
    if (before && same(*before, shape)) {
      if (held) out.*part = held->*part;
      return;
    }
    // A transform counts the same whatever it holds, so one the deck counted as written stays so;
    // any other property is told apart from the one opened, which the save does not write.
    if (part == &ShapePropertyCounts::transform && held && held->*part != WriteCounts{}) {
      out.*part = held->*part;
      return;
    }
    if (const ShapeSnapshot* was = opened_read(which); was && same(*was, shape)) return;
    Markup m(counts.prefix_bytes);
    write(m.into_container());
    out.*part = m.counts;
    if (auto why = refused ? std::nullopt : deck_attribute_bytes_excess(limits, m.widest)) {
      refused = ShapeCountRefusal{member, std::move(*why)};
    }
  };
  constexpr BaselineProperties kBox{true, false, false, false}, kGeometry{false, true, false, false},
      kFill{false, false, true, false}, kOutline{false, false, false, true};
  property(&ShapePropertyCounts::transform, &same_transform, kBox, "x", [](Markup& m) { count_transform(m); });
  property(&ShapePropertyCounts::fill, &same_fill, kFill, "fillJson", [&](Markup& m) {
    if (shape.fill) count_fill(m, *shape.fill);
  });
  property(&ShapePropertyCounts::outline, &same_outline, kOutline, "outlineJson", [&](Markup& m) {
    if (shape.outline) count_outline(m, *shape.outline);
  });
  property(&ShapePropertyCounts::geometry, &same_geometry, kGeometry, "adjustValuesJson",
           [&](Markup& m) { count_geometry(m, shape); });
  if (refused) return refused;
  // Counted as the deck counts it already (a shape moved again): nothing to adopt.
  if (held ? out == *held : out == ShapePropertyCounts{}) return std::nullopt;
  counts.staged_shape_properties[id] = out;
  return std::nullopt;
}

}  // namespace qp::deck
