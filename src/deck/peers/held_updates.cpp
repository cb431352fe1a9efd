#include "deck/peers/held_updates.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "crdt/apply_update.h"
#include "crdt/doc_error.h"
#include "crdt/lib0_decoder.h"
#include "crdt/limits.h"
#include "crdt/struct_store.h"
#include "crdt/update_decoder.h"
#include "deck/deck_try.h"
#include "deck/limits.h"
#include "deck/peers/peer_update.h"
#include "deck/peers/session_guard.h"
#include "deck/door/updates.h"

namespace qp::deck {

bool deck_outlines_would_wait(const crdt::Doc& doc, std::span<const crdt::UpdateOutline* const> updates) {
  // What the runs read so far end at, per client: the first few in place, the rest in a map.
  std::array<std::pair<uint64_t, uint64_t>, 16> few;
  size_t n_few = 0;
  std::unordered_map<uint64_t, uint64_t> more;
  auto find = [&](uint64_t client) -> uint64_t* {
    for (size_t i = 0; i < n_few; ++i) {
      if (few[i].first == client) return &few[i].second;
    }
    auto it = more.find(client);
    return it == more.end() ? nullptr : &it->second;
  };
  auto held = [&](uint64_t client) {
    const uint64_t* end = find(client);
    return end ? *end : crdt::store_state(doc.store(), client);
  };
  auto note = [&](uint64_t client, uint64_t end) {
    if (uint64_t* at = find(client)) {
      *at = end;
    } else if (n_few < few.size()) {
      few[n_few++] = {client, end};
    } else {
      more.emplace(client, end);
    }
  };
  // A client's structs run on without gaps: they follow on what is held when the first does.
  for (const crdt::UpdateOutline* update : updates) {
    for (const crdt::UpdateOutline::Run& run : update->runs) {
      uint64_t end = held(run.client);
      if (run.structs > 0) {
        if (run.clock > end) return true;
        end = std::max(end, run.end);
      }
      note(run.client, end);
    }
  }
  for (const crdt::UpdateOutline* update : updates) {
    for (const crdt::UpdateOutline::Named& named : update->named) {
      if (named.referenced > held(named.client)) return true;
    }
    for (const auto& [client, ranges] : update->delete_set.clients) {
      for (const crdt::DeleteRange& r : ranges) {
        if (r.clock + r.length > held(client)) return true;
      }
    }
  }
  return false;
}

bool deck_outline_has_skips(const crdt::UpdateOutline& update) {
  return std::any_of(update.runs.begin(), update.runs.end(), [](const auto& run) { return run.skips; });
}

namespace {

uint64_t update_parts(const crdt::UpdateOutline& update) {
  uint64_t parts = 0;
  for (const crdt::UpdateOutline::Run& run : update.runs) parts += run.structs;
  for (const auto& [client, ranges] : update.delete_set.clients) parts += ranges.size();
  return parts;
}

// The client an update is held for: the first whose structs do not follow on what the deck
// holds of it (the peer whose earlier changes are missing), else the first with structs, else
// the first whose deletions it carries.
uint64_t held_for_client(const crdt::Doc& doc, const crdt::UpdateOutline& update) {
  for (const crdt::UpdateOutline::Run& run : update.runs) {
    if (run.structs > 0 && run.clock > crdt::store_state(doc.store(), run.client)) return run.client;
  }
  for (const crdt::UpdateOutline::Run& run : update.runs) {
    if (run.structs > 0) return run.client;
  }
  for (const auto& [client, ranges] : update.delete_set.clients) {
    if (!ranges.empty()) return client;
  }
  return 0;
}

uint64_t held_for_client(const crdt::Doc& doc, const crdt::DecodedUpdate& update) {
  return held_for_client(doc, crdt::update_outline(update));
}

// "client C, clocks a to b": the clocks the update carries of its held-for client, its structs
// where it has some, else its deletions.
std::string held_update_names(std::string_view bytes, uint64_t client) {
  std::string out = "client " + std::to_string(client);
  auto decoded = deck_decode_update(bytes);
  if (!decoded) return out;
  uint64_t first = UINT64_MAX;
  uint64_t end = 0;
  for (const crdt::ClientBlocks& blocks : decoded->clients) {
    if (blocks.client != client) continue;
    for (const crdt::BlockRef& block : blocks.blocks) {
      if (block.kind == crdt::BlockRef::Kind::Skip) continue;
      first = std::min(first, block.id.clock);
      end = std::max(end, block.id.clock + block.length);
    }
  }
  if (end == 0) {
    if (const auto* ranges = decoded->delete_set.clients.find(client)) {
      for (const crdt::DeleteRange& r : *ranges) {
        first = std::min(first, r.clock);
        end = std::max(end, r.clock + r.length);
      }
    }
  }
  if (end > first) out += ", clocks " + std::to_string(first) + " to " + std::to_string(end - 1);
  return out;
}

// The refusal of a held update that leaves the hold, and what the host does about it.
std::string left_the_hold(std::string_view bytes, uint64_t client, const std::string& why) {
  return "a held update (" + held_update_names(bytes, client) + ") left the hold without being integrated: " + why +
         "; to bring that peer's changes again, send this deck's state_vector() to the peer and apply the diff it "
         "answers with";
}

// The refusal of a held update that was complete and did not make a deck.
std::string left_refused(std::string_view bytes, uint64_t client, const EditError& why) {
  return "a held update (" + held_update_names(bytes, client) + ") was refused once complete: " +
         deck_refused_peer_update(why).message();
}

EditError left_errors(const std::vector<std::string>& left, const std::string& delivered) {
  std::string text;
  for (const std::string& one : left) text += (text.empty() ? "" : "; and ") + one;
  return EditError::invalid_update(text + " (the update this call delivered was " + delivered + ")");
}

void drop_held_update(DeckState& deck, size_t i) {
  deck.held_bytes -= deck.held_updates[i].size();
  deck.held_updates.erase(deck.held_updates.begin() + static_cast<std::ptrdiff_t>(i));
  deck.held_clients.erase(deck.held_clients.begin() + static_cast<std::ptrdiff_t>(i));
}

// Keeps an update, once. Refused when its client already holds its share; beyond the bounds of
// the whole deck, the client holding the most held updates gives way, oldest first, and the
// updates that gave way are returned as refusals.
DeckResult<std::vector<std::string>> hold_update(DeckState& deck, std::string_view update, uint64_t client) {
  std::vector<std::string> left;
  for (const std::string& held : deck.held_updates) {
    if (held == update) return left;
  }
  uint64_t count = 0;
  uint64_t bytes = 0;
  for (size_t i = 0; i < deck.held_updates.size(); ++i) {
    if (deck.held_clients[i] != client) continue;
    ++count;
    bytes += deck.held_updates[i].size();
  }
  if (count >= kMaxHeldUpdatesPerClient || update.size() > kMaxHeldUpdateBytesPerClient - bytes) {
    std::string text = "the update waits for changes of client " + std::to_string(client) +
                       " that have not been integrated, and this deck already holds " + std::to_string(count) +
                       " such updates (" + std::to_string(bytes) + " bytes) for that client; the limits per client are " +
                       std::to_string(kMaxHeldUpdatesPerClient) + " updates and " +
                       std::to_string(kMaxHeldUpdateBytesPerClient) + " bytes";
    return err(EditError::invalid_update(
        text + "; send this deck's state_vector() to that peer and apply the diff it answers with"));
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
    left.push_back(left_the_hold(deck.held_updates[oldest], most,
                                 "the deck holds " + std::to_string(deck.held_updates.size()) + " updates (" +
                                     std::to_string(deck.held_bytes) + " bytes), its limits are " +
                                     std::to_string(kMaxHeldUpdates) + " updates and " +
                                     std::to_string(kMaxHeldUpdateBytes) +
                                     " bytes, and that client holds the most"));
    drop_held_update(deck, oldest);
  }
  deck.held_updates.emplace_back(update);
  deck.held_clients.push_back(client);
  deck.held_bytes += update.size();
  return left;
}

DeckResult<bool> held(DeckResult<std::vector<std::string>> kept) {
  if (!kept) return err(std::move(kept.error()));
  if (!kept->empty()) return err(left_errors(*kept, "held"));
  return true;
}

// Puts the held updates in the order they are tried when something arrives: those that carry
// structs by their client's clocks (a peer's updates in the order it made them), then those that
// only delete, each group in arrival order. A deletion-only update of a peer carries every
// deletion it knows of, those of its later changes included; tried after the structs beside it, it
// meets the deck those changes left, as it does when the updates arrive in the order they were
// made, and the verdicts do not depend on which of them arrived first.
void order_for_release(DeckState& deck) {
  // One held update is in order as it stands: its outline is not read.
  if (deck.held_updates.size() < 2) return;
  struct Key {
    bool deletes_only = false;
    uint64_t client = 0;
    uint64_t clock = 0;
    size_t arrived = 0;
  };
  std::vector<Key> keys(deck.held_updates.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    Key& key = keys[i];
    key.arrived = i;
    key.client = deck.held_clients[i];
    key.deletes_only = true;
    auto outline = crdt::outline_update(deck.held_updates[i]);
    if (!outline) continue;
    for (const crdt::UpdateOutline::Run& run : outline->runs) {
      if (run.structs == 0) continue;
      if (key.deletes_only || run.client == key.client) key.clock = run.clock;
      key.deletes_only = false;
      if (run.client == key.client) break;
    }
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.deletes_only != b.deletes_only) return b.deletes_only;
    if (a.deletes_only) return false;
    return a.client != b.client ? a.client < b.client : a.clock < b.clock;
  });
  std::vector<std::string> updates;
  std::vector<uint64_t> clients;
  updates.reserve(keys.size());
  clients.reserve(keys.size());
  for (const Key& key : keys) {
    updates.push_back(std::move(deck.held_updates[key.arrived]));
    clients.push_back(deck.held_clients[key.arrived]);
  }
  deck.held_updates = std::move(updates);
  deck.held_clients = std::move(clients);
}

}  // namespace

