// Shape saves: keep, patch or insert per current shape, decided field by field against the
// baseline snapshot of the same shape.
#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/base64.h"
#include "deck/front/deck.h"
#include "model/json/text_json.h"
#include "base/number_readers.h"
#include "save/save_model.h"

namespace qp::save {

using deck::DeckResult;
using deck::EditError;

namespace {

bool has_own_size(const deck::ShapeSnapshot& s) { return s.width > 0 && s.height > 0; }

// "#RRGGBB" as the deck stores a run colour, back to the model's colour value.
std::optional<model::ColorValue> run_color(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  std::string_view digits = *stored;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  model::ColorValue color;
  color.rgb = std::string(digits);
  return color;
}

// Fills `out`, a default run, in the list that holds it.
void saved_run_into(const deck::RunSnapshot& run, SavedRun& out) {
  out.text = run.text;
  const deck::TextStyle& s = run.style;
  out.properties.fontSizePt = s.fontSizePt;
  out.properties.spacingPt = s.spacingPt;
  out.properties.baselinePct = s.baselinePct;
  out.properties.bold = s.bold;
  out.properties.italic = s.italic;
  out.properties.underline = s.underline;
  out.properties.caps = s.caps;
  out.properties.fontFamily = s.fontFamily;
  out.properties.color = run_color(s.color);
}

// The source paragraph a paragraph id names: "para:{story}:{n}".
std::optional<uint64_t> source_paragraph_index(std::string_view paragraph_id, std::string_view story_id) {
  constexpr std::string_view kHead = "para:";
  if (!paragraph_id.starts_with(kHead)) return std::nullopt;
  paragraph_id.remove_prefix(kHead.size());
  if (!paragraph_id.starts_with(story_id)) return std::nullopt;
  paragraph_id.remove_prefix(story_id.size());
  if (!paragraph_id.starts_with(':')) return std::nullopt;
  return parse_u64(paragraph_id.substr(1));
}

// Lists up to this long are searched from the front rather than through a map of their ids.
constexpr size_t kScannedList = 8;

// The first item of `items` whose id is `id`, or null: a scan of a short list, else a lookup in
// `by_id`, filled on first use with the first item of each id.
template <class List, class Item = typename List::value_type>
const Item* first_with_id(const List& items, std::string_view id,
                          std::unordered_map<std::string_view, const Item*>& by_id) {
  if (items.size() <= kScannedList) {
    for (const Item& item : items) {
      if (item.id == id) return &item;
    }
    return nullptr;
  }
  if (by_id.empty()) {
    by_id.reserve(items.size());
    for (const Item& item : items) by_id.emplace(item.id, &item);
  }
  auto found = by_id.find(id);
  return found == by_id.end() ? nullptr : found->second;
}

// The position of a shape in its source list, from its id "{}:shape:{path}" where the path holds
// one position per level ("3" on the slide, "3.1" for the second member of group 3). `depth` picks
// the level of the list being saved: 0 for the slide's own shapes, so "3.1" gives 3 there and 1
// among the members of group 3.
std::optional<uint64_t> source_index_of(std::string_view shape_id, size_t depth) {
  size_t at = shape_id.rfind(":shape:");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = shape_id.substr(at + 7);
  for (size_t level = 0; level < depth; ++level) {
    size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(dot + 1);
  }
  size_t dot = rest.find('.');
  if (dot != std::string_view::npos) rest = rest.substr(0, dot);
  return parse_u64(rest);
}

// The cell a story of a shape addresses, or none for the shape's own text body.
DeckResult<std::optional<SavedTextTarget::Cell>> story_cell(std::string_view story_id, std::string_view shape_id) {
  const std::optional<deck::StoryInShape> place = deck::story_in_shape(story_id, shape_id);
  if (!place) return err(write_error("story " + std::string(story_id) + " does not match its shape"));
  if (!place->cell) return std::optional<SavedTextTarget::Cell>();
  return std::optional<SavedTextTarget::Cell>(SavedTextTarget::Cell{place->cell->row, place->cell->column});
}

bool gradients_equal(const std::optional<model::GradientFill>& a, const std::optional<model::GradientFill>& b) {
  return a == b;
}

// Whether the current fill needs writing against the baseline's.
bool fill_unchanged(const model::ShapeFill& current, const model::ShapeFill& baseline) {
  return current.type == baseline.type && current.color == baseline.color &&
         gradients_equal(current.gradient, baseline.gradient);
}

DeckResult<std::vector<ShapeSave>> shape_save_list_at(const deck::ShapeList& current,
                                                      const deck::ShapeList& baseline,
                                                      const std::vector<model::ShapeNode>& source, size_t depth);

// Fills `patch`, a default one, with what changed from `b` to `c`. The patch is built where the
// shape list holds it, since a patch with its stories is large to move.
deck::DeckStatus shape_patch_build(const deck::ShapeSnapshot& c, const deck::ShapeSnapshot& b,
                                   const std::vector<model::ShapeNode>& source, uint64_t source_index,
                                   size_t depth, ShapePatch& patch) {
  patch.currentOffset = {c.x, c.y};
  patch.currentSize = {c.width, c.height};

  // Position and size. A shape whose box did not move or change size gets no transform part.
  const bool baseline_sized = has_own_size(b);
  const bool size_differs = c.width != b.width || c.height != b.height;
  bool transform_part = true;
  if ((has_own_size(c) && !baseline_sized) || c.x != b.x) {
    patch.offset = ShapePatch::Point{c.x, c.y};
    if (size_differs) patch.size = ShapePatch::Extent{c.width, c.height};
  } else if (size_differs || c.y != b.y) {
    if (c.y != b.y) patch.offset = ShapePatch::Point{c.x, c.y};
    if (size_differs) patch.size = ShapePatch::Extent{c.width, c.height};
  } else {
    transform_part = false;
  }

  // A rotation or flip that reached the deck (a peer's update) is written over the element's.
  const bool turned = c.rotationDeg != b.rotationDeg || c.flipH != b.flipH || c.flipV != b.flipV;
  if (!baseline_sized) {
    // The element may lack a transform of its own: the patch carries a whole one, taken from the
    // shape once it has a size, else from the placeholder it inherits its box from; the parts
    // that the patch does not change are written from it where the element lacks them.
    if (transform_part || turned) {
      if (has_own_size(c) || !c.inherited) {
        patch.completion = ShapePatch::TransformCompletion{c.rotationDeg, c.flipH, c.flipV};
      } else {
        const deck::InheritedTransform& t = *c.inherited;
        patch.currentOffset = {t.x, t.y};
        patch.currentSize = {t.width, t.height};
        patch.completion = ShapePatch::TransformCompletion{t.rotationDeg, t.flipH, t.flipV};
      }
    }
  }
  if (turned) {
    patch.completion = ShapePatch::TransformCompletion{c.rotationDeg, c.flipH, c.flipV};
    patch.rewriteRotation = true;
  }

  // Fill. A shape left without a fill member (a peer deleted it, or an undo took the value away)
  // reads as having no fill of its own, not as one of type none: its fill element is removed.
  if (!c.fill && b.fill) {
    patch.fill = ShapePatch::FillRemoval{};
  } else if (c.fill && !(b.fill && fill_unchanged(*c.fill, *b.fill))) {
    patch.fill = *c.fill;
  }

  // Outline.
  if (!c.outline && b.outline) {
    patch.outline = ShapePatch::OutlineRemoval{};
  } else if (c.outline && c.outline != b.outline) {
    patch.outline = *c.outline;
  }

  if (c.name != b.name) patch.name = c.name;
  if (c.geometry != b.geometry) patch.geometry = std::string(c.geometry.text());
  if (patch.geometry || c.adjustValues != b.adjustValues) {
    patch.adjustValues = std::map<std::string, double>(c.adjustValues.begin(), c.adjustValues.end());
  }

  // Stories. A shape whose text body's story is no longer listed is written without a body.
  // The body's story is the one that names the shape and no table cell.
  const auto is_body_story = [&](const deck::StorySnapshot& story) {
    const std::optional<deck::StoryInShape> place = deck::story_in_shape(story.id, c.id);
    return place && !place->cell;
  };
  const auto lists_body = [&](const deck::ShapeSnapshot& s) {
    return std::any_of(s.textStories.begin(), s.textStories.end(), is_body_story);
  };
  // Which story is the body's follows from the story ids alone: the same ids list the same.
  const auto same_story_ids = [&] {
    return std::equal(b.textStories.begin(), b.textStories.end(), c.textStories.begin(), c.textStories.end(),
                      [](const deck::StorySnapshot& x, const deck::StorySnapshot& y) { return x.id == y.id; });
  };
  patch.textBodyRemoval =
      c.kind == deck::ShapeKind::Shape && !same_story_ids() && lists_body(b) && !lists_body(c);
  std::unordered_map<std::string_view, const deck::StorySnapshot*> baseline_stories;
  for (const deck::StorySnapshot& s : c.textStories) {
    const deck::StorySnapshot* before = first_with_id(b.textStories, s.id, baseline_stories);
    if (before && before->paragraphs == s.paragraphs) continue;
    QP_DECK_TRY(cell, story_cell(s.id, c.id));
    QP_DECK_TRY(paragraphs, story_text_body(s, before));
    patch.textTargets.push_back(SavedTextTarget{*cell, std::move(*paragraphs)});
  }

  // Group members.
  if (c.children != b.children) {
    static const std::vector<model::ShapeNode> kNone;
    const std::vector<model::ShapeNode>* members = &kNone;
    if (source_index < source.size()) {
      if (const model::GroupShape* g = source[source_index].group()) members = &g->children;
    }
    QP_DECK_TRY(children, shape_save_list_at(c.children, b.children, *members, depth + 1));
    patch.childrenChanged = true;
    patch.children = std::move(*children);
  }
  return Unit{};
}

}  // namespace

DeckResult<uint64_t> shape_source_index(const deck::ShapeSnapshot& shape, const std::vector<model::ShapeNode>& source,
                                        size_t depth) {
  std::optional<uint64_t> index = source_index_of(shape.id, depth);
  if (!index) return err(write_error("shape " + shape.id + " has no source index"));
  if (*index >= source.size() || source[*index].common().id != shape.sourceId) {
    return err(write_error("shape " + shape.id + " no longer addresses source shape " + std::to_string(shape.sourceId) +
                           ": this update was seeded by a different parse of the file and has to be re-seeded from it"));
  }
  return *index;
}

DeckResult<std::vector<SavedParagraph>> story_text_body(const deck::StorySnapshot& story,
                                                        const deck::StorySnapshot* baseline) {
  std::unordered_map<std::string_view, const deck::ParagraphSnapshot*> before;
  std::vector<SavedParagraph> out;
  out.reserve(story.paragraphs.size());
  for (const deck::ParagraphSnapshot& p : story.paragraphs) {
    SavedParagraph& saved = out.emplace_back();
    saved.sourceIndex = source_paragraph_index(p.id, story.id);
    const deck::ParagraphSnapshot* old = baseline ? first_with_id(baseline->paragraphs, p.id, before) : nullptr;
    if (saved.sourceIndex && old && *old == p) {
      saved.changed = false;
      continue;
    }
    saved.alignment = p.alignment.optional();
    saved.level = p.level;
    if (p.bulletJson) {
      auto bullet = model::bullet_from_stored_json(*p.bulletJson);
      if (!bullet) return err(EditError::json_boundary(bullet.error().message()));
      saved.bullet = std::move(*bullet);
    }
    saved.propertiesChanged = !saved.sourceIndex || !old || old->alignment != p.alignment ||
                              old->level != p.level || old->bulletJson != p.bulletJson;
    saved.runs.reserve(p.runs.size());
    for (const deck::RunSnapshot& run : p.runs) saved_run_into(run, saved.runs.emplace_back());
  }
  return out;
}

DeckResult<NewShape> shape_node_from_snapshot(const deck::ShapeSnapshot& shape) {
  NewShape out;
  out.name = shape.name;
  out.x = shape.x;
  out.y = shape.y;
  out.cx = shape.width;
  out.cy = shape.height;
  out.rotationDeg = shape.rotationDeg;
  out.flipH = shape.flipH;
  out.flipV = shape.flipV;
  switch (shape.kind) {
    case deck::ShapeKind::Shape:
      out.geometry = shape.geometry;
      out.adjustValues = std::map<std::string, double>(shape.adjustValues.begin(), shape.adjustValues.end());
      out.fill = shape.fill.optional();
      out.outline = shape.outline.optional();
      if (!shape.textStories.empty()) {
        QP_DECK_TRY(paragraphs, story_text_body(shape.textStories.front(), nullptr));
        out.paragraphs = std::move(*paragraphs);
      }
      return out;
    case deck::ShapeKind::Picture: {
      if (!shape.pendingMedia) {
        return err(write_error("shape " + shape.id + " is a picture but carries no pending image data"));
      }
      auto bytes = base64_decode(shape.pendingMedia->base64);
      if (!bytes) return err(write_error("invalid pending image data: " + bytes.error().message()));
      out.geometry = model::ShapeGeometry::from_text("rect");
      out.mediaBytes = std::move(*bytes);
      out.mediaContentType = shape.pendingMedia->contentType;
      return out;
    }
    case deck::ShapeKind::GraphicFrame:
    case deck::ShapeKind::Group:
      break;
  }
  return err(write_error("shape " + shape.id + " cannot be written as a new shape"));
}

DeckResult<std::vector<ShapeSave>> shape_save_list(const deck::ShapeList& current,
                                                   const deck::ShapeList& baseline,
                                                   const std::vector<model::ShapeNode>& source) {
  return shape_save_list_at(current, baseline, source, 0);
}

namespace {

// Nesting is bounded by the snapshot, which refuses shape trees deeper than 128 levels.
// The shapes of a list by id, the last of the list where an id repeats: an open table of the
// shapes, each id hashed once, with no node of its own.
class ShapesById {
 public:
  explicit ShapesById(const deck::ShapeList& shapes) {
    size_t capacity = 16;
    while (capacity < 2 * shapes.size()) capacity *= 2;
    slots_.assign(capacity, nullptr);
    for (const deck::ShapeSnapshot& shape : shapes) slots_[place(shape.id)] = &shape;
  }
  const deck::ShapeSnapshot* find(std::string_view id) const { return slots_[place(id)]; }

