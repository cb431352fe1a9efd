#include "deck/peer_update.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crdt/apply_update.h"
#include "crdt/lib0_decoder.h"
#include "crdt/map.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"
#include "deck/deck_try.h"
#include "deck/layout.h"
#include "deck/lookups.h"
#include "deck/map_access.h"
#include "deck/open.h"
#include "deck/package_rebuild.h"
#include "deck/updates.h"
#include "deck/deck_snapshot.h"
#include "deck/story.h"
#include "deck/story_typing.h"
#include "deck/change_reach.h"
#include "deck/read_cache.h"
#include "deck/session_guard.h"
#include "deck/staging.h"
#include "model/json/text_json.h"

namespace qp::deck {

namespace {

EditError bad_state_vector(std::string text) {
  return EditError::with_text(EditError::Kind::InvalidStateVector, std::move(text));
}

// The entry count: at most five LEB128 bytes, fitting 32 bits. Returns the bytes it took.
std::optional<size_t> read_entry_count(std::string_view bytes, uint64_t& count) {
  count = 0;
  for (size_t i = 0; i < 5; ++i) {
    if (i == bytes.size()) return std::nullopt;
    auto b = static_cast<uint8_t>(bytes[i]);
    if (i == 4 && b > 15) return std::nullopt;
    count |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return i + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string oversized_update_message(uint64_t size) {
  return "collaboration payload is " + std::to_string(size) + " bytes, exceeds the " +
         std::to_string(kMaxCollaborationBytes) + "-byte limit";
}

std::string deck_state_vector_bytes(const DeckState& deck) { return crdt::encode_state_vector(*deck.doc); }

DeckResult<crdt::StateVector> read_peer_state_vector(std::string_view bytes) {
  if (bytes.empty()) return err(bad_state_vector("state vector is empty"));
  uint64_t count = 0;
  auto taken = read_entry_count(bytes, count);
  if (!taken) return err(bad_state_vector("invalid state vector entry count"));
  if (count > kMaxStateVectorEntries) {
    return err(bad_state_vector("state vector contains " + std::to_string(count) + " entries, exceeds the " +
                                std::to_string(kMaxStateVectorEntries) + "-entry limit"));
  }
  if (count > (bytes.size() - *taken) / 2) return err(bad_state_vector("state vector entry count exceeds its payload"));

  crdt::Lib0Decoder d(bytes);
  uint64_t again = 0;
  d.read_var_uint(again);
  crdt::StateVector out;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t client = 0;
    uint64_t clock = 0;
    if (!crdt::read_state_vector_entry(d, client, clock)) {
      return err(bad_state_vector(d.error().message()));
    }
    out[client] = clock;
  }
  if (!d.at_end()) return err(bad_state_vector("state vector contains trailing bytes"));
  return out;
}

DeckResult<std::string> deck_diff(const DeckState& deck, std::string_view state_vector) {
  QP_DECK_TRY(sv, read_peer_state_vector(state_vector));
  QP_DECK_TRY(since, deck_update_since(*deck.doc, *sv));
  return std::move(since->bytes);
}

namespace {

// The fills the saved file can hold when a fill is written: none, a solid fill with a colour
// and a gradient with stops.
bool fill_writable(const model::ShapeFill& fill) {
  return fill.type == "none" || (fill.type == "solid" && fill.color) || (fill.type == "gradient" && fill.gradient);
}

// Adjust values are saved only on a shape with preset geometry.
bool takes_adjust_values(const crdt::Branch* shapes, const ShapeSnapshot& shape) {
  const crdt::Branch* map = deck_map_type(shapes, shape.id, crdt::TypeRef::Map);
  return map && deck_map_get_bool(map, "hasPresetGeometry") != false && shape.geometry != "custom";
}

EditError unsaveable(const std::string& record, const char* member, const std::string& why) {
  return EditError::invalid_deck_state(record + " member " + member + ": " + why);
}

DeckStatus prove_shape_writable(const crdt::Branch* scratch_shapes, const crdt::Branch* live_shapes,
                                const ShapeSnapshot& shape) {
  const crdt::Branch* was = live_shapes ? deck_map_type(live_shapes, shape.id, crdt::TypeRef::Map) : nullptr;
  const std::string record = "shape " + shape.id;
  if (shape.fill && !fill_writable(*shape.fill)) {
    bool kept = false;
    if (was) {
      auto before = deck_shape_fill(was);
      kept = before && *before == shape.fill;
    }
    if (!kept) {
      return err(unsaveable(record, "fillJson", "a " + shape.fill->type + " fill cannot be saved"));
    }
  }
  if (!shape.adjustValues.empty() && !takes_adjust_values(scratch_shapes, shape)) {
    bool kept = false;
    if (was) {
      auto before = deck_shape_adjust_values(was);
      kept = before && *before == shape.adjustValues;
    }
    if (!kept) {
      return err(unsaveable(record, "adjustJson", "a shape without preset geometry takes no adjust values"));
    }
  }
  for (const StorySnapshot& story : shape.textStories) {
    for (const ParagraphSnapshot& paragraph : story.paragraphs) {
      if (!paragraph.bulletJson) continue;
      if (auto bullet = model::bullet_from_stored_json(*paragraph.bulletJson); !bullet) {
        return err(unsaveable("story " + story.id + " paragraph mark " + paragraph.id, "bulletJson",
                              bullet.error().message()));
      }
    }
  }
  for (const ShapeSnapshot& child : shape.children) {
    QP_DECK_TRY(proven, prove_shape_writable(scratch_shapes, live_shapes, child));
  }
  return Unit{};
}

// What the saved file could not hold, checked where the update changed it: a fill the writer
// cannot write, adjust values on a shape without preset geometry, a paragraph mark's bullet that
// does not read, and a list of restored items in the meta that does not read. Values the live
// deck already holds pass, so a deck's own opening content never fails.
DeckStatus prove_writable(const DeckState& live, const crdt::Doc& scratch, const DeckSnapshot& snapshot) {
  QP_DECK_TRY(shapes, deck_root(scratch, kRootShapes));
  const crdt::Branch* live_shapes = live.doc->find_root(kRootShapes);
  for (const SlideSnapshot& slide : snapshot.slides) {
    for (const ShapeSnapshot& shape : slide.shapes) {
      QP_DECK_TRY(proven, prove_shape_writable(*shapes, live_shapes, shape));
    }
  }
  QP_DECK_TRY(meta, deck_root(scratch, kRootMeta));
  const crdt::Branch* live_meta = live.doc->find_root(kRootMeta);
  for (const char* member : {"baselinesPendingSource", "spacingPendingSource"}) {
    std::optional<std::string> text = deck_map_get_string(*meta, member);
    if (!text || deck_pending_source_ids(*text)) continue;
    if (live_meta && deck_map_get_string(live_meta, member) == text) continue;
    return err(unsaveable(kRootMeta, member, "not a readable list of restored items"));
  }
  return Unit{};
}

void collect_shown_shape_ids(const ShapeSnapshot& shape, std::unordered_set<std::string>& ids) {
  ids.insert(shape.id);
  for (const ShapeSnapshot& child : shape.children) collect_shown_shape_ids(child, ids);
}

// Shape records that no listed slide reaches are not part of the snapshot, but a later change
// (a slide moved or brought back) can list them again. A record that reads whole on the live
// deck must still read whole after the update: otherwise the update takes away members whose
// new values are in an update that has not arrived (an update carries every deletion its sender
// knows of), and the slide that lists the record again would be refused for good.
DeckStatus prove_records_kept(const DeckState& live, const crdt::Doc& scratch, const DeckSnapshot& snapshot) {
  std::unordered_set<std::string> shown;
  for (const SlideSnapshot& slide : snapshot.slides) {
    for (const ShapeSnapshot& shape : slide.shapes) collect_shown_shape_ids(shape, shown);
  }
  QP_DECK_TRY(shapes, deck_root(scratch, kRootShapes));
  const crdt::Branch* live_shapes = live.doc->find_root(kRootShapes);
  for (const auto& entry : crdt::map_entries(*shapes)) {
    const std::string& id = entry.first;
    if (shown.count(id)) continue;
    auto read = deck_read_shape_record(*shapes, id, nullptr);
    if (read || !live_shapes || !deck_read_shape_record(live_shapes, id, nullptr)) continue;
    return err(EditError::invalid_deck_state("shape " + id + ": " + read.error().text));
  }
  return Unit{};
}

// Whether applying the updates in turn would leave something waiting for changes the deck
// has not received: a client's structs that do not follow on what the deck (or an earlier of
// the updates) holds of that client, an origin or parent that is not known, or a deletion of
// clocks that are not known. Only for a deck that holds nothing waiting itself.
bool would_wait(const crdt::Doc& doc, const std::vector<const crdt::DecodedUpdate*>& updates) {
  std::unordered_map<uint64_t, uint64_t> known;
  auto held = [&](uint64_t client) {
    auto it = known.find(client);
    return it != known.end() ? it->second : crdt::store_state(doc.store(), client);
  };
  for (const crdt::DecodedUpdate* update : updates) {
    for (const crdt::ClientBlocks& client : update->clients) {
      uint64_t end = held(client.client);
      for (const crdt::BlockRef& block : client.blocks) {
        if (block.id.clock > end) return true;
        end = std::max(end, block.id.clock + block.length);
      }
      known[client.client] = end;
    }
  }
  auto is_known = [&](const crdt::Id& id) { return id.clock < held(id.client); };
  for (const crdt::DecodedUpdate* update : updates) {
    for (const crdt::ClientBlocks& client : update->clients) {
      for (const crdt::BlockRef& block : client.blocks) {
        if (block.kind != crdt::BlockRef::Kind::Item) continue;
        if (block.origin && !is_known(*block.origin)) return true;
        if (block.right_origin && !is_known(*block.right_origin)) return true;
        if (block.parent.kind == crdt::ParentRef::Kind::Item && !is_known(block.parent.item)) return true;
      }
    }
    for (const auto& [client, ranges] : update->delete_set.clients) {
      for (const crdt::DeleteRange& r : ranges) {
        if (r.clock + r.length > held(client)) return true;
      }
    }
  }
  return false;
}

bool has_skips(const crdt::DecodedUpdate& update) {
  for (const crdt::ClientBlocks& client : update.clients) {
    for (const crdt::BlockRef& block : client.blocks) {
      if (block.kind == crdt::BlockRef::Kind::Skip) return true;
    }
  }
  return false;
}

// What rehearsing one update on a scratch copy of the deck came to.
struct Rehearsal {
  std::shared_ptr<crdt::Doc> scratch;
  bool waiting = false;                // the update needs changes that have not arrived
  std::optional<DeckSnapshot> proven;  // the scratch copy's snapshot when it makes a deck
};

// Applies the update to a scratch copy that writes with the deck's own client id. An update
// that leaves structs or deletions waiting for missing changes is not proven: its effect is
// not complete (a member's new value may wait while the deletion of the old one does not).
// Several updates are applied in turn, each in a transaction of its own.
DeckResult<Rehearsal> rehearse(DeckState& deck, std::vector<crdt::DecodedUpdate> updates) {
  Rehearsal out;
  QP_DECK_TRY(scratch, deck_new_document(deck.client_id, deck.doc->options().max_pending_structs));
  out.scratch = std::move(*scratch);
  std::shared_ptr<const std::string> state = deck_encode_state(deck);
  QP_DECK_TRY(loaded, deck_hydrate_from_update(*out.scratch, *state));
  for (crdt::DecodedUpdate& update : updates) {
    QP_DECK_TRY(txn, deck_begin_txn(*out.scratch, kOriginRemote));
    auto applied = crdt::apply_update(*txn, std::move(update));
    if (!applied) return err(format_block_parent_error(applied.error()));
    out.waiting = *applied == crdt::ApplyOutcome::Pending;
  }
  if (out.waiting) return out;
  QP_DECK_TRY(proven, package_from_meta(*out.scratch, deck.source_package.get()));
  QP_DECK_TRY(writable, prove_writable(deck, *out.scratch, proven->snapshot));
  QP_DECK_TRY(kept, prove_records_kept(deck, *out.scratch, proven->snapshot));
  out.proven = std::move(proven->snapshot);
  return out;
}

DeckResult<Rehearsal> rehearse(DeckState& deck, crdt::DecodedUpdate update) {
  std::vector<crdt::DecodedUpdate> one;
  one.push_back(std::move(update));
  return rehearse(deck, std::move(one));
}

// Adopts exactly what the rehearsed update changes for this replica.
DeckStatus adopt(DeckState& deck, const crdt::Doc& scratch) {
  QP_DECK_TRY(difference, deck_update_since(scratch, crdt::store_state_vector(deck.doc->store())));
  QP_DECK_TRY(txn, deck_begin_txn(*deck.doc, kOriginRemote));
  auto applied = crdt::apply_update(*txn, std::move(difference->decoded));
  if (!applied) return err(format_block_parent_error(applied.error()));
  return Unit{};
}

// Held updates whose missing changes have arrived are proven and adopted in arrival order,
// pass after pass while one is adopted. One that still waits, or that does not make a deck yet,
// stays held; one the document library refuses is dropped. Returns whether any was adopted.
DeckResult<bool> adopt_held_updates(DeckState& deck) {
  bool any = false;
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t i = 0; i < deck.held_updates.size();) {
      auto decoded = deck_decode_update(deck.held_updates[i]);
      if (decoded && !crdt::has_pending(*deck.doc) && would_wait(*deck.doc, {&*decoded})) {
        // Still waiting: its rehearsal would hold it again.
        ++i;
        continue;
      }
      if (decoded) {
        auto tried = rehearse(deck, std::move(*decoded));
        if ((tried && tried->waiting) || (!tried && tried.error().kind == EditError::Kind::InvalidDeckState)) {
          ++i;
          continue;
        }
        if (tried) {
          QP_DECK_TRY(adopted, adopt(deck, *tried->scratch));
          progress = any = true;
        }
      }
      deck.held_bytes -= deck.held_updates[i].size();
      deck.held_updates.erase(deck.held_updates.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (deck.held_updates.size() < 2) return any;
  // Held updates that need one another (one completes what another deletes) make a deck only
  // together: they are rehearsed and adopted as one.
  std::vector<crdt::DecodedUpdate> all;
  for (const std::string& held : deck.held_updates) {
    auto decoded = deck_decode_update(held);
    if (!decoded) return any;
    all.push_back(std::move(*decoded));
  }
  std::vector<const crdt::DecodedUpdate*> each;
  for (const crdt::DecodedUpdate& update : all) each.push_back(&update);
  if (!crdt::has_pending(*deck.doc) && would_wait(*deck.doc, each)) return any;
  auto together = rehearse(deck, std::move(all));
  if (!together || together->waiting) return any;
  QP_DECK_TRY(adopted, adopt(deck, *together->scratch));
  deck.held_updates.clear();
  deck.held_bytes = 0;
  return true;
}

// Keeps an update that waits for missing changes, once; refused beyond the deck's bounds.
DeckStatus hold_update(DeckState& deck, std::string_view update) {
  for (const std::string& held : deck.held_updates) {
    if (held == update) return Unit{};
  }
  if (deck.held_updates.size() >= kMaxHeldUpdates || update.size() > kMaxHeldUpdateBytes - deck.held_bytes) {
    return err(EditError::invalid_update(
        "the update waits for changes that have not arrived, and this deck already holds " +
        std::to_string(deck.held_updates.size()) + " such updates (" + std::to_string(deck.held_bytes) +
        " bytes); the limits are " + std::to_string(kMaxHeldUpdates) + " updates and " +
        std::to_string(kMaxHeldUpdateBytes) + " bytes"));
  }
  deck.held_updates.emplace_back(update);
  deck.held_bytes += update.size();
  return Unit{};
}

// The live deck's snapshot, read as the proof of an update reads it.
DeckResult<DeckSnapshot> live_snapshot(const DeckState& deck) {
  QP_DECK_TRY(proven, package_from_meta(*deck.doc, deck.source_package.get()));
  return std::move(proven->snapshot);
}

}  // namespace

DeckResult<DeckSnapshot> deck_apply_peer_update_rehearsed(DeckState& deck, std::string_view update) {
  auto decoded = deck_decode_update(update);
  if (!decoded) return err(EditError::invalid_update(std::move(decoded.error())));
  QP_DECK_TRY(own_session, deck_refuse_other_session(deck, *decoded));
  auto rehearsal = rehearse(deck, std::move(*decoded));
  if (!rehearsal && rehearsal.error().kind == EditError::Kind::InvalidDeckState) {
    // An update carries every deletion its sender knows of, also those of the sender's earlier
    // updates; a member's old value may be deleted here while its new value is in an update
    // that has not arrived. When the update's items alone make a deck, they are adopted and the
    // whole update is held until its deletions make a deck too.
    auto items = deck_decode_update(update);
    items->delete_set = crdt::DeleteSet{};
    auto without_deletions = rehearse(deck, std::move(*items));
    if (!without_deletions || without_deletions->waiting) {
      // While updates are held, the missing part may be among them or still on its way.
      if (deck.held_updates.empty()) return err(std::move(rehearsal.error()));
      QP_DECK_TRY(held, hold_update(deck, update));
      QP_DECK_TRY(more, adopt_held_updates(deck));
      return live_snapshot(deck);
    }
    QP_DECK_TRY(held, hold_update(deck, update));
    rehearsal = std::move(without_deletions);
  }
  if (!rehearsal) return err(std::move(rehearsal.error()));
  if (rehearsal->waiting) {
    QP_DECK_TRY(held, hold_update(deck, update));
    return live_snapshot(deck);
  }
  QP_DECK_TRY(adopted, adopt(deck, *rehearsal->scratch));
  if (deck.held_updates.empty()) return std::move(*rehearsal->proven);
  QP_DECK_TRY(more, adopt_held_updates(deck));
  if (!*more) return std::move(*rehearsal->proven);
  return live_snapshot(deck);
}

namespace {

// Checks of the in-place road for one shape tree of a slide read again after the update; false
// when only the whole-deck proof can tell.
bool tree_proven(const crdt::Branch* shapes, const ChangeReach& reach, const SlideSnapshot* before,
                 const ShapeSnapshot& shape, std::unordered_set<std::string>& shown) {
  shown.insert(shape.id);
  if (reach.shapes.count(shape.id)) {
    const ShapeSnapshot* was = before ? snapshot_shape_find_by_id(before->shapes, shape.id) : nullptr;
    if (shape.fill && !fill_writable(*shape.fill) && !(was && was->fill == shape.fill)) return false;
    if (!shape.adjustValues.empty() && !takes_adjust_values(shapes, shape) &&
        !(was && was->adjustValues == shape.adjustValues)) {
      return false;
    }
  }
  for (const StorySnapshot& story : shape.textStories) {
    if (!reach.stories.count(story.id)) continue;
    for (const ParagraphSnapshot& paragraph : story.paragraphs) {
      if (paragraph.bulletJson && !model::bullet_from_stored_json(*paragraph.bulletJson)) return false;
    }
  }
  for (const ShapeSnapshot& child : shape.children) {
    if (!tree_proven(shapes, reach, before, child, shown)) return false;
  }
  return true;
}

// A peer's update applied in a tentative transaction of the live deck and proven by reading
// again only what it reached: the slides that read a reached record, every reached story (text
// with well-formed marks), the members the save could not write on reached shapes, and reached
// shape records no slide shows (they must still read). The update is adopted when all of that
// holds; anything else (an update that does not decode, waits for missing changes or reaches
// the slide order, the meta map or the comments, held updates, a proof that fails) is taken
// back and left to the whole-deck road, which gives the outcome and the message. Returns whether
// the update was adopted here.
}  // namespace

DeckResult<bool> deck_adopt_peer_update_in_place(DeckState& deck, std::string_view update) {
  if (deck.staging || deck.doc->in_transaction() || crdt::has_pending(*deck.doc)) return false;
  auto decoded = deck_decode_update(update);
  if (!decoded) return false;
  QP_DECK_TRY(own_session, deck_refuse_other_session(deck, *decoded));
  if (has_skips(*decoded) || would_wait(*deck.doc, {&*decoded})) return false;
  // Every listed slide is kept, so that the slides reading a reached record are known.
  if (!deck.read_cache->complete()) {
    QP_DECK_TRY(read, deck_shared_snapshot(deck));
  }
  const DeckReadCache& cache = *deck.read_cache;
  if (!cache.complete()) return false;
  const std::shared_ptr<const std::vector<std::string>> listed = cache.listed();

  QP_DECK_TRY(staging, DeckStaging::begin_with_origin(deck, kOriginRemote));
  auto applied = crdt::apply_update(staging->txn(), std::move(*decoded));
  if (!applied || *applied != crdt::ApplyOutcome::Applied || crdt::has_pending(*deck.doc)) return false;
  const ChangeReach reach = deck_change_reach(staging->txn(), staging->txn().delete_set());
  if (reach.everything || reach.order || reach.comments) return false;

  QP_DECK_TRY(slides_root, deck_root(*deck.doc, kRootSlides));
  QP_DECK_TRY(shapes_root, deck_root(*deck.doc, kRootShapes));
  QP_DECK_TRY(stories_root, deck_root(*deck.doc, kRootStories));
  // A slide record that appears or goes changes the list: left to the whole road.
  for (const std::string& id : reach.slides) {
    const bool was_listed = std::find(listed->begin(), listed->end(), id) != listed->end();
    if (!was_listed || !deck_map_type(*slides_root, id, crdt::TypeRef::Map)) return false;
  }
  // Stories a kept slide reads (so well formed before) that the update changed only in their
  // characters, their marks proven without reading them: kept reads are brought up to date.
  std::unordered_set<std::string> kept_stories;
  for (const std::string& id : reach.stories) {
    if (cache.reads_story(id)) kept_stories.insert(id);
  }
  const auto typed = stories_typed_well_formed(staging->txn(), **stories_root, kept_stories);
  std::unordered_set<std::string> reread_stories;
  for (const std::string& id : reach.stories) {
    if (!typed.count(id)) reread_stories.insert(id);
  }
  std::vector<std::pair<std::string, DeckReadCache::Slide>> reread;
  std::unordered_set<std::string> shown;
  for (const std::string& id : cache.slides_reading(reach)) {
    const DeckReadCache::Slide* before = cache.slide(id);
    // A slide whose record and shape records the update left alone changes only in the stories
    // it reached: those are read again into the kept snapshot, or brought up to date there.
    bool stories_only = before && !reach.slides.count(id);
    for (size_t i = 0; stories_only && i < before->shapes.size(); ++i) stories_only = !reach.shapes.count(before->shapes[i]);
    auto entry = stories_only ? deck_reread_slide_stories(deck, *before, reread_stories, &typed)
                              : deck_read_slide_entry(deck, id);
    if (!entry) return false;
    for (const ShapeSnapshot& shape : entry->snapshot->shapes) {
      if (!tree_proven(*shapes_root, reach, before ? before->snapshot.get() : nullptr, shape, shown)) return false;
    }
    reread.emplace_back(id, std::move(*entry));
  }
  // Every reached story must be text with well-formed marks; reading a slide checked those it
  // shows.
  std::unordered_set<std::string> read_stories;
  for (const auto& [id, entry] : reread) read_stories.insert(entry.stories.begin(), entry.stories.end());
  for (const std::string& id : reach.stories) {
    if (read_stories.count(id)) continue;
    const crdt::Branch* text = deck_map_type(*stories_root, id, crdt::TypeRef::Text);
    if (!text || !story_check_marks(text, id)) return false;
  }
  for (const std::string& id : reach.shapes) {
    if (shown.count(id) || !crdt::map_has(*shapes_root, id)) continue;
    if (!deck_read_shape_record(*shapes_root, id, nullptr)) return false;
  }
  staging->adopt_remote();
  for (auto& [id, entry] : reread) deck.read_cache->keep_slide(id, std::move(entry));
  if (!deck.held_updates.empty()) {
    QP_DECK_TRY(more, adopt_held_updates(deck));
  }
  return true;
}

DeckStatus deck_adopt_peer_update(DeckState& deck, std::string_view update) {
  QP_DECK_TRY(in_place, deck_adopt_peer_update_in_place(deck, update));
  if (*in_place) return Unit{};
  QP_DECK_TRY(whole, deck_apply_peer_update_rehearsed(deck, update));
  return Unit{};
}

DeckResult<DeckSnapshot> deck_apply_peer_update(DeckState& deck, std::string_view update) {
  QP_DECK_TRY(adopted, deck_adopt_peer_update(deck, update));
  return live_snapshot(deck);
}

}  // namespace qp::deck
