/*
 * Captures the required values of each intact shape record, then checks or repairs the same
 * records against that capture. The capture has to run before a step, since a value the step
 * removes can't be read afterwards. Capture and check share one presence test, so they agree on
 * what counts as whole.
 */
#include "deck/undo/required_members.h"

#include <utility>

#include "crdt/map.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/package_rebuild.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {

RequiredMembers shape_required_members(const ShapeSnapshot& shape) {
  // Values are positional and must follow the field order of RequiredMembers; swapping x and y
  // would still compile.
  return RequiredMembers{shape_kind_name(shape.kind), shape.name, std::string(shape.geometry.text()), shape.sourceId,
                         shape.x,                     shape.y,    shape.width,    shape.height};
}

// Whether the record holds every required member as the step found it (the reading is lenient:
// a member taken away reads as its default, so a step that took one away, under concurrency,
// is known by the member's absence, not by a read that fails).
bool deck_holds_required_members(const crdt::Branch* shapes, const std::string& id) {
  const crdt::Branch* map = deck_map_type(shapes, id, crdt::TypeRef::Map);
  if (!map) return false;
  for (const char* key : {"kind", "name", "geometry"}) {
    if (!deck_map_require_string(map, key)) return false;
  }
  for (const char* key : {"sourceId", "x", "y", "width", "height"}) {
    if (!deck_map_require_integer(map, key)) return false;
  }
  return true;
}

RecordsBefore deck_readable_shape_records(const crdt::Doc& doc) {
  RecordsBefore out;
  const crdt::Branch* shapes = doc.find_root(kRootShapes);
  if (!shapes) return out;
  for (auto& [id, read] : deck_read_shape_records(shapes)) {
    // A lenient read alone would let a default be captured here and later written back as the
    // record's own value.
    if (read && deck_holds_required_members(shapes, id)) {
      out.emplace_back(std::move(id), shape_required_members(read->snapshot));
    }
  }
  return out;
}

bool deck_reads_keeping_records(const DeckState& deck, const crdt::Doc& doc, const RecordsBefore& before) {
  if (!package_from_meta(doc, deck_source(deck))) return false;
  const crdt::Branch* shapes = doc.find_root(kRootShapes);
  for (const auto& [id, shown] : before) {
    // A record that is gone, or a missing shapes root, passes; only a record still present can
    // fail.
    if (shapes && deck_map_type(shapes, id, crdt::TypeRef::Map) &&
        (!deck_holds_required_members(shapes, id) || !deck_read_shape_record(shapes, id, nullptr))) {
      return false;
    }
  }
  return true;
}

DeckStatus deck_restore_shape_members(crdt::Transaction& txn, const crdt::Branch* read, crdt::Branch* live,
                                      const std::string& id, const RequiredMembers& shown) {
  const crdt::Branch* was = deck_map_type(read, id, crdt::TypeRef::Map);
  crdt::Branch* map = deck_map_type(live, id, crdt::TypeRef::Map);
  // A record absent on either side counts as success, so a deleted shape is not made again.
  if (!map || !was) return Unit{};
  const std::pair<const char*, std::string> strings[] = {
      {"kind", shown.kind}, {"name", shown.name}, {"geometry", shown.geometry}};
  for (const auto& [key, value] : strings) {
    // Absence is judged on `read` but written to `live`; callers may pass one branch for both. If
    // only "x" is missing, only "x" is written, and a "name" changed meanwhile keeps its new
    // value.
    if (deck_map_require_string(was, key)) continue;
    QP_DECK_TRY(put, deck_put_string(txn, map, key, value));
  }
  const std::pair<const char*, int64_t> numbers[] = {{"sourceId", shown.sourceId}, {"x", shown.x},
                                                     {"y", shown.y},               {"width", shown.width},
                                                     {"height", shown.height}};
  for (const auto& [key, value] : numbers) {
    if (deck_map_require_integer(was, key)) continue;
    QP_DECK_TRY(put, deck_put_number(txn, map, key, static_cast<double>(value)));
  }
  return Unit{};
}

}  // namespace qp::deck
