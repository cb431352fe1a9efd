// Staging a prepared batch: its steps as the deck's edits (non-text steps first, then text
// changes from the end of each story towards its start, so that every offset recorded at
// preparation stays valid), made as one change through the deck's door, which proves it on the
// slides the batch names, keeps the touched paragraphs' fields and the batch's limits; the
// deck's refusals as the batch's reports.
#include <algorithm>

#include "deck/front/deck.h"
#include "requests/batch.h"

namespace qp::requests {

namespace {

using deck::DeckResult;
using deck::DeckStatus;
using deck::EditError;
using deck::EditOrigin;

// Whether the change writes or deletes text (an insertion, a replacement or a deletion), and
// where it starts: text changes are made from the end of each story towards its start.
bool is_text_change(const deck::Edit& c) {
  return std::holds_alternative<deck::InsertTextEdit>(c) || std::holds_alternative<deck::ReplaceTextEdit>(c) ||
         std::holds_alternative<deck::DeleteTextEdit>(c);
}

uint32_t text_change_start(const deck::Edit& c) {
  if (const auto* i = std::get_if<deck::InsertTextEdit>(&c)) return i->at;
  if (const auto* r = std::get_if<deck::ReplaceTextEdit>(&c)) return r->start;
  return std::get<deck::DeleteTextEdit>(c).start;
}

// Non-text changes in request order, then text changes by descending start (stable).
std::vector<const PreparedStep*> replay_order(const PreparedBatch& batch) {
  std::vector<const PreparedStep*> other, text;
  for (const auto& s : batch.steps) {
    if (change_is_none(s.change)) continue;
    (is_text_change(*s.change) ? text : other).push_back(&s);
  }
  std::stable_sort(text.begin(), text.end(), [](const PreparedStep* a, const PreparedStep* b) {
    return text_change_start(*a->change) > text_change_start(*b->change);
  });
  other.insert(other.end(), text.begin(), text.end());
  return other;
}

}  // namespace

namespace {

// The batch's edits in request order, copied from its steps or, with `kTake`, moved out of them
// (the caller puts them back), with the order they are made in.
template <bool kTake, class Batch>
BatchEdits edits_of(Batch& batch) {
  BatchEdits out;
  out.steps.reserve(batch.steps.size());
  out.edits.reserve(batch.steps.size());
  // Where each prepared step's edit stands among the edits.
  std::vector<size_t> edit_of(batch.steps.size());
  for (const auto& step : batch.steps) {
    if (change_is_none(step.change)) continue;
    edit_of[static_cast<size_t>(&step - batch.steps.data())] = out.steps.size();
    out.steps.push_back(&step);
  }
  const std::vector<const PreparedStep*> order = replay_order(batch);
  out.order.reserve(order.size());
  for (const PreparedStep* step : order) out.order.push_back(edit_of[static_cast<size_t>(step - batch.steps.data())]);
  for (const PreparedStep* step : out.steps) {
    if constexpr (kTake) {
      out.edits.push_back(std::move(*batch.steps[static_cast<size_t>(step - batch.steps.data())].change));
    } else {
      out.edits.push_back(*step->change);
    }
  }
  return out;
}

// Puts the edits a staging took from the batch's steps back into them, however the staging ends.
struct EditsGivenBack {
  PreparedBatch& batch;
  const std::vector<const PreparedStep*>& steps;
  std::vector<deck::Edit>& edits;
  ~EditsGivenBack() {
    for (size_t k = 0; k < steps.size() && k < edits.size(); ++k) {
      *batch.steps[static_cast<size_t>(steps[k] - batch.steps.data())].change = std::move(edits[k]);
    }
  }
};

}  // namespace

BatchEdits batch_edits(const PreparedBatch& batch) { return edits_of<false>(batch); }

std::string field_loss_reason(std::string_view paragraph_id) {
  return "saving would turn a field of paragraph " + report_quote_text(paragraph_id) + " into plain text";
}

Result<std::optional<deck::StagedChange>, BatchFailure> batch_stage(deck::DeckState& deck, const deck::ChangeSpec& spec,
                                                                    PreparedBatch& batch, const BatchLimits& limits,
                                                                    const StageHooks* hooks, StagedReads* reads) {
  auto refuse = [&](EditReport report) { return err(BatchFailure{Refusal{batch.baseVersion, std::move(report)}}); };
  // The steps that change something as the deck's edits, named in request order and made in
  // replay order.
  // The edits are moved out of the steps for the staging, not copied, and go back once it ends.
  BatchEdits edits = edits_of<true>(batch);
  const std::vector<const PreparedStep*>& steps = edits.steps;
  deck::EditRun run;
  run.spec = spec;
  run.stateBytes = limits.stateBytes;
  run.updateBytes = limits.updateBytes;
  run.edits = std::move(edits.edits);
  run.order = std::move(edits.order);
  const EditsGivenBack given_back{batch, steps, run.edits};
  deck::NamedProof named;
  named.ids.reserve(batch.snapshot.slides.size());
  for (const auto& prepared : batch.snapshot.slides) named.ids.push_back(prepared.id);
  named.prepared = &batch.snapshot.slides;
  named.take = true;
  run.named = &named;
  if (hooks && hooks->beforeReplay) run.beforeEdits = hooks->beforeReplay;

  auto staged = deck::deck_stage_edits(deck, run);
  if (!staged) return err(BatchFailure{std::move(staged).error()});
  if (!*staged) {
    deck::EditRefusal refusal = std::move(*staged).error();
    using Kind = deck::EditRefusal::Kind;
    switch (refusal.kind) {
      case Kind::StateLimit:
        return refuse(EditReport::make(EditCode::LimitExceeded,
                                       "batches stage decks of at most " + std::to_string(limits.stateBytes) + " bytes"));
      case Kind::Edit:
        return err(BatchFailure{EditError::invalid_deck_state("staged step " + std::to_string(steps[refusal.index]->stepIndex) +
                                                              " failed: " + refusal.error.message())});
      case Kind::Proof:
        return refuse(EditReport::make(EditCode::Unsupported,
                                       "the batch would leave the deck invalid: " + refusal.error.message()));
      case Kind::FieldLost: {
        const PreparedStep& step = *steps[refusal.index];
        EditReport r = EditReport::make(EditCode::Unsupported, field_loss_reason(refusal.paragraph), &step.target);
        r.stepIndex = step.stepIndex;
        return refuse(std::move(r));
      }
      case Kind::UpdateLimit:
        return refuse(EditReport::make(EditCode::LimitExceeded, "a batch's update may not exceed " +
                                                                    std::to_string(limits.updateBytes) + " bytes"));
    }
  }
  // Unchanged when every named slide reads as prepared and the prepared snapshot holds nothing
  // but those slides (a whole one holds the slide size and comments besides).
  const deck::DeckSnapshot none;
  const bool only_slides = batch.snapshot.comments == none.comments && batch.snapshot.widthEmu == none.widthEmu &&
                           batch.snapshot.heightEmu == none.heightEmu &&
                           batch.snapshot.commentFlavor == none.commentFlavor;
  if (only_slides && std::none_of(named.changed.begin(), named.changed.end(), [](uint8_t c) { return c; })) {
    return std::optional<deck::StagedChange>();
  }
  if (reads) *reads = std::move(named.reads);
  return std::optional<deck::StagedChange>(std::move(**staged));
}

}  // namespace qp::requests
