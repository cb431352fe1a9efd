#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "crdt/content.h"
#include "crdt/lib0_decoder.h"
#include "crdt/lib0_encoder.h"
#include "base/utf.h"
#include "crdt_test_util.h"

namespace qp::crdt {
namespace {

using test::bytes;

TEST(Lib0, VarUintRoundTripsTheFull64BitRange) {
  struct Case {
    uint64_t value;
    std::string wire;
  };
  const Case cases[] = {
      {0, bytes({0x00})},
      {127, bytes({0x7F})},
      {128, bytes({0x80, 0x01})},
      {300, bytes({0xAC, 0x02})},
      {(uint64_t{1} << 53) - 1, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {(uint64_t{1} << 63) - 1, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
      {uint64_t{1} << 63, bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})},
      {UINT64_MAX, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
  };
  for (const auto& c : cases) {
    Lib0Encoder enc;
    enc.write_var_uint(c.value);
    EXPECT_EQ(enc.buffer(), c.wire) << c.value;
    Lib0Decoder dec(c.wire);
    uint64_t v = 0;
    ASSERT_TRUE(dec.read_var_uint(v));
    EXPECT_EQ(v, c.value);
    EXPECT_TRUE(dec.at_end());
  }
  // Every length from one to ten bytes, at its smallest and largest value, followed by bytes that
  // continue a number (so that a read taking more than the number's own bytes shows).
  for (int length = 1; length <= 10; ++length) {
    const uint64_t lowest = length == 1 ? 0 : uint64_t{1} << (7 * (length - 1));
    const uint64_t highest = length == 10 ? UINT64_MAX : (uint64_t{1} << (7 * length)) - 1;
    for (uint64_t value : {lowest, highest, lowest | 1, lowest + (highest - lowest) / 2}) {
      Lib0Encoder enc;
      enc.write_var_uint(value);
      ASSERT_EQ(enc.buffer().size(), static_cast<size_t>(length)) << value;
      enc.write_var_uint(5);
      const std::string wire = enc.buffer() + bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
      Lib0Decoder dec(wire);
      uint64_t v = 0, next = 0;
      ASSERT_TRUE(dec.read_var_uint(v)) << value;
      EXPECT_EQ(v, value);
      EXPECT_EQ(dec.offset(), static_cast<size_t>(length)) << value;
      ASSERT_TRUE(dec.read_var_uint(next));
      EXPECT_EQ(next, 5u) << value;
    }
  }
}

TEST(Lib0, VarUintRefusesOverflowAndTruncation) {
  struct Case {
    std::string wire;
    DecodeStatus status;
    uint64_t offset;
  };
  const Case cases[] = {
      {bytes({0x80}), DecodeStatus::UnexpectedEnd, 1},
      {bytes({}), DecodeStatus::UnexpectedEnd, 0},
      // Ten bytes whose last carries more than the 64th bit.
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}), DecodeStatus::IntegerOverflow, 0},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x00}), DecodeStatus::IntegerOverflow, 0},
  };
  for (const auto& c : cases) {
    Lib0Decoder dec(c.wire);
    uint64_t v;
    EXPECT_FALSE(dec.read_var_uint(v)) << test::hex(c.wire);
    EXPECT_EQ(dec.error().status, c.status) << test::hex(c.wire);
    EXPECT_EQ(dec.error().offset, c.offset) << test::hex(c.wire);
  }
}

TEST(Lib0, VarIntIsSignMagnitudeAndKeepsNegativeZero) {
  struct Case {
    double value;
    std::string wire;
  };
  const Case cases[] = {
      {0, bytes({0x00})},
      {-0.0, bytes({0x40})},
      {1, bytes({0x01})},
      {-1, bytes({0x41})},
      {63, bytes({0x3F})},
      {64, bytes({0x80, 0x01})},
      {-64, bytes({0xC0, 0x01})},
      {2147483647, bytes({0xBF, 0xFF, 0xFF, 0xFF, 0x0F})},
  };
  for (const auto& c : cases) {
    Lib0Encoder enc;
    enc.write_var_int(c.value);
    EXPECT_EQ(test::hex(enc.buffer()), test::hex(c.wire)) << c.value;
    Lib0Decoder dec(c.wire);
    double v = 1;
    ASSERT_TRUE(dec.read_var_int(v));
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(std::signbit(v), std::signbit(c.value));
  }
}

