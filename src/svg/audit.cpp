/*
 * Decides whether a parsed SVG document is accepted, or refused with a code because it uses
 * something unsupported or its estimated work passes a limit. A first walk in document order makes
 * a Record for each accepted element, holding its own costs and the ids it refers to. The budgets
 * then run in a fixed order over those records, each adding costs or resolving links that later
 * ones read from the records or the BudgetGraph. The last one totals the tree as if uses and clip
 * paths were expanded in place. The first refusal ends the audit.
 */
#include "svg/audit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "svg/limits.h"
#include "svg/element_kind.h"
#include "svg/geometry_cost.h"
#include "svg/refusal.h"
#include "svg/style.h"
#include "svg/value_writer.h"
#include "svg/values.h"
#include "xml/unicode.h"

namespace qp::svg {
namespace {

// The kind decides which targets resolve() keeps: Use takes any recorded element, ClipPath only a
// clipPath, and the other three only gradients.
enum class RefKind : uint8_t { Use = 0, ClipPath = 1, Fill = 2, Stroke = 3, GradientHref = 4 };
// Sorts elements by how they count as users of an inherited paint: a shape counts itself, a
// container passes on what lies under it, a use does the same and adds one, and the rest pass on
// nothing.
enum class ElementClass : uint8_t { Shape = 0, Container = 1, Use = 2, Other = 3 };

// The worst case one paint of a record may reach, as maxima over all candidate gradients and not
// the one finally applied. set_explicitly comes from the fill or stroke attribute alone; paint
// given in style text leaves it false, so an ancestor's paint is still charged below it.
struct PaintSlot {
  uint64_t max_stops = 0;
  uint64_t max_chain = 0;
  bool set_explicitly = false;
  bool bbox_units = false;
};

// One accepted element. Records are stored in document order, so a parent's index is lower than
// its children's, and links are indexes because the vector moves as it grows. The views in
// references point into the document, owned_ids_ or the parsed style sheet, all of which must stay
// alive while the budgets run.
struct Record {
  int64_t parent_record = -1;
  std::vector<uint32_t> child_records;
  std::vector<std::pair<RefKind, std::string_view>> references;
  SvgStyleStats style_stats;
  PaintSlot fill_slot, stroke_slot;
  uint32_t node = 0;
  uint64_t markup_bytes = 0;
  uint64_t cascade_cost = 0;
  SvgGeometryCost geometry;
  uint64_t property_count = 0;
  uint64_t property_bytes = 0;
  // What the element's ancestors hand down to it; charged where a clip path is applied, not where
  // the element stands as a child.
  uint64_t inherited_cost = 0;
  uint64_t dash_length = 0;
  uint64_t stroke_cost = 0;
  bool is_metadata = false;
  ElementClass element_class = ElementClass::Other;
};

// Sums for a record with everything below it expanded, so a target linked twice counts twice.
// fill_users and stroke_users count the shapes and uses that may still take their paint from an
// ancestor; the other fields keep adding up all the way to record 0.
struct Totals {
  uint64_t fill_users = 0, stroke_users = 0, instances = 0, markup_bytes = 0, cascade_cost = 0,
           stroke_cost = 0, property_cost = 0, nest_depth = 0, bounding_box_users = 0,
           stop_users = 0, gradient_users = 0, layer_count = 0;
};

// Names must match exactly, case included. An SVG element not listed here refuses the whole
// document, whereas an element of another namespace is skipped.
constexpr std::string_view kAllowed[] = {
    "a",     "g",      "svg",    "use",     "defs",     "desc",     "path",     "rect",
    "line",  "stop",   "text",   "title",   "style",    "image",    "tspan",    "circle",
    "symbol", "ellipse", "polygon", "metadata", "polyline", "clipPath", "linearGradient",
    "radialGradient"};

ElementClass class_of(std::string_view n) {
  if (n == "rect" || n == "line" || n == "path" || n == "circle" || n == "ellipse" || n == "polygon" ||
      n == "polyline") {
    return ElementClass::Shape;
  }
  if (n == "a" || n == "g" || n == "svg" || n == "symbol") return ElementClass::Container;
  if (n == "use") return ElementClass::Use;
  return ElementClass::Other;
}

// Trims white space by code point, not by byte. "b" ends on the first other character and "e" just
// past the last one, so "  none " gives offsets 2 and 6 and the result "none"; text of white space
// alone gives an empty view.
std::string_view unicode_trim(std::string_view s) {
  size_t b = 0;
  size_t i = 0;
  // Leading white space.
  while (i < s.size()) {
    size_t j = i;
    uint32_t cp = xml::next_code_point(s, j);
    if (!xml::is_unicode_whitespace(cp)) break;
    i = j;
  }
  b = i;
  size_t e = b;
  while (i < s.size()) {
    uint32_t cp = xml::next_code_point(s, i);
    if (!xml::is_unicode_whitespace(cp)) e = i;
  }
  return s.substr(b, e - b);
}

// What the budgets build and pass on: per record, the gradient stops and chain depth it reaches,
// its links (children, then uses, clip paths and gradient links; `use_end` and `clip_end` mark
// where uses and clip paths end), its paint links (fills before `fill_end`, then strokes), and
// whether a gradient is sized by the bounding box.
struct BudgetGraph {
  std::vector<uint64_t> stops, chain;
  uint64_t gradients = 0;
  std::vector<std::vector<uint32_t>> structure, paint;
  std::vector<size_t> use_end, clip_end, fill_end;
  std::vector<bool> bbox;
};

// The marks of a depth-first walk over the record links.
enum : uint8_t { kFresh, kOnPath, kDone };

class Audit {
 public:
  explicit Audit(const xml::XmlNsDocument& doc) : doc_(doc) {}

