#include "deck/front/slide_edit.h"

#include <unordered_set>
#include <vector>

#include "crdt/array.h"
#include "crdt/map.h"
#include "deck/door/change.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/front/notes_remove.h"
#include "deck/store/read_cache.h"
#include "deck/front/text_edit.h"
#include "base/quote.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {

namespace {

DeckStatus insert_id(crdt::Transaction& txn, crdt::Branch* array, uint64_t index, const std::string& id) {
  auto r = crdt::array_insert(txn, array, index, {crdt::Input::value(crdt::Any::string(id))});
  if (!r) return err(deck_doc_error(r.error()));
  return Unit{};
}

// The layout a new slide takes when none is given: the first layout of the first master, in
// the master's own order, that the package holds; else the package's first layout; else none.
std::optional<std::string> default_slide_layout(const model::PptxPackage* package) {
  if (package == nullptr) return std::nullopt;
  auto held = [package](const std::string& path) {
    for (const auto& l : package->layouts) {
      if (l.partPath == path) return true;
    }
    return false;
  };
  if (!package->masters.empty()) {
    for (const std::string& path : package->masters.front().layoutPartPaths) {
      if (held(path)) return path;
    }
  }
  if (!package->layouts.empty()) return package->layouts.front().partPath;
  return std::nullopt;
}

// Removes every entry of the slide from the raw order, last first; returns the positions taken.
DeckResult<std::vector<uint64_t>> remove_entries(crdt::Transaction& txn, crdt::Branch* order, std::string_view id) {
  std::vector<uint64_t> positions;
  uint64_t position = 0;
  for (const crdt::Value& v : crdt::array_values(order)) {
    if (v.kind == crdt::Value::Kind::Any && v.any.kind() == crdt::Any::Kind::String && v.any.as_string() == id) {
      positions.push_back(position);
    }
    ++position;
  }
  for (size_t i = positions.size(); i-- > 0;) {
    auto removed = crdt::array_remove(txn, order, positions[i], 1);
    if (!removed) return err(deck_doc_error(removed.error()));
  }
  return positions;
}

// The entries of the order, counted one by one.
uint64_t order_length(const crdt::Branch* order) { return crdt::array_values(order).size(); }

std::optional<uint64_t> listed_index_of(const std::vector<ListedSlide>& listed, std::string_view id) {
  for (size_t i = 0; i < listed.size(); ++i) {
    if (listed[i].id == id) return i;
  }
  return std::nullopt;
}

// The number of listed slides, and the entry of the order a new slide shown at `index` goes
// before (the entry of the slide now shown there, or the order's end); IndexOutOfRange past the
// last slide. Where the change has not changed the deck yet and every entry of the order is a
// listed slide, the list the deck keeps tells both without reading the order.
bool order_is_listed(DeckState& deck, crdt::Transaction& txn, const crdt::Branch* order) {
  return deck.read_cache->order_is_listed(crdt::array_length(order)) && deck_txn_changed_nothing(txn);
}

DeckResult<std::pair<uint64_t, uint64_t>> insertion_place(DeckState& deck, crdt::Transaction& txn,
                                                          const crdt::Branch* order, uint32_t index) {
  uint64_t n = 0;
  uint64_t at = 0;
  if (order_is_listed(deck, txn, order)) {
    n = crdt::array_length(order);
    at = index;
  } else {
    QP_DECK_TRY(listed, deck_listed_slides(*deck.doc));
    n = listed->size();
    at = index < n ? (*listed)[index].position : order_length(order);
  }
  if (index > n) return err(EditError::index_out_of_range(index, deck_clamp_u32(n)));
  return std::make_pair(n, at);
}

// A new slide's id: a key the slides map never held (a removed record comes back under its key
// when its removal is undone), and named by no entry of the order either (an entry whose record
// has not arrived would otherwise list the new slide in its place). Where every entry of the
// order is known to be a listed slide, the map alone tells.
std::string new_slide_id(DeckState& deck, crdt::Transaction& txn, const crdt::Branch* order,
                         const crdt::Branch* slides) {
  std::unordered_set<std::string> listed;
  if (!order_is_listed(deck, txn, order)) {
    for (const crdt::Value& v : crdt::array_values(order)) {
      if (v.kind == crdt::Value::Kind::Any && v.any.kind() == crdt::Any::Kind::String) listed.insert(v.any.as_string());
    }
  }
  return deck_new_free_id(deck, "slide", [&](const std::string& id) {
    return crdt::map_entry(slides, id) != nullptr || listed.contains(id);
  });
}

}  // namespace

