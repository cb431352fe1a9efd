/*
 * Checks how paragraph bullets become list labels. The sequence tests describe a body as a list of
 * Para and pass it to labels(), which runs one AutoNumberCounters over it in order, so a label
 * depends on the paragraphs before it. The other tests set the counters directly, try one scheme
 * at a time, or call the letter and roman functions on their own.
 */
#include "style/auto_number.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp::style {
namespace {

using model::Bullet;

std::optional<Bullet> num(const char* scheme, uint32_t start = 1, bool restart = false) {
  return Bullet{Bullet::AutoNumber{scheme, start, restart}};
}

// The defaults describe a top-level paragraph with text, so a case spells out only what differs:
// {num("arabicPeriod"), 0, false} is an empty paragraph.
struct Para {
  std::optional<Bullet> bullet;
  uint32_t level = 0;
  bool has_text = true;
};

// The label texts of a body: number and character texts, "-" for no label, "?n" for unsupported.
std::vector<std::string> labels(const std::vector<Para>& paras) {
  // Made anew on each call, so no numbering carries over from one expectation to the next.
  AutoNumberCounters counters;
  std::vector<std::string> out;
  for (const Para& p : paras) {
    ListLabel label = counters.next_label(p.bullet, p.level, p.has_text);
    if (auto* n = std::get_if<ListLabel::Number>(&label.value)) out.push_back(n->text);
    else if (auto* c = std::get_if<ListLabel::Character>(&label.value)) out.push_back(c->text);
    else if (auto* u = std::get_if<ListLabel::Unsupported>(&label.value)) out.push_back("?" + std::to_string(u->number));
    else out.push_back("-");
  }
  return out;
}

using V = std::vector<std::string>;

TEST(AutoNumber, SequencesAcrossLevels) {
  // The empty paragraph shows no label and uses up no number, so the next one is 2 and not 3.
  EXPECT_EQ(labels({{num("arabicPeriod")}, {num("arabicPeriod"), 0, false}, {num("arabicPeriod")},
                    {num("arabicPeriod")}}),
            (V{"1.", "-", "2.", "3."}));
  // The deeper level counts on its own, and returning to level 0 ends its sequence: after "2." it
  // begins at "a)" again.
  EXPECT_EQ(labels({{num("arabicPeriod")}, {num("alphaLcParenR"), 1}, {num("alphaLcParenR"), 1},
                    {num("arabicPeriod")}, {num("alphaLcParenR"), 1}}),
            (V{"1.", "a)", "b)", "2.", "a)"}));
  // A paragraph without a bullet at the same level ends the sequence; a scheme change continues it.
  EXPECT_EQ(labels({{num("arabicPeriod")}, {num("romanLcPlain")}, {std::nullopt}, {num("arabicPeriod")}}),
            (V{"1.", "ii", "-", "1."}));
  // A character bullet shows and ends the sequence; one of spaces shows nothing.
  EXPECT_EQ(labels({{num("arabicPeriod")}, {Bullet{Bullet::Character{"•"}}}, {num("arabicPeriod")},
                    {Bullet{Bullet::Character{" \u00a0"}}}, {Bullet{Bullet::None{}}}}),
            (V{"1.", "•", "1.", "-", "-"}));
  // Levels above 8 share slot 8.
  EXPECT_EQ(labels({{num("arabicPlain"), 12}, {num("arabicPlain"), 8}}), (V{"1", "2"}));
}

TEST(AutoNumber, StartsAndRestarts) {
  // A restart at 5 takes effect once. The next paragraph with the same start and restart goes on
  // to 6, and one without a restart to 7.
  EXPECT_EQ(labels({{num("arabicPeriod")}, {num("arabicPeriod")}, {num("arabicPeriod", 5, true)},
                    {num("arabicPeriod", 5, true)}, {num("arabicPeriod")}}),
            (V{"1.", "2.", "5.", "6.", "7."}));
  EXPECT_EQ(labels({{num("arabicPeriod", 0)}, {num("arabicPeriod", 0)}}), (V{"1.", "2."}));
  // The limit of 32767 applies to the start only; counting then runs past it to 32768.
  EXPECT_EQ(labels({{num("arabicPeriod", 40000)}, {num("arabicPeriod", 40000)}}),
            (V{"32767.", "32768."}));
  // Without restart, a different start in a running sequence continues the count.
  EXPECT_EQ(labels({{num("arabicPeriod")}, {num("arabicPeriod", 9)}}), (V{"1.", "2."}));
}

TEST(AutoNumber, ShownNumberIsCapped) {
  AutoNumberCounters counters;
  // The counter holds the last number given. The first call reaches 52767, the highest shown; the
  // second counts on to 52768 but still shows 52767.
  counters.counters[0] = 52766;
  counters.starts[0] = 1;
  auto bullet = num("arabicPlain");
  EXPECT_EQ(counters.next_label(bullet, 0, true), (ListLabel{ListLabel::Number{"52767", 52767}}));
  EXPECT_EQ(counters.next_label(bullet, 0, true), (ListLabel{ListLabel::Number{"52767", 52767}}));
  EXPECT_EQ(counters.counters[0], 52768u);
  // At the largest value the counter stays put, where adding one would wrap it to 0.
  counters.counters[0] = UINT32_MAX;
  counters.next_label(bullet, 0, true);
  EXPECT_EQ(counters.counters[0], UINT32_MAX);
}

TEST(AutoNumber, SchemesAndUnsupported) {
  struct Case {
    const char* scheme;
    uint32_t number;
    const char* label;  // nullptr: unsupported
  } cases[] = {
      {"alphaUcParenBoth", 28, "(AB)"}, {"romanUcPlain", 1994, "MCMXCIV"}, {"arabicPlain", 7, "7"},
      {"alphaLcPeriod", 27, "aa."},     {"romanLcParenR", 4, "iv)"},       {"arabicParenBoth", 3, "(3)"},
      {"alphaUcPlain", 703, "AAA"},     {"ArabicPeriod", 2, nullptr},      {"circleNumDbPlain", 2, nullptr},
      {"hebrew2Minus", 5, nullptr},     {"Period", 1, nullptr},
  };
  for (const auto& c : cases) {
    AutoNumberCounters counters;
    // Restarting at the case's number makes that number the first label, with no need to count up
    // to it.
    ListLabel label = counters.next_label(num(c.scheme, c.number, true), 0, true);
    if (c.label) {
      EXPECT_EQ(label, (ListLabel{ListLabel::Number{c.label, c.number}})) << c.scheme;
    } else {
      EXPECT_EQ(label, (ListLabel{ListLabel::Unsupported{c.number}})) << c.scheme;
      // An unsupported scheme still advances the counter, so the list keeps its count.
      EXPECT_EQ(counters.counters[0], c.number) << c.scheme;
    }
  }
}

// Letters work as base 26 without a zero: 28 is 1*26 + 2, "ab", and 702 is 26*26 + 26, "zz". Roman
// numerals have no sign above m here, so 52767 is 52 times m followed by 767.
TEST(AutoNumber, LabelFunctions) {
  struct Case {
    uint32_t n;
    const char* alpha;
  } alphas[] = {{1, "a"}, {26, "z"}, {27, "aa"}, {28, "ab"}, {52, "az"}, {53, "ba"}, {702, "zz"}, {703, "aaa"}};
  for (const auto& c : alphas) EXPECT_EQ(alpha_label(c.n, false), c.alpha) << c.n;
  EXPECT_EQ(alpha_label(28, true), "AB");
  EXPECT_EQ(roman_numeral_label(4000, false), "mmmm");
  EXPECT_EQ(roman_numeral_label(1994, false), "mcmxciv");
  EXPECT_EQ(roman_numeral_label(52767, false), std::string(52, 'm') + "dcclxvii");
}

}  // namespace
}  // namespace qp::style
