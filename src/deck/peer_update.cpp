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
#include "deck/held_updates.h"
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
#include "deck/save_proof.h"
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

void collect_shown_shape_ids(const ShapeSnapshot& shape, std::unordered_set<std::string>& ids) {
  ids.insert(shape.id);
  for (const ShapeSnapshot& child : shape.children) collect_shown_shape_ids(child, ids);
}

constexpr const char* kPendingSourceMembers[] = {"baselinesPendingSource", "spacingPendingSource"};

}  // namespace

PeerProofBase deck_peer_proof_base(const DeckState& deck) {
  PeerProofBase out;
  if (const crdt::Branch* shapes = deck.doc->find_root(kRootShapes)) {
    for (const auto& entry : crdt::map_entries(shapes)) {
      const std::string& id = entry.first;
      const crdt::Branch* was = deck_map_type(shapes, id, crdt::TypeRef::Map);
      if (!was) continue;
      PeerProofBase::Shape shape;
      auto read = deck_read_shape_record(shapes, id, nullptr);
      if (read) shape.read = std::move(read->snapshot);
      out.shapes.emplace(id, std::move(shape));
    }
  }
  if (const crdt::Branch* meta = deck.doc->find_root(kRootMeta)) {
    for (size_t i = 0; i < 2; ++i) out.pendingSources[i] = deck_map_get_string(meta, kPendingSourceMembers[i]);
  }
  return out;
}

DeckStatus deck_prove_peer_result(const DeckState& deck, const PeerProofBase& base, const crdt::Doc& result,
                                  const DeckSnapshot& snapshot) {
  // What the save relies on over the whole snapshot; values the deck held before pass, so a
  // deck's own opening content never fails.
  QP_DECK_TRY(shapes, deck_root(result, kRootShapes));
  SaveProof proof{*deck.source_package, *shapes, nullptr,
                  [&](const ShapeSnapshot& shape, const char* member) {
                    auto was = base.shapes.find(shape.id);
                    return was != base.shapes.end() && was->second.read &&
                           deck_shape_member_held(*was->second.read, shape, member);
                  },
                  {},
                  {},
                  &deck.parse_limits};
  for (const SlideSnapshot& slide : snapshot.slides) {
    QP_DECK_TRY(proven, deck_prove_slide_saveable(proof, slide));
  }
  // A list of restored items in the meta must read, unless the deck held it so before.
  QP_DECK_TRY(meta, deck_root(result, kRootMeta));
  for (size_t i = 0; i < 2; ++i) {
    const char* member = kPendingSourceMembers[i];
    std::optional<std::string> text = deck_map_get_string(*meta, member);
    if (!text || deck_pending_source_ids(*text)) continue;
    if (base.pendingSources[i] == text) continue;
    return err(EditError::invalid_deck_state(std::string(kRootMeta) + " member " + member +
                                             ": not a readable list of restored items"));
  }
  // Shape records that no listed slide reaches are not part of the snapshot, but a later change
  // (a slide moved or brought back) can list them again. A record that read whole before must
  // still read whole: otherwise the update takes away members whose new values are in an update
  // that has not arrived (an update carries every deletion its sender knows of), and the slide
  // that lists the record again would be refused for good.
  std::unordered_set<std::string> shown;
  for (const SlideSnapshot& slide : snapshot.slides) {
    for (const ShapeSnapshot& shape : slide.shapes) collect_shown_shape_ids(shape, shown);
  }
  for (const auto& entry : crdt::map_entries(*shapes)) {
    const std::string& id = entry.first;
    if (shown.count(id)) continue;
    auto read = deck_read_shape_record(*shapes, id, nullptr);
    if (read) continue;
    auto was = base.shapes.find(id);
    if (was == base.shapes.end() || !was->second.read) continue;
    return err(EditError::invalid_deck_state("shape " + id + ": " + read.error().text));
  }
  return Unit{};
}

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

DeckResult<bool> adopt_on_reach(DeckState& deck, std::string_view update);

// The live deck's snapshot, read as the proof of an update reads it.
DeckResult<DeckSnapshot> live_snapshot(const DeckState& deck) {
  QP_DECK_TRY(proven, package_from_meta(*deck.doc, deck.source_package.get()));
  return std::move(proven->snapshot);
}

}  // namespace

