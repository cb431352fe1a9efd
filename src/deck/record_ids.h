#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qp::deck {

// Whether two record ids are the same. Ids of one kind share a long prefix
// ("story:slide:…:shape:") and differ near their end: the last eight bytes are compared first.
inline bool record_id_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() >= 8) {
    uint64_t x = 0;
    uint64_t y = 0;
    std::memcpy(&x, a.data() + a.size() - 8, 8);
    std::memcpy(&y, b.data() + b.size() - 8, 8);
    if (x != y) return false;
  }
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// A set of the ids of deck records (slides, shapes, stories), as a change's reach names them, in
// the order they were first added. A change reaches a handful of records far more often than
// thousands, so the ids sit in one array, searched in turn while few and through an
// open-addressed index of their positions once there are more: no node per id, and no bucket
// array for a small set.
class RecordIds {
 public:
  using const_iterator = std::vector<std::string>::const_iterator;

  // Adds the id unless present; whether it was added.
  bool insert(std::string_view id);
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(std::string_view(*first));
  }
  bool contains(std::string_view id) const { return !ids_.empty() && find(id) != kNone; }
  size_t count(std::string_view id) const { return contains(id) ? 1 : 0; }
  bool empty() const { return ids_.empty(); }
  // Empties the set, keeping the room it had for ids.
  void clear() {
    ids_.clear();
    slots_.clear();
  }
  // Makes the set hold `id` alone, in the room of the first id it held (a reach of one record
  // made again for the next change allocates nothing).
  void assign_one(std::string_view id) {
    if (ids_.empty()) {
      insert(id);
      return;
    }
    ids_.resize(1);
    slots_.clear();
    ids_.front().assign(id);
  }
  size_t size() const { return ids_.size(); }
  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr size_t kScanned = 16;  // sets up to this size are searched in turn
  uint32_t find(std::string_view id) const;
  void index(uint32_t position);

  std::vector<std::string> ids_;
  // Position + 1 of an id, 0 for a free slot; a power of two in size, empty while scanned.
  std::vector<uint32_t> slots_;
};

}  // namespace qp::deck
