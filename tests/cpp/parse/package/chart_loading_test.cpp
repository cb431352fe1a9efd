/*
 * Checks which charts get loaded from a package, in what order and with which theme. A fixture
 * holds slides, layouts, masters, themes and relationships in memory, and each test adds chart
 * frames, then calls load and compares pairs of chart path and theme path. The theme is found by
 * following slide to layout to master to theme. Chart content is not examined here, because a
 * small callback replaces the real chart parser.
 */
#include "parse/package/chart_loading.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qp::parse {
namespace {

// Accepts any root whose local name is chartSpace and ignores its children and the theme.
// Returning nullopt for another root is how a part is rejected as not being a chart.
std::optional<model::ChartSpace> any_chart_space(const xml::XmlElement& root, const model::Theme&) {
  if (root.local_name() != "chartSpace") return std::nullopt;
  return model::ChartSpace{};
}

// The frame carries just the relationship id, so the loader has to resolve it against the
// relationships of the part that owns the shape.
model::ShapeNode chart_node(std::string rel_id) {
  model::GraphicFrame frame;
  frame.data.value = model::GraphicFrameData::ChartRef{std::move(rel_id), std::nullopt};
  return model::ShapeNode(std::move(frame));
}

model::ShapeNode group_of(std::vector<model::ShapeNode> members) {
  model::GroupShape g;
  g.children = std::move(members);
  return model::ShapeNode(std::move(g));
}

// The empty string is the raw target; the last field is the resolved part path, which is what the
// loader looks up in the package.
model::Relationship chart_rel(std::string id, std::string target) {
  return {std::move(id), "http://x/chart", "", model::TargetMode::Internal, std::move(target)};
}

// A package with two layouts under two masters and themes, and charts on slides and a master.
struct Fixture {
  std::map<std::string, std::string, std::less<>> content;
  std::vector<model::Slide> slides;
  std::vector<model::SlideLayout> layouts;
  std::vector<model::SlideMaster> masters;
  std::vector<model::ThemePart> themes;
  model::RelationshipMap rels;
  xml::ParseLimits limits;

  // Builds two separate chains, l1 to m1 to t1 and l2 to m2 to t2, so the layout given to a slide
  // decides its theme.
  Fixture() {
    themes.resize(2);
    themes[0].partPath = "t1";
    themes[1].partPath = "t2";
    masters.resize(2);
    masters[0].partPath = "m1";
    masters[0].themePartPath = "t1";
    masters[1].partPath = "m2";
    masters[1].themePartPath = "t2";
    layouts.resize(2);
    layouts[0].partPath = "l1";
    layouts[0].masterPartPath = "m1";
    layouts[1].partPath = "l2";
    layouts[1].masterPartPath = "m2";
    for (const char* chart : {"c1.xml", "c2.xml", "c3.xml"}) content[chart] = "<c:chartSpace/>";
  }

  // The returned reference points into the slides vector and may dangle after the next add_slide,
  // so do not keep it across calls.
  model::Slide& add_slide(std::string path, std::string layout, std::vector<model::ShapeNode> shapes) {
    model::Slide s;
    s.partPath = std::move(path);
    s.layoutPartPath = std::move(layout);
    s.shapes = std::move(shapes);
    slides.push_back(std::move(s));
    return slides.back();
  }

