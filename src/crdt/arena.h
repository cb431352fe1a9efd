// Arena<T>: objects a document owns for its whole life, made in chunks at stable addresses. One
// allocation serves many objects (a deque of small nodes makes one per few objects); chunks
// grow from a few objects to `kMaxChunk`, so that small documents stay small.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace qp::crdt {

template <class T, size_t kMaxChunk>
class Arena {
 public:
  // A new default-made object.
  T* make() {
    if (used_ == size_) {
      size_ = chunks_.empty() ? kFirstChunk : std::min(size_ * 2, kMaxChunk);
      chunks_.push_back(std::make_unique<T[]>(size_));
      used_ = 0;
    }
    return &chunks_.back()[used_++];
  }

 private:
  static constexpr size_t kFirstChunk = 16 < kMaxChunk ? 16 : kMaxChunk;
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t size_ = 0;  // objects in the last chunk
  size_t used_ = 0;  // of them, made so far
};

}  // namespace qp::crdt
