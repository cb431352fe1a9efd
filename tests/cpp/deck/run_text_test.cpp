#include "deck/run_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/utf.h"
#include "../seeds.h"

namespace qp::deck {
namespace {

// The byte offset of each unit offset of well-formed UTF-8, or npos inside a surrogate pair. The
// walk goes on from the offset before when the offsets ascend (it stops at the first character
// boundary at or past its target either way), so that a long text is walked once, not once for
// each offset.
std::vector<size_t> flat_byte_offsets(std::string_view text, const std::vector<uint64_t>& units) {
  std::vector<size_t> out;
  size_t byte = 0;
  uint64_t unit = 0;
  for (const uint64_t target : units) {
    if (target < unit) {
      byte = 0;
      unit = 0;
    }
    utf8_advance_to_unit(text, byte, unit, target);
    out.push_back(unit == target ? byte : std::string::npos);
  }
  return out;
}

// Checks `text` against the plain string it stands for: bytes, length, census, byte offsets, and
// the bounds its pieces keep.
void expect_holds(const RunText& text, const std::string& plain, const std::string& where) {
  ASSERT_EQ(text.size(), plain.size()) << where;
  ASSERT_TRUE(text == plain) << where;
  ASSERT_TRUE(text == RunText(plain)) << where;  // cut elsewhere, or not at all
  ASSERT_EQ(text.str(), plain) << where;
  ASSERT_EQ(text.utf16_size(), utf16_length(plain)) << where;
  ASSERT_EQ(text.markup_census(), text_markup_census(plain)) << where;
  ASSERT_EQ(text.saves_as_is(), text_saves_as_is(plain)) << where;
  ASSERT_EQ(text.in_pieces(), plain.size() > RunText::kFlatBytes) << where;
  size_t at = 0;
  text.each_piece([&](std::string_view piece) {
    if (text.in_pieces()) {
      EXPECT_GE(piece.size(), RunText::kMinPieceBytes) << where;
      EXPECT_LE(piece.size(), RunText::kMaxPieceBytes) << where;
      EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80) << where << ": a piece begins inside a character";
    }
    at += piece.size();
  });
  ASSERT_EQ(at, plain.size()) << where;
  // Unit offsets all along the text, some of them inside pairs.
  std::vector<uint64_t> units;
  const uint64_t length = utf16_length(plain);
  for (uint64_t u = 0; u <= length; u += 1 + length / 40) units.push_back(u);
  units.push_back(length);
  const std::vector<size_t> expected = flat_byte_offsets(plain, units);
  std::vector<size_t> bytes;
  const bool whole = std::find(expected.begin(), expected.end(), std::string::npos) == expected.end();
  ASSERT_EQ(text.byte_offsets(units, bytes), whole) << where;
  if (whole) {
    ASSERT_EQ(bytes, expected) << where;
  }
}

// Random characters with line feeds, references, CDATA ends and pairs among them.
std::string random_text(std::mt19937& rng, size_t bytes) {
  const char* parts[] = {"a", "b", "\n", "\r", "&", "<", ">", "]]>", "]", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::string out;
  while (out.size() < bytes) {
    const size_t pick = rng() % 40;
    out += pick < 12 ? parts[pick] : "x";
  }
  return out;
}

// Cut between characters: the offset moved back to the start of the character it falls in.
size_t character_start(const std::string& text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Texts made by splicing ranges of a text (sharing its pieces) with new bytes hold what the same
// splices give a plain string, through growth past the flat bound and shrinking below it.
TEST(RunText, SplicesHoldWhatAPlainStringHolds) {
  const int seeds = qp::testing::env_seeds("QP_RUN_TEXT_SEEDS", 6);
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    std::string plain = random_text(rng, 30000);
    RunText text(plain);
    expect_holds(text, plain, "seed " + std::to_string(seed) + " made");
    for (int round = 0; round < 150; ++round) {
      const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round);
      // One to three edits, left to right: a removal, an insertion, or a large insertion.
      RunText::Builder made;
      std::string expected;
      size_t copied = 0;
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits && copied < plain.size(); ++e) {
        const size_t at = character_start(plain, copied + rng() % (plain.size() - copied + 1));
        made.append(text, copied, at);
        expected += plain.substr(copied, at - copied);
        copied = at;
        switch (rng() % 4) {
          case 0: {  // a removal
            const size_t end = character_start(plain, std::min(plain.size(), at + 1 + rng() % 9000));
            copied = std::max(copied, end);
            break;
          }
          case 1: {
            const std::string more = random_text(rng, 1 + rng() % 40000);
            made.append(more);
            expected += more;
            break;
          }
          default: {
            const std::string more = random_text(rng, 1 + rng() % 4);
            made.append(more);
            expected += more;
            break;
          }
        }
      }
      made.append(text, copied, text.size());
      expected += plain.substr(copied);
      const RunText before = text;
      const std::string before_plain = plain;
      text = made.finish();
      plain = std::move(expected);
      ASSERT_NO_FATAL_FAILURE(expect_holds(text, plain, where));
      // The text it was made from is as it was.
      ASSERT_TRUE(before == before_plain) << where;
      if (plain.size() > 200000) {
        plain.resize(character_start(plain, 20000));
        text = RunText(plain);
      }
    }
  }
}

