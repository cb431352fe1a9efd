// The deck's cache of laid-out text bodies. It lives in the font store, behind its own mutex,
// and every font registration empties it. Paragraph layout defines what an entry holds
// (`CachedLayout`) and fills the cache; the store only clears it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qp::text {

struct CachedLayout;

struct TextLayoutCache {
  std::unordered_map<std::string, std::shared_ptr<const CachedLayout>> entries;
  std::deque<std::string> order;  // keys in insertion order, oldest first
  uint64_t total_cost = 0;

  void clear() {
    entries.clear();
    order.clear();
    total_cost = 0;
  }
};

// The cache with its mutex. A holder that fails part-way through an update marks the cache
// broken; a broken cache is bypassed by layout and left alone by registration.
struct GuardedTextLayoutCache {
  std::mutex mutex;
  bool broken = false;  // guarded by `mutex`
  TextLayoutCache cache;
};

}  // namespace qp::text