  uint8_t run() {
    const uint32_t root = doc_.root();
    if (root == xml::kNoNode) return code(SvgRefusal::Malformed);
    const auto& r = doc_.nodes[root];
    // A root without a namespace is accepted as SVG; only a different, stated namespace is
    // refused.
    if (r.has_ns && r.ns != kSvgNamespace) return code(SvgRefusal::NotSvg);
    const size_t n = doc_.nodes.size();
    subtree_.assign(n, 1);
    // Relies on children being stored after their parent: going backwards, each count is complete
    // before it is added to the parent. A root with one child that has two children of its own
    // gets 4, the child 3.
    for (size_t i = n; i-- > 1;) {
      uint32_t p = doc_.nodes[i].parent;
      if (p != xml::kNoNode) subtree_[p] = sat_add(subtree_[p], subtree_[i]);
    }
    marks_.assign(n, kNotSeen);
    // Relies on a subtree filling one unbroken run of nodes, so the root's index plus its size is
    // one past its last node.
    const uint32_t end = static_cast<uint32_t>(root + subtree_[root]);
    for (uint32_t node = root; node < end; ++node) {
      if (!doc_.is_element(node)) continue;
      if (uint8_t c = visit(node); c != kSvgPass) return c;
    }
    return budgets();
  }

 private:
  // marks_ holds one value per node: zero or more is the index of its record, kSkipped is an
  // element left out along with its descendants, and kNotSeen is a node no decision was made for,
  // such as text.
  static constexpr int64_t kNotSeen = -2;
  static constexpr int64_t kSkipped = -1;

  // Checks one element and makes its record. Elements must come in document order, because the
  // parent's mark and record are read here.
  uint8_t visit(uint32_t node) {
    const xml::XmlNsNode& el = doc_.nodes[node];
    for (const auto& a : doc_.attrs(node)) {
      // Ids are indexed before the skip checks below, so a reference to a skipped element is found
      // and refused by resolve() instead of passing as unknown. Elements sharing an id are all
      // kept.
      if (a.local == "id") id_index_[a.value].push_back(node);
    }
    int64_t parent_record = -1;
    uint32_t p = el.parent;
    while (p != xml::kNoNode && !doc_.is_element(p)) p = doc_.nodes[p].parent;
    if (p != xml::kNoNode) {
      // The mark passes from parent to child, so skipping one element drops its whole subtree,
      // even SVG elements inside it.
      if (marks_[p] == kSkipped) {
        marks_[node] = kSkipped;
        return kSvgPass;
      }
      if (marks_[p] >= 0) {
        // The metadata element gets a record of its own, but nothing inside it does, so its
        // contents are not held against the list of allowed names.
        if (records_[static_cast<size_t>(marks_[p])].is_metadata) {
          marks_[node] = kSkipped;
          return kSvgPass;
        }
        parent_record = marks_[p];
      }
    }
    if (el.has_ns && el.ns != kSvgNamespace) {
      marks_[node] = kSkipped;
      return kSvgPass;
    }
    if (std::find(std::begin(kAllowed), std::end(kAllowed), el.local) == std::end(kAllowed)) {
      return code(SvgRefusal::Unsupported);
    }
    if (records_.size() >= kAuditRecordLimit) return code(SvgRefusal::TooCostly);
    Record rec;
    rec.parent_record = parent_record;
    rec.node = node;
    rec.element_class = class_of(el.local);
    rec.is_metadata = el.local == "metadata";
    rec.markup_bytes = el.local.size();
    rec.property_count = el.attr_count;
    for (const auto& a : doc_.attrs(node)) {
      // Path data, ids, links and class names are not properties. Style text is one, but
      // style_cost adds its length, so counting it here would charge it twice.
      if (a.local != "d" && a.local != "id" && a.local != "href" && a.local != "class" &&
          a.local != "style" && a.local != "points") {
        rec.property_bytes = sat_add(rec.property_bytes, a.value.size());
      }
    }
    std::optional<std::string_view> xlink_href, plain_href;
    for (const auto& a : doc_.attrs(node)) {
      // The 4 stands for the characters around name and value: width="10" adds 5 + 2 + 4 = 11.
      rec.markup_bytes = sat_add(rec.markup_bytes, a.local.size() + a.value.size() + 4);
      if (a.has_ns) {
        // A namespaced attribute never reaches the name tests below, so a prefixed "fill" is not
        // read as paint.
        if (!svg_take_namespaced_attribute(a, xlink_href)) return code(SvgRefusal::Unsupported);
        continue;
      }
      const std::string& name = a.local;
      if (name == "style") {
        if (uint8_t c = style_cost(rec, a.value, el.attr_count); c != kSvgPass) return c;
      } else if (name == "href") {
        if (!plain_href) plain_href = a.value;
      } else if (name == "fill" || name == "stroke") {
        PaintSlot& slot = name == "fill" ? rec.fill_slot : rec.stroke_slot;
        // "inherit" leaves the slot open, so this element's users still count towards the
        // ancestor's paint in the expanded tree.
        if (a.value != "inherit") slot.set_explicitly = true;
        // Anything but "none" counts as a stroke, "inherit" included, since the real paint is not
        // worked out here.
        if (name == "stroke" && unicode_trim(a.value) != "none") rec.style_stats.has_stroke = true;
        SvgReference ref = svg_parse_paint_reference(a.value);
        if (auto* r = std::get_if<SvgRefusal>(&ref)) return code(*r);
        if (auto* id = std::get_if<std::string>(&ref)) add_reference(rec, name == "fill" ? RefKind::Fill : RefKind::Stroke, a.value, *id);
      } else if (name == "mask" || name == "marker-start" || name == "marker-mid" || name == "marker-end") {
        // Masks and markers are parsed only for a refusal. No reference is recorded, so their
        // targets do not enter the expanded tree.
        SvgReference ref = svg_parse_iri_reference(a.value);
        if (auto* r = std::get_if<SvgRefusal>(&ref)) return code(*r);
      } else if (name == "clip-path") {
        if (a.value == "inherit") return code(SvgRefusal::ForbiddenFeature);
        SvgReference ref = svg_parse_iri_reference(a.value);
        if (auto* r = std::get_if<SvgRefusal>(&ref)) return code(*r);
        if (auto* id = std::get_if<std::string>(&ref)) add_reference(rec, RefKind::ClipPath, a.value, *id);
      } else if (name == "filter") {
        if (a.value != "none") return code(SvgRefusal::ForbiddenFeature);
      } else if (name == "transform") {
        // b and c are the off-diagonal terms of the matrix: translation and scaling leave both at
        // 0, while rotation by an angle such as 30 degrees, or a skew, does not. charge_strokes
        // refuses these when combined with a stroke.
        if (auto m = read_transform(a.value); m && (m->b != 0 || m->c != 0)) rec.style_stats.has_transform = true;
      } else if (name == "stroke-width") {
        auto px = length_to_px(a.value);
        if (auto* r = std::get_if<SvgRefusal>(&px)) return code(*r);
        rec.style_stats.max_stroke_width = nan_safe_max(rec.style_stats.max_stroke_width, std::get<0>(px));
      } else if (name == "stroke-dasharray") {
        auto len = dash_list_length(a.value);
        if (auto* r = std::get_if<SvgRefusal>(&len)) return code(*r);
        rec.dash_length = std::max(rec.dash_length, std::get<0>(len));
      }
    }
    if (el.local == "use" || svg_is_gradient(el.local)) {
      // A plain href wins over xlink:href wherever each stands among the attributes, which is why
      // both are collected before either is parsed.
      std::optional<std::string_view> href = plain_href ? plain_href : xlink_href;
      if (href) {
        SvgReference ref = svg_parse_href(*href);
        if (auto* r = std::get_if<SvgRefusal>(&ref)) return code(*r);
        if (auto* id = std::get_if<std::string>(&ref)) {
          add_reference(rec, el.local == "use" ? RefKind::Use : RefKind::GradientHref, *href, *id);
        }
      }
    }
    uint64_t child_nodes = 0;
    for (uint32_t c = el.first_child; c != xml::kNoNode; c = doc_.nodes[c].next_sibling) {
      // Each child node adds one to the markup cost whatever its kind; text nodes add their length
      // as well.
      ++child_nodes;
      if (doc_.nodes[c].kind == xml::XmlNsNodeKind::Text) {
        rec.markup_bytes = sat_add(rec.markup_bytes, doc_.nodes[c].text.size());
      }
    }
    auto geometry = element_geometry_cost(doc_, node);
    if (auto* r = std::get_if<SvgRefusal>(&geometry)) return code(*r);
    rec.geometry = std::get<0>(geometry);
    // Each arc piece is charged as 8 bytes, so a short path that breaks into many arcs still pays:
    // 3 pieces add 24. The limit test below adds the raw length of the path data; the markup cost
    // does not, having counted it with the attributes.
    uint64_t path_bytes = sat_mul(count_of(rec.geometry.arc_pieces), 8);
    uint64_t budget = path_bytes;
    for (const auto& a : doc_.attrs(node)) {
      if ((a.local == "d" || a.local == "points") && svg_plain_or_svg(a)) budget = sat_add(budget, a.value.size());
    }
    if (budget > kAuditPathDataLimit) return code(SvgRefusal::TooCostly);
    rec.markup_bytes = sat_add(rec.markup_bytes, sat_add(path_bytes, child_nodes));
    // The index is taken before the push and given to the parent first. The parent is looked up by
    // index, as the push below may move all the records.
    const uint32_t index = static_cast<uint32_t>(records_.size());
    if (parent_record >= 0) records_[static_cast<size_t>(parent_record)].child_records.push_back(index);
    marks_[node] = index;
    records_.push_back(std::move(rec));
    return kSvgPass;
  }

