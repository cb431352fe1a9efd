// Preparing steps: what one step of a batch will change, worked out against one deck snapshot
// before anything is staged. Text steps stay inside one paragraph and never touch paragraph
// marks, line breaks or fields, so the saved deck keeps each paragraph's structure; new text
// continues the formatting of the text it joins. Every refusal is an EditReport naming the
// step's target; nothing here changes the deck.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "deck/front/deck.h"
#include "model/slide_parts.h"
#include "requests/edit_report.h"
#include "requests/request.h"
#include "requests/resolve.h"

namespace qp::requests {

class ShapeFinder;

// ---- Planned changes (offsets in UTF-16 units of the story) ----

// What a step changes, as the deck's edit that makes it (its text, the formatting new text takes,
// the ids it names); none: the step changes nothing.
using StepChange = std::optional<deck::Edit>;

inline bool change_is_none(const StepChange& c) { return !c.has_value(); }

// A point (an insertion place at `start`) or a range [start, end) that a step touches.
struct TouchedRange {
  bool point = false;
  uint32_t start = 0, end = 0;
  bool operator==(const TouchedRange&) const = default;
};

// How a result reports a step's range once the batch is applied.
enum class ReportedRange : uint8_t {
  StartLength = 0,  // text steps: `reportedStart` and `reportedLength`
  Resolved = 1,     // format and alignment steps: the resolved range
  AsGiven = 2,      // notes and shape steps: the step's own target
};

// What a slide or shape step changes; story steps have none.
enum class Aspect : uint8_t { Notes = 0, Rect = 1, Fill = 2, Stroke = 3, None = 255 };

struct PreparedStep {
  std::string slideId;
  // Absent for slide steps; shares the text of the shape's own id where the step is made from it.
  std::optional<deck::SharedText> shapeId;
  std::optional<std::string> storyId;  // absent for slide and shape steps
  // Story steps: the resolved range; slide and shape steps: the step's own target.
  EditTarget target;
  std::vector<TouchedRange> touched;
  std::vector<std::string> touchedParagraphs;
  StepChange change;
  uint32_t stepIndex = 0;
  bool wholeParagraphs = false;
  // Story steps: whether a touched paragraph holds a field (one with text, or one without, which
  // makes it not editable); saving can lose a field only there.
  bool touchesFields = true;
  Aspect aspect = Aspect::None;
  ReportedRange reported = ReportedRange::AsGiven;
  uint32_t reportedStart = 0;
  uint32_t reportedLength = 0;
};

// The operation of a text step.
struct InsertOp {
  std::string_view text;
  InsertPosition at = InsertPosition::Start;
};
struct ReplaceOp {
  std::string_view text;
};
struct DeleteOp {};
using TextOp = std::variant<InsertOp, ReplaceOp, DeleteOp>;

Result<PreparedStep, EditReport> text_step_prepare(const deck::DeckSnapshot& snap,
                                                   const std::vector<model::Slide>& source_slides,
                                                   uint32_t step_index, const TextTarget& target,
                                                   const std::optional<TextGuard>& guard, const TextOp& op,
                                                   ShapeFinder* finder = nullptr);

using Check = Status<EditReport>;

// text_step_prepare's step made straight into `step` (a fresh one), for a batch that keeps its
// steps in place; a refusal leaves `step` as it was.
Check text_step_prepare_into(PreparedStep& step, const deck::DeckSnapshot& snap,
                             const std::vector<model::Slide>& source_slides, uint32_t step_index,
                             const TextTarget& target, const std::optional<TextGuard>& guard, const TextOp& op,
                             ShapeFinder* finder);

// The guard's text must equal the current text byte for byte: "the target reads {}, not the
// expected {}" (content-mismatch).
Check text_guard_check(const std::optional<TextGuard>& guard, std::string_view current, const EditTarget& target);
Check paragraph_check_editable(const ParagraphSpan& span, const EditTarget& target);
Check inserted_text_check(std::string_view text, const EditTarget& target);
Check insertion_point_check(const ParagraphSpan& span, uint32_t offset, const EditTarget& target);
Check range_rules_check(const ParagraphSpan& span, uint32_t start, uint32_t end, const EditTarget& target);
Result<TextStyle, EditReport> run_format_at_insertion(const deck::StorySnapshot& story, uint32_t offset,
                                                      const EditTarget& target);
// The store's refusal of a step's value as an invalid-step report.
EditReport edit_error_report(const deck::EditError& error, const EditTarget* target);
// A style record through the store's run-format check.
deck::DeckStatus run_format_check(const TextStylePatch& style);

// Whether a run in [start, end) would change under the patch (NaN never equals anything).
bool format_patch_would_change(const deck::StorySnapshot& story, uint32_t start, uint32_t end,
                               const TextStylePatch& patch);
// The format-step rules: every touched paragraph editable, no range end strictly inside a
// field; then the change (none for an empty range or a patch that changes no run).
Result<StepChange, EditReport> format_step_plan(const ResolvedStoryRange& range,
                                                const std::vector<const ParagraphSpan*>& touched,
                                                const TextStylePatch& patch, const EditTarget& target);

// The current text of a resolved range as UTF-8 (a lone surrogate as U+FFFD).
std::string resolved_range_text(const ResolvedStoryRange& range);

PreparedStep prepared_step_for_story(uint32_t step_index, const ResolvedStoryRange& range,
                                     std::vector<TouchedRange> touched, std::vector<std::string> paragraphs,
                                     bool whole_paragraphs, StepChange change, ReportedRange reported,
                                     uint32_t reported_start = 0, uint32_t reported_length = 0);
PreparedStep prepared_step_for_slide(uint32_t step_index, EditTarget target, std::string slide_id,
                                     std::optional<std::string> shape_id, Aspect aspect, StepChange change);

}  // namespace qp::requests
