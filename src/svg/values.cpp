#include "svg/values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace qp::svg {
namespace {

struct NamedColor {
  const char* name;
  uint32_t rgb;
};

// The SVG 1.1 colour keywords, sorted by name.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4}, {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4},
    {"black", 0x000000}, {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a}, {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c}, {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b}, {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b}, {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b}, {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1}, {"darkviolet", 0x9400d3}, {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22}, {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff}, {"gold", 0xffd700}, {"goldenrod", 0xdaa520}, {"gray", 0x808080},
    {"green", 0x008000}, {"greenyellow", 0xadff2f}, {"grey", 0x808080}, {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c}, {"indigo", 0x4b0082}, {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa}, {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3}, {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00},
    {"limegreen", 0x32cd32}, {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa}, {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371}, {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1}, {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead},
    {"navy", 0x000080}, {"oldlace", 0xfdf5e6}, {"olive", 0x808000}, {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500}, {"orangered", 0xff4500}, {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f}, {"pink", 0xffc0cb}, {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6},
    {"purple", 0x800080}, {"rebeccapurple", 0x663399}, {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1}, {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072}, {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee}, {"sienna", 0xa0522d}, {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd}, {"slategray", 0x708090}, {"slategrey", 0x708090},
    {"snow", 0xfffafa}, {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c},
    {"teal", 0x008080}, {"thistle", 0xd8bfd8}, {"tomato", 0xff6347}, {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee}, {"wheat", 0xf5deb3}, {"white", 0xffffff}, {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00}, {"yellowgreen", 0x9acd32},
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && svg_is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && svg_is_space(s.back())) s.remove_suffix(1);
  return s;
}

void skip_space(std::string_view s, size_t& pos) {
  while (pos < s.size() && svg_is_space(s[pos])) ++pos;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

uint8_t clamp_byte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::floor(v + 0.5));
}

// One numeric argument of a colour function: a number, or a percentage of `scale`.
std::optional<double> color_argument(std::string_view s, size_t& pos, double scale) {
  skip_space(s, pos);
  auto v = read_number_at(s, pos);
  if (!v) return std::nullopt;
  if (pos < s.size() && s[pos] == '%') {
    ++pos;
    return *v / 100.0 * scale;
  }
  return *v;
}

bool color_separator(std::string_view s, size_t& pos) {
  skip_space(s, pos);
  if (pos < s.size() && s[pos] == ',') {
    ++pos;
    return true;
  }
  return false;
}

double hue_to_rgb(double t1, double t2, double h) {
  if (h < 0) h += 6;
  if (h >= 6) h -= 6;
  if (h < 1) return (t2 - t1) * h + t1;
  if (h < 3) return t2;
  if (h < 4) return (t2 - t1) * (4 - h) + t1;
  return t1;
}

std::optional<SvgColor> color_function(std::string_view s) {
  size_t open = s.find('(');
  if (open == std::string_view::npos || s.back() != ')') return std::nullopt;
  std::string_view name = s.substr(0, open);
  std::string_view body = s.substr(open + 1, s.size() - open - 2);
  bool hsl = ascii_iequal(name, "hsl") || ascii_iequal(name, "hsla");
  bool rgb = ascii_iequal(name, "rgb") || ascii_iequal(name, "rgba");
  if (!hsl && !rgb) return std::nullopt;
  size_t pos = 0;
  double v[4] = {0, 0, 0, 1};
  int count = 0;
  for (; count < 4; ++count) {
    if (count > 0 && !color_separator(body, pos)) break;
    // Percentages: of 255 for rgb channels, taken as they are for saturation and lightness
    // (read as percentages below), of 1 for alpha.
    double scale = hsl ? 100 : 255;
    if (count == 3) scale = 1;
    skip_space(body, pos);
    auto a = color_argument(body, pos, scale);
    if (!a) return std::nullopt;
    v[count] = *a;
  }
  skip_space(body, pos);
  if (pos != body.size() || count < 3) return std::nullopt;
  SvgColor c;
  if (rgb) {
    c.r = clamp_byte(v[0]);
    c.g = clamp_byte(v[1]);
    c.b = clamp_byte(v[2]);
  } else {
    double h = std::fmod(v[0], 360.0);
    if (h < 0) h += 360;
    h /= 60.0;
    double sat = std::clamp(v[1] / 100.0, 0.0, 1.0);
    double light = std::clamp(v[2] / 100.0, 0.0, 1.0);
    double t2 = light <= 0.5 ? light * (sat + 1) : light + sat - light * sat;
    double t1 = light * 2 - t2;
    c.r = clamp_byte(hue_to_rgb(t1, t2, h + 2) * 255);
    c.g = clamp_byte(hue_to_rgb(t1, t2, h) * 255);
    c.b = clamp_byte(hue_to_rgb(t1, t2, h - 2) * 255);
  }
  c.a = clamp_byte(std::clamp(v[3], 0.0, 1.0) * 255);
  return c;
}

