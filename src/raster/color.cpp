/*
 * Both entry points share one hex path: parse_color handles the word and the required "#", then
 * scales the bytes from hex_rgba_bytes by 1/255.
 */
#include "raster/color.h"

#include <array>

#include "base/hex.h"

namespace qp::raster {

namespace {

bool is_transparent_word(std::string_view text) {
  static constexpr std::string_view kWord = "transparent";
  // Equal lengths keep the index into kWord within range below.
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
  // All four components are zero, so this equals "#0000".
  if (is_transparent_word(text)) return ColorF{};
  if (text[0] != '#') return bad();
  const auto bytes = hex_rgba_bytes(text.substr(1));
  if (!bytes) return bad();
  return ColorF{static_cast<float>((*bytes)[0]) / 255.0f, static_cast<float>((*bytes)[1]) / 255.0f,
                static_cast<float>((*bytes)[2]) / 255.0f, static_cast<float>((*bytes)[3]) / 255.0f};
}

std::optional<std::array<uint8_t, 4>> hex_rgba_bytes(std::string_view digits) {
  std::string full;
  if (digits.size() == 3 || digits.size() == 4) {
    // "1af" becomes "11aaff", so one loop reads both forms.
    for (char c : digits) full.append(2, c);
  } else if (digits.size() == 6 || digits.size() == 8) {
    full.assign(digits);
  } else {
    return std::nullopt;
  }
  // Alpha starts opaque and is replaced only when a fourth pair is present.
  std::array<uint8_t, 4> out{0, 0, 0, 255};
  for (size_t i = 0; i * 2 < full.size(); ++i) {
    const int hi = hex_digit_value(full[i * 2]);
    const int lo = hex_digit_value(full[i * 2 + 1]);
    // A negative value marks a character that is not a hex digit; one such character rejects the
    // whole text.
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

}  // namespace qp::raster