DeckResult<SlideEdit> deck_insert_slide(DeckState& deck, EditOrigin origin, uint32_t index,
                                        const std::optional<std::string>& layout) {
  return deck_edit_change<SlideEdit>(deck, origin, [&]() -> DeckResult<SlideEdit> {
    if (layout) {
      bool known = false;
      if (const model::PptxPackage* source = deck_source(deck)) {
        for (const auto& l : source->layouts) known = known || l.partPath == *layout;
      }
      if (!known) {
        return err(EditError::invalid_argument("unknown slide layout " + quote_identifier(*layout) +
                                               "; Presentation.layouts lists the layouts a slide can take"));
      }
    }
    const std::optional<std::string> chosen = layout ? layout : default_slide_layout(deck_source(deck));
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(order, deck_slide_order(*deck.doc));
    QP_DECK_TRY(slides, deck_root(*deck.doc, kRootSlides));
    std::string slide_id = new_slide_id(deck, *txn, *order, *slides);
    QP_DECK_TRY(place, insertion_place(deck, *txn, *order, index));
    const auto [n, at] = *place;
    auto created = crdt::map_set(*txn, *slides, slide_id, crdt::Input::shared(crdt::TypeRef::Map));
    if (!created) return err(deck_doc_error(created.error()));
    crdt::Branch* slide = *created;
    QP_DECK_TRY(a, deck_put_string(*txn, slide, "id", slide_id));
    QP_DECK_TRY(b, deck_put_string(*txn, slide, "name", "Slide " + std::to_string(n + 1)));
    if (chosen) {
      QP_DECK_TRY(c, deck_put_string(*txn, slide, "layoutPartPath", *chosen));
    }
    auto shapes = crdt::map_set(*txn, slide, "shapes", crdt::Input::shared(crdt::TypeRef::Array));
    if (!shapes) return err(deck_doc_error(shapes.error()));
    QP_DECK_TRY(d, insert_id(*txn, *order, at, slide_id));
    return SlideEdit{std::move(slide_id), std::nullopt, index};
  });
}

DeckResult<SlideEdit> deck_delete_slide(DeckState& deck, EditOrigin origin, std::string_view slide_id) {
  return deck_edit_change<SlideEdit>(deck, origin, [&]() -> DeckResult<SlideEdit> {
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(order, deck_slide_order(*deck.doc));
    QP_DECK_TRY(listed, deck_listed_slides(*deck.doc));
    std::optional<uint64_t> position = listed_index_of(*listed, slide_id);
    if (!position) return err(EditError::slide_not_found(std::string(slide_id)));
    QP_DECK_TRY(slides, deck_root(*deck.doc, kRootSlides));
    QP_DECK_TRY(slide, deck_slide_map(*deck.doc, slide_id));
    QP_DECK_TRY(live, deck_live_shape_ids(*deck.doc, deck_slide_shape_order(*slide), deck_source(deck), slide_id));
    QP_DECK_TRY(comments, deck_root(*deck.doc, kRootComments));
    // Every lookup that can fail comes before the first removal.
    QP_DECK_TRY(removed, deck_remove_shape_subtree(*deck.doc, *txn, *live, deck_source(deck)));
    std::vector<std::string> anchored;
    for (const auto& [key, value] : crdt::map_entries(*comments)) {
      const crdt::Branch* comment = deck_map_type(*comments, key, crdt::TypeRef::Map);
      if (comment && deck_map_get_string(comment, "slideId") == slide_id) anchored.push_back(key);
    }
    for (const std::string& key : anchored) crdt::map_remove(*txn, *comments, key);
    QP_DECK_TRY(unlisted, remove_entries(*txn, *order, slide_id));
    crdt::map_remove(*txn, *slides, std::string(slide_id));
    return SlideEdit{std::string(slide_id), deck_clamp_u32(*position), std::nullopt};
  });
}

DeckResult<SlideEdit> deck_move_slide(DeckState& deck, EditOrigin origin, std::string_view slide_id, uint32_t index) {
  return deck_edit_change<SlideEdit>(deck, origin, [&]() -> DeckResult<SlideEdit> {
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(order, deck_slide_order(*deck.doc));
    QP_DECK_TRY(listed, deck_listed_slides(*deck.doc));
    uint64_t n = listed->size();
    if (index >= n) return err(EditError::index_out_of_range(index, deck_clamp_u32(n)));
    std::optional<uint64_t> position = listed_index_of(*listed, slide_id);
    if (!position) return err(EditError::slide_not_found(std::string(slide_id)));
    if (*position != index) {
      // Every entry of the slide is removed, so a repeated entry goes too; then the slide goes
      // before the entry of the slide shown at `index`, or to the end.
      QP_DECK_TRY(removed, remove_entries(*txn, *order, slide_id));
      QP_DECK_TRY(rest, deck_listed_slides(*deck.doc));
      uint64_t at = index < rest->size() ? (*rest)[index].position : order_length(*order);
      QP_DECK_TRY(inserted, insert_id(*txn, *order, at, std::string(slide_id)));
    }
    return SlideEdit{std::string(slide_id), deck_clamp_u32(*position), index};
  });
}

DeckStatus deck_set_slide_notes(DeckState& deck, EditOrigin origin, std::string_view slide_id, std::string_view notes) {
  QP_DECK_TRY(chars, text_check_xml_chars(notes));
  deck_add_undo_barrier(deck);
  QP_DECK_TRY(done, deck_edit_change<Unit>(deck, origin, [&]() -> DeckStatus {
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(slide, deck_slide_map(*deck.doc, slide_id));
    QP_DECK_TRY(put, deck_put_string(*txn, *slide, "notes", std::string(notes)));
    return Unit{};
  }));
  deck_add_undo_barrier(deck);
  return Unit{};
}

}  // namespace qp::deck