// "url(" [ws] [quote] "#" id [quote] [ws] ")" at the start of `s`; returns the id and the end.
std::optional<std::string> functional_reference_at(std::string_view s, size_t& pos) {
  if (s.size() - pos < 4 || !ascii_iequal(s.substr(pos, 4), "url(")) return std::nullopt;
  size_t p = pos + 4;
  skip_space(s, p);
  char quote = 0;
  if (p < s.size() && (s[p] == '\'' || s[p] == '"')) quote = s[p++];
  if (p >= s.size() || s[p] != '#') return std::nullopt;
  ++p;
  size_t start = p;
  while (p < s.size() && s[p] != ')' && !svg_is_space(s[p]) && s[p] != quote) ++p;
  if (p == start) return std::nullopt;
  std::string id(s.substr(start, p - start));
  if (quote) {
    if (p >= s.size() || s[p] != quote) return std::nullopt;
    ++p;
  }
  skip_space(s, p);
  if (p >= s.size() || s[p] != ')') return std::nullopt;
  pos = p + 1;
  return id;
}

}  // namespace

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool ascii_icontains(std::string_view h, std::string_view n) {
  if (n.empty()) return true;
  if (h.size() < n.size()) return false;
  for (size_t i = 0; i + n.size() <= h.size(); ++i) {
    if (lower(h[i]) == lower(n[0]) && ascii_iequal(h.substr(i, n.size()), n)) return true;
  }
  return false;
}

