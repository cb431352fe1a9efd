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
#include "deck/change.h"
#include "deck/change_proof.h"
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

DeckResult<bool> adopt_on_reach(DeckState& deck, std::string_view update);

void drop_held_update(DeckState& deck, size_t i) {
  deck.held_bytes -= deck.held_updates[i].size();
  deck.held_updates.erase(deck.held_updates.begin() + static_cast<std::ptrdiff_t>(i));
  deck.held_clients.erase(deck.held_clients.begin() + static_cast<std::ptrdiff_t>(i));
}

// Held updates whose missing changes have arrived are proven and adopted in arrival order,
// pass after pass while one is adopted: proven on their reach where that road can, else on the
// whole deck by `road`. One that still waits stays held; one that does not make a deck stays
// held while the held updates may make one together, and is dropped after; one the document
// library refuses is dropped. Returns whether any was adopted.
DeckResult<bool> adopt_held_updates(DeckState& deck, PeerTrialRoad road) {
  bool any = false;
  std::unordered_set<std::string> no_deck;  // complete, and no deck alone in the last pass
  for (bool progress = true; progress;) {
    progress = false;
    no_deck.clear();
    for (size_t i = 0; i < deck.held_updates.size();) {
      auto decoded = deck_decode_update(deck.held_updates[i]);
      if (decoded && !crdt::has_pending(*deck.doc) && would_wait(*deck.doc, {&*decoded})) {
        // Still waiting: trying it would hold it again.
        ++i;
        continue;
      }
      if (decoded) {
        // The proof on its reach first, with the same rule: its cost follows the update.
        const std::string held = deck.held_updates[i];
        auto reached = adopt_on_reach(deck, held);
        if (reached && *reached) {
          progress = any = true;
          drop_held_update(deck, i);
          continue;
        }
        std::vector<crdt::DecodedUpdate> one;
        one.push_back(std::move(*decoded));
        auto tried = road(deck, std::move(one));
        if (tried && (*tried)->waiting) {
          ++i;
          continue;
        }
        if (!tried && tried.error().kind == EditError::Kind::InvalidDeckState) {
          no_deck.insert(deck.held_updates[i]);
          ++i;
          continue;
        }
        if (tried) {
          QP_DECK_TRY(adopted, (*tried)->adopt());
          progress = any = true;
        }
      }
      drop_held_update(deck, i);
    }
  }
  if (deck.held_updates.size() >= 2) {
    // Held updates that need one another (one completes what another deletes) make a deck only
    // together: they are tried and adopted as one.
    std::vector<crdt::DecodedUpdate> all;
    for (const std::string& held : deck.held_updates) {
      auto decoded = deck_decode_update(held);
      if (!decoded) break;
      all.push_back(std::move(*decoded));
    }
    std::vector<const crdt::DecodedUpdate*> each;
    for (const crdt::DecodedUpdate& update : all) each.push_back(&update);
    if (all.size() == deck.held_updates.size() && (crdt::has_pending(*deck.doc) || !would_wait(*deck.doc, each))) {
      auto together = road(deck, std::move(all));
      if (together && !(*together)->waiting) {
        QP_DECK_TRY(adopted, (*together)->adopt());
        deck.held_updates.clear();
        deck.held_clients.clear();
        deck.held_bytes = 0;
        return true;
      }
    }
  }
  // What is complete and makes no deck is refused, as it would have been had it arrived last.
  for (size_t i = deck.held_updates.size(); i-- > 0;) {
    if (no_deck.count(deck.held_updates[i])) drop_held_update(deck, i);
  }
  return any;
}

// The client an update is held for: the first whose structs do not follow on what the deck
// holds of it (the peer whose earlier changes are missing), else the first with structs, else
// the first whose deletions it carries.
uint64_t held_for_client(const crdt::Doc& doc, const crdt::DecodedUpdate& update) {
  for (const crdt::ClientBlocks& client : update.clients) {
    if (!client.blocks.empty() && client.blocks.front().id.clock > crdt::store_state(doc.store(), client.client)) {
      return client.client;
    }
  }
  for (const crdt::ClientBlocks& client : update.clients) {
    if (!client.blocks.empty()) return client.client;
  }
  for (const auto& [client, ranges] : update.delete_set.clients) {
    if (!ranges.empty()) return client;
  }
  return 0;
}