// A keystroke in a long text makes the piece it reaches again (and at most a neighbour it joins),
// shares every other piece, and joins nothing into one string.
TEST(RunText, AKeystrokeCopiesThePieceItReaches) {
  std::mt19937 rng(3);
  std::string plain = random_text(rng, 1 << 20);
  RunText text(plain);
  for (int round = 0; round < 200; ++round) {
    const size_t at = character_start(plain, rng() % plain.size());
    const uint64_t made_before = RunText::piece_bytes_made();
    const uint64_t joined_before = RunText::joined_bytes();
    RunText::Builder made;
    made.append(text, 0, at);
    made.append("k");
    made.append(text, at, text.size());
    RunText now = made.finish();
    const uint64_t copied = RunText::piece_bytes_made() - made_before;
    ASSERT_LE(copied, 2 * RunText::kMaxPieceBytes + RunText::kMinPieceBytes) << "round " << round;
    ASSERT_EQ(RunText::joined_bytes(), joined_before) << "round " << round;
    plain.insert(at, "k");
    text = std::move(now);
  }
  expect_holds(text, plain, "after the keystrokes");
}

// What lies across a cut between two pieces is counted once: a stretch between line feeds that
// goes on across it, a "]]>" split by it. Two long texts joined keep both texts' pieces, so the
// cut falls where they meet.
TEST(RunText, CensusCountsWhatLiesAcrossACut) {
  struct Case {
    const char* name;
    const char* tail;  // the end of the left text
    const char* head;  // the start of the right text
  };
  const Case cases[] = {
      {"stretch across the cut", "ab", "cd"},
      {"line feed before the cut", "a\n", "b"},
      {"line feed after the cut", "a", "\nb"},
      {"CDATA end after two brackets", "x]]", ">y"},
      {"CDATA end after one bracket", "x]", "]>y"},
      {"brackets without the end", "x]]", "]y"},
      {"references at both sides", "&<", ">&"},
  };
  const std::string filler(RunText::kFlatBytes + 100, 'f');
  for (const Case& c : cases) {
    const std::string left = filler + c.tail;
    const std::string right = c.head + filler;
    RunText text(left);
    text += RunText(right);
    ASSERT_TRUE(text.in_pieces()) << c.name;
    ASSERT_EQ(text.markup_census(), text_markup_census(left + right)) << c.name;
  }
}

// What the one pass tells, told by the tests of their own.
void expect_scan(std::string_view text, const std::string& where) {
  const TextScan scan = text_scan(text);
  uint64_t units = 0;
  const bool valid = utf8_valid_utf16_length(text, units);
  ASSERT_EQ(scan.valid, valid) << where;
  ASSERT_EQ(scan.units, valid ? units : utf16_length(text)) << where;
  ASSERT_EQ(scan.census, text_markup_census(text)) << where;
  bool saves = true;
  for (size_t i = 0; i < text.size(); ++i) saves = saves && text_unsaved_at(text, i) == 0;
  ASSERT_EQ(scan.saves_as_is, saves) << where;
  ASSERT_EQ(text_saves_as_is(text), saves) << where;
}

TEST(RunText, OnePassTellsWhatEachTestTells) {
  expect_scan("", "empty");
  // Each token at every place of a text of several blocks, and at both ends of it: markup, line
  // feeds, characters the file cannot hold and ones it can, pairs, and bytes that are no UTF-8
  // (a cut sequence, a lone continuation byte, a surrogate half, an overlong form, past U+10FFFF).
  const char* tokens[] = {"\n",  "\r",  "\n\n", "&", "<", ">", "]]>", "]]", "]", "]]]>", "=?:;%'[\\^",
                          "\x01", "\t", "\x7F", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xEF\xBF\xBD",
                          "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82", "\x80",
                          "\xED\xA0\x80", "\xED\xBF\xBF", "\xC0\xAF", "\xF4\x90\x80\x80", "\xFF", "\xEF"};
  const std::string filler(200, 'a');
  for (const char* token : tokens) {
    for (size_t at = 0; at <= filler.size(); ++at) {
      const std::string text = filler.substr(0, at) + token + filler.substr(at);
      expect_scan(text, "token " + std::to_string(&token - tokens) + " at " + std::to_string(at));
    }
    expect_scan(token, "token " + std::to_string(&token - tokens) + " alone");
    expect_scan(std::string(token) + token + filler + token, "token " + std::to_string(&token - tokens) + " thrice");
  }
  expect_scan(std::string(300, '\n'), "line feeds only");
  // Random texts, some with a byte that breaks them.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string text = random_text(rng, rng() % 3000);
    if (round % 3 == 0 && !text.empty()) text[rng() % text.size()] = static_cast<char>(0x80 + rng() % 0x80);
    expect_scan(text, "random " + std::to_string(round));
  }
}

}  // namespace
}  // namespace qp::deck