  // Keeps the id as a view into the document when it is a piece of the attribute value, else
  // owns a copy.
  void add_reference(Record& rec, RefKind kind, std::string_view value, const std::string& id) {
    // Only the characters matter, so the first match will do even if the id text also occurs
    // earlier in the value.
    size_t at = value.find(id);
    if (at != std::string_view::npos) {
      rec.references.emplace_back(kind, value.substr(at, id.size()));
    } else {
      // Each copy is allocated on its own because a string moved by a growing vector could take
      // its characters along and leave the views dangling.
      owned_ids_.push_back(std::make_unique<std::string>(id));
      rec.references.emplace_back(kind, *owned_ids_.back());
    }
  }

  // Charges one style attribute and collects what it refers to. The running total covers the style
  // attributes of the whole document and is tested before the text is scanned, so oversized text
  // is refused without being parsed.
  uint8_t style_cost(Record& rec, std::string_view value, uint64_t attr_count) {
    const uint64_t len = value.size();
    const uint64_t q = quarter_square(len);
    // The length charge is taken a second time when the text mentions "stroke-" in any letter
    // case.
    const uint64_t extra = ascii_icontains(value, "stroke-") ? q : 0;
    style_total_ = sat_add(style_total_, sat_add(q, extra));
    if (style_total_ > kStyleTextBudget) return code(SvgRefusal::TooCostly);
    // Colons stand in for declarations: "fill:red;stroke:blue" adds 2. A colon inside a value
    // counts as well, so the figure can be too high but not too low.
    rec.property_count = sat_add(rec.property_count, static_cast<uint64_t>(std::count(value.begin(), value.end(), ':')));
    rec.property_bytes = sat_add(rec.property_bytes, len);
    // The more attributes the element has, the more its style text costs: 10 bytes on an element
    // with 3 attributes add 10 * 35 = 350 on top of the length charge.
    rec.cascade_cost = sat_add(rec.cascade_cost, sat_add(q, sat_mul(len, attr_count + 32)));
    if (uint8_t c = svg_find_refused_keywords(value); c != kSvgPass) return c;
    auto dash = svg_scan_style_declarations(value, rec.style_stats);
    if (auto* r = std::get_if<SvgRefusal>(&dash)) return code(*r);
    rec.dash_length = std::max(rec.dash_length, std::get<0>(dash));
    std::vector<std::string> ids;
    if (uint8_t c = svg_collect_style_references(value, ids); c != kSvgPass) return c;
    for (const std::string& id : ids) {
      // The ids come without the property they belong to, so each is recorded under all three
      // kinds. resolve() later drops those whose target does not fit: a gradient fails as a clip
      // path, and a clipPath fails as a paint.
      add_reference(rec, RefKind::ClipPath, value, id);
      add_reference(rec, RefKind::Fill, value, id);
      add_reference(rec, RefKind::Stroke, value, id);
    }
    return kSvgPass;
  }

