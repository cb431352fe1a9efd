/*
 * Changes the box, fill, outline and adjust values of a slide's top-level shapes, and supplies the
 * checks and conversions those edits rest on, some of which the adding and moving edits use too. A
 * setter runs inside `deck_edit_change`: it checks its input, opens the transaction, finds the
 * record with `edited_shape`, reads the old value, writes the new one and returns both. The fill,
 * outline and adjust setters also demand a preset shape. The box setter instead calls
 * `deck_rewrite_shape_record` first, so that an inherited box is in the record before it is read
 * or changed.
 */
#include "deck/front/shape_edit.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"
#include "base/quote.h"
#include "deck/store/deck_snapshot.h"
#include "deck/door/change.h"
#include "deck/deck_try.h"
#include "deck/front/edit_values.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/source_shapes.h"
#include "deck/front/text_edit.h"
#include "geometry/adjust_pins.h"
#include "style/color_resolve.h"

namespace qp::deck {

namespace {

// Absolute value as an unsigned number. The negation is done after the cast because the smallest
// int64_t has no positive counterpart and negating it as signed would overflow; unsigned, it gives
// 2^63. For -5 the cast gives 2^64 - 5, and 0 minus that wraps to 5.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

EditError coordinate_error(int64_t v) {
  return EditError::invalid_geometry("coordinate " + i64_text(v) + " exceeds the safe range");
}

// Accepts "adj" and "adj1" to "adj32". A leading zero is refused, so "adj0" and "adj01" fail and
// no guide has two spellings; "adj33" passes the length test but fails the range at the end.
bool valid_guide_name(const std::string& name) {
  if (name == "adj") return true;
  if (name.size() < 4 || name.size() > 5 || name.compare(0, 3, "adj") != 0 || name[3] == '0') return false;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    // The length test leaves at most two digits, so this stays at 99 or below.
    n = n * 10 + (name[i] - '0');
  }
  return n >= 1 && n <= 32;
}

// Writes the size, and with `full` also the corner, rotation and flips; without it those entries
// keep what they hold. Nothing is range-checked here, so callers must have done that.
DeckStatus write_rect(crdt::Transaction& txn, crdt::Branch* map, const model::ShapeTransform& t, bool full) {
  QP_DECK_TRY(a, full ? deck_put_number(txn, map, "x", static_cast<double>(t.x)) : DeckStatus(Unit{}));
  QP_DECK_TRY(b, full ? deck_put_number(txn, map, "y", static_cast<double>(t.y)) : DeckStatus(Unit{}));
  QP_DECK_TRY(c, deck_put_number(txn, map, "width", static_cast<double>(t.width)));
  QP_DECK_TRY(d, deck_put_number(txn, map, "height", static_cast<double>(t.height)));
  if (full) {
    QP_DECK_TRY(e, deck_put_number(txn, map, "rotationDeg", t.rotationDeg));
    QP_DECK_TRY(f, deck_put_bool(txn, map, "flipH", t.flipH));
    QP_DECK_TRY(g, deck_put_bool(txn, map, "flipV", t.flipV));
  }
  return Unit{};
}

// The read-write lookups every shape edit starts with.
DeckResult<crdt::Branch*> edited_shape(DeckState& deck, std::string_view slide_id, std::string_view shape_id) {
  // Comes first, so a shape that is not at the slide's top level is refused before its record is
  // fetched. Unlike `placed_shape` in the adding and moving edits, this fills in no inherited box.
  QP_DECK_TRY(top, deck_require_top_level_shape(*deck.doc, slide_id, shape_id, deck_source(deck)));
  return deck_shape_map(*deck.doc, shape_id);
}

}  // namespace

// Corners may be negative down to -kMaxCoordinate, while width and height must lie between 1 and
// kMaxCoordinate. The sign of the size is tested before its range, so a negative width is reported
// as not positive, however large it is.
DeckStatus deck_check_shape_size(const ShapeRect& r) {
  if (magnitude(r.x) > kMaxCoordinate) return err(coordinate_error(r.x));
  if (magnitude(r.y) > kMaxCoordinate) return err(coordinate_error(r.y));
  if (r.width <= 0 || r.height <= 0) return err(EditError::invalid_geometry("shape width and height must be positive"));
  if (magnitude(r.width) > kMaxCoordinate) return err(coordinate_error(r.width));
  if (magnitude(r.height) > kMaxCoordinate) return err(coordinate_error(r.height));
  return Unit{};
}

