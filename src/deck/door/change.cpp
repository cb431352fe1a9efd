#include "deck/door/change.h"

#include <new>

#include "crdt/undo_manager.h"
#include "deck/deck_try.h"
#include "deck/store/read_cache.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {

namespace {

std::string road_origin(const DeckState& deck, const ChangeSpec& spec) {
  switch (spec.road) {
    case ChangeRoad::Edit:
      return edit_origin_bytes(deck.client_id, spec.origin);
    case ChangeRoad::Batch:
    case ChangeRoad::Proposal:
      return spec.history == HistoryMode::None ? std::string(kOriginHost) : local_origin_bytes(deck.client_id);
    case ChangeRoad::Peer:
      // The length is known here: the text is copied without being measured.
      return std::string(std::string_view(kOriginRemote));
    case ChangeRoad::Undo:
    case ChangeRoad::Redo:
      return deck.undo ? deck.undo->origin() : local_origin_bytes(deck.client_id);
  }
  return local_origin_bytes(deck.client_id);
}

}  // namespace

const char* change_road_name(ChangeRoad road) {
  switch (road) {
    case ChangeRoad::Edit:
      return "edit";
    case ChangeRoad::Batch:
      return "batch";
    case ChangeRoad::Proposal:
      return "proposal";
    case ChangeRoad::Peer:
      return "peer update";
    case ChangeRoad::Undo:
      return "undo";
    case ChangeRoad::Redo:
      return "redo";
  }
  return "change";
}

DeckResult<DeckChange> DeckChange::open(DeckState& deck, const ChangeSpec& spec) {
  // A change and its proof read the slides' shape trees: the ones opening released are read
  // again before the document moves, so that the reads of the document as opened never need them.
  (void)deck_source(deck);
  // The proof on the reach stands on the slides the deck keeps for every listed slide: read them
  // first where the deck does not keep them all (once; adopted changes keep them up to date).
  // A deck that does not read before the change has no kept slides to stand on: the whole
  // proof decides.
  // A batch names its slides and proves on those (change_proof.h): it reads no other.
  if (spec.scope == ProofScope::Reach && spec.road != ChangeRoad::Batch &&
      !deck.read_cache->complete() && !deck_transaction_open(deck)) {
    (void)deck_shared_snapshot(deck);
  }
  ProofBefore before;
  if (spec.reach_only) {
    before.kept_complete = deck.read_cache->complete();
  } else {
    before = deck_proof_before(deck);
  }
  // Refused while a transaction of the deck is open.
  auto txn = deck.doc->transact_held(road_origin(deck, spec));
  if (!txn) return err(EditError::invalid_deck_state(txn.error().message()));
  return DeckChange(deck, std::move(*txn), spec, std::move(before));
}

DeckChange::~DeckChange() {
  try {
    take_back();
  } catch (...) {
    // Only an allocation can fail while a change is taken back; the staging closes its
    // transaction however far that went.
  }
}

DeckResult<ProofOutcome> DeckChange::prove(const ProofInput& input) {
  deck().write_counts.drop_staged();
  deck().write_counts.reach = staging_.reach();
  // A change opened to be proven on its reach alone is so whatever the road asks (the input is
  // copied only to say so).
  std::optional<ProofInput> widened;
  if (spec_.reach_only && !input.reach_only) {
    widened.emplace(input);
    widened->reach_only = true;
  }
  // One value, returned as it is on every road (no outcome is moved or made again).
  DeckResult<ProofOutcome> outcome = deck_prove_change(staging_, spec_.scope, before_, widened ? *widened : input);
  if (!outcome || outcome->whole) ++deck().whole_proofs;
  if (!outcome) return outcome;
  // The stories the proof counted, with the rest of the deck, within the limits.
  if (outcome->decided) {
    if (auto within = deck_prove_write_counts(deck()); !within) {
      outcome = err(std::move(within).error());
      return outcome;
    }
  }
  reads_ = std::move(outcome->reads);
  listed_ = std::move(outcome->listed);
  if (listed_) listed_stamp_ = change_stamp(staging_.txn());
  return outcome;
}

DeckResult<std::optional<EditError>> DeckChange::prove_named(NamedProof& named) {
  deck().write_counts.drop_staged();
  deck().write_counts.reach = staging_.reach();
  const bool named_proven = deck_prove_named(staging_, named).ok();
  if (named_proven && named.decides) {
    // The stories the proof counted, with the rest of the deck, within the limits.
    if (auto within = deck_prove_write_counts(deck()); !within) return std::optional<EditError>{std::move(within).error()};
    return std::optional<EditError>{};
  }
  // The change reached beyond the named slides, or they refuse it: the proof of the change
  // decides, and gives the exact reason.
  if (auto whole = prove(); !whole) return std::optional<EditError>{std::move(whole).error()};
  if (named_proven) return std::optional<EditError>{};
  // The whole change proven after all: the named slides read again (the prepared ones may have
  // been taken over by the first read).
  named.take = false;
  named.reads.clear();
  named.changed.clear();
  QP_DECK_TRY(again, deck_prove_named(staging_, named));
  return std::optional<EditError>{};
}

void DeckChange::adopt() {
  if (done_) return;
  // Whatever needs memory is done before the commit: running out there takes the change back
  // whole (the exception goes on to the caller). From the commit on nothing fails: the change is
  // adopted whole, with no exception.
  std::shared_ptr<const ChangeReach> reach;
  try {
    DeckWriteCounts& counts = deck().write_counts;
    if (!counts.staged_total && (!counts.stories.empty() || !counts.shape_properties.empty())) reach = staging_.reach();
    deck_reserve_write_counts(deck());
    // The list the proof read anew is the committed deck's, unless the change went on after it.
    if (listed_ && change_stamp(staging_.txn()) == listed_stamp_) deck().read_cache->stage_listed(std::move(listed_));
    staging_.stage_reads(std::move(reads_));
  } catch (const std::bad_alloc&) {
    deck().read_cache->drop_staged();
    throw;
  }
  done_ = true;
  // The counts of the deck's save follow the change.
  deck_adopt_write_counts(deck(), reach.get());
  staging_.adopt(spec_.road);
}

void DeckChange::take_back() {
  if (done_) return;
  done_ = true;
  staging_.roll_back();
  staging_.deck().proposal_counter = proposal_counter_;
  staging_.deck().write_counts.drop_staged();
}

}  // namespace qp::deck
