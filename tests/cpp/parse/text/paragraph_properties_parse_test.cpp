/*
 * Paragraph property markup is read into the model and compared field by field: bullets, spacing,
 * tabs, plain attributes and whole list styles. The helpers read and bullet parse one fragment
 * each, so the cases stay independent of each other. Many cases pin down which of two competing
 * elements decides, and that an unusable value leaves the field unset instead of falling back to
 * the other element. List styles reuse the same properties, one entry for each of nine levels.
 */
#include "parse/text/paragraph_properties_parse.h"

#include <gtest/gtest.h>

#include <string>

#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using model::Bullet;
using model::BulletColor;
using model::BulletFont;
using model::BulletSize;
using model::LineSpacing;
using model::ParagraphProperties;
using testing::fragment;

ParagraphProperties read(const std::string& markup) {
  xml::XmlElement e = fragment(markup);
  return drawing_parse_paragraph_properties(e);
}

std::optional<Bullet> bullet(const std::string& children) {
  return read("<a:pPr>" + children + "</a:pPr>").bullet;
}

TEST(ParagraphPropertiesParse, Bullets) {
  // The explicit "no bullet" wins although the character comes first in the markup.
  EXPECT_EQ(bullet(R"(<a:buChar char="•"/><a:buNone/>)"), Bullet{Bullet::None{}});
  EXPECT_EQ(bullet(R"(<a:buChar char="–"/>)"), Bullet{Bullet::Character{"–"}});
  EXPECT_EQ(bullet(R"(<a:buChar char=""/>)"), Bullet{Bullet::Character{""}});
  // A character bullet without its character is no bullet, even before an auto-number.
  EXPECT_EQ(bullet(R"(<a:buChar/><a:buAutoNum type="alphaLcParenR"/>)"), std::nullopt);
  // Without attributes the numbering falls back to arabicPeriod from 1. The last member tells
  // whether startAt was written at all.
  EXPECT_EQ(bullet("<a:buAutoNum/>"), (Bullet{Bullet::AutoNumber{"arabicPeriod", 1, false}}));
  EXPECT_EQ(bullet(R"(<a:buAutoNum type="romanUcPeriod" startAt="3"/>)"),
            (Bullet{Bullet::AutoNumber{"romanUcPeriod", 3, true}}));
  // An unreadable startAt keeps the start at 1 but still counts as written, hence true; 0 is
  // accepted as it stands.
  EXPECT_EQ(bullet(R"(<a:buAutoNum startAt="x"/>)"), (Bullet{Bullet::AutoNumber{"arabicPeriod", 1, true}}));
  EXPECT_EQ(bullet(R"(<a:buAutoNum startAt="0"/>)"), (Bullet{Bullet::AutoNumber{"arabicPeriod", 0, true}}));
  EXPECT_EQ(bullet(R"(<a:buBlip/>)"), std::nullopt);
  EXPECT_EQ(bullet(""), std::nullopt);
}

TEST(ParagraphPropertiesParse, Spacing) {
  auto ls = [](const std::string& inner) {
    return read("<a:pPr><a:lnSpc>" + inner + "</a:lnSpc></a:pPr>").lineSpacing;
  };
  using T = LineSpacing::Type;
  // Plain percentages are in thousandths of a percent and stored as a factor: 150000 / 100000 =
  // 1.5. The form with a percent sign gives the same kind of factor, so "90%" is 0.9.
  EXPECT_EQ(ls(R"(<a:spcPct val="150000"/>)"), (LineSpacing{T::Percent, 1.5}));
  EXPECT_EQ(ls(R"(<a:spcPct val="90%"/>)"), (LineSpacing{T::Percent, 0.9}));
  EXPECT_EQ(ls(R"(<a:spcPct val="13200000"/>)"), (LineSpacing{T::Percent, 132.0}));
  // 13200000 is the largest percentage accepted; one more makes the spacing unset, not clamped.
  EXPECT_EQ(ls(R"(<a:spcPct val="13200001"/>)"), std::nullopt);
  EXPECT_EQ(ls(R"(<a:spcPct val="-1"/>)"), std::nullopt);
  // Points are in hundredths, so 1200 is 12. Values out of range or with a fraction are refused.
  EXPECT_EQ(ls(R"(<a:spcPts val="1200"/>)"), (LineSpacing{T::Points, 12.0}));
  EXPECT_EQ(ls(R"(<a:spcPts val="158401"/>)"), std::nullopt);
  EXPECT_EQ(ls(R"(<a:spcPts val="1.5"/>)"), std::nullopt);
  // spcPct decides alone, even when it is unusable.
  EXPECT_EQ(read(R"(<a:pPr><a:spcBef><a:spcPct/><a:spcPts val="600"/></a:spcBef></a:pPr>)").spaceBefore,
            std::nullopt);
  EXPECT_EQ(read(R"(<a:pPr><a:spcAft><a:spcPts val="600"/></a:spcAft></a:pPr>)").spaceAfter,
            (LineSpacing{T::Points, 6.0}));
}

