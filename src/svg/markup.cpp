/*
 * Checks raw markup against size and nesting limits, and rebuilds a parsed SVG tree as new markup
 * holding just the elements and attributes it accepts. svg_prescan_markup needs only the text.
 * svg_rewrite_markup walks the tree twice, with svg_classify_element deciding each element's fate
 * in both walks: the first fills the id tables, the second writes. The tables must be complete
 * before writing starts, because a reference may point to an element further on. Helpers report
 * refusals as codes, and the first one met while writing ends the rewrite.
 */
#include "svg/markup.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "svg/limits.h"
#include "svg/element_kind.h"
#include "svg/style.h"
#include "svg/value_writer.h"

namespace qp::svg {
namespace {

bool markup_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Skips non-element ancestors; the result is kNoNode for the root element.
uint32_t parent_element(const xml::XmlNsDocument& doc, uint32_t node) {
  uint32_t p = doc.nodes[node].parent;
  while (p != xml::kNoNode && !doc.is_element(p)) p = doc.nodes[p].parent;
  return p;
}

// Elements without a namespace count as SVG; the xmlns written on the output root then puts them
// in it.
bool in_svg_namespace(const xml::XmlNsNode& n) { return !n.has_ns || n.ns == kSvgNamespace; }

SvgValueKind fixed_kind(std::string_view name, std::string_view element, bool& has_kind) {
  has_kind = true;
  static constexpr std::string_view kLengths[] = {"x",  "y",  "r",  "rx", "ry", "cx",    "cy",     "x1",    "y1",
                                                  "x2", "y2", "fx", "fy", "fr", "width", "height", "offset"};
  for (auto n : kLengths) {
    if (n == name) return SvgValueKind::Length;
  }
  if (name == "d" && element == "path") return SvgValueKind::PathData;
  if (name == "points" && (element == "polygon" || element == "polyline")) return SvgValueKind::Points;
  if (name == "viewBox") return SvgValueKind::ViewBox;
  if (name == "spreadMethod" || name == "gradientUnits" || name == "clipPathUnits") return SvgValueKind::Keyword;
  if (name == "gradientTransform") return SvgValueKind::Transform;
  if (name == "preserveAspectRatio") return SvgValueKind::AspectRatio;
  if (auto k = svg_property_kind(name)) return *k;
  // The Keyword returned with has_kind false is a filler; the caller must drop the attribute
  // instead of using it.
  has_kind = false;
  return SvgValueKind::Keyword;
}

// Only the value is escaped, so the name must be one known to need no escaping.
void write_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out.append(name);
  out += "=\"";
  svg_escape_text(out, value);
  out += '"';
}

// Writes the kept element's attributes; returns a refusal code or kSvgPass.
uint8_t write_attributes(const xml::XmlNsDocument& doc, uint32_t node, const SvgIdTables& ids,
                         uint64_t& style_counter, std::string& out, std::string& scratch) {
  const std::string& element = doc.nodes[node].local;
  // Both forms of href are held back until the loop ends, so that a plain href wins over a
  // namespaced one wherever each stands in the tag.
  std::optional<std::string_view> xlink_href, plain_href;
  for (const auto& a : doc.attrs(node)) {
    if (a.has_ns) {
      // Namespaced attributes are not copied to the output; at most they supply the fallback href.
      if (!svg_take_namespaced_attribute(a, xlink_href)) return code(SvgRefusal::Unsupported);
      continue;
    }
    const std::string& name = a.local;
    if (name == "id") {
      // An id that fails the token test is left out without refusing the picture.
      if (svg_is_safe_token(a.value)) write_attribute(out, name, a.value);
      continue;
    }
    if (name == "class") {
      if (a.value.size() > kValueLimit) return code(SvgRefusal::TooCostly);
      write_attribute(out, name, a.value);
      continue;
    }
    if (name == "style") {
      // The source text is checked for refused keywords and references before it is rewritten, so
      // a declaration that the rewrite would leave out can still refuse the picture. If nothing
      // survives, no style attribute is written.
      if (uint8_t r = svg_find_refused_keywords(a.value); r != kSvgPass) return r;
      std::vector<std::string> refs;
      if (uint8_t r = svg_collect_style_references(a.value, refs); r != kSvgPass) return r;
      scratch.clear();
      if (uint8_t r = svg_rewrite_declarations(a.value, scratch, ids, style_counter); r != kSvgPass) return r;
      if (!scratch.empty()) write_attribute(out, name, scratch);
      continue;
    }
    if (name == "href") {
      if (!plain_href) plain_href = a.value;
      continue;
    }
    bool has_kind = false;
    SvgValueKind kind = fixed_kind(name, element, has_kind);
    // Attributes of no known kind vanish here without a refusal.
    if (!has_kind) continue;
    if (svg_is_gradient(element)) {
      static constexpr std::string_view kGradientLengths[] = {"r", "x1", "y1", "x2", "y2", "cx", "cy", "fx", "fy", "fr"};
      if (std::find(std::begin(kGradientLengths), std::end(kGradientLengths), name) != std::end(kGradientLengths)) {
        // On gradients, em and ex lengths are refused. Percentages and unreadable text go on to
        // svg_write_value.
        if (auto len = svg_read_length(a.value);
            len && (len->unit == LengthUnit::Em || len->unit == LengthUnit::Ex)) {
          return code(SvgRefusal::TooCostly);
        }
      }
    }
    scratch.clear();
    if (uint8_t r = svg_write_value(kind, name, a.value, scratch, ids); r != kSvgPass) return r;
    write_attribute(out, name, scratch);
  }
  if (element == "use" || svg_is_gradient(element)) {
    // An href on any other element is dropped. Here it is written only if it parses to an id and
    // svg_check_reference accepts that id for this kind of user; a parse result that is neither an
    // id nor a refusal writes nothing.
    std::optional<std::string_view> href = plain_href ? plain_href : xlink_href;
    if (href) {
      SvgReference ref = svg_parse_href(*href);
      if (auto* r = std::get_if<SvgRefusal>(&ref)) return code(*r);
      if (auto* id = std::get_if<std::string>(&ref)) {
        if (uint8_t r = svg_check_reference(*id, element == "use" ? "use" : "gradient", ids); r != kSvgPass) {
          return r;
        }
        write_attribute(out, "href", "#" + *id);
      }
    }
  }
  return kSvgPass;
}

}  // namespace

