/*
 * Checks how theme font references and script names turn into font faces, and pins the built-in
 * theme's fonts and colours. References are tried against the default theme, a styled one and no
 * theme, because empty entries and unknown names take different fallbacks. The last tests cover
 * the default colours and the names by which a colour slot can be looked up.
 */
#include "style/theme_font.h"

#include <gtest/gtest.h>

#include "style/default_theme.h"

namespace qp::style {
namespace {

TEST(ThemeFont, ResolvesReferences) {
  model::Theme theme = theme_default();
  model::Theme styled = theme;
  // The fields are latin, ea, cs and a script table. Some are left empty so that the fallback to
  // latin can be told from a direct hit.
  styled.fontScheme.majorFont = {"Major Latin", "Major EA", "", {{"Jpan", "Major Jpan"}}};
  styled.fontScheme.minorFont = {"Minor Latin", "", "Minor CS", {}};

  struct Case {
    const model::Theme* theme;
    const char* ref;
    const char* expected;
  } cases[] = {
      {&theme, "+mj-lt", "Calibri Light"},
      {&theme, "+mn-lt", "Calibri"},
      {&theme, "+MJ-LT", "Calibri Light"},
      {&theme, "+mj-ea", "Calibri Light"},  // strict form: an empty ea falls back to latin
      {&theme, "majorEastAsia", ""},        // loose form: the empty ea stays empty
      {&theme, "", "Calibri"},
      {nullptr, "+mj-cs", "Calibri Light"},
      {nullptr, "+mn-ea", "Calibri"},
      {&styled, "+mj-ea", "Major EA"},
      {&styled, "++mn-cs", "Minor CS"},
      {&styled, "+mn-ea", "Minor Latin"},
      {&styled, "minorBidi", "Minor CS"},
      {&styled, "majorLatin", "Major Latin"},
      {&styled, "+mj-xx", "Major Latin"},
      {&styled, "ea", ""},             // minor font, script word "ea", loose form
      {&styled, "maj", "Minor Latin"},  // too short for "major": minor latin
      {&styled, "+m-lt", "Minor Latin"},
  };
  // The strict form such as +mn-ea falls back to latin when its entry is empty, here "Minor
  // Latin". The loose word form returns the empty entry as it is. Case and a doubled plus do not
  // matter, an unknown suffix gives latin, and a null theme uses the default fonts.
  for (const auto& c : cases) EXPECT_EQ(theme_font_resolve_ref(c.theme, c.ref), c.expected) << c.ref;
}

TEST(ThemeFont, FontForScript) {
  model::ThemeFont font{"", "EA", "", {{"Hebr", "Hebrew Face"}, {"Thai", ""}}};
  // An empty latin entry counts as missing, whereas the empty cs entry two lines below is returned
  // unchanged.
  EXPECT_EQ(theme_font_for_script(&font, "latin", "Fallback"), "Fallback");
  EXPECT_EQ(theme_font_for_script(&font, "ea", "Fallback"), "EA");
  EXPECT_EQ(theme_font_for_script(&font, "cs", "Fallback"), "");
  EXPECT_EQ(theme_font_for_script(&font, "Hebr", "Fallback"), "Hebrew Face");
  EXPECT_EQ(theme_font_for_script(&font, "Thai", "Fallback"), "");  // as it is, even empty
  EXPECT_EQ(theme_font_for_script(&font, "Arab", "Fallback"), "Fallback");
  // A script that is not in the table now gets the latin face. The caller's fallback is used only
  // while latin is empty.
  font.latin = "Latin";
  EXPECT_EQ(theme_font_for_script(&font, "Arab", "Fallback"), "Latin");
  EXPECT_EQ(theme_font_for_script(nullptr, "ea", "Fallback"), "Fallback");
}

TEST(DefaultTheme, BuiltInValues) {
  model::Theme t = theme_default();
  EXPECT_EQ(t.name, "Office Theme");
  EXPECT_TRUE(t.colorMap.empty());
  EXPECT_EQ(t.fontScheme.majorFont, theme_font_default_major());
  EXPECT_EQ(t.fontScheme.minorFont.latin, "Calibri");
  const model::ThemeColorScheme& s = t.colorScheme;
  // Both arrays must keep the same slot order, and the loop bound of 12 has to change with them.
  const std::string all[] = {s.dk1, s.lt1, s.dk2, s.lt2, s.accent1, s.accent2, s.accent3,
                             s.accent4, s.accent5, s.accent6, s.hlink, s.folHlink};
  const char* expected[] = {"000000", "FFFFFF", "44546A", "E7E6E6", "4472C4", "ED7D31",
                            "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(all[i], expected[i]);
}

TEST(DefaultTheme, SlotNames) {
  model::ThemeColorScheme s = theme_color_scheme_default();
  // A changed dk2 proves that the lookup reads the scheme passed in, and that "text2" is another
  // name for the same slot.
  s.dk2 = "222222";
  struct Case {
    const char* name;
    std::optional<std::string_view> slot;
  } cases[] = {
      {"dk2", "222222"},       {"text2", "222222"},  {"background1", "FFFFFF"},
      {"folHlink", "954F72"},  {"tx2", std::nullopt}, {"bg1", std::nullopt},
      {"phClr", std::nullopt}, {"Accent1", std::nullopt}, {"", std::nullopt},
  };
  // Short forms such as tx2 and bg1 are not slot names, and matching is case-sensitive, so these
  // give no value instead of a default colour.
  for (const auto& c : cases) EXPECT_EQ(theme_color_scheme_slot(s, c.name), c.slot) << c.name;
}

}  // namespace
}  // namespace qp::style
