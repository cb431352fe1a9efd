// Proposal targets, change records and staleness, and replaying a proposal's edits.
#include <algorithm>

#include "base/utf.h"
#include "deck/deck.h"
#include "requests/proposal.h"
#include "requests/story_text.h"

namespace qp::requests {

namespace {

using deck::DeckResult;
using deck::DeckStatus;
using deck::EditError;
using deck::EditOrigin;

const deck::SlideSnapshot* find_slide(const std::vector<deck::SlideSnapshot>& slides, std::string_view id) {
  for (const auto& s : slides) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

std::string story_plain_text(const deck::StorySnapshot& story) {
  std::string out;
  for (size_t k = 0; k < story.paragraphs.size(); ++k) {
    if (k > 0) out += '\n';
    for (const auto& run : story.paragraphs[k].runs) out += run.text;
  }
  return out;
}

std::string shape_target_text(const deck::ShapeSnapshot& shape) {
  std::string out;
  for (size_t k = 0; k < shape.textStories.size(); ++k) {
    if (k > 0) out += '\n';
    out += story_plain_text(shape.textStories[k]);
  }
  return out;
}

// The ids of the paragraphs a UTF-16 range touches: those whose units, their mark included,
// meet the range (for an empty range, the paragraph holding its offset).
std::vector<std::string> touched_paragraphs(const deck::StorySnapshot& story, uint32_t start, uint32_t end) {
  std::vector<std::string> out;
  uint64_t pos = 0;
  for (const auto& p : story.paragraphs) {
    uint64_t len = 0;
    for (const auto& run : p.runs) len += utf16_length(run.text);
    const uint64_t mark = pos + len;
    const bool touched = start == end ? (pos <= start && start <= mark) : (pos < end && start <= mark);
    if (touched) out.push_back(p.id);
    pos = mark + 1;
  }
  return out;
}

// A range of the story whose start or end falls between the two units of one character is
// refused, as the other roads refuse it: cutting the character's text item in two would leave
// each half a lone surrogate, which the document stores, and sends to peers, as U+FFFD (even when
// the proposal is only filed and taken back).
DeckStatus check_range_keeps_pairs(const deck::StorySnapshot& story, uint32_t start, uint32_t end) {
  std::u16string units;
  (void)utf8_to_utf16(story_plain_text(story), units);
  if (projection_offset_splits_pair(units, start) || projection_offset_splits_pair(units, end)) {
    return err(EditError::splits_surrogate_pair());
  }
  return Unit{};
}

}  // namespace

DeckStatus proposal_replay_edit(deck::DeckState& d, const ProposalEdit& edit, std::vector<TouchedParagraph>* touched) {
  constexpr auto kLocal = EditOrigin::Local;
  auto note = [&](const std::string& story_id, const deck::StorySnapshot& story, uint32_t s, uint32_t e) {
    if (!touched) return;
    for (auto& p : touched_paragraphs(story, s, e)) {
      std::optional<std::string> before = story_paragraph_text(story, p);
      touched->push_back({story_id, std::move(p), std::move(before)});
    }
  };
  // The story of a text edit, its range checked first.
  auto read_story_range = [&](const std::string& story_id, uint32_t start, uint32_t end) -> DeckResult<deck::StorySnapshot> {
    auto story = deck::deck_read_story(d, story_id);
    if (!story) return err(std::move(story).error());
    if (auto pairs = check_range_keeps_pairs(*story, start, end); !pairs) return err(std::move(pairs).error());
    return story;
  };
  return std::visit(
      [&](const auto& x) -> DeckStatus {
        using E = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<E, ReplaceTextEdit>) {
          auto story = read_story_range(x.storyId, x.start, x.end);
          if (!story) return err(std::move(story).error());
          const deck::TextStyle style = x.style ? *x.style : deck::story_run_format_at(story->paragraphs, x.start);
          note(x.storyId, *story, x.start, x.end);
          auto deleted = deck::deck_status_of(deck::deck_delete_text(d, kLocal, x.storyId, x.start, x.end));
          if (!deleted || x.text.empty()) return deleted;
          return deck::deck_status_of(deck::deck_insert_text(d, kLocal, x.storyId, x.start, x.text, style));
        } else if constexpr (std::is_same_v<E, FormatTextEdit>) {
          auto story = read_story_range(x.storyId, x.start, x.end);
          if (!story) return err(std::move(story).error());
          note(x.storyId, *story, x.start, x.end);
          return deck::deck_status_of(deck::deck_format_text(d, kLocal, x.storyId, x.start, x.end, x.patch));
        } else if constexpr (std::is_same_v<E, SetParagraphAlignmentEdit>) {
          auto story = read_story_range(x.storyId, x.start, x.end);
          if (!story) return err(std::move(story).error());
          return deck::deck_status_of(deck::deck_set_paragraph_alignment(d, kLocal, x.storyId, x.start, x.end, x.alignment));
        } else if constexpr (std::is_same_v<E, SetShapeRectEdit>) {
          return deck::deck_status_of(deck::deck_set_shape_rect(d, kLocal, x.slideId, x.shapeId, x.rect));
        } else if constexpr (std::is_same_v<E, SetShapeFillEdit>) {
          return deck::deck_status_of(deck::deck_set_shape_fill(d, kLocal, x.slideId, x.shapeId, x.color));
        } else if constexpr (std::is_same_v<E, SetShapeStrokeEdit>) {
          return deck::deck_status_of(deck::deck_set_shape_stroke(d, kLocal, x.slideId, x.shapeId, x.stroke));
        } else if constexpr (std::is_same_v<E, SetShapeAdjustEdit>) {
          return deck::deck_status_of(deck::deck_set_shape_adjust(d, kLocal, x.slideId, x.shapeId, x.adjustments));
        } else {
          return deck::deck_status_of(deck::deck_set_slide_notes(d, kLocal, x.slideId, x.text));
        }
      },
      edit.value);
}

DeckResult<TargetKey> proposal_edit_target(const std::vector<deck::SlideSnapshot>& slides, const ProposalEdit& edit) {
  return std::visit(
      [&](const auto& x) -> DeckResult<TargetKey> {
        using E = std::decay_t<decltype(x)>;
        if constexpr (requires { x.storyId; }) {
          for (const auto& slide : slides) {
            for (const auto& shape : slide.shapes) {
              if (const auto* holder = deck::snapshot_find_shape_by_story(shape, x.storyId)) {
                return TargetKey{slide.id, holder->id};
              }
            }
          }
          return err(EditError::story_not_found(x.storyId));
        } else if constexpr (std::is_same_v<E, SetSlideNotesEdit>) {
          return TargetKey{x.slideId, std::nullopt};
        } else {
          return TargetKey{x.slideId, x.shapeId};
        }
      },
      edit.value);
}

DeckResult<std::vector<TargetKey>> proposal_collect_targets(const std::vector<ProposalEdit>& edits,
                                                            const std::vector<deck::SlideSnapshot>& slides) {
  std::vector<TargetKey> keys;
  for (const auto& edit : edits) {
    auto key = proposal_edit_target(slides, edit);
    if (!key) return err(std::move(key).error());
    keys.push_back(std::move(*key));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

DeckResult<ResolvedTarget> proposal_resolve_target(const std::vector<deck::SlideSnapshot>& slides,
                                                   std::string_view slide_id,
                                                   const std::optional<std::string>& shape_id) {
  const deck::SlideSnapshot* slide = find_slide(slides, slide_id);
  if (!slide) return err(EditError::slide_not_found(std::string(slide_id)));
  if (!shape_id) return ResolvedTarget{std::nullopt, slide->notes};
  const deck::ShapeSnapshot* shape = deck::snapshot_shape_find_by_id(slide->shapes, *shape_id);
  if (!shape) return err(EditError::shape_not_found(*shape_id));
  return ResolvedTarget{*shape, shape_target_text(*shape)};
}

DeckResult<std::vector<ProposalChange>> proposal_collect_changes(const std::vector<TargetKey>& targets,
                                                                 const deck::DeckSnapshot& base,
                                                                 const deck::DeckSnapshot& staged) {
  std::vector<ProposalChange> out;
  out.reserve(targets.size());
  for (const auto& [slide_id, shape_id] : targets) {
    auto before = proposal_resolve_target(base.slides, slide_id, shape_id);
    if (!before) return err(std::move(before).error());
    auto after = proposal_resolve_target(staged.slides, slide_id, shape_id);
    if (!after) return err(std::move(after).error());
    out.push_back(ProposalChange{slide_id, shape_id, std::move(before->shape), std::move(after->shape),
                                 std::move(before->text), std::move(after->text)});
  }
  return out;
}

// Shape records compare member by member with exact equality (a NaN never equals, 0 equals -0),
// children recursively: the records' own equality.
bool proposal_change_is_stale(const deck::DeckSnapshot& current, const ProposalChange& change) {
  auto now = proposal_resolve_target(current.slides, change.slideId, change.shapeId);
  if (!now) return true;
  if (!now->shape) return change.before.has_value() || now->text != change.oldText;
  if (!change.before) return true;
  if (!(*now->shape == *change.before)) return true;
  return now->text != change.oldText;
}

std::vector<std::string> proposal_stale_targets(const std::vector<ProposalChange>& changes,
                                                const deck::DeckSnapshot& current) {
  std::vector<std::string> out;
  for (const auto& change : changes) {
    if (proposal_change_is_stale(current, change)) out.push_back(change.shapeId ? *change.shapeId : change.slideId);
  }
  return out;
}

DeckStatus proposal_edits_resolve(const std::vector<deck::SlideSnapshot>& slides, const std::vector<ProposalEdit>& edits) {
  for (const auto& edit : edits) {
    auto key = proposal_edit_target(slides, edit);
    if (!key) return err(std::move(key).error());
    const deck::SlideSnapshot* slide = find_slide(slides, key->first);
    if (!slide) return err(EditError::slide_not_found(key->first));
    if (key->second && !deck::snapshot_shape_find_by_id(slide->shapes, *key->second)) {
      return err(EditError::shape_not_found(*key->second));
    }
  }
  return Unit{};
}

}  // namespace qp::requests