SvgMatrix svg_multiply(const SvgMatrix& m, const SvgMatrix& n) {
  return {m.a * n.a + m.c * n.b,       m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d,       m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

std::optional<double> read_number_at(std::string_view s, size_t& pos) {
  size_t p = pos;
  const size_t n = s.size();
  bool negative = false;
  if (p < n && (s[p] == '+' || s[p] == '-')) {
    negative = s[p] == '-';
    ++p;
  }
  size_t digits_start = p;
  while (p < n && is_digit(s[p])) ++p;
  bool int_digits = p > digits_start;
  bool frac_digits = false;
  if (p < n && s[p] == '.') {
    size_t q = p + 1;
    while (q < n && is_digit(s[q])) ++q;
    frac_digits = q > p + 1;
    if (frac_digits || int_digits) p = q;
  }
  if (!int_digits && !frac_digits) return std::nullopt;
  // An exponent only when digits follow; "1em" is the number 1 and the unit em.
  if (p < n && (s[p] == 'e' || s[p] == 'E')) {
    size_t q = p + 1;
    if (q < n && (s[q] == '+' || s[q] == '-')) ++q;
    if (q < n && is_digit(s[q])) {
      while (q < n && is_digit(s[q])) ++q;
      p = q;
    }
  }
  std::string_view body = s.substr(digits_start, p - digits_start);
  double v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero; from_chars leaves `v` alone in both cases.
    bool big = false;
    size_t e = body.find_first_of("eE");
    if (e != std::string_view::npos) big = body[e + 1] != '-';
    else big = true;
    v = big ? HUGE_VAL : 0.0;
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  pos = p;
  return negative ? -v : v;
}

std::optional<SvgLength> read_length_at(std::string_view s, size_t& pos) {
  size_t p = pos;
  auto v = read_number_at(s, p);
  if (!v) return std::nullopt;
  SvgLength len{*v, LengthUnit::None};
  if (p < s.size() && s[p] == '%') {
    len.unit = LengthUnit::Percent;
    ++p;
  } else if (p + 1 < s.size() || p + 2 == s.size()) {
    static constexpr std::pair<const char*, LengthUnit> kUnits[] = {
        {"em", LengthUnit::Em}, {"ex", LengthUnit::Ex}, {"px", LengthUnit::Px},
        {"in", LengthUnit::In}, {"cm", LengthUnit::Cm}, {"mm", LengthUnit::Mm},
        {"pt", LengthUnit::Pt}, {"pc", LengthUnit::Pc}};
    if (p + 2 <= s.size()) {
      std::string_view u = s.substr(p, 2);
      for (auto& [name, unit] : kUnits) {
        if (u == name) {
          len.unit = unit;
          p += 2;
          break;
        }
      }
    }
  }
  pos = p;
  return len;
}

std::optional<SvgLength> read_list_length_at(std::string_view s, size_t& pos) {
  auto list_space = [&] {
    while (pos < s.size() && (s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == ' ')) ++pos;
  };
  list_space();
  auto len = read_length_at(s, pos);
  if (!len) return std::nullopt;
  list_space();
  if (pos < s.size() && s[pos] == ',') ++pos;
  return len;
}

void skip_comma_space(std::string_view s, size_t& pos) {
  skip_space(s, pos);
  if (pos < s.size() && s[pos] == ',') {
    ++pos;
    skip_space(s, pos);
  }
}

std::optional<double> read_number(std::string_view s) {
  s = trim(s);
  size_t p = 0;
  auto v = read_number_at(s, p);
  if (!v || p != s.size()) return std::nullopt;
  return v;
}

std::optional<SvgLength> read_length_text(std::string_view s) {
  s = trim(s);
  size_t p = 0;
  auto v = read_length_at(s, p);
  if (!v || p != s.size()) return std::nullopt;
  return v;
}

std::optional<SvgColor> read_color(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  if (s[0] == '#') {
    std::string_view h = s.substr(1);
    for (char c : h) {
      if (hex_value(c) < 0) return std::nullopt;
    }
    SvgColor c;
    auto two = [&](size_t i) { return static_cast<uint8_t>(hex_value(h[i]) * 16 + hex_value(h[i + 1])); };
    auto one = [&](size_t i) { return static_cast<uint8_t>(hex_value(h[i]) * 17); };
    if (h.size() == 3 || h.size() == 4) {
      c = {one(0), one(1), one(2), h.size() == 4 ? one(3) : uint8_t{255}};
    } else if (h.size() == 6 || h.size() == 8) {
      c = {two(0), two(2), two(4), h.size() == 8 ? two(6) : uint8_t{255}};
    } else {
      return std::nullopt;
    }
    return c;
  }
  if (s.find('(') != std::string_view::npos) return color_function(s);
  if (ascii_iequal(s, "transparent")) return SvgColor{0, 0, 0, 0};
  std::string name(s);
  for (char& ch : name) ch = lower(ch);
  auto it = std::lower_bound(std::begin(kNamedColors), std::end(kNamedColors), name,
                             [](const NamedColor& c, const std::string& n) { return c.name < n; });
  if (it == std::end(kNamedColors) || it->name != name) return std::nullopt;
  return SvgColor{static_cast<uint8_t>(it->rgb >> 16), static_cast<uint8_t>(it->rgb >> 8),
                  static_cast<uint8_t>(it->rgb), 255};
}

std::optional<SvgPaintValue> read_paint(std::string_view s) {
  s = trim(s);
  SvgPaintValue p;
  if (s == "none") return p;
  if (s == "inherit") {
    p.kind = SvgPaintValue::Kind::Inherit;
    return p;
  }
  if (s == "currentColor") {
    p.kind = SvgPaintValue::Kind::CurrentColor;
    return p;
  }
  if (s == "context-fill") {
    p.kind = SvgPaintValue::Kind::ContextFill;
    return p;
  }
  if (s == "context-stroke") {
    p.kind = SvgPaintValue::Kind::ContextStroke;
    return p;
  }
  size_t pos = 0;
  if (auto id = functional_reference_at(s, pos)) {
    p.kind = SvgPaintValue::Kind::Url;
    p.id = std::move(*id);
    std::string_view rest = trim(s.substr(pos));
    if (rest.empty()) return p;
    if (rest == "none") {
      p.fallback = SvgPaintValue::Kind::None;
    } else if (rest == "currentColor") {
      p.fallback = SvgPaintValue::Kind::CurrentColor;
    } else if (auto c = read_color(rest)) {
      p.fallback = SvgPaintValue::Kind::Color;
      p.fallback_color = *c;
    } else {
      return std::nullopt;
    }
    return p;
  }
  if (auto c = read_color(s)) {
    p.kind = SvgPaintValue::Kind::Color;
    p.color = *c;
    return p;
  }
  return std::nullopt;
}

std::optional<std::string> read_local_reference(std::string_view s) {
  s = trim(s);
  if (s.size() < 2 || s[0] != '#') return std::nullopt;
  std::string_view id = s.substr(1);
  for (char c : id) {
    if (svg_is_space(c)) return std::nullopt;
  }
  return std::string(id);
}

std::optional<std::string> read_functional_reference(std::string_view s) {
  s = trim(s);
  size_t pos = 0;
  auto id = functional_reference_at(s, pos);
  if (!id || pos != s.size()) return std::nullopt;
  return id;
}

std::optional<SvgMatrix> read_transform(std::string_view s) {
  SvgMatrix m;
  size_t pos = 0;
  const size_t n = s.size();
  skip_space(s, pos);
  if (pos == n) return m;
  while (pos < n) {
    size_t start = pos;
    while (pos < n && ((s[pos] >= 'a' && s[pos] <= 'z') || (s[pos] >= 'A' && s[pos] <= 'Z'))) ++pos;
    std::string_view name = s.substr(start, pos - start);
    skip_space(s, pos);
    if (pos >= n || s[pos] != '(') return std::nullopt;
    ++pos;
    double v[6];
    int count = 0;
    skip_space(s, pos);
    while (pos < n && s[pos] != ')') {
      if (count == 6) return std::nullopt;
      auto x = read_number_at(s, pos);
      if (!x) return std::nullopt;
      v[count++] = *x;
      skip_comma_space(s, pos);
    }
    if (pos >= n) return std::nullopt;
    ++pos;
    SvgMatrix t;
    const double rad = 3.14159265358979323846 / 180.0;
    if (name == "matrix" && count == 6) {
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (count == 1 || count == 2)) {
      t.e = v[0];
      t.f = count == 2 ? v[1] : 0;
    } else if (name == "scale" && (count == 1 || count == 2)) {
      t.a = v[0];
      t.d = count == 2 ? v[1] : v[0];
    } else if (name == "rotate" && (count == 1 || count == 3)) {
      double a = v[0] * rad;
      double cs = std::cos(a), sn = std::sin(a);
      SvgMatrix r{cs, sn, -sn, cs, 0, 0};
      if (count == 3) {
        r = svg_multiply(SvgMatrix{1, 0, 0, 1, v[1], v[2]},
                         svg_multiply(r, SvgMatrix{1, 0, 0, 1, -v[1], -v[2]}));
      }
      t = r;
    } else if (name == "skewX" && count == 1) {
      t.c = std::tan(v[0] * rad);
    } else if (name == "skewY" && count == 1) {
      t.b = std::tan(v[0] * rad);
    } else {
      return std::nullopt;
    }
    m = svg_multiply(m, t);
    skip_comma_space(s, pos);
  }
  return m;
}

std::optional<SvgViewBox> read_view_box(std::string_view s) {
  size_t pos = 0;
  double v[4];
  skip_space(s, pos);
  for (int i = 0; i < 4; ++i) {
    auto x = read_number_at(s, pos);
    if (!x) return std::nullopt;
    v[i] = *x;
    skip_comma_space(s, pos);
  }
  if (pos != s.size() || !(v[2] > 0) || !(v[3] > 0)) return std::nullopt;
  return SvgViewBox{v[0], v[1], v[2], v[3]};
}

std::optional<SvgAspectRatio> read_aspect_ratio(std::string_view s) {
  static constexpr std::pair<const char*, SvgAlign> kAligns[] = {
      {"none", SvgAlign::None},         {"xMinYMin", SvgAlign::XMinYMin},
      {"xMidYMin", SvgAlign::XMidYMin}, {"xMaxYMin", SvgAlign::XMaxYMin},
      {"xMinYMid", SvgAlign::XMinYMid}, {"xMidYMid", SvgAlign::XMidYMid},
      {"xMaxYMid", SvgAlign::XMaxYMid}, {"xMinYMax", SvgAlign::XMinYMax},
      {"xMidYMax", SvgAlign::XMidYMax}, {"xMaxYMax", SvgAlign::XMaxYMax}};
  SvgAspectRatio r;
  size_t pos = 0;
  auto word = [&]() {
    skip_space(s, pos);
    size_t start = pos;
    while (pos < s.size() && !svg_is_space(s[pos])) ++pos;
    return s.substr(start, pos - start);
  };
  std::string_view w = word();
  if (w == "defer") {
    r.defer = true;
    w = word();
  }
  bool found = false;
  for (auto& [name, align] : kAligns) {
    if (w == name) {
      r.align = align;
      found = true;
    }
  }
  if (!found) return std::nullopt;
  w = word();
  if (w == "slice") r.slice = true;
  else if (!w.empty() && w != "meet") return std::nullopt;
  if (!word().empty()) return std::nullopt;
  return r;
}

std::optional<std::array<uint8_t, 3>> read_paint_order(std::string_view s) {
  std::string_view t = trim(s);
  if (t == "normal") return std::array<uint8_t, 3>{0, 1, 2};
  std::array<uint8_t, 3> out{};
  int count = 0;
  bool seen[3] = {false, false, false};
  size_t pos = 0;
  while (true) {
    skip_space(t, pos);
    if (pos >= t.size()) break;
    size_t start = pos;
    while (pos < t.size() && !svg_is_space(t[pos])) ++pos;
    std::string_view w = t.substr(start, pos - start);
    int k = w == "fill" ? 0 : w == "stroke" ? 1 : w == "markers" ? 2 : -1;
    if (k < 0 || seen[k]) return std::nullopt;
    seen[k] = true;
    out[count++] = static_cast<uint8_t>(k);
  }
  if (count == 0) return std::nullopt;
  for (uint8_t k = 0; k < 3; ++k) {
    if (!seen[k]) out[count++] = k;
  }
  return out;
}

std::optional<std::pair<double, double>> read_point_at(std::string_view s, size_t& pos) {
  size_t p = pos;
  skip_space(s, p);
  auto x = read_number_at(s, p);
  if (!x) return std::nullopt;
  skip_comma_space(s, p);
  auto y = read_number_at(s, p);
  if (!y) return std::nullopt;
  skip_comma_space(s, p);
  pos = p;
  return std::pair{*x, *y};
}

int path_command_arity(PathCommand c) {
  switch (c) {
    case PathCommand::Move:
    case PathCommand::Line:
    case PathCommand::SmoothQuadratic: return 2;
    case PathCommand::Horizontal:
    case PathCommand::Vertical: return 1;
    case PathCommand::Cubic: return 6;
    case PathCommand::SmoothCubic:
    case PathCommand::Quadratic: return 4;
    case PathCommand::Arc: return 7;
    case PathCommand::Close: return 0;
  }
  return 0;
}

std::optional<PathSegment> PathReader::next() {
  if (failed_) return std::nullopt;
  skip_space(s_, pos_);
  if (pos_ >= s_.size()) return std::nullopt;
  PathSegment seg;
  char c = s_[pos_];
  static constexpr std::pair<char, PathCommand> kLetters[] = {
      {'m', PathCommand::Move},      {'l', PathCommand::Line},          {'h', PathCommand::Horizontal},
      {'v', PathCommand::Vertical},  {'c', PathCommand::Cubic},         {'s', PathCommand::SmoothCubic},
      {'q', PathCommand::Quadratic}, {'t', PathCommand::SmoothQuadratic}, {'a', PathCommand::Arc},
      {'z', PathCommand::Close}};
  bool letter = false;
  for (auto& [ch, cmd] : kLetters) {
    if (lower(c) == ch) {
      seg.command = cmd;
      seg.absolute = c != ch;
      letter = true;
    }
  }
  if (letter) {
    ++pos_;
  } else {
    // An implicit repetition of the previous command; a move repeats as a line.
    if (!previous_ || *previous_ == PathCommand::Close) {
      failed_ = true;
      return std::nullopt;
    }
    seg.command = *previous_ == PathCommand::Move ? PathCommand::Line : *previous_;
    seg.absolute = previous_absolute_;
  }
  if (first_ && seg.command != PathCommand::Move) {
    failed_ = true;
    return std::nullopt;
  }
  first_ = false;
  const int arity = path_command_arity(seg.command);
  for (int i = 0; i < arity; ++i) {
    skip_space(s_, pos_);
    if (seg.command == PathCommand::Arc && (i == 3 || i == 4)) {
      if (pos_ < s_.size() && (s_[pos_] == '0' || s_[pos_] == '1')) {
        seg.n[i] = s_[pos_] == '1' ? 1 : 0;
        ++pos_;
      } else {
        failed_ = true;
        return std::nullopt;
      }
    } else {
      auto v = read_number_at(s_, pos_);
      if (!v) {
        failed_ = true;
        return std::nullopt;
      }
      seg.n[i] = *v;
    }
    skip_comma_space(s_, pos_);
  }
  if (seg.command == PathCommand::Close) skip_comma_space(s_, pos_);
  previous_ = seg.command;
  previous_absolute_ = seg.absolute;
  return seg;
}

std::optional<AbsoluteSegment> AbsolutePathReader::next() {
  auto seg = reader_.next();
  if (!seg) return std::nullopt;
  const auto& n = seg->n;
  const double ox = seg->absolute ? 0 : px_, oy = seg->absolute ? 0 : py_;
  AbsoluteSegment a;
  a.x0 = px_;
  a.y0 = py_;
  bool cubic = false, quad = false;
  using K = AbsoluteSegment::Kind;
  switch (seg->command) {
    case PathCommand::Move:
      a.kind = K::Move;
      a.x = n[0] + ox;
      a.y = n[1] + oy;
      sx_ = a.x;
      sy_ = a.y;
      break;
    case PathCommand::Line:
      a.kind = K::Line;
      a.x = n[0] + ox;
      a.y = n[1] + oy;
      break;
    case PathCommand::Horizontal:
      a.kind = K::Line;
      a.x = n[0] + ox;
      a.y = py_;
      break;
    case PathCommand::Vertical:
      a.kind = K::Line;
      a.x = px_;
      a.y = n[0] + oy;
      break;
    case PathCommand::Close:
      a.kind = K::Close;
      a.x = sx_;
      a.y = sy_;
      break;
    case PathCommand::Cubic:
    case PathCommand::SmoothCubic: {
      a.kind = K::Cubic;
      size_t i = 0;
      if (seg->command == PathCommand::Cubic) {
        a.c1x = n[0] + ox;
        a.c1y = n[1] + oy;
        i = 2;
      } else {
        a.c1x = after_cubic_ ? 2 * px_ - last_cubic_x_ : px_;
        a.c1y = after_cubic_ ? 2 * py_ - last_cubic_y_ : py_;
      }
      a.c2x = n[i] + ox;
      a.c2y = n[i + 1] + oy;
      a.x = n[i + 2] + ox;
      a.y = n[i + 3] + oy;
      last_cubic_x_ = a.c2x;
      last_cubic_y_ = a.c2y;
      cubic = true;
      break;
    }
    case PathCommand::Quadratic:
    case PathCommand::SmoothQuadratic: {
      a.kind = K::Quadratic;
      size_t i = 0;
      if (seg->command == PathCommand::Quadratic) {
        a.c1x = n[0] + ox;
        a.c1y = n[1] + oy;
        i = 2;
      } else {
        a.c1x = after_quad_ ? 2 * px_ - last_quad_x_ : px_;
        a.c1y = after_quad_ ? 2 * py_ - last_quad_y_ : py_;
      }
      a.x = n[i] + ox;
      a.y = n[i + 1] + oy;
      last_quad_x_ = a.c1x;
      last_quad_y_ = a.c1y;
      quad = true;
      break;
    }
    case PathCommand::Arc:
      a.kind = K::Arc;
      a.rx = n[0];
      a.ry = n[1];
      a.rotation = n[2];
      a.large_arc = n[3] != 0;
      a.sweep = n[4] != 0;
      a.x = n[5] + ox;
      a.y = n[6] + oy;
      break;
  }
  after_cubic_ = cubic;
  after_quad_ = quad;
  px_ = a.x;
  py_ = a.y;
  return a;
}

}  // namespace qp::svg
