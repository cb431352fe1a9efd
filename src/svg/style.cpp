/*
 * Reads CSS text in three ways: as declarations to write out again, as input to cost statistics,
 * and as whole style sheets. CssDeclarationReader splits text into name and value views, which
 * svg_rewrite_declarations() and svg_scan_style_declarations() consume. svg_parse_style_sheets()
 * checks the shape of a block before it scans it and collects its references, then stores one rule
 * per block and one selector per comma piece, linked by index. Text costs are charged before the
 * text is parsed, and a refusal ends the work at once.
 */
#include "svg/style.h"

#include <algorithm>

#include "svg/limits.h"
#include "svg/geometry_cost.h"
#include "svg/value_writer.h"
#include "svg/values.h"

namespace qp::svg {
namespace {

bool css_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string_view css_trim(std::string_view s) {
  while (!s.empty() && css_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && css_space(s.back())) s.remove_suffix(1);
  return s;
}

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Position of the first ASCII case-insensitive occurrence of `needle` at or after `from`.
size_t ifind(std::string_view h, std::string_view needle, size_t from = 0) {
  for (size_t i = from; i + needle.size() <= h.size(); ++i) {
    if (ascii_iequal(h.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

// A name without a colon, an empty value or an unterminated comment ends the reading for good,
// since done_ stays set; declarations returned earlier stand. The views point into the source
// text.
std::optional<CssDeclaration> CssDeclarationReader::next() {
  while (!done_) {
    // Skip white space, comments and empty declarations.
    while (pos_ < s_.size()) {
      if (css_space(s_[pos_]) || s_[pos_] == ';') {
        ++pos_;
      } else if (s_.substr(pos_, 2) == "/*") {
        size_t end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) {
          done_ = true;
          return std::nullopt;
        }
        pos_ = end + 2;
      } else {
        break;
      }
    }
    if (pos_ >= s_.size()) {
      done_ = true;
      return std::nullopt;
    }
    size_t start = pos_;
    while (pos_ < s_.size() && ident_char(s_[pos_])) ++pos_;
    std::string_view name = s_.substr(start, pos_ - start);
    while (pos_ < s_.size() && css_space(s_[pos_])) ++pos_;
    if (name.empty() || pos_ >= s_.size() || s_[pos_] != ':') {
      done_ = true;
      return std::nullopt;
    }
    ++pos_;
    size_t vstart = pos_;
    int depth = 0;
    char quote = 0;
    // A semicolon ends the value only outside quotes and parentheses: in fill:url(a;b);x:1 the
    // first one belongs to the value url(a;b).
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        // A stray closing parenthesis must not take the depth below 0, or the next semicolon would
        // no longer end the value.
        if (depth > 0) --depth;
      } else if (c == ';' && depth == 0) {
        break;
      }
      ++pos_;
    }
    std::string_view value = css_trim(s_.substr(vstart, pos_ - vstart));
    if (pos_ < s_.size()) ++pos_;
    CssDeclaration d{name, value, false};
    // "!important" at the end of the value.
    size_t bang = value.rfind('!');
    if (bang != std::string_view::npos && ascii_iequal(css_trim(value.substr(bang + 1)), "important")) {
      d.important = true;
      d.value = css_trim(value.substr(0, bang));
    }
    if (d.value.empty()) {
      done_ = true;
      return std::nullopt;
    }
    return d;
  }
  return std::nullopt;
}

// The words are looked for anywhere in the text, so a name or id that merely contains one of them
// is refused too.
uint8_t svg_find_refused_keywords(std::string_view text) {
  if (ascii_icontains(text, "filter") || ascii_icontains(text, "inherit")) {
    return code(SvgRefusal::ForbiddenFeature);
  }
  return kSvgPass;
}

// In fill:url(#a) the match is at 5, the # at 9 and the closing parenthesis at 11, and url(#a)
// goes to the reference reader. A quote or space right after the opening parenthesis counts as an
// external reference. Ids are appended in order, duplicates included, and those found before a
// refusal stay in the list.
uint8_t svg_collect_style_references(std::string_view text, std::vector<std::string>& ids) {
  size_t from = 0;
  for (;;) {
    size_t at = ifind(text, "url(", from);
    if (at == std::string_view::npos) return kSvgPass;
    size_t hash = at + 4;
    if (hash >= text.size() || text[hash] != '#') return code(SvgRefusal::ExternalReference);
    size_t p = hash;
    while (p < text.size() && text[p] != ' ' && text[p] != '"' && text[p] != '\'' && text[p] != '(' &&
           text[p] != ')') {
      ++p;
    }
    if (p >= text.size() || text[p] != ')') return code(SvgRefusal::ForbiddenFeature);
    auto id = read_functional_reference(text.substr(at, p + 1 - at));
    if (!id) return code(SvgRefusal::ForbiddenFeature);
    ids.push_back(std::move(*id));
    from = p + 1;
  }
}

uint8_t svg_rewrite_declarations(std::string_view text, std::string& out, const SvgIdTables& ids,
                                 uint64_t& counter) {
  // The counter belongs to the caller and runs on across calls, so many short texts can share one
  // budget.
  counter = sat_add(counter, quarter_square(text.size()));
  if (counter > kStyleTextBudget) return code(SvgRefusal::TooCostly);
  CssDeclarationReader reader(text);
  std::string scratch;
  while (auto d = reader.next()) {
    std::optional<SvgValueKind> kind;
    if (d->name == "marker") kind = SvgValueKind::Reference;
    else if (d->name == "isolation" || d->name == "mix-blend-mode") kind = SvgValueKind::Keyword;
    else kind = svg_property_kind(d->name);
    // An unknown property is left out silently, while a known one whose value cannot be written
    // refuses the whole text.
    if (!kind) continue;
    scratch.clear();
    uint8_t r = svg_write_value(*kind, d->name, d->value, scratch, ids);
    if (r != kSvgPass) return r;
    // No separator goes at the start of the output or right after an opening brace, so the caller
    // may pass a rule it has just opened.
    if (!out.empty() && out.back() != '{') out += ';';
    out.append(d->name);
    out += ':';
    out += scratch;
    if (d->important) out += " !important";
  }
  return kSvgPass;
}

std::variant<uint64_t, SvgRefusal> svg_scan_style_declarations(std::string_view text,
                                                                SvgStyleStats& stats) {
  // These tests look at the whole text, so an id such as stroke1 sets the flag as well as a real
  // stroke property.
  if (ascii_icontains(text, "stroke")) stats.has_stroke = true;
  if (ascii_icontains(text, "transform")) stats.has_transform = true;
  uint64_t longest = 0;
  // Both properties read below start with stroke-, so without it the reader would find nothing to
  // measure.
  if (!ascii_icontains(text, "stroke-")) return longest;
  CssDeclarationReader reader(text);
  while (auto d = reader.next()) {
    if (d->name == "stroke-width") {
      auto px = length_to_px(d->value);
      if (auto* r = std::get_if<SvgRefusal>(&px)) return *r;
      stats.max_stroke_width = nan_safe_max(stats.max_stroke_width, std::get<0>(px));
    } else if (d->name == "stroke-dasharray") {
      auto n = dash_list_length(d->value);
      if (auto* r = std::get_if<SvgRefusal>(&n)) return *r;
      longest = std::max(longest, std::get<0>(n));
    }
  }
  return longest;
}

// Splits g.a#b into g and .a#b. Either part may be empty, and both are views into the given text.
std::pair<std::string_view, std::string_view> svg_split_identifier(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && ident_char(text[i])) ++i;
  return {text.substr(0, i), text.substr(i)};
}

std::variant<SvgStyleSheet, SvgRefusal> svg_parse_style_sheets(const xml::XmlNsDocument& doc) {
  SvgStyleSheet sheet;
  uint64_t accepted = 0;
  const auto forbidden = SvgRefusal::ForbiddenFeature;
  for (uint32_t node = 0; node < doc.nodes.size(); ++node) {
    const xml::XmlNsNode& el = doc.nodes[node];
    if (el.kind != xml::XmlNsNodeKind::Element || el.local != "style") continue;
    bool skip = false;
    for (const auto& a : doc.attrs(node)) {
      if (a.local == "type") {
        skip = a.value != "text/css";
        break;
      }
    }
    if (skip) continue;
    // Counted even when the element is empty, because the limit at the end covers style elements
    // and selectors together.
    ++accepted;
    uint32_t first = el.first_child;
    if (first != xml::kNoNode && doc.nodes[first].kind == xml::XmlNsNodeKind::Text) {
      std::string_view text = doc.nodes[first].text;
      sheet.text_cost = sat_add(sheet.text_cost, quarter_square(text.size()));
      if (sheet.text_cost > kStyleTextBudget) return SvgRefusal::TooCostly;
      // With comments and escapes refused, no brace or quote found below can be commented out or
      // escaped.
      if (text.find("/*") != std::string_view::npos || text.find('\\') != std::string_view::npos) {
        return forbidden;
      }
      size_t pos = 0;
      for (;;) {
        while (pos < text.size() && css_space(text[pos])) ++pos;
        if (pos >= text.size()) break;
        size_t open = text.find('{', pos);
        if (open == std::string_view::npos) return forbidden;
        size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) return forbidden;
        std::string_view selectors = text.substr(pos, open - pos);
        std::string_view block = text.substr(open + 1, close - open - 1);
        // The block ends at the first closing brace, so a nested block such as @media
        // x{g{fill:red}} shows up as a second opening brace inside it.
        if (block.find('{') != std::string_view::npos) return forbidden;
        // Each quote or opening parenthesis needs its partner within the block. In g{x:"}"} the
        // block stops after x:" and is refused here. Jumping to the partner skips what lies
        // between.
        for (size_t i = 0; i < block.size(); ++i) {
          char c = block[i];
          char want = c == '"' ? '"' : c == '\'' ? '\'' : c == '(' ? ')' : 0;
          if (!want) continue;
          size_t match = block.find(want, i + 1);
          if (match == std::string_view::npos) return forbidden;
          i = match;
        }
        if (uint8_t r = svg_find_refused_keywords(block); r != kSvgPass) return static_cast<SvgRefusal>(r);
        if (ascii_icontains(block, "stroke-")) {
          sheet.text_cost = sat_add(sheet.text_cost, quarter_square(block.size()));
          if (sheet.text_cost > kStyleTextBudget) return SvgRefusal::TooCostly;
        }
        auto dash = svg_scan_style_declarations(block, sheet.stats);
        if (auto* r = std::get_if<SvgRefusal>(&dash)) return *r;
        sheet.max_dash_count = std::max(sheet.max_dash_count, std::get<0>(dash));
        SvgStyleRule rule;
        if (uint8_t r = svg_collect_style_references(block, rule.references); r != kSvgPass) {
          return static_cast<SvgRefusal>(r);
        }
        rule.declarations.assign(block);
        rule.declarations_length = block.size();
        // A declaration needs a colon, so this is not less than their number; colons inside values
        // make it larger.
        rule.declaration_count = static_cast<uint64_t>(std::count(block.begin(), block.end(), ':'));
        // Selectors refer to the rule by index, which stays right when the vector grows and moves
        // its rules.
        const uint32_t rule_index = static_cast<uint32_t>(sheet.rules.size());
        sheet.rules.push_back(std::move(rule));
        size_t piece_start = 0;
        for (;;) {
          size_t comma = selectors.find(',', piece_start);
          std::string_view piece = css_trim(selectors.substr(
              piece_start, comma == std::string_view::npos ? std::string_view::npos : comma - piece_start));
          if (piece.size() > kSelectorBytesLimit) return forbidden;
          SvgSelector sel;
          sel.rule = rule_index;
          if (piece != "*") {
            auto [name, rest] = svg_split_identifier(piece);
            if (!name.empty()) sel.element_name = std::string(name);
            while (!rest.empty()) {
              char kind = rest[0];
              // Only a name with classes and ids passes; g .a is refused here because of the
              // space.
              if (kind != '.' && kind != '#') return forbidden;
              auto [ident, after] = svg_split_identifier(rest.substr(1));
              if (ident.empty()) return forbidden;
              if (sel.classes.size() + sel.ids.size() >= kSelectorPartLimit) return forbidden;
              (kind == '.' ? sel.classes : sel.ids).emplace_back(ident);
              rest = after;
            }
            // Only a lone * may leave all three empty; an empty piece, as in g,,a, must not pass
            // for it.
            if (!sel.element_name && sel.classes.empty() && sel.ids.empty()) return forbidden;
          }
          if (sheet.selectors.size() >= kSelectorLimit) return forbidden;
          uint64_t parts = (sel.element_name ? 1 : 0) + sel.classes.size() + sel.ids.size();
          sheet.selector_weight = sat_add(sheet.selector_weight, std::max<uint64_t>(1, parts));
          // The block counts once for each selector that shares it: a,b with 10 bytes of
          // declarations adds 20.
          sheet.declaration_bytes = sat_add(sheet.declaration_bytes, block.size());
          sheet.selectors.push_back(std::move(sel));
          if (comma == std::string_view::npos) break;
          piece_start = comma + 1;
        }
        if (sheet.declaration_bytes > kDeclarationBytesLimit) return SvgRefusal::TooCostly;
        pos = close + 1;
      }
    }
    if (accepted + sheet.selectors.size() > kSelectorLimit) return forbidden;
  }
  return sheet;
}

}  // namespace qp::svg
