#include "text/line_breaks.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "layout_fixtures.h"

namespace qp::text {
namespace {

// ICU tailors the number rule of Unicode line breaking: a full stop before a digit, and a
// text-initial hyphen or comma, are read as part of a number and keep their character. The
// conformance file uses the untailored rule; these are the only lines where the two differ.
bool icu_number_tailoring(const std::string& line) {
  return line.rfind("\xC3\x97 002D ", 0) == 0 || line.rfind("\xC3\x97 002C ", 0) == 0 ||
         line.find("002E \xC3\xB7 003") != std::string::npos;
}

// Unicode's own conformance file: every line lists code points with × (no break) or ÷ (break)
// between them. ICU's line iterator must give exactly the ÷ positions, before our filter.
TEST(LineBreaks, UnicodeConformanceFile) {
  std::ifstream in("/usr/share/unicode/auxiliary/LineBreakTest.txt");
  if (!in) GTEST_SKIP() << "unicode-data is not installed";
  std::string line;
  size_t cases = 0, failures = 0, tailored = 0;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::istringstream tokens(line);
    std::string tok, text;
    std::vector<uint32_t> expected;
    while (tokens >> tok) {
      if (tok == "\xC3\xB7") {  // ÷
        if (!text.empty()) expected.push_back(static_cast<uint32_t>(text.size()));
      } else if (tok != "\xC3\x97") {  // ×
        append_utf8(text, static_cast<char32_t>(std::stoul(tok, nullptr, 16)));
      }
    }
    std::vector<uint32_t> got;
    for (auto [p, mandatory] : unicode_line_breaks(text)) got.push_back(p);
    ++cases;
    if (got == expected) continue;
    if (icu_number_tailoring(line)) {
      ++tailored;
    } else if (++failures <= 10) {
      ADD_FAILURE() << "breaks differ for: " << line;
    }
  }
  EXPECT_GT(cases, 7000u);
  EXPECT_EQ(failures, 0u);
  EXPECT_LE(tailored, 30u);
}

TEST(LineBreaks, FilterRefusesBreaksNextToOpenersAndClosers) {
  struct Case {
    const char* text;
    size_t position;
    bool allowed;
  } cases[] = {
      {"(a", 1, false},                      // after an opening parenthesis
      {"a)", 1, false},                      // before a closing one
      {"\xC2\xA3" "5", 2, false},            // after a pound sign
      {"a\xEF\xBC\x81", 1, false},           // before a fullwidth exclamation mark
      {"\xE3\x80\x8C" "a", 3, false},        // after a CJK opening corner bracket
      {"a\xE3\x83\x83", 1, false},           // before the small katakana tsu
      {"a\xE3\x81\xA3", 1, true},            // the small hiragana tsu is not in the set
      {"a b", 2, true},
      {"(", 0, true},                        // the start and the end always pass
      {"(", 1, true},
  };
  for (const Case& c : cases) EXPECT_EQ(line_break_allowed(c.text, c.position), c.allowed) << c.text;
}

TEST(LineBreaks, BreakMapAppliesFilterAndHyphenRule) {
  // "A-1": the hyphen rule adds an allowed break after the hyphen.
  BreakMap m = paragraph_break_map("A-1");
  ASSERT_TRUE(m.count(2));
  EXPECT_FALSE(m.at(2));
  EXPECT_TRUE(m.at(3));  // the end is mandatory
  // Two hyphens before a digit: the second has no alphanumeric before it.
  EXPECT_FALSE(paragraph_break_map("A--1").count(3));
  // A hyphen between letters is left to Unicode line breaking, which allows a break there.
  EXPECT_TRUE(paragraph_break_map("ab-cd").count(3));
  // "word (aside)": the break before "(" survives, none inside.
  m = paragraph_break_map("word (aside)");
  EXPECT_TRUE(m.count(5));
  EXPECT_FALSE(m.count(6));
  // Mandatory breaks enter the map even when a closer follows them.
  for (const char* text : {"a\xE2\x80\xA8)", "a\r.", "a\xE2\x80\xA9)"}) {
    m = paragraph_break_map(text);
    const uint32_t at = text[1] == '\r' ? 2 : 4;
    ASSERT_TRUE(m.count(at)) << text;
    EXPECT_TRUE(m.at(at)) << text;
  }
}

class Segments : public testing::SansStore {
 protected:
};

TEST_F(Segments, TabsAndLineFeedsAreSegmentsOfTheirOwn) {
  LayoutParagraph p = testing::paragraph_of({{"a\tb\nc", style}}, 10);
  auto segs = shape_paragraph_segments(store, p.runs, 1.0f);
  ASSERT_TRUE(segs.ok());
  ASSERT_EQ(segs->size(), 5u);
  const char* texts[] = {"a", "\t", "b", "\n", "c"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ((*segs)[i].text, texts[i]);
  EXPECT_EQ((*segs)[1].start, 11u);
  EXPECT_TRUE((*segs)[1].tab);
  EXPECT_FALSE((*segs)[1].mandatory);
  EXPECT_EQ((*segs)[3].start, 13u);
  EXPECT_EQ((*segs)[3].end, 14u);
  EXPECT_TRUE((*segs)[3].mandatory);
  EXPECT_TRUE((*segs)[1].glyphs.empty());
  EXPECT_EQ((*segs)[1].advance, 0.0f);

  LayoutParagraph lf = testing::paragraph_of({{"\n", style}});
  segs = shape_paragraph_segments(store, lf.runs, 1.0f);
  ASSERT_TRUE(segs.ok());
  ASSERT_EQ(segs->size(), 1u);
  EXPECT_TRUE((*segs)[0].mandatory);
}

TEST_F(Segments, BreaksAreDecidedOnTheJoinedText) {
  RunStyle bold = style;
  bold.bold = true;
  LayoutParagraph p = testing::paragraph_of({{"wo", style}, {"rd next", bold}});
  auto segs = shape_paragraph_segments(store, p.runs, 1.0f);
  ASSERT_TRUE(segs.ok());
  EXPECT_FALSE((*segs)[1].break_after);  // "o" | "r": one word
  EXPECT_EQ((*segs)[2].run_index, 1u);
  EXPECT_TRUE((*segs)[4].break_after);  // the space before "next"
}

TEST_F(Segments, CapitalisedTextStaysInsideItsSourceRange) {
  // "ß" capitalised is "SS": two clusters for one source unit.
  LayoutParagraph p = testing::paragraph_of({{"SS", style}, {"x", style}}, 5);
  p.runs[0].utf16_end = 6;
  p.runs[1].utf16_start = 6;
  auto segs = shape_paragraph_segments(store, p.runs, 1.0f);
  ASSERT_TRUE(segs.ok());
  ASSERT_EQ(segs->size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_GE((*segs)[i].start, 5u);
    EXPECT_LE((*segs)[i].end, 6u);
    for (const PositionedGlyph& g : (*segs)[i].glyphs) EXPECT_EQ(g.cluster, (*segs)[i].start);
  }
  EXPECT_EQ((*segs)[2].start, 6u);
}

TEST_F(Segments, ShapingErrorsEndTheParagraph) {
  RunStyle missing = testing::plain_style(7, 12);
  LayoutParagraph p = testing::paragraph_of({{"ok", style}, {"no", missing}});
  auto segs = shape_paragraph_segments(store, p.runs, 1.0f);
  ASSERT_FALSE(segs.ok());
  EXPECT_EQ(segs.error(), "unknown FontId for this FontStore");
}

}  // namespace
}  // namespace qp::text
