#include "svg/value_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/utf.h"
#include "svg/limits.h"

namespace qp::svg {
namespace {

struct PropertyKind {
  std::string_view name;
  SvgValueKind kind;
};

constexpr PropertyKind kProperties[] = {
    {"fill", SvgValueKind::Paint},
    {"stroke", SvgValueKind::Paint},
    {"mask", SvgValueKind::Reference},
    {"filter", SvgValueKind::Reference},
    {"clip-path", SvgValueKind::Reference},
    {"marker-start", SvgValueKind::Reference},
    {"marker-mid", SvgValueKind::Reference},
    {"marker-end", SvgValueKind::Reference},
    {"color", SvgValueKind::Color},
    {"stop-color", SvgValueKind::StopColor},
    {"opacity", SvgValueKind::Length},
    {"fill-opacity", SvgValueKind::Length},
    {"stop-opacity", SvgValueKind::Length},
    {"stroke-opacity", SvgValueKind::Length},
    {"stroke-width", SvgValueKind::Length},
    {"stroke-dashoffset", SvgValueKind::Length},
    {"stroke-miterlimit", SvgValueKind::Number},
    {"stroke-dasharray", SvgValueKind::DashArray},
    {"display", SvgValueKind::Keyword},
    {"overflow", SvgValueKind::Keyword},
    {"fill-rule", SvgValueKind::Keyword},
    {"clip-rule", SvgValueKind::Keyword},
    {"visibility", SvgValueKind::Keyword},
    {"stroke-linecap", SvgValueKind::Keyword},
    {"stroke-linejoin", SvgValueKind::Keyword},
    {"shape-rendering", SvgValueKind::Keyword},
    {"transform", SvgValueKind::Transform},
    {"paint-order", SvgValueKind::PaintOrder},
    {"font-size", SvgValueKind::FontSize},
};

// The element bits a reference from `name` may point to; nullopt when the name has no list.
std::optional<uint32_t> allowed_targets(std::string_view name) {
  const uint32_t gradients = svg_element_bit("linearGradient") | svg_element_bit("radialGradient");
  if (name == "fill" || name == "stroke" || name == "gradient") return gradients;
  if (name == "clip-path") return svg_element_bit("clipPath");
  // "mask", "filter" and the markers name elements outside the accepted set: no bit qualifies.
  if (name == "mask" || name == "filter" || name == "marker" || name == "marker-start" ||
      name == "marker-mid" || name == "marker-end") {
    return 0u;
  }
  return std::nullopt;
}

void write_paint_colour(std::string& out, const SvgColor& c) { svg_write_color(out, c.r, c.g, c.b, c.a); }

void write_shortest(std::string& out, double x, std::chars_format format) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, format);
  out.append(buf, res.ptr);
}

}  // namespace

std::optional<SvgValueKind> svg_property_kind(std::string_view name) {
  for (const auto& p : kProperties) {
    if (p.name == name) return p.kind;
  }
  return std::nullopt;
}

void svg_write_number(std::string& out, double x) {
  const double ax = std::fabs(x);
  if (ax < 1e15 && x - std::trunc(x) == 0 && !(x == 0 && std::signbit(x))) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(x));
    out.append(buf, res.ptr);
    return;
  }
  if (ax >= 1e-5 && ax < 1e16) {
    write_shortest(out, x, std::chars_format::fixed);
    return;
  }
  // Exponent form: no '+', no leading zeros in the exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = text.find('e');
  if (e == std::string_view::npos) {
    out.append(text);  // not finite
    return;
  }
  out.append(text.substr(0, e + 1));
  std::string_view exp = text.substr(e + 1);
  if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
  bool negative = false;
  if (!exp.empty() && exp[0] == '-') {
    negative = true;
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  if (negative) out += '-';
  out.append(exp);
}

void svg_write_length(std::string& out, double x, LengthUnit unit) {
  svg_write_number(out, x);
  static constexpr const char* kUnits[] = {"", "em", "ex", "px", "in", "cm", "mm", "pt", "pc", "%"};
  out += kUnits[static_cast<int>(unit)];
}

void svg_write_color(std::string& out, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '#';
  for (uint8_t v : {r, g, b}) {
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  if (a != 255) {
    out += kHex[a >> 4];
    out += kHex[a & 15];
  }
}

void svg_write_keyword(std::string& out, std::string_view text) {
  bool ok = !text.empty() && text.size() <= 32;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) ok = false;
  }
  if (ok) out.append(text);
  else out += 'x';
}