std::vector<std::string> deck_held_updates_sharing_a_writer(const DeckState& deck, const crdt::UpdateOutline& update) {
  std::unordered_set<uint64_t> writers;
  for (const crdt::UpdateOutline::Run& run : update.runs) {
    if (run.structs != 0) writers.insert(run.client);
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < deck.held_updates.size(); ++i) {
    if (writers.contains(deck.held_clients[i])) out.push_back(held_update_names(deck.held_updates[i], deck.held_clients[i]));
  }
  return out;
}

DeckResult<bool> deck_hold_if_waiting(DeckState& deck, std::string_view update) {
  if (crdt::has_pending(*deck.doc)) return false;
  // Only the outline is read: a large update that waits is held, or refused, without building
  // any of its structs.
  auto outline = crdt::outline_update(update);
  if (!outline) return false;
  return deck_hold_if_waiting(deck, update, *outline);
}

bool deck_update_starts_early(const DeckState& deck, std::string_view update) {
  // The header as the full reading reads it; anything it refuses is left to that reading.
  crdt::Lib0Decoder dec(update);
  uint64_t clients = 0;
  uint64_t structs = 0;
  uint64_t client = 0;
  uint64_t clock = 0;
  if (!dec.read_var_uint(clients) || clients == 0) return false;
  if (!dec.read_var_uint(structs) || !dec.read_var_uint(client) || !dec.read_var_uint(clock)) return false;
  return structs > 0 && clock > crdt::store_state(deck.doc->store(), client);
}

