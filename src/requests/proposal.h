// Proposals: an agent's edits, staged in the live deck and taken back when they are filed, kept
// pending with the state of every target they touch, until a host accepts (stages them again and
// adopts them) or rejects them.
//
// A proposal edit names stories, slides and shapes by bare identifiers and text ranges by UTF-16
// offsets; it carries no guard. Instead, the state each target had when the proposal was made is
// recorded, and a target whose state moved since is stale: acceptance refuses stale proposals
// unless forced.
//
// The store lives as long as the deck object and is never saved or exchanged with peers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "deck/front/deck.h"
#include "json/json_error.h"
#include "model/shape_tree.h"
#include "requests/limits.h"

namespace qp::requests {

// ---- Edits and the request ----

// The edits a proposal carries are the deck's own edit records (deck/front/edits.h).
using deck::FormatTextEdit;
using deck::ReplaceTextEdit;
using deck::SetParagraphAlignmentEdit;
using deck::SetShapeAdjustEdit;
using deck::SetShapeFillEdit;
using deck::SetShapeRectEdit;
using deck::SetShapeStrokeEdit;
using deck::SetSlideNotesEdit;

// Tagged by "type"; the alternatives in the order of their names.
struct ProposalEdit {
  std::variant<ReplaceTextEdit, FormatTextEdit, SetParagraphAlignmentEdit, SetShapeRectEdit, SetShapeFillEdit,
               SetShapeStrokeEdit, SetShapeAdjustEdit, SetSlideNotesEdit>
      value;
  bool operator==(const ProposalEdit&) const = default;
};
// The deck's edit a proposal edit is.
deck::Edit proposal_deck_edit(const ProposalEdit& edit);

struct ProposalRequest {
  std::string agentId;
  std::optional<std::string> note;
  std::vector<ProposalEdit> edits;
  bool operator==(const ProposalRequest&) const = default;
};

// ---- Records ----

// One target of a proposal: its state when the changes were worked out and in the staged copy.
// A slide target (notes) has no shape and no snapshots.
struct ProposalChange {
  std::string slideId;
  std::optional<std::string> shapeId;
  std::optional<deck::ShapeSnapshot> before;
  std::optional<deck::ShapeSnapshot> after;
  std::string oldText;
  std::string newText;
  bool operator==(const ProposalChange&) const = default;
};

struct Proposal {
  std::string id;
  std::string agentId;
  std::optional<std::string> note;
  std::vector<ProposalEdit> edits;
  std::vector<ProposalChange> changes;   // by target key
  std::vector<std::string> staleTargets;  // empty in the stored record
  bool operator==(const Proposal&) const = default;

  Proposal clone() const { return *this; }
};

// (slide id, shape id): ordered by slide id, then slide targets before shape targets, then shape
// id; texts compare byte for byte.
using TargetKey = std::pair<std::string, std::optional<std::string>>;

// What a target is in one snapshot: the shape (a full copy) and the target's text.
struct ResolvedTarget {
  std::optional<deck::ShapeSnapshot> shape;
  std::string text;
};

// ---- Failures ----

struct ProposalFailure {
  enum class Kind : uint8_t { Edit, NotFound, Stale, Invalid };
  Kind kind = Kind::Invalid;
  deck::EditError edit;              // Edit
  std::string text;                  // NotFound: the id; Invalid: the reason
  std::vector<std::string> targets;  // Stale: the stale target ids