  std::vector<model::ChartPart> load() {
    // The map is rebuilt on each call, so a test may change content or limits and load again. Its
    // spans view the strings owned by content, which must stay unchanged while the loader runs.
    PartMap map;
    for (const auto& [name, text] : content) {
      map[name] = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    return package_load_charts({map, slides, layouts, masters, themes, rels, limits}, &any_chart_space);
  }
};

std::vector<std::pair<std::string, std::string>> summary(const std::vector<model::ChartPart>& charts) {
  std::vector<std::pair<std::string, std::string>> out;
  // A chart without a theme part shows as "-".
  for (const auto& c : charts) out.emplace_back(c.partPath, c.themePartPath.value_or("-"));
  return out;
}

TEST(ChartLoading, OneChartPerChartAndTheme) {
  Fixture f;
  f.add_slide("s1", "l1", {chart_node("rId1")});
  f.add_slide("s2", "l1", {chart_node("rId1")});
  f.add_slide("s3", "l2", {chart_node("rId1")});
  // All three slides use c1.xml. The first two share theme t1 and give one entry; the third
  // reaches t2 and gives a second entry for the same part.
  for (const char* s : {"s1", "s2", "s3"}) f.rels[s] = {chart_rel("rId1", "c1.xml")};
  EXPECT_EQ(summary(f.load()), (std::vector<std::pair<std::string, std::string>>{
                                   {"c1.xml", "t1"}, {"c1.xml", "t2"}}));
}

TEST(ChartLoading, SlidesFirstThenLayoutsThenMastersAndNestedGroups) {
  Fixture f;
  // The master's chart is set up before the slide's but is expected last. It is resolved through
  // m2's own relationships and takes theme t2 directly from that master.
  f.masters[1].shapes = {chart_node("rId9")};
  f.rels["m2"] = {chart_rel("rId9", "c3.xml")};
  // Shapes are walked depth first in document order, so the chart two groups deep precedes its
  // later sibling.
  f.add_slide("s1", "l1", {group_of({group_of({chart_node("rId2")})}), chart_node("rId1")});
  f.rels["s1"] = {chart_rel("rId1", "c1.xml"), chart_rel("rId2", "c2.xml")};
  EXPECT_EQ(summary(f.load()), (std::vector<std::pair<std::string, std::string>>{
                                   {"c2.xml", "t1"}, {"c1.xml", "t1"}, {"c3.xml", "t2"}}));
}

TEST(ChartLoading, SkipsBadReferencesAndUnreadableParts) {
  Fixture f;
  f.content["bad.xml"] = "<c:chartSpace>";
  f.content["nochart.xml"] = "<c:other/>";
  // Six of the seven references fail, each for its own reason: wrong relationship type, external
  // target, absent part, malformed XML, wrong root and an id with no relationship. A failure skips
  // that chart and the walk goes on to rOk.
  f.add_slide("s1", "l1",
              {chart_node("rImg"), chart_node("rExt"), chart_node("rMissing"), chart_node("rBad"),
               chart_node("rNo"), chart_node("rNone"), chart_node("rOk")});
  f.rels["s1"] = {
      {"rImg", "http://x/image", "", model::TargetMode::Internal, "c1.xml"},
      {"rExt", "http://x/chart", "http://c", model::TargetMode::External, std::nullopt},
      chart_rel("rMissing", "absent.xml"),
      chart_rel("rBad", "bad.xml"),
      chart_rel("rNo", "nochart.xml"),
      chart_rel("rOk", "c2.xml"),
  };
  EXPECT_EQ(summary(f.load()), (std::vector<std::pair<std::string, std::string>>{{"c2.xml", "t1"}}));
}

TEST(ChartLoading, WithoutThemesTheBuiltInThemeIsUsed) {
  Fixture f;
  // The masters still name t1 and t2, but with no such theme the chart loads with an empty theme
  // path instead of being dropped.
  f.themes.clear();
  f.add_slide("s1", "l1", {chart_node("rId1")});
  f.rels["s1"] = {chart_rel("rId1", "c1.xml")};
  EXPECT_EQ(summary(f.load()), (std::vector<std::pair<std::string, std::string>>{{"c1.xml", "-"}}));
}

TEST(ChartLoading, ChartsShareTheEventAllowanceButNotTheOtherLimits) {
  Fixture f;
  f.content["c1.xml"] = "<c:chartSpace><a/><a/><a/></c:chartSpace>";  // 6 events with the end
  f.add_slide("s1", "l1", {chart_node("rId1"), chart_node("rId2"), chart_node("rId3")});
  f.rels["s1"] = {chart_rel("rId1", "c1.xml"), chart_rel("rId2", "c2.xml"), chart_rel("rId3", "c3.xml")};
  f.limits.max_xml_events = 8;  // c1 uses 6, c2 ("<c:chartSpace/>" and the end) 2, c3 none left
  EXPECT_EQ(summary(f.load()), (std::vector<std::pair<std::string, std::string>>{
                                   {"c1.xml", "t1"}, {"c2.xml", "t1"}}));
  // Resetting restores the default event limit, so the byte limit is tested alone.
  f.limits = {};
  // The long chart has 41 bytes and the short ones 15 each. Two short ones total 30, so a limit
  // shared between charts would refuse c3 as well.
  f.limits.max_xml_bytes = 20;  // per chart: only the long chart is refused
  EXPECT_EQ(summary(f.load()), (std::vector<std::pair<std::string, std::string>>{
                                   {"c2.xml", "t1"}, {"c3.xml", "t1"}}));
}

}  // namespace
}  // namespace qp::parse