// Tabs and line breaks become character references because an XML parser would turn literal ones
// in an attribute value into spaces. Existing references are escaped again, so the text reads back
// unchanged: "&lt;" becomes "&amp;lt;".
void svg_escape_text(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

uint8_t svg_prescan_markup(std::string_view s) {
  const size_t n = s.size();
  // These counts cap the number of tags and attributes before any other work is done.
  if (static_cast<uint64_t>(std::count(s.begin(), s.end(), '<')) > kMarkupCountLimit ||
      static_cast<uint64_t>(std::count(s.begin(), s.end(), '=')) > kMarkupCountLimit) {
    return code(SvgRefusal::TooLarge);
  }
  std::vector<uint32_t> stack;  // declarations in scope at each open element
  // Holds distinct name and value pairs over the whole text, so repeating a declaration adds
  // nothing here, though each repeat still counts towards the scope total. The views point into s.
  std::set<std::pair<std::string_view, std::string_view>> declarations;
  size_t pos = 0;
  const uint8_t malformed = code(SvgRefusal::Malformed);
  for (;;) {
    size_t lt = s.find('<', pos);
    if (lt == std::string_view::npos) return kSvgPass;
    size_t p = lt + 1;
    if (p >= n) return malformed;
    std::string_view rest = s.substr(p);
    if (rest.starts_with("!--")) {
      size_t end = s.find("-->", p);
      if (end == std::string_view::npos) return malformed;
      pos = end + 3;
      continue;
    }
    if (rest.starts_with("![CDATA[")) {
      size_t end = s.find("]]>", p);
      if (end == std::string_view::npos) return malformed;
      pos = end + 3;
      continue;
    }
    // Comments and CDATA were handled above, so what remains is a declaration such as DOCTYPE,
    // which is refused whole.
    if (s[p] == '!') return code(SvgRefusal::Declaration);
    if (s[p] == '/') {
      size_t end = s.find('>', p);
      if (end == std::string_view::npos) return malformed;
      // Only depth is tracked: end tag names are not compared, a surplus end tag is ignored, and
      // elements still open at the end pass.
      if (!stack.empty()) stack.pop_back();
      pos = end + 1;
      continue;
    }
    if (s[p] == '?') {
      if (p + 1 >= n) return malformed;
      size_t end = s.find("?>", p);
      if (end == std::string_view::npos) return malformed;
      pos = end + 2;
      continue;
    }
    // A start tag: skip the name.
    while (p < n && !markup_space(s[p]) && s[p] != '/' && s[p] != '>') ++p;
    if (p >= n) return malformed;
    uint32_t attributes = 0, own = 0;
    bool open = false;
    for (;;) {
      while (p < n && markup_space(s[p])) ++p;
      if (p >= n) return malformed;
      if (s[p] == '>') {
        open = true;
        ++p;
        break;
      }
      if (s[p] == '/') {
        if (p + 1 >= n || s[p + 1] != '>') return malformed;
        p += 2;
        break;
      }
      size_t name_start = p;
      while (p < n && !markup_space(s[p]) && s[p] != '/' && s[p] != '=' && s[p] != '>') ++p;
      std::string_view name = s.substr(name_start, p - name_start);
      while (p < n && markup_space(s[p])) ++p;
      if (p >= n || s[p] != '=') return malformed;
      ++p;
      while (p < n && markup_space(s[p])) ++p;
      if (p >= n || (s[p] != '"' && s[p] != '\'')) return malformed;
      char quote = s[p++];
      // Values are skipped up to their own quote, so a '>' or '/' inside one does not end the tag.
      size_t close = s.find(quote, p);
      if (close == std::string_view::npos) return malformed;
      std::string_view value = s.substr(p, close - p);
      p = close + 1;
      if (name == "xmlns" || name.starts_with("xmlns:")) {
        declarations.emplace(name, value);
        ++own;
      }
      ++attributes;
    }
    const uint32_t in_scope = stack.empty() ? 0 : stack.back();
    // Scope counts include inherited declarations: an element declaring 5 inside a scope of 60
    // reaches 65 and is refused. The set covers declarations spread over siblings, which scope
    // alone would miss.
    if (attributes > kMarkupAttributeLimit || own + in_scope > kMarkupDeclarationLimit ||
        declarations.size() > kMarkupDeclarationLimit) {
      return code(SvgRefusal::TooLarge);
    }
    if (open) {
      // Self-closing elements are not pushed and do not count as depth. With 64 elements open, the
      // next one that opens is refused.
      if (stack.size() >= kMarkupDepthLimit) return code(SvgRefusal::TooDeep);
      stack.push_back(own + in_scope);
    }
    pos = p;
  }
}

// Drop leaves out the element but still has its children classified; DropSubtree ends interest in
// everything below. The order of tests matters: foreign and metadata subtrees go before the name
// check, so unknown names inside them do no harm.
std::variant<SvgElementFate, SvgRefusal> svg_classify_element(const xml::XmlNsDocument& doc,
                                                              uint32_t node, SvgElementFate context) {
  if (context == SvgElementFate::DropSubtree) return SvgElementFate::DropSubtree;
  if (!doc.is_element(node)) return SvgRefusal::Unsupported;
  const xml::XmlNsNode& el = doc.nodes[node];
  if (!in_svg_namespace(el)) return SvgElementFate::DropSubtree;
  if (el.local == "metadata") return SvgElementFate::DropSubtree;
  // Comes before the Drop context is applied, so an unknown element refuses the picture even
  // inside a dropped one such as text.
  if (svg_element_bit(el.local) == 0) return SvgRefusal::Unsupported;
  bool misplaced = false;
  uint32_t parent = parent_element(doc, node);
  if (parent != xml::kNoNode) {
    const std::string& p = doc.nodes[parent].local;
    // A stop may have no element children, and a gradient may hold only stops; other children are
    // dropped.
    misplaced = p == "stop" || (svg_is_gradient(p) && el.local != "stop");
  }
  if (context == SvgElementFate::Drop) return SvgElementFate::Drop;
  static constexpr std::string_view kDropped[] = {"desc", "title", "text", "tspan", "image", "style"};
  if (misplaced || std::find(std::begin(kDropped), std::end(kDropped), el.local) != std::end(kDropped)) {
    return SvgElementFate::Drop;
  }
  return SvgElementFate::Keep;
}

std::variant<std::string, SvgRefusal> svg_rewrite_markup(const xml::XmlNsDocument& doc, size_t size_hint) {
  const uint32_t root = doc.root();
  if (root == xml::kNoNode) return SvgRefusal::Malformed;
  if (!in_svg_namespace(doc.nodes[root])) return SvgRefusal::NotSvg;

  // First pass: the id tables, over the whole tree in document order. A parent comes before its
  // children, so its fate is known when they are classified.
  SvgIdTables ids;
  std::vector<SvgElementFate> fates(doc.nodes.size(), SvgElementFate::DropSubtree);
  for (uint32_t node = root; node < doc.nodes.size(); ++node) {
    if (!doc.is_element(node)) continue;
    uint32_t parent = parent_element(doc, node);
    SvgElementFate context = parent == xml::kNoNode ? SvgElementFate::Keep : fates[parent];
    auto fate = svg_classify_element(doc, node, context);
    // The refusal is not reported here. The writing pass classifies the same element again and
    // returns it, unless another refusal comes first.
    SvgElementFate f = std::holds_alternative<SvgRefusal>(fate) ? SvgElementFate::DropSubtree
                                                               : std::get<SvgElementFate>(fate);
    fates[node] = f;
    for (const auto& a : doc.attrs(node)) {
      if (a.local != "id") continue;
      // A namespaced id is never written, so it counts as dropped even on a kept element.
      if (f != SvgElementFate::Keep || a.has_ns) {
        ids.dropped.insert(a.value);
      } else {
        // Duplicate ids merge their element bits, so one id can stand for several kinds of
        // element. An id may also be in both tables.
        ids.kept[a.value] |= svg_element_bit(doc.nodes[node].local);
      }
    }
  }

  std::string out;
  // The hint is capped so that it cannot reserve more than the output may hold.
  out.reserve(std::min(size_hint, kRewriteOutputLimit));
  uint64_t style_counter = 0;
  std::string scratch;

  struct Entry {
    uint32_t node;
    SvgElementFate context;
    bool close;
  };
  std::vector<Entry> stack;
  stack.push_back({root, SvgElementFate::Keep, false});
  auto push_children = [&](uint32_t node, SvgElementFate context) {
    // Children are pushed last to first, so they pop in document order. Only elements are pushed,
    // so text content is left out.
    for (uint32_t c = doc.nodes[node].last_child; c != xml::kNoNode; c = doc.nodes[c].prev_sibling) {
      if (doc.is_element(c)) stack.push_back({c, context, false});
    }
  };
  auto has_element_child = [&](uint32_t node) {
    for (uint32_t c = doc.nodes[node].first_child; c != xml::kNoNode; c = doc.nodes[c].next_sibling) {
      if (doc.is_element(c)) return true;
    }
    return false;
  };
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    const std::string& name = doc.nodes[e.node].local;
    if (e.close) {
      out += "</";
      out += name;
      out += '>';
      continue;
    }
    auto fate = svg_classify_element(doc, e.node, e.context);
    if (auto* r = std::get_if<SvgRefusal>(&fate)) return *r;
    SvgElementFate f = std::get<SvgElementFate>(fate);
    if (f != SvgElementFate::Keep) {
      // The children are visited only so that an unsupported element among them is still refused;
      // they inherit Drop and write nothing.
      if (f == SvgElementFate::Drop) push_children(e.node, f);
      continue;
    }
    out += '<';
    out += name;
    if (e.node == root) {
      out += " xmlns=\"";
      out += kSvgNamespace;
      out += '"';
    }
    if (uint8_t r = write_attributes(doc, e.node, ids, style_counter, out, scratch); r != kSvgPass) {
      return static_cast<SvgRefusal>(r);
    }
    if (e.node == root) {
      out += '>';
      // Source style elements are dropped by classification, so their parsed rules are written
      // here as one sheet, ahead of the root's children. The root therefore always takes the open
      // form, even without children.
      auto sheet = svg_parse_style_sheets(doc);
      if (auto* r = std::get_if<SvgRefusal>(&sheet)) return *r;
      const SvgStyleSheet& ss = std::get<SvgStyleSheet>(sheet);
      if (!ss.rules.empty()) {
        std::string text;
        for (uint32_t rule = 0; rule < ss.rules.size(); ++rule) {
          bool first = true;
          for (const SvgSelector& sel : ss.selectors) {
            // Selectors refer to their rule by index, so each rule gathers its own: selectors rect
            // and .a on rule 0 come out as "rect,.a{...}".
            if (sel.rule != rule) continue;
            if (!first) text += ',';
            first = false;
            // A selector without any part matches everything and needs an explicit '*'.
            if (!sel.element_name && sel.classes.empty() && sel.ids.empty()) {
              text += '*';
              continue;
            }
            if (sel.element_name) text += *sel.element_name;
            for (const auto& c : sel.classes) text += "." + c;
            for (const auto& i : sel.ids) text += "#" + i;
          }
          text += '{';
          // The same counter runs through style attributes and rules, so their cost adds up over
          // the whole document.
          if (uint8_t r = svg_rewrite_declarations(ss.rules[rule].declarations, text, ids, style_counter);
              r != kSvgPass) {
            return static_cast<SvgRefusal>(r);
          }
          text += '}';
        }
        out += "<style>";
        svg_escape_text(out, text);
        out += "</style>";
      }
      stack.push_back({e.node, f, true});
      push_children(e.node, f);
    } else if (!has_element_child(e.node)) {
      out += "/>";
    } else {
      out += '>';
      // The closing entry goes below the children on the stack, so the end tag is written after
      // all of them.
      stack.push_back({e.node, f, true});
      push_children(e.node, f);
    }
    // Tested as each kept element is written, so an oversized result is refused without finishing
    // the tree.
    if (out.size() > kRewriteOutputLimit) return SvgRefusal::TooLarge;
  }
  return out;
}

}  // namespace qp::svg
