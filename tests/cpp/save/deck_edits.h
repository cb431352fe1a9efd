// Test helpers for saving edited decks: open a deck from package bytes, apply edit lines through
// the deck store, save through the changed road, and compare snapshots across a save.
//
// Edit lines (positions count from 0 over the current slides and a slide's current shapes):
//   text S H AT WORDS...      insert WORDS (the rest of the line) at UTF-16 offset AT of the
//                             shape's first story
//   cut S H START END         delete a range of the shape's first story
//   move S H DX DY            move the shape (its inherited box when it has no size of its own)
//   resize S H W H            give the shape a new size
//   remove S H                remove the shape with its group members and stories
//   notes S WORDS...          set the slide's notes ("\n" in WORDS is a line feed; none clears them)
//   delete_slide S            take the slide out of the slide order
//   move_slide FROM TO        move a slide to a new position
//   insert_slide AT           insert an empty slide on the first layout
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crdt/array.h"
#include "crdt/map.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/deck_state.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/front/notes_remove.h"
#include "deck/front/open.h"
#include "deck/front/shape_edit.h"
#include "deck/front/text_edit.h"
#include "parse/package/package_open_with_charts.h"
#include "opc/package_writer.h"
#include "save/part_sync.h"
#include "deck/store/source_shapes.h"

namespace qp::save::testing {

inline std::unique_ptr<deck::DeckState> open_deck_bytes(std::span<const uint8_t> bytes, std::string* error) {
  auto package = parse::pptx_package_open(bytes, xml::ParseLimits{});
  if (!package) {
    *error = package.error().message();
    return nullptr;
  }
  auto deck = deck::deck_open_from_package(std::move(*package), "fingerprint", 7);
  if (!deck) {
    *error = deck.error().message();
    return nullptr;
  }
  return std::move(*deck);
}

// The deck's bytes: the source package again when nothing changed, else the changed road.
inline Result<std::vector<uint8_t>, std::string> save_deck(const deck::DeckState& d, bool* changed = nullptr) {
  const model::PptxPackage& package = *qp::deck::deck_source(d);
  auto current = deck::deck_snapshot(*d.doc, package);
  if (!current) return err(current.error().message());
  auto fresh = deck::deck_open_from_package(package, "fingerprint", 8);
  if (!fresh) return err(fresh.error().message());
  auto baseline = deck::deck_snapshot(*(*fresh)->doc, package);
  if (!baseline) return err(baseline.error().message());
  const bool differs = !(*current == *baseline);
  if (changed) *changed = differs;
  if (!differs) {
    std::vector<opc::PackagePart> parts = package.sourceParts;
    auto bytes = opc::opc_write_preserving(parts, package.sourceBytes.view());
    if (!bytes) return err(bytes.error());
    return std::move(*bytes);
  }
  auto bytes = save_changed_deck(*current, *baseline, package);
  if (!bytes) return err(bytes.error().message());
  return std::move(*bytes);
}

// The snapshot without what a save may renumber: ids of slides, shapes, stories and paragraphs,
// source part paths and shape source ids, media part paths. A table's graphic data keeps the
// cell text as the table was opened, while its cell stories hold the text as edited; the stories
// are compared, the graphic data of a shape with stories is not.
inline deck::DeckSnapshot snapshot_without_ids(deck::DeckSnapshot s) {
  std::vector<deck::ShapeSnapshot*> pending;
  for (deck::SlideSnapshot& slide : s.slides) {
    slide.id.clear();
    slide.sourcePartPath.reset();
    for (size_t i = 0; i < slide.shapes.size(); ++i) pending.push_back(&slide.shapes.mut(i));
  }
  while (!pending.empty()) {
    deck::ShapeSnapshot* shape = pending.back();
    pending.pop_back();
    shape->id.clear();
    shape->sourceId = 0;
    shape->mediaPartPath.reset();
    shape->pendingMedia.reset();
    if (!shape->textStories.empty()) shape->graphic.reset();
    for (size_t i = 0; i < shape->textStories.size(); ++i) {
      deck::StorySnapshot& story = shape->textStories.mut(i);
      story.id.clear();
      for (size_t k = 0; k < story.paragraphs.size(); ++k) story.paragraphs.mut(k).id.clear();
    }
    for (size_t i = 0; i < shape->children.size(); ++i) pending.push_back(&shape->children.mut(i));
  }
  for (deck::CommentSnapshot& c : s.comments) {
    c.id.clear();
    c.slideId.clear();
    if (c.parentId) c.parentId = "";
  }
  return s;
}

// Where two snapshots first differ: "slide {i}", "slide {i} notes", "slide {i} shape {j} ..." and
// the member; empty when they are equal.
inline std::string snapshot_difference(const deck::DeckSnapshot& a, const deck::DeckSnapshot& b) {
  if (a.slides.size() != b.slides.size()) return "slide count";
  for (size_t i = 0; i < a.slides.size(); ++i) {
    const deck::SlideSnapshot& x = a.slides[i];
    const deck::SlideSnapshot& y = b.slides[i];
    const std::string at = "slide " + std::to_string(i);
    if (x.notes != y.notes) return at + " notes";
    if (x.name != y.name || x.layoutPartPath != y.layoutPartPath) return at + " name or layout";
    if (x.shapes.size() != y.shapes.size()) return at + " shape count";
    for (size_t j = 0; j < x.shapes.size(); ++j) {
      const deck::ShapeSnapshot& u = x.shapes[j];
      const deck::ShapeSnapshot& v = y.shapes[j];
      if (u == v) continue;
      std::string where = at + " shape " + std::to_string(j) + " (" + u.name + "):";
      if (u.x != v.x || u.y != v.y || u.width != v.width || u.height != v.height) where += " box";
      if (u.inherited != v.inherited) where += " inherited";
      if (u.textStories != v.textStories) where += " text";
      if (u.fill != v.fill || u.outline != v.outline) where += " fill/outline";
      if (u.children != v.children) where += " children";
      if (u.graphic != v.graphic) where += " graphic";
      if (u.placeholder != v.placeholder) where += " placeholder";
      return where;
    }
  }
  if (a.comments != b.comments) return "comments";
  return a == b ? "" : "deck";
}

class DeckEditor {
 public:
  explicit DeckEditor(deck::DeckState& d) : deck_(d) {}

