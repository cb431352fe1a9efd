// List auto-numbering: the running numbers of one text body, level by level, and the label each
// paragraph shows ("3.", "(iv)", "b)", a bullet character, or nothing).
//
// A sequence at a level starts when a numbered paragraph meets an idle level, continues over
// deeper levels, empty paragraphs and scheme changes, and ends when a paragraph with text at a
// shallower level follows, or one at the same level has no number. Levels above 8 share slot 8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "model/text.h"

namespace qp::style {

// Largest start value honoured; larger ones start here.
inline constexpr uint32_t kMaxListStart = 32767;
// Largest number shown; counts beyond it show this number.
inline constexpr uint32_t kMaxListShown = 52767;
inline constexpr size_t kListSlots = 9;

struct ListLabel {
  struct NoLabel {
    bool operator==(const NoLabel&) const = default;
  };
  struct Character {
    std::string text;
    bool operator==(const Character&) const = default;
  };
  struct Number {
    std::string text;
    uint32_t number = 0;
    bool operator==(const Number&) const = default;
  };
  struct Unsupported {
    uint32_t number = 0;
    bool operator==(const Unsupported&) const = default;
  };
  using Variant = std::variant<NoLabel, Character, Number, Unsupported>;

  Variant value;

  bool operator==(const ListLabel&) const = default;
};

// The counters of one text body; a fresh (all zero) record per body.
struct AutoNumberCounters {
  std::array<uint32_t, kListSlots> counters{};  // number last given; 0: no sequence running
  std::array<uint32_t, kListSlots> starts{};    // start of the running sequence; 0: none

  // Called once per paragraph in document order with its effective bullet and level.
  // `has_text`: at least one run with non-empty text.
  ListLabel next_label(const std::optional<model::Bullet>& bullet, uint32_t level, bool has_text);
};

// Roman numerals by greedy subtraction, without upper bound (4000 is "mmmm").
std::string roman_numeral_label(uint32_t number, bool upper);

// Bijective base 26: 1 "a", 26 "z", 27 "aa", 703 "aaa". 0 gives the empty text.
std::string alpha_label(uint32_t number, bool upper);

}  // namespace qp::style
