/*
 * Checks how scene paragraphs become laid-out ones. Tests set paragraph properties on the
 * fixture's own body, pass scene paragraphs through body() or one(), and read the resulting runs,
 * offsets, tabs and bullets. The layout finds those properties through pointers in sources, so a
 * test can change them between calls and see the next result differ. Run styles are also resolved
 * directly, without a paragraph.
 */
#include "text/text_body_layout.h"

#include <gtest/gtest.h>

#include "layout_fixtures.h"

namespace qp::text {
namespace {

class TextBody : public testing::SansStore {
 protected:
  static SceneParagraph para(std::string text, SceneRunStyle s = {}) {
    SceneParagraph p;
    p.runs.push_back({std::move(s), std::move(text)});
    return p;
  }
  Result<LayoutBody, LayoutError> body(std::vector<SceneParagraph> ps) {
    return layout_text_body(store, nullptr, std::move(ps), sources, log);
  }
  LayoutParagraph one(SceneParagraph p) {
    auto r = body({std::move(p)});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? r->paragraphs.at(0) : LayoutParagraph{};
  }
  FontSubstitutionLog log;
  model::TextBody own;
  TextBodySources sources{{}, &own};
};

TEST_F(TextBody, LimitsComeFirstInOrder) {
  std::vector<SceneParagraph> many(20001);
  auto r = body(many);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "render resource limit exceeded: more than 20000 text paragraphs");
  many.resize(20000);
  EXPECT_TRUE(body(many).ok());
  // This is paragraph 20001, so two limits are passed at once; the message shows that text bytes
  // are checked before the paragraph count.
  many.push_back(para(std::string(4194305, 'x')));
  EXPECT_EQ(body(many).error().text, "text exceeds 4194304 bytes");
  SceneParagraph runs;
  runs.runs.resize(100001);
  EXPECT_EQ(body({runs}).error().text, "more than 100000 text runs");
  EXPECT_TRUE(body({}).ok());
}

TEST_F(TextBody, SmallCapitalsSplitIntoPieces) {
  SceneRunStyle s;
  s.caps = model::TextCaps::Small;
  s.font_size_pt = 20;
  LayoutParagraph p = one(para("Hello World", s));
  ASSERT_EQ(p.runs.size(), 4u);
  // Lowercase letters become capitals at 0.8 of the size, 20 to 16, while the metrics size stays
  // 20. The space joins the capital after it, so " W" starts at 5 and "ORLD" at 7.
  const char* texts[] = {"H", "ELLO", " W", "ORLD"};
  const uint32_t starts[] = {0, 1, 5, 7};
  const float sizes[] = {20, 16, 20, 16};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p.runs[i].text, texts[i]);
    EXPECT_EQ(p.runs[i].utf16_start, starts[i]);
    EXPECT_FLOAT_EQ(p.runs[i].style.size_pt, sizes[i]);
    EXPECT_FLOAT_EQ(p.runs[i].style.metrics_size_pt, 20.0f);
  }
  // A capital that lengthens its text keeps later pieces at their source offsets.
  p = one(para("stra\xC3\x9F" "eX", s));
  ASSERT_EQ(p.runs.size(), 2u);
  EXPECT_EQ(p.runs[0].text, "STRASSE");
  // The sharp s becomes SS, so seven letters stand for six source units; the end is 6, not 7, and
  // X starts there.
  EXPECT_EQ(p.runs[0].utf16_end, 6u);
  EXPECT_EQ(p.runs[1].utf16_start, 6u);
}

TEST_F(TextBody, CapitalsFollowTheLanguage) {
  SceneRunStyle s;
  s.caps = model::TextCaps::All;
  own.paragraphs.resize(1);
  own.paragraphs[0].properties.defaultRun = model::RunProperties{};
  own.paragraphs[0].properties.defaultRun->language = "tr-TR";
  // Turkish turns i into the dotted capital U+0130. The language comes from the paragraph's
  // default run, as the scene run sets none.
  EXPECT_EQ(one(para("i", s)).runs[0].text, "\xC4\xB0");
  own.paragraphs[0].properties.defaultRun->language = "en-US";
  EXPECT_EQ(one(para("i", s)).runs[0].text, "I");
}