  // Applies one edit line; returns the failure text, empty on success.
  std::string apply(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    auto snapshot = deck::deck_snapshot(*deck_.doc, *qp::deck::deck_source(deck_));
    if (!snapshot) return snapshot.error().message();
    const auto& slides = snapshot->slides;
    auto slide_at = [&](size_t s) -> const deck::SlideSnapshot* { return s < slides.size() ? &slides[s] : nullptr; };
    auto shape_at = [&](size_t s, size_t h) -> const deck::ShapeSnapshot* {
      const deck::SlideSnapshot* slide = slide_at(s);
      return slide && h < slide->shapes.size() ? &slide->shapes[h] : nullptr;
    };
    // The rest of the line after one space, verbatim but for "\n", which stands for a line feed.
    auto rest_words = [&]() {
      std::string rest, words;
      std::getline(in, rest);
      if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
      for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
          words.push_back('\n');
          ++i;
        } else {
          words.push_back(rest[i]);
        }
      }
      return words;
    };

    if (op == "text" || op == "cut") {
      size_t s = 0, h = 0;
      uint32_t a = 0;
      in >> s >> h >> a;
      const deck::ShapeSnapshot* shape = shape_at(s, h);
      if (!shape || shape->textStories.empty()) return "no story";
      const std::string& story = shape->textStories.front().id;
      if (op == "text") {
        auto done = deck::deck_insert_text(deck_, deck::EditOrigin::Local, story, a, rest_words(), {});
        return done ? "" : done.error().message();
      }
      uint32_t b = 0;
      in >> b;
      auto done = deck::deck_delete_text(deck_, deck::EditOrigin::Local, story, a, b);
      return done ? "" : done.error().message();
    }
    if (op == "move" || op == "resize") {
      size_t s = 0, h = 0;
      int64_t u = 0, v = 0;
      in >> s >> h >> u >> v;
      const deck::ShapeSnapshot* shape = shape_at(s, h);
      if (!shape) return "no shape";
      deck::ShapeRect rect{shape->x, shape->y, shape->width, shape->height};
      if ((rect.width <= 0 || rect.height <= 0) && shape->inherited) {
        rect = {shape->inherited->x, shape->inherited->y, shape->inherited->width, shape->inherited->height};
      }
      if (op == "move") {
        rect.x += u;
        rect.y += v;
      } else {
        rect.width = u;
        rect.height = v;
      }
      auto done = deck::deck_set_shape_rect(deck_, deck::EditOrigin::Local, slides[s].id, shape->id, rect);
      return done ? "" : done.error().message();
    }
    if (op == "notes") {
      size_t s = 0;
      in >> s;
      if (!slide_at(s)) return "no slide";
      auto done = deck::deck_set_slide_notes(deck_, deck::EditOrigin::Local, slides[s].id, rest_words());
      return done ? "" : done.error().message();
    }

