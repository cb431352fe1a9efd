// The door every change of a deck goes through: single edits, batch and proposal replay, peers'
// updates (on their reach and whole, held ones included), undo and redo.
//
// A change is opened as a staged transaction of the live deck (staging.h) under the origin its
// road adopts it with; the road makes the change in it; the door then runs the road's named rules
// and the one proof (change_proof.h: what the save relies on and what a deck must read as, on the
// records the change reached where they decide it, else on the whole deck inside the same
// transaction), and adopts the change (one transaction, one update, the road's origin and undo
// step) or takes it back exactly: content, state vector, pending structs, change count and
// version, undo stacks, id counter and proposal counter stay as they were.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deck/door/change_front.h"
#include "deck/door/change_proof.h"
#include "deck/store/deck_state.h"
#include "deck/deck_try.h"
#include "deck/edit_error.h"
#include "deck/door/staging.h"
#include "deck/door/updates.h"

namespace qp::deck {

// The roads a change comes by and what a change is made and proven as (`ChangeRoad`,
// `ChangeSpec`): deck/door/change_front.h.

// The road's name ("edit", "batch", ...).
const char* change_road_name(ChangeRoad road);

// A change open in the deck. Taken back when it goes unadopted.
class DeckChange {
 public:
  // Refused while a transaction of the deck is open.
  static DeckResult<DeckChange> open(DeckState& deck, const ChangeSpec& spec);
  DeckChange(DeckChange&& other) noexcept
      : staging_(std::move(other.staging_)),
        spec_(other.spec_),
        proposal_counter_(other.proposal_counter_),
        before_(std::move(other.before_)),
        reads_(std::move(other.reads_)),
        listed_(std::move(other.listed_)),
        listed_stamp_(other.listed_stamp_),
        done_(std::exchange(other.done_, true)) {}
  DeckChange& operator=(DeckChange&&) = delete;
  ~DeckChange();

  DeckState& deck() { return staging_.deck(); }
  DeckStaging& staging() { return staging_; }
  crdt::Transaction& txn() { return staging_.txn(); }
  const ChangeSpec& spec() const { return spec_; }

  // The one proof of the change as it stands (change_proof.h). Its reads of slides are kept for
  // the adoption, as the committed deck's reads.
  DeckResult<ProofOutcome> prove(const ProofInput& input = {});
  // Slides the proof read, as the change stands (empty before a proof).
  const ProofReads& reads() const { return reads_; }
  ProofReads take_reads() { return std::move(reads_); }
  // The proof on the slides a road names (change_proof.h), and where the change reached beyond
  // them, the proof of the change besides. Keeps the named reads for the adoption. Where the
  // named slides refuse the change, the proof of the whole change decides and gives the exact
  // reason: the refusal is the value (none when proven), a failure of the deck the error.
  DeckResult<std::optional<EditError>> prove_named(NamedProof& named);
  // Reads of slides as the change stands that the adoption keeps in place of the proof's.
  void keep_reads(ProofReads reads) { reads_ = std::move(reads); }

  // Commits the change as its road adopts it, keeping the proof's reads.
  void adopt();
  // Takes the change back: nothing of it is left.
  void take_back();

 private:
  // Made in place in the value `open` returns, so that the staging is built once, not moved.
  DeckChange(DeckState& deck, std::unique_ptr<crdt::Transaction> txn, const ChangeSpec& spec, ProofBefore before)
      : staging_(deck, std::move(txn)),
        spec_(spec),
        proposal_counter_(deck.proposal_counter),
        before_(std::move(before)) {}

  DeckStaging staging_;
  ChangeSpec spec_;
  uint64_t proposal_counter_ = 0;
  ProofBefore before_;
  ProofReads reads_;
  // The slide list the proof read anew, and how far the change had got then: kept at the
  // adoption when the change went no further.
  RelistedSlides listed_;
  ChangeStamp listed_stamp_;
  bool done_ = false;
};

// A single edit through the door: `body` makes it (its edit operations join the change), then the
// proof decides. Inside a change already open (batch and proposal replay), `body` joins that one
// and the enclosing change's proof decides.
// `typed(change)`, asked once `body` made the change, gives the proof how it typed characters into
// one story alone where the edit knows that (ProofInput::typed_alone), else null.
template <class T, class Body, class Typed>
DeckResult<T> deck_edit_change(DeckState& deck, EditOrigin origin, Body&& body, Typed&& typed) {
  if (deck.staging || deck_transaction_open(deck)) return body();
  ChangeSpec spec;
  spec.road = ChangeRoad::Edit;
  spec.origin = origin;
  QP_DECK_TRY(change, DeckChange::open(deck, spec));
  DeckResult<T> made = body();
  if (!made) return made;
  ProofInput input;
  input.typed_alone = typed(*change);
  QP_DECK_TRY(proven, change->prove(input));
  change->adopt();
  return made;
}

template <class T, class Body>
DeckResult<T> deck_edit_change(DeckState& deck, EditOrigin origin, Body&& body) {
  return deck_edit_change<T>(deck, origin, std::forward<Body>(body), [](DeckChange&) -> TypedAlone* { return nullptr; });
}

}  // namespace qp::deck
