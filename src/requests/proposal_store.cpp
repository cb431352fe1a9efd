// The proposal store of a deck, what every step of a proposal's lifecycle shares (the request
// checks, replaying its edits, its change records, filing), and rejecting.
#include <cassert>

#include "base/utf.h"
#include "deck/front/deck.h"
#include "requests/batch.h"
#include "requests/edit_report.h"
#include "requests/proposal.h"
#include "xml/unicode.h"

namespace qp::requests {

// Marks the store in use for one operation; an overlapping use is a fault of this code.
class ProposalStore::Access {
 public:
  // The flag holds 0 when the store is idle, the number of readers when shared, and -1 while one
  // operation has it exclusively. Two nested readers take it 0, 1, 2 and back to 0; an exclusive
  // use may start only from 0. It is a plain integer that detects an overlap and never waits, so a
  // method holding an exclusive Access must not call another method that takes one.
  Access(int64_t& flag, bool exclusive) : flag_(flag), exclusive_(exclusive) {
    assert(exclusive_ ? flag_ == 0 : flag_ >= 0);
    flag_ = exclusive_ ? -1 : flag_ + 1;
  }
  ~Access() { flag_ = exclusive_ ? 0 : flag_ - 1; }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

 private:
  int64_t& flag_;
  bool exclusive_;
};

size_t ProposalStore::pending_count() const {
  Access a(access_, false);
  return pending_.size();
}

// Hands out a clone, so the caller's proposal stays usable after the store is changed or the
// original is removed.
ProposalResult<Proposal> ProposalStore::find_by_id(std::string_view id) const {
  Access a(access_, false);
  for (const auto& p : pending_) {
    if (p.id == id) return p.clone();
  }
  return err(ProposalFailure::not_found(std::string(id)));
}

bool ProposalStore::remove(std::string_view id) {
  Access a(access_, true);
  // The preview goes even when no pending proposal has this id; the result speaks only of the
  // pending list.
  previews_.erase(std::string(id));
  const size_t before = pending_.size();
  std::erase_if(pending_, [&](const Proposal& p) { return p.id == id; });
  return pending_.size() < before;
}

const Proposal& ProposalStore::file(Proposal proposal, uint64_t version, std::optional<PreviewDeckText> staged) {
  Access a(access_, true);
  // Counting up before naming gives each filing a new id: a counter at 4 yields "p5", and removing
  // a proposal does not bring its number back.
  ++counter_;
  proposal.id = "p" + std::to_string(counter_);
  proposal.staleTargets.clear();
  // The clone has to be taken here, after the id is set and the stale targets are cleared, and
  // before the proposal is moved into the pending list.
  previews_.insert_or_assign(proposal.id, ProposalPreview{version, proposal.clone(), std::move(staged)});
  pending_.push_back(std::move(proposal));
  return pending_.back();
}

std::optional<ProposalPreview> ProposalStore::cached_preview(std::string_view id, uint64_t version) const {
  Access a(access_, false);
  auto it = previews_.find(std::string(id));
  // A preview of another deck version counts as missing but stays stored until it is replaced or
  // erased.
  if (it == previews_.end() || it->second.version != version) return std::nullopt;
  return it->second;
}

void ProposalStore::drop_preview(std::string_view id) {
  Access a(access_, true);
  previews_.erase(std::string(id));
}

void ProposalStore::put_preview(std::string_view id, ProposalPreview preview) {
  Access a(access_, true);
  previews_.insert_or_assign(std::string(id), std::move(preview));
}

ProposalResult<Proposal> proposal_as_previewed(Proposal proposal, const deck::DeckSnapshot& current,
                                               const deck::DeckSnapshot& staged) {
  // Staleness is judged from the changes recorded earlier, so it must be worked out before they
  // are overwritten below.
  proposal.staleTargets = proposal_stale_targets(proposal.changes, current);
  auto changes = proposal_changes_of(proposal.edits, current, staged);
  if (!changes) return err(std::move(changes).error());
  proposal.changes = std::move(*changes);
  return proposal;
}

ProposalResult<deck::DeckSnapshot> proposal_whole_snapshot(deck::DeckState& deck) {
  auto snap = deck::deck_snapshot(deck);
  if (!snap) return err(ProposalFailure::from_edit(std::move(snap).error()));
  return std::move(*snap);
}

// Targets are found in the base slides alone, then compared across both snapshots; a failure of
// either step is returned as a ProposalFailure.
ProposalResult<std::vector<ProposalChange>> proposal_changes_of(const std::vector<ProposalEdit>& edits,
                                                                const deck::DeckSnapshot& base,
                                                                const deck::DeckSnapshot& staged) {
  auto targets = proposal_collect_targets(edits, base.slides);
  if (!targets) return err(ProposalFailure::from_edit(std::move(targets).error()));
  auto changes = proposal_collect_changes(*targets, base, staged);
  if (!changes) return err(ProposalFailure::from_edit(std::move(changes).error()));
  return std::move(*changes);
}

Proposal proposal_file(ProposalStore& store, ProposalRequest request, std::vector<ProposalChange> changes,
                       uint64_t version, std::optional<PreviewDeckText> staged) {
  Proposal p;
  p.agentId = std::move(request.agentId);
  p.note = std::move(request.note);
  p.edits = std::move(request.edits);
  p.changes = std::move(changes);
  // The store assigns the id, and the clone frees the caller from a reference into the pending
  // list.
  return store.file(std::move(p), version, std::move(staged)).clone();
}

// None means the request may go on. A blank agent, no edits and too many edits share one reason.
// Exactly kProposalEdits edits pass, while a store already holding kPendingProposals refuses.
std::optional<ProposalFailure> proposal_request_check(const ProposalStore& store, const ProposalRequest& request) {
  if (xml::is_all_unicode_whitespace(request.agentId) || request.edits.empty() || request.edits.size() > kProposalEdits) {
    return ProposalFailure::invalid(kProposalCountReason);
  }
  if (store.pending_count() >= kPendingProposals) return ProposalFailure::invalid(kProposalPendingReason);
  return std::nullopt;
}

// The proposal leaves the store on both paths; the result repeats `changed` and does not tell
// whether the id was found.
bool proposal_settle_accepted(ProposalStore& store, std::string_view id, deck::StagedChange& change, bool changed) {
  if (changed) {
    change.adopt();
  } else {
    change.take_back();
  }
  store.remove(id);
  return changed;
}

bool proposal_reject(ProposalStore& store, std::string_view id) { return store.remove(id); }

}  // namespace qp::requests