// Takes exactly six hex digits with at most one "#" in front: "#12ab34" and "12ab34" pass, while
// "#1a3" and "##12ab34" fail. The error quotes the text as it was given.
DeckResult<model::ColorValue> parse_hex_color(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  bool ok = digits.size() == 6 && std::all_of(digits.begin(), digits.end(), [](char c) {
              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            });
  if (!ok) return err(EditError::invalid_geometry("color " + quote_identifier(text) + " must be a six-digit hex value"));
  model::ColorValue c;
  // The normalised form starts with a "#", which the model's colour is stored without.
  c.rgb = normalize_hex_color(digits).substr(1);
  return c;
}

// A missing colour is a valid request for an explicit None fill; a malformed one is an error.
DeckResult<model::ShapeFill> deck_solid_fill_from_color(const std::optional<std::string>& color) {
  model::ShapeFill fill;
  if (!color) {
    fill.type = model::FillType::None;
    return fill;
  }
  QP_DECK_TRY(c, parse_hex_color(*color));
  fill.type = model::FillType::Solid;
  fill.color = std::move(*c);
  return fill;
}

// Gives the colour reported in a `FillEdit`. A None fill and a fill that holds no single colour
// both come back as nullopt, so the report does not tell them apart.
std::optional<std::string> shape_fill_resolved_color(const model::ShapeFill& fill) {
  if (fill.type == model::FillType::None || !fill.color) return std::nullopt;
  return style::color_value_resolve(&*fill.color, nullptr);
}

// Lays the requested colour and width over a copy of the existing outline, so whatever the stroke
// does not mention is kept. The input is checked in full before `existing` is looked at, which
// lets a caller pass null just to validate.
DeckResult<model::ShapeOutline> shape_outline_from_stroke(const model::ShapeOutline* existing,
                                                          const ShapeStroke& stroke) {
  std::optional<model::ColorValue> color;
  if (stroke.color) {
    QP_DECK_TRY(c, parse_hex_color(*stroke.color));
    color = std::move(*c);
  }
  // Written as a negated range so that NaN and infinities are refused together with negative and
  // too large widths. Zero is allowed.
  if (stroke.widthPt && !(std::isfinite(*stroke.widthPt) && *stroke.widthPt >= 0 && *stroke.widthPt <= kMaxStrokePt)) {
    return err(EditError::invalid_geometry("stroke width " + f64_plain_text(*stroke.widthPt) +
                                           "pt is outside the safe range"));
  }
  // A stroke with neither colour nor width clears the line: the result is an empty outline, and
  // nothing of the existing one is kept.
  if (!stroke.color && !stroke.widthPt) return model::ShapeOutline{};
  model::ShapeOutline out = existing ? *existing : model::ShapeOutline{};
  // A colour replaces a gradient, since the line is to be drawn in that colour. A line without any
  // width gets one point, which a width in the same request overrides below.
  if (color) {
    out.color = std::move(color);
    out.gradient.reset();
    if (!out.width) out.width = kEmuPerPoint;
  } else if (!out.color && !out.gradient) {
    // A width alone on a line with no paint would have nothing to be drawn in, so the line becomes
    // black. An existing colour or gradient is kept.
    model::ColorValue black;
    black.rgb = "000000";
    out.color = black;
  }
  // The save writes a changed line's width in whole EMU: the outline keeps the width it will read
  // back, a width it kept from its file included.
  if (stroke.widthPt) out.width = *stroke.widthPt * kEmuPerPoint;
  // Must come after the change from points to EMU, because the grid is one EMU.
  if (out.width) out.width = value_on_unit_grid(*out.width, 1);
  return out;
}

// The reverse direction, for the before and after of a `StrokeEdit`. An outline without a colour,
// such as one with only a gradient, gives nullopt. The width is read from the stored EMU, so it
// can differ slightly from the points that were asked for.
std::optional<Stroke> stroke_from_outline(const model::ShapeOutline& outline) {
  if (!outline.color) return std::nullopt;
  auto c = style::color_value_resolve(&*outline.color, nullptr);
  if (!c) return std::nullopt;
  Stroke s{std::move(*c), std::nullopt};
  if (outline.width) s.width_pt = *outline.width / kEmuPerPoint;
  return s;
}

// Asks the shape's identity, which also takes the source package into account, and refuses every
// kind except Shape.
DeckStatus deck_require_preset_kind(const DeckState& deck, const crdt::Branch* shape_map, std::string_view shape_id) {
  if (deck_shape_identity(shape_map, std::string(shape_id), deck_source(deck)).kind != ShapeKind::Shape) {
    return err(EditError::invalid_geometry("only preset shapes support shape styling"));
  }
  return Unit{};
}

