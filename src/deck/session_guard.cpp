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
  return EditError::invalid_update(
      "the update was made on another opening of the deck: it names client " + std::to_string(client) +
      ", which wrote the opening content of a deck opened from other bytes (another file, or a saved copy "
      "reopened), while this deck's opening content is " +
      (own ? "client " + std::to_string(*own) : std::string("absent")) +
      "; decks opened from different bytes are different sessions and cannot exchange updates");
}

// The first opening client other than `own` that the update names: in a struct, an origin, a
// parent or a deletion. Only what the update itself carries decides.
std::optional<uint64_t> other_opening_named(const crdt::DecodedUpdate& update, std::optional<uint64_t> own) {
  auto other = [&](uint64_t client) { return deck_is_opening_client(client) && client != own; };
  for (const crdt::ClientBlocks& client : update.clients) {
    for (const crdt::BlockRef& block : client.blocks) {
      if (block.kind == crdt::BlockRef::Kind::Skip) continue;
      if (other(block.id.client)) return block.id.client;
      if (block.kind != crdt::BlockRef::Kind::Item) continue;
      for (const std::optional<crdt::Id>& ref : {block.origin, block.right_origin}) {
        if (ref && other(ref->client)) return ref->client;
      }
      if (block.parent.kind == crdt::ParentRef::Kind::Item && other(block.parent.item.client)) {
        return block.parent.item.client;
      }
    }
  }
  for (const auto& [client, ranges] : update.delete_set.clients) {
    if (!ranges.empty() && other(client)) return client;
  }
  return std::nullopt;
}

// The end of what the update names under `client` at or beyond `made`: structs, origins,
// parents and deletions. Nobody can hold, build on or delete a change of `client` that its
// writer has not made, so any of these comes from another writer under the same id.
std::optional<uint64_t> named_beyond(const crdt::DecodedUpdate& update, uint64_t client, uint64_t made) {
  std::optional<uint64_t> end;
  auto note = [&](uint64_t clock, uint64_t length) {
    if (clock + length > made) end = std::max(end.value_or(0), clock + length);
  };
  for (const crdt::ClientBlocks& blocks : update.clients) {
    for (const crdt::BlockRef& block : blocks.blocks) {
      if (block.kind == crdt::BlockRef::Kind::Skip) continue;
      if (blocks.client == client) note(block.id.clock, block.length);
      if (block.kind != crdt::BlockRef::Kind::Item) continue;
      for (const std::optional<crdt::Id>& ref : {block.origin, block.right_origin}) {
        if (ref && ref->client == client) note(ref->clock, 1);
      }
      if (block.parent.kind == crdt::ParentRef::Kind::Item && block.parent.item.client == client) {
        note(block.parent.item.clock, 1);
      }
    }
  }
  for (const auto& [deleted, ranges] : update.delete_set.clients) {
    if (deleted != client) continue;
    for (const crdt::DeleteRange& r : ranges) note(r.clock, r.length);
  }
  return end;
}

// What the replicas of a session do once two of them were found writing under one client id.
std::string collision_remedy(uint64_t client) {
  return "the other replica, and every replica that took its changes under client id " + std::to_string(client) +
         ", must reopen: open the original bytes of the session with a fresh client id and apply this deck's "
         "state_as_update(); changes made there under the shared id that this deck does not show are lost and "
         "must be made again";
}

}  // namespace

DeckStatus deck_refuse_other_session(DeckState& deck, const crdt::DecodedUpdate& update) {
  const std::optional<uint64_t> own = deck_doc_opening_client(*deck.doc);
  if (auto other = other_opening_named(update, own)) return err(other_opening(*other, own));
  // Every deck opened from the same bytes holds the same opening content, so more of it comes
  // from a deck opened from other bytes that happen to share the opening client.
  if (own && named_beyond(update, *own, crdt::store_state(deck.doc->store(), *own))) {
    return err(EditError::invalid_update("the update carries opening content this deck does not have: it was "
                                         "made from a deck opened from other bytes"));
  }
  for (const auto& [client, made] : deck.retired_client_ids) {
    if (named_beyond(update, client, made)) {
      return err(EditError::invalid_update(
          "the update carries changes under client id " + std::to_string(client) +
          " that this deck did not make: this deck wrote under that id before (" + std::to_string(made) +
          " changes) and another replica writes under it too; its changes there cannot be told from this deck's; " +
          collision_remedy(client)));
    }
  }
  const uint64_t client = deck.client_id;
  const uint64_t made = crdt::store_state(deck.doc->store(), client);
  if (auto end = named_beyond(update, client, made)) {
    QP_DECK_TRY(fresh, deck_take_fresh_client_id(deck));
    return err(EditError::invalid_update(
        "the update carries changes under client id " + std::to_string(client) +
        " that this deck did not make (up to clock " + std::to_string(*end) + ", this deck made " +
        std::to_string(made) + "): another replica writes under the same client id; this deck writes under client id " +
        std::to_string(deck.client_id) + " from now on, and " + collision_remedy(client)));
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
