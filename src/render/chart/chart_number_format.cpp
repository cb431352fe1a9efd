/*
 * Turns numbers into label text, under a spreadsheet format code or by the plain General and
 * percent rules. chart_label_number_text tries the code first and falls back when
 * chart_format_number returns none. A code is split into sections, and the section picked by the
 * value's sign has its tags resolved; its literals then become a prefix and a suffix, and its
 * placeholders shape the digits between them. The digits come from chart_fixed on both routes.
 */
#include "render/chart/chart_number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/utf.h"
#include "render/chart/chart_scale.h"

namespace qp::render::chart {

namespace {

// Zero padding of the integer digits stops here.
constexpr size_t kMaxZeroPadding = 65535;
// Digits after the point that a format code, or General labels of fine ticks, show at most.
constexpr int kMaxDecimals = 9;

using Text = std::u32string;

Text code_points(std::string_view s) {
  std::vector<uint32_t> cps = utf8_code_points(s);
  return Text(cps.begin(), cps.end());
}

std::string utf8(const Text& t) {
  std::string out;
  for (char32_t c : t) append_utf8(out, c);
  return out;
}

char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Only the first argument is folded, so the second must already be in lower case.
bool equals_ignore_case(const Text& t, std::string_view ascii) {
  if (t.size() != ascii.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (ascii_lower(t[i]) != static_cast<char32_t>(ascii[i])) return false;
  }
  return true;
}

bool is_placeholder(char32_t c) { return c == '#' || c == '0' || c == '?'; }
bool is_number_char(char32_t c) { return is_placeholder(c) || c == '.' || c == ',' || c == '%'; }

// Splits a code into sections at the semicolons outside quotes and escapes.
std::vector<Text> split_sections(const Text& code) {
  std::vector<Text> sections(1);
  bool quoted = false, skip = false;
  for (char32_t c : code) {
    // The character after a backslash, _ or * is copied unexamined, so an escaped semicolon does
    // not split. Quotes and escapes stay in the section because chart_format_number reads them
    // again.
    if (skip) {
      skip = false;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '\\' || c == '_' || c == '*')) {
      skip = true;
    } else if (!quoted && c == ';') {
      sections.emplace_back();
      continue;
    }
    sections.back().push_back(c);
  }
  return sections;
}

// Resolves the bracketed tags of a section; none for an unsupported tag.
std::optional<Text> resolve_tags(const Text& section) {
  static constexpr std::string_view kColours[] = {"black", "blue", "cyan", "green", "magenta", "red", "white", "yellow"};
  Text out;
  size_t i = 0;
  while (true) {
    const size_t open = section.find(U'[', i);
    if (open == Text::npos) {
      out.append(section, i, Text::npos);
      return out;
    }
    out.append(section, i, open - i);
    const size_t close = section.find(U']', open + 1);
    if (close == Text::npos) return std::nullopt;
    const Text tag = section.substr(open + 1, close - open - 1);
    if (tag.empty()) return std::nullopt;
    // Keeps the symbol before the first dash and drops the rest, escaping each character so that
    // it is later read as a literal: [$kr-41D] becomes \k\r.
    if (tag[0] == '$') {
      for (size_t k = 1; k < tag.size() && tag[k] != '-'; ++k) {
        out.push_back('\\');
        out.push_back(tag[k]);
      }
    } else if (std::any_of(std::begin(kColours), std::end(kColours),
                           [&](std::string_view n) { return equals_ignore_case(tag, n); })) {
      // a colour tag: the label keeps its colour
    } else if (tag.size() >= 5 && equals_ignore_case(tag.substr(0, 5), "color")) {
      // a colour-number tag
    } else {
      return std::nullopt;
    }
    i = close + 1;
  }
}

std::string group_thousands(const std::string& digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    const size_t after = digits.size() - i;
    if (i > 0 && after % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

// The largest double has 309 integer digits, so even with a sign, a point and nine decimals the
// text fits the buffer. A conversion that does not fit returns an empty string.
std::string chart_fixed(double x, int n) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::fixed, n);
  if (r.ec != std::errc()) return {};
  return std::string(buf, r.ptr);
}

std::string chart_format_general(double v, int decimals) {
  if (decimals <= 0) {
    // Values of 100 and up, or less than 0.01 past a whole number, lose their decimals: 150.7
    // gives 151, 12.004 gives 12, but 12.34 gives 12.3.
    if (std::fabs(v) >= 100 || std::fabs(v - std::trunc(v)) < 0.01) return chart_fixed(v, 0);
    return chart_fixed(v, 1);
  }
  // Labels on a grid finer than whole numbers: the grid's decimals, without trailing zeros, so
  // that neighbouring labels never print alike (0.15 and 0.2, not 0.2 and 0.2).
  std::string s = chart_fixed(v, std::min(decimals, kMaxDecimals));
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // -0.04 at one decimal becomes -0.0 and is trimmed to -0, so the sign is removed here.
  if (s == "-0") s = "0";
  return s;
}

std::string chart_format_percent(double v, int decimals) {
  double x = v * 100;
  const double r = std::round(x);
  // Scaling by 100 leaves binary noise: 0.29 becomes 28.999999999999996, which General would print
  // as 29.0. Snapping to the near whole number gives 29%.
  if (std::fabs(x - r) < 1e-6) x = r;
  return chart_format_general(x, decimals) + "%";
}

int chart_tick_decimals(std::span<const double> ticks, bool percent) {
  // Takes the first count at which every finite scaled tick lies within 1e-6 of a whole number.
  // Ticks 0, 0.05 and 0.1 fail at 0 and 1 and pass at 2; as percents they pass at 0.
  for (int n = 0; n < kMaxDecimals; ++n) {
    const double scale = chart_pow10(n) * (percent ? 100 : 1);
    bool fits = true;
    for (double t : ticks) {
      const double x = t * scale;
      if (std::isfinite(x) && std::fabs(x - std::round(x)) >= 1e-6) {
        fits = false;
        break;
      }
    }
    if (fits) return n;
  }
  return kMaxDecimals;
}

std::string chart_label_number_text(std::optional<std::string_view> code, double value, bool percent,
                                    int decimals) {
  if (code) {
    if (auto t = chart_format_number(*code, value, decimals)) return std::move(*t);
  }
  return percent ? chart_format_percent(value, decimals) : chart_format_general(value, decimals);
}

std::optional<std::string> chart_format_number(std::string_view code_text, double value, int general_decimals) {
  if (!std::isfinite(value) || code_text.empty()) return std::nullopt;
  const std::vector<Text> sections = split_sections(code_points(code_text));
  size_t chosen = 0;
  bool show_sign = true;
  // With two or more sections a negative value takes the second, which brings its own sign: -5
  // under 0;(0) prints (5). Zero takes the third when there is one.
  if (sections.size() >= 2) {
    if (value < 0) {
      chosen = 1;
      show_sign = false;
    } else if (value == 0 && sections.size() >= 3) {
      chosen = 2;
      show_sign = false;
    }
  }
  const Text& section = sections[chosen];
  if (equals_ignore_case(section, "general")) return chart_format_general(value, general_decimals);

  std::optional<Text> resolved = resolve_tags(section);
  if (!resolved) return std::nullopt;
  const Text& t = *resolved;
  for (size_t i = 0; i < t.size(); ++i) {
    const char32_t c = t[i];
    if (c == 'E' || c == 'e' || c == 'd' || c == 'h' || c == 's' || c == 'y') return std::nullopt;
    if (c == 'm' && i + 1 < t.size() && t[i + 1] == '/') return std::nullopt;
  }

  // Literal text before the first number character, and after it.
  Text prefix, suffix;
  // The first number character switches literals from prefix to suffix, so literals between
  // placeholders also end up after the number.
  bool in_suffix = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char32_t c = t[i];
    Text& out = in_suffix ? suffix : prefix;
    if (c == '"') {
      size_t j = i + 1;
      while (j < t.size() && t[j] != '"') out.push_back(t[j++]);
      i = j;
    } else if (c == '\\') {
      if (i + 1 < t.size()) out.push_back(t[++i]);
    } else if (c == '_' || c == '*') {
      ++i;
    } else if (is_number_char(c)) {
      in_suffix = true;
    } else {
      out.push_back(c);
    }
  }
  // A section without placeholders prints its text alone. An empty one, such as the second of 0;;,
  // yields an empty string, not none, so the fallback does not replace it.
  if (std::none_of(t.begin(), t.end(), is_placeholder)) return utf8(prefix) + utf8(suffix);

