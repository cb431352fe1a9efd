#include "deck/door/save_proof.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/map_access.h"
#include "deck/store/opening_place.h"
#include "deck/store/baseline.h"
#include "deck/store/source_shapes.h"
#include "deck/store/story_typing.h"
#include "deck/slide_parts.h"

namespace qp::deck {

namespace {

EditError save_proof_refusal(const std::string& record, const char* member, const std::string& why) {
  return EditError::invalid_deck_state(record + " member " + member + ": " + why);
}

// Whether the writer can write the colour: it names an RGB value or a scheme slot.
bool proof_color_writable(const model::ColorValue& color) { return color.rgb || color.themeColor; }

// The fills the saved file can hold when a fill is written: none, a solid fill with a colour
// and a gradient with stops, each colour one the writer can write.
bool proof_fill_writable(const model::ShapeFill& fill) {
  if (fill.type == model::FillType::None) return true;
  if (fill.type == model::FillType::Solid) return fill.color && proof_color_writable(*fill.color);
  if (fill.type != model::FillType::Gradient || !fill.gradient) return false;
  return std::all_of(fill.gradient->stops.begin(), fill.gradient->stops.end(),
                     [](const model::GradientStop& stop) { return stop.color && proof_color_writable(*stop.color); });
}

// Whether `stories` are those opening gave the shape, in order: its text body's (or none, when
// the shape lost its text: the save writes it without a body), or one per table cell, row by
// row. `opened` is how many opening gave it.
bool opening_stories_listed(const model::ShapeNode& node, const std::string& id, const SharedList<StorySnapshot>& stories,
                            size_t& opened) {
  opened = 0;
  if (const model::Shape* shape = node.shape()) {
    if (!shape->text) return stories.empty();
    opened = 1;
    return stories.empty() || (stories.size() == 1 && stories[0].id == shape_story_id(id));
  }
  const model::GraphicFrame* frame = node.graphic_frame();
  const auto* table = frame ? std::get_if<model::Table>(&frame->data.value) : nullptr;
  if (!table) return stories.empty();
  for (const model::TableRow& row : table->rows) opened += row.cells.size();
  if (opened != stories.size()) return false;
  size_t k = 0;
  for (size_t r = 0; r < table->rows.size(); ++r) {
    for (size_t c = 0; c < table->rows[r].cells.size(); ++c, ++k) {
      const std::optional<StoryInShape> place = story_in_shape(stories[k].id, id);
      if (!place || place->cell != StoryCell{r, c}) return false;
    }
  }
  return true;
}

// Whether the change may have reached the record: every record when its reach is not known.
bool proof_reached(const ChangeReach* reach, const RecordIds ChangeReach::*set,
                   const std::string& id) {
  return !reach || (reach->*set).count(id);
}

DeckStatus prove_shape_placed(SaveProof& proof, const std::string& slide_id, const std::string& parent,
                              const ShapeSnapshot& shape) {
  const auto record = [&] { return "shape " + shape.id; };
  const bool shown_before = !proof.shown_shapes.insert(shape.id).second;
  const OpeningPlace place = opening_place(proof.package, shape.id);
  if (shown_before) {
    // A shape opening wrote reads only where its element sits, once. One made later that several
    // lists show (peers moving it to two slides at once) is written new on each, as it reads,
    // and was proven where it was shown first.
    if (place.node) {
      return err(save_proof_refusal(record(), parent.empty() ? "shapes" : "children", "the shape is listed twice"));
    }
    return Unit{};
  }
  if (place.node) {
    if (place.slide != slide_id || place.parent != parent) {
      return err(save_proof_refusal(record(), parent.empty() ? "shapes" : "children",
                                    "the shape was opened in " +
                                        (place.parent.empty() ? "slide " + place.slide : "group " + place.parent) +
                                        " and cannot be saved elsewhere"));
    }
    if (shape.sourceId != place.node->common().id) {
      return err(save_proof_refusal(record(), "sourceId",
                                    "the shape was opened from source shape " +
                                        std::to_string(place.node->common().id) + " and must keep addressing it"));
    }
    if (shape.kind != opening_kind(*place.node)) {
      return err(save_proof_refusal(record(), "kind", std::string("the shape was opened as a ") +
                                                        shape_kind_name(opening_kind(*place.node))));
    }
    size_t opened = 0;
    if (!opening_stories_listed(*place.node, shape.id, shape.textStories, opened)) {
      return err(save_proof_refusal(record(), "textStories",
                                    "the shape was opened with " + std::to_string(opened) +
                                        " stories and must keep listing them, as its save writes them"));
    }
    if (const model::Picture* picture = place.node->picture()) {
      const std::optional<std::string> media =
          picture->mediaPartPath ? std::optional<std::string>(*picture->mediaPartPath) : std::nullopt;
      if (shape.mediaPartPath != media) {
        return err(save_proof_refusal(record(), "mediaPartPath", "the picture must keep the media part it was opened with"));
      }
    }
  } else {
    const bool writable_new = shape.kind == ShapeKind::Shape || (shape.kind == ShapeKind::Picture && shape.pendingMedia);
    if (!writable_new) {
      return err(save_proof_refusal(record(), "kind", std::string("a ") + shape_kind_name(shape.kind) +
                                                        " made after opening cannot be saved"));
    }
  }
  for (const StorySnapshot& story : shape.textStories) {
    if (!story_in_shape(story.id, shape.id)) {
      return err(save_proof_refusal(record(), "textStories", "story " + story.id + " belongs to another shape"));
    }
    if (!proof.shown_stories.insert(story.id).second) {
      return err(save_proof_refusal(record(), "textStories", "story " + story.id + " is listed twice"));
    }
  }
  return Unit{};
}

}  // namespace

bool deck_shape_member_held(const ShapeSnapshot& was, const ShapeSnapshot& now, std::string_view member) {
  if (member == "fillJson") return was.fill == now.fill;
  if (member == "adjustJson") return was.adjustValues == now.adjustValues;
  if (member == "outlineJson") return was.outline == now.outline;
  if (member == "name") return was.name == now.name;
  return false;
}

const ShapeSnapshot* HeldBefore::shape(const ShapeSnapshot& now) const {
  if (slide) return snapshot_shape_find_by_id(slide->shapes, now.id);
  if (records) {
    auto was = records->find(now.id);
    return was != records->end() && was->second ? &*was->second : nullptr;
  }
  return nullptr;
}

bool HeldBefore::held(const ShapeSnapshot& now, const char* member) const {
  if (reach && !reach->everything && !reach->shapes.count(now.id)) return true;
  const ShapeSnapshot* was = shape(now);
  return was && deck_shape_member_held(*was, now, member);
}

SaveProof deck_save_proof(const DeckState& deck, const crdt::Branch* shapes, DeckWriteCounts* counts) {
  return SaveProof{*deck_source(deck), shapes, nullptr, {}, {}, {}, &deck.parse_limits, counts};
}

namespace {

// The refusals of prove_story_counted, made out of its line: a story's save past a limit, and a
// run's font family the save could not write.
[[gnu::cold, gnu::noinline]] DeckStatus story_past_limit(const std::string& id, const char* limit) {
  return err(save_proof_refusal("story " + id, "text",
                                std::string("its save would go beyond the ") + limit +
                                    " limit the deck was opened with, and the file would not open again"));
}

[[gnu::cold, gnu::noinline]] DeckStatus story_font_refused(const std::string& id, const ParagraphSnapshot& paragraph,
                                                           const std::string& why) {
  // The record's name is made only for a refusal: a story proven whole makes none.
  return err(save_proof_refusal("story " + id + " paragraph mark " + paragraph.id, "fontFamily", why));
}

// The proof of a story the change reached, of `paragraphs` paragraphs and `length` units:
// `stage()` stages its count into the deck's (null where the deck counts nothing), `whole()`
// counts it whole, and `each_changed(fn)` calls fn(paragraph) for each paragraph that may differ
// from the story as the deck held it, until fn says to stop.
template <class Stage, class Whole, class EachChanged>
DeckStatus prove_story_counted(const xml::ParseLimits* limits, DeckWriteCounts* counts, const std::string& id, uint32_t length, size_t paragraphs,
                               Stage&& stage, Whole&& whole, EachChanged&& each_changed) {
  // A story whose save alone would pass a limit of opening makes a file that does not open again.
  // Counted only when a bound from its length could pass one: no unit makes more than a run of
  // its own, three bytes of text, six events.
  WriteCounts count;
  // Counted into the deck's whole save, which must stay within the limits too.
  const WriteCounts* staged = limits && counts ? stage() : nullptr;
  if (limits) {
    count.paragraphs = paragraphs;
    count.runs = length;
    count.events = 2 * count.paragraphs + 6 * uint64_t{length};
    count.text_bytes = 3 * uint64_t{length};
    if (count.excess(*limits)) [[unlikely]] count = staged ? *staged : whole();
  }
  if (const char* limit = limits ? count.excess(*limits) : nullptr) [[unlikely]] return story_past_limit(id, limit);
  if (!limits) return Unit{};
  // The first run whose font family the save could not write, by paragraph.
  std::optional<std::pair<const ParagraphSnapshot*, std::string>> refused;
  each_changed([&](const ParagraphSnapshot& paragraph) {
    if (refused) return false;
    for (const RunSnapshot& run : paragraph.runs) {
      if (!run.style.fontFamily) continue;
      if (auto why = deck_attribute_limit_excess(*limits, *run.style.fontFamily)) {
        refused.emplace(&paragraph, std::move(*why));
        return false;
      }
    }
    return true;
  });
  if (refused) [[unlikely]] return story_font_refused(id, *refused->first, refused->second);
  return Unit{};
}

}  // namespace

DeckStatus deck_prove_story_saveable(const SaveProof& proof, const StorySnapshot& story, const StorySnapshot* before) {
  if (!proof_reached(proof.reach, &ChangeReach::stories, story.id)) return Unit{};
  return prove_story_counted(
      proof.limits, proof.counts, story.id, story.length, story.paragraphs.size(),
      [&] { return deck_stage_story_count(*proof.counts, story, before, proof.reach); },
      [&] {
        return write_counts_of_story(proof.counts ? deck_story_source(*proof.counts, story.id, before) : nullptr, story,
                                     proof.counts ? proof.counts->prefix_bytes : 0);
      },
      [&](const auto& fn) {
        if (before && before->id == story.id) {
          bool going = true;
          story.paragraphs.for_each_not_shared(before->paragraphs, [&](size_t, const ParagraphSnapshot& paragraph) {
            if (going) going = fn(paragraph);
          });
        } else {
          for (size_t i = 0; i < story.paragraphs.size() && fn(story.paragraphs[i]); ++i) {
          }
        }
      });
}

DeckStatus deck_prove_story_patch_saveable(const xml::ParseLimits* limits, DeckWriteCounts* counts,
                                           const StorySnapshot& before, const StoryPatch& patch,
                                           const ChangeReach* reached) {
  return prove_story_counted(
      limits, counts, before.id, patch.length, before.paragraphs.size(),
      [&] { return deck_stage_story_patch_count(*counts, before, patch, reached); },
      [&] {
        // Counted whole only where the bound from its length could pass a limit: made then.
        const StorySnapshot story = story_patched(before, patch);
        return write_counts_of_story(counts ? deck_story_source(*counts, story.id, &before) : nullptr, story,
                                     counts ? counts->prefix_bytes : 0);
      },
      [&](const auto& fn) {
        for (size_t i = 0; i < patch.paragraphs.size() && fn(*patch.paragraphs[i].second); ++i) {
        }
      });
}

DeckStatus deck_prove_story_patch_saveable(const SaveProof& proof, const StorySnapshot& before, const StoryPatch& patch) {
  if (!proof_reached(proof.reach, &ChangeReach::stories, before.id)) return Unit{};
  return deck_prove_story_patch_saveable(proof.limits, proof.counts, before, patch, proof.reach);
}

namespace {

// `before` (may be null) holds the same shapes as the deck held them before the change.
DeckStatus prove_shape_stories(const SaveProof& proof, const ShapeList& shapes, const ShapeList* before) {
  if (before && before->size() != shapes.size()) before = nullptr;
  for (size_t i = 0; i < shapes.size(); ++i) {
    // A shape the read shares with the read before holds the stories it held, proven then: a
    // read brought up to date copies every shape on the way to a story the change reached.
    if (before && proof.reach && shapes.shares(i, *before, i)) continue;
    const ShapeSnapshot& shape = shapes[i];
    const ShapeSnapshot* was = before && (*before)[i].id == shape.id ? &(*before)[i] : nullptr;
    const bool stories_aligned = was && was->textStories.size() == shape.textStories.size();
    for (size_t j = 0; j < shape.textStories.size(); ++j) {
      // So does a story shared with the read before (a table's cells but the one typed in).
      if (stories_aligned && proof.reach && shape.textStories.shares(j, was->textStories, j)) continue;
      const StorySnapshot* story_before = stories_aligned ? &was->textStories[j] : nullptr;
      QP_DECK_TRY(proven, deck_prove_story_saveable(proof, shape.textStories[j], story_before));
    }
    QP_DECK_TRY(children, prove_shape_stories(proof, shape.children, was ? &was->children : nullptr));
  }
  return Unit{};
}

}  // namespace

DeckStatus deck_prove_slide_stories_saveable(const SaveProof& proof, const SlideSnapshot& slide,
                                             const SlideSnapshot* before) {
  return prove_shape_stories(proof, slide.shapes, before ? &before->shapes : nullptr);
}

namespace {

// Whether the shape holds the value of `member` that opening gave it from its source element
// (an undo bringing back a removed shape, say): the save keeps that as the file holds it.
bool opening_value_held(const SaveProof& proof, const ShapeSnapshot& shape, const char* member) {
  const OpeningPlace place = opening_place(proof.package, shape.id);
  if (!place.node || place.node->common().id != shape.sourceId) return false;
  const std::string_view id = shape.id.view();
  auto opened = baseline_shape_snapshot(place.slide, opening_id_parts(id)->path, *place.node, nullptr);
  return opened && deck_shape_member_held(*opened, shape, member);
}

DeckStatus prove_shape_values(SaveProof& proof, const ShapeSnapshot& shape) {
  const auto record = [&] { return "shape " + shape.id; };
  const auto held = [&](const char* member) {
    return proof.before.held(shape, member) || opening_value_held(proof, shape, member);
  };
  if (proof_reached(proof.reach, &ChangeReach::shapes, shape.id)) {
    // Whether the deck held the name is asked only of a name that does not fit.
    if (auto why = proof.limits ? deck_attribute_limit_excess(*proof.limits, shape.name) : std::nullopt;
        why && !held("name")) {
      return err(save_proof_refusal(record(), "name", *why));
    }
    if (shape.fill && !proof_fill_writable(*shape.fill) && !held("fillJson")) {
      const bool kind = shape.fill->type == model::FillType::None || shape.fill->type == model::FillType::Solid ||
                        (shape.fill->type == model::FillType::Gradient && shape.fill->gradient);
      return err(save_proof_refusal(record(), "fillJson",
                                    "a " + std::string(shape.fill->type.text()) + " fill " +
                                        (kind ? "with a colour that names no RGB value or scheme slot " : "") +
                                        "cannot be saved"));
    }
    // A graphic frame's element has no shape properties to write a fill or an outline into.
    if (shape.kind == ShapeKind::GraphicFrame) {
      for (const auto& [member, set] : {std::pair{"fillJson", shape.fill.has_value()}, std::pair{"outlineJson", shape.outline.has_value()}}) {
        if (set && !held(member)) {
          return err(save_proof_refusal(record(), member, "a graphic frame has no shape properties to hold it"));
        }
      }
    }
    if (!shape.adjustValues.empty() && !held("adjustJson")) {
      const crdt::Branch* map = deck_map_type(proof.shapes, shape.id.view(), crdt::TypeRef::Map);
      // A shape without a record reads as one not drawn from a preset.
      const ShapeIdentity identity =
          map ? deck_shape_identity(map, std::string(shape.id.view()), &proof.package) : ShapeIdentity{};
      if (const char* refusal = shape_adjust_refusal(identity)) {
        return err(save_proof_refusal(record(), "adjustJson", refusal));
      }
    }
  }
  QP_DECK_TRY(counted, deck_count_shape_properties(proof, shape));
  // A change that reached no story (a peer moving shapes) has none of them to prove.
  if (proof.reach && proof.reach->stories.empty()) return Unit{};
  for (const StorySnapshot& story : shape.textStories) {
    QP_DECK_TRY(proven, deck_prove_story_saveable(proof, story));
  }
  return Unit{};
}

}  // namespace

DeckStatus deck_count_shape_properties(const SaveProof& proof, const ShapeSnapshot& shape) {
  if (!proof.limits || !proof.counts || !proof_reached(proof.reach, &ChangeReach::shapes, shape.id) ||
      !deck_counts_shape(*proof.counts, shape.id)) {
    return Unit{};
  }
  if (auto refused = deck_stage_shape_count(*proof.counts, *proof.limits, shape, proof.before.shape(shape), proof.package)) {
    return err(save_proof_refusal("shape " + shape.id, refused->member, refused->why));
  }
  return Unit{};
}

DeckStatus deck_prove_shape_values_saveable(SaveProof& proof, const ShapeSnapshot& shape) {
  return prove_shape_values(proof, shape);
}

namespace {

DeckStatus prove_shape_saveable(SaveProof& proof, const std::string& slide_id, const std::string& parent,
                                const ShapeSnapshot& shape) {
  QP_DECK_TRY(placed, prove_shape_placed(proof, slide_id, parent, shape));
  QP_DECK_TRY(values, prove_shape_values(proof, shape));
  for (const ShapeSnapshot& child : shape.children) {
    QP_DECK_TRY(proven, prove_shape_saveable(proof, slide_id, shape.id, child));
  }
  return Unit{};
}

}  // namespace

DeckStatus deck_prove_slide_saveable(SaveProof& proof, const SlideSnapshot& slide) {
  // A slide made later is written new, with its name as an attribute of its common data.
  if (proof.limits && !slide.sourcePartPath && slide.name && proof_reached(proof.reach, &ChangeReach::slides, slide.id)) {
    if (auto why = deck_attribute_limit_excess(*proof.limits, *slide.name)) {
      return err(save_proof_refusal("slide " + slide.id, "name", *why));
    }
  }
  for (const ShapeSnapshot& shape : slide.shapes) {
    QP_DECK_TRY(proven, prove_shape_saveable(proof, slide.id, "", shape));
  }
  return Unit{};
}

}  // namespace qp::deck
