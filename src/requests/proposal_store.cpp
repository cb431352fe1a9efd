// The proposal store of a deck and the lifecycle of a proposal: making, listing, previewing,
// accepting, rejecting and staging for rendering.
#include <cassert>

#include "base/utf.h"
#include "crdt/struct_store.h"
#include "deck/deck_snapshot.h"
#include "deck/updates.h"
#include "requests/proposal.h"
#include "xml/unicode.h"

namespace qp::requests {

// Marks the store in use for one operation; an overlapping use is a fault of this code.
class ProposalStore::Access {
 public:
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

ProposalResult<Proposal> ProposalStore::find_by_id(std::string_view id) const {
  Access a(access_, false);
  for (const auto& p : pending_) {
    if (p.id == id) return p.clone();
  }
  return err(ProposalFailure::not_found(std::string(id)));
}

bool ProposalStore::remove(std::string_view id) {
  Access a(access_, true);
  previews_.erase(std::string(id));
  const size_t before = pending_.size();
  std::erase_if(pending_, [&](const Proposal& p) { return p.id == id; });
  return pending_.size() < before;
}

const Proposal& ProposalStore::file(Proposal proposal, uint64_t version, std::optional<PreviewDeckText> staged) {
  Access a(access_, true);
  ++counter_;
  proposal.id = "p" + std::to_string(counter_);
  proposal.staleTargets.clear();
  previews_.insert_or_assign(proposal.id, ProposalPreview{version, proposal.clone(), std::move(staged)});
  pending_.push_back(std::move(proposal));
  return pending_.back();
}

std::optional<ProposalPreview> ProposalStore::cached_preview(std::string_view id, uint64_t version) const {
  Access a(access_, false);
  auto it = previews_.find(std::string(id));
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

namespace {

ProposalResult<deck::DeckSnapshot> live_snapshot(deck::DeckState& deck) {
  auto snap = deck::deck_snapshot(*deck.doc, *deck.source_package);
  if (!snap) return err(ProposalFailure::from_edit(std::move(snap).error()));
  return std::move(*snap);
}

}  // namespace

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
  return store.file(std::move(p), version, std::move(staged)).clone();
}

std::optional<ProposalFailure> proposal_request_check(const ProposalStore& store, const ProposalRequest& request) {
  if (xml::is_all_unicode_whitespace(request.agentId) || request.edits.empty() || request.edits.size() > kProposalEdits) {
    return ProposalFailure::invalid(kProposalCountReason);
  }
  if (store.pending_count() >= kPendingProposals) return ProposalFailure::invalid(kProposalPendingReason);
  return std::nullopt;
}

ProposalResult<Proposal> proposal_make_on_fork(ProposalStore& store, deck::DeckState& deck, ProposalRequest request) {
  if (auto refused = proposal_request_check(store, request)) return err(std::move(*refused));
  auto base = live_snapshot(deck);
  if (!base) return err(std::move(base).error());
  auto staged = proposal_stage_on_fork(deck, base->slides, request.edits, true);
  if (!staged) return err(std::move(staged).error());
  staged->scratch.reset();
  auto changes = proposal_changes_of(request.edits, *base, staged->snapshot);
  if (!changes) return err(std::move(changes).error());
  return proposal_file(store, std::move(request), std::move(*changes), deck.changes(),
                       preview_deck_text(staged->snapshot));
}

ProposalResult<std::string> proposal_preview_json_on_fork(ProposalStore& store, deck::DeckState& deck,
                                                         std::string_view id) {
  auto found = store.find_by_id(id);
  if (!found) return err(std::move(found).error());
  const uint64_t version = deck.changes();
  auto hit = store.cached_preview(id, version);
  if (hit && hit->staged) return proposal_preview_view(hit->proposal, *hit->staged);
  if (!hit) ++store.preview_stagings;
  store.drop_preview(id);
  auto current = live_snapshot(deck);
  if (!current) return err(std::move(current).error());
  auto staged = proposal_stage_on_fork(deck, current->slides, found->edits, false);
  if (!staged) return err(std::move(staged).error());
  staged->scratch.reset();
  Proposal copy = std::move(*found);
  copy.staleTargets = proposal_stale_targets(copy.changes, *current);
  auto changes = proposal_changes_of(copy.edits, *current, staged->snapshot);
  if (!changes) return err(std::move(changes).error());
  copy.changes = std::move(*changes);
  PreviewDeckText written = preview_deck_text(staged->snapshot);
  std::string text = proposal_preview_view(copy, written);
  store.put_preview(id, ProposalPreview{version, std::move(copy), std::move(written)});
  return text;
}

ProposalResult<bool> proposal_accept_on_fork(ProposalStore& store, deck::DeckState& deck, std::string_view id,
                                             bool force) {
  auto found = store.find_by_id(id);
  if (!found) return err(std::move(found).error());
  auto current = live_snapshot(deck);
  if (!current) return err(std::move(current).error());
  auto stale = proposal_stale_targets(found->changes, *current);
  if (!force && !stale.empty()) return err(ProposalFailure::stale(std::move(stale)));
  auto staged = proposal_stage_on_fork(deck, current->slides, found->edits, true);
  if (!staged) return err(std::move(staged).error());
  const bool changed = !(staged->snapshot == *current);
  if (changed) {
    const crdt::StateVector live_vector = crdt::store_state_vector(deck.doc->store());
    auto update = deck::deck_update_since(*staged->scratch->doc, live_vector);
    if (!update) return err(ProposalFailure::from_edit(std::move(update).error()));
    const uint64_t ids = staged->scratch->id_counter.load();
    staged->scratch.reset();
    auto adopted =
        deck::deck_apply_update_as_host(deck, ids, std::move(update->decoded), deck::HistoryMode::Proposal);
    if (!adopted) return err(ProposalFailure::from_edit(std::move(adopted).error()));
  }
  store.remove(id);
  return changed;
}

bool proposal_reject(ProposalStore& store, std::string_view id) { return store.remove(id); }

ProposalResult<std::unique_ptr<deck::DeckState>> proposal_stage_for_render(const ProposalStore& store,
                                                                           deck::DeckState& deck, std::string_view id) {
  auto found = store.find_by_id(id);
  if (!found) return err(std::move(found).error());
  auto current = live_snapshot(deck);
  if (!current) return err(std::move(current).error());
  auto staged = proposal_stage_on_fork(deck, current->slides, found->edits, false);
  if (!staged) return err(std::move(staged).error());
  return std::move(staged->scratch);
}

}  // namespace qp::requests