bool deck_decode_before_hold(const DeckState& deck, std::string_view update) {
  // Every struct and every deletion takes at least one byte. A limit raised above the default
  // lets more wait in the document, not larger updates be decoded before the check.
  return update.size() <= std::min(deck.doc->options().max_pending_structs, crdt::kDefaultMaxPendingStructs);
}

DeckResult<bool> deck_hold_if_waiting(DeckState& deck, std::string_view update, const crdt::UpdateOutline& outline) {
  if (crdt::has_pending(*deck.doc)) return false;
  QP_DECK_TRY(own_session, deck_refuse_other_session(deck, outline));
  const crdt::UpdateOutline* const one = &outline;
  if (deck_outline_has_skips(outline) || !deck_outlines_would_wait(*deck.doc, {&one, 1})) return false;
  // Everything a waiting update carries would wait: more than the document lets wait is refused
  // now, before any of it is integrated.
  const uint64_t parts = update_parts(outline);
  const uint64_t limit = deck.doc->options().max_pending_structs;
  if (parts > limit) {
    return err(format_block_parent_error(crdt::DocError{
        crdt::DocStatus::PendingLimit,
        std::to_string(parts) + " structs and deletions would wait, the limit is " + std::to_string(limit)}));
  }
  return held(hold_update(deck, update, held_for_client(*deck.doc, outline)));
}

DeckResult<bool> deck_hold_update(DeckState& deck, std::string_view update) {
  auto decoded = deck_decode_update(update);
  if (!decoded) return err(EditError::invalid_update(std::move(decoded.error())));
  return held(hold_update(deck, update, held_for_client(*deck.doc, *decoded)));
}

HeldRelease::Next* HeldRelease::next() {
  // One given out and not settled stays held, as one that still waits.
  if (current_) settle(false);
  for (;;) {
    if (!pass_open_) {
      if (!progress_ || deck_.held_updates.empty()) return nullptr;
      progress_ = false;
      order_for_release(deck_);
      at_ = 0;
      pass_open_ = true;
    }
    if (at_ >= deck_.held_updates.size()) {
      pass_open_ = false;
      continue;
    }
    auto decoded = deck_decode_update(deck_.held_updates[at_]);
    if (!decoded) {
      left_.push_back(left_the_hold(deck_.held_updates[at_], deck_.held_clients[at_],
                                    "it no longer decodes: " + decoded.error()));
      drop_held_update(deck_, at_);
      continue;
    }
    crdt::UpdateOutline outline = crdt::update_outline(*decoded);
    const crdt::UpdateOutline* const one = &outline;
    if (!crdt::has_pending(*deck_.doc) && deck_outlines_would_wait(*deck_.doc, {&one, 1})) {
      ++at_;  // still waiting: trying it would hold it again
      continue;
    }
    client_ = deck_.held_clients[at_];
    current_.emplace(Next{deck_.held_updates[at_], std::move(*decoded), std::move(outline)});
    return &*current_;
  }
}

void HeldRelease::settle(const DeckResult<bool>& adopted) {
  if (!current_) return;
  if (adopted && !*adopted) {
    ++at_;
  } else {
    if (adopted) {
      progress_ = any_ = true;
    } else {
      left_.push_back(left_refused(current_->bytes, client_, adopted.error()));
    }
    drop_held_update(deck_, at_);
  }
  current_.reset();
}

DeckResult<bool> HeldRelease::finish() {
  if (!left_.empty()) return err(left_errors(left_, "integrated"));
  return any_;
}

}  // namespace qp::deck
