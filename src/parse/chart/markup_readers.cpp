/*
 * Finds nodes in the element view and turns their attribute text into typed values. The readers
 * are layered: a search gives a node pointer or null, chart_value_of turns null into an absent
 * value, and the number, word and flag readers pass absence on, so calls chain without checks in
 * between. The code keeps no state; returned node pointers point into the caller's view and last
 * only as long as it does. Colour readers hand the parsed colour and the theme to the style
 * resolver.
 */
#include "parse/chart/markup_readers.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/number_readers.h"
#include "parse/chart/limits.h"
#include "parse/drawing/color_parse.h"
#include "style/color_resolve.h"

namespace qp::parse {

// With prefix "r" and name "id" this tries "r:id" and then "id"; without a prefix only the plain
// name is tried.
std::optional<std::string_view> xml_attribute_prefixed(const xml::XmlElement& element,
                                                       std::optional<std::string_view> prefix,
                                                       std::string_view name) {
  if (prefix) {
    std::string qualified;
    qualified.reserve(prefix->size() + 1 + name.size());
    qualified.append(*prefix).append(":").append(name);
    if (auto v = element.attribute(qualified)) return v;
  }
  return element.attribute(name);
}

std::optional<std::string_view> chart_value(const ChartNode& node) {
  if (auto v = node.element->attribute("val")) return v;
  return node.element->attribute("c:val");
}

std::optional<std::string_view> chart_value_of(const ChartNode* node) {
  if (!node) return std::nullopt;
  return chart_value(*node);
}

const ChartNode* chart_find_child(const ChartNodes& children, std::string_view name) {
  for (const ChartNode& c : children) {
    if (chart_local_name(c) == name) return &c;
  }
  return nullptr;
}

const ChartNode* chart_find_descendant(const ChartNodes& nodes, std::string_view name) {
  // Pre-order with an explicit stack of (list, next index); the stack holds at most 64 frames.
  struct Frame {
    const ChartNodes* list;
    size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back({&nodes, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.list->size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before the push below, which can move the stack's storage and invalidate
    // `top`. `node` lies in the tree, so it stays valid.
    const ChartNode& node = (*top.list)[top.next++];
    if (chart_local_name(node) == name) return &node;
    // The stack size equals the level of `node`: at 64 frames a level-64 node is still compared,
    // but its children are not entered.
    if (stack.size() < kChartSearchDepth && !node.children.empty()) {
      stack.push_back({&node.children, 0});
    }
  }
  return nullptr;
}

const ChartNode* chart_self_or_descendant(const ChartNode& node, std::string_view name) {
  if (chart_local_name(node) == name) return &node;
  return chart_find_descendant(node.children, name);
}

std::optional<double> xml_parse_u32(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = trim_unicode_space(*text);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so `v` is below 2^32 before the next step and ten times that fits
    // 64 bits. 4294967295 passes and 4294967296 is refused.
    if (v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<double>(v);
}

namespace {

// An unsigned integer in base 2, 8 or 16 with at most one leading '+'; none on overflow of 64
// bits or any other character.
std::optional<double> parse_radix(std::string_view digits, unsigned base) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a') + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A') + 10;
    } else {
      return std::nullopt;
    }
    // Refuses digits outside the base, such as the 2 in "0b12".
    if (d >= base) return std::nullopt;
    // Checks for room before multiplying, as the product would wrap.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / base) return std::nullopt;
    v = v * base + d;
  }
  // Integers above 2^53 may be rounded here.
  return static_cast<double>(v);
}

}  // namespace

std::optional<double> xml_parse_number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = trim_unicode_space(*text);
  if (t.empty()) return std::nullopt;
  // A lone "0" goes to the decimal reader. Once a prefix is recognised there is no way back to
  // decimal: "0x1F" gives 31, while "0x" alone gives none.
  if (t.size() > 1 && t[0] == '0') {
    const char p = t[1];
    unsigned base = (p == 'x' || p == 'X') ? 16 : (p == 'b' || p == 'B') ? 2
                    : (p == 'o' || p == 'O')   ? 8
                                               : 0;
    if (base != 0) return parse_radix(t.substr(2), base);
  }
  return parse_finite_f64(t);
}

