#include "base/base64.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qp {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

bool is_symbol(int b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '+' || b == '/';
}

TEST(Base64, EncodesStandardVectors) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(bytes(c.plain)), c.encoded);
    auto back = base64_decode(c.encoded);
    ASSERT_TRUE(back.ok()) << c.encoded;
    EXPECT_EQ(back.value(), bytes(c.plain));
  }
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
  EXPECT_EQ(base64_encoded_length(0), 0u);
  EXPECT_EQ(base64_encoded_length(4), 8u);
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
  std::vector<uint8_t> data;
  for (int k = 0; k < 300; ++k) {
    data.push_back(static_cast<uint8_t>(k * 7 + 3));
    const std::string text = base64_encode(data);
    ASSERT_EQ(text.size(), base64_encoded_length(data.size()));
    auto back = base64_decode(text);
    ASSERT_TRUE(back.ok()) << text;
    ASSERT_EQ(back.value(), data);
  }
}

TEST(Base64, RefusesNonCanonicalTextWithItsMessage) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"Zm9vYg", "Invalid padding"},                      // padding left out
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9v\nYg==", "Invalid symbol 10, offset 4."},     // line break
      {"Zm9vYg==\n", "Invalid symbol 10, offset 8."},
      {"Zm-v", "Invalid symbol 45, offset 2."},           // URL-safe alphabet
      {"Zm_v", "Invalid symbol 95, offset 2."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"====", "Invalid symbol 61, offset 0."},
      {"Zm9=Zm9v", "Invalid symbol 61, offset 3."},       // padding inside the text
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zm9vYg==Y", "Invalid symbol 61, offset 6."},
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Zh==", "Invalid last symbol 104, offset 1."},     // low bits set
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
    // The check alone gives the same verdict and error.
    auto checked = base64_check(c.text);
    ASSERT_FALSE(checked.ok()) << c.text;
    EXPECT_EQ(checked.error(), r.error()) << c.text;
  }
  EXPECT_TRUE(base64_check("Zm9vYg==").ok());
  EXPECT_TRUE(base64_check("").ok());
}

// Long inputs go through the many-bytes-at-a-time roads; the text is the one the decoder reads
// back into the same bytes, at every length around the step sizes.
TEST(Base64, LongInputsRoundTrip) {
  std::vector<uint8_t> data;
  uint32_t x = 12345;
  for (int k = 0; k < 4099; ++k) {
    x = x * 1103515245u + 12345u;
    data.push_back(static_cast<uint8_t>(x >> 23));
  }
  for (size_t n : {size_t{12}, size_t{15}, size_t{16}, size_t{17}, size_t{24}, size_t{28}, size_t{29}, size_t{4099}}) {
    const std::string text = base64_encode(data.data(), n);
    auto back = base64_decode(text);
    ASSERT_TRUE(back.ok()) << n;
    ASSERT_EQ(back.value(), std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(n))) << n;
  }
}

// A stray byte anywhere in a long text (where the check scans many symbols at once) is the
// one the decoder reports, whatever its value; the check and the decoder agree.
TEST(Base64, CheckFindsAStrayByteWhereTheDecoderDoes) {
  std::vector<uint8_t> data;
  for (int k = 0; k < 75; ++k) data.push_back(static_cast<uint8_t>(k * 53 + 5));
  const std::string text = base64_encode(data);  // 100 symbols
  ASSERT_TRUE(base64_check(text).ok());
  for (size_t at = 0; at < text.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string damaged = text;
      damaged[at] = static_cast<char>(byte);
      auto decoded = base64_decode(damaged);
      // The check given the symbols that lead the text gives the same verdict.
      const size_t known = base64_symbol_run(damaged);
      ASSERT_EQ(known, std::min(at, text.size()) + (is_symbol(byte) ? text.size() - at : 0)) << at << " " << byte;
      for (auto checked : {base64_check(damaged), base64_check(damaged, known)}) {
        ASSERT_EQ(checked.ok(), decoded.ok()) << at << " " << byte;
        if (!decoded.ok()) {
          ASSERT_EQ(checked.error(), decoded.error()) << at << " " << byte;
        }
      }
    }
  }
}

TEST(Base64, EncoderFedInPiecesWritesTheWholeText) {
  std::vector<uint8_t> data;
  for (int k = 0; k < 40; ++k) data.push_back(static_cast<uint8_t>(k * 37 + 11));
  // Every length, split at every pair of points into three pieces (empty ones included).
  for (size_t n = 0; n <= data.size(); ++n) {
    const std::string whole = base64_encode(data.data(), n);
    for (size_t a = 0; a <= n; ++a) {
      for (size_t b = a; b <= n; ++b) {
        Base64Encoder encoder;
        std::string text(Base64Encoder::max_text(n) * 3, '\0');
        size_t at = 0;
        at += encoder.feed(data.data(), a, text.data() + at);
        at += encoder.feed(data.data() + a, b - a, text.data() + at);
        at += encoder.feed(data.data() + b, n - b, text.data() + at);
        at += encoder.finish(text.data() + at);
        text.resize(at);
        ASSERT_EQ(text, whole) << n << " split at " << a << ", " << b;
      }
    }
  }
}

}  // namespace
}  // namespace qp
