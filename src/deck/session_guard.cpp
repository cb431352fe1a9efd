#include "deck/session_guard.h"

#include <algorithm>
#include <random>
#include <span>
#include <string>

#include "base/sha256.h"
#include "crdt/struct_store.h"
#include "deck/deck_try.h"
#include "deck/limits.h"
#include "deck/map_access.h"
#include "deck/open.h"
#include "deck/updates.h"

namespace qp::deck {

uint64_t deck_opening_client_id(std::string_view fingerprint) {
  const std::string hex =
      sha256_hex(std::span(reinterpret_cast<const uint8_t*>(fingerprint.data()), fingerprint.size()));
  return kFirstOpeningClientId + std::stoull(hex.substr(0, 8), nullptr, 16);
}

std::optional<uint64_t> deck_doc_opening_client(const crdt::Doc& doc) {
  for (const auto& entry : doc.store().clients) {
    if (deck_is_opening_client(entry.first)) return entry.first;
  }
  return std::nullopt;
}

namespace {

EditError other_opening(uint64_t client, std::optional<uint64_t> own) {
  const std::string named =
      deck_is_opening_client(client)
          ? "client " + std::to_string(client) + ", which wrote the opening content of a deck opened from other bytes"
          : "changes of client " + std::to_string(client) + " that came with an update made on a deck opened from "
            "other bytes";
  return EditError::invalid_update(
      "the update was made on another opening of the deck: it names " + named +
      " (another file, or a saved copy reopened), while this deck's opening content is " +
      (own ? "client " + std::to_string(*own) : std::string("absent")) +
      "; decks opened from different bytes are different sessions and cannot exchange updates");
}

// What names another session: an opening client other than `own`, or clocks of a client that
// came in an update refused as another opening's.
struct OtherSession {
  std::optional<uint64_t> own;
  const std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>>& foreign;

