#include "deck/undo_step.h"

#include "crdt/undo_manager.h"
#include "deck/deck_snapshot.h"
#include "deck/deck_try.h"
#include "deck/layout.h"
#include "deck/lookups.h"
#include "deck/map_access.h"
#include "deck/open.h"
#include "deck/package_rebuild.h"
#include "deck/updates.h"

namespace qp::deck {

namespace {

// The shape records that read whole before the step, listed on a slide or not, with their values.
using RecordsBefore = std::vector<std::pair<std::string, ShapeSnapshot>>;

RecordsBefore readable_shape_records(const crdt::Doc& doc) {
  RecordsBefore out;
  const crdt::Branch* shapes = doc.find_root(kRootShapes);
  if (!shapes) return out;
  for (auto& [id, read] : deck_read_shape_records(shapes)) {
    if (read) out.emplace_back(std::move(id), std::move(read->snapshot));
  }
  return out;
}

// The deck's state as a peer reads it: its whole-state update loaded into a fresh document. The
// check runs there, not on the live document, because the peers receive that update.
DeckResult<std::shared_ptr<crdt::Doc>> as_peers_read_it(DeckState& deck) {
  QP_DECK_TRY(copy, deck_new_document(deck.client_id, deck.doc->options().max_pending_structs));
  QP_DECK_TRY(loaded, deck_hydrate_from_update(**copy, *deck_encode_state(deck)));
  return std::move(*copy);
}

// Whether the document makes a deck and every record that read whole before the step still
// does (or is gone): a peer refuses an update that breaks a record, listed or not, since a later
// change may list it again.
bool reads_as_a_deck(const DeckState& deck, const crdt::Doc& doc, const RecordsBefore& before) {
  if (!package_from_meta(doc, deck.source_package.get())) return false;
  const crdt::Branch* shapes = doc.find_root(kRootShapes);
  for (const auto& [id, shown] : before) {
    if (shapes && deck_map_type(shapes, id, crdt::TypeRef::Map) && !deck_read_shape_record(shapes, id, nullptr)) {
      return false;
    }
  }
  return true;
}

// Writes back each required member the record lacks as peers read it (`read`) into the live
// record, with the value it held before the step.
DeckStatus restore_shape_members(crdt::Transaction& txn, const crdt::Branch* read, crdt::Branch* live,
                                 const std::string& id, const ShapeSnapshot& shown) {
  const crdt::Branch* was = deck_map_type(read, id, crdt::TypeRef::Map);
  crdt::Branch* map = deck_map_type(live, id, crdt::TypeRef::Map);
  if (!map || !was) return Unit{};
  const std::pair<const char*, std::string> strings[] = {
      {"kind", shape_kind_name(shown.kind)}, {"name", shown.name}, {"geometry", shown.geometry}};
  for (const auto& [key, value] : strings) {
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

}  // namespace

DeckResult<bool> deck_undo_step(DeckState& deck, bool redo) {
  if (!deck.undo) return false;
  // A deck that does not read before the step has nothing to keep.
  bool was_a_deck = deck.source_package && deck_snapshot(*deck.doc, *deck.source_package);
  RecordsBefore before = was_a_deck ? readable_shape_records(*deck.doc) : RecordsBefore{};
  auto stepped = redo ? deck.undo->redo() : deck.undo->undo();
  if (!stepped) return err(EditError::invalid_deck_state(stepped.error().message()));
  if (!*stepped || !was_a_deck) return *stepped;
  QP_DECK_TRY(read, as_peers_read_it(deck));
  if (reads_as_a_deck(deck, **read, before) && reads_as_a_deck(deck, *deck.doc, before)) return true;
  {
    QP_DECK_TRY(read_shapes, deck_root(**read, kRootShapes));
    QP_DECK_TRY(txn, deck_begin_txn(*deck.doc, kOriginSystem));
    QP_DECK_TRY(shapes, deck_root(*deck.doc, kRootShapes));
    for (const auto& [id, shown] : before) {
      QP_DECK_TRY(restored, restore_shape_members(*txn, *read_shapes, *shapes, id, shown));
    }
  }
  QP_DECK_TRY(again, as_peers_read_it(deck));
  if (reads_as_a_deck(deck, **again, before) && reads_as_a_deck(deck, *deck.doc, before)) return true;
  // Still no deck (a record the step brought back lacks members the deck never showed): the
  // opposite step takes the deck back to where it was, and the step is dropped from the history.
  auto back = redo ? deck.undo->undo() : deck.undo->redo();
  if (!back) return err(EditError::invalid_deck_state(back.error().message()));
  if (auto dropped = deck.undo->drop_last(!redo); !dropped) {
    return err(EditError::invalid_deck_state(dropped.error().message()));
  }
  return false;
}

}  // namespace qp::deck