  // Compares the local name only, so a namespaced attribute can match; the first match wins.
  std::optional<std::string_view> first_attribute(uint32_t node, std::string_view local) const {
    for (const auto& a : doc_.attrs(node)) {
      if (a.local == local) return std::string_view(a.value);
    }
    return std::nullopt;
  }

  // Appends the targets of the record's references of `kind`; kSvgPass, 7 or 10.
  uint8_t resolve(const Record& rec, RefKind kind, std::vector<uint32_t>& out) {
    // An id that no element carries is ignored, and so is a target of the wrong type. Targets are
    // appended in place because callers mark off ranges by the size of "out".
    for (const auto& [k, id] : rec.references) {
      if (k != kind) continue;
      auto it = id_index_.find(std::string(id));
      if (it == id_index_.end()) continue;
      for (uint32_t node : it->second) {
        // One allowance serves all calls together. It is spent per element found, so many
        // references to an id shared by many elements run out quickly: 100 references to an id on
        // 50 elements take 5000 steps.
        if (steps_ == 0) return code(SvgRefusal::TooCostly);
        --steps_;
        // The id belongs to a skipped element, which has no record and so no cost that could be
        // charged.
        if (marks_[node] < 0) return code(SvgRefusal::Unsupported);
        uint32_t target = static_cast<uint32_t>(marks_[node]);
        const std::string& name = doc_.nodes[records_[target].node].local;
        bool fits = kind == RefKind::Use ? true : kind == RefKind::ClipPath ? name == "clipPath" : svg_is_gradient(name);
        if (fits) out.push_back(target);
      }
    }
    return kSvgPass;
  }

  // The document-wide budgets, in their numbered order (2, the style sheet, is read in budgets()).
  uint8_t budgets();
  uint8_t count_gradient_stops(BudgetGraph& g);
  uint8_t charge_selectors(const SvgStyleSheet& sheet);
  uint8_t charge_dash_lists(const SvgStyleSheet& sheet);
  uint8_t charge_strokes(const SvgStyleSheet& sheet);
  uint8_t apply_style_rules(const SvgStyleSheet& sheet);
  uint8_t inherit_costs();
  uint8_t resolve_references(BudgetGraph& g);
  uint8_t measure_gradient_chains(BudgetGraph& g);
  uint8_t mark_gradient_units(BudgetGraph& g);
  uint8_t fill_paint_slots(BudgetGraph& g);
  uint8_t total_expanded_tree(const BudgetGraph& g);