// Keeps an update that waits for missing changes, once. Refused when its client already holds
// its share; beyond the bounds of the whole deck, the client holding the most held updates
// gives way, oldest first.
DeckStatus hold_update(DeckState& deck, std::string_view update, uint64_t client) {
  for (const std::string& held : deck.held_updates) {
    if (held == update) return Unit{};
  }
  uint64_t count = 0;
  uint64_t bytes = 0;
  for (size_t i = 0; i < deck.held_updates.size(); ++i) {
    if (deck.held_clients[i] != client) continue;
    ++count;
    bytes += deck.held_updates[i].size();
  }
  if (count >= kMaxHeldUpdatesPerClient || update.size() > kMaxHeldUpdateBytesPerClient - bytes) {
    return err(EditError::invalid_update(
        "the update waits for changes of client " + std::to_string(client) +
        " that have not arrived, and this deck already holds " + std::to_string(count) + " such updates (" +
        std::to_string(bytes) + " bytes) for that client; the limits per client are " +
        std::to_string(kMaxHeldUpdatesPerClient) + " updates and " + std::to_string(kMaxHeldUpdateBytesPerClient) +
        " bytes"));
  }
  while (deck.held_updates.size() >= kMaxHeldUpdates || update.size() > kMaxHeldUpdateBytes - deck.held_bytes) {
    std::unordered_map<uint64_t, uint64_t> per_client;
    uint64_t most = 0;
    uint64_t largest = 0;
    for (uint64_t c : deck.held_clients) {
      if (++per_client[c] > largest) {
        largest = per_client[c];
        most = c;
      }
    }
    size_t oldest = 0;
    while (deck.held_clients[oldest] != most) ++oldest;
    drop_held_update(deck, oldest);
  }
  deck.held_updates.emplace_back(update);
  deck.held_clients.push_back(client);
  deck.held_bytes += update.size();
  return Unit{};
}

// Holds an update that waits for changes the deck has not received, without trying it:
// applied, it would only wait. True when held; false when the update is the whole road's to
// judge (it does not decode, carries skips, or may leave more waiting than the document's
// bound, which the whole road refuses). An update of another session is refused here too.
DeckResult<bool> hold_if_waiting(DeckState& deck, std::string_view update) {
  if (crdt::has_pending(*deck.doc)) return false;
  auto decoded = deck_decode_update(update);
  if (!decoded) return false;
  QP_DECK_TRY(own_session, deck_refuse_other_session(deck, *decoded));
  if (has_skips(*decoded)) return false;
  uint64_t parts = 0;
  for (const crdt::ClientBlocks& client : decoded->clients) parts += client.blocks.size();
  for (const auto& [client, ranges] : decoded->delete_set.clients) parts += ranges.size();
  if (parts > deck.doc->options().max_pending_structs || !would_wait(*deck.doc, {&*decoded})) return false;
  QP_DECK_TRY(held, hold_update(deck, update, held_for_client(*deck.doc, *decoded)));
  return true;
}

// The live deck's snapshot, read as the proof of an update reads it.
DeckResult<DeckSnapshot> live_snapshot(const DeckState& deck) {
  QP_DECK_TRY(proven, package_from_meta(*deck.doc, deck.source_package.get()));
  return std::move(proven->snapshot);
}

}  // namespace

namespace {

// The updates staged in a change of the live deck.
class StagedPeerTrial final : public PeerTrial {
 public:
  explicit StagedPeerTrial(DeckChange change) : change_(std::move(change)) {}
  DeckStatus adopt() override {
    change_.adopt();
    return Unit{};
  }

 private:
  DeckChange change_;
};

// A peer's update, or held updates together, as a change through the deck's door.
ChangeSpec peer_change(ProofScope scope) {
  ChangeSpec spec;
  spec.road = ChangeRoad::Peer;
  spec.scope = scope;
  return spec;
}

}  // namespace

DeckResult<std::unique_ptr<PeerTrial>> deck_stage_peer_updates(DeckState& deck,
                                                               std::vector<crdt::DecodedUpdate> updates) {
  const PeerProofBase base = deck_peer_proof_base(deck);
  QP_DECK_TRY(change, DeckChange::open(deck, peer_change(ProofScope::Whole)));
  bool waiting = false;
  for (crdt::DecodedUpdate& update : updates) {
    auto applied = crdt::apply_update(change->txn(), std::move(update));
    if (!applied) return err(format_block_parent_error(applied.error()));
    waiting = *applied == crdt::ApplyOutcome::Pending;
  }
  if (waiting) {
    auto out = std::make_unique<StagedPeerTrial>(std::move(*change));
    out->waiting = true;
    return std::unique_ptr<PeerTrial>(std::move(out));
  }
  ProofInput input;
  input.base = &base;
  input.keep_snapshot = true;
  QP_DECK_TRY(proven, change->prove(input));
  auto out = std::make_unique<StagedPeerTrial>(std::move(*change));
  out->proven = std::move(proven->snapshot);
  return std::unique_ptr<PeerTrial>(std::move(out));
}

