/*
 * Checks the JSON form of a theme part: its path, a theme with colours, fonts and a colour map,
 * and the optional format scheme and background pictures. The tests start from one sample theme,
 * held both as a struct and as text, and add further members to the text through a tail argument.
 * Their comparisons rest on office() and the text constants staying in step. An empty colour map,
 * format scheme or picture list is left out of the written text, yet null in its place is refused.
 */
#include "model/json/theme_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"

namespace qp::model {
namespace {

using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;

// The text is an owned std::string because many cases are built at run time by part_text() or
// theme_text().
struct ThemeCase {
  std::string text;
  const char* message;
};

constexpr const char* kColors =
    R"({"dk1":"000000","lt1":"FFFFFF","dk2":"44546A","lt2":"E7E6E6","accent1":"4472C4",)"
    R"("accent2":"ED7D31","accent3":"A5A5A5","accent4":"FFC000","accent5":"5B9BD5",)"
    R"("accent6":"70AD47","hlink":"0563C1","folHlink":"954F72"})";
constexpr const char* kFonts =
    R"({"majorFont":{"latin":"Calibri Light","ea":"","cs":"","fonts":{}},)"
    R"("minorFont":{"latin":"Calibri","ea":"","cs":"","fonts":{"Jpan":"游ゴシック","Arab":"Arial"}}})";

// The colours are filled by position, in the order of the keys in kColors. As all twelve are
// strings, a swapped pair would still compile and would show up in the comparisons alone.
Theme office() {
  Theme t;
  t.name = "Office Theme";
  t.colorScheme = {"000000", "FFFFFF", "44546A", "E7E6E6", "4472C4", "ED7D31",
                   "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72"};
  t.fontScheme.majorFont = {"Calibri Light", "", "", {}};
  // The extra fonts keep the order given here, Jpan before Arab, and are not sorted when written.
  t.fontScheme.minorFont = {"Calibri", "", "", {{"Jpan", "游ゴシック"}, {"Arab", "Arial"}}};
  return t;
}

// tail goes in just before the closing brace, so unless it is empty it must begin with a comma and
// hold complete members.
std::string theme_text(const std::string& tail = "") {
  return std::string(R"({"name":"Office Theme","colorScheme":)") + kColors +
         R"(,"fontScheme":)" + kFonts + tail + "}";
}

// Here the tail lands after the theme member, so it adds to the part and not to the theme inside
// it.
std::string part_text(const std::string& tail = "") {
  return R"({"partPath":"ppt/theme/theme1.xml","theme":)" + theme_text() + tail + "}";
}

ThemePart office_part() { return ThemePart{"ppt/theme/theme1.xml", office(), {}, {}}; }

TEST(ThemeJson, PlainPartWritesOnlyPathAndTheme) {
  expect_written(office_part(), part_text());
  EXPECT_EQ(read_both<ThemePart>(part_text()), office_part());
  // Explicit empties and foreign keys read the same, and are left out again.
  const ThemePart same = read_both<ThemePart>(
      part_text(R"(,"formatScheme":{},"backgroundPictures":[],"note":{"a":[null]})"));
  EXPECT_EQ(same, office_part());
  EXPECT_EQ(testing::compact(same), part_text());
  // Three positional entries are enough, because the colour map comes last and may be left out.
  EXPECT_EQ(read_both<Theme>(R"(["Office Theme",)" + std::string(kColors) + "," + kFonts + "]"),
            office());
}

TEST(ThemeJson, FormatSchemeWritesOnlyItsNonEmptyLists) {
  ThemePart p = office_part();
  ShapeOutline thin;
  thin.width = 6350.0;
  // An absent outline is written as null and not skipped, which keeps the other entries at their
  // index.
  p.formatScheme.lines = {thin, std::nullopt};
  const std::string lines_only = part_text(R"(,"formatScheme":{"lines":[{"width":6350.0},null]})");
  expect_written(p, lines_only);
  EXPECT_EQ(read_both<ThemePart>(lines_only), p);

  // A colour that is present but has no members writes {}, while the fill of type none below has
  // no colour and writes no key for it.
  p.formatScheme.fills = {ShapeFill{FillType::Solid, ColorValue{}, {}}, std::nullopt};
  p.formatScheme.backgroundFills = {std::nullopt, ShapeFill{FillType::None, {}, {}}};
  PictureFill picture;
  picture.relationshipId = "rId1";
  p.backgroundPictures = {std::nullopt, picture};
  const std::string full = part_text(
      R"(,"formatScheme":{"fills":[{"type":"solid","color":{}},null],"lines":[{"width":6350.0},null],)"
      R"("backgroundFills":[null,{"type":"none"}]},"backgroundPictures":[null,{"relationshipId":"rId1"}])");
  expect_written(p, full);
  EXPECT_EQ(read_both<ThemePart>(full), p);
}

TEST(ThemeJson, ColorMapKeepsFirstPlaceAndLastValue) {
  // The second bg1 replaces lt1 with dk2 but keeps the first position, so bg1 still comes before
  // tx1 when written. A repeated struct member, such as name, is an error instead.
  Theme t = read_both<Theme>(theme_text(R"(,"colorMap":{"bg1":"lt1","tx1":"dk1","bg1":"dk2"})"));
  EXPECT_EQ(t.colorMap, (ColorMap{{"bg1", "dk2"}, {"tx1", "dk1"}}));
  expect_written(t, theme_text(R"(,"colorMap":{"bg1":"dk2","tx1":"dk1"})"));
}

TEST(ThemeJson, RefusesNullsMissingMembersAndShortArrays) {
  // Members that may be left out still refuse null. For the short arrays, the length in the
  // message is also the index of the first missing member: ["t"] has its path at index 0 and lacks
  // the theme at index 1.
  const std::vector<ThemeCase> parts = {
      {part_text(R"(,"backgroundPictures":null)"), "invalid type: null, expected a sequence"},
      {part_text(R"(,"formatScheme":null)"), "invalid type: null, expected struct ThemeFormatScheme"},
      {R"({"x":{}})", "missing field `partPath`"},
      {R"({"partPath":"t"})", "missing field `theme`"},
      {R"(["t"])", "invalid length 1, expected struct ThemePart with 4 elements"},
      {R"([])", "invalid length 0, expected struct ThemePart with 4 elements"},
      {part_text(R"(,"formatScheme":{"fills":null})"), "invalid type: null, expected a sequence"},
  };
  for (const auto& c : parts) {
    EXPECT_EQ(text_error<ThemePart>(c.text), c.message) << c.text;
  }
  // The empty colour scheme fails on its own first member, dk1, before the missing fontScheme is
  // noticed.
  const std::vector<ThemeCase> themes = {
      {theme_text(R"(,"colorMap":null)"), "invalid type: null, expected a map"},
      {R"({"name":"n","colorScheme":{}})", "missing field `dk1`"},
      {R"({"name":"n"})", "missing field `colorScheme`"},
      {R"({"name":"n","name":"n"})", "duplicate field `name`"},
  };
  for (const auto& c : themes) {
    EXPECT_EQ(text_error<Theme>(c.text), c.message) << c.text;
  }
  // Cuts the text just before the comma that leads to folHlink and closes the object again, which
  // leaves eleven valid colours.
  const std::string no_fol = std::string(kColors).substr(0, std::string(kColors).find(R"(,"folHlink")")) + "}";
  expect_refused<ThemeColorScheme>(no_fol, "missing field `folHlink`");
  expect_refused<ThemeColorScheme>(R"(["a","b","c","d","e","f","g","h","i","j","k"])",
                                   "invalid length 11, expected struct ThemeColorScheme with 12 elements");
  // A foreign key such as "tx1" is skipped, not taken for a member.
  EXPECT_EQ(text_error<ThemeColorScheme>(R"({"tx1":"000000"})"), "missing field `dk1`");
  // The fonts map must be given even when it has no entries, and its values must be strings.
  expect_refused<ThemeFont>(R"({"latin":"Calibri","ea":"","cs":""})", "missing field `fonts`");
  expect_refused<ThemeFont>(R"({"latin":"Calibri","ea":"","cs":"","fonts":null})",
                            "invalid type: null, expected a map");
  expect_refused<ThemeFont>(R"({"latin":"Calibri","ea":"","cs":"","fonts":{"Jpan":1}})",
                            "invalid type: integer `1`, expected a string");
  expect_refused<ThemeFontScheme>(R"([{"latin":"a","ea":"","cs":"","fonts":{}}])",
                                  "invalid length 1, expected struct ThemeFontScheme with 2 elements");
}

}  // namespace
}  // namespace qp::model