namespace {

// The updates staged in a tentative change of the live deck.
class StagedPeerTrial final : public PeerTrial {
 public:
  explicit StagedPeerTrial(DeckStaging staging) : staging_(std::move(staging)) {}
  DeckStatus adopt() override {
    staging_.adopt_remote();
    return Unit{};
  }

 private:
  DeckStaging staging_;
};

}  // namespace

DeckResult<std::unique_ptr<PeerTrial>> deck_stage_peer_updates(DeckState& deck,
                                                               std::vector<crdt::DecodedUpdate> updates) {
  const PeerProofBase base = deck_peer_proof_base(deck);
  QP_DECK_TRY(staging, DeckStaging::begin_with_origin(deck, kOriginRemote));
  bool waiting = false;
  for (crdt::DecodedUpdate& update : updates) {
    auto applied = crdt::apply_update(staging->txn(), std::move(update));
    if (!applied) return err(format_block_parent_error(applied.error()));
    waiting = *applied == crdt::ApplyOutcome::Pending;
  }
  auto out = std::make_unique<StagedPeerTrial>(std::move(*staging));
  out->waiting = waiting;
  if (waiting) return std::unique_ptr<PeerTrial>(std::move(out));
  QP_DECK_TRY(proven, package_from_meta(*deck.doc, deck.source_package.get()));
  QP_DECK_TRY(kept, deck_prove_peer_result(deck, base, *deck.doc, proven->snapshot));
  out->proven = std::move(proven->snapshot);
  return std::unique_ptr<PeerTrial>(std::move(out));
}

DeckResult<DeckSnapshot> deck_apply_peer_update_whole(DeckState& deck, std::string_view update, PeerTrialRoad road) {
  auto decoded = deck_decode_update(update);
  if (!decoded) return err(EditError::invalid_update(std::move(decoded.error())));
  QP_DECK_TRY(own_session, deck_refuse_other_session(deck, *decoded));
  QP_DECK_TRY(held_now, deck_hold_if_waiting(deck, update));
  if (*held_now) return live_snapshot(deck);
  // An update that does not make a deck is refused whole, unless only its deletions break it:
  // they take away a member whose new value is in an update that has not arrived (an update
  // carries every deletion its sender knows of), so it is held with the updates that may
  // complete it (deck/held_updates.h).
  std::vector<crdt::DecodedUpdate> one;
  one.push_back(std::move(*decoded));
  DeckSnapshot proven;
  {
    auto trial = road(deck, std::move(one));
    if (!trial) {
      if (trial.error().kind == EditError::Kind::InvalidDeckState) {
        QP_DECK_TRY(overtaken, deck_hold_if_deletions_overtake(deck, update, road));
        if (*overtaken) return live_snapshot(deck);
      }
      return err(std::move(trial.error()));
    }
    if (!(*trial)->waiting) {
      QP_DECK_TRY(adopted, (*trial)->adopt());
      proven = std::move(*(*trial)->proven);
    } else {
      trial->reset();  // the deck as it was, before the update is held
      QP_DECK_TRY(held, deck_hold_update(deck, update));
      return live_snapshot(deck);
    }
  }
  if (deck.held_updates.empty()) return proven;
  QP_DECK_TRY(more, deck_adopt_held_updates(deck, road, adopt_on_reach));
  if (!*more) return proven;
  return live_snapshot(deck);
}

