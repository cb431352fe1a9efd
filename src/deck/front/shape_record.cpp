/*
 * Gives shape edits their range test, their preset check and the step that makes an inherited box
 * explicit. That step reads the stored rectangle, finds a donor shape through the slide's layout
 * and master, tests the donor's numbers with the range test and only then hands them to the box
 * writer. The writer does no range check itself, so its callers must. Everything is written into
 * the caller's open transaction.
 */
#include "deck/front/shape_record.h"

#include "deck/deck_try.h"
#include "deck/store/deck_snapshot.h"
#include "deck/limits.h"
#include "deck/slide_parts.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {

// The magnitude is taken in unsigned arithmetic because negating the smallest int64_t would
// overflow; there it yields 2^63.
bool deck_coordinate_fits(int64_t v) {
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return magnitude <= kMaxCoordinate;
}

DeckStatus deck_write_shape_rect(crdt::Transaction& txn, crdt::Branch* map, const model::ShapeTransform& t, bool full) {
  // Without `full`, x and y are skipped and a plain success takes the place of the write, so the
  // record keeps whatever position it has.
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

DeckStatus deck_require_preset_kind(const DeckState& deck, const crdt::Branch* shape_map, std::string_view shape_id) {
  if (deck_shape_identity(shape_map, std::string(shape_id), deck_source(deck)).kind != ShapeKind::Shape) {
    return err(EditError::invalid_geometry("only preset shapes support shape styling"));
  }
  return Unit{};
}

DeckStatus deck_rewrite_shape_record(DeckState& deck, crdt::Transaction& txn, std::string_view slide_id,
                                     std::string_view shape_id, crdt::Branch* shape_map) {
  QP_DECK_TRY(rect, deck_shape_rect(shape_map));
  // Both extents must be positive for the box to count as the shape's own: 100 by 0 still goes on
  // to inherit.
  if (rect->width > 0 && rect->height > 0) return Unit{};
  const ShapeIdentity identity = deck_shape_identity(shape_map, std::string(shape_id), deck_source(deck));
  const std::optional<model::Placeholder>& placeholder = identity.placeholder;
  const uint32_t source_id = identity.sourceId;
  QP_DECK_TRY(slide, deck_slide_map(*deck.doc, slide_id));
  const SlidePartPaths paths = deck_slide_part_paths(*deck_source(deck), slide_id, *slide);
  SlideLayoutContext ctx = slide_layout_and_master(*deck_source(deck), paths.source, paths.layout);
  // Everything the read-back of the box can refuse is checked before anything is written, so a
  // failed move or resize leaves no inherited box behind.
  auto refused = [](const model::ShapeTransform& t, bool full) -> std::optional<EditError> {
    const std::pair<const char*, int64_t> members[] = {{"x", t.x}, {"y", t.y}, {"width", t.width}, {"height", t.height}};
    for (const auto& [name, v] : members) {
      // Members that will not be written cannot refuse the edit: an oversized x passes when only
      // the size is taken. The name is wrapped in a string_view so that text, not pointers, is
      // compared.
      bool written = full || std::string_view(name) == "width" || std::string_view(name) == "height";
      if (written && !deck_coordinate_fits(v)) return EditError::invalid_deck_state("invalid integer " + std::string(name));
    }
    return std::nullopt;
  };
  // The first choice supplies the whole box, rotation and flips included. If its numbers are
  // refused the edit fails; it does not fall back to the match below.
  if (const model::ShapeNode* node = inherited_transform_source(ctx, source_id, placeholder ? &*placeholder : nullptr)) {
    const model::ShapeTransform& t = node->common().transform;
    if (auto e = refused(t, true)) return err(std::move(*e));
    return deck_write_shape_rect(txn, shape_map, t, true);
  }
  if (placeholder) {
    if (const model::ShapeNode* node = layout_master_placeholder_match(ctx.layout, ctx.master, *placeholder)) {
      // This fallback supplies width and height only.
      const model::ShapeTransform& t = node->common().transform;
      if (auto e = refused(t, false)) return err(std::move(*e));
      return deck_write_shape_rect(txn, shape_map, t, false);
    }
  }
  // With no donor found this still succeeds, leaving the record without a positive size, so
  // success does not promise a usable box.
  return Unit{};
}

}  // namespace qp::deck
