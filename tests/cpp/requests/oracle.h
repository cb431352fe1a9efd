// The oracle of the differential tests: a change rehearsed on a copy of the whole deck (its
// whole-state update loaded into a fresh document), proved whole there, and only then adopted
// into the live deck as the difference it makes. The library stages every change in the live
// deck itself and proves what the change reached; these tests check that its outcomes, refusals
// and messages are the oracle's.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "crdt/doc.h"
#include "deck/store/deck_state.h"
#include "requests/batch.h"
#include "requests/proposal.h"

namespace qp::requests::oracle {

// The copy: a new document with the live deck's client id and options, loaded from the live
// deck's whole state, under a deck state sharing its source package, with opening id 0.
deck::DeckResult<std::unique_ptr<deck::DeckState>> deck_copy(deck::DeckState& live);
// The same from an already encoded whole state.
deck::DeckResult<std::unique_ptr<deck::DeckState>> deck_copy_from_state(deck::DeckState& live,
                                                                       std::string_view encoded_state);

// The seams of a batch rehearsed on a copy: `beforeReplay` gets the copy, and
// `afterRehearsalUpdate` the document that the update is rehearsed on (to make it diverge).
struct BatchHooks : StageHooks {
  std::function<void(crdt::Doc& rehearsal)> afterRehearsalUpdate;
};
// Called just before adoption, with the live deck: to change it, or give it pending updates, in
// the window between rehearsal and adoption that only the copy has.
using BeforeAdopt = std::function<void(deck::DeckState& live)>;

// A batch rehearsed on a copy of the whole deck, proved whole, its update rehearsed again on a
// second copy, then adopted into the live deck as that update.
deck::DeckResult<BatchRun> batch_apply(deck::DeckState& deck, const EditRequest& request,
                                       const BatchLimits& limits = {}, const BatchHooks* hooks = nullptr,
                                       const BeforeAdopt& before_adopt = {});
deck::DeckResult<BatchRun> batch_validate(deck::DeckState& deck, const EditRequest& request,
                                          const BatchLimits& limits = {}, const BatchHooks* hooks = nullptr);

// A proposal's edits rehearsed on a copy: every edit's target checked in `slides`, the edits
// replayed in order (each a single edit under the copy's local origin), the copy rebuilt whole,
// and with `check_fields` the touched paragraphs keeping their fields. The copy and its snapshot.
struct RehearsedProposal {
  std::unique_ptr<deck::DeckState> copy;
  deck::DeckSnapshot snapshot;
};
ProposalResult<RehearsedProposal> proposal_rehearse(deck::DeckState& deck, const std::vector<deck::SlideSnapshot>& slides,
                                                    const std::vector<ProposalEdit>& edits, bool check_fields);

// Filing, previewing and accepting with the edits rehearsed on a copy, read and proved whole;
// an accepted proposal is adopted as the copy's update.
ProposalResult<Proposal> proposal_make(ProposalStore& store, deck::DeckState& deck, ProposalRequest request);
ProposalResult<std::string> proposal_preview_json(ProposalStore& store, deck::DeckState& deck, std::string_view id);
ProposalResult<bool> proposal_accept(ProposalStore& store, deck::DeckState& deck, std::string_view id, bool force);

}  // namespace qp::requests::oracle
