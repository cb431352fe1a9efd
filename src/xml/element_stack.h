// The elements still to visit in a walk over a tree that keeps its own stack. Walks over every
// shape or paragraph of a part are many and shallow, so the first elements lie in the frame and
// only a wide or deep tree's walk takes the heap. Elements come off in the reverse order of going
// on, as from one stack.
#pragma once

#include <cstddef>
#include <vector>

#include "xml/tree.h"

namespace qp::xml {

class XmlElementStack {
 public:
  XmlElementStack() = default;
  explicit XmlElementStack(const XmlElement* first) { push(first); }

  bool empty() const noexcept { return held_ == 0 && spilled_.empty(); }
  void push(const XmlElement* e) {
    // Once the frame's room is full, newer elements wait on the heap until all of those are taken.
    if (held_ < kNear && spilled_.empty()) {
      near_[held_++] = e;
    } else {
      spilled_.push_back(e);
    }
  }
  // The element pushed last of those still waiting; the stack must not be empty.
  const XmlElement* pop() {
    if (!spilled_.empty()) {
      const XmlElement* e = spilled_.back();
      spilled_.pop_back();
      return e;
    }
    return near_[--held_];
  }

 private:
  static constexpr std::size_t kNear = 32;
  const XmlElement* near_[kNear];
  std::size_t held_ = 0;
  std::vector<const XmlElement*> spilled_;
};

}  // namespace qp::xml
