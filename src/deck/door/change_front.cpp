/*
 * Forwards each call on a staged change to the DeckChange it owns, so the header needs only a
 * forward declaration of that class.
 */
#include "deck/door/change_front.h"

#include "deck/door/change.h"
#include "deck/deck_try.h"
#include "deck/door/staging.h"

namespace qp::deck {

StagedChange StagedChange::proven(std::unique_ptr<DeckChange> change) { return StagedChange(std::move(change)); }

StagedChange::StagedChange(std::unique_ptr<DeckChange> change) : change_(std::move(change)) {}
// Leaves `other` without a change: calling its methods afterwards would dereference null.
StagedChange::StagedChange(StagedChange&& other) noexcept = default;
// Defaulted here, where DeckChange is complete, since unique_ptr cannot delete a type that is only
// declared.
StagedChange::~StagedChange() = default;

DeckState& StagedChange::deck() { return change_->deck(); }

bool StagedChange::reaches_only_slides(const std::unordered_set<std::string>& slide_ids) {
  return change_->staging().reaches_only_slides(slide_ids);
}

void StagedChange::keep_reads(ProofReads reads) { change_->keep_reads(std::move(reads)); }

void StagedChange::adopt() { change_->adopt(); }

void StagedChange::take_back() { change_->take_back(); }

}  // namespace qp::deck
