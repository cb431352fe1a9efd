// Edit batches: a whole EditRequest checked against one snapshot of the committed deck
// (preparation), staged in a tentative change of the live deck and proved there in proportion
// to the change (deck/door/staging.h), then adopted as one update or taken back. A refusal or failure
// takes the staged change back, leaving the deck, its version token and its undo history as
// they were.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "deck/front/deck.h"
#include "json/value.h"
#include "requests/edit_report.h"
#include "requests/limits.h"
#include "requests/request.h"
#include "requests/text_steps.h"

namespace qp::requests {

// The caps of one batch (requests/limits.h). Tests pass smaller ones; the methods use these.
struct BatchLimits {
  uint32_t maxSteps = kBatchSteps;
  uint64_t requestBytes = kRequestJsonBytes;  // of the request's compact form
  uint64_t insertedUnits = kBatchInsertedUnits;
  uint64_t stateBytes = kBatchStateBytes;
  uint64_t updateBytes = kBatchUpdateBytes;
};

// A refusal: the report and the version token it names.
struct Refusal {
  std::string version;
  EditReport report;
};
using BatchFailure = std::variant<Refusal, deck::EditError>;

struct PreparedBatch {
  std::string baseVersion;
  deck::DeckSnapshot snapshot;
  std::vector<PreparedStep> steps;
  uint64_t openingId = 0;
  uint64_t changeCounter = 0;
  uint64_t idCounter = 0;
  EditSource source = EditSource::Host;
  // No story is named by two steps (known at preparation): a step's reported range then moves
  // with no other step's text.
  bool storiesStepOnce = false;
};

// Whether any prepared step changes something.
bool batch_has_changes(const PreparedBatch& batch);

// Checks, in order: step count, compact size, inserted units, expected version, pending
// updates; then reads the snapshot and prepares each step, testing it against the earlier
// ones for conflicts.
// Which slides the prepared snapshot holds: every slide, or only those the steps name (slide
// size and comments left out), which is enough to prepare steps that resolve. A named
// preparation that refuses a step is done again over the whole snapshot, whose refusal may name
// what another slide holds.
enum class SnapshotScope : uint8_t { Whole, Named };
Result<PreparedBatch, BatchFailure> batch_prepare(deck::DeckState& deck, const EditRequest& request,
                                                  const BatchLimits& limits = {},
                                                  SnapshotScope scope = SnapshotScope::Whole);

// Test seam of staging: called with the live deck, inside the staged change, before the replay
// (to make a staged step fail, or to change the deck beside the steps). The change is proven as
// any other: the seam does not change the road it takes.
struct StageHooks {
  std::function<void(deck::DeckState& deck)> beforeReplay;
};

// A batch's steps that change something as the deck's edits: the steps in request order, their
// edits in the same order, and the order they are made in (non-text steps in request order, then
// text changes by descending start, so that every offset recorded at preparation stays valid).
struct BatchEdits {
  std::vector<const PreparedStep*> steps;
  std::vector<deck::Edit> edits;
  std::vector<size_t> order;
};
BatchEdits batch_edits(const PreparedBatch& batch);

// Staging: the steps made as the deck's edits in one change through its door (deck/front/edits.h:
// `deck_stage_edits`), opened as `spec` says (non-text steps in request order, then text changes
// by descending start), proven on the slides the batch names (the whole change's proof gives the
// exact reason of a refusal), with no touched paragraph losing a field and the batch's limits
// kept. Returns the open change for the caller to adopt or take back, or none when the change
// leaves every named slide as prepared (it is taken back). `reads` (if given) receives the
// proof's reads of the named slides, for the deck to keep once it adopts exactly this change
// (StagedChange::keep_reads). The proof reads the named slides into the prepared snapshot's
// copies of them: `batch.snapshot` is taken over.
using StagedReads = std::vector<std::pair<std::string, deck::DeckReadCache::Slide>>;
Result<std::optional<deck::StagedChange>, BatchFailure> batch_stage(deck::DeckState& deck, const deck::ChangeSpec& spec,
                                                                    PreparedBatch& batch, const BatchLimits& limits = {},
                                                                    const StageHooks* hooks = nullptr,
                                                                    StagedReads* reads = nullptr);

// "saving would turn a field of paragraph {} into plain text", the paragraph id quoted.
std::string field_loss_reason(std::string_view paragraph_id);
// ---- Results ----

struct StepOutcome {
  EditTarget target;
  uint32_t stepIndex = 0;
  bool changed = false;
};

struct BatchOutcome {
  std::string baseVersion;
  std::string version;
  bool applied = false;
  EditSource source = EditSource::Host;
  std::vector<std::string> changedSlides;
  std::vector<std::string> changedStories;
  std::vector<StepOutcome> steps;
};

// (position, delta) of an insert, replace or delete; none for every other change.
std::optional<std::pair<uint32_t, int64_t>> prepared_step_text_delta(const PreparedStep& step);
BatchOutcome batch_rebase_applied_ranges(const PreparedBatch& batch, bool applied, std::string version);
// The same from a batch that is done with: its targets and base version are moved, not copied.
BatchOutcome batch_rebase_applied_ranges(PreparedBatch&& batch, bool applied, std::string version);

// {"applied", "baseVersion", "changedSlides", "changedStories", "ok": true, "receipts", "source",
// "version"}; print with sorted keys.
json::JsonValue batch_result_value(const BatchOutcome& outcome);
// The same value as it prints, written straight to text.
std::string batch_result_text(const BatchOutcome& outcome);
// {"baseVersion", "ok": true, "previews", "wouldApply"}.
json::JsonValue batch_validation_value(const PreparedBatch& batch, bool would_apply);
// The refusal object with "ok": false.
json::JsonValue refusal_value(const Refusal& refusal);

// ---- Running a batch ----

struct BatchRun {
  json::JsonValue result;  // the result or the refusal, with "ok"
  bool applied = false;    // the live deck adopted the batch
};

// A failure of preparation or staging: a refusal becomes the result, an engine error is
// returned.
deck::DeckResult<BatchRun> batch_run_of_failure(BatchFailure&& failure);
// The result of a batch that changes nothing.
BatchRun batch_not_applied(const PreparedBatch& batch);
// The history an adopted batch goes into.
deck::HistoryMode batch_adoption_mode(EditHistory history);

// Prepares, stages and adopts a read request (apply), or prepares and stages it (validate).
// A deck-store failure is returned as the error; a refusal is a result. The batch is staged in
// place and proved in proportion to its change.
deck::DeckResult<BatchRun> batch_apply(deck::DeckState& deck, const EditRequest& request,
                                       const BatchLimits& limits = {}, const StageHooks* hooks = nullptr);
// batch_apply with the result as it prints (keys sorted): an adopted batch's result is written
// straight to text, without building its value.
struct BatchRunText {
  std::string text;
  bool applied = false;
};
deck::DeckResult<BatchRunText> batch_apply_text(deck::DeckState& deck, const EditRequest& request,
                                                const BatchLimits& limits = {});
deck::DeckResult<BatchRun> batch_validate(deck::DeckState& deck, const EditRequest& request,
                                          const BatchLimits& limits = {}, const StageHooks* hooks = nullptr);

}  // namespace qp::requests