  const xml::XmlNsDocument& doc_;
  // Counts the nodes in each subtree, the node itself included, text nodes too.
  std::vector<uint64_t> subtree_;
  std::vector<int64_t> marks_;
  std::unordered_map<std::string, std::vector<uint32_t>> id_index_;
  std::vector<Record> records_;
  // Ids that could not be kept as views into the document; the references in the records point at
  // them.
  std::vector<std::unique_ptr<std::string>> owned_ids_;
  uint64_t style_total_ = 0;
  uint64_t steps_ = kAuditStepBudget;
};

// 1. Gradient stops: at most kAuditStopLimit stops a gradient.
uint8_t Audit::count_gradient_stops(BudgetGraph& g) {
  const size_t count = records_.size();
  const uint8_t too_costly = code(SvgRefusal::TooCostly);
  auto& stops = g.stops;
  auto& chain = g.chain;
  stops.assign(count, 0);
  // A gradient without links is a chain of one, which is the value measure_gradient_chains builds
  // on.
  chain.assign(count, 1);
  uint64_t& gradients = g.gradients;
  for (size_t i = 0; i < count; ++i) {
    if (!svg_is_gradient(doc_.nodes[records_[i].node].local)) continue;
    ++gradients;
    for (uint32_t c : records_[i].child_records) {
      // Only direct children count here; stops reached through links are folded in by
      // measure_gradient_chains.
      if (doc_.nodes[records_[c].node].local == "stop") ++stops[i];
    }
    if (stops[i] > kAuditStopLimit) return too_costly;
  }
  return kSvgPass;
}

// 3. Selector cost: what matching the style sheet costs each record, within the style budget.
uint8_t Audit::charge_selectors(const SvgStyleSheet& sheet) {
  const size_t count = records_.size();
  const uint8_t too_costly = code(SvgRefusal::TooCostly);
  const uint64_t selector_count = sheet.selectors.size();
  // The sheet's own text, the style attributes charged during the walk and the selector matching
  // below share one budget.
  uint64_t total = sheet.text_cost;
  for (Record& rec : records_) {
    if (selector_count > 0) {
      const uint64_t attrs = doc_.nodes[rec.node].attr_count;
      uint64_t named = first_attribute(rec.node, "class").value_or("").size() +
                       first_attribute(rec.node, "id").value_or("").size();
      // An element with 3 attributes, class "ab" and id "cd" gives k = 4 + 6 + 2 = 12. With a
      // selector weight of 5 and 2 selectors it is charged 5 * 12 + 8 * 2 = 76.
      uint64_t k = sat_add(sat_add(4, sat_mul(2, attrs)), named / 2);
      rec.cascade_cost = sat_add(rec.cascade_cost, sat_add(sat_mul(sheet.selector_weight, k), sat_mul(8, selector_count)));
    }
    total = sat_add(total, rec.cascade_cost);
  }
  if (total > kStyleTextBudget) return too_costly;
  // The sheet is charged to the root's record, so the expanded tree counts it once: a link back to
  // the root is a cycle and is refused. This must follow the loop, as "total" already contains the
  // sheet's text cost.
  if (count > 0) records_[0].cascade_cost = sat_add(records_[0].cascade_cost, sheet.text_cost);
  return kSvgPass;
}

// 4. Dash lists: the longest dash list counts as markup of every shape and use.
uint8_t Audit::charge_dash_lists(const SvgStyleSheet& sheet) {
  uint64_t dash = sheet.max_dash_count;
  // Which shapes end up dashed is not worked out, so the longest list found anywhere is charged to
  // them all.
  for (const Record& rec : records_) dash = std::max(dash, rec.dash_length);
  for (Record& rec : records_) {
    if (rec.element_class == ElementClass::Shape || rec.element_class == ElementClass::Use) {
      rec.markup_bytes = sat_add(rec.markup_bytes, dash);
    }
  }
  return kSvgPass;
}

// 5. Strokes: a stroke with any rotation is refused; else each shape's stroke outline cost.
uint8_t Audit::charge_strokes(const SvgStyleSheet& sheet) {
  const uint8_t too_costly = code(SvgRefusal::TooCostly);
  // Both flags and the width are gathered over the whole document, so a stroke on one element and
  // a rotation on another are refused together.
  bool stroke = sheet.stats.has_stroke;
  bool rotation = sheet.stats.has_transform;
  double width = sheet.stats.max_stroke_width;
  for (const Record& rec : records_) {
    stroke = stroke || rec.style_stats.has_stroke;
    rotation = rotation || rec.style_stats.has_transform;
    width = nan_safe_max(width, rec.style_stats.max_stroke_width);
  }
  if (stroke && rotation) return too_costly;
  if (stroke) {
    // Half the stroke width, with widths below 1 taken as 1. k grows with its root and stops at
    // 32: width 2 gives h = 1 and k = 3, width 8 gives h = 4 and k = 5.
    const double h = std::max(width, 1.0) * 0.5;
    const double k = std::min(std::sqrt(4 * h) + 1, 32.0);
    for (Record& rec : records_) {
      if (rec.element_class != ElementClass::Shape) continue;
      const SvgGeometryCost& g = rec.geometry;
      const double t = (g.extent + h) * 4;
      // NaN compares false with everything, so without the first test it would slip past the
      // limit. The limit is reached when extent and half-width together come to 32768.
      if (t != t || t > 131072) return too_costly;
      // Four segments in one subpath without curves, at width 2 (k = 3), give 4 * 10 + 16 + 12 =
      // 68. Multiplied by 48 that is 3264, far below the limit tested next.
      const double s = g.segments * (2 * k + 4) + 16 + g.subpaths * 4 * k + g.curve_pieces * (4 * k + 64) +
                       g.curve_length * 4;
      if (s * 48 > 16777216) return too_costly;
      rec.stroke_cost = count_of(s);
    }
  }
  return kSvgPass;
}

// 6. Style rules: the rules each record matches add their declarations and references.
uint8_t Audit::apply_style_rules(const SvgStyleSheet& sheet) {
  const uint8_t too_costly = code(SvgRefusal::TooCostly);
  const uint64_t selector_count = sheet.selectors.size();
  // Counts the references of the whole document, those from attributes included, even when there
  // is no style sheet.
  uint64_t refs = 0;
  for (Record& rec : records_) {
    if (selector_count > 0) {
      std::vector<std::string_view> classes;
      if (auto value = first_attribute(rec.node, "class")) {
        std::string_view v = *value;
        size_t i = 0;
        while (i < v.size()) {
          while (i < v.size() && (v[i] == '\t' || v[i] == '\n' || v[i] == '\f' || v[i] == '\r' || v[i] == ' ')) ++i;
          size_t start = i;
          while (i < v.size() && !(v[i] == '\t' || v[i] == '\n' || v[i] == '\f' || v[i] == '\r' || v[i] == ' ')) ++i;
          if (i > start) classes.push_back(v.substr(start, i - start));
        }
        // Sorted for the binary search below; the order of the class names has no meaning for
        // matching.
        std::sort(classes.begin(), classes.end());
      }
      std::optional<std::string_view> id = first_attribute(rec.node, "id");
      const std::string& local = doc_.nodes[rec.node].local;
      const uint64_t attrs = doc_.nodes[rec.node].attr_count;
      for (const SvgSelector& sel : sheet.selectors) {
        if (sel.element_name && *sel.element_name != local) continue;
        bool match = true;
        // Every class the selector names must be present, and every id must equal the element's. A
        // selector with neither matches on its element name alone, or matches everything if it has
        // no name.
        for (const auto& c : sel.classes) {
          if (!std::binary_search(classes.begin(), classes.end(), std::string_view(c))) match = false;
        }
        if (id) {
          for (const auto& i : sel.ids) {
            if (i != *id) match = false;
          }
        } else if (!sel.ids.empty()) {
          match = false;
        }
        if (!match) continue;
        const SvgStyleRule& rule = sheet.rules[sel.rule];
        // Declarations are charged like a style attribute of the same length. These additions come
        // after the style budget was tested in charge_selectors, so the expanded totals are where
        // they meet a limit.
        rec.cascade_cost = sat_add(rec.cascade_cost, sat_mul(rule.declarations_length, attrs + 32));
        rec.property_count = sat_add(rec.property_count, rule.declaration_count);
        rec.property_bytes = sat_add(rec.property_bytes, rule.declarations_length);
        // Each id will be added three times, so the size is tested before the list grows. A record
        // with 10 references that matches a rule with 2 would reach 16.
        if (sat_add(rec.references.size(), sat_mul(3, rule.references.size())) > kAuditReferenceLimit) return too_costly;
        for (const std::string& rid : rule.references) {
          // As with style attributes, the property is unknown, so the id is filed under each kind.
          // The views point into the sheet held by budgets().
          rec.references.emplace_back(RefKind::ClipPath, rid);
          rec.references.emplace_back(RefKind::Fill, rid);
          rec.references.emplace_back(RefKind::Stroke, rid);
        }
      }
    }
    refs = sat_add(refs, rec.references.size());
    if (refs > kAuditReferenceLimit) return too_costly;
  }
  return kSvgPass;
}

// 7. Inherited cost: what a record inherits from its parent's properties.
uint8_t Audit::inherit_costs() {
  for (Record& rec : records_) {
    if (rec.parent_record < 0) continue;
    const Record& p = records_[static_cast<size_t>(rec.parent_record)];
    // A parent with 30 property bytes and 4 properties and nothing inherited hands down 20 + 60 +
    // 8 = 88. Parents come first in records_, so their own figure is final when it is read; the
    // property count stops mattering at 256.
    rec.inherited_cost = sat_add(sat_add(sat_add(p.inherited_cost, 20), sat_mul(2, p.property_bytes)),
                                 sat_mul(2, std::min<uint64_t>(p.property_count, 256)));
  }
  return kSvgPass;
}

// 8. References: children, uses, clip paths and gradient links, and the paints, within the link budget.
uint8_t Audit::resolve_references(BudgetGraph& g) {
  const size_t count = records_.size();
  const uint8_t too_costly = code(SvgRefusal::TooCostly);
  auto& structure = g.structure;
  auto& paint = g.paint;
  auto& use_end = g.use_end;
  auto& clip_end = g.clip_end;
  auto& fill_end = g.fill_end;
  structure.assign(count, {});
  paint.assign(count, {});
  use_end.assign(count, 0);
  clip_end.assign(count, 0);
  fill_end.assign(count, 0);
  std::vector<uint64_t> use_nodes(count, 0);
  uint64_t links = 0;
  for (size_t i = 0; i < count; ++i) {
    const Record& rec = records_[i];
    auto& s = structure[i];
    // The order of the appends is what the end marks describe: children, then uses up to use_end,
    // clip paths up to clip_end, and gradient links after that. Later steps pick their links by
    // these ranges alone.
    s = rec.child_records;
    const size_t children = s.size();
    if (uint8_t c = resolve(rec, RefKind::Use, s); c != kSvgPass) return c;
    use_end[i] = s.size();
    if (uint8_t c = resolve(rec, RefKind::ClipPath, s); c != kSvgPass) return c;
    clip_end[i] = s.size();
    if (uint8_t c = resolve(rec, RefKind::GradientHref, s); c != kSvgPass) return c;
    auto& p = paint[i];
    if (uint8_t c = resolve(rec, RefKind::Fill, p); c != kSvgPass) return c;
    fill_end[i] = p.size();
    if (uint8_t c = resolve(rec, RefKind::Stroke, p); c != kSvgPass) return c;
    links = sat_add(links, sat_add(s.size(), p.size()));
    if (links > kAuditReferenceLimit) return too_costly;
    // A use also pays for the nodes of its target's subtree: pointing at a group of 5 nodes adds 5
    // to its markup cost. The amounts are added to the records after the loop.
    for (size_t j = children; j < use_end[i]; ++j) use_nodes[i] = sat_add(use_nodes[i], subtree_[records_[s[j]].node]);
  }
  for (size_t i = 0; i < count; ++i) records_[i].markup_bytes = sat_add(records_[i].markup_bytes, use_nodes[i]);
  return kSvgPass;
}

// 9. Gradient chains, depth first with an explicit stack: no cycle, within the chain limit.
uint8_t Audit::measure_gradient_chains(BudgetGraph& g) {
  const size_t count = records_.size();
  const uint8_t too_costly = code(SvgRefusal::TooCostly);
  auto& stops = g.stops;
  auto& chain = g.chain;
  auto& structure = g.structure;
  auto& clip_end = g.clip_end;
  {
    std::vector<uint8_t> state(count, kFresh);
    std::vector<std::pair<uint32_t, size_t>> stack;
    for (uint32_t start = 0; start < count; ++start) {
      // Records without gradient links need no walk; they keep their own stop count and a chain of
      // 1.
      if (state[start] != kFresh || clip_end[start] == structure[start].size()) continue;
      stack.push_back({start, clip_end[start]});
      state[start] = kOnPath;
      while (!stack.empty()) {
        // References into the stack's top entry. A push may move the stack, so they are not
        // touched after it and the loop fetches them anew.
        auto& [r, next] = stack.back();
        if (next < structure[r].size()) {
          uint32_t t = structure[r][next++];
          // The target is still open on the current path, so the links lead back to it. A finished
          // target is fine: two gradients may share a third.
          if (state[t] == kOnPath) return code(SvgRefusal::ReferenceCycle);
          if (state[t] == kFresh) {
            state[t] = kOnPath;
            stack.push_back({t, clip_end[t]});
          }
          continue;
        }
        uint64_t depth = 0;
        // Runs once all linked gradients are finished, so their values are final. With A linking
        // to B and B to C, the chains are 1 for C, 2 for B and 3 for A. The larger stop count
        // wins: a gradient with 2 stops linking to one with 5 counts as 5.
        for (size_t j = clip_end[r]; j < structure[r].size(); ++j) {
          uint32_t t = structure[r][j];
          stops[r] = std::max(stops[r], stops[t]);
          depth = std::max(depth, chain[t]);
        }
        chain[r] = sat_add(depth, 1);
        if (chain[r] > kAuditChainLimit) return too_costly;
        state[r] = kDone;
        stack.pop_back();
      }
    }
  }
  return kSvgPass;
}

// 10. Gradient units: which gradients are sized by the bounding box.
uint8_t Audit::mark_gradient_units(BudgetGraph& g) {
  const size_t count = records_.size();
  auto& bbox = g.bbox;
  bbox.assign(count, false);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t node = records_[i].node;
    if (!svg_is_gradient(doc_.nodes[node].local)) continue;
    // A gradient without the attribute is sized by the bounding box, the default in SVG.
    bbox[i] = true;
    for (const auto& a : doc_.attrs(node)) {
      if (a.local != "gradientUnits") continue;
      // An attribute of a foreign namespace is passed over; the first one left decides, and any
      // value other than "userSpaceOnUse" keeps the bounding box.
      if (a.has_ns && a.ns != kSvgNamespace && a.ns != kXLinkNamespace && a.ns != xml::kXmlNamespace) continue;
      bbox[i] = a.value != "userSpaceOnUse";
      break;
    }
  }
  return kSvgPass;
}

// 11. Paint slots: the stops, chain and units each record's fill and stroke may reach.
uint8_t Audit::fill_paint_slots(BudgetGraph& g) {
  const size_t count = records_.size();
  auto& stops = g.stops;
  auto& chain = g.chain;
  auto& paint = g.paint;
  auto& fill_end = g.fill_end;
  auto& bbox = g.bbox;
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = 0; j < paint[i].size(); ++j) {
      uint32_t t = paint[i][j];
      // Fills come before fill_end in the list, strokes after it. Several candidates merge into
      // one slot, so its stops may come from one gradient and its chain from another.
      PaintSlot& slot = j < fill_end[i] ? records_[i].fill_slot : records_[i].stroke_slot;
      slot.max_stops = std::max(slot.max_stops, stops[t]);
      slot.max_chain = std::max(slot.max_chain, chain[t]);
      slot.bbox_units = slot.bbox_units || bbox[t];
    }
  }
  return kSvgPass;
}

