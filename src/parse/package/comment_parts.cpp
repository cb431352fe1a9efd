/*
 * Turns the comment parts reached from the slides' relationships into one flat list of comments
 * plus the list of authors. package_parse_comments first gathers the part references, settles on a
 * single flavour, reads the parts of that flavour in slide order and then the authors. Both
 * readers draw on the caller's budget, and an XML or limit error in either fails the whole call,
 * while a missing part or an unexpected root element just adds nothing. The position helpers
 * convert between legacy units and EMU.
 */
#include "parse/package/comment_parts.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/number_readers.h"
#include "xml/reader.h"

namespace qp::parse {
namespace {

// One comment part to read. It keeps the slide's path beside the target because each comment
// records the slide it belongs to, not the part it came from.
struct CommentPartRef {
  std::string slidePartPath;
  model::CommentFlavor flavor;
  std::string targetPart;
};

// The target of the first relationship of `type` (exact), or none when it is external.
std::optional<std::string> first_target_of_type(std::span<const model::Relationship> rels,
                                                std::string_view type) {
  for (const model::Relationship& rel : rels) {
    // The search ends at the first match even when that one has no resolved target, so a later
    // relationship of the same type is not tried.
    if (rel.relationshipType == type) return rel.resolvedTarget;
  }
  return std::nullopt;
}

std::string attribute_text(const xml::XmlElement& el, std::string_view name,
                           std::string_view fallback) {
  return std::string(el.attribute_by_local_name(name).value_or(fallback));
}

// Keeps an absent attribute (none) apart from one that is present but empty (an empty string).
std::optional<std::string> optional_attribute(const xml::XmlElement& el, std::string_view name) {
  auto v = el.attribute_by_local_name(name);
  if (!v) return std::nullopt;
  return std::string(*v);
}

model::Comment legacy_comment(const xml::XmlElement& cm, const std::string& slide_part) {
  model::Comment c;
  c.authorId = attribute_text(cm, "authorId", "0");
  // The legacy identifier is built from author and index: authorId 3 with idx 7 gives "3:7", and
  // an element lacking both gives "0:1".
  c.id = c.authorId + ":" + attribute_text(cm, "idx", "1");
  c.slidePartPath = slide_part;
  if (const xml::XmlElement* text = cm.first_child("text")) c.text = text->text();
  c.created = optional_attribute(cm, "dt");
  const xml::XmlElement& pos = cm.child("pos");
  c.xEmu = legacy_comment_position_emu(attribute_i64_or_zero(pos, "x"));
  c.yEmu = legacy_comment_position_emu(attribute_i64_or_zero(pos, "y"));
  c.flavor = model::CommentFlavor::Legacy;
  return c;
}

Status<PptxParseError> read_comment_part(const PartMap& parts, const CommentPartRef& ref,
                                         xml::ParseBudget& budget,
                                         std::vector<model::Comment>& out) {
  auto bytes = part_map_find(parts, ref.targetPart);
  // A relationship may name a part that the package does not hold; that counts as no comments,
  // whereas a part that is present but malformed is an error.
  if (!bytes) return Unit{};
  auto root = xml::xml_parse_part(*bytes, ref.targetPart, budget);
  if (!root) return err(std::move(root).error());
  if (root->local_name() != "cmLst") return Unit{};
  for (const xml::XmlNode& node : root->children) {
    const xml::XmlElement* cm = node.element();
    if (!cm || cm->local_name() != "cm") continue;
    // Counting comes before the comment is built and stored, so a comment that goes over the limit
    // is not appended; those already in the list stay there.
    if (auto st = budget.count_comment(ref.targetPart); !st) return st;
    if (ref.flavor == model::CommentFlavor::Legacy) {
      out.push_back(legacy_comment(*cm, ref.slidePartPath));
      continue;
    }
    out.push_back(modern_comment_from_element(*cm, ref.slidePartPath, std::nullopt));
    // Copied rather than referenced: appending replies changes which element is last and may move
    // the vector's storage.
    const std::string parent = out.back().id;
    // Replies go into the same flat list straight after their comment, linked to it only by the
    // parent identifier. Replies nested inside a reply are not looked for.
    for (const xml::XmlNode& reply_node : cm->child("replyLst").children) {
      const xml::XmlElement* reply = reply_node.element();
      if (!reply || reply->local_name() != "reply") continue;
      if (auto st = budget.count_comment(ref.targetPart); !st) return st;
      out.push_back(modern_comment_from_element(*reply, ref.slidePartPath, parent));
    }
  }
  return Unit{};
}

Status<PptxParseError> read_authors(const PartMap& parts,
                                    std::span<const model::Relationship> presentation_rels,
                                    model::CommentFlavor flavor, xml::ParseBudget& budget,
                                    std::vector<model::CommentAuthor>& out) {
  // The flavour decides three names together: the relationship type, the root element and the
  // entry element. They must be changed as a set.
  const bool legacy = flavor == model::CommentFlavor::Legacy;
  auto target = first_target_of_type(presentation_rels, legacy
                                                            ? kLegacyCommentAuthorsRelationshipType
                                                            : kModernAuthorsRelationshipType);
  if (!target) return Unit{};
  auto bytes = part_map_find(parts, *target);
  if (!bytes) return Unit{};
  auto root = xml::xml_parse_part(*bytes, *target, budget);
  if (!root) return err(std::move(root).error());
  if (root->local_name() != (legacy ? "cmAuthorLst" : "authorLst")) return Unit{};
  const std::string_view entry = legacy ? "cmAuthor" : "author";
  for (const xml::XmlNode& node : root->children) {
    const xml::XmlElement* el = node.element();
    if (!el || el->local_name() != entry) continue;
    if (auto st = budget.count_comment(*target); !st) return st;
    model::CommentAuthor a;
    a.id = attribute_text(*el, "id", "");
    a.name = attribute_text(*el, "name", "");
    a.initials = attribute_text(*el, "initials", "");
    // The two numeric fields are left unset when the attribute is missing or does not parse as a
    // number, so a bad value does not fail the open.
    a.lastIndex = attribute_u32(*el, "lastIdx");
    a.colorIndex = attribute_u32(*el, "clrIdx");
    a.userId = optional_attribute(*el, "userId");
    a.providerId = optional_attribute(*el, "providerId");
    out.push_back(std::move(a));
  }
  return Unit{};
}

}  // namespace

int64_t attribute_i64_or_zero(const xml::XmlElement& element, std::string_view name) {
  auto text = element.attribute_by_local_name(name);
  if (!text) return 0;
  return parse_i64(*text).value_or(0);
}

std::optional<uint32_t> attribute_u32(const xml::XmlElement& element, std::string_view name) {
  auto text = element.attribute_by_local_name(name);
  if (!text) return std::nullopt;
  return parse_u32(*text);
}

// The division truncates toward zero, so an odd product needs one step outward: 1 unit gives 3175
// / 2 = 1587, then 1588, and -1 gives -1588. Two units give exactly 3175.
int64_t legacy_comment_position_emu(int64_t units) {
  // units × 1587.5 = units × 3175 / 2, computed exactly in 128 bits.
  const __int128 twice = static_cast<__int128>(units) * 3175;
  __int128 value = twice / 2;
  if (twice % 2 != 0) value += twice > 0 ? 1 : -1;  // the half goes away from zero
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The clamp must come before the narrowing cast, because the product of a large 64-bit input
  // does not fit in 64 bits.
  if (value > kMax) return kMax;
  if (value < kMin) return kMin;
  return static_cast<int64_t>(value);
}

int64_t legacy_comment_position_units(int64_t emu) {
  double v = std::round(static_cast<double>(emu) / 1587.5);
  // As a double this literal rounds up to 2^63, one past the largest int64_t, so the comparison
  // has to include equality to keep that value out of the cast.
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Rounds to whole units and converts back: 1000 EMU is about 0.63 units, becomes 1 and returns as
// 1588, while 700 EMU is about 0.44 units and returns as 0.
int64_t legacy_comment_position_on_grid(int64_t emu) {
  return legacy_comment_position_emu(legacy_comment_position_units(emu));
}

std::optional<std::string> comment_run_text(const xml::XmlElement& child) {
  const std::string_view local = child.local_name();
  // Runs and fields both keep their text in a t child; without one they yield none, which the
  // paragraph reader skips.
  if (local == "r" || local == "fld") {
    if (const xml::XmlElement* t = child.first_child("t")) return t->text();
    return std::nullopt;
  }
  if (local == "br") return std::string("\n");
  return std::nullopt;
}

std::string comment_paragraph_text(const xml::XmlNodes& children) {
  std::string out;
  for (const xml::XmlNode& node : children) {
    if (const xml::XmlElement* el = node.element()) {
      // Children that yield no text, such as properties, are passed over without leaving a gap.
      if (auto text = comment_run_text(*el)) out += *text;
    }
  }
  return out;
}

model::Comment modern_comment_from_element(const xml::XmlElement& element,
                                           std::string_view slide_part,
                                           std::optional<std::string> parent_id) {
  model::Comment c;
  c.id = attribute_text(element, "id", "");
  c.authorId = attribute_text(element, "authorId", "");
  c.slidePartPath = std::string(slide_part);
  bool first = true;
  for (const xml::XmlNode& node : element.child("txBody").children) {
    const xml::XmlElement* p = node.element();
    if (!p || p->local_name() != "p") continue;
    // The separator depends on a flag rather than on the text being empty, so empty paragraphs
    // survive: "", "a", "", "b" becomes "\na\n\nb".
    if (!first) c.text += '\n';
    first = false;
    c.text += comment_paragraph_text(p->children);
  }
  c.created = optional_attribute(element, "created");
  const xml::XmlElement& pos = element.child("pos");
  // Modern positions are stored as read, without the unit conversion that legacy ones go through.
  c.xEmu = attribute_i64_or_zero(pos, "x");
  c.yEmu = attribute_i64_or_zero(pos, "y");
  c.parentId = std::move(parent_id);
  c.status = optional_attribute(element, "status");
  c.flavor = model::CommentFlavor::Modern;
  return c;
}

Result<CommentParts, PptxParseError> package_parse_comments(
    const PartMap& parts, std::span<const model::SlideReference> slides,
    const model::RelationshipMap& relationships,
    std::span<const model::Relationship> presentation_relationships, xml::ParseBudget& budget) {
  std::vector<CommentPartRef> refs;
  for (const model::SlideReference& slide : slides) {
    auto it = relationships.find(slide.partPath);
    if (it == relationships.end()) continue;
    if (auto t = first_target_of_type(it->second, kLegacyCommentsRelationshipType)) {
      refs.push_back({slide.partPath, model::CommentFlavor::Legacy, std::move(*t)});
    }
    if (auto t = first_target_of_type(it->second, kModernCommentsRelationshipType)) {
      refs.push_back({slide.partPath, model::CommentFlavor::Modern, std::move(*t)});
    }
  }
  CommentParts result;
  // With no comment part on any slide the flavour stays unset, and the authors are not read even
  // if the presentation has an authors part.
  if (refs.empty()) return result;

  // One legacy part anywhere makes the whole package legacy: if slide 1 has a modern part and
  // slide 2 a legacy one, only slide 2's comments are read.
  model::CommentFlavor flavor = model::CommentFlavor::Modern;
  for (const CommentPartRef& ref : refs) {
    if (ref.flavor == model::CommentFlavor::Legacy) flavor = model::CommentFlavor::Legacy;
  }
  result.flavor = flavor;
  for (const CommentPartRef& ref : refs) {
    if (ref.flavor != flavor) continue;
    if (auto st = read_comment_part(parts, ref, budget, result.comments); !st) {
      return err(std::move(st).error());
    }
  }
  if (auto st = read_authors(parts, presentation_relationships, flavor, budget, result.authors);
      !st) {
    return err(std::move(st).error());
  }
  return result;
}

}  // namespace qp::parse