TEST(Lib0, AnyEncodesEveryTagAsLib0Does) {
  struct Case {
    Any value;
    std::string wire;
  };
  const Case cases[] = {
      {Any::undefined(), bytes({127})},
      {Any::null(), bytes({126})},
      {Any::number(-5), bytes({125, 0x45})},
      {Any::number(0.5), bytes({124, 0x3F, 0x00, 0x00, 0x00})},
      {Any::number(0.1), bytes({123, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A})},
      // Whole numbers beyond the signed 32-bit range are floats, as in lib0.
      {Any::number(4294967296.0), bytes({124, 0x4F, 0x80, 0x00, 0x00})},
      {Any::bigint(-2), bytes({122, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE})},
      {Any::boolean(false), bytes({121})},
      {Any::boolean(true), bytes({120})},
      {Any::string("é"), bytes({119, 2, 0xC3, 0xA9})},
      {Any::object({{"k", Any::null()}}), bytes({118, 1, 1, 'k', 126})},
      {Any::array({Any::boolean(true), Any::array({})}), bytes({117, 2, 120, 117, 0})},
      {Any::bytes(bytes({0, 255})), bytes({116, 2, 0, 255})},
  };
  for (const auto& c : cases) {
    Lib0Encoder enc;
    enc.write_any(c.value);
    EXPECT_EQ(test::hex(enc.buffer()), test::hex(c.wire));
    Lib0Decoder dec(c.wire);
    Any back;
    ASSERT_TRUE(dec.read_any(back)) << test::hex(c.wire);
    EXPECT_TRUE(back == c.value) << test::hex(c.wire);
    EXPECT_EQ(back.kind(), c.value.kind());
    EXPECT_TRUE(dec.at_end());
  }
}

// A double takes the form a Yjs peer writes it in: an integer when whole within ±(2^31 - 1)
// (negative zero too, kept as it is), else a 32-bit float when exact in one, else a 64-bit float.
TEST(Lib0, NumbersTakeTheFormYjsWritesThemIn) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, Any::Kind> cases[] = {
      {0, Any::Kind::Integer},
      {-0.0, Any::Kind::Integer},
      {7, Any::Kind::Integer},
      {2147483647.0, Any::Kind::Integer},
      {-2147483647.0, Any::Kind::Integer},
      {-2147483648.0, Any::Kind::Float32},
      {2147483648.0, Any::Kind::Float32},
      {2147483647.5, Any::Kind::Float64},
      {-0.5, Any::Kind::Float32},
      {1e300, Any::Kind::Float64},
      {-1e300, Any::Kind::Float64},
      {0.1, Any::Kind::Float64},
      {1.0000001, Any::Kind::Float64},
      {inf, Any::Kind::Float32},
      {-inf, Any::Kind::Float32},
      {std::nan(""), Any::Kind::Float64},
  };
  for (const auto& [n, kind] : cases) {
    const Any a = Any::number(n);
    EXPECT_EQ(a.kind(), kind) << n;
    if (std::isnan(n)) {
      EXPECT_TRUE(std::isnan(a.as_number()));
    } else {
      EXPECT_EQ(a.as_number(), n);
      EXPECT_EQ(std::signbit(a.as_number()), std::signbit(n)) << n;
    }
  }
}

