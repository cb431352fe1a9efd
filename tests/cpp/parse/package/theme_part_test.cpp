/*
 * Checks how a theme part becomes a colour scheme, a font scheme and a format scheme. Most tests
 * go through theme_of, which parses a markup string against one fixed image relationship; the last
 * test calls theme_part_parse with raw bytes to reach the error paths. The recurring rule is that
 * whatever the markup leaves out or gives in an unusable form keeps the default theme's value. In
 * the format scheme, by contrast, an unusable entry leaves an empty slot.
 */
#include "parse/package/theme_part.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/xml_fragment.h"
#include "style/default_theme.h"

namespace qp::parse {
namespace {

using testing::fragment;

// Only the background picture test needs this entry, through r:embed="rId1".
const std::vector<model::Relationship> kThemeRels{
    {"rId1", "x/image", "", model::TargetMode::Internal, "ppt/media/image1.png"}};

model::ThemePart theme_of(std::string_view markup) {
  return theme_part_from_tree("ppt/theme/theme1.xml", fragment(markup), kThemeRels);
}

// Wraps colour slots in the elements a theme needs around them, so each case below lists only the
// slot it is about.
std::string scheme_with(std::string_view slots) {
  return "<a:theme><a:themeElements><a:clrScheme>" + std::string(slots) +
         "</a:clrScheme></a:themeElements></a:theme>";
}

TEST(ThemePart, WithoutThemeElementsTheDefaultsStand) {
  auto part = theme_of(R"(<a:theme name="Mine"/>)");
  EXPECT_EQ(part.partPath, "ppt/theme/theme1.xml");
  EXPECT_EQ(part.theme.name, "Mine");
  EXPECT_EQ(part.theme.colorScheme, style::theme_color_scheme_default());
  EXPECT_EQ(part.theme.fontScheme.majorFont.latin, "Calibri Light");
  EXPECT_EQ(part.theme.fontScheme.minorFont.latin, "Calibri");
  EXPECT_TRUE(part.theme.colorMap.empty());
  EXPECT_TRUE(part.formatScheme.fills.empty());
  EXPECT_TRUE(part.backgroundPictures.empty());
  // A missing name gives the default one, but an empty name attribute is kept as empty.
  EXPECT_EQ(theme_of("<a:theme/>").theme.name, "Office Theme");
  EXPECT_EQ(theme_of(R"(<a:theme name=""/>)").theme.name, "");
}

TEST(ThemePart, SchemeSlots) {
  struct Case {
    const char* slots;
    // A pointer to member lets each row say which slot it checks, so one loop serves them all.
    std::string model::ThemeColorScheme::*member;
    const char* expected;
  } cases[] = {
      {R"(<a:dk1><a:sysClr val="windowText" lastClr="1F1F1F"/></a:dk1>)", &model::ThemeColorScheme::dk1, "1F1F1F"},
      {R"(<a:dk1><a:sysClr val="windowText"/></a:dk1>)", &model::ThemeColorScheme::dk1, "000000"},
      {R"(<a:lt1><a:sysClr val="highlight"/></a:lt1>)", &model::ThemeColorScheme::lt1, "0078D7"},
      {R"(<a:dk1><a:sysClr val="appWorkspace"/></a:dk1>)", &model::ThemeColorScheme::dk1, "000000"},
      {R"(<a:lt1><a:sysClr val="WINDOW"/></a:lt1>)", &model::ThemeColorScheme::lt1, "FFFFFF"},
      {R"(<a:dk2><a:sysClr val="window" lastClr=""/></a:dk2>)", &model::ThemeColorScheme::dk2, ""},
      {R"(<a:accent1><a:srgbClr val="4472c4"/></a:accent1>)", &model::ThemeColorScheme::accent1, "4472c4"},
      {R"(<a:accent1><a:srgbClr/></a:accent1>)", &model::ThemeColorScheme::accent1, "4472C4"},
      {R"(<a:accent2><a:schemeClr val="accent1"/></a:accent2>)", &model::ThemeColorScheme::accent2, "ED7D31"},
      {R"(<a:accent3>text<a:srgbClr val="112233"><a:lumMod val="50000"/></a:srgbClr></a:accent3>)",
       &model::ThemeColorScheme::accent3, "112233"},
      {R"(<a:folHlink><a:srgbClr val="1"/></a:folHlink><a:folHlink><a:srgbClr val="2"/></a:folHlink>)",
       &model::ThemeColorScheme::folHlink, "1"},
      {R"(<a:hlink/>)", &model::ThemeColorScheme::hlink, "0563C1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(theme_of(scheme_with(c.slots)).theme.colorScheme.*(c.member), c.expected) << c.slots;
  }
}

TEST(ThemePart, FontsKeepScriptOrder) {
  auto font = theme_parse_font(fragment(R"(<a:majorFont><a:latin typeface="L"/><a:ea typeface=""/>
      <a:font script="Jpan" typeface="A"/><a:font script="Hang" typeface="B"/>
      <a:font script="Jpan" typeface="C"/><a:font script="Arab"/></a:majorFont>)").children);
  EXPECT_EQ(font.latin, "L");
  EXPECT_EQ(font.ea, "");
  EXPECT_EQ(font.cs, "");
  // Scripts keep the position of their first appearance but take the last typeface. Jpan starts as
  // A, Hang adds B, then the second Jpan turns A into C without moving. Arab has no typeface and
  // is dropped.
  EXPECT_EQ(font.fonts, (std::vector<std::pair<std::string, std::string>>{{"Jpan", "C"}, {"Hang", "B"}}));

  auto part = theme_of(R"(<a:theme><a:themeElements><a:fontScheme><a:minorFont><a:latin typeface="M"/>
      </a:minorFont></a:fontScheme></a:themeElements></a:theme>)");
  // Only the minor font is in the markup, so the major font keeps its default.
  EXPECT_EQ(part.theme.fontScheme.majorFont.latin, "Calibri Light");
  EXPECT_EQ(part.theme.fontScheme.minorFont.latin, "M");
}

TEST(ThemePart, FormatSchemeKeepsPositions) {
  auto part = theme_of(R"(<a:theme><a:themeElements><a:fmtScheme>
      <a:fillStyleLst><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>
        <a:pattFill prst="pct5"/><a:noFill/></a:fillStyleLst>
      <a:lnStyleLst><a:ln w="9525"/><a:other/></a:lnStyleLst>
      <a:bgFillStyleLst><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill><a:gradFill/>
        <a:blipFill><a:blip r:embed="rId1"/></a:blipFill></a:bgFillStyleLst>
      </a:fmtScheme></a:themeElements></a:theme>)");
  const auto& fs = part.formatScheme;
  // Entries of these lists are referred to by position, so the pattern fill, which is not read,
  // leaves an empty slot. Dropping it would move noFill from index 2 to index 1.
  ASSERT_EQ(fs.fills.size(), 3u);
  EXPECT_TRUE(fs.fills[0].has_value());
  EXPECT_FALSE(fs.fills[1].has_value());
  EXPECT_EQ(fs.fills[2]->type.text(), "none");
  ASSERT_EQ(fs.lines.size(), 2u);
  EXPECT_TRUE(fs.lines[0].has_value());
  EXPECT_FALSE(fs.lines[1].has_value());
  ASSERT_EQ(fs.backgroundFills.size(), 3u);
  // The picture list runs parallel to the background fills: the blipFill at index 2 has its
  // picture at index 2, with empty slots before it.
  ASSERT_EQ(part.backgroundPictures.size(), 3u);
  EXPECT_FALSE(part.backgroundPictures[0].has_value());
  EXPECT_FALSE(part.backgroundPictures[1].has_value());
  ASSERT_TRUE(part.backgroundPictures[2].has_value());
  EXPECT_EQ(part.backgroundPictures[2]->mediaPartPath, "ppt/media/image1.png");

  auto no_pictures = theme_of(R"(<a:theme><a:themeElements><a:fmtScheme><a:bgFillStyleLst>
      <a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>)");
  EXPECT_EQ(no_pictures.formatScheme.backgroundFills.size(), 1u);
  // With no picture among the background fills, the list is empty and not one empty slot per fill,
  // so check its size before indexing by fill position.
  EXPECT_TRUE(no_pictures.backgroundPictures.empty());
}

TEST(ThemePart, MissingAndMalformedParts) {
  const xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  // The map below holds a span into this string, so the string has to outlive both parse calls.
  const std::string bad = "<a:theme>";
  PartMap map{{"ppt/theme/bad.xml",
               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bad.data()), bad.size())}};
  auto missing = theme_part_parse("ppt/theme/theme9.xml", map, {}, budget);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "missing required PPTX part ppt/theme/theme9.xml");
  auto malformed = theme_part_parse("ppt/theme/bad.xml", map, {}, budget);
  ASSERT_FALSE(malformed.ok());
  // Only the start of the message is compared, which leaves the wording of the XML error detail
  // free to change.
  EXPECT_TRUE(malformed.error().message().starts_with("malformed XML in ppt/theme/bad.xml"));
}

}  // namespace
}  // namespace qp::parse