  bool names(uint64_t client, uint64_t clock, uint64_t length) const {
    if (deck_is_opening_client(client)) return client != own;
    auto it = foreign.find(client);
    return it != foreign.end() && clock < it->second.second && clock + length > it->second.first;
  }
  bool names(const crdt::Id& id) const { return names(id.client, id.clock, 1); }
};

// The first client of another session the update names: in a struct, an origin, a parent or a
// deletion.
std::optional<uint64_t> other_session_named(const crdt::DecodedUpdate& update, const OtherSession& other) {
  for (const crdt::ClientBlocks& client : update.clients) {
    for (const crdt::BlockRef& block : client.blocks) {
      if (block.kind == crdt::BlockRef::Kind::Skip) continue;
      if (other.names(block.id.client, block.id.clock, block.length)) return block.id.client;
      if (block.kind != crdt::BlockRef::Kind::Item) continue;
      for (const std::optional<crdt::Id>& ref : {block.origin, block.right_origin}) {
        if (ref && other.names(*ref)) return ref->client;
      }
      if (block.parent.kind == crdt::ParentRef::Kind::Item && other.names(block.parent.item)) {
        return block.parent.item.client;
      }
    }
  }
  for (const auto& [client, ranges] : update.delete_set.clients) {
    for (const crdt::DeleteRange& r : ranges) {
      if (other.names(client, r.clock, r.length)) return client;
    }
  }
  return std::nullopt;
}

// Keeps the clocks of the refused update's other clients as another session's, so that the
// later edits of that session, which name only them, are refused too.
void keep_foreign_clocks(DeckState& deck, const crdt::DecodedUpdate& update) {
  for (const crdt::ClientBlocks& client : update.clients) {
    if (deck_is_opening_client(client.client) || client.client == deck.client_id) continue;
    for (const crdt::BlockRef& block : client.blocks) {
      if (block.kind == crdt::BlockRef::Kind::Skip) continue;
      auto it = deck.foreign_session_clocks.find(client.client);
      if (it == deck.foreign_session_clocks.end()) {
        if (deck.foreign_session_clocks.size() >= kMaxForeignSessionClients) break;
        it = deck.foreign_session_clocks.emplace(client.client, std::pair{block.id.clock, block.id.clock}).first;
      }
      it->second.first = std::min(it->second.first, block.id.clock);
      it->second.second = std::max(it->second.second, block.id.clock + block.length);
    }
  }
}

// Held updates that name the session just refused are that session's too: they would wait for
// its changes for ever, so they go with the refusal instead of holding their client's budget.
void drop_held_of_other_sessions(DeckState& deck, std::optional<uint64_t> own) {
  size_t kept = 0;
  for (size_t i = 0; i < deck.held_updates.size(); ++i) {
    auto decoded = deck_decode_update(deck.held_updates[i]);
    if (decoded && other_session_named(*decoded, OtherSession{own, deck.foreign_session_clocks})) {
      deck.held_bytes -= deck.held_updates[i].size();
      continue;
    }
    if (kept != i) {
      deck.held_updates[kept] = std::move(deck.held_updates[i]);
      deck.held_clients[kept] = deck.held_clients[i];
    }
    ++kept;
  }
  deck.held_updates.resize(kept);
  deck.held_clients.resize(kept);
}

// The end of the update's structs under `client`, when some lie at or beyond `made`.
std::optional<uint64_t> structs_beyond(const crdt::DecodedUpdate& update, uint64_t client, uint64_t made) {
  std::optional<uint64_t> end;
  for (const crdt::ClientBlocks& blocks : update.clients) {
    if (blocks.client != client) continue;
    for (const crdt::BlockRef& block : blocks.blocks) {
      if (block.kind == crdt::BlockRef::Kind::Skip || block.id.clock + block.length <= made) continue;
      end = std::max(end.value_or(0), block.id.clock + block.length);
    }
  }
  return end;
}

}  // namespace

DeckStatus deck_refuse_other_session(DeckState& deck, const crdt::DecodedUpdate& update) {
  const std::optional<uint64_t> own = deck_doc_opening_client(*deck.doc);
  if (auto other = other_session_named(update, OtherSession{own, deck.foreign_session_clocks})) {
    keep_foreign_clocks(deck, update);
    drop_held_of_other_sessions(deck, own);
    return err(other_opening(*other, own));
  }
  // Every deck opened from the same bytes holds the same opening content, so more of it comes
  // from a deck opened from other bytes that happen to share the opening client.
  if (own && structs_beyond(update, *own, crdt::store_state(deck.doc->store(), *own))) {
    return err(EditError::invalid_update("the update carries opening content this deck does not have: it was "
                                         "made from a deck opened from other bytes"));
  }
  for (const auto& [client, made] : deck.retired_client_ids) {
    if (structs_beyond(update, client, made)) {
      return err(EditError::invalid_update(
          "the update carries changes under client id " + std::to_string(client) +
          " that this deck did not make: this deck wrote under that id before (" + std::to_string(made) +
          " changes) and another replica writes under it too; its changes there cannot be told from this deck's, "
          "so that replica must be reopened with a client id of its own"));
    }
  }
  const uint64_t client = deck.client_id;
  const uint64_t made = crdt::store_state(deck.doc->store(), client);
  if (auto end = structs_beyond(update, client, made)) {
    QP_DECK_TRY(fresh, deck_take_fresh_client_id(deck));
    return err(EditError::invalid_update(
        "the update carries changes under client id " + std::to_string(client) +
        " that this deck did not make (up to clock " + std::to_string(*end) + ", this deck made " +
        std::to_string(made) + "): another replica writes under the same client id; this deck writes under client id " +
        std::to_string(deck.client_id) + " from now on, and the other replica must take a client id of its own"));
  }
  return Unit{};
}

DeckStatus deck_take_fresh_client_id(DeckState& deck) {
  const crdt::StructStore& store = deck.doc->store();
  auto used = [&](uint64_t id) {
    if (id == deck.client_id || store.clients.find(id)) return true;
    for (const auto& [client, made] : deck.retired_client_ids) {
      if (client == id) return true;
    }
    return false;
  };
  std::random_device source;
  std::uniform_int_distribution<uint64_t> draw(1, kMaxClientId);
  uint64_t fresh = draw(source);
  while (used(fresh)) fresh = draw(source);
  return deck_move_to_client_id(deck, fresh);
}

DeckStatus deck_move_to_client_id(DeckState& deck, uint64_t fresh) {
  const crdt::StructStore& store = deck.doc->store();
  if (auto switched = deck.doc->set_client_id(fresh); !switched) return err(deck_doc_error(switched.error()));
  // Ids the deck never wrote under collide with nothing; the others stay guarded.
  if (const uint64_t made = crdt::store_state(store, deck.client_id); made > 0) {
    deck.retired_client_ids.emplace_back(deck.client_id, made);
  }
  deck.client_id = fresh;
  deck.undo->add_tracked_origin(local_origin_bytes(fresh));
  return Unit{};
}

}  // namespace qp::deck
