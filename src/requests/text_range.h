// TextRange: a range of text inside one story, the target of text edits and the location that
// a "range" anchor of the structured export names. Positions count UTF-16 code units of the
// story text; `start` is not required to precede `end` (readers do not compare them).
#pragma once

#include <cstdint>
#include <string>

namespace qp::requests {

struct TextRange {
  std::string slideId;
  std::string shapeId;
  std::string storyId;
  uint32_t start = 0;
  uint32_t end = 0;

  bool operator==(const TextRange&) const = default;
};

}  // namespace qp::requests