  Text pattern;
  for (size_t i = 0; i < t.size(); ++i) {
    const char32_t c = t[i];
    if (c == '"') {
      size_t j = i + 1;
      while (j < t.size() && t[j] != '"') ++j;
      i = j;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (is_placeholder(c)) {
      pattern.push_back(c);
    } else if (c == '.' && pattern.find(U'.') == Text::npos) {
      pattern.push_back(c);
    }
  }
  const size_t point = pattern.find(U'.');
  const int decimals = point == Text::npos ? 0 : static_cast<int>(std::min<size_t>(pattern.size() - point - 1, kMaxDecimals));
  const bool percent = t.find(U'%') != Text::npos;
  double v = value;
  if (percent) v *= 100;

  const double scale = chart_pow10(decimals);
  // Rounds the magnitude half away from zero, where chart_fixed alone would take ties to even: 2.5
  // under 0 gives 3, not 2. The sign comes back at the end.
  const double m = std::round(std::fabs(v) * scale) / scale;
  const std::string n = chart_fixed(m, decimals);
  const size_t dot = n.find('.');
  const std::string int_digits = dot == std::string::npos ? n : n.substr(0, dot);
  std::string frac = dot == std::string::npos ? std::string() : n.substr(dot + 1);

  const Text before_point = point == Text::npos ? pattern : pattern.substr(0, point);
  // Each 0 before the point demands a digit, so 7 under 000 gives 007; with none, a lone zero is
  // left out and 0.5 under #.0 gives .5.
  const size_t zeros = std::min<size_t>(std::count(before_point.begin(), before_point.end(), U'0'), kMaxZeroPadding);
  std::string int_text;
  if (!(int_digits == "0" && zeros == 0)) {
    int_text = int_digits.size() < zeros ? std::string(zeros - int_digits.size(), '0') + int_digits : int_digits;
  }
  // Grouping follows the padding so that added zeros are grouped too: 7 under 0,000 gives 0,007.
  if (t.find(U',') != Text::npos) int_text = group_thousands(int_text);

  std::string number = int_text;
  if (point != Text::npos) {
    // Walks back over trailing zeros until a nonzero digit or a 0 placeholder; # deletes the zero
    // and ? turns it into a space. 1.5 under 0.0## starts with the decimals 500 and ends with 5.
    for (size_t k = frac.size(); k-- > 0;) {
      if (frac[k] != '0') break;
      const char32_t ph = point + 1 + k < pattern.size() ? pattern[point + 1 + k] : U'0';
      if (ph == '?') {
        frac[k] = ' ';
      } else if (ph == '#') {
        frac.erase(k, 1);
      } else {
        break;
      }
    }
    number += '.';
    number += frac;
  }

  std::string out;
  // A number text of zeros alone gets no minus: -0.004 under 0.00 prints 0.00. The sign precedes
  // the prefix.
  if (show_sign && v < 0 && number.find_first_not_of("0.,") != std::string::npos) out += '-';
  out += utf8(prefix);
  out += number;
  out += utf8(suffix);
  if (percent) out += '%';
  return out;
}

}  // namespace qp::render::chart
