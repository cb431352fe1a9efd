#include "base/utf.h"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(Utf8, ValidatesWellFormedText) {
  struct Case {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii text longer than eight bytes", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xC3", false},                     // truncated
      {"abcdefgh\xC3", false},
      {"\xC0\xAF", false},                 // overlong
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\x80", false},
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_valid(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, EncodesCodePoints) {
  std::string s;
  for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(s, c);
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf8, LossyReplacesEachIllFormedPart) {
  EXPECT_EQ(utf8_lossy("ok"), "ok");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xE2\x82z"), "\xEF\xBF\xBDz");  // one truncated sequence
}

TEST(Utf16, ConvertsBothWaysAndKeepsAppendedText) {
  const std::pair<std::string_view, std::u16string_view> cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
      {"a\xF0\x9F\x98\x80" "b", u"a\U0001F600b"},
  };
  for (const auto& [utf8, utf16] : cases) {
    std::u16string units = u"stale";
    ASSERT_TRUE(utf8_to_utf16(utf8, units)) << utf8;
    EXPECT_TRUE(units == utf16) << utf8;
    std::string back = "keep:";
    utf16_to_utf8(utf16, back);
    EXPECT_EQ(back, "keep:" + std::string(utf8));
  }
  std::u16string units;
  EXPECT_FALSE(utf8_to_utf16("ab\xC3", units));
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");  // a lone surrogate
}

// Long ASCII runs are converted, validated and measured in blocks: a non-ASCII character, an
// ill-formed byte or a lone surrogate at every offset around the block boundaries must still be
// found.
TEST(Utf16, LongAsciiRunsAroundOtherCharacters) {
  const std::pair<std::string_view, std::u16string_view> middles[] = {
      {"\xC3\xA9", u"\u00E9"}, {"\xE2\x82\xAC", u"\u20AC"}, {"\xF0\x9F\x98\x80", u"\U0001F600"}};
  for (size_t before = 0; before <= 80; ++before) {
    for (const auto& [mid8, mid16] : middles) {
      std::string utf8 = std::string(before, 'a') + std::string(mid8) + std::string(81 - before, 'b');
      std::u16string utf16 = std::u16string(before, u'a') + std::u16string(mid16) + std::u16string(81 - before, u'b');
      std::u16string units;
      ASSERT_TRUE(utf8_to_utf16(utf8, units)) << before;
      EXPECT_TRUE(units == utf16) << before;
      uint64_t length = 0;
      EXPECT_TRUE(utf8_valid_utf16_length(utf8, length)) << before;
      EXPECT_EQ(length, utf16.size()) << before;
      EXPECT_EQ(utf16_length(utf8), utf16.size()) << before;
      EXPECT_EQ(utf16_to_utf8(utf16), utf8) << before;
    }
    std::u16string units;
    const std::string ill = std::string(before, 'a') + "\x80" + std::string(41, 'b');
    EXPECT_FALSE(utf8_to_utf16(ill, units)) << before;
    EXPECT_FALSE(utf8_valid(ill)) << before;
    EXPECT_EQ(utf16_to_utf8(std::u16string(before, u'a') + u'\xDC00' + std::u16string(9, u'b')),
              std::string(before, 'a') + "\xEF\xBF\xBD" + std::string(9, 'b'))
        << before;
  }
}

// The length counts blocks of any bytes at once: each byte but a continuation byte starts a
// unit, a lead byte of four starts two, also in text that is not well formed.
TEST(Utf16, LengthCountsEveryByteValueInBlocks) {
  for (int value = 0; value < 256; ++value) {
    for (size_t at : {0, 7, 15, 16, 31, 40}) {
      std::string bytes(41, 'x');
      bytes[at] = static_cast<char>(value);
      const uint64_t own = (value & 0xC0) != 0x80 ? (value >= 0xF0 ? 2 : 1) : 0;
      EXPECT_EQ(utf16_length(bytes), 40 + own) << value << " at " << at;
    }
  }
  EXPECT_EQ(utf16_length(std::string(33, '\xF0')), 66u);
  EXPECT_EQ(utf16_length(std::string(33, '\x80')), 0u);
}

}  // namespace
}  // namespace qp