TEST(ParagraphPropertiesParse, BulletFontColorSize) {
  ParagraphProperties pp = read(R"(<a:pPr><a:buFontTx/><a:buFont typeface="Wingdings"/>
      <a:buClr><a:hslClr/><a:srgbClr val="00FF00"/></a:buClr><a:buSzPct val="150000"/></a:pPr>)");
  // Following the text's font wins over the named typeface beside it.
  EXPECT_EQ(pp.bulletFont, BulletFont{BulletFont::FollowText{}});
  ASSERT_TRUE(pp.bulletColor);
  model::ColorValue green;
  green.rgb = "00FF00";
  // The first colour element, without usable values, is passed over and the next one is taken.
  EXPECT_EQ(pp.bulletColor, BulletColor{BulletColor::Color{green}});
  EXPECT_EQ(pp.bulletSize, BulletSize{BulletSize::Percent{1.5}});

  EXPECT_EQ(read(R"(<a:pPr><a:buFont typeface="Wingdings"/></a:pPr>)").bulletFont,
            BulletFont{BulletFont::Typeface{"Wingdings"}});
  EXPECT_EQ(read(R"(<a:pPr><a:buFont pitchFamily="2"/></a:pPr>)").bulletFont, std::nullopt);
  EXPECT_EQ(read(R"(<a:pPr><a:buClrTx/></a:pPr>)").bulletColor, BulletColor{BulletColor::FollowText{}});
  EXPECT_EQ(read(R"(<a:pPr><a:buClr/></a:pPr>)").bulletColor, std::nullopt);

  struct Case {
    const char* children;
    std::optional<BulletSize> expected;
  } sizes[] = {
      {"<a:buSzTx/>", BulletSize{BulletSize::FollowText{}}},
      {R"(<a:buSzPct val="25000"/>)", BulletSize{BulletSize::Percent{0.25}}},
      {R"(<a:buSzPct val="20000"/>)", std::nullopt},
      {R"(<a:buSzPct val="400001"/>)", std::nullopt},
      // An unusable percentage does not fall back to points.
      {R"(<a:buSzPct val="x"/><a:buSzPts val="1400"/>)", std::nullopt},
      {R"(<a:buSzPts val="99"/>)", std::nullopt},
      {R"(<a:buSzPts val="1400"/>)", BulletSize{BulletSize::Points{14.0}}},
      {R"(<a:buSzPts val="400000"/>)", BulletSize{BulletSize::Points{4000.0}}},
      {R"(<a:buSzPts val="400001"/>)", std::nullopt},
  };
  // Percent sizes become factors, so 25000 gives 0.25, and point sizes are in hundredths, so 1400
  // gives 14. Values beyond either end, such as 20000 percent units or 99 point units, leave the
  // size unset.
  for (const auto& c : sizes)
    EXPECT_EQ(read(std::string("<a:pPr>") + c.children + "</a:pPr>").bulletSize, c.expected) << c.children;
}

