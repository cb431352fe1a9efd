/*
 * Turns the flat root maps of a deck document into slide headers, top-level shape lists and nested
 * shape snapshots, and prepares the shape lists and stories that an edit is about to write in.
 * Lookups start at a root and report an error when the entry they need is absent or of another
 * type. A shape read then follows ids from the shape's record to its stories and children, since
 * the maps themselves hold no nesting. Given the snapshot from before a change, such a read takes
 * over the parts the change did not reach. The functions that take a transaction write in that
 * transaction and leave committing to the caller.
 */
#include "deck/store/lookups.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "base/base64.h"
#include "base/quote.h"
#include "crdt/array.h"
#include "crdt/item.h"
#include "crdt/map.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/map_access.h"
#include "deck/store/opening_place.h"
#include "deck/store/story.h"
#include "json/json.h"
#include "model/json/stored_shape_texts.h"
#include "style/slide_theme_context.h"

namespace qp::deck {

// The root is looked up, not created, so a document without it gives an error that carries the
// root's own name, such as "missing pptx:shapes".
DeckResult<crdt::Branch*> deck_root(const crdt::Doc& doc, std::string_view name) {
  crdt::Branch* root = doc.find_root(name);
  if (!root) return err(EditError::invalid_deck_state("missing " + std::string(name)));
  return root;
}

// Does the work of deck_root but words the error as "missing slide order", the text
// DeckState::build documents, where deck_root would say "missing pptx:slide-order".
DeckResult<crdt::Branch*> deck_slide_order(const crdt::Doc& doc) {
  crdt::Branch* root = doc.find_root(kRootSlideOrder);
  if (!root) return err(EditError::invalid_deck_state("missing slide order"));
  return root;
}

// Lists the slides that have a record, each at its first entry in the order. With the order a, x,
// a, b and no record for x, the result is a at position 0 and b at position 3.
DeckResult<std::vector<ListedSlide>> deck_listed_slides(const crdt::Doc& doc) {
  QP_DECK_TRY(order, deck_slide_order(doc));
  QP_DECK_TRY(slides, deck_root(doc, kRootSlides));
  std::vector<ListedSlide> out;
  std::unordered_set<std::string> seen;
  uint64_t position = 0;
  for (crdt::Value& v : crdt::array_values(*order)) {
    // Counted before any entry is skipped, so that a position is an index into the stored array
    // and not into the list returned.
    uint64_t at = position++;
    if (v.kind != crdt::Value::Kind::Any || v.any.kind() != crdt::Any::Kind::String) continue;
    std::string id = v.any.as_string();
    // The record is checked before the id is noted as seen. The set keeps its own copy, which
    // leaves `id` free to be moved into the result.
    if (!deck_map_type(*slides, id, crdt::TypeRef::Map) || !seen.insert(id).second) continue;
    out.push_back(ListedSlide{std::move(id), at});
  }
  return out;
}

// A missing root and a missing slide give different errors: the first says the deck's state is
// invalid, the second that this id names no slide. An entry that is not a nested map counts as
// missing.
DeckResult<crdt::Branch*> deck_slide_map(const crdt::Doc& doc, std::string_view slide_id) {
  QP_DECK_TRY(slides, deck_root(doc, kRootSlides));
  crdt::Branch* map = deck_map_type(*slides, slide_id, crdt::TypeRef::Map);
  if (!map) return err(EditError::slide_not_found(std::string(slide_id)));
  return map;
}

// Finds any shape by id, group members included, because the shapes map is flat. It says nothing
// about whether a slide lists the shape; deck_require_top_level_shape checks that.
DeckResult<crdt::Branch*> deck_shape_map(const crdt::Doc& doc, std::string_view shape_id) {
  QP_DECK_TRY(shapes, deck_root(doc, kRootShapes));
  crdt::Branch* map = deck_map_type(*shapes, shape_id, crdt::TypeRef::Map);
  if (!map) return err(EditError::shape_not_found(std::string(shape_id)));
  return map;
}

// Null when the slide has no array of its own there. Readers take null as a slide without shapes,
// while an edit goes through deck_slide_shape_order_for_edit to get a list it can write in.
crdt::Branch* deck_slide_shape_order(const crdt::Branch* slide_map) {
  return deck_map_type(slide_map, members::kShapes, crdt::TypeRef::Array);
}

DeckResult<crdt::Branch*> deck_slide_shape_order_for_edit(crdt::Transaction& txn, crdt::Branch* slide_map) {
  if (crdt::Branch* order = deck_slide_shape_order(slide_map)) return order;
  // A slide without a list of its own (or with a member of another type there) holds no shapes:
  // a new list holding none reads the same.
  auto made = crdt::map_set(txn, slide_map, std::string(members::kShapes.text()), crdt::Input::shared(crdt::TypeRef::Array));
  if (!made) return err(deck_doc_error(made.error()));
  return *made;
}

namespace {

// Filters a slide's stored list down to the shapes that are read on it, keeping the stored order.
// With s1, s2, s1, s9 listed, s9 without a record and the others at home, the result is s1, s2. A
// null order gives an empty list.
std::vector<std::string> live_ids(const crdt::Branch* shapes, const crdt::Branch* order,
                                  const model::PptxPackage* package, std::string_view slide_id) {
  std::vector<std::string> out;
  if (!order) return out;
  std::vector<std::string> ids = crdt_array_strings(order);
  // The entries with a record that the slide lists at home, each at its first such entry.
  out.reserve(ids.size());
  for (std::string& id : ids) {
    if (crdt::map_has(shapes, id) && shape_listed_at_home(package, id, slide_id, {})) out.push_back(std::move(id));
  }
  deck_keep_first_of_each(out);
  return out;
}

// The top-level shape of the slide whose group holds `shape_id` at any depth, if one does, the
// members read as a snapshot reads them.
std::optional<std::string> group_holding(const crdt::Doc& doc, const std::vector<std::string>& top_level,
                                         std::string_view shape_id, const model::PptxPackage* package) {
  // A missing root is answered as "in no group", since the result only chooses the wording of the
  // caller's error.
  auto shapes = deck_root(doc, kRootShapes);
  if (!shapes) return std::nullopt;
  for (const std::string& top : top_level) {
    // The walk keeps its own stack instead of recursing, so deep nesting does not use up the call
    // stack. The visit count starts again for each top-level shape.
    std::vector<std::string> pending{top};
    // A deck's group trees are finite, but a peer's records could list a group inside itself.
    for (size_t visited = 0; !pending.empty() && visited < 100000; ++visited) {
      std::string id = std::move(pending.back());
      pending.pop_back();
      const crdt::Branch* map = deck_map_type(*shapes, id, crdt::TypeRef::Map);
      if (!map) continue;
      for (std::string& child : deck_shape_identity(map, id, package).childIds) {
        // Compared as soon as the group lists it, before the child's own record is looked up, so a
        // listed member without a record is still reported as belonging to the group.
        if (child == shape_id) return top;
        pending.push_back(std::move(child));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Succeeds for a shape that edits may address. Otherwise the error tells a group member, named
// together with its top-level group, from a shape the slide does not hold at all. The group walk
// runs after the direct check has failed, so an accepted shape does not pay for it.
DeckStatus deck_require_top_level_shape(const crdt::Doc& doc, std::string_view slide_id, std::string_view shape_id,
                                        const model::PptxPackage* package) {
  QP_DECK_TRY(slide, deck_slide_map(doc, slide_id));
  QP_DECK_TRY(shapes, deck_root(doc, kRootShapes));
  const crdt::Branch* order = deck_slide_shape_order(*slide);
  // Read on the top level: listed there, with a record, and at home there (deck_live_shape_ids).
  if (order && crdt_array_position_of(order, shape_id) && crdt::map_has(*shapes, std::string(shape_id)) &&
      shape_listed_at_home(package, shape_id, slide_id, {})) {
    return Unit{};
  }
  // The search starts from the live shapes, so a group the slide lists but does not show is not
  // named in the error.
  if (std::optional<std::string> group = group_holding(doc, live_ids(*shapes, order, package, slide_id), shape_id, package)) {
    return err(EditError::invalid_argument("shape " + quote_identifier(shape_id) + " is a member of the group " +
                                           quote_identifier(*group) +
                                           "; shape edits address the top-level shapes of a slide"));
  }
  return err(EditError::shape_not_found(std::string(shape_id)));
}

// The shapes root is required even for a null order: a deck without that root is an error, a slide
// without a list is an empty result.
DeckResult<std::vector<std::string>> deck_live_shape_ids(const crdt::Doc& doc, const crdt::Branch* order,
                                                         const model::PptxPackage* package,
                                                         std::string_view slide_id) {
  QP_DECK_TRY(shapes, deck_root(doc, kRootShapes));
  return live_ids(*shapes, order, package, slide_id);
}

// An error means the shape has no record; an empty optional means the record has no such text.
DeckResult<std::optional<std::string>> deck_shape_graphic_json(const crdt::Doc& doc, std::string_view shape_id) {
  QP_DECK_TRY(map, deck_shape_map(doc, shape_id));
  return deck_map_get_string(*map, "graphicJson");
}

// Each side falls back to the package on its own. With a stored width of 9144000 and a stored
// height of 0, the width is the stored one and the height is the package's.
std::pair<int64_t, int64_t> deck_read_slide_size(const crdt::Branch* meta, const model::PptxPackage& package) {
  auto side = [meta](std::string_view key, int64_t source) {
    const std::optional<double> n = deck_map_get_number(meta, key);
    if (!n) return source;
    // A number that the integer rule refuses, or one below 1, is treated like a missing one, so a
    // bad stored value does not become the slide's size.
    const auto v = deck_integer_from_number(*n, key);
    return v && *v >= 1 ? *v : source;
  };
  return {side("widthEmu", package.presentation.widthEmu), side("heightEmu", package.presentation.heightEmu)};
}

// Reads what a slide needs before its shapes are read: part paths, theme, live shape ids and name.
// A missing record is an invalid deck state here, where deck_slide_map reports a slide that was
// not found.
DeckResult<SlideHeader> deck_read_slide(const crdt::Doc& doc, const model::PptxPackage& package,
                                        std::string_view slide_id, SlideContexts* contexts) {
  QP_DECK_TRY(slides, deck_root(doc, kRootSlides));
  const crdt::Branch* map = deck_map_type(*slides, slide_id, crdt::TypeRef::Map);
  if (!map) return err(EditError::invalid_deck_state("missing slide " + std::string(slide_id)));
  SlideHeader out;
  out.slide.id = std::string(slide_id);
  SlidePartPaths paths = deck_slide_part_paths(package, slide_id, map);
  // The paths are moved into the result first, so the theme lookups below must read them from
  // `out.slide` and no longer from `paths`.
  out.slide.sourcePartPath = std::move(paths.source);
  out.slide.layoutPartPath = std::move(paths.layout);
  if (contexts) {
    // The header keeps a pointer to the context that `contexts` handed out, so it must not be used
    // after that context is gone.
    out.context = &contexts->get(package, out.slide.sourcePartPath, out.slide.layoutPartPath);
    out.theme = out.context->theme;
  } else {
    // Without a cache the theme is worked out for this call, and `out.context` keeps its initial
    // value.
    out.theme = std::make_shared<const model::Theme>(
        style::pptx_package_slide_theme_context(package, out.slide.sourcePartPath, out.slide.layoutPartPath));
  }
  QP_DECK_TRY(shapes, deck_root(doc, kRootShapes));
  out.shapeIds = live_ids(*shapes, deck_slide_shape_order(map), &package, slide_id);
  out.slide.name = deck_map_get_string(map, members::kName);
  return out;
}

// Notes stored in the document win over those of the opened package. The test is for presence and
// not for length, so notes emptied by an edit do not turn back into the original ones. A slide
// with neither has empty notes.
std::string deck_read_slide_notes(const crdt::Branch* slide_map, const model::PptxPackage& package,
                                  std::string_view slide_id) {
  if (auto notes = deck_map_get_string(slide_map, "notes")) return std::move(*notes);
  if (const model::Slide* opened = package_opening_slide(package, slide_id)) return opened->notes;
  return {};
}

// Goes over the shape records until one lists the story, so the cost grows with the deck;
// deck_story_for_edit asks only after the direct lookup has failed. The shape need not be live on
// a slide to count.
bool deck_story_listed(const crdt::Doc& doc, std::string_view story_id) {
  const crdt::Branch* shapes = doc.find_root(kRootShapes);
  if (!shapes) return false;
  for (const auto& [id, value] : crdt::map_entries(shapes)) {
    if (value.kind != crdt::Value::Kind::Type || !value.type || value.type->type != crdt::TypeRef::Map) continue;
    auto listed = deck_map_get_string_list(value.type, members::kTextStories);
    if (listed && std::find(listed->begin(), listed->end(), story_id) != listed->end()) return true;
  }
  return false;
}

// Looks the text up and passes the result on even when it is an error, because the other overload
// decides whether a missing text may be created.
DeckResult<crdt::Branch*> deck_story_for_edit(crdt::Transaction& txn, const crdt::Doc& doc, std::string_view story_id) {
  return deck_story_for_edit(txn, doc, story_id, deck_story_text(doc, story_id));
}

// Returns a story text that ends with a paragraph mark. A text that exists is completed if its
// last mark is missing, a story that a shape lists but that has no text is created, and an
// unlisted story gives back the lookup's own error.
DeckResult<crdt::Branch*> deck_story_for_edit(crdt::Transaction& txn, const crdt::Doc& doc, std::string_view story_id,
                                              DeckResult<crdt::Branch*> found) {
  auto text = std::move(found);
  if (!text) {
    QP_DECK_TRY(stories, deck_root(doc, kRootStories));
    if (!deck_story_listed(doc, story_id)) return err(std::move(text.error()));
    const std::string id(story_id);
    // The new story is one empty paragraph at position 0, so a story "s" starts with the paragraph
    // id "para:s:0".
    QP_DECK_TRY(written, story_create_single_paragraph(txn, *stories, id, paragraph_id_for(id, 0), "", TextStyle{}));
    return deck_story_text(doc, story_id);
  }
  if (story_ends_with_mark(*text)) return text;
  // The mark its read shows, under the id the read gives that paragraph.
  QP_DECK_TRY(read, story_read_snapshot(*text, story_id));
  // Reusing the id from the read keeps the paragraph's name the same before and after the edit.
  // `back()` needs the snapshot to hold at least one paragraph.
  QP_DECK_TRY(mark, story_append_paragraph_mark(txn, *text, read->paragraphs.back().id, std::nullopt, 0, std::nullopt));
  return text;
}

// A listed story without a text reads as an empty one and not as an error. This agrees with
// deck_story_for_edit, which creates that text at the first edit.
DeckResult<StorySnapshot> deck_read_listed_story(const crdt::Branch* stories, const std::string& story_id) {
  const crdt::Branch* text = deck_map_type(stories, story_id, crdt::TypeRef::Text);
  if (!text) return story_empty_snapshot(story_id);
  return story_read_snapshot(text, story_id);
}

// Reads as deck_read_listed_story does, but into a snapshot the caller owns; a missing text
// replaces whatever that snapshot held.
void deck_read_listed_story_into(const crdt::Branch* stories, const std::string& story_id, StorySnapshot& out) {
  const crdt::Branch* text = deck_map_type(stories, story_id, crdt::TypeRef::Text);
  if (!text) {
    out = story_empty_snapshot(story_id);
    return;
  }
  story_read_snapshot_into(text, story_id, out);
}

namespace {

// Returns the first entry with the id, or null. `at` is written only on a match, and callers need
// the index as well as the entry to take it over from the earlier list.
template <class List>
const typename List::value_type* find_by_id(const List& list, const std::string& id, size_t& at) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == id) {
      at = i;
      return &list[i];
    }
  }
  return nullptr;
}

// A shape's graphic payload, which every shape record is asked for.
const crdt::KnownKey kGraphicJson{"graphicJson"};

// The shape's tree read into `out`, a snapshot as default-made: each child is read in place in
// its parent's list, so that no snapshot is moved on its way up the tree.
DeckStatus read_shape_tree(const ShapeTreeRoots& roots, const std::string& shape_id, ShapeAncestors& ancestors,
                           const model::Theme* theme, const model::PptxPackage* package,
                           const ShapeTreeBefore* before, ShapeSnapshot& out) {
  // The path holds one entry for each shape above this one, so its size is the depth. Checked
  // before this shape is added, it also bounds the recursion.
  if (ancestors.size() >= kMaxShapeNesting) {
    return err(EditError::invalid_deck_state("shape nesting exceeds " + std::to_string(kMaxShapeNesting) + " levels"));
  }
  // Only the current path is searched: a shape listed inside itself is refused, while one listed
  // under two separate parents is not a cycle.
  if (std::find(ancestors.begin(), ancestors.end(), std::string_view(shape_id)) != ancestors.end()) {
    return err(EditError::invalid_deck_state("shape cycle at " + shape_id));
  }
  // An error below returns without taking this entry off, so a path that went through a failed
  // read must not be used for another.
  ancestors.push_back(shape_id);
  const crdt::Branch* shapes = roots.shapes;
  // The record's map, looked up once: the reads of its members below use it too.
  const crdt::Branch* map = deck_map_type(shapes, shape_id, crdt::TypeRef::Map);
  // Members of the record can be compared one by one only when the earlier state vector is known.
  // Without it the record is read afresh, though unreached stories and children are still taken
  // over.
  std::optional<ShapeRecordBefore> record_before;
  if (before && before->state) record_before.emplace(ShapeRecordBefore{before->shape, *before->state});
  std::vector<std::string> story_ids;
  std::vector<std::string> child_ids;
  QP_DECK_TRY(record_read, deck_read_found_shape_record_into(map, shape_id, theme,
                                                        record_before ? &*record_before : nullptr, package, out,
                                                        story_ids, child_ids));
  for (const std::string& story_id : story_ids) {
    size_t at = 0;
    // Both conditions are needed: a story the change did not reach may still be new to this shape,
    // and then there is no earlier snapshot to take.
    if (before && !before->reach.stories.count(story_id) && find_by_id(before->shape.textStories, story_id, at)) {
      out.textStories.push_shared(before->shape.textStories, at);
      continue;
    }
    deck_read_listed_story_into(roots.stories, story_id, out.textStories.emplace_back());
  }
  for (const std::string& child_id : child_ids) {
    // A member without a record (a peer took it away and left the listing) is not read, as an
    // entry of a slide's own list is not.
    if (!deck_map_type(shapes, child_id, crdt::TypeRef::Map)) continue;
    size_t at = 0;
    // Null for a child the shape did not have before, which is then read in full.
    const ShapeSnapshot* was = before ? find_by_id(before->shape.children, child_id, at) : nullptr;
    // A child tree the transaction did not reach reads as it did, at the same depth (its parent
    // listed it before) and without a cycle (its records are as they were).
    if (was && !shape_tree_reached(*was, before->reach)) {
      out.children.push_shared(before->shape.children, at);
      continue;
    }
    // A reached child gets its own earlier snapshot, so sharing goes on further down. If a group
    // holds A and B and only a story of B changed, A is taken over whole and B is read again with
    // its untouched parts shared.
    std::optional<ShapeTreeBefore> nested;
    if (was) nested.emplace(ShapeTreeBefore{*was, before->reach, before->state});
    // The recursive call fills this child's own lists and adds nothing to `out.children`, so the
    // reference stays valid until it returns.
    ShapeSnapshot& child = out.children.emplace_back();
    QP_DECK_TRY(child_read, read_shape_tree(roots, child_id, ancestors, theme, package, nested ? &*nested : nullptr, child));
  }
  ancestors.pop_back();  // this shape's own entry: its children's calls took theirs off again
  const crdt::StateVector* state = before ? before->state : nullptr;
  // A kept member is copied from `before`, so this may answer yes only when there is one; with no
  // earlier snapshot `state` is null.
  if (deck_member_kept(map, kGraphicJson, state)) {
    out.graphic = before->shape.graphic;
  } else if (auto graphic = deck_map_get_string(map, kGraphicJson)) {
    auto g = model::graphic_from_stored_json(*graphic);
    // One graphic that cannot be parsed fails the whole tree, since the error passes up through
    // each parent's read.
    if (!g) return err(EditError::invalid_deck_state(g.error().text()));
    out.graphic = std::move(*g);
  }
  // Only a picture carries image bytes: a shape whose bytes the save cannot write reads, and
  // saves, as a preset shape without them.
  if (out.kind != ShapeKind::Picture) return Unit{};
  // The bytes and their content type form one value, so both must be unchanged to take over the
  // earlier one; if either changed, both are read again.
  if (deck_member_kept(map, "pendingMediaBase64", state) && deck_member_kept(map, "pendingMediaContentType", state)) {
    out.pendingMedia = before->shape.pendingMedia;
    return Unit{};
  }
  auto b64 = deck_map_get_string(map, "pendingMediaBase64");
  auto type = deck_map_get_string(map, "pendingMediaContentType");
  // One without the other gives no pending media. The data stays base64 text here and is decoded
  // by deck_pending_media_bytes.
  if (b64 && type) out.pendingMedia = PendingMedia{std::move(*type), std::move(*b64)};
  return Unit{};
}

DeckResult<ShapeSnapshot> read_shape_tree(const ShapeTreeRoots& roots, const std::string& shape_id,
                                          ShapeAncestors& ancestors, const model::Theme* theme,
                                          const model::PptxPackage* package, const ShapeTreeBefore* before) {
  ShapeSnapshot out;
  QP_DECK_TRY(tree_read, read_shape_tree(roots, shape_id, ancestors, theme, package, before, out));
  return out;
}

}  // namespace

// Finds both roots once, so that a caller reading many shapes does not look them up again for
// each.
DeckResult<ShapeTreeRoots> deck_shape_tree_roots(const crdt::Doc& doc) {
  QP_DECK_TRY(shapes, deck_root(doc, kRootShapes));
  QP_DECK_TRY(stories, deck_root(doc, kRootStories));
  return ShapeTreeRoots{*shapes, *stories};
}

// Reads one shape with everything below it. `ancestors` is the path above the shape: empty for a
// top-level one, and any entries already there count towards the nesting limit.
DeckResult<ShapeSnapshot> deck_read_shape_tree(const crdt::Doc& doc, const std::string& shape_id,
                                               ShapeAncestors& ancestors, const model::Theme* theme,
                                               const model::PptxPackage* package) {
  QP_DECK_TRY(roots, deck_shape_tree_roots(doc));
  return read_shape_tree(*roots, shape_id, ancestors, theme, package, nullptr);
}

DeckResult<ShapeSnapshot> deck_read_shape_tree(const ShapeTreeRoots& roots, const std::string& shape_id,
                                               ShapeAncestors& ancestors, const model::Theme* theme,
                                               const model::PptxPackage* package) {
  return read_shape_tree(roots, shape_id, ancestors, theme, package, nullptr);
}

// `out` must be newly made, because stories and children are appended to it. After an error it may
// be partly filled and should be dropped.
DeckStatus deck_read_shape_tree_into(const ShapeTreeRoots& roots, const std::string& shape_id,
                                     ShapeAncestors& ancestors, const model::Theme* theme,
                                     const model::PptxPackage* package, ShapeSnapshot& out) {
  return read_shape_tree(roots, shape_id, ancestors, theme, package, nullptr, out);
}

// `before` must be this shape's snapshot from just before the changes its reach describes.
// Unreached parts are taken from it without a look at the document, so a change missing from the
// reach would stay unseen.
DeckResult<ShapeSnapshot> deck_reread_shape_tree(const crdt::Doc& doc, const std::string& shape_id,
                                                 ShapeAncestors& ancestors, const model::Theme* theme,
                                                 const model::PptxPackage* package, const ShapeTreeBefore& before) {
  QP_DECK_TRY(roots, deck_shape_tree_roots(doc));
  return read_shape_tree(*roots, shape_id, ancestors, theme, package, &before);
}

// Walks the earlier snapshot, not the document. A newly added child is not in it, but shows
// through its parent, whose record holds the list of children and so was itself reached.
bool shape_tree_reached(const ShapeSnapshot& shape, const ChangeReach& reach) {
  if (reach.shapes.count(shape.id)) return true;
  for (const StorySnapshot& story : shape.textStories) {
    if (reach.stories.count(story.id)) return true;
  }
  for (const ShapeSnapshot& child : shape.children) {
    if (shape_tree_reached(child, reach)) return true;
  }
  return false;
}

// Fails separately for a shape without a record, a record without pending data, and text that is
// not valid base64. The shape's kind is not checked here, whereas a tree read gives pending media
// for pictures alone.
DeckResult<std::vector<uint8_t>> deck_pending_media_bytes(const crdt::Doc& doc, std::string_view shape_id) {
  QP_DECK_TRY(map, deck_shape_map(doc, shape_id));
  auto text = deck_map_get_string(*map, "pendingMediaBase64");
  if (!text) return err(EditError::invalid_deck_state("pending media was not found"));
  auto bytes = base64_decode(*text);
  if (!bytes) return err(EditError::invalid_deck_state("invalid pending image data: " + bytes.error().message()));
  return std::move(*bytes);
}

// Passes on the layout path from the slide's own record, if it has one, so that a layout stored in
// the document is taken into account beside the package's.
SlidePartPaths deck_slide_part_paths(const model::PptxPackage& package, std::string_view slide_id,
                                     const crdt::Branch* slide_map) {
  return slide_part_paths(package, slide_id, deck_map_get_string(slide_map, members::kLayoutPartPath));
}

}  // namespace qp::deck
