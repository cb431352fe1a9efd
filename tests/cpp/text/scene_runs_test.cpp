/*
 * Checks how model runs are resolved for layout: field text is filled in, and link colour,
 * underline and paragraph properties are settled. The helpers build bare model values, and
 * properties left unset must come out unset unless a link supplies a default.
 */
#include "text/scene_runs.h"

#include <gtest/gtest.h>

namespace qp::text {
namespace {

model::TextParagraph paragraph(std::vector<model::TextRun> runs) {
  model::TextParagraph p;
  p.runs = std::move(runs);
  return p;
}

model::TextRun run(std::string text, std::optional<std::string> field_type = std::nullopt) {
  model::TextRun r;
  r.text = std::move(text);
  r.fieldType = std::move(field_type);
  return r;
}

TEST(SceneRuns, SlideNumberFieldsShowTheSlide) {
  std::vector<model::TextParagraph> ps{paragraph({run("<#>", "slidenum"), run("<#>", "SlideNum"), run("x")})};
  auto out = layout_resolve_runs(ps, 12, nullptr);
  EXPECT_EQ(out[0].runs[0].text, "12");
  // The field type is matched with its exact case, so "SlideNum" keeps its placeholder text.
  EXPECT_EQ(out[0].runs[1].text, "<#>");
  EXPECT_EQ(layout_resolve_runs(ps, -3, nullptr)[0].runs[0].text, "-3");
}

TEST(SceneRuns, HyperlinksTakeTheThemeColourAndUnderline) {
  model::RunProperties link;
  link.hyperlinkRelationshipId = std::string("rId4");
  SceneRunStyle s = scene_run_style(link, nullptr);
  EXPECT_EQ(s.color, "#0563C1");
  EXPECT_EQ(s.underline, "sng");
  // Values set on the run win over the link defaults. An underline of "none" counts as set, so it
  // is kept rather than replaced by "sng".
  link.color = model::ColorValue{};
  link.color->rgb = "112233";
  link.underline = "none";
  s = scene_run_style(link, nullptr);
  EXPECT_EQ(s.color, "#112233");
  EXPECT_EQ(s.underline, "none");
  model::RunProperties plain;
  EXPECT_FALSE(scene_run_style(plain, nullptr).color);
  EXPECT_FALSE(scene_run_style(plain, nullptr).underline);
}

TEST(SceneRuns, ParagraphPropertiesAreTheOwnOnes) {
  model::TextParagraph p = paragraph({run("a")});
  p.properties.level = 2;
  auto out = layout_resolve_runs(std::span(&p, 1), 1, nullptr);
  // An alignment that is not set stays empty instead of becoming a default.
  EXPECT_FALSE(out[0].alignment);
  EXPECT_EQ(out[0].level, 2);
  p.properties.alignment = "ctr";
  EXPECT_EQ(layout_resolve_runs(std::span(&p, 1), 1, nullptr)[0].alignment, "ctr");
}

}  // namespace
}  // namespace qp::text
