// Arena<T>: objects a document owns, made in chunks at stable addresses. One
// allocation serves many objects (a deque of small nodes makes one per few objects); chunks
// grow from a few objects to `kMaxChunk`, so that small documents stay small. An object the
// document no longer reaches can be handed back (`recycle`); the next `make` reuses it, so a
// document that keeps collecting what it made does not grow with what it collected.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace qp::crdt {

template <class T, size_t kMaxChunk>
class Arena {
 public:
  // A new default-made object. Inline for the usual case, the next object of the last chunk
  // while none was handed back.
  T* make() {
    if (free_.empty() && used_ < size_) {
      ++made_;
      return &last_[used_++];
    }
    return make_elsewhere();
  }
  // Takes back an object nothing refers to any more: it is made anew, default-made, for the
  // next `make`.
  void recycle(T* object) {
    std::destroy_at(object);
    std::construct_at(object);
    free_.push_back(object);
  }
  // Objects made and not handed back.
  size_t live() const { return made_ - free_.size(); }

 private:
  static constexpr size_t kFirstChunk = 16 < kMaxChunk ? 16 : kMaxChunk;
  // `make` for an object handed back, or the first of a new chunk.
  [[gnu::noinline]] T* make_elsewhere() {
    if (!free_.empty()) {
      T* reused = free_.back();
      free_.pop_back();
      return reused;
    }
    size_ = chunks_.empty() ? kFirstChunk : std::min(size_ * 2, kMaxChunk);
    chunks_.push_back(std::make_unique<T[]>(size_));
    last_ = chunks_.back().get();
    used_ = 0;
    ++made_;
    return &last_[used_++];
  }

  std::vector<std::unique_ptr<T[]>> chunks_;
  T* last_ = nullptr;  // the last chunk's objects
  std::vector<T*> free_;
  size_t made_ = 0;  // objects taken from the chunks
  size_t size_ = 0;  // objects in the last chunk
  size_t used_ = 0;  // of them, made so far
};

}  // namespace qp::crdt