TEST_F(TextBody, RightToLeftParagraphsSplitByDirection) {
  own.paragraphs.resize(1);
  const std::string text = "abc \xD7\xA9\xD7\x9C\xD7\x9D def";
  LayoutParagraph plain = one(para(text));
  EXPECT_EQ(plain.runs.size(), 1u);
  own.paragraphs[0].properties.rtl = true;
  LayoutParagraph p = one(para(text));
  // Offsets count UTF-16 units, not bytes: "abc " takes 4 and the three Hebrew letters with their
  // space 4 more, so "def" starts at 8.
  ASSERT_EQ(p.runs.size(), 3u);
  EXPECT_EQ(p.runs[0].text, "abc ");
  EXPECT_EQ(p.runs[1].text, "\xD7\xA9\xD7\x9C\xD7\x9D ");
  EXPECT_EQ(p.runs[1].utf16_start, 4u);
  EXPECT_EQ(p.runs[2].utf16_start, 8u);
}

TEST_F(TextBody, RunStyleFallbacks) {
  // A missing, zero or negative size falls back to 18 and 5000 is cut to 4096. Six hex digits are
  // kept as written, with or without #; five digits give black.
  struct Case {
    std::optional<double> size;
    std::optional<std::string> color;
    float size_pt;
    const char* color_out;
  } cases[] = {
      {std::nullopt, std::nullopt, 18, "#000000"}, {0.0, "#12abEF", 18, "#12abEF"}, {-5.0, "12ABEF", 18, "12ABEF"},
      {5000.0, "#12345", 4096, "#000000"},
  };
  for (const Case& c : cases) {
    SceneRunStyle s;
    s.font_size_pt = c.size;
    s.color = c.color;
    auto st = resolve_run_style(store, nullptr, s, std::nullopt, log);
    ASSERT_TRUE(st.ok());
    EXPECT_FLOAT_EQ(st->size_pt, c.size_pt);
    EXPECT_EQ(st->color, c.color_out);
  }
  SceneRunStyle sup;
  sup.font_size_pt = 20;
  sup.baseline_pct = 30;
  auto st = resolve_run_style(store, nullptr, sup, std::nullopt, log);
  // At 20 pt the raised run shrinks to 0.58 of its size, 11.6. The shift is 30% of the full 20 pt,
  // 6 pt, which is 8 px at 96 px per 72 pt.
  EXPECT_FLOAT_EQ(st->size_pt, 11.6f);
  EXPECT_FLOAT_EQ(st->baseline_shift_px, 8.0f);
  EXPECT_EQ(st->font_family, "Liberation Sans");
  FontStore empty{2};
  EXPECT_EQ(resolve_run_style(empty, nullptr, sup, std::nullopt, log).error(), LayoutError::no_font());
}

TEST_F(TextBody, TabStopsMarginsAndAlignment) {
  own.paragraphs.resize(1);
  model::ParagraphProperties& pp = own.paragraphs[0].properties;
  // 9525 EMU make one pixel. A first line hanging 36 px left of a 36 px margin gets a tab stop at
  // the margin, and explicit stops are merged with it in rising order.
  pp.indent = -36 * 9525;
  pp.marginLeft = 36 * 9525;
  EXPECT_EQ(one(para("x")).tab_stops, std::vector<float>{36});
  pp.tabStops = std::vector<int64_t>{96 * 9525, 48 * 9525};
  EXPECT_EQ(one(para("x")).tab_stops, (std::vector<float>{36, 48, 96}));
  EXPECT_EQ(one(para("x")).default_tab_size, 96.0f);
  pp.defaultTabSize = 0;
  EXPECT_EQ(one(para("x")).default_tab_size, 96.0f);
  // "just" and "dist" share alignment 3, but only the first sets justify; an unknown word such as
  // "justify" falls back to 0.
  struct Case {
    const char* align;
    uint8_t alignment;
    bool justify;
  } cases[] = {{"r", 2, false}, {"ctr", 1, false}, {"just", 3, true}, {"dist", 3, false}, {"justify", 0, false}};
  for (const Case& c : cases) {
    SceneParagraph sp = para("x");
    sp.alignment = c.align;
    LayoutParagraph p = one(sp);
    EXPECT_EQ(p.alignment, c.alignment) << c.align;
    EXPECT_EQ(p.justify, c.justify) << c.align;
  }
}

