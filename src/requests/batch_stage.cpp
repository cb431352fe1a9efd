// Staging a prepared batch in a tentative change of the live deck: replay (non-text steps first,
// then text changes from the end of each story towards its start, so that every offset recorded
// at preparation stays valid), the proof of what the change reached (the whole deck rebuilt
// inside the same change where that cannot decide), the field check and the update's size.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "deck/deck.h"
#include "requests/batch.h"

namespace qp::requests {

namespace {

using deck::DeckResult;
using deck::DeckStatus;
using deck::EditError;
using deck::EditOrigin;

// The deck's edit a prepared step makes (none for a step that changes nothing).
std::optional<deck::Edit> step_edit(const PreparedStep& step) {
  const auto& story = step.storyId ? *step.storyId : std::string();
  const auto& shape = step.shapeId ? *step.shapeId : std::string();
  return std::visit(
      [&](const auto& c) -> std::optional<deck::Edit> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, InsertChange>) {
          return deck::InsertTextEdit{story, c.position, c.text, c.style};
        } else if constexpr (std::is_same_v<C, ReplaceChange>) {
          return deck::ReplaceTextEdit{story, c.start, c.end, c.text, c.style};
        } else if constexpr (std::is_same_v<C, DeleteChange>) {
          return deck::DeleteTextEdit{story, c.start, c.end};
        } else if constexpr (std::is_same_v<C, FormatChange>) {
          return deck::FormatTextEdit{story, c.start, c.end, c.patch};
        } else if constexpr (std::is_same_v<C, AlignmentChange>) {
          return deck::SetParagraphAlignmentEdit{story, c.start, c.end, c.alignment};
        } else if constexpr (std::is_same_v<C, NotesChange>) {
          return deck::SetSlideNotesEdit{step.slideId, c.text};
        } else if constexpr (std::is_same_v<C, RectChange>) {
          return deck::SetShapeRectEdit{step.slideId, shape, c.rect};
        } else if constexpr (std::is_same_v<C, FillChange>) {
          return deck::SetShapeFillEdit{step.slideId, shape, c.color};
        } else if constexpr (std::is_same_v<C, StrokeChange>) {
          return deck::SetShapeStrokeEdit{step.slideId, shape, c.stroke};
        } else {
          return std::nullopt;
        }
      },
      step.change);
}

SlideRefs slide_refs(const deck::DeckSnapshot& snap) {
  SlideRefs out;
  out.reserve(snap.slides.size());
  for (const auto& slide : snap.slides) out.push_back(&slide);
  return out;
}

bool is_text_change(const TextChange& c) {
  return std::holds_alternative<InsertChange>(c) || std::holds_alternative<ReplaceChange>(c) ||
         std::holds_alternative<DeleteChange>(c);
}

uint32_t text_change_start(const TextChange& c) {
  if (const auto* i = std::get_if<InsertChange>(&c)) return i->position;
  if (const auto* r = std::get_if<ReplaceChange>(&c)) return r->start;
  return std::get<DeleteChange>(c).start;
}

// Non-text changes in request order, then text changes by descending start (stable).
std::vector<const PreparedStep*> replay_order(const PreparedBatch& batch) {
  std::vector<const PreparedStep*> other, text;
  for (const auto& s : batch.steps) {
    if (change_is_none(s.change)) continue;
    (is_text_change(s.change) ? text : other).push_back(&s);
  }
  std::stable_sort(text.begin(), text.end(), [](const PreparedStep* a, const PreparedStep* b) {
    return text_change_start(a->change) > text_change_start(b->change);
  });
  other.insert(other.end(), text.begin(), text.end());
  return other;
}

}  // namespace

DeckStatus batch_replay(deck::DeckState& d, const PreparedBatch& batch) {
  const std::vector<const PreparedStep*> order = replay_order(batch);
  std::vector<deck::Edit> edits;
  edits.reserve(order.size());
  for (const PreparedStep* step : order) edits.push_back(*step_edit(*step));
  auto done = deck::deck_make_edits(d, EditOrigin::Local, edits);
  if (!done) {
    return err(EditError::invalid_deck_state("staged step " + std::to_string(order[done.error().index]->stepIndex) +
                                             " failed: " + done.error().error.message()));
  }
  return Unit{};
}

