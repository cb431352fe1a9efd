/*
 * Renders a diff as a short string and compares it with expected scripts, so a failing case reads
 * as text. The rendering helper walks both texts along the steps and checks that they rebuild
 * them. Fixed cases cover plain diffs and blocks, random ones compare two diff functions on the
 * same input, and the last test maps old offsets through the steps to new ones.
 */
#include "base/text_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qp {
namespace {

// The script written out: "=ab" kept, "-ab" deleted, "+ab" inserted, steps joined by "|".
std::string script(std::string_view old_text, std::string_view new_text, std::vector<DiffBlock> blocks = {},
                   uint64_t max_pairs = kTextDiffMaxPairs) {
  std::string out;
  // Byte positions in the old and new text. A kept step moves both, a deletion only the first and
  // an insertion only the second.
  size_t o = 0, x = 0;
  for (const DiffStep& s : text_diff_keeping_blocks(old_text, new_text, blocks, max_pairs)) {
    if (!out.empty()) out += '|';
    switch (s.kind) {
      case DiffStepKind::Keep:
        // A kept step carries only a length, so its bytes must be equal at both positions.
        EXPECT_EQ(old_text.substr(o, s.bytes), new_text.substr(x, s.bytes));
        out += "=" + std::string(old_text.substr(o, s.bytes));
        o += s.bytes;
        x += s.bytes;
        break;
      case DiffStepKind::Delete:
        out += "-" + std::string(old_text.substr(o, s.bytes));
        o += s.bytes;
        break;
      case DiffStepKind::Insert:
        out += "+" + std::string(new_text.substr(x, s.bytes));
        x += s.bytes;
        break;
    }
  }
  // The steps must use up both texts, so a script that stops early fails even if its steps are
  // right.
  EXPECT_EQ(o, old_text.size());
  EXPECT_EQ(x, new_text.size());
  return out;
}

TEST(TextDiff, ScriptsWithoutBlocksAreTheLongestCommonSubsequence) {
  EXPECT_EQ(script("", ""), "");
  EXPECT_EQ(script("abc", "abc"), "=abc");
  EXPECT_EQ(script("abc", ""), "-abc");
  EXPECT_EQ(script("", "xy"), "+xy");
  EXPECT_EQ(script("ab cd", "ab XYZ gh"), "=ab |-cd|+XYZ gh");
  EXPECT_EQ(script("axbyc", "abc"), "=a|-x|=b|-y|=c");
  EXPECT_EQ(script("ab", "ba"), "-a|=b|+a");                      // a tie deletes before it inserts
  // The two letters share their first byte, C3. A byte-wise diff would keep it and split the
  // character.
  EXPECT_EQ(script("h\xC3\xA9llo", "h\xC3\xA8llo"), "=h|-\xC3\xA9|+\xC3\xA8|=llo");  // whole characters
  EXPECT_EQ(script("MccE", "NccF", {}, 15), "-MccE|+NccF");       // 4 x 4 pairs above the bound
  // 4 x 4 is 16 pairs, so a bound equal to the product still allows the full comparison.
  EXPECT_EQ(script("MccE", "NccF", {}, 16), "-M|+N|=cc|-E|+F");
}

TEST(TextDiff, BlocksAreKeptWholeOrDeletedWhole) {
  struct Case {
    const char* name;
    std::string old_text;
    std::vector<DiffBlock> blocks;
    std::string new_text;
    std::string want;
  };
  // Blocks are half-open byte ranges of the old text: {1, 10} in "[8/20/2024]" is the date without
  // its brackets.
  const std::vector<Case> cases = {
      {"typed after, then before", "[8/20/2024]", {{1, 10}}, "[08/20/2024Q]", "=[|+0|=8/20/2024|+Q|=]"},
      {"typed before, then after", "8/20/2024", {{0, 9}}, "08/20/2024Q", "+0|=8/20/2024|+Q"},
      {"the head stops before a block it would cut", "12", {{0, 2}}, "1x12", "+1x|=12"},
      {"the tail stops after a block it would cut", "12", {{0, 2}}, "121x", "=12|+1x"},
      {"an insertion inside deletes the block", "S 12 of", {{2, 4}}, "S 1x2 of", "=S |-12|+1x2|= of"},
      {"a deleted character equal to the block's first is not taken by the head", "aab", {{1, 3}}, "ab", "-a|=ab"},
      {"a character deleted after it, equal to its last, is not taken by the tail", "xabb", {{1, 3}}, "yab",
       "-x|+y|=ab|-b"},
      {"a block outweighs as many loose characters", "1xyxy2", {{3, 5}}, "xy", "-1xy|=xy|-2"},
      {"two blocks, text typed between and around", "1-2", {{0, 1}, {2, 3}}, "x1-y2z", "+x|=1-|+y|=2|+z"},
      {"an edited block is not kept in part", "x12y", {{1, 3}}, "x13y", "=x|-12|+13|=y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(script(c.old_text, c.new_text, c.blocks), c.want) << c.name;
  }
}

// ASCII texts take a road of their own; it must give the script the character road gives, blocks,
// ties and the pair bound included. Small alphabets make many equal characters and so many ties.
TEST(TextDiff, AsciiTextsGiveTheCharacterRoadsScript) {
  // A fixed seed repeats the same texts each run, so a failure can be reproduced.
  std::mt19937 random(7);
  auto text = [&](size_t most, std::string_view alphabet) {
    std::string out(random() % (most + 1), ' ');
    for (char& c : out) c = alphabet[random() % alphabet.size()];
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string_view alphabet = round % 3 == 0 ? "ab" : round % 3 == 1 ? "abc \n" : "xyz0123";
    const std::string old_text = text(12, alphabet);
    // Every fifth round only appends to the old text, so the two share a long head.
    const std::string new_text = round % 5 == 0 ? old_text + text(3, alphabet) : text(12, alphabet);
    std::vector<DiffBlock> blocks;
    // Blocks come out in order and never overlap, though they may touch. With at 0 and draws of 2
    // and 1, the block is {2, 4}. Every fourth round has none.
    for (size_t at = 0; at < old_text.size() && round % 4 != 0;) {
      const size_t start = at + random() % 4, end = start + 1 + random() % 3;
      if (end > old_text.size()) break;
      blocks.push_back({start, end});
      at = end + random() % 2;
    }
    // Two texts of 12 characters make 144 pairs, so a bound below 40 is often exceeded.
    const uint64_t max_pairs = round % 7 == 0 ? random() % 40 : kTextDiffMaxPairs;
    EXPECT_EQ(text_diff_keeping_blocks(old_text, new_text, blocks, max_pairs),
              text_diff_by_characters(old_text, new_text, blocks, max_pairs))
        << '"' << old_text << "\" -> \"" << new_text << '"';
  }
}

TEST(TextDiff, MapsOffsetsThroughTheScript) {
  const std::string old_text = "[8/20/2024]", new_text = "[08/20/2024Q]";
  const std::vector<DiffBlock> blocks = {{1, 10}};
  const auto steps = text_diff_keeping_blocks(old_text, new_text, blocks);
  auto mapped = [&](size_t offset) {
    DiffMapped m = text_diff_map_offset(steps, offset);
    return std::make_pair(m.kept, m.offset);
  };
  EXPECT_EQ(mapped(0), std::make_pair(true, size_t{0}));
  EXPECT_EQ(mapped(1), std::make_pair(true, size_t{2}));
  // Old offset 10 is the closing bracket. The inserted "0" and "Q" both lie before it, which gives
  // 12.
  EXPECT_EQ(mapped(10), std::make_pair(true, size_t{12}));
  EXPECT_EQ(mapped(11), std::make_pair(true, size_t{13}));  // the end maps to the end
  const std::vector<DiffBlock> field = {{1, 3}};
  const auto cut = text_diff_keeping_blocks("x12y", "x13y", field);
  // Offset 1 is the first byte of the deleted "12", so it has no kept counterpart.
  EXPECT_FALSE(text_diff_map_offset(cut, 1).kept);
}

}  // namespace
}  // namespace qp