std::optional<std::string> xml_trimmed_string(std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<double> chart_child_number(const ChartNodes& children, std::string_view name) {
  return xml_parse_number(chart_value_of(chart_find_child(children, name)));
}

// Compares exactly, without trimming or case folding, and returns its own copy of the word.
std::optional<std::string> chart_child_word(const ChartNodes& children, std::string_view name,
                                            std::initializer_list<std::string_view> words) {
  auto v = chart_value_of(chart_find_child(children, name));
  if (!v) return std::nullopt;
  for (std::string_view w : words) {
    if (*v == w) return std::string(w);
  }
  return std::nullopt;
}

// An element without a value or with another word is absent, not false, so the caller has to
// choose the default.
std::optional<bool> chart_optional_flag(const ChartNodes& children, std::string_view name) {
  auto v = chart_value_of(chart_find_child(children, name));
  if (!v) return std::nullopt;
  if (*v == "1" || *v == "true") return true;
  if (*v == "0" || *v == "false") return false;
  return std::nullopt;
}

std::optional<double> chart_layout_number(const ChartNodes& children, std::string_view letter) {
  auto v = chart_value_of(chart_find_child(children, letter));
  if (!v) return std::nullopt;
  return parse_finite_f64(*v);
}

std::optional<std::string> chart_first_color(const xml::XmlElement& element,
                                             const model::Theme& theme) {
  auto color = parse::drawing_first_color(element.children);
  if (!color) return std::nullopt;
  // Only a finite alpha below 1 takes the opacity path; a missing alpha, NaN, or 1 and more takes
  // the plain one.
  if (color->alpha && std::isfinite(*color->alpha) && *color->alpha < 1) {
    return style::color_value_resolve_hex_with_opacity(&*color, &theme);
  }
  return style::color_value_resolve(&*color, &theme);
}

std::optional<std::string> chart_sppr_fill_color(const ChartNode& node) {
  const ChartNode* sp = chart_find_child(node.children, "spPr");
  if (!sp) return std::nullopt;
  const ChartNode* fill = chart_self_or_descendant(*sp, "solidFill");
  if (!fill) return std::nullopt;
  // The theme is the one carried by the fill node, so its context must not be null.
  return chart_first_color(*fill->element, *fill->context);
}

std::string chart_default_series_color(const model::Theme& theme, uint64_t k) {
  static constexpr std::string_view kAccents[6] = {"accent1", "accent2", "accent3",
                                                   "accent4", "accent5", "accent6"};
  // The accents repeat after six: k = 0 gives accent1, 5 gives accent6 and 6 gives accent1 again.
  return "#" + style::theme_scheme_color_hex(theme, kAccents[k % 6]);
}

std::optional<std::vector<std::string>> chart_gradient_colors(const ChartNode* gs_list,
                                                              const model::Theme& theme) {
  std::vector<std::string> colors;
  if (!gs_list) return colors;
  for (const ChartNode& stop : gs_list->children) {
    if (colors.size() == kChartGradientStopsMax) break;
    if (chart_local_name(stop) != "gs") continue;
    auto c = chart_first_color(*stop.element, theme);
    // One stop without a colour discards the whole list, so absent means an unreadable stop while
    // an empty list means no stops.
    if (!c) return std::nullopt;
    colors.push_back(std::move(*c));
  }
  return colors;
}

bool chart_is_axis_element(const ChartNode& node) {
  std::string_view n = chart_local_name(node);
  return n == "catAx" || n == "valAx" || n == "serAx" || n == "dateAx";
}

std::string chart_collect_text(const ChartNode& node) {
  std::string out;
  node.element->collect_text_into(out);
  return out;
}

}  // namespace qp::parse