std::optional<StoryPlace> slides_find_story(const SlideRefs& slides, std::string_view story_id) {
  for (const deck::SlideSnapshot* slide : slides) {
    for (const auto* shape : slide_shapes_flatten(slide->shapes)) {
      for (const auto& story : shape->textStories) {
        if (story.id == story_id) return StoryPlace{slide, shape, &story};
      }
    }
  }
  return std::nullopt;
}

bool paragraph_keeps_fields(const std::vector<model::Slide>& source_slides, const StoryPlace& place,
                            std::string_view paragraph_id, std::optional<std::string_view> before) {
  const model::TextBody* body = source_text_body_for_story(source_slides, *place.slide, *place.shape, place.story->id);
  if (body == nullptr) return true;
  const model::TextParagraph* source = paragraph_id_parse(body->paragraphs, place.story->id, paragraph_id);
  if (source == nullptr) return true;
  // A source paragraph without fields has none to lose.
  if (!paragraph_has_fields(source->runs)) return true;
  const deck::ParagraphSnapshot* staged = nullptr;
  for (const auto& p : place.story->paragraphs) {
    if (p.id == paragraph_id) {
      staged = &p;
      break;
    }
  }
  if (staged == nullptr) return true;
  // Without the text before the change, every source field counts as held then.
  std::string source_text;
  if (!before) {
    for (const auto& run : source->runs) source_text += run.text;
  }
  return deck::paragraph_keeps_source_fields(*source, *staged, before ? *before : std::string_view(source_text));
}

std::optional<StoryPlace> snapshot_find_story(const deck::DeckSnapshot& snap, std::string_view story_id) {
  return slides_find_story(slide_refs(snap), story_id);
}

std::string field_loss_reason(std::string_view paragraph_id) {
  return "saving would turn a field of paragraph " + report_quote_text(paragraph_id) + " into plain text";
}

std::optional<EditReport> batch_field_check(const PreparedBatch& batch, const SlideRefs& staged,
                                            const std::vector<model::Slide>& source_slides) {
  // Where each story stands, looked up once however many steps change it.
  std::unordered_map<std::string_view, std::optional<StoryPlace>> places;
  for (const auto& step : batch.steps) {
    // A paragraph whose source has no field has none to lose.
    if (change_is_none(step.change) || !step.storyId || !step.touchesFields) continue;
    auto [at, fresh] = places.try_emplace(*step.storyId);
    if (fresh) at->second = slides_find_story(staged, *step.storyId);
    const auto& place = at->second;
    if (!place) continue;
    for (size_t i = 0; i < step.touchedParagraphs.size(); ++i) {
      const std::string& para = step.touchedParagraphs[i];
      std::optional<std::string_view> before;
      if (i < step.touchedTexts.size()) before = step.touchedTexts[i];
      if (paragraph_keeps_fields(source_slides, *place, para, before)) continue;
      EditReport r = EditReport::make(EditCode::Unsupported, field_loss_reason(para), &step.target);
      r.stepIndex = step.stepIndex;
      return r;
    }
  }
  return std::nullopt;
}

Result<std::optional<deck::StagedChange>, BatchFailure> batch_stage(deck::DeckState& deck, const deck::ChangeSpec& spec,
                                                                    PreparedBatch& batch, const BatchLimits& limits,
                                                                    const StageHooks* hooks, StagedReads* reads) {
  auto refuse = [&](EditReport report) { return err(BatchFailure{Refusal{batch.baseVersion, std::move(report)}}); };
  // The steps that change something as the deck's edits, named in request order and made in
  // replay order.
  std::vector<const PreparedStep*> steps;
  deck::EditRun run;
  run.spec = spec;
  run.stateBytes = limits.stateBytes;
  run.updateBytes = limits.updateBytes;
  const std::vector<const PreparedStep*> order = replay_order(batch);
  for (const auto& step : batch.steps) {
    if (change_is_none(step.change)) continue;
    steps.push_back(&step);
    run.edits.push_back(*step_edit(step));
  }
  for (const PreparedStep* step : order) {
    run.order.push_back(static_cast<size_t>(std::find(steps.begin(), steps.end(), step) - steps.begin()));
  }
  deck::NamedProof named;
  named.ids.reserve(batch.snapshot.slides.size());
  for (const auto& prepared : batch.snapshot.slides) named.ids.push_back(prepared.id);
  named.prepared = &batch.snapshot.slides;
  named.take = true;
  std::unordered_set<std::string_view> checked;
  for (const PreparedStep* step : steps) {
    if (step->storyId && checked.insert(*step->storyId).second) named.stories.push_back(*step->storyId);
  }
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