DeckResult<DeckSnapshot> deck_apply_peer_update_whole(DeckState& deck, std::string_view update, PeerTrialRoad road) {
  auto decoded = deck_decode_update(update);
  if (!decoded) return err(EditError::invalid_update(std::move(decoded.error())));
  QP_DECK_TRY(own_session, deck_refuse_other_session(deck, *decoded));
  QP_DECK_TRY(held_now, hold_if_waiting(deck, update));
  if (*held_now) return live_snapshot(deck);
  // An update that does not make a deck is refused whole, also when its deletions only remove
  // a member whose new value is in an update that has not arrived (an update carries every
  // deletion its sender knows of): adopting its items alone would drop the deletions for good,
  // and the state vectors would no longer tell. The sender's state, asked for by a state-vector
  // exchange once the earlier update is in, brings both.
  const uint64_t client = held_for_client(*deck.doc, *decoded);
  std::vector<crdt::DecodedUpdate> one;
  one.push_back(std::move(*decoded));
  DeckSnapshot proven;
  {
    QP_DECK_TRY(trial, road(deck, std::move(one)));
    if (!(*trial)->waiting) {
      QP_DECK_TRY(adopted, (*trial)->adopt());
      proven = std::move(*(*trial)->proven);
    } else {
      trial->reset();  // the deck as it was, before the update is held
      QP_DECK_TRY(held, hold_update(deck, update, client));
      return live_snapshot(deck);
    }
  }
  if (deck.held_updates.empty()) return proven;
  QP_DECK_TRY(more, adopt_held_updates(deck, road));
  if (!*more) return proven;
  return live_snapshot(deck);
}

namespace {

// A peer's update applied in a change of the live deck and proven on what it reached alone (the
// door's proof, change_proof.h). The update is adopted when that holds; anything else (an update
// that does not decode or waits for missing changes, held updates, a reach that does not decide,
// a proof that fails) is taken back and left to the whole-deck road, which gives the outcome and
// the message. Returns whether the update was adopted here (held updates are the caller's).
DeckResult<bool> adopt_on_reach(DeckState& deck, std::string_view update) {
  if (deck.staging || deck.doc->in_transaction() || crdt::has_pending(*deck.doc)) return false;
  auto decoded = deck_decode_update(update);
  if (!decoded) return false;
  QP_DECK_TRY(own_session, deck_refuse_other_session(deck, *decoded));
  if (has_skips(*decoded) || would_wait(*deck.doc, {&*decoded})) return false;
  QP_DECK_TRY(change, DeckChange::open(deck, peer_change(ProofScope::Reach)));
  auto applied = crdt::apply_update(change->txn(), std::move(*decoded));
  if (!applied || *applied != crdt::ApplyOutcome::Applied || crdt::has_pending(*deck.doc)) return false;
  ProofInput input;
  input.reach_only = true;
  auto proven = change->prove(input);
  if (!proven || !proven->decided) return false;
  change->adopt();
  return true;
}

}  // namespace

DeckResult<bool> deck_adopt_peer_update_on_reach(DeckState& deck, std::string_view update) {
  QP_DECK_TRY(reached, adopt_on_reach(deck, update));
  if (*reached && !deck.held_updates.empty()) {
    QP_DECK_TRY(more, adopt_held_updates(deck, deck_stage_peer_updates));
  }
  return *reached;
}

DeckStatus deck_adopt_peer_update(DeckState& deck, std::string_view update) {
  QP_DECK_TRY(reached, deck_adopt_peer_update_on_reach(deck, update));
  if (*reached) return Unit{};
  QP_DECK_TRY(held, hold_if_waiting(deck, update));
  if (*held) return Unit{};
  QP_DECK_TRY(whole, deck_apply_peer_update_whole(deck, update));
  return Unit{};
}

DeckResult<DeckSnapshot> deck_apply_peer_update(DeckState& deck, std::string_view update) {
  QP_DECK_TRY(adopted, deck_adopt_peer_update(deck, update));
  return live_snapshot(deck);
}

}  // namespace qp::deck
