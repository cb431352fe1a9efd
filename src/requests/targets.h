// The addresses that edit steps, find requests and edit reports point at: a slide, a shape, a
// story (one text flow of a shape, such as its text body or one table cell), a range of UTF-16
// code units inside a story, or a text to be found inside a story. Identifiers are opaque texts
// compared byte for byte; only resolution takes them apart.
#pragma once

#include <string>
#include <variant>

#include "requests/text_range.h"

namespace qp::requests {

struct StoryTarget {
  std::string slideId;
  std::string shapeId;
  std::string storyId;
  bool operator==(const StoryTarget&) const = default;
};

struct ShapeTarget {
  std::string slideId;
  std::string shapeId;
  bool operator==(const ShapeTarget&) const = default;
};

struct SlideTarget {
  std::string slideId;
  bool operator==(const SlideTarget&) const = default;
};

// The one place inside `within` where `text` occurs.
struct SearchTarget {
  StoryTarget within;
  std::string text;
  bool operator==(const SearchTarget&) const = default;
};

// The target of a text step: an explicit range or a search. Kinds in order: range, search.
struct TextTarget {
  std::variant<TextRange, SearchTarget> value;
  bool operator==(const TextTarget&) const = default;
};

// A target as the system reports it (reports, receipts, previews, find refusals); only written.
// Forms in order: range, search, story, shape, slide.
struct EditTarget {
  std::variant<TextRange, SearchTarget, StoryTarget, ShapeTarget, SlideTarget> value;
  bool operator==(const EditTarget&) const = default;

  static EditTarget from(const TextTarget& t) {
    return std::visit([](const auto& v) { return EditTarget{v}; }, t.value);
  }
};

}  // namespace qp::requests