// 12. The expanded tree, depth first from record 0 over child, use and clip-path links: every total within its limit.
uint8_t Audit::total_expanded_tree(const BudgetGraph& g) {
  const size_t count = records_.size();
  const uint8_t too_costly = code(SvgRefusal::TooCostly);
  auto& structure = g.structure;
  auto& use_end = g.use_end;
  auto& clip_end = g.clip_end;
  const uint64_t gradients = g.gradients;
  if (count == 0) return kSvgPass;
  std::vector<uint8_t> state(count, kFresh);
  std::vector<Totals> totals(count);
  std::vector<std::pair<uint32_t, size_t>> stack;
  // Record 0 is the root element, and the other records hang below it through child links, so one
  // start reaches them all.
  stack.push_back({0, 0});
  state[0] = kOnPath;
  while (!stack.empty()) {
    auto& [r, next] = stack.back();
    // Stops at clip_end, since gradient links were already walked by measure_gradient_chains and
    // take no part in nesting.
    if (next < clip_end[r]) {
      uint32_t t = structure[r][next++];
      // Catches a use that points at one of its own ancestors, or a clip path that leads back to
      // itself, which would expand without end.
      if (state[t] == kOnPath) return code(SvgRefusal::ReferenceCycle);
      if (state[t] == kFresh) {
        state[t] = kOnPath;
        stack.push_back({t, 0});
      }
      continue;
    }
    const Record& rec = records_[r];
    Totals tot;
    tot.instances = 1;
    tot.markup_bytes = rec.markup_bytes;
    tot.cascade_cost = rec.cascade_cost;
    tot.stroke_cost = rec.stroke_cost;
    uint64_t depth = 0;
    uint64_t child_fill = 0, child_stroke = 0;
    // A finished target is totalled once but added for every link to it. A group of 10 shapes
    // counts 11 instances, a use of it 12, and a group holding ten such uses 121, so nested reuse
    // is measured without being expanded.
    for (size_t j = 0; j < clip_end[r]; ++j) {
      const Totals& t = totals[structure[r][j]];
      tot.instances = sat_add(tot.instances, t.instances);
      tot.markup_bytes = sat_add(tot.markup_bytes, t.markup_bytes);
      tot.cascade_cost = sat_add(tot.cascade_cost, t.cascade_cost);
      tot.stroke_cost = sat_add(tot.stroke_cost, t.stroke_cost);
      depth = std::max(depth, t.nest_depth);
      tot.bounding_box_users = sat_add(tot.bounding_box_users, t.bounding_box_users);
      tot.stop_users = sat_add(tot.stop_users, t.stop_users);
      tot.gradient_users = sat_add(tot.gradient_users, t.gradient_users);
      tot.layer_count = sat_add(tot.layer_count, t.layer_count);
      tot.property_cost = sat_add(tot.property_cost, t.property_cost);
      // Children and used elements take paint from this record; the contents of a clip path do
      // not, so their users are left out.
      if (j < use_end[r]) {
        child_fill = sat_add(child_fill, t.fill_users);
        child_stroke = sat_add(child_stroke, t.stroke_users);
      }
    }
    tot.nest_depth = sat_add(depth, 1);
    uint64_t own = sat_add(sat_add(20, sat_mul(2, rec.property_bytes)), sat_mul(2, std::min<uint64_t>(rec.property_count, 256)));
    // The record's own properties are charged to every instance below it, itself included: with 30
    // bytes and 4 properties that is 88, and over 5 instances 440.
    tot.property_cost = sat_add(tot.property_cost, sat_mul(tot.instances, own));
    const size_t children = rec.child_records.size();
    for (size_t j = use_end[r]; j < clip_end[r]; ++j) {
      uint32_t t = structure[r][j];
      // Every instance inside a clip path also pays for what the clipPath inherits at the place
      // where it is defined.
      tot.property_cost = sat_add(tot.property_cost, sat_mul(totals[t].instances, records_[t].inherited_cost));
    }
    const std::string& local = doc_.nodes[rec.node].local;
    // A use, a nested svg and a clipped element each add a layer. Several clip paths on one
    // element still add one.
    if (rec.element_class == ElementClass::Use) tot.layer_count = sat_add(tot.layer_count, 1);
    if (local == "svg" && rec.parent_record >= 0) tot.layer_count = sat_add(tot.layer_count, 1);
    if (clip_end[r] > use_end[r]) tot.layer_count = sat_add(tot.layer_count, 1);
    (void)children;
    // A group holding two shapes and a use of a third shape has 1 + 1 + 2 = 4 users for each
    // paint, unless some of them set their own.
    switch (rec.element_class) {
      case ElementClass::Shape: tot.fill_users = tot.stroke_users = 1; break;
      case ElementClass::Other: tot.fill_users = tot.stroke_users = 0; break;
      case ElementClass::Container:
        tot.fill_users = child_fill;
        tot.stroke_users = child_stroke;
        break;
      case ElementClass::Use:
        tot.fill_users = sat_add(child_fill, 1);
        tot.stroke_users = sat_add(child_stroke, 1);
        break;
    }
    // Three users of a gradient with 4 stops and a chain of 1 cost 3 * (128 + 256) = 1152, and add
    // 12 to stop_users and 3 to gradient_users. A slot without a gradient has zero chain and stops
    // and costs nothing.
    auto charge = [&](uint64_t users, const PaintSlot& slot) {
      tot.property_cost = sat_add(tot.property_cost,
                                  sat_mul(users, sat_add(sat_mul(128, slot.max_chain), sat_mul(64, slot.max_stops))));
      if (slot.max_stops > 0) {
        if (slot.bbox_units) tot.bounding_box_users = sat_add(tot.bounding_box_users, users);
        tot.stop_users = sat_add(tot.stop_users, sat_mul(users, slot.max_stops));
        tot.gradient_users = sat_add(tot.gradient_users, users);
      }
    };
    charge(tot.fill_users, rec.fill_slot);
    charge(tot.stroke_users, rec.stroke_slot);
    // Must follow the charges: the users pay for this record's own paint first, and are then
    // hidden from the ancestors, whose paint no longer reaches them.
    if (rec.fill_slot.set_explicitly) tot.fill_users = 0;
    if (rec.stroke_slot.set_explicitly) tot.stroke_users = 0;
    // Tested at each record, so the walk ends as soon as one subtree is over a limit. For the
    // gradient sums, 12 stop users and 3 bounding box users make 144 + 768 = 912; 3 gradient users
    // with 2 gradients and 4 layers make 3 * (3 + 2) + 16 = 31.
    if (tot.instances > kAuditInstanceLimit || tot.markup_bytes > kAuditMarkupLimit ||
        tot.cascade_cost > kStyleTextBudget || tot.stroke_cost > kAuditStrokeLimit ||
        tot.property_cost > kAuditPropertyLimit ||
        sat_add(sat_mul(tot.stop_users, 12), sat_mul(tot.bounding_box_users, 256)) > kAuditGradientStopLimit ||
        sat_add(sat_mul(tot.gradient_users, sat_add(tot.bounding_box_users, gradients)),
                sat_mul(tot.layer_count, tot.layer_count)) > kAuditGradientUseLimit) {
      return too_costly;
    }
    // Depth counts child, use and clip-path links alike, a leaf being 1. It is tested after the
    // costs, so a document over both limits is reported as too costly.
    if (tot.nest_depth > kAuditDepthLimit) return code(SvgRefusal::TooDeep);
    // The result is stored before the pop because "r" refers to the stack entry that the pop
    // removes.
    totals[r] = tot;
    state[r] = kDone;
    stack.pop_back();
  }
  return kSvgPass;
}

