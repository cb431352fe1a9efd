/*
 * Checks how the effective paragraph properties for one paragraph and level are layered. A master
 * list chosen by placeholder kind comes first, followed by presentation defaults for ordinary
 * shapes, then the master, layout and own bodies, and lastly the caller's bullet and text colour.
 * A TextStyleContext carries pointers to these sources, and the tests leave most of them unset to
 * isolate one layer at a time. The objects behind the pointers must outlive the call.
 */
#include "style/text_style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp::style {
namespace {

using model::Bullet;
using model::ParagraphProperties;
using model::Placeholder;
using model::TextBody;
using model::TextStyleSet;

// Alignment serves as a free-text tag here, so the result names the record it came from.
ParagraphProperties aligned(const char* a) {
  ParagraphProperties p;
  p.alignment = a;
  return p;
}

// Nine levels whose alignment names the list and the level ("title0" ... "other8").
std::vector<ParagraphProperties> levels(const std::string& name) {
  std::vector<ParagraphProperties> out;
  for (int i = 0; i < 9; ++i) out.push_back(aligned((name + std::to_string(i)).c_str()));
  return out;
}

Placeholder placeholder(std::optional<std::string> type) {
  Placeholder p;
  p.placeholderType = std::move(type);
  return p;
}

TEST(TextStyle, MasterListByPlaceholderKind) {
  // The three lists are given in the order title, body, other.
  TextStyleSet styles{levels("title"), levels("body"), levels("other")};
  struct Case {
    std::optional<Placeholder> ph;
    uint32_t level;
    const char* expected;
  } cases[] = {
      {placeholder("title"), 0, "title0"},  {placeholder("ctrTitle"), 0, "title0"},
      {placeholder("subTitle"), 0, "body0"}, {placeholder(std::nullopt), 1, "body1"},
      {placeholder("obj"), 4, "body4"},      {placeholder("dt"), 0, "other0"},
      {placeholder("pic"), 2, "other2"},     {std::nullopt, 3, "other3"},
      {placeholder("body"), 12, "body0"},
  };
  // title and ctrTitle read the title list. body, subTitle, obj and a placeholder without a type
  // read the body list. Other kinds such as dt and pic, and shapes with no placeholder, read the
  // other list. Level 12 lies past the nine entries and falls back to entry 0, hence "body0".
  for (const auto& c : cases) {
    TextStyleContext ctx;
    ctx.master_styles = &styles;
    // Null means the shape is not a placeholder, which differs from a placeholder whose type is
    // missing.
    ctx.placeholder = c.ph ? &*c.ph : nullptr;
    EXPECT_EQ(text_style_for_placeholder_level(ctx, 0, c.level, nullptr).alignment, c.expected)
        << c.expected;
  }
  TextStyleSet empty;
  TextStyleContext ctx;
  // Empty lists have no first entry to fall back to, so the result is simply blank.
  ctx.master_styles = &empty;
  EXPECT_EQ(text_style_for_placeholder_level(ctx, 0, 4, nullptr), ParagraphProperties{});
}

TEST(TextStyle, PresentationDefaultsOnlyForOrdinaryShapes) {
  TextStyleSet styles{{}, {}, levels("other")};
  ParagraphProperties def_para;
  def_para.marginLeft = 1;
  def_para.alignment = "defpara";
  // One entry only, so asking for level 3 has to fall back to it.
  std::vector<ParagraphProperties> def_levels{aligned("lvl0")};
  def_levels[0].indent = 2;

  TextStyleContext ctx;
  ctx.master_styles = &styles;
  ctx.default_paragraph = &def_para;
  ctx.default_levels = def_levels;
  ParagraphProperties text_box = text_style_for_placeholder_level(ctx, 0, 3, nullptr);
  EXPECT_EQ(text_box.alignment, "lvl0");  // level beyond the list: its first entry
  // The layers merge field by field: the alignment ends as "lvl0", over both "defpara" and
  // "other3", yet the margin from the default paragraph survives because the level entry leaves it
  // unset.
  EXPECT_EQ(text_box.marginLeft, 1);
  EXPECT_EQ(text_box.indent, 2);

  // The same context with a placeholder must ignore both defaults. The body list is empty, so
  // nothing remains.
  Placeholder body = placeholder("body");
  ctx.placeholder = &body;
  ParagraphProperties placeholder_result = text_style_for_placeholder_level(ctx, 0, 3, nullptr);
  EXPECT_EQ(placeholder_result, ParagraphProperties{});
}

TEST(TextStyle, BodiesMergeInOrderAndOwnParagraphWins) {
  TextStyleSet styles{{}, levels("body"), {}};
  // The left margin is set in three layers, 100 here, 342900 in the layout and 0 in the paragraph,
  // so its value shows how far the merge has gone.
  styles.body[0].marginLeft = 100;
  styles.body[0].defaultRun.emplace();
  styles.body[0].defaultRun->fontSizePt = 32;
  styles.body[0].defaultRun->hyperlinkRelationshipId = std::string("rIdMaster");

  TextBody layout;
  layout.listStyle = std::vector<ParagraphProperties>(9);
  layout.listStyle[0].marginLeft = 342900;
  layout.listStyle[0].defaultRun.emplace();
  layout.listStyle[0].defaultRun->bold = true;
  // Must not reach the result: run merging leaves the hyperlink id alone, so the one from the base
  // record stays.
  layout.listStyle[0].defaultRun->hyperlinkRelationshipId = std::string("rIdLayout");

  TextBody own;
  own.paragraphs.resize(1);
  // Zero is a real value here and has to override the layout's 342900.
  own.paragraphs[0].properties.marginLeft = 0;
  own.paragraphs[0].properties.level = 7;

  Placeholder ph = placeholder("body");
  TextStyleContext ctx;
  ctx.master_styles = &styles;
  ctx.placeholder = &ph;
  ctx.layout_body = &layout;
  EXPECT_EQ(text_style_for_placeholder_level(ctx, 0, 0, nullptr).marginLeft, 342900);
  ctx.own_body = &own;
  ParagraphProperties r = text_style_for_placeholder_level(ctx, 0, 0, nullptr);
  EXPECT_EQ(r.marginLeft, 0);
  EXPECT_EQ(r.level, 0u);  // the base record's level, never merged
  EXPECT_EQ(r.alignment, "body0");
  // The checks below dereference the run, so the test has to stop here if it is missing.
  ASSERT_TRUE(r.defaultRun);
  EXPECT_EQ(r.defaultRun->fontSizePt, 32.0);
  EXPECT_EQ(r.defaultRun->bold, true);
  EXPECT_EQ(r.defaultRun->hyperlinkRelationshipId, "rIdMaster");

  model::ColorValue red;
  red.rgb = "FF0000";
  // No layer sets a run colour, so red in the result can only come from the context.
  ctx.text_color = &red;
  EXPECT_EQ(text_style_for_placeholder_level(ctx, 0, 0, nullptr).defaultRun->color, red);
}

// A body's paragraph is picked by paragraph index first. If that index is out of range, the level
// is used as the index instead: index 2 with level 1 takes paragraph 1. When both are out of
// range, as with 2 and 2, the body contributes nothing.
TEST(TextStyle, SampleParagraphByIndexThenByLevel) {
  TextBody master;
  master.paragraphs.resize(2);
  master.paragraphs[0].properties.alignment = "p0";
  master.paragraphs[1].properties.alignment = "p1";
  Placeholder ph = placeholder("body");
  TextStyleContext ctx;
  ctx.placeholder = &ph;
  ctx.master_body = &master;
  EXPECT_EQ(text_style_for_placeholder_level(ctx, 1, 0, nullptr).alignment, "p1");
  EXPECT_EQ(text_style_for_placeholder_level(ctx, 2, 1, nullptr).alignment, "p1");
  EXPECT_EQ(text_style_for_placeholder_level(ctx, 2, 0, nullptr).alignment, "p0");
  EXPECT_EQ(text_style_for_placeholder_level(ctx, 2, 2, nullptr).alignment, std::nullopt);
}

TEST(TextStyle, RestartOnlyFromTheParagraphsOwnBullet) {
  TextBody layout;
  layout.paragraphs.resize(1);
  // The restart flag is set here on purpose: inherited numbering keeps its scheme and number, but
  // the flag must be cleared.
  layout.paragraphs[0].properties.bullet = Bullet{Bullet::AutoNumber{"arabicPeriod", 5, true}};
  TextBody own;
  own.paragraphs.resize(1);
  Placeholder ph = placeholder("body");
  TextStyleContext ctx;
  ctx.placeholder = &ph;
  ctx.layout_body = &layout;
  ctx.own_body = &own;

  auto bullet_of = [&](const Bullet* override_bullet) {
    // std::get throws if the resolved bullet is not an automatic number, so this helper also
    // checks the kind of bullet.
    return std::get<Bullet::AutoNumber>(text_style_for_placeholder_level(ctx, 0, 0, override_bullet).bullet->value);
  };
  EXPECT_EQ(bullet_of(nullptr), (Bullet::AutoNumber{"arabicPeriod", 5, false}));
  own.paragraphs[0].properties.bullet = Bullet{Bullet::AutoNumber{"arabicPeriod", 5, true}};
  EXPECT_TRUE(bullet_of(nullptr).restart);
  // A number other than 1 on the paragraph's own bullet turns restart on, even though the flag is
  // false. With 1 and a false flag, as in the next case, it stays off.
  own.paragraphs[0].properties.bullet = Bullet{Bullet::AutoNumber{"arabicPeriod", 2, false}};
  EXPECT_TRUE(bullet_of(nullptr).restart);
  own.paragraphs[0].properties.bullet = Bullet{Bullet::AutoNumber{"arabicPeriod", 1, false}};
  EXPECT_FALSE(bullet_of(nullptr).restart);

  Bullet keep{Bullet::AutoNumber{"alphaLcPeriod", 1, false}};
  EXPECT_EQ(bullet_of(&keep), (Bullet::AutoNumber{"alphaLcPeriod", 1, false}));
  // An override follows the same rule as an own bullet: 2 switches restart on, whereas 1 above
  // leaves the flag as given.
  Bullet two{Bullet::AutoNumber{"alphaLcPeriod", 2, false}};
  EXPECT_EQ(bullet_of(&two), (Bullet::AutoNumber{"alphaLcPeriod", 2, true}));
  // A character override does not displace automatic numbering, so the paragraph's own scheme
  // remains.
  Bullet character{Bullet::Character{"•"}};
  EXPECT_EQ(bullet_of(&character).scheme, "arabicPeriod");
}

// Set fields replace the target's value as a whole: tab stops 1 and 2 become just 9 and are not
// appended. The bullet stays because the source has none. The level is never taken over, and run
// effects are dropped even when the source sets them.
TEST(TextStyle, MergeReplacesWholeValues) {
  ParagraphProperties target;
  target.tabStops = std::vector<int64_t>{1, 2};
  target.level = 3;
  target.bullet = Bullet{Bullet::Character{"•"}};
  ParagraphProperties source;
  source.tabStops = std::vector<int64_t>{9};
  source.level = 5;
  source.defaultRun.emplace();
  source.defaultRun->effects.emplace();
  // False is a set value and must be carried into the run that the merge creates in the target.
  source.defaultRun->italic = false;
  paragraph_properties_merge(target, source);
  EXPECT_EQ(target.tabStops, std::vector<int64_t>{9});
  EXPECT_EQ(target.level, 3u);
  EXPECT_EQ(target.bullet, (Bullet{Bullet::Character{"•"}}));
  ASSERT_TRUE(target.defaultRun);
  EXPECT_EQ(target.defaultRun->italic, false);
  EXPECT_EQ(target.defaultRun->effects, std::nullopt);
}

}  // namespace
}  // namespace qp::style
