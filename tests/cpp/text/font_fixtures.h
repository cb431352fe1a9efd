// Font files for the text tests: the fontTools-built fixtures of tests/fonts/make_font_fixtures.py
// (committed under tests/data/fonts) and Debian's fonts, which tests skip without.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corpus.h"

namespace qp::text::testing {

inline std::vector<uint8_t> read_file(const std::string& path) { return qp::testing::read_file(path); }

inline std::vector<uint8_t> fixture(const std::string& name) {
  std::vector<uint8_t> bytes = read_file(std::string(QP_TEST_DATA_DIR) + "/fonts/" + name);
  EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
  return bytes;
}

// A Debian font by path under /usr/share/fonts, or none when it is not installed.
inline std::optional<std::vector<uint8_t>> system_font(const std::string& relative) {
  std::vector<uint8_t> bytes = read_file("/usr/share/fonts/" + relative);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

inline constexpr const char* kLiberationSans = "truetype/liberation2/LiberationSans-Regular.ttf";
inline constexpr const char* kLiberationSansBold = "truetype/liberation2/LiberationSans-Bold.ttf";
inline constexpr const char* kDejaVuSans = "truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kCarlito = "truetype/crosextra/Carlito-Regular.ttf";
inline constexpr const char* kCaladea = "truetype/crosextra/Caladea-Regular.ttf";

#define QP_REQUIRE_FONT(var, path)                                      \
  auto var##_opt = ::qp::text::testing::system_font(path);              \
  if (!var##_opt) GTEST_SKIP() << "font not installed: " << (path);     \
  const std::vector<uint8_t>& var = *var##_opt

}  // namespace qp::text::testing
