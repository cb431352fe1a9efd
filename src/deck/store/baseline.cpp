/*
 * Computes deck snapshots straight from the package model, so that they equal what the deck would
 * report after storing and rereading the same content. Stored values go through their JSON writer
 * and reader or an equivalent normalisation, because comparing raw model values would show
 * differences that storage alone causes. Control runs from a slide to its shapes, down through
 * groups by recursion, and into text bodies, which become stories. Ids derive from the slide id
 * and the position in the shape tree, so the same input gives the same ids. The first value that
 * cannot be stored or read back ends the whole call with its error.
 */
#include "deck/store/baseline.h"

#include <algorithm>

#include "deck/deck_try.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/layout.h"
#include "deck/store/map_access.h"
#include "deck/preset_defaults.h"
#include "deck/slide_parts.h"
#include "deck/store/source_shapes.h"
#include "deck/store/story.h"
#include "model/json/stored_shape_texts.h"
#include "style/slide_theme_context.h"

namespace qp::deck {

namespace {

// An absent value returns absent before any JSON is made, so only a present one can fail. The
// writer and reader are passed as plain function pointers, which fixes the signatures a type's
// pair must have to be used here.
template <class T>
DeckResult<std::optional<T>> round_trip(const std::optional<T>& value,
                                        Result<std::string, json::JsonWriteError> (*write)(const T&),
                                        Result<T, json::JsonError> (*read)(std::string_view)) {
  if (!value) return std::optional<T>();
  auto text = write(*value);
  if (!text) return err(EditError::json_boundary(text.error().message));
  auto back = read(*text);
  if (!back) return err(EditError::invalid_deck_state(back.error().text()));
  return std::optional<T>(std::move(*back));
}

// Integers are stored as doubles, hence the cast there and back. The limit of 10^15 either way
// lies below 2^53, about 9.007 * 10^15, up to which a double holds every integer exactly, so an
// accepted value returns unchanged. 1000000000000000 passes and 1000000000000001 is refused, with
// `name` telling which member was at fault.
DeckResult<int64_t> stored_integer(int64_t v, const char* name) {
  if (v > 1000000000000000LL || v < -1000000000000000LL) {
    return err(EditError::invalid_deck_state("invalid integer " + std::string(name)));
  }
  return static_cast<int64_t>(static_cast<double>(v));
}

// A value written as its stored JSON text and read back, as the deck stores and reads it:
// JsonBoundary when the writer refuses, InvalidDeckState when the text does not read back.
DeckResult<std::optional<model::ShapeFill>> fill_store_round_trip(const std::optional<model::ShapeFill>& fill) {
  return round_trip<model::ShapeFill>(fill, &model::fill_stored_json, &model::fill_from_stored_json);
}

DeckResult<std::optional<model::ShapeOutline>> outline_store_round_trip(
    const std::optional<model::ShapeOutline>& outline) {
  QP_DECK_TRY(back, round_trip<model::ShapeOutline>(outline, &model::outline_stored_json, &model::outline_from_stored_json));
  // Comes after the round trip, so it adjusts the outline as reread. It is handed the optional
  // itself and so runs for an absent outline too.
  outline_as_saved(*back);
  return std::move(*back);
}

// Does not use round_trip because this writer returns its text directly, with no failure to
// report, so only the reading half can give an error.
DeckResult<std::optional<model::Placeholder>> placeholder_store_round_trip(const std::optional<model::Placeholder>& p) {
  if (!p) return std::optional<model::Placeholder>();
  auto back = model::placeholder_from_stored_json(model::placeholder_stored_json(*p));
  if (!back) return err(EditError::invalid_deck_state(back.error().text()));
  return std::optional<model::Placeholder>(std::move(*back));
}

// A member that `which` does not name is neither converted nor assigned: it cannot cause an error,
// and `s` keeps what it held.
DeckStatus baseline_paint(const std::optional<model::ShapeFill>& fill, const std::optional<model::ShapeOutline>& outline,
                          BaselineProperties which, ShapeSnapshot& s) {
  if (which.fill) {
    QP_DECK_TRY(read, fill_store_round_trip(fill));
    s.fill = std::move(*read);
  }
  if (which.outline) {
    QP_DECK_TRY(read, outline_store_round_trip(outline));
    s.outline = std::move(*read);
  }
  return Unit{};
}

}  // namespace

DeckStatus baseline_shape_properties(const model::ShapeNode& node, BaselineProperties which, ShapeSnapshot& s) {
  if (const model::Shape* shape = node.shape()) {
    s.kind = ShapeKind::Shape;
    if (which.geometry) {
      s.geometry = shape->geometry;
      // Adjust values the shape does not set are filled in from its geometry's defaults before the
      // round trip, so a shape relying on a default compares equal to one that spells it out.
      auto values = model::adjust_values_from_stored_json(
          adjust_values_to_json(adjust_values_with_defaults(shape->geometry.text(), shape->adjustValues)));
      if (!values) return err(EditError::invalid_deck_state(values.error().text()));
      s.adjustValues = std::move(*values);
    }
    QP_DECK_TRY(paint, baseline_paint(shape->fill, shape->outline, which, s));
  } else if (const model::Picture* pic = node.picture()) {
    s.kind = ShapeKind::Picture;
    s.geometry = model::ShapeGeometry::from_text("rect");
    QP_DECK_TRY(paint, baseline_paint(pic->fill, pic->outline, which, s));
  } else if (node.graphic_frame()) {
    s.kind = ShapeKind::GraphicFrame;
    s.geometry = model::ShapeGeometry::from_text("rect");
  } else if (node.group()) {
    s.kind = ShapeKind::Group;
    s.geometry = model::GeometryKind::Group;
  }
  // Leaving here skips the range checks below, so an out-of-range coordinate cannot fail a call
  // that did not ask for the box.
  if (!which.box) return Unit{};
  const model::ShapeTransform& t = node.common().transform;
  QP_DECK_TRY(x, stored_integer(t.x, "x"));
  QP_DECK_TRY(y, stored_integer(t.y, "y"));
  QP_DECK_TRY(w, stored_integer(t.width, "width"));
  QP_DECK_TRY(h, stored_integer(t.height, "height"));
  s.x = *x;
  s.y = *y;
  // The box as the record of this shape reads (deck_read_shape_box).
  s.width = std::max<int64_t>(*w, 0);
  // Only the sizes are clamped: a width of -5 becomes 0, while x and y keep their sign.
  s.height = std::max<int64_t>(*h, 0);
  s.rotationDeg = rotation_as_saved(t.rotationDeg);
  s.flipH = t.flipH;
  s.flipV = t.flipV;
  return Unit{};
}

DeckResult<ShapeSnapshot> baseline_shape_snapshot(std::string_view slide_id, std::string_view position,
                                                  const model::ShapeNode& node, const model::Theme* theme) {
  ShapeSnapshot s;
  // The default BaselineProperties asks for everything. This must run before the resolved colours
  // near the end, which are worked out from the fill and outline it puts into `s`.
  QP_DECK_TRY(properties, baseline_shape_properties(node, BaselineProperties{}, s));
  s.id = shape_id_for(slide_id, position);
  if (const model::Shape* shape = node.shape()) {
    if (shape->text) {
      QP_DECK_TRY(story, story_snapshot_from_text_body(shape_story_id(s.id), shape->text->paragraphs, theme));
      s.textStories.push_back(std::move(*story));
    }
  } else if (const model::Picture* pic = node.picture()) {
    if (!pic->effects.empty()) {
      QP_DECK_TRY(text, blip_effects_to_json(pic->effects));
      auto back = model::blip_effects_from_stored_json(*text);
      if (!back) return err(EditError::invalid_deck_state(back.error().text()));
      s.blipEffects = std::move(*back);
    }
    s.mediaPartPath = pic->mediaPartPath;
  } else if (const model::GraphicFrame* frame = node.graphic_frame()) {
    auto text = model::graphic_stored_json(frame->data);
    if (!text) return err(EditError::json_boundary(text.error().message));
    auto back = model::graphic_from_stored_json(*text);
    if (!back) return err(EditError::invalid_deck_state(back.error().text()));
    s.graphic = std::move(*back);
    // Cell texts become stories of the frame itself, row by row, under ids built from zero-based
    // row and column. A table of 2 rows and 3 columns gives six stories, (0,0) to (0,2) and then
    // (1,0) to (1,2).
    if (const auto* table = std::get_if<model::Table>(&frame->data.value)) {
      for (size_t r = 0; r < table->rows.size(); ++r) {
        for (size_t c = 0; c < table->rows[r].cells.size(); ++c) {
          QP_DECK_TRY(story, story_snapshot_from_text_body(table_cell_story_id(s.id, r, c),
                                                           table->rows[r].cells[c].text.paragraphs, theme));
          s.textStories.push_back(std::move(*story));
        }
      }
    }
  } else if (const model::GroupShape* group = node.group()) {
    // A child's position text extends its group's, so ids stay distinct between nesting levels. A
    // failing child fails the whole group.
    for (size_t m = 0; m < group->children.size(); ++m) {
      QP_DECK_TRY(child, baseline_shape_snapshot(slide_id, child_position_text(position, m), group->children[m], theme));
      s.children.push_back(std::move(*child));
    }
  }
  s.resolvedFillColor = resolved_fill_color(s.fill.get(), theme);
  s.resolvedOutlineColor = resolved_outline_color(s.outline.get(), theme);
  const model::ShapeCommon& common = node.common();
  s.name = common.name;
  // The id the package gave the shape, kept apart from `s.id`, which is derived from slide and
  // position.
  s.sourceId = common.id;
  s.hidden = common.hidden;
  QP_DECK_TRY(placeholder, placeholder_store_round_trip(common.placeholder));
  s.placeholder = std::move(*placeholder);
  return s;
}

DeckResult<ShapeList> baseline_slide_shapes(const model::PptxPackage& package, size_t slide_index,
                                                             std::string_view slide_id) {
  return baseline_slide_shapes(package, package.slides.at(slide_index), slide_id);
}

DeckResult<ShapeList> baseline_slide_shapes(const model::PptxPackage& package, const model::Slide& slide,
                                            std::string_view slide_id) {
  // Slides with one part path were read from one part, so any of them gives the same context.
  model::Theme theme = style::pptx_package_slide_theme_context_of(package, &slide, std::nullopt);
  ShapeList out;
  out.reserve(slide.shapes.size());
  for (size_t j = 0; j < slide.shapes.size(); ++j) {
    // Position texts are zero-based: the third top-level shape is "2". Reordering the slide's
    // shapes therefore changes their ids.
    QP_DECK_TRY(shape, baseline_shape_snapshot(slide_id, std::to_string(j), slide.shapes[j], &theme));
    out.push_back(std::move(*shape));
  }
  // Runs on the finished list, since baseline_shape_snapshot leaves inherited transforms to its
  // caller.
  snapshot_fill_inherited_transforms(out, slide_layout_and_master_of(package, &slide, slide.layoutPartPath));
  return out;
}

// Length counts UTF-16 units plus one for each paragraph: "ab" and "c" give 2 + 1 + 1 + 1 = 5. A
// character outside the basic plane counts as two.
DeckResult<StorySnapshot> story_snapshot_from_text_body(std::string_view story_id,
                                                        const std::vector<model::TextParagraph>& paragraphs,
                                                        const model::Theme* theme) {
  StorySnapshot out;
  out.id = std::string(story_id);
  uint64_t length = 0;
  for (size_t n = 0; n < paragraphs.size(); ++n) {
    const model::TextParagraph& para = paragraphs[n];
    ParagraphSnapshot ps;
    ps.id = paragraph_id_for(story_id, n);
    ps.alignment = para.properties.alignment;
    ps.level = para.properties.level;
    QP_DECK_TRY(bullet, story_bullet_json(para.properties.bullet));
    ps.bulletJson = std::move(*bullet);
    // Neighbouring runs of one style join, their characters in one string until the paragraph ends.
    std::vector<std::pair<std::string, TextStyle>> joined;
    for (const model::TextRun& run : para.runs) {
      // Skipped before styles are compared, so an empty run does not keep its neighbours apart:
      // "Hel", "" and "lo" join into "Hello" when the outer two share a style.
      if (run.text.empty()) continue;
      TextStyle style = text_style_from_run(run.properties, theme);
      length += utf16_length(run.text);
      // Looks only at the last run, so styles A, B, A stay three runs.
      if (!joined.empty() && joined.back().second == style) {
        joined.back().first += run.text;
      } else {
        joined.emplace_back(run.text, std::move(style));
      }
    }
    ps.runs.reserve(joined.size());
    for (auto& [chars, style] : joined) ps.runs.push_back(RunSnapshot{RunText(std::move(chars)), std::move(style)});
    length += 1;
    out.paragraphs.push_back(std::move(ps));
  }
  // A body without paragraphs still yields one empty paragraph, with the id of index 0 and length
  // 1, so a story has at least one paragraph.
  if (paragraphs.empty()) {
    ParagraphSnapshot ps;
    ps.id = paragraph_id_for(story_id, 0);
    out.paragraphs.push_back(std::move(ps));
    length = 1;
  }
  out.length = static_cast<uint32_t>(length);
  story_index_paragraphs(out);
  return out;
}

}  // namespace qp::deck
