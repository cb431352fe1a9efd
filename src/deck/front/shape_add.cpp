/*
 * Adds top-level shapes to a slide, takes them off again, and moves or resizes them. Each edit is
 * a callback run by `deck_edit_change`: it opens the transaction with `deck_edit_txn`, looks up
 * what it needs, writes, and returns a record of the change; a failing step ends it with that
 * step's error. A shape is spread over up to three places that must agree: its record under the
 * shapes root, its text under the stories root, and its id in the slide's order. Adding fills the
 * order last, and removing clears all three. Moves and resizes first go through `placed_shape`,
 * which gives the record a box of its own where one can be inherited.
 */
#include "deck/store/map_access.h"
#include "deck/front/edit_values.h"
#include "deck/front/shape_add.h"

#include <vector>

#include "base/quote.h"
#include "crdt/array.h"
#include "crdt/map.h"
#include "deck/door/change.h"
#include "deck/deck_try.h"
#include "deck/door/save_proof.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/front/notes_remove.h"
#include "deck/preset_defaults.h"
#include "deck/store/source_shapes.h"
#include "deck/store/story.h"
#include "deck/front/text_edit.h"
#include "geometry/guide_presets.h"
#include "geometry/preset_geometry.h"

namespace qp::deck {

namespace {

// Stores the list as one plain array value, not as a shared array, so a later write replaces the
// whole list instead of merging with it. An empty list still writes an entry, holding an empty
// array.
DeckStatus put_string_list(crdt::Transaction& txn, crdt::Branch* map, const std::string& key,
                           const std::vector<std::string>& items) {
  crdt::Any::Array values;
  for (const std::string& s : items) values.push_back(crdt::Any::string(s));
  auto r = crdt::map_set(txn, map, key, crdt::Input::value(crdt::Any::array(std::move(values))));
  if (!r) return err(deck_doc_error(r.error()));
  return Unit{};
}

// The members every new top-level shape record starts with, up to "geometry".
DeckResult<crdt::Branch*> new_shape_record(crdt::Transaction& txn, crdt::Branch* shapes, const std::string& id,
                                           std::string_view name, const ShapeRect& box, std::string_view geometry) {
  // The empty map has to be in the document first: `map_set` returns its branch, and the members
  // below are written through that.
  auto created = crdt::map_set(txn, shapes, id, crdt::Input::shared(crdt::TypeRef::Map));
  if (!created) return err(deck_doc_error(created.error()));
  crdt::Branch* map = *created;
  QP_DECK_TRY(a, deck_put_string(txn, map, "id", id));
  QP_DECK_TRY(b, deck_put_number(txn, map, "sourceId", 0));
  QP_DECK_TRY(c, deck_put_string(txn, map, "kind", "shape"));
  QP_DECK_TRY(d, deck_put_string(txn, map, "name", std::string(name)));
  QP_DECK_TRY(e, deck_put_number(txn, map, "x", static_cast<double>(box.x)));
  QP_DECK_TRY(f, deck_put_number(txn, map, "y", static_cast<double>(box.y)));
  QP_DECK_TRY(g, deck_put_number(txn, map, "width", static_cast<double>(box.width)));
  QP_DECK_TRY(h, deck_put_number(txn, map, "height", static_cast<double>(box.height)));
  QP_DECK_TRY(i, deck_put_number(txn, map, "rotationDeg", 0));
  QP_DECK_TRY(j, deck_put_bool(txn, map, "flipH", false));
  QP_DECK_TRY(k, deck_put_bool(txn, map, "flipV", false));
  QP_DECK_TRY(l, deck_put_string(txn, map, "geometry", std::string(geometry)));
  // The record is not complete yet. The caller still adds the fill, "textStories" and "children",
  // and for a preset shape the adjust values, in the same transaction.
  return map;
}

// A new top-level shape's id: one whose record key and text-body story key the document never
// held, so the new records take the place of none (also of one a removal left, which undo would
// bring back under its key).
std::string new_shape_id(DeckState& deck, const crdt::Branch* shapes, const crdt::Branch* stories) {
  // The callback answers true for an id that is taken. Both keys are tested for a preset shape
  // too, although it starts without a story, so the story key derived from its id is free as well.
  return deck_new_free_id(deck, "shape", [&](const std::string& id) {
    return crdt::map_entry(shapes, id) != nullptr || crdt::map_entry(stories, shape_story_id(id)) != nullptr;
  });
}

// The slide's order, its length, and the shapes root, all looked up before anything is written.
struct TopLevelTarget {
  crdt::Branch* order = nullptr;
  // Counted before the append, so it is also the index the new entry gets.
  uint64_t length = 0;
  crdt::Branch* shapes = nullptr;
};

// A lookup that fails here ends the edit before any story or shape record is created.
DeckResult<TopLevelTarget> top_level_target(DeckState& deck, crdt::Transaction& txn, std::string_view slide_id) {
  QP_DECK_TRY(slide, deck_slide_map(*deck.doc, slide_id));
  QP_DECK_TRY(order, deck_slide_shape_order_for_edit(txn, *slide));
  QP_DECK_TRY(shapes, deck_root(*deck.doc, kRootShapes));
  return TopLevelTarget{*order, crdt::array_length(*order), *shapes};
}

// True when the geometry library can draw the preset in this box without any adjust values, by
// either of its two routes. The ratio is width over height, so 200 by 100 gives 2.0; the height
// must already be known to be positive.
bool preset_is_drawn(std::string_view geometry, const ShapeRect& box) {
  double ratio = static_cast<double>(box.width) / static_cast<double>(box.height);
  geometry::AdjustValues none;
  return geometry::preset_geometry_path(geometry, none, ratio).has_value() ||
         geometry::preset_geometry_eval(geometry, none, ratio).has_value();
}

// Finds a top-level shape for a move or resize and returns its live record map. The inherited box
// is filled in before the map is handed back, so the caller must read its `before` rectangle
// afterwards, or it would report the empty box the record held.
DeckResult<crdt::Branch*> placed_shape(DeckState& deck, crdt::Transaction& txn, std::string_view slide_id,
                                       std::string_view shape_id) {
  QP_DECK_TRY(top, deck_require_top_level_shape(*deck.doc, slide_id, shape_id, deck_source(deck)));
  QP_DECK_TRY(map, deck_shape_map(*deck.doc, shape_id));
  QP_DECK_TRY(rewritten, deck_rewrite_shape_record(deck, txn, slide_id, shape_id, *map));
  return *map;
}

}  // namespace

DeckResult<ShapeOrderEdit> deck_add_text_box(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                             const ShapeRect& box, std::string_view name, std::string_view text,
                                             const TextStyle& style) {
  return deck_edit_change<ShapeOrderEdit>(deck, origin, [&]() -> DeckResult<ShapeOrderEdit> {
    QP_DECK_TRY(size, deck_check_shape_size(box));
    QP_DECK_TRY(name_ok, text_check_xml_chars(name));
    // Legal characters are not enough: the name must also fit the attribute limit the deck keeps
    // from its opening.
    QP_DECK_TRY(name_fits, deck_check_attribute_fits(deck.parse_limits, "name", name));
    QP_DECK_TRY(text_ok, text_check_xml_chars(text));
    QP_DECK_TRY(format, story_check_run_format(style.fontFamily, style.underline, style.color, style.fontSizePt,
                                               style.spacingPt, style.baselinePct));
    QP_DECK_TRY(fits, deck_check_attribute_fits(deck.parse_limits, "font family", style.fontFamily.value_or("")));
    TextStyle stored = style;
    // Works on a copy because the caller's style is const. The story then holds the colour in its
    // normalised spelling, however the caller wrote it.
    if (stored.color) stored.color = normalize_hex_color(*stored.color);
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(target, top_level_target(deck, *txn, slide_id));
    QP_DECK_TRY(stories, deck_root(*deck.doc, kRootStories));
    std::string shape_id = new_shape_id(deck, target->shapes, *stories);
    std::string story_id = shape_story_id(shape_id);
    // The story is new, so no paragraph id of its own can be taken.
    std::string para_id = deck_format_new_id(deck, "para");
    // The story is created under the id that "textStories" names further down, so both must use
    // the same `story_id`.
    QP_DECK_TRY(story, story_create_single_paragraph(*txn, *stories, story_id, para_id, text, stored));
    QP_DECK_TRY(map, new_shape_record(*txn, target->shapes, shape_id, name, box, "rect"));
    // No colour gives a fill of type None, and that is written out, so the record says outright
    // that it has no fill.
    QP_DECK_TRY(no_fill, deck_solid_fill_from_color(std::nullopt));
    QP_DECK_TRY(fill, deck_put_fill_json(*txn, *map, *no_fill));
    QP_DECK_TRY(s, put_string_list(*txn, *map, "textStories", {story_id}));
    QP_DECK_TRY(c, put_string_list(*txn, *map, "children", {}));
    QP_DECK_TRY(appended, deck_append_string(*txn, target->order, shape_id));
    // With four entries in the order before the append, the new shape is reported at index 4. The
    // id is moved out here because this is its last use.
    return ShapeOrderEdit{std::string(slide_id), std::move(shape_id), deck_clamp_u32(target->length)};
  });
}

DeckResult<ShapeOrderEdit> deck_add_shape(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                          std::string_view geometry, const ShapeRect& box,
                                          const std::optional<std::string>& fill, std::string_view name) {
  return deck_edit_change<ShapeOrderEdit>(deck, origin, [&]() -> DeckResult<ShapeOrderEdit> {
    QP_DECK_TRY(size, deck_check_shape_size(box));
    QP_DECK_TRY(name_ok, text_check_xml_chars(name));
    QP_DECK_TRY(name_fits, deck_check_attribute_fits(deck.parse_limits, "name", name));
    // Must follow the size check, since the ratio divides by the height. A name the library cannot
    // draw is refused before the transaction is opened.
    if (!preset_is_drawn(geometry, box)) {
      return err(EditError::invalid_geometry("unsupported preset geometry " + std::string(geometry)));
    }
    // Parsed ahead of the transaction, so a malformed colour fails with nothing written; no colour
    // is valid and means no fill.
    QP_DECK_TRY(shape_fill, deck_solid_fill_from_color(fill));
    model::AdjustValueMap defaults = preset_default_adjustments(geometry);
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(target, top_level_target(deck, *txn, slide_id));
    QP_DECK_TRY(stories, deck_root(*deck.doc, kRootStories));
    std::string shape_id = new_shape_id(deck, target->shapes, *stories);
    QP_DECK_TRY(map, new_shape_record(*txn, target->shapes, shape_id, name, box, geometry));
    QP_DECK_TRY(adjust, deck_put_string(*txn, *map, "adjustValuesJson", adjust_values_to_json(defaults)));
    QP_DECK_TRY(filled, deck_put_fill_json(*txn, *map, *shape_fill));
    // Both lists are written even though they are empty: the shape starts with no story and no
    // members.
    QP_DECK_TRY(s, put_string_list(*txn, *map, "textStories", {}));
    QP_DECK_TRY(c, put_string_list(*txn, *map, "children", {}));
    QP_DECK_TRY(appended, deck_append_string(*txn, target->order, shape_id));
    return ShapeOrderEdit{std::string(slide_id), std::move(shape_id), deck_clamp_u32(target->length)};
  });
}

DeckResult<ShapeOrderEdit> deck_remove_shape(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                             std::string_view shape_id) {
  return deck_edit_change<ShapeOrderEdit>(deck, origin, [&]() -> DeckResult<ShapeOrderEdit> {
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(slide, deck_slide_map(*deck.doc, slide_id));
    crdt::Branch* order = deck_slide_shape_order(*slide);
    // Taken before the removal below, which would drop the shape from the live ids and leave no
    // index to report.
    QP_DECK_TRY(live, deck_live_shape_ids(*deck.doc, order, deck_source(deck), slide_id));
    // This index counts live ids, while the loop further down works on raw entries. With the order
    // a, b, b, c, removing c reports index 2 but takes out raw entry 3.
    std::optional<uint64_t> index;
    for (size_t i = 0; i < live->size() && !index; ++i) {
      if ((*live)[i] == shape_id) index = i;
    }
    if (!index) {
      // A group's member is named as one; anything else is not on the slide.
      QP_DECK_TRY(top, deck_require_top_level_shape(*deck.doc, slide_id, shape_id, deck_source(deck)));
      // Reached when the check above passes although the id is not among the live ones.
      return err(EditError::shape_not_found(std::string(shape_id)));
    }
    QP_DECK_TRY(removed, deck_remove_shape_subtree(*deck.doc, *txn, {std::string(shape_id)}, deck_source(deck)));
    // Backwards, so the positions still to visit stay where they were.
    std::vector<crdt::Value> entries = crdt::array_values(order);
    // Does not stop at the first match, because the id may stand in the order more than once: for
    // a, b, b it removes entry 2, then entry 1. The test runs before the decrement, so the
    // unsigned counter ends cleanly after entry 0.
    for (size_t i = entries.size(); i-- > 0;) {
      const crdt::Value& v = entries[i];
      // The kind is tested before the string is read; entries that are not strings stay in place.
      bool named = v.kind == crdt::Value::Kind::Any && v.any.kind() == crdt::Any::Kind::String && v.any.as_string() == shape_id;
      if (!named) continue;
      auto gone = crdt::array_remove(*txn, order, i, 1);
      if (!gone) return err(deck_doc_error(gone.error()));
    }
    return ShapeOrderEdit{std::string(slide_id), std::string(shape_id), deck_clamp_u32(*index)};
  });
}

DeckResult<TransformEdit> deck_move_shape(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                          std::string_view shape_id, int64_t x, int64_t y) {
  return deck_edit_change<TransformEdit>(deck, origin, [&]() -> DeckResult<TransformEdit> {
    // Only the corner is checked: a unit size stands in for the box it leaves alone.
    QP_DECK_TRY(corner, deck_check_shape_size(ShapeRect{x, y, 1, 1}));
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(map, placed_shape(deck, *txn, slide_id, shape_id));
    QP_DECK_TRY(before, deck_shape_rect(*map));
    // A placeholder without a size of its own takes its whole box from its layout or master,
    // and holds no corner without a size; one that neither gives a box has nothing to move
    // until it is given a size.
    const bool placeholder = deck_shape_identity(*map, std::string(shape_id), deck_source(deck)).placeholder.has_value();
    // Tested after `placed_shape` has had its chance to fill in an inherited box. A shape that is
    // not a placeholder passes whatever its size and keeps it.
    if (placeholder && (before->width <= 0 || before->height <= 0)) {
      return err(EditError::invalid_geometry(
          "shape " + quote_identifier(shape_id) +
          " has no box of its own or from its layout; give it one with set_shape_rect or resize_shape first"));
    }
    // Width and height are left alone here, so a resize made at the same time by another peer is
    // not overwritten by these two entries.
    QP_DECK_TRY(a, deck_put_number(*txn, *map, "x", static_cast<double>(x)));
    QP_DECK_TRY(b, deck_put_number(*txn, *map, "y", static_cast<double>(y)));
    ShapeRect after{x, y, before->width, before->height};
    return TransformEdit{std::string(slide_id), std::string(shape_id), *before, after};
  });
}

DeckResult<TransformEdit> deck_resize_shape(DeckState& deck, EditOrigin origin, std::string_view slide_id,
                                            std::string_view shape_id, int64_t width, int64_t height) {
  return deck_edit_change<TransformEdit>(deck, origin, [&]() -> DeckResult<TransformEdit> {
    // The zero corner only satisfies the check; it is never written.
    QP_DECK_TRY(size, deck_check_shape_size(ShapeRect{0, 0, width, height}));
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    // The inherited box has to be in the record before the new size is. Once width and height are
    // positive, `deck_rewrite_shape_record` returns early, and the inherited corner, rotation and
    // flips would no longer be copied.
    QP_DECK_TRY(map, placed_shape(deck, *txn, slide_id, shape_id));
    QP_DECK_TRY(before, deck_shape_rect(*map));
    QP_DECK_TRY(a, deck_put_number(*txn, *map, "width", static_cast<double>(width)));
    QP_DECK_TRY(b, deck_put_number(*txn, *map, "height", static_cast<double>(height)));
    // The corner comes from `before`, which already includes an inherited one.
    ShapeRect after{before->x, before->y, width, height};
    return TransformEdit{std::string(slide_id), std::string(shape_id), *before, after};
  });
}

}  // namespace qp::deck