  static ProposalFailure from_edit(deck::EditError e) { return {Kind::Edit, std::move(e), {}, {}}; }
  static ProposalFailure not_found(std::string id) { return {Kind::NotFound, {}, std::move(id), {}}; }
  static ProposalFailure stale(std::vector<std::string> t) { return {Kind::Stale, {}, {}, std::move(t)}; }
  static ProposalFailure invalid(std::string reason) { return {Kind::Invalid, {}, std::move(reason), {}}; }
};

template <class T>
using ProposalResult = Result<T, ProposalFailure>;

inline constexpr const char* kProposalCountReason = "an agent and 1 to 256 edits are required";
inline constexpr const char* kProposalPendingReason = "64 proposals are already pending";

// ---- Reading and writing ----

// A whole request text: nesting of at most 127 levels, only white space after it. The error's
// text() carries " at line {} column {}".
Result<ProposalRequest, json::JsonError> proposal_request_read(std::string_view text);

// Compact JSON: floats in the short notation, non-finite ones as null.
std::string proposal_edit_view(const ProposalEdit& edit);
std::string proposal_change_view(const ProposalChange& change);
std::string proposal_view(const Proposal& proposal);
// "[" the proposals joined by "," "]".
std::string proposals_list_view(const std::vector<Proposal>& proposals);
// The staged deck of a preview as written: the deck's own members around the slides, and the
// text of each slide in deck order, shared with the texts kept beside the deck's kept slides
// where the proposal leaves a slide as it is.
struct PreviewDeckText {
  std::shared_ptr<const deck::DeckFrameText> frame;
  std::vector<std::shared_ptr<const std::string>> slides;
};

// {"proposal": ..., "snapshot": ...}; both forms write the same text for the same deck.
std::string proposal_preview_view(const Proposal& proposal, const deck::DeckSnapshot& staged);
std::string proposal_preview_view(const Proposal& proposal, const PreviewDeckText& staged);
std::string deck_snapshot_view(const deck::DeckSnapshot& snapshot);
std::string slide_snapshot_view(const deck::SlideSnapshot& slide);
std::string shape_snapshot_view(const deck::ShapeSnapshot& shape);
// The deck snapshot's members other than its slides, as `deck_snapshot_view` writes them around
// the slide list.
deck::DeckFrameText deck_frame_view(int64_t width_emu, int64_t height_emu, model::CommentFlavor flavor,
                                    std::vector<deck::CommentSnapshot> comments);
// A whole snapshot in that form, each slide written afresh.
PreviewDeckText preview_deck_text(const deck::DeckSnapshot& staged);

// ---- Targets, changes and staleness ----

// Story edits: the first shape (slides in order, shapes pre-order) holding the story.
deck::DeckResult<TargetKey> proposal_edit_target(const std::vector<deck::SlideSnapshot>& slides,
                                                 const ProposalEdit& edit);
// Distinct keys of all edits in key order; the first failing edit ends it.
deck::DeckResult<std::vector<TargetKey>> proposal_collect_targets(const std::vector<ProposalEdit>& edits,
                                                                  const std::vector<deck::SlideSnapshot>& slides);
deck::DeckResult<ResolvedTarget> proposal_resolve_target(const std::vector<deck::SlideSnapshot>& slides,
                                                         std::string_view slide_id,
                                                         const std::optional<std::string>& shape_id);
deck::DeckResult<std::vector<ProposalChange>> proposal_collect_changes(const std::vector<TargetKey>& targets,
                                                                       const deck::DeckSnapshot& base,
                                                                       const deck::DeckSnapshot& staged);
bool proposal_change_is_stale(const deck::DeckSnapshot& current, const ProposalChange& change);
std::vector<std::string> proposal_stale_targets(const std::vector<ProposalChange>& changes,
                                                const deck::DeckSnapshot& current);

// ---- Staging ----

// Every edit's target found in `slides`: the story, slide or shape it names, else the error
// naming it.
deck::DeckStatus proposal_edits_resolve(const std::vector<deck::SlideSnapshot>& slides,
                                        const std::vector<ProposalEdit>& edits);

// The slides that `edits` name (a story edit: the first slide whose shapes hold the story) and
// that `changes` record, in deck order, each read as the whole snapshot reads it (slide size
// and comments left out). None when a name resolves to no slide or a record does not read:
// the whole snapshot then tells what fails.
std::optional<deck::DeckSnapshot> proposal_named_slides(deck::DeckState& deck,
                                                        const std::vector<const std::vector<ProposalEdit>*>& edits,
                                                        const std::vector<const std::vector<ProposalChange>*>& changes);

// ---- The store ----

struct ProposalPreview {
  uint64_t version = 0;  // the deck's change counter when it was made
  Proposal proposal;
  // The whole staged deck as written; none when only the record was worked out (a proposal
  // filed on the named slides records what its targets become, not the whole deck).
  std::optional<PreviewDeckText> staged;
};

class ProposalStore {
 public:
  size_t pending_count() const;
  const std::vector<Proposal>& pending() const { return pending_; }
  uint64_t counter() const { return counter_; }

