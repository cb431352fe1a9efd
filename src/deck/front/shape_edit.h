// The edits of one top-level shape's box and style: position and size, solid fill, outline
// colour and width, and the adjust values of a preset shape. Each validates its argument
// before it opens its one transaction under the deck's edit origin, and makes every check that
// can fail before its first write, so a refused edit leaves the document as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"
#include "deck/limits.h"
#include "deck/snapshot.h"
#include "model/color.h"
#include "model/fill.h"
#include "model/outline.h"

namespace qp::deck {

struct ShapeStroke {
  std::optional<std::string> color;
  std::optional<double> widthPt;
  bool operator==(const ShapeStroke&) const = default;
};

// An outline as a colour ("#RRGGBB") and a width in points.
struct Stroke {
  std::string color;
  std::optional<double> width_pt;
  bool operator==(const Stroke&) const = default;
};

struct TransformEdit {
  std::string slideId, shapeId;
  ShapeRect before, after;
};
struct FillEdit {
  std::string slideId, shapeId;
  std::optional<std::string> before, after;
};
struct StrokeEdit {
  std::string slideId, shapeId;
  std::optional<Stroke> before, after;
};
struct AdjustEdit {
  std::string slideId, shapeId;
  model::AdjustValueMap before, after;
};

inline constexpr double kEmuPerPoint = 12700.0;

// |x|, |y| <= 10^15, width and height positive and <= 10^15 ("coordinate {} exceeds the safe
// range", "shape width and height must be positive").
DeckStatus deck_check_shape_size(const ShapeRect& rect);
// A solid fill of the colour, or a fill of type none without one.
DeckResult<model::ShapeFill> deck_solid_fill_from_color(const std::optional<std::string>& color);
DeckResult<model::ShapeOutline> shape_outline_from_stroke(const model::ShapeOutline* existing,
                                                          const ShapeStroke& stroke);

DeckResult<TransformEdit> deck_set_shape_rect(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                              std::string_view shape_id, const ShapeRect& rect);
DeckResult<FillEdit> deck_set_shape_fill(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                         std::string_view shape_id, const std::optional<std::string>& color);
DeckResult<StrokeEdit> deck_set_shape_stroke(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                             std::string_view shape_id, const ShapeStroke& stroke);
DeckResult<AdjustEdit> deck_set_shape_adjust(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                             std::string_view shape_id, const model::AdjustValueMap& adjustments);

}  // namespace qp::deck