// Runs the numbered steps, whose order matters. Matched rules must add their properties before
// costs are inherited and their references before links are resolved; stops are counted before
// chains spread them, and chains and units are settled before the paint slots read them.
uint8_t Audit::budgets() {
  BudgetGraph g;
  if (uint8_t c = count_gradient_stops(g); c != kSvgPass) return c;
  // 2. Style sheet.
  auto parsed = svg_parse_style_sheets(doc_);
  if (auto* r = std::get_if<SvgRefusal>(&parsed)) return code(*r);
  // "parsed" owns the sheet and must live to the end of this function, because the records hold
  // views of the ids in its rules.
  const SvgStyleSheet& sheet = std::get<SvgStyleSheet>(parsed);
  for (auto step : {&Audit::charge_selectors, &Audit::charge_dash_lists, &Audit::charge_strokes,
                    &Audit::apply_style_rules}) {
    if (uint8_t c = (this->*step)(sheet); c != kSvgPass) return c;
  }
  if (uint8_t c = inherit_costs(); c != kSvgPass) return c;
  for (auto step : {&Audit::resolve_references, &Audit::measure_gradient_chains, &Audit::mark_gradient_units,
                    &Audit::fill_paint_slots}) {
    if (uint8_t c = (this->*step)(g); c != kSvgPass) return c;
  }
  return total_expanded_tree(g);
}

}  // namespace

// Gives kSvgPass or the code of the first refusal met. The Audit keeps a reference to the document
// and views into it, so the document must not change during the call.
uint8_t audit_svg_document(const xml::XmlNsDocument& doc) {
  Audit audit(doc);
  return audit.run();
}

}  // namespace qp::svg