    // The edits no deck function makes, written as a peer or another editor writes them.
    auto txn = deck_.doc->transact(deck::local_origin_bytes(deck_.client_id));
    if (!txn) return txn.error().message();
    auto order = deck::deck_slide_order(*deck_.doc);
    if (!order) return order.error().message();
    if (op == "remove") {
      size_t s = 0, h = 0;
      in >> s >> h;
      const deck::ShapeSnapshot* shape = shape_at(s, h);
      if (!shape) return "no shape";
      auto done = deck::deck_remove_shape_subtree(*deck_.doc, *txn, {shape->id}, deck::deck_source(deck_));
      return done ? "" : done.error().message();
    }
    if (op == "delete_slide" || op == "move_slide") {
      size_t from = 0, to = 0;
      in >> from >> to;
      std::vector<std::string> ids = deck::crdt_array_strings(*order);
      if (from >= ids.size()) return "no slide";
      if (!crdt::array_remove(*txn, *order, from, 1)) return "remove failed";
      if (op == "delete_slide") return "";
      if (to > ids.size() - 1) return "no position";
      auto done = crdt::array_insert(*txn, *order, to, {crdt::Input::value(crdt::Any::string(ids[from]))});
      return done ? "" : "insert failed";
    }
    if (op == "insert_slide") {
      size_t at = 0;
      in >> at;
      if (at > crdt::array_length(*order)) return "no position";
      auto slides_root = deck::deck_root(*deck_.doc, deck::kRootSlides);
      if (!slides_root) return slides_root.error().message();
      std::string id = deck::deck_format_new_id(deck_, "slide");
      auto record = crdt::map_set(*txn, *slides_root, id, crdt::Input::shared(crdt::TypeRef::Map));
      if (!record) return "slide record failed";
      if (!deck::deck_put_string(*txn, *record, "id", id)) return "slide id failed";
      if (!qp::deck::deck_source(deck_)->layouts.empty() &&
          !deck::deck_put_string(*txn, *record, "layoutPartPath", qp::deck::deck_source(deck_)->layouts.front().partPath)) {
        return "layout failed";
      }
      if (!crdt::map_set(*txn, *record, "shapes", crdt::Input::shared(crdt::TypeRef::Array))) return "shapes failed";
      auto done = crdt::array_insert(*txn, *order, at, {crdt::Input::value(crdt::Any::string(id))});
      return done ? "" : "insert failed";
    }
    return "unknown edit " + op;
  }

 private:
  deck::DeckState& deck_;
};

}  // namespace qp::save::testing
