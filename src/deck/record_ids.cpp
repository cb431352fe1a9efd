#include "deck/record_ids.h"

#include <cstring>
#include <functional>

#include "base/id_hash.h"

namespace qp::deck {

namespace {

size_t hash_of(std::string_view id) { return static_cast<size_t>(id_hash(id)); }

}  // namespace

uint32_t RecordIds::find(std::string_view id) const {
  if (slots_.empty()) {
    for (size_t i = 0; i < ids_.size(); ++i) {
      if (record_id_equal(ids_[i], id)) return static_cast<uint32_t>(i);
    }
    return kNone;
  }
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash_of(id) & mask;; at = (at + 1) & mask) {
    const uint32_t slot = slots_[at];
    if (slot == 0) return kNone;
    if (record_id_equal(ids_[slot - 1], id)) return slot - 1;
  }
}

void RecordIds::index(uint32_t position) {
  const size_t mask = slots_.size() - 1;
  size_t at = hash_of(ids_[position]) & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = position + 1;
}

bool RecordIds::insert(std::string_view id) {
  // Ids come in runs (the stories of one slide, say): the last one is tried first.
  if (!ids_.empty() && record_id_equal(ids_.back(), id)) return false;
  if (find(id) != kNone) return false;
  if (ids_.empty()) ids_.reserve(kScanned);
  ids_.emplace_back(id);
  if (ids_.size() <= kScanned) return true;
  // Past a few ids, an index with at most half its slots in use, so that a miss ends within a
  // few probes.
  if (2 * ids_.size() > slots_.size()) {
    size_t n = 4 * kScanned;
    while (n < 2 * ids_.size()) n *= 2;
    slots_.assign(n, 0);
    for (size_t i = 0; i < ids_.size(); ++i) index(static_cast<uint32_t>(i));
  } else {
    index(static_cast<uint32_t>(ids_.size() - 1));
  }
  return true;
}

}  // namespace qp::deck
