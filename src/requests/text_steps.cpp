#include "requests/text_steps.h"

#include <algorithm>
#include <cmath>

#include "base/utf.h"
#include "deck/front/deck.h"
#include "requests/story_text.h"

namespace qp::requests {

namespace {

EditReport unsupported(std::string message, const EditTarget& target) {
  return EditReport::make(EditCode::Unsupported, std::move(message), &target);
}

// The first paragraph that holds [s, e) whole.
const ParagraphSpan* containing_paragraph(const StoryProjection& p, uint32_t s, uint32_t e) {
  for (const auto& span : p.paragraphs) {
    if (span.start <= s && e <= span.end) return &span;
  }
  return nullptr;
}

template <class T>
bool differs(const std::optional<T>& run, const std::optional<T>& patch) {
  if (!patch) return false;
  if (!run) return true;
  if constexpr (std::is_same_v<T, double>) {
    return !(*run == *patch);  // NaN is never equal
  } else {
    return *run != *patch;
  }
}

bool run_would_change(const TextStyle& run, const TextStylePatch& p) {
  return differs(run.bold, p.bold) || differs(run.italic, p.italic) || differs(run.fontSizePt, p.fontSizePt) ||
         differs(run.spacingPt, p.spacingPt) || differs(run.baselinePct, p.baselinePct) ||
         differs(run.fontFamily, p.fontFamily) || differs(run.color, p.color) || differs(run.underline, p.underline);
}

}  // namespace

EditReport edit_error_report(const deck::EditError& error, const EditTarget* target) {
  return EditReport::make(EditCode::InvalidStep, error.message(), target);
}

deck::DeckStatus run_format_check(const TextStylePatch& s) {
  return deck::story_check_run_format(s.fontFamily, s.underline, s.color, s.fontSizePt, s.spacingPt, s.baselinePct);
}

std::string resolved_range_text(const ResolvedStoryRange& range) {
  return utf16_to_utf8(std::u16string_view(range.projection.text).substr(range.start, range.end - range.start));
}

Check text_guard_check(const std::optional<TextGuard>& guard, std::string_view current, const EditTarget& target) {
  if (!guard || guard->text == current) return Unit{};
  return err(EditReport::make(EditCode::ContentMismatch,
                              "the target reads " + report_quote_text(current) + ", not the expected " +
                                  report_quote_text(guard->text),
                              &target));
}

Check paragraph_check_editable(const ParagraphSpan& span, const EditTarget& target) {
  if (span.editable) return Unit{};
  return err(unsupported(
      "saving could not keep the fields of paragraph " + report_quote_text(span.paragraphId) + " once it changes",
      target));
}

Check inserted_text_check(std::string_view text, const EditTarget& target) {
  // New text is what the deck's own insertion stores, on every road: a "\n" is a line break
  // inside the paragraph, and a character no part can hold is refused.
  auto chars = deck::text_check_xml_chars(text);
  if (!chars) return err(edit_error_report(chars.error(), &target));
  return Unit{};
}

Check insertion_point_check(const ParagraphSpan& span, uint32_t p, const EditTarget& target) {
  if (span_field_holds_point(span, p)) return err(unsupported(deck::kInsertInsideFieldMessage, target));
  return Unit{};
}

Check range_rules_check(const ParagraphSpan& span, uint32_t s, uint32_t e, const EditTarget& target) {
  // A line break in the range goes with the text around it, and a field the range covers whole
  // goes with it too, as a deletion of the deck's own takes them on every road; the save writes
  // the paragraph without them. Taking part of a field would leave the rest of it as plain text.
  if (span_range_cuts_field(span, s, e)) return err(unsupported("text steps cannot change a field's text", target));
  return Unit{};
}

Result<TextStyle, EditReport> run_format_at_insertion(const deck::StorySnapshot& story, uint32_t offset,
                                                      const EditTarget& target) {
  TextStyle style = deck::story_run_format_at(story.paragraphs, offset);
  auto ok = deck::story_check_run_format(style.fontFamily, style.underline, style.color, style.fontSizePt,
                                         style.spacingPt, style.baselinePct);
  if (!ok) return err(unsupported("the surrounding formatting cannot be written: " + ok.error().message(), target));
  return style;
}

bool format_patch_would_change(const deck::StorySnapshot& story, uint32_t s, uint32_t e, const TextStylePatch& patch) {
  uint64_t at = 0;
  for (const auto& para : story.paragraphs) {
    for (const auto& run : para.runs) {
      const uint64_t rs = at;
      at += run.text.utf16_size();
      if (rs < e && s < at && run_would_change(run.style, patch)) return true;
    }
    at += 1;
    if (at > e) break;
  }
  return false;
}

Result<StepChange, EditReport> format_step_plan(const ResolvedStoryRange& range,
                                                const std::vector<const ParagraphSpan*>& touched,
                                                const TextStylePatch& patch, const EditTarget& target) {
  const uint32_t s = range.start, e = range.end;
  for (const ParagraphSpan* span : touched) {
    auto editable = paragraph_check_editable(*span, target);
    if (!editable) return err(std::move(editable).error());
    if (span_range_cuts_field(*span, s, e)) return err(unsupported(deck::kFormatPartOfFieldMessage, target));
  }
  if (s >= e || !format_patch_would_change(*range.projection.story, s, e, patch)) return StepChange{};
  return StepChange{deck::FormatTextEdit{range.projection.story->id, s, e, patch}};
}

namespace {

// The members every story step fills from its range: the ids, the resolved range as its target,
// what it touches and how it reports. The target's range is made in place, not moved in.
void story_step_fill(PreparedStep& p, uint32_t step_index, const ResolvedStoryRange& range,
                     std::vector<TouchedRange> touched, std::vector<std::string> paragraphs, bool whole_paragraphs,
                     ReportedRange reported, uint32_t reported_start, uint32_t reported_length) {
  const auto& proj = range.projection;
  p.slideId = proj.slide->id;
  p.shapeId = proj.shape->id;
  p.storyId = proj.story->id;
  TextRange& target = p.target.value.emplace<TextRange>();
  target.slideId = proj.slide->id;
  target.shapeId = proj.shape->id;
  target.storyId = proj.story->id;
  target.start = range.start;
  target.end = range.end;
  p.touched = std::move(touched);
  p.touchedParagraphs = std::move(paragraphs);
  p.touchesFields = std::any_of(proj.paragraphs.begin(), proj.paragraphs.end(), [&](const ParagraphSpan& span) {
    return (!span.fields.empty() || !span.editable) &&
           std::find(p.touchedParagraphs.begin(), p.touchedParagraphs.end(), span.paragraphId) !=
               p.touchedParagraphs.end();
  });
  p.stepIndex = step_index;
  p.wholeParagraphs = whole_paragraphs;
  p.aspect = Aspect::None;
  p.reported = reported;
  p.reportedStart = reported_start;
  p.reportedLength = reported_length;
}

}  // namespace

PreparedStep prepared_step_for_story(uint32_t step_index, const ResolvedStoryRange& range,
                                     std::vector<TouchedRange> touched, std::vector<std::string> paragraphs,
                                     bool whole_paragraphs, StepChange change, ReportedRange reported,
                                     uint32_t reported_start, uint32_t reported_length) {
  PreparedStep p;
  story_step_fill(p, step_index, range, std::move(touched), std::move(paragraphs), whole_paragraphs, reported,
                  reported_start, reported_length);
  p.change = std::move(change);
  return p;
}

PreparedStep prepared_step_for_slide(uint32_t step_index, EditTarget target, std::string slide_id,
                                     std::optional<std::string> shape_id, Aspect aspect, StepChange change) {
  PreparedStep p;
  p.slideId = std::move(slide_id);
  p.shapeId = std::move(shape_id);
  p.target = std::move(target);
  p.change = std::move(change);
  p.stepIndex = step_index;
  p.aspect = aspect;
  p.reported = ReportedRange::AsGiven;
  return p;
}

namespace {

// The change `c` made an `E`, value-initialised, to be filled in place.
template <class E>
E& change_made(StepChange& c) {
  return std::get<E>(c.emplace(std::in_place_type<E>));
}

// The step prepared over its resolved range into `step`, which it fills once every check has
// passed (a refusal leaves it as it was); `target` is what a refusal names.
Check text_step_plan(PreparedStep& step, const ResolvedStoryRange& range, uint32_t step_index,
                     const EditTarget& target, const std::optional<TextGuard>& guard, const TextOp& op) {
  const uint32_t s = range.start, e = range.end;
  // The text in the range, for the guard and for a replacement that may leave it as it is.
  std::string current;
  if (guard || std::holds_alternative<ReplaceOp>(op)) current = resolved_range_text(range);

#define QP_CHECK(expr)                                    \
  do {                                                    \
    auto check_ = (expr);                                 \
    if (!check_) return err(std::move(check_).error());   \
  } while (0)

  QP_CHECK(text_guard_check(guard, current, target));
  const ParagraphSpan* span = containing_paragraph(range.projection, s, e);
  if (span == nullptr) return err(unsupported("a text range must stay within one paragraph", target));
  QP_CHECK(paragraph_check_editable(*span, target));

  // The change is made once every check has passed, in place in the prepared step: a text
  // change carries its texts and formatting, and each move of it costs as much as its members.
  enum class Made : uint8_t { None, Insert, Replace, Delete };
  Made made = Made::None;
  TextStyle style;
  std::string_view new_text;
  uint32_t at = s;
  TouchedRange touched{s == e, s, e};
  uint32_t reported_start = s;
  uint32_t reported_length = 0;
  if (const auto* ins = std::get_if<InsertOp>(&op)) {
    QP_CHECK(inserted_text_check(ins->text, target));
    const uint32_t p = ins->at == InsertPosition::End ? e : s;
    QP_CHECK(insertion_point_check(*span, p, target));
    if (!ins->text.empty()) {
      auto found = run_format_at_insertion(*range.projection.story, p, target);
      if (!found) return err(std::move(found).error());
      style = std::move(*found);
      made = Made::Insert;
      new_text = ins->text;
      at = p;
      reported_length = static_cast<uint32_t>(utf16_length(ins->text));
    }
    touched = TouchedRange{true, p, e};
    reported_start = p;
  } else if (const auto* rep = std::get_if<ReplaceOp>(&op)) {
    QP_CHECK(inserted_text_check(rep->text, target));
    if (s == e) {
      QP_CHECK(insertion_point_check(*span, s, target));
    } else {
      QP_CHECK(range_rules_check(*span, s, e, target));
    }
    if (rep->text == current) {
      reported_length = e - s;
    } else {
      auto found = run_format_at_insertion(*range.projection.story, s, target);
      if (!found) return err(std::move(found).error());
      style = std::move(*found);
      made = Made::Replace;
      new_text = rep->text;
      reported_length = static_cast<uint32_t>(utf16_length(rep->text));
    }
  } else if (s != e) {
    QP_CHECK(range_rules_check(*span, s, e, target));
    made = Made::Delete;
  }
#undef QP_CHECK

  std::vector<std::string> paragraphs;
  paragraphs.reserve(1);
  paragraphs.emplace_back(span->paragraphId);
  story_step_fill(step, step_index, range, {touched}, std::move(paragraphs), false, ReportedRange::StartLength,
                  reported_start, reported_length);
  const std::string& story_id = range.projection.story->id;
  switch (made) {
    case Made::None: step.change.reset(); break;
    case Made::Insert: {
      auto& edit = change_made<deck::InsertTextEdit>(step.change);
      edit.storyId = story_id;
      edit.at = at;
      edit.text.assign(new_text);
      edit.style = std::move(style);
      break;
    }
    case Made::Replace: {
      auto& edit = change_made<deck::ReplaceTextEdit>(step.change);
      edit.storyId = story_id;
      edit.start = s;
      edit.end = e;
      edit.text.assign(new_text);
      edit.style.emplace(std::move(style));
      break;
    }
    case Made::Delete: {
      auto& edit = change_made<deck::DeleteTextEdit>(step.change);
      edit.storyId = story_id;
      edit.start = s;
      edit.end = e;
      break;
    }
  }
  return Unit{};
}

// The target is written into a refusal only, and planning depends on the range alone: a
// refused step is planned again to make the same refusal with its target in it. The one result
// is returned as it stands, not moved: a step is large.
Check text_step_plan_resolved(PreparedStep& step, const ResolvedStoryRange& range, uint32_t step_index,
                              const TextTarget& text_target, const std::optional<TextGuard>& guard,
                              const TextOp& op) {
  static const EditTarget kUnnamed{};
  Check planned = text_step_plan(step, range, step_index, kUnnamed, guard, op);
  if (!planned) planned = text_step_plan(step, range, step_index, EditTarget::from(text_target), guard, op);
  return planned;
}

}  // namespace

Check text_step_prepare_into(PreparedStep& step, const deck::DeckSnapshot& snap,
                             const std::vector<model::Slide>& source_slides, uint32_t step_index,
                             const TextTarget& text_target, const std::optional<TextGuard>& guard, const TextOp& op,
                             ShapeFinder* finder) {
  auto resolved = target_resolve_story_range(snap, source_slides, text_target, finder);
  if (!resolved) return err(std::move(resolved).error());
  return text_step_plan_resolved(step, *resolved, step_index, text_target, guard, op);
}

Result<PreparedStep, EditReport> text_step_prepare(const deck::DeckSnapshot& snap,
                                                   const std::vector<model::Slide>& source_slides,
                                                   uint32_t step_index, const TextTarget& text_target,
                                                   const std::optional<TextGuard>& guard, const TextOp& op,
                                                   ShapeFinder* finder) {
  PreparedStep step;
  auto prepared = text_step_prepare_into(step, snap, source_slides, step_index, text_target, guard, op, finder);
  if (!prepared) return err(std::move(prepared).error());
  return step;
}

}  // namespace qp::requests