std::optional<SvgLength> svg_read_length(std::string_view text) {
  size_t pos = 0;
  auto len = read_length_at(text, pos);
  if (!len || pos != text.size()) return std::nullopt;
  return len;
}

SvgReference svg_parse_href(std::string_view text) {
  size_t p = 0;
  while (p < text.size() && (text[p] == '\t' || text[p] == '\n' || text[p] == '\r' || text[p] == ' ')) ++p;
  if (p >= text.size() || text[p] != '#') return SvgRefusal::ExternalReference;
  if (auto id = read_local_reference(text)) return std::move(*id);
  return std::monostate{};
}

SvgReference svg_parse_paint_reference(std::string_view text) {
  if (auto paint = read_paint(text); paint && paint->kind == SvgPaintValue::Kind::Url) {
    return std::move(paint->id);
  }
  if (ascii_icontains(text, "url(")) return SvgRefusal::ExternalReference;
  return std::monostate{};
}

SvgReference svg_parse_iri_reference(std::string_view text) {
  if (text == "none") return std::monostate{};
  if (auto id = read_functional_reference(text)) return std::move(*id);
  if (ascii_icontains(text, "url(")) return SvgRefusal::ExternalReference;
  return std::monostate{};
}

bool svg_is_safe_token(std::string_view text) {
  if (text.empty() || text.size() > 256) return false;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = utf8_next_lossy(text, i);
    if (cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0)) return false;  // controls, space, NEL, NBSP
    switch (cp) {
      case '"': case '&': case '\'': case '(': case ')': case ',': case ';': case '<': case '>':
      case '\\': case '{': case '}':
      case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return false;
      default:
        break;
    }
    if (cp >= 0x2000 && cp <= 0x200A) return false;
  }
  return true;
}

uint8_t svg_check_reference(std::string_view id, std::string_view referencing_name,
                            const SvgIdTables& ids) {
  if (!svg_is_safe_token(id)) return code(SvgRefusal::Unsupported);
  std::string key(id);
  if (ids.dropped.count(key)) return code(SvgRefusal::Unsupported);
  auto it = ids.kept.find(key);
  std::optional<uint32_t> allowed = allowed_targets(referencing_name);
  if (it == ids.kept.end() || !allowed) return kSvgPass;
  if (it->second & ~*allowed) return code(SvgRefusal::Unsupported);
  return kSvgPass;
}

