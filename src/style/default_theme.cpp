/*
 * Supplies the built-in theme and finds colour scheme slots by name, in a given scheme or in the
 * built-in one. Both lookups go through slot_index, and its numbers tie together the name table,
 * the default colours and the switch in slot_at. A change to the order of one must be made in all
 * three.
 */
#include "style/default_theme.h"

#include <array>
#include <string>

namespace qp::style {

namespace {

// Index of the slot a name stands for, in declaration order of ThemeColorScheme, or -1.
int slot_index(std::string_view name) {
  // Four slots answer to two names each, so "text1" and "dk1" both give index 0. The comparison is
  // exact and case-sensitive.
  static constexpr std::array<std::pair<std::string_view, int>, 16> kNames = {{
      {"dk1", 0}, {"lt1", 1}, {"dk2", 2}, {"lt2", 3},
      {"accent1", 4}, {"accent2", 5}, {"accent3", 6}, {"accent4", 7},
      {"accent5", 8}, {"accent6", 9}, {"hlink", 10}, {"folHlink", 11},
      {"text1", 0}, {"background1", 1}, {"text2", 2}, {"background2", 3},
  }};
  for (const auto& [n, i] : kNames)
    if (n == name) return i;
  return -1;
}

constexpr std::array<std::string_view, 12> kDefaultSlots = {
    "000000", "FFFFFF", "44546A", "E7E6E6", "4472C4", "ED7D31",
    "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72",
};

// The slot at index i, const or not.
template <class Scheme>
auto& slot_at(Scheme& s, int i) {
  // Returns a reference, so the same switch serves to fill a scheme and to read one. Index 11
  // falls to the default branch; callers must rule out -1 beforehand, or it would land there too.
  switch (i) {
    case 0: return s.dk1;
    case 1: return s.lt1;
    case 2: return s.dk2;
    case 3: return s.lt2;
    case 4: return s.accent1;
    case 5: return s.accent2;
    case 6: return s.accent3;
    case 7: return s.accent4;
    case 8: return s.accent5;
    case 9: return s.accent6;
    case 10: return s.hlink;
    default: return s.folHlink;
  }
}

}  // namespace

model::ThemeColorScheme theme_color_scheme_default() {
  model::ThemeColorScheme s;
  for (int i = 0; i < 12; ++i) slot_at(s, i) = kDefaultSlots[static_cast<size_t>(i)];
  return s;
}

model::ThemeFont theme_font_default_major() {
  model::ThemeFont f;
  f.latin = "Calibri Light";
  return f;
}

model::ThemeFont theme_font_default_minor() {
  model::ThemeFont f;
  f.latin = "Calibri";
  return f;
}

// The colour map is not set here.
model::Theme theme_default() {
  model::Theme t;
  t.name = "Office Theme";
  t.colorScheme = theme_color_scheme_default();
  t.fontScheme.majorFont = theme_font_default_major();
  t.fontScheme.minorFont = theme_font_default_minor();
  return t;
}

std::optional<std::string_view> theme_color_scheme_slot(const model::ThemeColorScheme& scheme,
                                                        std::string_view name) {
  int i = slot_index(name);
  if (i < 0) return std::nullopt;
  // The view points into the caller's scheme and is valid only while that slot is unchanged.
  return std::string_view(slot_at(scheme, i));
}

std::optional<std::string_view> default_color_scheme_slot(std::string_view name) {
  int i = slot_index(name);
  if (i < 0) return std::nullopt;
  // This view refers to constant text and stays valid for the whole run.
  return kDefaultSlots[static_cast<size_t>(i)];
}

}  // namespace qp::style
