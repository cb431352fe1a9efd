// A change of a deck as the roads above the deck make one (edit batches and proposals, in
// src/requests): opened as a change through the deck's door (deck/door/change.h) under the road's
// origin and history, made with the deck's edits (which join it), proven by the one proof, then
// adopted or taken back. The proof's own machinery and the change's transaction stay inside the
// deck.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"
#include "deck/store/read_cache.h"
#include "deck/snapshot.h"

namespace qp::deck {

// The roads a change comes by. Each adopts as its own kind of transaction:
// - Edit: a single edit under its edit origin, captured by the undo manager as a local edit
//   would be (grouped with local edits close to it);
// - Batch, Proposal: one update under the local origin, an undo step of its own (HistoryMode
//   Proposal or Separate), or "pptx:host" outside the history (HistoryMode None);
// - Peer: "pptx:remote", between no undo barriers;
// - Undo, Redo: the undo manager's own transaction, which records the step.
enum class ChangeRoad : uint8_t { Edit, Batch, Proposal, Peer, Undo, Redo };

// What the proof reads: on the reach where it decides (else the whole deck), or the whole deck.
enum class ProofScope : uint8_t { Reach, Whole };

// What a change is made and proven as.
struct ChangeSpec {
  ChangeRoad road = ChangeRoad::Edit;
  // Edit: the edit origin.
  EditOrigin origin = EditOrigin::Local;
  // Batch and Proposal: how the change enters the undo history.
  HistoryMode history = HistoryMode::Separate;
  // What the proof reads (change_proof.h).
  ProofScope scope = ProofScope::Reach;
  // Proven on its reach alone, never whole (a road that takes the change back where the reach
  // does not decide, and proves it whole in a change of its own): what only the whole proof
  // asks of the deck before the change is not read when it opens.
  bool reach_only = false;
};

// Slides read as the change stands, with the records each read touched: the committed deck's
// reads once the change is adopted.
using ProofReads = std::vector<std::pair<std::string, DeckReadCache::Slide>>;

// The proof on slides a road names (a batch's), each with how it read before the change: the
// named slides read again as the change stands (a kept slide only in the stories it reached) and
// proven as the save relies on them, and the named stories checked (text with well-formed marks)
// unless reading proved them. It decides only where the change reached nothing beyond the named
// slides; the caller then runs the proof of the change (`deck_prove_change`) besides.
struct NamedProof {
  std::vector<std::string> ids;
  // Each slide of `ids` as read before the change, in order: the deck's kept read stands in
  // where it has one. Taken over as the bases of the reads where `take`.
  std::vector<SlideSnapshot>* prepared = nullptr;
  bool take = false;
  // The reads, and whether each slide reads otherwise than before.
  ProofReads reads;
  std::vector<uint8_t> changed;
  // Whether the change reached only the named slides (so that this proof decides).
  bool decides = false;
};

class DeckChange;

// A change open in the deck that the door proved (`deck_stage_edits`, deck/front/edits.h, makes
// the only ones), held by a road above the deck to be read, then adopted or taken back. Taken
// back when it goes unadopted.
class StagedChange {
 public:
  // A change `change` the door proved, handed to a road above the deck.
  static StagedChange proven(std::unique_ptr<DeckChange> change);
  StagedChange(StagedChange&& other) noexcept;
  StagedChange& operator=(StagedChange&&) = delete;
  ~StagedChange();

  DeckState& deck();
  // Whether the change reached no record but those of the slides `slide_ids` (their shapes and
  // stories), and no slide the deck keeps besides them (deck/door/staging.h tells the rule).
  bool reaches_only_slides(const std::unordered_set<std::string>& slide_ids);
  // Reads of slides as the change stands that the adoption keeps in place of the proof's.
  void keep_reads(ProofReads reads);

  // Commits the change as its road adopts it, keeping the proof's reads.
  void adopt();
  // Takes the change back: nothing of it is left.
  void take_back();

 private:
  explicit StagedChange(std::unique_ptr<DeckChange> change);
  std::unique_ptr<DeckChange> change_;
};

}  // namespace qp::deck
