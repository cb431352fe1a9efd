/*
 * Groups a deck's shared document with its undo history, id counter and optional cached update.
 */
#pragma once

namespace qp::deck {

struct DeckState {
  static DeckState* build(int client_id);

  std::shared_ptr<crdt::Doc> doc;
  // Declared after doc, so it is destroyed first.
  std::unique_ptr<crdt::UndoManager> undo;  // the deck's undo history
  std::atomic<uint64_t> id_counter{0};
  struct StateCache {
    uint64_t change_count = 0;
    std::shared_ptr<const std::string> update;
  };
  std::optional<StateCache> state_update_cache;

  uint64_t changes() const { return 0; }
};

}  // namespace qp::deck