uint8_t svg_write_value(SvgValueKind kind, std::string_view name, std::string_view value,
                        std::string& out, const SvgIdTables& ids) {
  // Step 1: references that leave the document refuse before anything is read.
  if (kind == SvgValueKind::Paint) {
    SvgReference r = svg_parse_paint_reference(value);
    if (auto* refusal = std::get_if<SvgRefusal>(&r)) return code(*refusal);
  } else if (kind == SvgValueKind::Reference) {
    SvgReference r = svg_parse_iri_reference(value);
    if (auto* refusal = std::get_if<SvgRefusal>(&r)) return code(*refusal);
  }
  if (kind == SvgValueKind::PathData) {
    PathReader reader(value);
    static constexpr char kLetters[] = "MLHVCSQTAZ";
    while (auto seg = reader.next()) {
      char letter = kLetters[static_cast<int>(seg->command)];
      out += seg->absolute ? letter : static_cast<char>(letter + 32);
      const int arity = path_command_arity(seg->command);
      for (int i = 0; i < arity; ++i) {
        if (i > 0) out += ' ';
        svg_write_number(out, seg->n[i]);
      }
    }
    return kSvgPass;
  }
  if (kind == SvgValueKind::Points) {
    size_t pos = 0;
    bool first = true;
    while (auto pt = read_point_at(value, pos)) {
      if (!first) out += ' ';
      first = false;
      svg_write_number(out, pt->first);
      out += ',';
      svg_write_number(out, pt->second);
    }
    return kSvgPass;
  }
  if (value.size() > kValueLimit) return code(SvgRefusal::TooCostly);
  if (value == "inherit") {
    out += "inherit";
    return kSvgPass;
  }
  switch (kind) {
    case SvgValueKind::Length:
      if (auto len = svg_read_length(value)) svg_write_length(out, len->number, len->unit);
      else out += 'x';
      break;
    case SvgValueKind::Number:
      if (auto n = read_number(value); n && value.find_first_of(" \t\r\n\f") == std::string_view::npos) {
        svg_write_number(out, *n);
      } else {
        out += 'x';
      }
      break;
    case SvgValueKind::Paint: {
      auto paint = read_paint(value);
      if (!paint) {
        out += 'x';
        break;
      }
      using K = SvgPaintValue::Kind;
      switch (paint->kind) {
        case K::None:
        case K::Inherit: out += "none"; break;
        case K::CurrentColor: out += "currentColor"; break;
        case K::Color: write_paint_colour(out, paint->color); break;
        case K::ContextFill:
        case K::ContextStroke: return code(SvgRefusal::ForbiddenFeature);
        case K::Url: {
          uint8_t checked = svg_check_reference(paint->id, name, ids);
          if (checked != kSvgPass) return checked;
          out += "url(#";
          out += paint->id;
          out += ')';
          if (paint->fallback) {
            out += ' ';
            if (*paint->fallback == K::None) out += "none";
            else if (*paint->fallback == K::CurrentColor) out += "currentColor";
            else write_paint_colour(out, paint->fallback_color);
          }
          break;
        }
      }
      break;
    }
    case SvgValueKind::StopColor:
      if (value == "currentColor") return code(SvgRefusal::ForbiddenFeature);
      [[fallthrough]];
    case SvgValueKind::Color:
      if (auto c = read_color(value)) write_paint_colour(out, *c);
      else out += 'x';
      break;
    case SvgValueKind::Reference: {
      if (value == "none") {
        out += "none";
        break;
      }
      auto id = read_functional_reference(value);
      if (!id) {
        out += 'x';
        break;
      }
      uint8_t checked = svg_check_reference(*id, name, ids);
      if (checked != kSvgPass) return checked;
      out += "url(#";
      out += *id;
      out += ')';
      break;
    }
    case SvgValueKind::Keyword:
      svg_write_keyword(out, value);
      break;
    case SvgValueKind::Transform:
      if (auto m = read_transform(value)) {
        out += "matrix(";
        const double v[6] = {m->a, m->b, m->c, m->d, m->e, m->f};
        for (int i = 0; i < 6; ++i) {
          if (i > 0) out += ' ';
          svg_write_number(out, v[i]);
        }
        out += ')';
      } else {
        out += 'x';
      }
      break;
    case SvgValueKind::DashArray: {
      size_t pos = 0;
      bool any = false;
      while (pos < value.size()) {
        auto len = read_list_length_at(value, pos);
        if (!len) break;
        if (any) out += ' ';
        svg_write_length(out, len->number, len->unit);
        any = true;
      }
      if (!any) out += "none";
      break;
    }
    case SvgValueKind::PaintOrder:
      if (auto order = read_paint_order(value)) {
        static constexpr const char* kWords[] = {"fill", "stroke", "markers"};
        out += kWords[(*order)[0]];
        out += ' ';
        out += kWords[(*order)[1]];
        out += ' ';
        out += kWords[(*order)[2]];
      } else {
        out += 'x';
      }
      break;
    case SvgValueKind::ViewBox:
      if (auto vb = read_view_box(value)) {
        svg_write_number(out, vb->x);
        out += ' ';
        svg_write_number(out, vb->y);
        out += ' ';
        svg_write_number(out, vb->w);
        out += ' ';
        svg_write_number(out, vb->h);
      } else {
        out += 'x';
      }
      break;
    case SvgValueKind::AspectRatio:
      if (auto ar = read_aspect_ratio(value)) {
        static constexpr const char* kAligns[] = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin",
                                                  "xMinYMid", "xMidYMid", "xMaxYMid", "xMinYMax",
                                                  "xMidYMax", "xMaxYMax"};
        if (ar->defer) out += "defer ";
        out += kAligns[static_cast<int>(ar->align)];
        if (ar->slice) out += " slice";
      } else {
        out += 'x';
      }
      break;
    case SvgValueKind::FontSize:
      if (auto len = svg_read_length(value)) svg_write_length(out, len->number, len->unit);
      else svg_write_keyword(out, value);
      break;
    case SvgValueKind::PathData:
    case SvgValueKind::Points:
      break;
  }
  return kSvgPass;
}

}  // namespace qp::svg
