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

// The deck's state as a peer reads it: its whole-state update loaded into a fresh document. The
// check runs there, not on the live document, because the peers receive that update.
DeckResult<std::shared_ptr<crdt::Doc>> as_peers_read_it(DeckState& deck) {
  QP_DECK_TRY(copy, deck_new_document(deck.client_id));
  QP_DECK_TRY(loaded, deck_hydrate_from_update(**copy, *deck_encode_state(deck)));
  return std::move(*copy);
}

bool makes_a_deck(DeckState& deck) {
  auto copy = as_peers_read_it(deck);
  return copy && package_from_meta(**copy, deck.source_package.get());
}

// Writes back, for the shape and its members, each required member the record lacks as peers
// read it (`read`), into the live record.
DeckStatus restore_shape_members(crdt::Transaction& txn, const crdt::Branch* read, crdt::Branch* live,
                                 const ShapeSnapshot& shown) {
  const crdt::Branch* was = deck_map_type(read, shown.id, crdt::TypeRef::Map);
  if (crdt::Branch* map = deck_map_type(live, shown.id, crdt::TypeRef::Map); map && was) {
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
  }
  for (const ShapeSnapshot& child : shown.children) {
    QP_DECK_TRY(restored, restore_shape_members(txn, read, live, child));
  }
  return Unit{};
}

}  // namespace

DeckResult<bool> deck_undo_step(DeckState& deck, bool redo) {
  if (!deck.undo) return false;
  std::optional<DeckSnapshot> shown;
  if (deck.source_package) {
    if (auto before = deck_snapshot(*deck.doc, *deck.source_package)) shown = std::move(*before);
  }
  auto stepped = redo ? deck.undo->redo() : deck.undo->undo();
  if (!stepped) return err(EditError::invalid_deck_state(stepped.error().message()));
  if (!*stepped || !shown) return *stepped;
  QP_DECK_TRY(read, as_peers_read_it(deck));
  if (package_from_meta(**read, deck.source_package.get()) && package_from_meta(*deck.doc, deck.source_package.get())) {
    return true;
  }
  {
    QP_DECK_TRY(read_shapes, deck_root(**read, kRootShapes));
    QP_DECK_TRY(txn, deck_begin_txn(*deck.doc, kOriginSystem));
    QP_DECK_TRY(shapes, deck_root(*deck.doc, kRootShapes));
    for (const SlideSnapshot& slide : shown->slides) {
      for (const ShapeSnapshot& shape : slide.shapes) {
        QP_DECK_TRY(restored, restore_shape_members(*txn, *read_shapes, *shapes, shape));
      }
    }
  }
  if (makes_a_deck(deck) && package_from_meta(*deck.doc, deck.source_package.get())) return true;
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
