/*
 * Reads Bytes from its two stored forms, Base64 text and an array of numbers from 0 to 255, and
 * writes it back as Base64. Texts go through from_stored_json, and the outcome is compared with
 * exact bytes or an exact message, so a changed word or column fails a test. Other shapes are
 * refused, and a syntax error outranks a mismatch of form.
 */
#include "json/bytes.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace qp::json {
namespace {

std::string bytes_read_error(std::string_view text) {
  auto r = from_stored_json<Bytes>(text);
  return r.ok() ? "ok" : r.error().text();
}

// "/+8A" holds the six-bit values 63, 62, 60 and 0, which regroup into FF EF 00, so both symbols
// outside letters and digits are decoded.
TEST(Bytes, ReadsBase64TextOrAnArrayOfByteNumbers) {
  struct Case {
    std::string_view text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {R"("")", {}},
      {R"("AA==")", {0}},
      {R"("AAE=")", {0, 1}},
      {R"("/+8A")", {0xFF, 0xEF, 0x00}},
      {R"([])", {}},
      {R"([0,255])", {0, 255}},
  };
  for (const auto& c : cases) {
    auto r = from_stored_json<Bytes>(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    EXPECT_EQ(r->data, c.bytes) << c.text;
  }
}

// Offsets in the decoder's messages count from 0 in the text after JSON unescaping, so `\n` is
// byte 10 at offset 2. In "AB==" the B is 1, which leaves nonzero bits beyond the single byte, and
// the last symbol is refused.
TEST(Bytes, RefusesOtherForms) {
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {"[256]", "data did not match any variant of untagged enum Bytes"},
      {"[-1]", "data did not match any variant of untagged enum Bytes"},
      {"[1.5]", "data did not match any variant of untagged enum Bytes"},
      {"[\"A\"]", "data did not match any variant of untagged enum Bytes"},
      {"null", "data did not match any variant of untagged enum Bytes"},
      {"5", "data did not match any variant of untagged enum Bytes"},
      // A text that is not canonical Base64 fails with the decoder's message.
      {R"("AAE")", "Invalid padding"},
      {R"("AA\nAA==")", "Invalid symbol 10, offset 2."},
      {R"("_-8A")", "Invalid symbol 95, offset 0."},
      {R"("AB==")", "Invalid last symbol 66, offset 1."},
      {R"("[1,")", "Invalid symbol 91, offset 0."},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(bytes_read_error(c.text), c.error) << c.text;
}

// Byte arrays are read element by element; the result and the error position are those of
// reading the whole value first.
TEST(Bytes, ReadsLongArraysAndReportsAfterTheWholeValue) {
  std::string text = "[";
  std::vector<uint8_t> expected;
  for (int i = 0; i < 100000; ++i) {
    if (i) text += ',';
    text += std::to_string(i % 256);
    expected.push_back(static_cast<uint8_t>(i % 256));
  }
  text += ']';
  auto r = from_stored_json<Bytes>(text);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->data, expected);

  // A mismatch is reported once the faulty element has been read to its end: in the first case
  // that element closes at column 14 and the error names column 15. Bad syntax inside an element
  // stops at its own byte instead, column 11 in the last case.
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {"[[1,2],[1,[2]],[3]]", "data did not match any variant of untagged enum Bytes at line 1 column 15"},
      {"[[1,2],[300,{\"a\":[1]}],[3]]", "data did not match any variant of untagged enum Bytes at line 1 column 23"},
      {"[[1,2],[1 2]]", "expected `,` or `]` at line 1 column 11"},
  };
  for (const auto& c : cases) {
    auto list = from_stored_json<std::vector<Bytes>>(c.text);
    ASSERT_FALSE(list.ok()) << c.text;
    EXPECT_EQ(list.error().text(), c.error) << c.text;
  }
}

TEST(Bytes, WritesCanonicalBase64) {
  EXPECT_EQ(serialize_view(Bytes{}), R"("")");
  EXPECT_EQ(serialize_view(Bytes{{1}}), R"("AQ==")");
  EXPECT_EQ(serialize_view(Bytes{{1, 2}}), R"("AQI=")");
  EXPECT_EQ(serialize_view(Bytes{{0, 255}}), R"("AP8=")");
  // Three bytes need no padding: four symbols and two quotes make both lengths 6.
  Bytes b{{1, 2, 3}};
  EXPECT_EQ(compact_length(b), serialize_view(b).size());
}

}  // namespace
}  // namespace qp::json
