/*
 * Drives the JSON reader on raw text: syntax errors and their positions, nesting depth, number
 * kinds, string decoding, member order and skipping. Most tests go through parse_json and inspect
 * the JsonValue it returns, whose kind tells which of its number fields to read. The last test
 * uses JsonReader directly, where the caller runs skip_value, then finish, and asks for the error
 * after a failure. Messages are compared in full, so both wording and columns are part of what is
 * fixed here.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/json.h"

namespace qp::json {
namespace {

// Gives "ok" for a text that parses, so a row expecting an error fails visibly when the text is
// accepted.
std::string error_text(std::string_view text) {
  auto r = parse_json(text);
  return r.ok() ? "ok" : r.error().text();
}

TEST(JsonReader, ReportsEachSyntaxErrorWithItsPosition) {
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"[nul]", "expected ident at line 1 column 5"},
      {"[@]", "expected value at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\" ", "unexpected end of hex escape at line 1 column 6"},
      {"\"\\u1G34\"", "unexpected end of hex escape at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e99999999999]", "number out of range at line 1 column 17"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      // A raw line feed is the faulty byte: it counts on the line it ends.
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[1,\n\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 3"},
      {"tr\nue", "expected ident at line 1 column 3"},
      {"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800\\uDBFF\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800x\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\uD800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\uD800\\x\"", "lone leading surrogate in hex escape at line 1 column 9"},
      {"\"\\uD800\\u12\"", "unexpected end of hex escape at line 1 column 12"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[\n1,\n@]", "expected value at line 3 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.text), c.error) << c.text;
}

TEST(JsonReader, Reads127NestedLevelsAndRefusesThe128th) {
  const auto nested = [](int n, char open, char close) {
    return std::string(n, open) + std::string(n, close);
  };
  EXPECT_EQ(error_text(nested(127, '[', ']')), "ok");
  EXPECT_EQ(error_text(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Each level adds five bytes, so the 128th brace stands at 127 * 5 + 1 = 636. The objects are
  // left unclosed: the depth limit has to strike at that brace, before the end of the text is
  // noticed.
  for (int k = 0; k < 128; ++k) objects += "{\"a\":";
  EXPECT_EQ(error_text(objects), "recursion limit exceeded at line 1 column 636");
  // Closed containers give their level back.
  std::string wide;
  // Three levels are open at the deepest point, but 601 arrays are opened in all, so a depth count
  // that was not lowered on closing would pass the limit. The final 1 keeps the last comma from
  // being a trailing one.
  for (int k = 0; k < 300; ++k) wide += "[[]],";
  EXPECT_EQ(error_text("[" + wide + "1]"), "ok");
}

// The kind follows from both spelling and range. Whole numbers from 0 to 2^64 - 1 are U64 and
// negative ones down to -2^63 are I64. One step beyond either end, or any fraction or exponent,
// gives F64, so "1e2" is a double although its value is whole.
TEST(JsonReader, KeepsIntegersApartFromFloats) {
  struct Case {
    std::string_view text;
    JsonValue::Kind kind;
  } cases[] = {
      {"0", JsonValue::Kind::U64},
      {"18446744073709551615", JsonValue::Kind::U64},
      {"18446744073709551616", JsonValue::Kind::F64},  // beyond 64 bits: a double
      {"-1", JsonValue::Kind::I64},
      {"-9223372036854775808", JsonValue::Kind::I64},
      {"-9223372036854775809", JsonValue::Kind::F64},
      {"-0", JsonValue::Kind::F64},
      {"1.0", JsonValue::Kind::F64},
      {"1e2", JsonValue::Kind::F64},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v->kind, c.kind) << c.text;
  }
  EXPECT_EQ(parse_json("18446744073709551615")->u, 18446744073709551615u);
  EXPECT_EQ(parse_json("-9223372036854775808")->i, INT64_MIN);
  // "-0" is kept as a double because an integer has no negative zero. The sign bit is tested since
  // -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(parse_json("-0")->f));
  EXPECT_EQ(parse_json("1E+2")->f, 100.0);
  EXPECT_EQ(parse_json("0.1")->f, 0.1);
  EXPECT_EQ(parse_json("2.2250738585072014e-308")->f, 2.2250738585072014e-308);
}

// Underflow is accepted while overflow is an error. Exponent and digits count together:
// 0.0000001e-330 is 1e-337, below the smallest subnormal, and -123456789e301 is about -1.23e309,
// beyond the largest double.
TEST(JsonReader, ReadsNumbersTooSmallForADoubleAsZero) {
  for (std::string_view text : {"1e-400", "0.0000001e-330", "-1e-400"}) {
    auto v = parse_json(text);
    ASSERT_TRUE(v.ok()) << text;
    EXPECT_EQ(v->kind, JsonValue::Kind::F64);
    EXPECT_EQ(v->f, 0.0) << text;
    // The comparison with 0.0 above holds for either zero, so the sign of "-1e-400" needs its own
    // test.
    EXPECT_EQ(std::signbit(v->f), text[0] == '-') << text;
  }
  EXPECT_EQ(parse_json("4.9e-324")->f, 4.9e-324);  // the smallest subnormal still reads
  EXPECT_EQ(error_text("1e309"), "number out of range at line 1 column 5");
  EXPECT_EQ(error_text("-123456789e301"), "number out of range at line 1 column 14");
}

TEST(JsonReader, DecodesStringEscapes) {
  // Hex digits may be in either case. The pair d83d de00 combines to 0x10000 + 0x3D * 0x400 +
  // 0x200 = U+1F600, written as the four bytes F0 9F 98 80.
  auto v = parse_json(R"("a\"b\\c\/d\b\f\n\r\t\u00e9\u20AC\ud83d\ude00")");
  ASSERT_TRUE(v.ok()) << v.error().text();
  EXPECT_EQ(v->str, "a\"b\\c/d\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Raw UTF-8 and long plain runs pass through unchanged.
  const std::string raw = "\"" + std::string(100, 'x') + "caf\xC3\xA9\"";
  EXPECT_EQ(parse_json(raw)->str, std::string(100, 'x') + "caf\xC3\xA9");
}

// Strings are read eight bytes at a time: the byte that ends a plain run (the closing quote, an
// escape, a control character) is found at each place of a word, and a byte at or above 0x80
// just before it is still checked as UTF-8, with a word of text after it read ahead or not.
TEST(JsonReader, FindsTheEndOfAPlainRunAtEveryPlaceOfAWord) {
  // Lengths 0 to 19 move the end of the run through two whole eight-byte words and into a third.
  // The tail of eight spaces leaves a full word to read past the closing quote, and the empty tail
  // makes the text stop there.
  for (size_t n = 0; n < 20; ++n) {
    const std::string plain(n, 'a');
    for (const std::string tail : {"", "        "}) {
      EXPECT_EQ(parse_json("\"" + plain + "\"" + tail)->str, plain) << n;
      // The second run starts right after the escape, so reading by words has to resume correctly
      // from a shifted place.
      EXPECT_EQ(parse_json("\"" + plain + "\\n" + plain + "\"" + tail)->str, plain + "\n" + plain) << n;
      EXPECT_EQ(parse_json("\"" + plain + "\xC3\xA9\"" + tail)->str, plain + "\xC3\xA9") << n;
      // The column is that of the faulty byte, or just past the string's closing quote.
      EXPECT_EQ(error_text("\"" + plain + "\x1F\"" + tail),
                "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                    std::to_string(n + 2))
          << n;
      // The opening quote is column 1 and the bad byte n + 2, but the run is checked as UTF-8 only
      // when it ends, which brings in the quote at n + 3. With `\n` in between, the error below
      // moves two bytes further, to n + 5.
      EXPECT_EQ(error_text("\"" + plain + "\xFF\"" + tail),
                "invalid unicode code point at line 1 column " + std::to_string(n + 3))
          << n;
      EXPECT_EQ(error_text("\"" + plain + "\xFF\\n\"" + tail),
                "invalid unicode code point at line 1 column " + std::to_string(n + 5))
          << n;
    }
  }
}

// The JsonValue keeps repeated keys side by side and leaves it to later readers to refuse them, as
// the tagged enums do with "duplicate field". Turning members into a map would lose both the order
// and the first "b".
TEST(JsonReader, KeepsMemberOrderAndRepeatedKeys) {
  auto v = parse_json(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].key, "b");
  EXPECT_EQ(v->members[1].key, "a");
  EXPECT_EQ(v->members[2].key, "b");
  EXPECT_EQ(v->members[2].value.u, 3u);
  EXPECT_EQ(value_text(*v, false), R"({"b":1,"a":2,"b":3})");
}

TEST(JsonReader, SkipsValuesUnderTheSameRules) {
  struct Case {
    std::string_view text;
    bool ok;
  } cases[] = {
      {R"({"a":[1,{"b":null}],"c":"x"})", true},
      {"[1,]", false},
      {"\"\xC3\"", false},
  };
  for (const auto& c : cases) {
    JsonReader r(c.text);
    // finish runs only if the skip succeeded, and a case counts as accepted when both return true.
    // The lone lead byte C3 shows that skipped strings are still checked as UTF-8.
    EXPECT_EQ(r.skip_value() && r.finish(), c.ok) << c.text;
  }
  JsonReader r("[1,]");
  ASSERT_FALSE(r.skip_value());
  // The same message and column that parse_json gives for this text, so skipping a value does not
  // change how its faults are reported.
  EXPECT_EQ(r.error().text(), "trailing comma at line 1 column 4");
}

}  // namespace
}  // namespace qp::json
