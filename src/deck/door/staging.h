// The staged change: a tentative change of the live deck, the only way anything changes a deck
// (single edits, batches, proposals, peers' updates, undo and redo). One read-write transaction
// is held open under the origin the change would be adopted with, and the deck's edit operations
// (or a peer's update, or an undo step) join it; the change can then be read and proved inside
// it, on what it reached or on the whole deck, and either adopted (committed as one transaction,
// as one update) or taken back exactly: the content, the state vector, the pending structs, the
// id counter, the undo stacks (an undo step taken in the change is abandoned first, see
// undo_step.cpp) and the change count stay as they were. No second copy of the document is made,
// so what a change costs follows the change.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "crdt/apply_update.h"
#include "crdt/transaction.h"
#include "crdt/update_encoder.h"
#include "deck/door/change_front.h"
#include "deck/store/change_reach.h"
#include "deck/store/deck_state.h"
#include "deck/door/updates.h"

namespace qp::deck {

// Opened, adopted and taken back only by the door (DeckChange, change.h), which proves a change
// before the deck keeps it; the proof and the roads read the change through it.
class DeckStaging {
 public:
  DeckStaging(DeckStaging&& other) noexcept;
  DeckStaging& operator=(DeckStaging&&) = delete;
  // Takes the change back unless it was adopted.
  ~DeckStaging();

  DeckState& deck() { return *deck_; }
  crdt::Transaction& txn() { return *txn_; }
  // The change so far as one update (structs beyond the state at the start, and the deletions).
  std::string update_bytes() { return crdt::encode_transaction_update(*txn_); }
  // The slides `ids` as the change stands, each with the records its read touched (what the deck
  // keeps for a slide), read in proportion to the change: a slide the deck keeps whose record and
  // shape records the change left alone has only the stories the change reached read again into
  // its kept read, or brought up to date there where only their characters changed; any other is
  // read whole. Fails as reading the slide fails.
  // `before` holds the slides as read before the change, in the order of `ids`; where `take` is
  // set, a slide read in part is read into its entry there (taken over) instead of a copy of
  // the kept read. `changed[i]` tells whether slide i reads otherwise than before.
  // Where `typed` is given, a slide whose reached stories were all typed is left to be made as
  // the cache keeps it (DeckReadCache::Slide::replaced: its kept snapshot with the stories beside
  // it, in the order its shapes show them) where its stories lie no deeper than a replacement
  // names; its entry of `before` is then let go where `take` is set.
  // `typed`, when given, receives what the read found of a change that typed characters only.
  struct TypedReads {
    std::shared_ptr<const ChangeReach> reach;  // of the change as it stands
    // Per slide of `ids`: read in part, and every story of it that the change reached it changed
    // only in its characters, proven well formed; its slide and shape records are as before.
    std::vector<uint8_t> slides;
  };
  // What the change reached as it stands: computed once for each state of the change, however
  // many reads, proofs and the commit ask for it.
  std::shared_ptr<const ChangeReach> reach();
  DeckResult<std::vector<std::pair<std::string, DeckReadCache::Slide>>> read_slides(
      const std::vector<std::string>& ids, std::vector<SlideSnapshot>& before, bool take,
      std::vector<uint8_t>& changed, TypedReads* typed = nullptr);
  // Whether the change can have changed no slide but `slide_ids`, and neither the slide list,
  // the slide size nor the comments: it reached no record but those of slides, shapes and
  // stories, every slide record it reached is one of `slide_ids` and still a slide record, and
  // every slide the deck keeps that reads a reached record is one of them.
  bool reaches_only_slides(const std::unordered_set<std::string>& slide_ids);
  // A slide read as the change stands, and the same slide read before it.
  // `stories_only`: a slide of TypedReads::slides, of which only the stories can have changed.
  struct SlideChange {
    const SlideSnapshot* after = nullptr;
    const SlideSnapshot* before = nullptr;
    bool stories_only = false;
    // A stories-only slide read as its replaced stories: `after` is the snapshot they go into.
    const std::vector<StoryReplacement>* replaced = nullptr;
  };
  // The slides as the change leaves them, proven in order as the save relies on them (one proof,
  // so a shape or story shown twice over them is refused; "missing pptx:shapes" first). A value
  // the save cannot write passes when the shape held it before the change. A stories-only slide
  // has only the stories `reach` holds proven (its records, and so its shapes' places and the
  // stories they list, are as they were); `reach` is required when one is.
  DeckStatus prove_slides_saveable(const std::vector<SlideChange>& slides, const ChangeReach* reach = nullptr);
 private:
  friend class DeckChange;

  // Takes the change back and closes the transaction; nothing is left of it.
  void roll_back();
  // Commits the change as one transaction, as its road adopts it, keeping slides read by
  // `read_slides` with nothing changed since (they are the committed deck's reads, so the next
  // read of those slides need not read them again):
  // - Batch, Proposal: an undo step of its own (undo barriers around it) under the local origin,
  //   or outside the history under "pptx:host"; the id counter keeps what the change drew;
  // - Peer: no undo barriers around it, so local changes on either side of it group as they
  //   would without it;
  // - Edit, Undo, Redo: local and between no barriers, as the undo manager captures a local edit
  //   (grouping it with local edits close to it) and records an undo step taken in the change.
  // Every road but the local ones commits as an update applied to the deck (no formatting
  // clean-up after it).
  // The reads are staged first (`stage_reads`, which may fail for want of memory and then stages
  // nothing); `adopt` itself cannot fail: a commit that runs out of memory part-way still keeps
  // the change, with the deck's reads dropped.
  void stage_reads(std::vector<std::pair<std::string, DeckReadCache::Slide>>&& reads);
  void adopt(ChangeRoad road);

  // What the commit's observers keep up to date, dropped to be made again from the document.
  void drop_reads_after_failed_commit() noexcept;
  // Lets the reach go, and the read cache's note of it.
  void forget_reach();

  // Holds `txn`, the deck's transaction just opened (the door opens it, refused while another is
  // open, under the origin its road adopts it with: the edit origin, the local one, "pptx:host",
  // "pptx:remote" for a peer's update, the undo manager's).
  DeckStaging(DeckState& deck, std::unique_ptr<crdt::Transaction> txn);

  DeckState* deck_;
  // Held on the heap, so that the staging moves (out of begin(), into results) without moving the
  // transaction, and the deck's pointer to it stays put.
  std::unique_ptr<crdt::Transaction> txn_;
  crdt::TxnCheckpoint point_;
  uint64_t id_counter_ = 0;
  // The reach last computed and the state of the change it was computed at.
  std::shared_ptr<const ChangeReach> reach_;
  ChangeStamp reach_stamp_;
};

}  // namespace qp::deck
