#include "requests/direct_text_check.h"

#include <optional>
#include <string>

#include "deck/deck_snapshot.h"
#include "deck/story.h"
#include "requests/story_text.h"

namespace qp::requests {

namespace {

// The slide id inside a story id made at opening, "story:{slide id}:shape:…"; none for stories
// of shapes added later, which carry no source fields.
std::optional<std::string_view> story_slide_id(std::string_view story_id) {
  constexpr std::string_view kPrefix = "story:";
  if (story_id.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  story_id.remove_prefix(kPrefix.size());
  const size_t shape = story_id.find(":shape:");
  if (shape == std::string_view::npos) return std::nullopt;
  return story_id.substr(0, shape);
}

}  // namespace

deck::DeckStatus direct_text_check(const deck::DeckState& deck, std::string_view story_id, DirectTextEdit edit,
                                   uint32_t start, uint32_t end) {
  auto text = deck::deck_story_text(*deck.doc, story_id);
  if (!text) return Unit{};
  auto story = deck::story_read_snapshot(*text, story_id);
  if (!story) return Unit{};
  const model::PptxPackage& package = *deck.source_package;

  // The slide and shape that hold the story lead to its source paragraphs and their fields.
  deck::SlideSnapshot slide;
  deck::ShapeSnapshot shape;
  std::optional<deck::SlideSnapshot> holder_slide;
  const deck::ShapeSnapshot* holder = nullptr;
  if (auto slide_id = story_slide_id(story_id)) {
    auto read = deck::deck_read_slide_snapshot(*deck.doc, package, *slide_id);
    if (read) {
      holder_slide = std::move(*read);
      for (const auto& top : holder_slide->shapes) {
        holder = deck::snapshot_find_shape_by_story(top, story_id);
        if (holder != nullptr) break;
      }
    }
  }
  auto projection = holder != nullptr
                        ? story_text_index_build(package.slides, *holder_slide, *holder, *story)
                        : story_text_index_build(package.slides, slide, shape, *story);
  if (!projection) return Unit{};

  if (projection_offset_splits_pair(projection->text, start) || projection_offset_splits_pair(projection->text, end)) {
    return err(deck::EditError::splits_surrogate_pair());
  }
  for (const ParagraphSpan& span : projection->paragraphs) {
    if ((edit == DirectTextEdit::Insert || edit == DirectTextEdit::ParagraphBreak) &&
        span_field_holds_point(span, start)) {
      return err(deck::EditError::field_text(deck::kInsertInsideFieldMessage));
    }
    if (edit == DirectTextEdit::Format && span_range_cuts_field(span, start, end)) {
      return err(deck::EditError::field_text(deck::kFormatPartOfFieldMessage));
    }
    if (edit == DirectTextEdit::Delete && span_range_cuts_field(span, start, end)) {
      return err(deck::EditError::field_text(deck::kDeletePartOfFieldMessage));
    }
  }
  return Unit{};
}

}  // namespace qp::requests