namespace {

// A peer's update applied in a tentative transaction of the live deck and proven by reading
// again only what it reached: the slides that read a reached record, each proven as the save
// relies on it (save_proof.h), every reached story (text with well-formed marks), and reached
// shape records no slide shows (they must still read). The update is adopted when all of that
// holds; anything else (an update that does not decode, waits for missing changes or reaches
// the slide order, the meta map or the comments, held updates, a proof that fails) is taken
// back and left to the whole-deck road, which gives the outcome and the message. Returns whether
// the update was adopted here (held updates are the caller's).
DeckResult<bool> adopt_on_reach(DeckState& deck, std::string_view update) {
  if (deck.staging || deck.doc->in_transaction() || crdt::has_pending(*deck.doc)) return false;
  auto decoded = deck_decode_update(update);
  if (!decoded) return false;
  QP_DECK_TRY(own_session, deck_refuse_other_session(deck, *decoded));
  if (deck_update_has_skips(*decoded) || deck_updates_would_wait(*deck.doc, {&*decoded})) return false;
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
  const DeckReadCache::Slide* before = nullptr;
  SaveProof proof{*deck.source_package, *shapes_root, &reach,
                  [&](const ShapeSnapshot& shape, const char* member) {
                    const ShapeSnapshot* was = before ? snapshot_shape_find_by_id(before->snapshot->shapes, shape.id)
                                                      : nullptr;
                    return was && deck_shape_member_held(*was, shape, member);
                  },
                  {},
                  {},
                  &deck.parse_limits};
  for (const std::string& id : cache.slides_reading(reach)) {
    before = cache.slide(id);
    // A slide whose record and shape records the update left alone changes only in the stories
    // it reached: those are read again into the kept snapshot, or brought up to date there.
    bool stories_only = before && !reach.slides.count(id);
    for (size_t i = 0; stories_only && i < before->shapes.size(); ++i) stories_only = !reach.shapes.count(before->shapes[i]);
    auto entry = stories_only ? deck_reread_slide_stories(deck, *before, reread_stories, &typed)
                              : deck_read_slide_entry(deck, id);
    if (!entry) return false;
    // Where the update changed only characters of the slide's stories, only those stories can
    // fail the proof.
    bool typed_only = stories_only;
    for (size_t i = 0; typed_only && i < before->stories.size(); ++i) {
      typed_only = !reach.stories.count(before->stories[i]) || typed.count(before->stories[i]);
    }
    if (typed_only ? !deck_prove_slide_stories_saveable(proof, *entry->snapshot)
                   : !deck_prove_slide_saveable(proof, *entry->snapshot)) {
      return false;
    }
    reread.emplace_back(id, std::move(*entry));
  }
  // Every reached story must be text with well-formed marks; reading a slide checked those it
  // shows.
  // Stories changed only in their characters were proven well formed.
  std::unordered_set<std::string> read_stories;
  for (const std::string& id : reach.stories) {
    if (typed.count(id)) continue;
    if (read_stories.empty()) {
      for (const auto& [slide, entry] : reread) read_stories.insert(entry.stories.begin(), entry.stories.end());
    }
    if (read_stories.count(id)) continue;
    const crdt::Branch* text = deck_map_type(*stories_root, id, crdt::TypeRef::Text);
    if (!text || !story_check_marks(text, id)) return false;
  }
  for (const std::string& id : reach.shapes) {
    if (proof.shown_shapes.count(id) || !crdt::map_has(*shapes_root, id)) continue;
    if (!deck_read_shape_record(*shapes_root, id, nullptr)) return false;
  }
  // The slides read again take the place of those the commit drops.
  deck.read_cache->stage_slides(std::move(reread));
  staging->adopt_remote();
  deck.read_cache->keep_staged();
  return true;
}

}  // namespace

DeckResult<bool> deck_adopt_peer_update_on_reach(DeckState& deck, std::string_view update) {
  QP_DECK_TRY(reached, adopt_on_reach(deck, update));
  if (*reached && !deck.held_updates.empty()) {
    QP_DECK_TRY(more, deck_adopt_held_updates(deck, deck_stage_peer_updates, adopt_on_reach));
  }
  return *reached;
}

DeckStatus deck_adopt_peer_update(DeckState& deck, std::string_view update) {
  // An update that waits is held before anything is integrated: the bounds are tested on what
  // it carries, not after the work.
  QP_DECK_TRY(held, deck_hold_if_waiting(deck, update));
  if (*held) return Unit{};
  QP_DECK_TRY(reached, deck_adopt_peer_update_on_reach(deck, update));
  if (*reached) return Unit{};
  QP_DECK_TRY(whole, deck_apply_peer_update_whole(deck, update));
  return Unit{};
}

DeckResult<DeckSnapshot> deck_apply_peer_update(DeckState& deck, std::string_view update) {
  QP_DECK_TRY(adopted, deck_adopt_peer_update(deck, update));
  return live_snapshot(deck);
}

}  // namespace qp::deck