TEST(ParagraphPropertiesParse, AttributesAndTabs) {
  ParagraphProperties pp = read(
      R"(<a:pPr algn="ctr" lvl="12" marL="-5" marR="7" indent="-342900" defTabSz="914400" rtl="1">
           <a:tabLst><a:tab pos="914400" algn="l"/><a:tab pos="457200"/><a:tab pos="914400"/>
             <a:tab pos="1371600" algn="ctr"/><a:tab pos="-1"/><a:tab/></a:tabLst>
           <a:defRPr sz="2000"/></a:pPr>)");
  EXPECT_EQ(pp.alignment, "ctr");
  // The level is kept as written, even beyond the nine levels of a list style, so it must be
  // checked before it is used as an index.
  EXPECT_EQ(pp.level, 12u);
  EXPECT_EQ(pp.marginLeft, -5);
  EXPECT_EQ(pp.marginRight, 7);
  EXPECT_EQ(pp.indent, -342900);
  EXPECT_EQ(pp.defaultTabSize, 914400);
  EXPECT_EQ(pp.rtl, true);
  // Left tabs remain, sorted and without the repeated 914400; a tab without an alignment counts as
  // left. The centred tab, the negative position and the tab without a position are dropped.
  EXPECT_EQ(pp.tabStops, (std::vector<int64_t>{457200, 914400}));
  ASSERT_TRUE(pp.defaultRun);
  EXPECT_EQ(pp.defaultRun->fontSizePt, 20.0);

  ParagraphProperties other = read(R"(<a:pPr lvl="-1" defTabSz="0" rtl="off" algn=""><a:tabLst/></a:pPr>)");
  // A negative level becomes 0, but a default tab size of 0 is dropped. For rtl, "off" is not
  // understood and stays unset, while "0" is a real false.
  EXPECT_EQ(other.level, 0u);
  EXPECT_EQ(other.defaultTabSize, std::nullopt);
  EXPECT_EQ(other.rtl, std::nullopt);
  EXPECT_EQ(other.alignment, "");
  EXPECT_EQ(other.tabStops, std::vector<int64_t>{});
  EXPECT_EQ(read(R"(<a:pPr rtl="0"/>)").rtl, false);
  EXPECT_EQ(drawing_parse_paragraph_properties(xml::XmlElement::empty()), ParagraphProperties{});
}

TEST(ParagraphPropertiesParse, TabStopsKeepTheSmallest64) {
  std::string tabs;
  // The tabs come in falling order, so stopping after the first 64 would keep 70000 down to 7000.
  // The right result is 1000 to 64000.
  for (int i = 70; i >= 1; --i) tabs += "<a:tab pos=\"" + std::to_string(i * 1000) + "\"/>";
  xml::XmlElement list = fragment("<a:tabLst>" + tabs + "</a:tabLst>");
  std::vector<int64_t> stops = drawing_collect_tab_stops(list.children);
  ASSERT_EQ(stops.size(), 64u);
  EXPECT_EQ(stops.front(), 1000);
  EXPECT_EQ(stops.back(), 64000);
}

TEST(ParagraphPropertiesParse, ListStyles) {
  xml::XmlElement only3 = fragment(R"(<a:lstStyle><a:lvl3pPr marL="100"/></a:lstStyle>)");
  auto levels = drawing_parse_list_style(only3);
  // One known level is enough to produce all nine entries; level 3 sits at index 2 and the others
  // keep default properties.
  ASSERT_EQ(levels.size(), 9u);
  EXPECT_EQ(levels[2].marginLeft, 100);
  for (size_t i : {0u, 1u, 3u, 8u}) EXPECT_EQ(levels[i], ParagraphProperties{}) << i;

  for (const char* markup : {R"(<a:lstStyle><a:defPPr marL="1"/></a:lstStyle>)",
                             R"(<a:lstStyle><a:lvl0pPr/><a:lvl10pPr/><a:lvlpPr/><a:lvlxpPr/></a:lstStyle>)",
                             "<a:lstStyle/>"}) {
    xml::XmlElement e = fragment(markup);
    // Default paragraph properties and names without a level from 1 to 9 do not count, so the
    // result is empty and not nine blank entries.
    EXPECT_TRUE(drawing_parse_list_style(e).empty()) << markup;
  }
  EXPECT_TRUE(drawing_parse_list_style(xml::XmlElement::empty()).empty());

  // Later elements for a level replace earlier ones; "+9" names level 9; lvl is the element's own.
  xml::XmlElement repeated = fragment(
      R"(<p:bodyStyle><a:lvl1pPr marL="1"/><a:lvl1pPr marL="2" lvl="4"/></p:bodyStyle>)");
  // A plus sign is not allowed in an XML name, so these two elements are added by hand instead of
  // being parsed.
  repeated = std::move(repeated).with_child(xml::XmlElement("a:lvl+9pPr").with_attribute("algn", "r"))
                 .with_child(xml::XmlElement("a:lvl+pPr").with_attribute("algn", "l"));
  levels = drawing_parse_list_style(repeated);
  ASSERT_EQ(levels.size(), 9u);
  EXPECT_EQ(levels[0].marginLeft, 2);
  // The level comes from the element's lvl attribute, not from its place in the list, so entry 0
  // can carry level 4.
  EXPECT_EQ(levels[0].level, 4u);
  // The element with a bare "+" and no digit must not overwrite what "+9" stored.
  EXPECT_EQ(levels[8].alignment, "r");
}

}  // namespace
}  // namespace qp::parse