TEST(Lib0, AnyRefusesUnknownTagsDeepNestingAndHugeCounts) {
  std::string nested;
  for (int i = 0; i < 100; ++i) nested += bytes({117, 1});
  nested += bytes({126});
  struct Case {
    std::string wire;
    DecodeStatus status;
    uint64_t offset;
  };
  const Case cases[] = {
      {bytes({115}), DecodeStatus::UnknownValueTag, 0},
      {nested, DecodeStatus::NestingTooDeep, 128},
      {bytes({117, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), DecodeStatus::CountExceedsInput, 1},
      {bytes({119, 5, 'a'}), DecodeStatus::UnexpectedEnd, 3},
      {bytes({119, 2, 0xC3, 0x28}), DecodeStatus::InvalidUtf8, 1},
      {bytes({119, 3, 0xED, 0xA0, 0x80}), DecodeStatus::InvalidUtf8, 1},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    Lib0Decoder dec(c.wire);
    Any v;
    EXPECT_FALSE(dec.read_any(v));
    EXPECT_EQ(dec.error().status, c.status) << test::hex(c.wire.substr(0, 8));
    EXPECT_EQ(dec.error().offset, c.offset) << test::hex(c.wire.substr(0, 8));
  }
}

TEST(Lib0, StringsTravelAsUtf8WhileLengthsCountUtf16Units) {
  std::u16string text = u"a\u00e9\U0001F600";
  EXPECT_EQ(text.size(), 4u);
  Lib0Encoder enc;
  enc.write_string16(text);
  const std::string bytes = enc.buffer();
  EXPECT_EQ(test::hex(bytes), "0761c3a9f09f9880");
  Lib0Decoder dec(bytes);
  Utf8Text back;
  ASSERT_TRUE(dec.read_text(back));
  EXPECT_EQ(back.units(), text);
  EXPECT_EQ(back.size(), 4u);
  EXPECT_EQ(utf16_length("a\xc3\xa9\xf0\x9f\x98\x80"), 4u);
  // A lone surrogate is written as U+FFFD, as a TextEncoder writes it.
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");
  // A long ASCII run followed by other text is written with the UTF-8 length, after whatever
  // the encoder already holds.
  Lib0Encoder enc2;
  enc2.write_var_uint(5);
  std::u16string mixed = std::u16string(20, u'x') + u"\u00e9" + std::u16string(20, u'y');
  enc2.write_string16(mixed);
  enc2.write_string16(std::u16string(40, u'z'));
  const std::string bytes2 = enc2.buffer();
  Lib0Decoder dec2(bytes2);
  uint64_t five = 0;
  Utf8Text first, second;
  ASSERT_TRUE(dec2.read_var_uint(five) && dec2.read_text(first) && dec2.read_text(second));
  EXPECT_EQ(five, 5u);
  EXPECT_EQ(enc2.buffer()[1], char(42));  // 20 + 2 + 20 bytes
  EXPECT_EQ(first.units(), mixed);
  EXPECT_EQ(first.size(), mixed.size());
  EXPECT_EQ(second.units(), std::u16string(40, u'z'));
  EXPECT_TRUE(dec2.at_end());
}

// Strings are read into a string content's text, counted in UTF-16 units: text of other scripts
// (fewer units than bytes), and refusals at the string's length, which leave nothing of an
// earlier value behind.
TEST(Lib0, StringsReadIntoUnitsRefuseIllFormedUtf8) {
  const std::u16string wide = std::u16string(30, u'\u4e2d') + u"ab" + std::u16string(10, u'\u00e9');
  Lib0Encoder enc;
  enc.write_string16(wide);
  enc.write_string16(u"");
  const std::string wire = enc.buffer();
  Lib0Decoder dec(wire);
  Utf8Text read = u"earlier";
  ASSERT_TRUE(dec.read_text(read));
  EXPECT_EQ(read.units(), wide);
  EXPECT_EQ(read.size(), wide.size());
  ASSERT_TRUE(dec.read_text(read));
  EXPECT_TRUE(read.empty());
  const std::string bad[] = {
      "\x03" "ab\xC3",                                // truncated at the end
      "\x02\xED\xA0",                                 // a surrogate
      "\x14" + std::string(17, 'a') + "\xE0\x80\x80",  // overlong, after an ASCII block
      "\x05\xF4\x90\x80\x80" "a",                      // above U+10FFFF
  };
  for (const std::string& wire : bad) {
    Lib0Decoder one(wire);
    Utf8Text units = u"earlier";
    EXPECT_FALSE(one.read_text(units)) << test::hex(wire);
    EXPECT_EQ(one.error().status, DecodeStatus::InvalidUtf8) << test::hex(wire);
    EXPECT_EQ(one.error().offset, 0u) << test::hex(wire);
    EXPECT_TRUE(units.empty()) << test::hex(wire);
  }
}

TEST(Lib0, JsonTextsReadAsValues) {
  Any v;
  ASSERT_TRUE(any_from_json(R"( {"a":[1,2.5,"x\u00e9\ud83d\ude00"],"b":null,"a":true} )", v));
  EXPECT_EQ(any_to_json(v), R"({"a":true,"b":null})");
  for (const char* bad : {"", "{", "[1,]", "01", "\"\\x\"", "1 2", "nul"}) EXPECT_FALSE(any_from_json(bad, v)) << bad;
}

}  // namespace
}  // namespace qp::crdt

namespace qp::crdt {
namespace {

// Format values and embeds travel as JSON texts: numbers are written as JavaScript's
// JSON.stringify writes them, so that our marks carry the bytes a Yjs peer's would.
TEST(Lib0, JsonNumbersAreWrittenAsJavaScriptWritesThem) {
  const std::pair<double, const char*> cases[] = {
      {12, "12"},           {-0.0, "0"},         {0.5, "0.5"},       {24.5, "24.5"},
      {1e20, "100000000000000000000"},           {1e21, "1e+21"},    {1.5e22, "1.5e+22"},
      {0.000001, "0.000001"}, {1e-7, "1e-7"},   {-1.25e-9, "-1.25e-9"}, {123456.789, "123456.789"},
      {5e-324, "5e-324"},   {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(any_to_json(Any::number(v)), text) << text;
  EXPECT_EQ(any_to_json(Any::float64(std::numeric_limits<double>::infinity())), "null");
}

}  // namespace
}  // namespace qp::crdt
