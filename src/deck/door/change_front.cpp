#include "deck/door/change_front.h"

#include "deck/door/change.h"
#include "deck/deck_try.h"
#include "deck/door/staging.h"

namespace qp::deck {

DeckResult<StagedChange> StagedChange::open(DeckState& deck, const ChangeSpec& spec) {
  QP_DECK_TRY(opened, DeckChange::open(deck, spec));
  return StagedChange(std::make_unique<DeckChange>(std::move(*opened)));
}

StagedChange::StagedChange(std::unique_ptr<DeckChange> change) : change_(std::move(change)) {}
StagedChange::StagedChange(StagedChange&& other) noexcept = default;
StagedChange::~StagedChange() = default;

DeckState& StagedChange::deck() { return change_->deck(); }

DeckStatus StagedChange::prove() {
  QP_DECK_TRY(proven, change_->prove());
  return Unit{};
}

DeckResult<std::optional<EditError>> StagedChange::prove_named(NamedProof& named) {
  return change_->prove_named(named);
}

bool StagedChange::reaches_only_slides(const std::unordered_set<std::string>& slide_ids) {
  return change_->staging().reaches_only_slides(slide_ids);
}

uint64_t StagedChange::update_size() { return change_->staging().update_bytes().size(); }

void StagedChange::keep_reads(ProofReads reads) { change_->keep_reads(std::move(reads)); }

void StagedChange::adopt() { change_->adopt(); }

void StagedChange::take_back() { change_->take_back(); }

}  // namespace qp::deck
