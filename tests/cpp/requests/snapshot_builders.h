// Small deck snapshots for the resolution and find tests: stories of plain one-run paragraphs
// whose stored length matches their text, and shapes holding stories and children.
#pragma once

#include <string>
#include <vector>

#include "base/utf.h"
#include "deck/snapshot.h"

namespace qp::requests::fixtures {

// `para_prefix` non-empty gives paragraph k the id para_prefix + k.
inline deck::StorySnapshot story(std::string id, std::vector<std::string> paragraphs, std::string para_prefix = "") {
  deck::StorySnapshot s;
  s.id = std::move(id);
  uint64_t units = 0;
  for (size_t k = 0; k < paragraphs.size(); ++k) {
    deck::ParagraphSnapshot p;
    p.id = para_prefix.empty() ? "" : para_prefix + std::to_string(k);
    p.runs.push_back(deck::RunSnapshot{paragraphs[k], {}});
    units += utf16_length(paragraphs[k]) + 1;
    s.paragraphs.push_back(std::move(p));
  }
  s.length = static_cast<uint32_t>(paragraphs.empty() ? 1 : units);
  return s;
}

inline deck::ShapeSnapshot shape(std::string id, std::vector<deck::StorySnapshot> stories = {},
                                 std::vector<deck::ShapeSnapshot> children = {}) {
  deck::ShapeSnapshot s;
  s.id = std::move(id);
  s.textStories = std::move(stories);
  s.children = std::move(children);
  return s;
}

}  // namespace qp::requests::fixtures