TEST_F(TextBody, EmptyParagraphsTakeEndProperties) {
  model::TextBody layout;
  layout.paragraphs.resize(1);
  layout.paragraphs[0].endProperties = model::RunProperties{};
  layout.paragraphs[0].endProperties->fontSizePt = 30;
  sources.layout_body = &layout;
  own.paragraphs.resize(1);
  SceneParagraph empty;
  // The paragraph has no runs, yet one empty run comes out to carry the size. The layout body's 30
  // holds until the paragraph's own end properties give 24.
  EXPECT_FLOAT_EQ(one(empty).runs.at(0).style.size_pt, 30.0f);
  own.paragraphs[0].endProperties = model::RunProperties{};
  own.paragraphs[0].endProperties->fontSizePt = 24;
  LayoutParagraph p = one(empty);
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_EQ(p.runs[0].text, "");
  EXPECT_FLOAT_EQ(p.runs[0].style.size_pt, 24.0f);
}

TEST_F(TextBody, SymbolBulletsAndBulletSizes) {
  EXPECT_EQ(symbol_bullet_text("\xC2\xA7", *symbol_font_class(" WingDings ")), "\xE2\x96\xAA");
  EXPECT_EQ(symbol_bullet_text("z", 0), "\xE2\x80\xA2");
  EXPECT_FALSE(symbol_font_class("Calibri"));
  own.paragraphs.resize(1);
  model::ParagraphProperties& pp = own.paragraphs[0].properties;
  pp.bullet = model::Bullet{model::Bullet::Character{"\xC2\xA7"}};
  pp.bulletFont = model::BulletFont{model::BulletFont::Typeface{"Wingdings"}};
  SceneRunStyle s;
  s.font_size_pt = 20;
  LayoutParagraph p = one(para("x", s));
  EXPECT_EQ(p.bullet_text, "\xE2\x96\xAA");
  // The bullet was translated to a Unicode character, so the symbol font must not be logged as a
  // family that was substituted.
  for (const FontSubstitution& sub : log.substitutions) EXPECT_NE(sub.requested_family, "Wingdings");
  pp.bulletFont = model::BulletFont{model::BulletFont::Typeface{"Calibri"}};
  EXPECT_EQ(one(para("x", s)).bullet_text, "\xC2\xA7");
  // Percent holds a factor: 1.5 times the 20 pt text is 30. Points do not depend on the text size
  // and are raised to at least 1.
  struct Case {
    model::BulletSize size;
    float pt;
  } cases[] = {{{model::BulletSize::Percent{1.5}}, 30}, {{model::BulletSize::Points{1000}}, 1000},
               {{model::BulletSize::Points{0.1}}, 1}};
  for (const Case& c : cases) {
    pp.bulletSize = c.size;
    EXPECT_FLOAT_EQ(one(para("x", s)).bullet_style->size_pt, c.pt);
  }
  // Without text no label is given and the counters stay.
  pp.bullet = model::Bullet{model::Bullet::AutoNumber{"arabicPeriod", 1, false}};
  auto r = body({para(""), para("a"), para("b")});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->paragraphs[0].bullet_text);
}

TEST_F(TextBody, AutofitReductionIsClamped) {
  struct Case {
    std::optional<double> reduction;
    float stored;
  } cases[] = {{1.5, 0.9f}, {-1.0, 0.0f}, {0.2, 0.2f}, {std::nullopt, 0.0f}};
  for (const Case& c : cases) {
    // The reduction is held between 0 and 0.9, a missing one counts as 0, and the body's single
    // value reaches both paragraphs.
    own.autofit = model::TextAutofit{model::TextAutofit::Type::Normal, std::nullopt, c.reduction};
    auto r = body({para("a"), para("b")});
    ASSERT_TRUE(r.ok());
    for (const LayoutParagraph& p : r->paragraphs) EXPECT_FLOAT_EQ(p.line_spacing_reduction, c.stored);
  }
}

}  // namespace
}  // namespace qp::text
