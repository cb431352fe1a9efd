#include "deck/peers/session_guard.h"

#include <algorithm>
#include <array>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/sha256.h"
#include "crdt/struct_store.h"
#include "deck/deck_try.h"
#include "deck/peers/held_updates.h"
#include "deck/limits.h"
#include "deck/store/map_access.h"
#include "deck/door/updates.h"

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

// What the host learns about held updates of a client id an update of another opening writes
// under: when they came from the peer that sent it, they were made there too and nothing of this
// session will ever complete them. The deck cannot tell that from a peer of this session under the
// same id whose earlier changes are still on their way (the same bytes are a valid early update of
// either), so it keeps them and says so.
std::string held_from_there(const DeckState& deck, const crdt::UpdateOutline& update) {
  if (deck.held_updates.empty()) return "";
  const std::vector<std::string> held = deck_held_updates_sharing_a_writer(deck, update);
  if (held.empty()) return "";
  std::string names;
  for (const std::string& one : held) names += (names.empty() ? "" : "; ") + one;
  return "; this deck holds " + std::to_string(held.size()) + " update" + (held.size() == 1 ? "" : "s") +
         " of a client id this update writes under (" + names +
         "): if they came from the same peer, they were made on that other opening too, will never be "
         "integrated here and keep edit batches refused; to leave them behind, open the bytes this deck was "
         "opened from with a fresh client id and apply this deck's state_as_update(); if they came from a peer "
         "of this session, send that peer this deck's state_vector() and apply the diff it answers with";
}

EditError other_opening(uint64_t client, std::optional<uint64_t> own, const std::string& held) {
  return EditError::invalid_update(
      "the update was made on another opening of the deck: it names client " + std::to_string(client) +
      ", which wrote the opening content of a deck opened from other bytes (another file, or a saved copy "
      "reopened), while this deck's opening content is " +
      (own ? "client " + std::to_string(*own) : std::string("absent")) +
      "; decks opened from different bytes are different sessions and cannot exchange updates" + held);
}

// A client id the deck watches, what its writer made under it, and the end of what one update
// names there at or beyond that (structs, origins, parents and deletions). Nobody can hold, build
// on or delete a change that its writer has not made, so any of these comes from another writer
// under the same id. Only what the update itself carries decides.
struct Watched {
  uint64_t client = 0;
  uint64_t made = 0;
  std::optional<uint64_t> beyond;
};

// Fills in what the update names beyond each watched client, and returns the first opening client
// other than `own` it names. `named` holds, for each client the update names, the end of what it
// names there (a client may come more than once).
template <class Named>
std::optional<uint64_t> scan_names(const Named& named, std::optional<uint64_t> own, std::span<Watched> watched) {
  std::optional<uint64_t> other_opening;
  for (const auto& one : named) {
    if (deck_is_opening_client(one.client) && one.client != own && !other_opening) {
      other_opening = one.client;
    }
    for (Watched& w : watched) {
      if (w.client == one.client && one.end > w.made) w.beyond = one.end;
    }
  }
  return other_opening;
}

// The client ids the deck watches: its opening client `own`, the ids it wrote under before, and
// its current id last; in `few` while they fit, as they mostly do, else in `many`.
std::span<Watched> watched_clients(const DeckState& deck, std::optional<uint64_t> own, std::array<Watched, 8>& few,
                                   std::vector<Watched>& many) {
  const size_t count = (own ? 1 : 0) + deck.retired_client_ids.size() + 1;
  if (count > few.size()) many.resize(count);
  const std::span<Watched> watched =
      count > few.size() ? std::span<Watched>(many) : std::span<Watched>(few.data(), count);
  size_t at = 0;
  if (own) watched[at++] = Watched{*own, crdt::store_state(deck.doc->store(), *own), std::nullopt};
  for (const auto& [retired, retired_made] : deck.retired_client_ids) {
    watched[at++] = Watched{retired, retired_made, std::nullopt};
  }
  watched[at] = Watched{deck.client_id, crdt::store_state(deck.doc->store(), deck.client_id), std::nullopt};
  return watched;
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
  return deck_refuse_other_session(deck, crdt::update_outline(update));
}

DeckStatus deck_refuse_other_session(DeckState& deck, const crdt::UpdateOutline& update) {
  const std::optional<uint64_t> own = deck_doc_opening_client(*deck.doc);
  std::array<Watched, 8> few;
  std::vector<Watched> many;
  const std::span<Watched> watched = watched_clients(deck, own, few, many);
  const uint64_t client = deck.client_id;
  const uint64_t made = watched.back().made;
  if (const auto other = scan_names(update.named, own, watched)) {
    return err(other_opening(*other, own, held_from_there(deck, update)));
  }
  // Every deck opened from the same bytes holds the same opening content, so more of it comes
  // from a deck opened from other bytes that happen to share the opening client.
  if (own && watched.front().beyond) {
    return err(EditError::invalid_update("the update carries opening content this deck does not have: it was "
                                         "made from a deck opened from other bytes" +
                                         held_from_there(deck, update)));
  }
  for (size_t i = own ? 1 : 0; i + 1 < watched.size(); ++i) {
    if (!watched[i].beyond) continue;
    const uint64_t retired = watched[i].client;
    const uint64_t retired_made = watched[i].made;
    return err(EditError::invalid_update(
        "the update carries changes under client id " + std::to_string(retired) +
        " that this deck did not make: this deck wrote under that id before (" + std::to_string(retired_made) +
        " changes) and another replica writes under it too; its changes there cannot be told from this deck's; " +
        collision_remedy(retired)));
  }
  if (auto end = watched.back().beyond) {
    QP_DECK_TRY(fresh, deck_take_fresh_client_id(deck));
    return err(EditError::invalid_update(
        "the update carries changes under client id " + std::to_string(client) +
        " that this deck did not make (up to clock " + std::to_string(*end) + ", this deck made " +
        std::to_string(made) + "): another replica writes under the same client id; this deck writes under client id " +
        std::to_string(deck.client_id) + " from now on, and " + collision_remedy(client)));
  }
  return Unit{};
}

bool deck_lone_item_in_session(const DeckState& deck, const crdt::BlockRef& item) {
  // What the item names, as its update's outline notes it: its own clocks, and the unit each of its
  // origins names. Each is tested as the whole update's names are (deck_refuse_other_session):
  // an opening client other than the deck's own, or clocks past what the deck's writer made
  // under a client id it watches, refuse it. Only the clients the item names are looked up, and
  // the deck's opening client only when the item names an opening client.
  const crdt::StructStore& store = deck.doc->store();
  std::optional<uint64_t> own;
  bool own_found = false;
  auto in_session = [&](uint64_t client, uint64_t end) {
    if (deck_is_opening_client(client)) {
      if (!own_found) {
        own = deck_doc_opening_client(*deck.doc);
        own_found = true;
      }
      if (client != own || end > crdt::store_state(store, client)) return false;
    }
    for (const auto& [retired, retired_made] : deck.retired_client_ids) {
      if (retired == client && end > retired_made) return false;
    }
    return client != deck.client_id || end <= crdt::store_state(store, client);
  };
  if (!in_session(item.id.client, item.id.clock + item.length)) return false;
  if (item.origin && !in_session(item.origin->client, item.origin->clock + 1)) return false;
  return !item.right_origin || in_session(item.right_origin->client, item.right_origin->clock + 1);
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
