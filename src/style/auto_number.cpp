/*
 * Turns a paragraph's bullet, level and text flag into the label it shows, while keeping the
 * running numbers of the text body. The counters are settled first, then the number is capped for
 * display, and only then is the scheme name split and the digits and frame put together. Calls
 * must therefore follow document order on one record, since each call reads what earlier ones left
 * in the slots.
 */
#include "style/auto_number.h"

#include <algorithm>
#include <string_view>

#include "base/number_readers.h"

namespace qp::style {

namespace {

// Splits a scheme name into its digits kind and its frame; none for unsupported names.
struct SchemeParts {
  std::string_view stem;
  std::string_view suffix;
};

std::optional<SchemeParts> split_scheme(std::string_view scheme) {
  // No suffix here is the tail of another, so the order of trying them does not matter.
  // "arabicPeriod" splits into "arabic" and "Period".
  for (std::string_view suffix : {"ParenBoth", "ParenR", "Period", "Plain"}) {
    if (scheme.size() >= suffix.size() && scheme.substr(scheme.size() - suffix.size()) == suffix)
      return SchemeParts{scheme.substr(0, scheme.size() - suffix.size()), suffix};
  }
  return std::nullopt;
}

}  // namespace

std::string roman_numeral_label(uint32_t number, bool upper) {
  static constexpr struct {
    uint32_t value;
    const char* lower;
    const char* upper;
  } kTable[] = {{1000, "m", "M"}, {900, "cm", "CM"}, {500, "d", "D"}, {400, "cd", "CD"},
                {100, "c", "C"},  {90, "xc", "XC"},  {50, "l", "L"},  {40, "xl", "XL"},
                {10, "x", "X"},   {9, "ix", "IX"},   {5, "v", "V"},   {4, "iv", "IV"},
                {1, "i", "I"}};
  std::string out;
  // The table runs from large to small with the subtractive pairs as entries of their own, so 14
  // takes "x" and then "iv", never "xiiii". Zero takes nothing and gives an empty text.
  for (const auto& entry : kTable) {
    while (number >= entry.value) {
      out += upper ? entry.upper : entry.lower;
      number -= entry.value;
    }
  }
  return out;
}

std::string alpha_label(uint32_t number, bool upper) {
  std::string out;
  uint64_t m = number;
  while (m > 0) {
    // There is no zero digit, so one is taken off before each division. For 28, d is 27, which
    // gives "b" and leaves m at 1, which puts "a" in front: "ab".
    uint64_t d = m - 1;
    out.insert(out.begin(), static_cast<char>((upper ? 'A' : 'a') + d % 26));
    m = d / 26;
  }
  return out;
}

ListLabel AutoNumberCounters::next_label(const std::optional<model::Bullet>& bullet,
                                         uint32_t level, bool has_text) {
  if (!has_text) return ListLabel{ListLabel::NoLabel{}};
  size_t slot = std::min<size_t>(level, kListSlots - 1);
  // Text at this level ends every deeper sequence, whether or not this paragraph is numbered
  // itself.
  for (size_t i = slot + 1; i < kListSlots; ++i) {
    counters[i] = 0;
    starts[i] = 0;
  }
  if (!bullet || std::holds_alternative<model::Bullet::None>(bullet->value)) {
    counters[slot] = 0;
    starts[slot] = 0;
    return ListLabel{ListLabel::NoLabel{}};
  }
  if (const auto* ch = std::get_if<model::Bullet::Character>(&bullet->value)) {
    counters[slot] = 0;
    starts[slot] = 0;
    if (has_visible_character(ch->value)) return ListLabel{ListLabel::Character{ch->value}};
    return ListLabel{ListLabel::NoLabel{}};
  }
  const auto& number = std::get<model::Bullet::AutoNumber>(bullet->value);
  uint32_t start = number.startAt == 0 ? 1 : std::min(number.startAt, kMaxListStart);
  uint32_t n;
  // A restart request counts only when its start differs from the recorded one; otherwise each
  // paragraph of a list carrying the same request would show the same number.
  if (counters[slot] == 0 || (number.restart && starts[slot] != start)) {
    counters[slot] = start;
    starts[slot] = start;
    n = start;
  } else {
    // The counter stops at its maximum, because wrapping to 0 would mark the level as idle.
    n = counters[slot] == UINT32_MAX ? UINT32_MAX : counters[slot] + 1;
    counters[slot] = n;
    // A sequence that counts up to this paragraph's start takes it as its own. Begun at 1 and now
    // at 3 with start 3, it goes on to 4 when the next paragraph asks to restart at 3.
    if (n == start) starts[slot] = start;
  }
  uint32_t shown = std::min(n, kMaxListShown);

  auto parts = split_scheme(number.scheme);
  // The number has already been used up here, so a later paragraph with a supported scheme
  // continues after it.
  if (!parts) return ListLabel{ListLabel::Unsupported{shown}};
  std::string digits;
  if (parts->stem == "arabic") digits = std::to_string(shown);
  else if (parts->stem == "alphaLc") digits = alpha_label(shown, false);
  else if (parts->stem == "alphaUc") digits = alpha_label(shown, true);
  else if (parts->stem == "romanLc") digits = roman_numeral_label(shown, false);
  else if (parts->stem == "romanUc") digits = roman_numeral_label(shown, true);
  else return ListLabel{ListLabel::Unsupported{shown}};

  std::string text;
  if (parts->suffix == "ParenBoth") text = "(" + digits + ")";
  else if (parts->suffix == "ParenR") text = digits + ")";
  else if (parts->suffix == "Period") text = digits + ".";
  else text = digits;
  return ListLabel{ListLabel::Number{std::move(text), shown}};
}

}  // namespace qp::style