// Gives a record without a usable size the box it inherits. Success does not mean there is a box
// now: it is also returned, with nothing written, when the record already has one, when no package
// is held, and when no source matches. Callers must therefore read the rectangle again afterwards.
DeckStatus deck_rewrite_shape_record(DeckState& deck, crdt::Transaction& txn, std::string_view slide_id,
                                     std::string_view shape_id, crdt::Branch* shape_map) {
  QP_DECK_TRY(rect, deck_shape_rect(shape_map));
  // Both sides must be positive for the box to count as the shape's own; one zero side is enough
  // to look for an inherited box.
  if (rect->width > 0 && rect->height > 0) return Unit{};
  const ShapeIdentity identity = deck_shape_identity(shape_map, std::string(shape_id), deck_source(deck));
  const std::optional<model::Placeholder>& placeholder = identity.placeholder;
  const uint32_t source_id = identity.sourceId;
  QP_DECK_TRY(slide, deck_slide_map(*deck.doc, slide_id));
  // The source package is dereferenced from here on, so a deck that holds none has to leave first.
  if (!deck.held_package) return Unit{};
  const SlidePartPaths paths = deck_slide_part_paths(*deck_source(deck), slide_id, *slide);
  SlideLayoutContext ctx = slide_layout_and_master(*deck_source(deck), paths.source, paths.layout);
  // Everything the read-back of the box can refuse is checked before anything is written, so a
  // failed move or resize leaves no inherited box behind.
  auto refused = [](const model::ShapeTransform& t, bool full) -> std::optional<EditError> {
    const std::pair<const char*, int64_t> members[] = {{"x", t.x}, {"y", t.y}, {"width", t.width}, {"height", t.height}};
    for (const auto& [name, v] : members) {
      // Mirrors what `write_rect` writes for the same `full`: an out-of-range x is no reason to
      // refuse when just the size is copied. The two must be changed together.
      bool written = full || std::string_view(name) == "width" || std::string_view(name) == "height";
      if (written && magnitude(v) > kMaxCoordinate) return EditError::invalid_deck_state("invalid integer " + std::string(name));
    }
    return std::nullopt;
  };
  // First choice: a node found through the source id and placeholder supplies the whole transform,
  // with corner, rotation and flips.
  if (const model::ShapeNode* node = inherited_transform_source(ctx, source_id, placeholder ? &*placeholder : nullptr)) {
    const model::ShapeTransform& t = node->common().transform;
    if (auto e = refused(t, true)) return err(std::move(*e));
    return write_rect(txn, shape_map, t, true);
  }
  if (placeholder) {
    // Second choice, for placeholders: a match in the layout or master supplies the width and
    // height alone, and the record's x and y stay as they are.
    if (const model::ShapeNode* node = layout_master_placeholder_match(ctx.layout, ctx.master, *placeholder)) {
      const model::ShapeTransform& t = node->common().transform;
      if (auto e = refused(t, false)) return err(std::move(*e));
      return write_rect(txn, shape_map, t, false);
    }
  }
  return Unit{};
}

DeckResult<TransformEdit> deck_set_shape_rect(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                              std::string_view shape_id, const ShapeRect& rect) {
  return deck_edit_change<TransformEdit>(deck, origin, [&]() -> DeckResult<TransformEdit> {
    QP_DECK_TRY(size, deck_check_shape_size(rect));
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(map, edited_shape(deck, slide_id, shape_id));
    // Needed although the corner and size are overwritten below. It brings in inherited rotation
    // and flips, which would not be copied once the record has a size, and it makes `before` the
    // inherited box instead of an empty one.
    QP_DECK_TRY(rewritten, deck_rewrite_shape_record(deck, *txn, slide_id, shape_id, *map));
    QP_DECK_TRY(before, deck_shape_rect(*map));
    model::ShapeTransform t;
    t.x = rect.x;
    t.y = rect.y;
    t.width = rect.width;
    t.height = rect.height;
    QP_DECK_TRY(a, deck_put_number(*txn, *map, "x", static_cast<double>(t.x)));
    QP_DECK_TRY(b, deck_put_number(*txn, *map, "y", static_cast<double>(t.y)));
    // Writes just the size, since the corner is set above. A full write would reset the shape's
    // rotation and flips to the defaults in `t`.
    QP_DECK_TRY(c, write_rect(*txn, *map, t, false));
    return TransformEdit{std::string(slide_id), std::string(shape_id), *before, rect};
  });
}

