#include "deck/undo_step.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "crdt/apply_update.h"
#include "crdt/item.h"
#include "crdt/map.h"
#include "crdt/struct_store.h"
#include "crdt/transaction.h"
#include "crdt/undo_manager.h"
#include "deck/change_reach.h"
#include "deck/deck_snapshot.h"
#include "deck/deck_try.h"
#include "deck/layout.h"
#include "deck/lookups.h"
#include "deck/map_access.h"
#include "deck/open.h"
#include "deck/package_rebuild.h"
#include "deck/read_cache.h"
#include "deck/story.h"
#include "deck/updates.h"

namespace qp::deck {

// The members a deck needs of every shape record, as a record that reads whole holds them: the
// values a step that took them away gets back.
struct RequiredMembers {
  std::string kind;
  std::string name;
  std::string geometry;
  int64_t sourceId = 0;
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

namespace {

RequiredMembers required_members(const ShapeSnapshot& shape) {
  return RequiredMembers{shape_kind_name(shape.kind), shape.name, std::string(shape.geometry.text()), shape.sourceId,
                         shape.x,                     shape.y,    shape.width,    shape.height};
}

// The shape records that read whole before the step, listed on a slide or not, with their
// required members, in the order of their ids.
using RecordsBefore = std::vector<std::pair<std::string, RequiredMembers>>;

RecordsBefore readable_shape_records(const crdt::Doc& doc) {
  RecordsBefore out;
  const crdt::Branch* shapes = doc.find_root(kRootShapes);
  if (!shapes) return out;
  for (auto& [id, read] : deck_read_shape_records(shapes)) {
    if (read) out.emplace_back(std::move(id), required_members(read->snapshot));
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
                                 const std::string& id, const RequiredMembers& shown) {
  const crdt::Branch* was = deck_map_type(read, id, crdt::TypeRef::Map);
  crdt::Branch* map = deck_map_type(live, id, crdt::TypeRef::Map);
  if (!map || !was) return Unit{};
  const std::pair<const char*, std::string> strings[] = {
      {"kind", shown.kind}, {"name", shown.name}, {"geometry", shown.geometry}};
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

DeckResult<bool> take_step(DeckState& deck, bool redo) {
  auto stepped = redo ? deck.undo->redo() : deck.undo->undo();
  if (!stepped) return err(EditError::invalid_deck_state(stepped.error().message()));
  return *stepped;
}

// The opposite step takes the deck back to where it was, and the step is dropped from the
// history.
DeckResult<bool> take_back(DeckState& deck, bool redo) {
  auto back = redo ? deck.undo->undo() : deck.undo->redo();
  if (!back) return err(EditError::invalid_deck_state(back.error().message()));
  if (auto dropped = deck.undo->drop_last(!redo); !dropped) {
    return err(EditError::invalid_deck_state(dropped.error().message()));
  }
  return false;
}

}  // namespace

// What the whole-deck check of a step needs beyond the slides the deck keeps, kept for one deck
// document between steps: the shape records that read whole with their required members, and the
// stories that are not well-formed text (a deck needs every story well formed, listed or not). An
// observer of the document notes the records and stories each committed transaction reached, so
// a step reads again only those; a transaction that reached anything else (the meta map, an item
// of unknown place) makes it read everything again at the next step.
//
// The observer also notes whether the document still loads from its whole-state update exactly
// as it is held (`peer_may_differ` stays set once it is not). An update names an item's parent
// only when the item has no neighbour; otherwise the receiver puts it under the parent of its
// right neighbour (else its left one), and drops it when that neighbour is collected. The
// document library places every item it makes or receives under its neighbours' parent (undo
// brings a member back into a record it made again after the key's value there, not after the
// values of the deleted record); the observer checks that this holds for every item, so that a
// document where it does not is read as a peer reads it.
struct UndoRecordIndex {
  bool peer_may_differ = false;
  bool stale = true;
  std::unordered_set<std::string> dirty_records;
  std::unordered_set<std::string> dirty_stories;
  std::unordered_map<std::string, RequiredMembers> readable;
  std::unordered_set<std::string> broken_stories;
};

namespace {

// Whether a peer loading the item from an update puts it where the document holds it.
bool placed_as_peers_place_it(const crdt::StructStore& store, const crdt::Item* item) {
  if (item->gc) return true;
  const crdt::Item* left = item->origin ? crdt::store_find(store, *item->origin) : nullptr;
  const crdt::Item* right = item->right_origin ? crdt::store_find(store, *item->right_origin) : nullptr;
  if ((item->origin && !left) || (item->right_origin && !right)) return false;
  if ((left && left->gc) || (right && right->gc)) return false;
  if (left && right && left->parent != right->parent) return false;
  const crdt::Item* from = right ? right : left;
  return !from || (from->parent == item->parent && from->parent_sub == item->parent_sub);
}

// Whether every struct the transaction added is placed as a peer places it.
bool placed_as_peers_place_them(const crdt::TransactionSummary& s) {
  const crdt::StructStore& store = s.transaction.doc().store();
  for (const auto& [client, after] : s.after_state) {
    auto it = s.before_state.find(client);
    const uint64_t before = it == s.before_state.end() ? 0 : it->second;
    if (after <= before) continue;
    const auto* structs = store.clients.find(client);
    if (!structs || structs->empty()) continue;
    for (size_t i = crdt::store_find_index(*structs, before); i < structs->size(); ++i) {
      if (!placed_as_peers_place_it(store, (*structs)[i])) return false;
    }
  }
  return true;
}

// Made before the deck's first step; from then on the deck's change observer notes every
// committed change in it (`undo_index_note`).
std::shared_ptr<UndoRecordIndex> index_of(DeckState& deck) {
  if (!deck.undo_index) deck.undo_index = std::make_shared<UndoRecordIndex>();
  return deck.undo_index;
}

// A story a deck accepts: text whose marks are well formed (absent counts as accepted).
bool story_accepted(const crdt::Branch* stories, const std::string& id) {
  auto value = crdt::map_get(stories, id);
  return !value || deck_check_story(*value, id);
}

void index_record(UndoRecordIndex& index, const crdt::Branch* shapes, const std::string& id) {
  if (shapes) {
    if (auto read = deck_read_shape_record(shapes, id, nullptr)) {
      index.readable[id] = required_members(read->snapshot);
      return;
    }
  }
  index.readable.erase(id);
}

void index_story(UndoRecordIndex& index, const crdt::Branch* stories, const std::string& id) {
  if (!stories || story_accepted(stories, id)) {
    index.broken_stories.erase(id);
  } else {
    index.broken_stories.insert(id);
  }
}

// Brings the index to the document's committed state.
void refresh(UndoRecordIndex& index, const crdt::Doc& doc) {
  const crdt::Branch* shapes = doc.find_root(kRootShapes);
  const crdt::Branch* stories = doc.find_root(kRootStories);
  if (index.stale) {
    index.readable.clear();
    index.broken_stories.clear();
    if (shapes) {
      for (auto& [id, read] : deck_read_shape_records(shapes)) {
        if (read) index.readable.emplace(std::move(id), required_members(read->snapshot));
      }
    }
    if (stories) {
      for (const auto& [id, value] : crdt::map_entries(stories)) index_story(index, stories, id);
    }
    index.stale = false;
  } else {
    for (const std::string& id : index.dirty_records) index_record(index, shapes, id);
    for (const std::string& id : index.dirty_stories) index_story(index, stories, id);
  }
  index.dirty_records.clear();
  index.dirty_stories.clear();
}

// The readable records before the step among those it reached (all of them when it reached
// anything else), in the order of their ids. The index still holds the state before the step.
RecordsBefore reached_records_before(const UndoRecordIndex& index) {
  RecordsBefore out;
  if (index.stale) {
    for (const auto& [id, members] : index.readable) out.emplace_back(id, members);
  } else {
    for (const std::string& id : index.dirty_records) {
      auto found = index.readable.find(id);
      if (found != index.readable.end()) out.emplace_back(id, found->second);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// The whole-deck check after the step, reading again only what changed: the meta members, the
// slides the change reached (the deck keeps the others), the slide size, the reached stories,
// and the reached records that read whole before the step.
bool reads_as_a_deck_now(DeckState& deck, UndoRecordIndex& index, const RecordsBefore& before) {
  refresh(index, *deck.doc);
  if (!deck_check_meta_members(*deck.doc)) return false;
  auto slides = deck_shared_snapshot(deck);
  if (!slides || slides->widthEmu <= 0 || slides->heightEmu <= 0) return false;
  if (!index.broken_stories.empty()) return false;
  const crdt::Branch* shapes = deck.doc->find_root(kRootShapes);
  for (const auto& [id, shown] : before) {
    if (shapes && deck_map_type(shapes, id, crdt::TypeRef::Map) && !index.readable.count(id)) return false;
  }
  return true;
}

}  // namespace

namespace {

// The check of a step on the whole deck as peers read it, writing back the members of `before`
// (every record that read whole before the step) when it fails.
DeckResult<bool> settle_as_peers_read_it(DeckState& deck, bool redo, const RecordsBefore& before) {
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
  // Still no deck (a record the step brought back lacks members the deck never showed).
  return take_back(deck, redo);
}

}  // namespace

bool undo_index_wants_reach(const UndoRecordIndex& index) { return !index.stale; }

void undo_index_note(UndoRecordIndex& index, const crdt::TransactionSummary& s, const ChangeReach* reach) {
  if (!index.peer_may_differ && !placed_as_peers_place_them(s)) index.peer_may_differ = true;
  if (index.stale || !reach) return;
  if (reach->everything) {
    index.stale = true;
    index.dirty_records.clear();
    index.dirty_stories.clear();
    return;
  }
  index.dirty_records.insert(reach->shapes.begin(), reach->shapes.end());
  index.dirty_stories.insert(reach->stories.begin(), reach->stories.end());
}

DeckResult<bool> deck_undo_step_whole(DeckState& deck, bool redo) {
  if (!deck.undo) return false;
  // A deck that does not read before the step has nothing to keep.
  bool was_a_deck = deck.source_package && deck_snapshot(*deck.doc, *deck.source_package);
  RecordsBefore before = was_a_deck ? readable_shape_records(*deck.doc) : RecordsBefore{};
  QP_DECK_TRY(stepped, take_step(deck, redo));
  if (!*stepped || !was_a_deck) return *stepped;
  return settle_as_peers_read_it(deck, redo, before);
}

DeckResult<bool> deck_undo_step(DeckState& deck, bool redo) {
  if (!deck.undo) return false;
  // Made before the first step of the document, so that its observer sees every step.
  std::shared_ptr<UndoRecordIndex> index = index_of(deck);
  // A document holding pending structs or deletions is read differently by a peer, which loads
  // them with the state they wait for (an item the step makes may be one they wait for); so is
  // one holding an item a peer places elsewhere. A deck holding an open transaction takes the
  // whole road too, where the step is refused.
  if (index->peer_may_differ || !deck.source_package || deck.staging || deck.doc->in_transaction() ||
      crdt::has_pending(*deck.doc)) {
    return deck_undo_step_whole(deck, redo);
  }
  // From here the whole-state update loads into exactly the live document's content, so the
  // live document is read as the peers read it.
  if (!deck_shared_snapshot(deck)) return take_step(deck, redo);
  refresh(*index, *deck.doc);
  QP_DECK_TRY(stepped, take_step(deck, redo));
  if (!*stepped) return false;
  if (index->peer_may_differ) {
    // The step made an item a peer places elsewhere: the result is read as the peers read it,
    // against every record that read whole before the step (the index still holds them).
    RecordsBefore before(index->readable.begin(), index->readable.end());
    std::sort(before.begin(), before.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return settle_as_peers_read_it(deck, redo, before);
  }
  const RecordsBefore before = reached_records_before(*index);
  if (reads_as_a_deck_now(deck, *index, before)) return true;
  {
    QP_DECK_TRY(txn, deck_begin_txn(*deck.doc, kOriginSystem));
    QP_DECK_TRY(shapes, deck_root(*deck.doc, kRootShapes));
    for (const auto& [id, shown] : before) {
      QP_DECK_TRY(restored, restore_shape_members(*txn, *shapes, *shapes, id, shown));
    }
  }
  if (reads_as_a_deck_now(deck, *index, before)) return true;
  return take_back(deck, redo);
}

}  // namespace qp::deck