 private:
  // The slot that holds the shape of `id`, or the empty one where it would go.
  size_t place(std::string_view id) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = std::hash<std::string_view>{}(id) & mask;; at = (at + 1) & mask) {
      const deck::ShapeSnapshot* held = slots_[at];
      if (!held || std::string_view(held->id) == id) return at;
    }
  }

  std::vector<const deck::ShapeSnapshot*> slots_;
};

DeckResult<std::vector<ShapeSave>> shape_save_list_at(const deck::ShapeList& current,
                                                      const deck::ShapeList& baseline,
                                                      const std::vector<model::ShapeNode>& source, size_t depth) {
  const ShapesById by_id(baseline);
  std::vector<ShapeSave> out;
  out.reserve(current.size());
  for (const deck::ShapeSnapshot& c : current) {
    const deck::ShapeSnapshot* found = by_id.find(c.id);
    if (!found) {
      QP_DECK_TRY(shape, shape_node_from_snapshot(c));
      out.push_back(ShapeSave{ShapeSave::Insert{std::move(*shape)}});
      continue;
    }
    QP_DECK_TRY(index, shape_source_index(c, source, depth));
    if (*found == c) {
      out.push_back(ShapeSave{ShapeSave::Keep{*index}});
      continue;
    }
    ShapeSave::Patch& entry = out.emplace_back(ShapeSave{ShapeSave::Keep{}}).value.emplace<ShapeSave::Patch>();
    entry.sourceIndex = *index;
    QP_DECK_TRY(built, shape_patch_build(c, *found, source, *index, depth, entry.patch));
  }
  return out;
}

}  // namespace

}  // namespace qp::save