DeckResult<FillEdit> deck_set_shape_fill(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                         std::string_view shape_id, const std::optional<std::string>& color) {
  return deck_edit_change<FillEdit>(deck, origin, [&]() -> DeckResult<FillEdit> {
    QP_DECK_TRY(fill, deck_solid_fill_from_color(color));
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(map, edited_shape(deck, slide_id, shape_id));
    QP_DECK_TRY(kind, deck_require_preset_kind(deck, *map, shape_id));
    QP_DECK_TRY(old, deck_shape_fill(*map));
    // Resolved before the new fill is put in its place. A record without a fill gives nullopt.
    std::optional<std::string> before = *old ? shape_fill_resolved_color(**old) : std::nullopt;
    QP_DECK_TRY(put, deck_put_fill_json(*txn, *map, *fill));
    return FillEdit{std::string(slide_id), std::string(shape_id), std::move(before), shape_fill_resolved_color(*fill)};
  });
}

DeckResult<StrokeEdit> deck_set_shape_stroke(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                             std::string_view shape_id, const ShapeStroke& stroke) {
  return deck_edit_change<StrokeEdit>(deck, origin, [&]() -> DeckResult<StrokeEdit> {
    // A trial run without an existing outline: it refuses a bad colour or width before the
    // transaction opens, and its result is dropped. The real merge below needs the stored outline,
    // which is read later.
    QP_DECK_TRY(valid, shape_outline_from_stroke(nullptr, stroke));
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(map, edited_shape(deck, slide_id, shape_id));
    QP_DECK_TRY(kind, deck_require_preset_kind(deck, *map, shape_id));
    QP_DECK_TRY(existing, deck_shape_outline(*map));
    std::optional<Stroke> before = *existing ? stroke_from_outline(**existing) : std::nullopt;
    QP_DECK_TRY(outline, shape_outline_from_stroke(*existing ? &**existing : nullptr, stroke));
    QP_DECK_TRY(put, deck_put_outline_json(*txn, *map, *outline));
    return StrokeEdit{std::string(slide_id), std::string(shape_id), std::move(before), stroke_from_outline(*outline)};
  });
}

DeckResult<AdjustEdit> deck_set_shape_adjust(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                             std::string_view shape_id, const model::AdjustValueMap& adjustments) {
  return deck_edit_change<AdjustEdit>(deck, origin, [&]() -> DeckResult<AdjustEdit> {
    if (adjustments.size() > kMaxAdjustGuides) {
      return err(EditError::invalid_adjustment("at most " + std::to_string(kMaxAdjustGuides) + " values are allowed"));
    }
    // One bad name or value refuses the whole set, before the transaction opens.
    for (const auto& [name, value] : adjustments) {
      if (!valid_guide_name(name)) return err(EditError::invalid_adjustment("unrecognized guide name " + quote_identifier(name)));
      if (!std::isfinite(value)) return err(EditError::invalid_adjustment("guide " + quote_identifier(name) + " must be finite"));
    }
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(map, edited_shape(deck, slide_id, shape_id));
    QP_DECK_TRY(kind, deck_require_preset_kind(deck, *map, shape_id));
    const ShapeIdentity identity = deck_shape_identity(*map, std::string(shape_id), deck_source(deck));
    const std::string& geometry = identity.geometry;
    if (const char* refusal = shape_adjust_refusal(identity)) return err(EditError::invalid_geometry(refusal));
    QP_DECK_TRY(before, deck_shape_adjust_values(*map));
    // Each value is pinned into the range the preset's drawing reads it in, which for many presets
    // (a callout's pointer, an arrow's head) lies outside 0..1; a value the drawing reads without
    // a bound is stored as given. The box's ratio matters for some ranges.
    auto width = deck_map_get_number(*map, "width");
    auto height = deck_map_get_number(*map, "height");
    // A record of 400 by 200 gives 2.0. If a side is missing or the height is zero, the ratio is
    // 1.0, as for a square.
    double ratio = (width && height && *height != 0) ? *width / *height : 1.0;
    // Built from the given values without merging in `before`, and the result replaces the stored
    // JSON as a whole.
    model::AdjustValueMap after = geometry::preset_pin_adjustments(geometry, adjustments, ratio);
    if (geometry == "roundRect") {
      // A rounded rectangle's "adj" is held to 0..0.5 whatever the pinning gave: 0.7 becomes 0.5
      // and -0.1 becomes 0.
      if (auto it = after.find("adj"); it != after.end()) it->second = std::min(std::max(0.0, it->second), 0.5);
    }
    // The save writes each value in whole 100000ths: the shape keeps the value it will read back.
    for (auto& [name, value] : after) value = value_on_unit_grid(value, kAdjustUnits);
    QP_DECK_TRY(put, deck_put_string(*txn, *map, "adjustValuesJson", adjust_values_to_json(after)));
    return AdjustEdit{std::string(slide_id), std::string(shape_id), std::move(*before), std::move(after)};
  });
}

}  // namespace qp::deck
