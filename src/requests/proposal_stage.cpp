// Proposal targets, change records and staleness, and replaying a proposal's edits.
#include <algorithm>

#include "base/utf.h"
#include "deck/front/deck.h"
#include "requests/proposal.h"
#include "requests/story_text.h"

namespace qp::requests {

namespace {

using deck::DeckResult;
using deck::DeckStatus;
using deck::EditError;
using deck::EditOrigin;

// Gives a pointer into the caller's vector, or null when no slide has the id. It holds only as
// long as that vector is not changed.
const deck::SlideSnapshot* find_slide(const std::vector<deck::SlideSnapshot>& slides, std::string_view id) {
  for (const auto& s : slides) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Runs are joined without a mark and paragraphs with a newline: runs "a" and "b" in one paragraph
// and "c" in the next give "ab\nc". How the text is split into runs does not show.
std::string story_plain_text(const deck::StorySnapshot& story) {
  std::string out;
  for (size_t k = 0; k < story.paragraphs.size(); ++k) {
    if (k > 0) out += '\n';
    for (const auto& run : story.paragraphs[k].runs) out += run.text;
  }
  return out;
}

// Covers the shape's own stories and not those of its children. A story boundary gives the same
// newline as a paragraph boundary.
std::string shape_target_text(const deck::ShapeSnapshot& shape) {
  std::string out;
  for (size_t k = 0; k < shape.textStories.size(); ++k) {
    if (k > 0) out += '\n';
    out += story_plain_text(shape.textStories[k]);
  }
  return out;
}

}  // namespace

// Each alternative is copied into the deck's edit type, so the proposal keeps its own edits and
// can be staged again. An edit type that deck::Edit cannot be made from fails to compile here.
deck::Edit proposal_deck_edit(const ProposalEdit& edit) {
  return std::visit([](const auto& x) -> deck::Edit { return x; }, edit.value);
}

// Finds the slide and shape an edit is about. Only a story edit is looked up here, and fails when
// no slide holds its story; ids named by other edits are passed on unchecked.
DeckResult<TargetKey> proposal_edit_target(const std::vector<deck::SlideSnapshot>& slides, const ProposalEdit& edit) {
  return std::visit(
      [&](const auto& x) -> DeckResult<TargetKey> {
        using E = std::decay_t<decltype(x)>;
        // Chosen at compile time by the presence of the member, so a new edit type with a storyId
        // takes this search by itself. The notes edit needs its own branch because the last one
        // reads shapeId.
        if constexpr (requires { x.storyId; }) {
          for (const auto& slide : slides) {
            for (const auto& shape : slide.shapes) {
              if (const auto* holder = deck::snapshot_find_shape_by_story(shape, x.storyId)) {
                // The key takes the id of the shape that holds the story, not that of the
                // slide-level shape the search began from.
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
  // Sorting comes first because unique drops only neighbouring duplicates. Keys (s2, a), (s1, b),
  // (s2, a) become (s1, b), (s2, a), so two edits of one shape give one change record. An absent
  // shape id sorts before any present one, which puts a slide's notes ahead of its shapes.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

DeckResult<ResolvedTarget> proposal_resolve_target(const std::vector<deck::SlideSnapshot>& slides,
                                                   std::string_view slide_id,
                                                   const std::optional<std::string>& shape_id) {
  const deck::SlideSnapshot* slide = find_slide(slides, slide_id);
  if (!slide) return err(EditError::slide_not_found(std::string(slide_id)));
  // No shape id means the notes: the result then has no shape, and its text is the notes
  // themselves.
  if (!shape_id) return ResolvedTarget{std::nullopt, slide->notes};
  const deck::ShapeSnapshot* shape = deck::snapshot_shape_find_by_id(slide->shapes, *shape_id);
  if (!shape) return err(EditError::shape_not_found(*shape_id));
  return ResolvedTarget{*shape, shape_target_text(*shape)};
}

// Looks up each target in both snapshots, so it must exist before and after the edits; one that is
// missing on either side fails the whole collection.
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
  // A target that can no longer be found counts as stale, not as an error, so one deleted shape
  // does not stop the others from being judged.
  auto now = proposal_resolve_target(current.slides, change.slideId, change.shapeId);
  if (!now) return true;
  // Reached for notes, which are judged by text alone: recorded as "Hi" and now "Hi!", they are
  // stale.
  if (!now->shape) return change.before.has_value() || now->text != change.oldText;
  if (!change.before) return true;
  if (!(*now->shape == *change.before)) return true;
  return now->text != change.oldText;
}

// Gives one entry per stale change, in the order of the changes: the shape's id, or the slide's id
// for notes. An empty result is what lets proposal_accept go on without force.
std::vector<std::string> proposal_stale_targets(const std::vector<ProposalChange>& changes,
                                                const deck::DeckSnapshot& current) {
  std::vector<std::string> out;
  for (const auto& change : changes) {
    if (proposal_change_is_stale(current, change)) out.push_back(change.shapeId ? *change.shapeId : change.slideId);
  }
  return out;
}

// Checks that every edit has an existing target before anything is staged, and reports the first
// failure. proposal_base also uses it to see whether the named slides are enough or the whole deck
// is needed.
DeckStatus proposal_edits_resolve(const std::vector<deck::SlideSnapshot>& slides, const std::vector<ProposalEdit>& edits) {
  for (const auto& edit : edits) {
    auto key = proposal_edit_target(slides, edit);
    if (!key) return err(std::move(key).error());
    const deck::SlideSnapshot* slide = find_slide(slides, key->first);
    if (!slide) return err(EditError::slide_not_found(key->first));
    // Skipped for notes, which need only their slide.
    if (key->second && !deck::snapshot_shape_find_by_id(slide->shapes, *key->second)) {
      return err(EditError::shape_not_found(*key->second));
    }
  }
  return Unit{};
}

}  // namespace qp::requests