  ProposalResult<Proposal> find_by_id(std::string_view id) const;
  // Removes the id's preview and every pending record with the id; whether any was removed.
  bool remove(std::string_view id);
  // Raises the counter, files the proposal under "p{counter}" and caches its preview.
  const Proposal& file(Proposal proposal, uint64_t version, std::optional<PreviewDeckText> staged);
  // A copy of the id's preview when it was made at `version`.
  std::optional<ProposalPreview> cached_preview(std::string_view id, uint64_t version) const;
  void drop_preview(std::string_view id);
  void put_preview(std::string_view id, ProposalPreview preview);
  // Times the preview of a proposal was staged afresh because the deck changed since its record
  // was made (for tests of the cache).
  uint64_t preview_stagings = 0;

 private:
  // 0 free, n > 0 shared uses, -1 one exclusive use. No operation re-enters the store, so a
  // conflict is a fault of this code, never of the caller.
  class Access;
  mutable int64_t access_ = 0;
  std::vector<Proposal> pending_;
  std::unordered_map<std::string, ProposalPreview> previews_;
  uint64_t counter_ = 0;
};

// A proposal's edits staged in the live deck, for reading it as staged (rendering): the change
// is taken back when this goes. `*view` is the deck as staged.
class StagedProposalView {
 public:
  explicit StagedProposalView(deck::StagedChange change) : change_(std::move(change)) {}
  deck::DeckState& operator*() { return change_.deck(); }

 private:
  deck::StagedChange change_;
};

// ---- The lifecycle, as the deck methods run it ----
//
// Each makes the edits once in a change of the live deck (deck/door/change.h), then takes it back
// (filing, previewing) or adopts it as one update (accepting). The change is read back on the
// slides the edits name, so that what a proposal costs follows its edits (the whole deck where
// the deck does not keep those slides), and proven by the deck's one proof, which decides on what
// the change reached or else on the whole deck inside the change, and gives the exact failure.

// Checks the agent and edit count, the pending limit, stages, records the changes and files.
ProposalResult<Proposal> proposal_make(ProposalStore& store, deck::DeckState& deck, ProposalRequest request);
// The pending proposals with their stale targets, as JSON.
ProposalResult<std::string> proposals_list_json(const ProposalStore& store, deck::DeckState& deck);
// The preview JSON, from the cache while the deck's change counter has not moved. Where the
// staged change can reach no slide but those the proposal names, the staged deck is written from
// the slides the deck keeps: only the named slides are written afresh, the others' kept texts are
// shared (with the store's preview too).
ProposalResult<std::string> proposal_preview_json(ProposalStore& store, deck::DeckState& deck, std::string_view id);
// Whether the live deck changed. The proposal leaves the store only when this succeeds.
ProposalResult<bool> proposal_accept(ProposalStore& store, deck::DeckState& deck, std::string_view id, bool force);
bool proposal_reject(ProposalStore& store, std::string_view id);
// The proposal's edits staged in the live deck and proved whole, for rendering; the store is
// unchanged, and so is the deck once the view goes.
ProposalResult<StagedProposalView> proposal_stage_for_render(const ProposalStore& store, deck::DeckState& deck,
                                                             std::string_view id);

// The record a preview shows: the proposal's stale targets against `current`, and its changes
// worked out again from `current` to `staged`.
ProposalResult<Proposal> proposal_as_previewed(Proposal proposal, const deck::DeckSnapshot& current,
                                               const deck::DeckSnapshot& staged);
// The whole deck's snapshot, its failure as an edit failure.
ProposalResult<deck::DeckSnapshot> proposal_whole_snapshot(deck::DeckState& deck);
// Adopts the staged change of an accepted proposal when it changed the deck (else takes it
// back), and removes the proposal: whether the deck changed.
bool proposal_settle_accepted(ProposalStore& store, std::string_view id, deck::StagedChange& change, bool changed);

// Shared by every road (the tests' too): the agent, edit count and pending limit; the change records of `edits`
// staged from `base` (snapshots holding at least the slides the edits name); filing a record.
std::optional<ProposalFailure> proposal_request_check(const ProposalStore& store, const ProposalRequest& request);
ProposalResult<std::vector<ProposalChange>> proposal_changes_of(const std::vector<ProposalEdit>& edits,
                                                                const deck::DeckSnapshot& base,
                                                                const deck::DeckSnapshot& staged);
Proposal proposal_file(ProposalStore& store, ProposalRequest request, std::vector<ProposalChange> changes,
                       uint64_t version, std::optional<PreviewDeckText> staged);

}  // namespace qp::requests
