#include "deck/undo/undo_step.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "crdt/apply_update.h"
#include "crdt/integrate.h"
#include "crdt/item.h"
#include "crdt/map.h"
#include "crdt/struct_store.h"
#include "crdt/transaction.h"
#include "crdt/undo_manager.h"
#include "deck/door/change.h"
#include "deck/store/change_reach.h"
#include "deck/store/deck_snapshot.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/package_rebuild.h"
#include "deck/store/read_cache.h"
#include "deck/store/source_shapes.h"
#include "deck/door/staging.h"
#include "deck/undo/required_members.h"
#include "deck/store/story.h"

namespace qp::deck {

namespace {

// Whether a peer loading the item from an update puts it where the document holds it. An update
// names an item's parent only when the item has no neighbour; otherwise the receiver puts it
// under the parent of the neighbour that places it (crdt::placing_neighbour), and drops it when
// both neighbours are collected. A collected left neighbour is refused too: Yjs cannot link an
// item after one. Undo makes its copies next to the original's neighbours, which may lie
// elsewhere.
bool placed_as_peers_place_it(const crdt::StructStore& store, const crdt::Item* item) {
  if (item->gc) return true;
  const crdt::OptionalId origin = store.origins.origin(*item);
  const crdt::OptionalId right_origin = store.origins.right_origin(*item);
  const crdt::Item* left = origin ? crdt::store_find(store, *origin) : nullptr;
  const crdt::Item* right = right_origin ? crdt::store_find(store, *right_origin) : nullptr;
  if ((origin && !left) || (right_origin && !right)) return false;
  if (left && left->gc) return false;
  const crdt::Item* from = crdt::placing_neighbour(left, right);
  if (!from) return !left && !right;
  return from->parent == item->parent && from->parent_sub == item->parent_sub;
}

// Whether every struct the open transaction added is placed as a peer places it.
bool placed_as_peers_place_them(crdt::Transaction& txn) {
  const crdt::StructStore& store = txn.doc().store();
  for (const auto& [client, structs] : store.clients) {
    auto it = txn.before_state().find(client);
    const uint64_t before = it == txn.before_state().end() ? 0 : it->second;
    if (structs.empty() || crdt::store_state(store, client) <= before) continue;
    for (const crdt::Item* item : structs.from(before)) {
      if (!placed_as_peers_place_it(store, item)) return false;
    }
  }
  return true;
}

// The undo road's own rule: the step makes no item a peer loading the deck's whole state puts
// elsewhere, and makes ready nothing that waits for missing updates.
bool step_placed_as_peers_read_it(DeckChange& change) {
  return placed_as_peers_place_them(change.txn()) && !crdt::pending_ready(*change.deck().doc);
}

// Made before the deck's first step; from then on the deck's change observer notes every
// committed change in it (`undo_index_note`).
std::shared_ptr<UndoRecordIndex> index_of(DeckState& deck) {
  if (!deck.undo_index) deck.undo_index = std::make_shared<UndoRecordIndex>();
  return deck.undo_index;
}

void index_record(UndoRecordIndex& index, const crdt::Branch* shapes, const std::string& id) {
  if (shapes) {
    auto read = deck_read_shape_record(shapes, id, nullptr);
    if (read && deck_holds_required_members(shapes, id)) {
      index.readable[id] = shape_required_members(read->snapshot);
      return;
    }
  }
  index.readable.erase(id);
}

// Brings the index to the document's committed state.
void refresh(UndoRecordIndex& index, const crdt::Doc& doc) {
  const crdt::Branch* shapes = doc.find_root(kRootShapes);
  if (index.stale) {
    index.readable.clear();
    if (shapes) {
      for (auto& [id, read] : deck_read_shape_records(shapes)) {
        if (read && deck_holds_required_members(shapes, id)) {
          index.readable.emplace(std::move(id), shape_required_members(read->snapshot));
        }
      }
    }
    index.stale = false;
  } else {
    for (const std::string& id : index.dirty_records) index_record(index, shapes, id);
  }
  index.dirty_records.clear();
}

// The records that read whole before the step, among those it reached (all of them when `all`),
// in the order of their ids.
RecordsBefore records_before(const UndoRecordIndex& index, const ChangeReach& reach, bool all) {
  RecordsBefore out;
  if (all) {
    out.assign(index.readable.begin(), index.readable.end());
  } else {
    for (const std::string& id : reach.shapes) {
      auto found = index.readable.find(id);
      if (found != index.readable.end()) out.emplace_back(id, found->second);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// What the proof of a step read as the step stands: the slides read again (kept on adoption),
// and the reached stories and records it found a deck accepts, with the records' required
// members (noted in the index on adoption, so that they are not read again before the next step).
struct StepProof {
  std::vector<std::pair<std::string, DeckReadCache::Slide>> slides;
  RecordsBefore records;
};

// The proof of a step that reached only slide, shape, story and comment records, inside its open
// transaction: the meta members, the listed slides that read a reached record (the deck keeps
// the others, and the slide size, which lives in the meta map), and the reached records that
// read whole before the step.
bool reads_as_a_deck_on_reach(DeckStaging& staging, const ChangeReach& reach,
                              const RecordsBefore& before, StepProof& proof) {
  DeckState& deck = staging.deck();
  if (!deck_check_meta_members(*deck.doc)) return false;
  const DeckReadCache& cache = *deck.read_cache;
  if (!cache.size() || cache.size()->first <= 0 || cache.size()->second <= 0) return false;
  const crdt::Branch* shapes = deck.doc->find_root(kRootShapes);
  for (const auto& [id, shown] : before) {
    if (!shapes || !deck_map_type(shapes, id, crdt::TypeRef::Map)) continue;
    if (!deck_holds_required_members(shapes, id)) return false;
    auto read = deck_read_shape_record(shapes, id, nullptr);
    if (!read) return false;
    proof.records.emplace_back(id, shape_required_members(read->snapshot));
  }
  // The listed slides that read a reached record; the others are kept. A reached slide record
  // that goes leaves the list; one that comes may join it, and then the list is read again.
  const crdt::Branch* slides = deck.doc->find_root(kRootSlides);
  auto is_slide = [&](const std::string& id) { return slides && deck_map_type(slides, id, crdt::TypeRef::Map); };
  const RecordIds reading = cache.slides_reading(reach);
  std::vector<std::string> to_read;
  if (std::any_of(reach.slides.begin(), reach.slides.end(),
                  [&](const std::string& id) { return !cache.position(id) && is_slide(id); })) {
    auto listed = deck_listed_slide_ids(deck);
    if (!listed) return false;
    for (const std::string& id : **listed) {
      if (!cache.slide(id) || reading.count(id)) to_read.push_back(id);
    }
  } else {
    for (const std::string& id : reading) {
      if (cache.position(id) && (!reach.slides.count(id) || is_slide(id))) to_read.push_back(id);
    }
  }
  std::vector<SlideSnapshot> unused(to_read.size());
  std::vector<uint8_t> changed;
  auto read = staging.read_slides(to_read, unused, false, changed);
  if (!read) return false;
  proof.slides = std::move(*read);
  return true;
}

// The proof of the step as it stands in its open transaction: on its reach where it can be
// decided there, else on the whole deck.
bool step_reads_as_a_deck(DeckStaging& staging, const UndoRecordIndex& index, RecordsBefore& before,
                          StepProof& proof) {
  DeckState& deck = staging.deck();
  const ChangeReach reach = deck_change_reach(staging.txn(), staging.txn().delete_set());
  const bool whole = reach.everything || reach.order || !deck.read_cache->complete();
  before = records_before(index, reach, whole);
  proof = StepProof{};
  if (whole) return deck_reads_keeping_records(deck, *deck.doc, before);
  return reads_as_a_deck_on_reach(staging, reach, before, proof);
}

// Notes in the index what the proof of an adopted step read, unless the step made the index
// read everything again.
void index_proof(UndoRecordIndex& index, const StepProof& proof) noexcept {
  if (index.stale) return;
  try {
    for (const auto& [id, members] : proof.records) {
      index.readable[id] = members;
      index.dirty_records.erase(id);
    }
  } catch (const std::bad_alloc&) {
    // The step is adopted already: the index is read again whole before the next step.
    index.stale = true;
  }
}

// The undo manager's step open in the staged change: abandoned (its steps back on their stack,
// their number in `put_back`) unless the change is adopted. Declared after the staging, so that
// it goes first.
class OpenUndoStep {
 public:
  OpenUndoStep(crdt::UndoManager& manager, size_t& put_back) : manager_(&manager), put_back_(&put_back) {}
  OpenUndoStep(const OpenUndoStep&) = delete;
  OpenUndoStep& operator=(const OpenUndoStep&) = delete;
  ~OpenUndoStep() {
    if (manager_) *put_back_ = manager_->abandon_step();
  }
  void keep() { manager_ = nullptr; }

 private:
  crdt::UndoManager* manager_;
  size_t* put_back_;
};

}  // namespace

namespace {

enum class StepOutcome { Taken, Unchanged, Refused };

// The top step taken in a staged change, proven, repaired there when members must come back,
// and adopted as one update; a refused step leaves the deck and both stacks as they were, and
// `put_back` says how many steps went back on the stack. Every step that changes the deck is
// proven, on what it reached where the deck kept every listed slide before it, else on the whole
// deck (so a step on a deck that did not read before is taken only if the deck reads after it).
DeckResult<StepOutcome> take_staged_step(DeckState& deck, bool redo, UndoRecordIndex& index, size_t& put_back) {
  // The proof on the reach stands on every listed slide and the slide size as the deck keeps
  // them: read first where it does not keep them. A deck that does not read keeps no complete
  // list, and the whole proof decides.
  (void)deck_shared_snapshot(deck);
  refresh(index, *deck.doc);
  ChangeSpec spec;
  spec.road = redo ? ChangeRoad::Redo : ChangeRoad::Undo;
  QP_DECK_TRY(change, DeckChange::open(deck, spec));
  OpenUndoStep open(*deck.undo, put_back);
  auto stepped = deck.undo->step_in(change->txn(), !redo);
  if (!stepped) return err(EditError::invalid_deck_state(stepped.error().message()));
  if (!*stepped) {
    // No step was taken: nothing changed, and the steps that changed nothing are used up.
    open.keep();
    change->adopt();
    return StepOutcome::Unchanged;
  }
  // The rule of this road: the live document must read as peers read its whole state, so the
  // step may neither make an item a peer would put elsewhere, nor make ready what waits for
  // missing updates.
  if (!step_placed_as_peers_read_it(*change)) return StepOutcome::Refused;
  RecordsBefore before;
  StepProof proof;
  bool proven = step_reads_as_a_deck(change->staging(), index, before, proof);
  if (!proven) {
    // The members the step took away come back, in the same transaction.
    QP_DECK_TRY(shapes, deck_root(*deck.doc, kRootShapes));
    for (const auto& [id, shown] : before) {
      QP_DECK_TRY(restored, deck_restore_shape_members(change->txn(), *shapes, *shapes, id, shown));
    }
    proven = step_reads_as_a_deck(change->staging(), index, before, proof);
  }
  if (!proven) return StepOutcome::Refused;
  // What the save relies on, as for every change; the index tells which records read whole
  // before the step.
  ProofInput input;
  input.read_whole_before = [&index](const std::string& id) { return index.readable.count(id) != 0; };
  if (!change->prove(input)) return StepOutcome::Refused;
  open.keep();
  change->adopt();
  index_proof(index, proof);
  return StepOutcome::Taken;
}

}  // namespace

DeckStatus deck_drop_undo_steps(DeckState& deck, bool undo_stack, size_t steps) {
  for (size_t i = 0; i < steps; ++i) {
    if (auto dropped = deck.undo->drop_last(undo_stack); !dropped) {
      return err(EditError::invalid_deck_state(dropped.error().message()));
    }
  }
  return Unit{};
}

DeckResult<bool> deck_undo_step(DeckState& deck, bool redo) {
  if (!deck.undo) return false;
  // A deck holding an open transaction refuses the step, as the undo manager refuses it.
  if (deck_transaction_open(deck)) {
    QP_DECK_TRY(refused, deck_begin_txn(*deck.doc, deck.undo->origin()));
  }
  // Made before the first step of the document, so that its observer sees every step.
  std::shared_ptr<UndoRecordIndex> index = index_of(deck);
  size_t put_back = 0;
  QP_DECK_TRY(outcome, take_staged_step(deck, redo, *index, put_back));
  if (*outcome == StepOutcome::Refused) {
    // A step that cannot be taken is dropped from its stack with the steps that changed nothing
    // above it, as those are used up when a step is taken, so that the steps below it stay
    // reachable. Dropping makes no update.
    QP_DECK_TRY(dropped, deck_drop_undo_steps(deck, !redo, put_back));
  }
  return *outcome == StepOutcome::Taken;
}

}  // namespace qp::deck
