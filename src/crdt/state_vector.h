// StateVector: client id -> next expected clock, in ascending client order. Held as one sorted
// array: a document names a handful of clients, and every transaction makes one of these (the
// state it started from) and looks clients up in it for each struct it touches, so one block
// and a scan or binary search cost less than a tree node per client.
//
// Entries are added in order by the readers that build large vectors (`from_entries`); adding a
// client in the middle moves the entries after it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace qp::crdt {

class StateVector {
 public:
  using value_type = std::pair<uint64_t, uint64_t>;
  using Entries = std::vector<value_type>;
  using iterator = Entries::iterator;
  using const_iterator = Entries::const_iterator;
  using const_reverse_iterator = Entries::const_reverse_iterator;

  StateVector() = default;
  // Entries in any order; a client given twice keeps its last clock.
  StateVector(std::initializer_list<value_type> entries) : StateVector(Entries(entries)) {}
  // Entries in any order; a client given twice keeps its last clock.
  static StateVector from_entries(Entries entries) { return StateVector(std::move(entries)); }
  // Gives the entries' storage away (to be filled again by `from_entries`), leaving the vector empty.
  Entries take_entries() && { return std::move(entries_); }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(size_t n) { entries_.reserve(n); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const_reverse_iterator rbegin() const { return entries_.rbegin(); }
  const_reverse_iterator rend() const { return entries_.rend(); }

  const_iterator find(uint64_t client) const {
    auto it = lower(client);
    return it != entries_.end() && it->first == client ? it : entries_.end();
  }
  iterator find(uint64_t client) {
    auto it = lower(client);
    return it != entries_.end() && it->first == client ? entries_.begin() + (it - entries_.cbegin()) : entries_.end();
  }
  size_t count(uint64_t client) const { return find(client) != end() ? 1 : 0; }
  // The clock of a client the vector holds.
  const uint64_t& at(uint64_t client) const { return find(client)->second; }
  // The client's clock, 0 when it is not held.
  uint64_t get(uint64_t client) const {
    auto it = find(client);
    return it == end() ? 0 : it->second;
  }

  std::pair<iterator, bool> emplace(uint64_t client, uint64_t clock) {
    auto at = lower(client);
    const auto pos = at - entries_.cbegin();
    if (at != entries_.end() && at->first == client) return {entries_.begin() + pos, false};
    return {entries_.insert(entries_.begin() + pos, value_type{client, clock}), true};
  }
  uint64_t& operator[](uint64_t client) { return emplace(client, 0).first->second; }

  friend bool operator==(const StateVector&, const StateVector&) = default;

 private:
  explicit StateVector(Entries entries) : entries_(std::move(entries)) {
    // A stable sort keeps the later of two entries of one client last, and that one stays. A
    // few entries (the usual case) are sorted in place, without the buffer a stable sort takes.
    auto less = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    if (entries_.size() <= 16) {
      for (size_t i = 1; i < entries_.size(); ++i)
        for (size_t j = i; j > 0 && less(entries_[j], entries_[j - 1]); --j) std::swap(entries_[j], entries_[j - 1]);
    } else if (!std::is_sorted(entries_.begin(), entries_.end(), less)) {
      std::stable_sort(entries_.begin(), entries_.end(), less);
    }
    auto kept = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (kept != entries_.begin() && (kept - 1)->first == it->first) {
        (kept - 1)->second = it->second;
      } else {
        *kept++ = *it;
      }
    }
    entries_.erase(kept, entries_.end());
  }

  const_iterator lower(uint64_t client) const {
    // Most vectors hold a few clients: a scan, else a binary search.
    if (entries_.size() <= 8) {
      auto it = entries_.begin();
      while (it != entries_.end() && it->first < client) ++it;
      return it;
    }
    return std::lower_bound(entries_.begin(), entries_.end(), client,
                            [](const value_type& e, uint64_t c) { return e.first < c; });
  }

  Entries entries_;
};

}  // namespace qp::crdt
