/*
 * Reads a deck document, together with the package behind it, into plain snapshot structs: the
 * whole deck, one slide by position, or a check that reads everything but need not keep it. Each
 * path looks up the roots and the slide list first, then reads a slide's header, its shape trees,
 * and last its notes and inherited transforms. The first read that fails ends the call with its
 * error, so the order of reads decides which error a caller sees. The later functions choose the
 * layout or master placeholder that lends a transform to a shape without a size.
 */
#include "deck/store/deck_snapshot.h"

#include <tuple>
#include <unordered_set>

#include "deck/store/comments_read.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"

namespace qp::deck {

namespace {

struct Roots {
  const crdt::Branch* meta;
  const crdt::Branch* order;
};

// Five lookups are made though only two results are returned: a slides, shapes or stories root
// that cannot be had then ends the call here, before any slide is read.
DeckResult<Roots> snapshot_roots(const crdt::Doc& doc) {
  QP_DECK_TRY(meta, deck_root(doc, kRootMeta));
  QP_DECK_TRY(order, deck_slide_order(doc));
  QP_DECK_TRY(slides, deck_root(doc, kRootSlides));
  QP_DECK_TRY(shapes, deck_root(doc, kRootShapes));
  QP_DECK_TRY(stories, deck_root(doc, kRootStories));
  return Roots{*meta, *order};
}

bool is_empty_transform(const model::ShapeTransform& t) { return t == model::ShapeTransform{}; }

// A null node has no size, and both sides must be positive: a box of 100 by 0 counts as having
// none.
bool has_size(const model::ShapeNode* node) {
  return node && node->common().transform.width > 0 && node->common().transform.height > 0;
}

// The slide's notes and its shapes' inherited transforms, which reading its header and its
// shape trees leaves out. Neither can fail.
void complete_slide(const model::PptxPackage& package, const crdt::Branch* map, const SlidePartContext* context,
                    SlideSnapshot& slide) {
  // Notes found in the slide's own record win; otherwise the source slide's notes are used, and
  // without a source the notes are empty.
  if (context) {
    auto notes = deck_map_get_string(map, members::kNotes);
    slide.notes = notes ? std::move(*notes) : context->source ? context->source->notes : std::string();
  } else {
    slide.notes = deck_read_slide_notes(map, package, slide.id);
  }
  // Must come after the shape trees are read, since it walks `slide.shapes`. A context already
  // holds the layout and master; without one they are looked up from the two part paths.
  snapshot_fill_inherited_transforms(slide.shapes, context ? context->layout
                                                           : slide_layout_and_master(package, slide.sourcePartPath,
                                                                                     slide.layoutPartPath));
}

// About what a shape's snapshot holds in memory, its stories and children included.
size_t shape_bytes(const ShapeSnapshot& shape) {
  // Strings count by their length, not their capacity, so this is an estimate: a run of five bytes
  // of text adds `sizeof(RunSnapshot) + 5`. Children add their own full size through the
  // recursion.
  size_t n = sizeof(ShapeSnapshot) + shape.id.size() + shape.name.size() + shape.geometry.text().size();
  for (const StorySnapshot& story : shape.textStories) {
    n += sizeof(StorySnapshot) + story.id.size();
    for (const ParagraphSnapshot& p : story.paragraphs) {
      n += sizeof(ParagraphSnapshot) + p.id.size();
      for (const RunSnapshot& run : p.runs) n += sizeof(RunSnapshot) + run.text.size();
    }
  }
  for (const ShapeSnapshot& child : shape.children) n += shape_bytes(child);
  return n;
}

}  // namespace

DeckResult<SlideSnapshot> deck_read_slide_snapshot(const crdt::Doc& doc, const model::PptxPackage& package,
                                                   std::string_view slide_id, SlideContexts* contexts) {
  QP_DECK_TRY(header, deck_read_slide(doc, package, slide_id, contexts));
  // Only the slide is moved out; the header's shape ids, theme and context are still needed below.
  SlideSnapshot slide = std::move(header->slide);
  QP_DECK_TRY(slides, deck_root(doc, kRootSlides));
  if (!header->shapeIds.empty()) {
    // The roots are looked up as the first shape's read looked them up.
    QP_DECK_TRY(tree_roots, deck_shape_tree_roots(doc));
    slide.shapes.reserve(header->shapeIds.size());
    for (const std::string& id : header->shapeIds) {
      ShapeAncestors ancestors;
      // The shape is read directly into its place in the list, which spares a move of the finished
      // tree. If the read fails, the partly filled slide goes away with the return.
      ShapeSnapshot& shape = slide.shapes.emplace_back();
      QP_DECK_TRY(tree_read,
                  deck_read_shape_tree_into(*tree_roots, id, ancestors, header->theme.get(), &package, shape));
    }
  }
  complete_slide(package, deck_map_type(*slides, slide_id, crdt::TypeRef::Map), header->context, slide);
  return slide;
}

DeckResult<DeckSnapshot> deck_snapshot(const crdt::Doc& doc, const model::PptxPackage& package) {
  QP_DECK_TRY(roots, snapshot_roots(doc));
  QP_DECK_TRY(listed, deck_listed_slides(doc));
  DeckSnapshot out;
  // Shared by all slides of this call, so that what one slide's read stores here is at hand for
  // the next.
  SlideContexts contexts;
  for (const ListedSlide& entry : *listed) {
    QP_DECK_TRY(slide, deck_read_slide_snapshot(doc, package, entry.id, &contexts));
    out.slides.push_back(std::move(*slide));
  }
  std::tie(out.widthEmu, out.heightEmu) = deck_read_slide_size(roots->meta, package);
  QP_DECK_TRY(flavor, deck_comment_flavor(doc));
  out.commentFlavor = *flavor;
  QP_DECK_TRY(comments, deck_comments_list(doc));
  out.comments = std::move(*comments);
  return out;
}

DeckResult<SnapshotSize> deck_snapshot_check(const crdt::Doc& doc, const model::PptxPackage& package,
                                             SlideContexts* kept_contexts, CheckedSlides* keep) {
  QP_DECK_TRY(roots, snapshot_roots(doc));
  QP_DECK_TRY(listed, deck_listed_slides(doc));
  QP_DECK_TRY(slides_root, deck_root(doc, kRootSlides));
  QP_DECK_TRY(tree_roots, deck_shape_tree_roots(doc));
  SlideContexts local_contexts;
  SlideContexts& contexts = kept_contexts ? *kept_contexts : local_contexts;
  // A shape tree read whole leaves the list of its ancestors empty again, so one list serves
  // every shape of the deck.
  ShapeAncestors ancestors;
  for (const ListedSlide& entry : *listed) {
    const std::string& id = entry.id;
    // The reads of `deck_read_slide_snapshot` that can fail, in its order; the notes and the
    // inherited transforms it adds cannot.
    QP_DECK_TRY(header, deck_read_slide(doc, package, id, &contexts));
    size_t bytes = sizeof(SlideSnapshot);
    // The bare struct must fit before any shape is read. With `maxBytes` 1000, 900 used and a
    // struct of 200, the slide is not kept and the limit drops to 900; as each later slide needs
    // more than zero bytes, none can fit again.
    bool whole = keep && keep->bytes + bytes <= keep->maxBytes;
    if (keep && !whole) keep->maxBytes = keep->bytes;  // no later slide is kept either
    SlideSnapshot slide;
    if (whole) {
      slide = std::move(header->slide);
      slide.shapes.reserve(header->shapeIds.size());
    }
    for (const std::string& shape_id : header->shapeIds) {
      // The tree lives for this one pass of the loop. It is still read in full, because a failure
      // anywhere in it must fail the check.
      if (!whole) {
        ShapeSnapshot shape;
        QP_DECK_TRY(tree_read, deck_read_shape_tree_into(*tree_roots, shape_id, ancestors, header->theme.get(), &package,
                                                    shape));
        continue;
      }
      // A slide being kept reads each shape in place at the end of its list.
      ShapeSnapshot& shape = slide.shapes.emplace_back();
      QP_DECK_TRY(tree_read, deck_read_shape_tree_into(*tree_roots, shape_id, ancestors, header->theme.get(), &package,
                                                  shape));
      bytes += shape_bytes(shape);
      // The size is known only after the shape has been read, so the budget can be passed by one
      // tree for a moment. The slide's remaining shapes then take the dropping branch above and
      // are still checked.
      if (keep->bytes + bytes > keep->maxBytes) {
        // Past the budget: this slide is dropped and no later one is kept.
        whole = false;
        keep->maxBytes = keep->bytes;
        // Frees the shapes gathered so far; `shape` refers into that list and must not be used
        // after this.
        slide = SlideSnapshot{};
      }
    }
    if (whole) {
      complete_slide(package, deck_map_type(*slides_root, id, crdt::TypeRef::Map), header->context, slide);
      keep->bytes += bytes;
      keep->slides.push_back(std::move(slide));
    }
  }
  const auto [width, height] = deck_read_slide_size(roots->meta, package);
  // The flavour and the comments are read only for their errors; neither goes into the result.
  QP_DECK_TRY(flavor, deck_comment_flavor(doc));
  QP_DECK_TRY(comments, deck_comments_list(doc));
  SnapshotSize out{width, height, {}};
  out.listedIds.reserve(listed->size());
  // The ids are moved out last, as the loop over the slides still reads them.
  for (ListedSlide& entry : *listed) out.listedIds.push_back(std::move(entry.id));
  return out;
}

DeckResult<RenderSnapshot> deck_snapshot_for_render(const crdt::Doc& doc, const model::PptxPackage& package,
                                                    uint64_t index) {
  QP_DECK_TRY(roots, snapshot_roots(doc));
  QP_DECK_TRY(listed, deck_listed_slides(doc));
  uint64_t count = listed->size();
  std::optional<std::string> wanted;
  // `count` was taken before this move, and the list is not read again, so the emptied entry does
  // no harm.
  if (index < count) wanted = std::move((*listed)[index].id);
  if (!wanted) {
    uint32_t shown = index > 4294967295ULL ? 4294967295u : static_cast<uint32_t>(index);
    return err(EditError::index_out_of_range(shown, static_cast<uint32_t>(count)));
  }
  RenderSnapshot out;
  QP_DECK_TRY(slide, deck_read_slide_snapshot(doc, package, *wanted));
  out.slide = std::move(*slide);
  out.index = index;
  std::tie(out.widthEmu, out.heightEmu) = deck_read_slide_size(roots->meta, package);
  return out;
}

const model::ShapeNode* layout_master_placeholder_match(const model::SlideLayout* layout,
                                                       const model::SlideMaster* master,
                                                       const model::Placeholder& placeholder) {
  const model::ShapeNode* in_layout = layout ? shape_tree_find_placeholder(layout->shapes, placeholder) : nullptr;
  // A layout match without a size does not end the search: with 0 by 0 in the layout and 100 by 50
  // in the master, the master's node is returned. When neither has a size the result is null.
  if (has_size(in_layout)) return in_layout;
  const model::ShapeNode* in_master = master ? shape_tree_find_placeholder(master->shapes, placeholder) : nullptr;
  if (has_size(in_master)) return in_master;
  return nullptr;
}

const model::ShapeNode* inherited_transform_source(const SlideLayoutContext& context, uint32_t source_id,
                                                  const model::Placeholder* placeholder) {
  if (!placeholder) return nullptr;
  // A `source_id` of 0 means there is no source node to look up. A source node whose transform
  // differs from the default in any way stops the inheritance, even if it has no size.
  if (source_id != 0 && context.shapes) {
    const model::ShapeNode* own = shape_tree_find_by_id(*context.shapes, source_id);
    if (own && !is_empty_transform(own->common().transform)) return nullptr;
  }
  return layout_master_placeholder_match(context.layout, context.master, *placeholder);
}

void snapshot_fill_inherited_transform(ShapeSnapshot& s, const SlideLayoutContext& context) {
  // Cleared first so that a second run over the same shape leaves no stale value when nothing is
  // inherited any more.
  s.inherited.reset();
  if (s.width > 0 && s.height > 0) return;
  if (const model::ShapeNode* node = inherited_transform_source(context, s.sourceId, s.placeholder.get())) {
    const model::ShapeTransform& t = node->common().transform;
    s.inherited = InheritedTransform{t.x, t.y, t.width, t.height, t.rotationDeg, t.flipH, t.flipV};
    // Without a size of its own the shape takes the whole transform it inherits, whatever its
    // record holds beside: its save writes no transform of its own, as its source had none, so
    // its own box reads as that source's empty one.
    s.x = s.y = s.width = s.height = 0;
    s.rotationDeg = 0.0;
    s.flipH = s.flipV = false;
  }
}

void snapshot_fill_inherited_transforms(ShapeList& shapes, const SlideLayoutContext& context) {
  // Explicit stack: the lists of children still to visit.
  std::vector<ShapeList*> pending{&shapes};
  // Deep nesting costs heap space here rather than call stack. Lists are visited last in, first
  // out, which is harmless because each shape is filled from the context and its own fields, not
  // from its parent. The stored pointers stay good because no list grows or shrinks during the
  // walk.
  while (!pending.empty()) {
    ShapeList* list = pending.back();
    pending.pop_back();
    for (size_t i = 0; i < list->size(); ++i) {
      ShapeSnapshot& s = list->mut(i);
      snapshot_fill_inherited_transform(s, context);
      if (!s.children.empty()) pending.push_back(&s.children);
    }
  }
}

}  // namespace qp::deck
