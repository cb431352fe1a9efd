#include "raster/color.h"

#include <array>

#include "base/hex.h"

namespace qp::raster {

namespace {

bool is_transparent_word(std::string_view text) {
  static constexpr std::string_view kWord = "transparent";
  if (text.size() != kWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[i]) return false;
  }
  return true;
}

}  // namespace

Result<ColorF, std::string> parse_color(std::string_view text) {
  auto bad = [&] { return err("bad color: " + std::string(text)); };
  if (text.empty()) return bad();
  if (is_transparent_word(text)) return ColorF{};
  if (text[0] != '#') return bad();
  std::string digits;
  const std::string_view body = text.substr(1);
  if (text.size() == 4 || text.size() == 5) {
    for (char c : body) digits.append(2, c);
  } else if (text.size() == 7 || text.size() == 9) {
    digits = body;
  } else {
    return bad();
  }
  std::array<int, 4> bytes{0, 0, 0, 255};
  for (size_t i = 0; i * 2 < digits.size(); ++i) {
    const int hi = hex_digit_value(digits[i * 2]);
    const int lo = hex_digit_value(digits[i * 2 + 1]);
    if (hi < 0 || lo < 0) return bad();
    bytes[i] = hi * 16 + lo;
  }
  return ColorF{static_cast<float>(bytes[0]) / 255.0f, static_cast<float>(bytes[1]) / 255.0f,
                static_cast<float>(bytes[2]) / 255.0f, static_cast<float>(bytes[3]) / 255.0f};
}

}  // namespace qp::raster
