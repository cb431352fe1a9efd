// Id: the identity of one unit of content, a client id and that client's clock.
#pragma once

#include <cstdint>

namespace qp::crdt {

struct Id {
  uint64_t client = 0;
  uint64_t clock = 0;
  bool operator==(const Id&) const = default;
};

}  // namespace qp::crdt
