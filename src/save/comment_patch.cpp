/*
 * Brings an existing comment part up to date with a wanted list of comments by recording
 * byte-range edits and splicing them into the source once. comment_part_patch drives it:
 * comment_patch_source yields a tree and spans that describe the same bytes,
 * comment_list_reconcile compares the tree with the entries and places the differences by the
 * spans, and comment_patch_apply sorts, checks and splices. The CommentPatch carries the edits
 * between these steps and borrows the source bytes, which must outlive it. All offsets refer to
 * the unedited source, so recording one edit never shifts another.
 */
#include "save/comment_patch.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "parse/package/comment_parts.h"
#include "save/save_services.h"
#include "xml/reader.h"
#include "xml/serializer.h"
#include "xml/tokenizer.h"

namespace qp::save {

namespace {

// Both quote characters are escaped because comment_patch_set_attribute keeps the quotes it finds
// in the source, which may be single or double; an unescaped one could end the value early.
void escape_attribute(std::string_view value, std::string& out) {
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

// The element children of a tree element, text skipped.
std::vector<const xml::XmlElement*> element_children(const xml::XmlElement& e) {
  std::vector<const xml::XmlElement*> out;
  for (const xml::XmlNode& n : e.children) {
    if (const xml::XmlElement* c = n.element()) out.push_back(c);
  }
  return out;
}

// Index of the first element child with one of the local names, or none.
std::optional<size_t> first_child_named(const std::vector<const xml::XmlElement*>& children,
                                        std::initializer_list<std::string_view> locals, size_t limit) {
  // `limit` is the number of children that also have a span, so the index returned is valid in
  // both lists. The outer loop runs over the children, so the earliest child in the document wins,
  // whatever the order of the names.
  for (size_t i = 0; i < std::min(children.size(), limit); ++i) {
    for (std::string_view l : locals) {
      if (children[i]->local_name() == l) return i;
    }
  }
  return std::nullopt;
}

// A missing attribute, text with anything left after the digits and a number out of range all read
// as 0, so "12px" gives 0 and not 12.
int64_t read_i64(std::optional<std::string_view> text) {
  if (!text) return 0;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size()) return 0;
  return v;
}

// The key must have the form of CommentPartEntry::id, since comment_list_reconcile matches the two
// by equality. A legacy comment with authorId="2" and idx="5" gives "2:5"; one with neither
// attribute gives "0:1".
std::string comment_key(const xml::XmlElement& e, model::CommentFlavor flavor) {
  if (flavor == model::CommentFlavor::Modern) return std::string(e.attribute("id").value_or(""));
  return std::string(e.attribute("authorId").value_or("0")) + ":" + std::string(e.attribute("idx").value_or("1"));
}

const char* prefix_of(model::CommentFlavor flavor) { return flavor == model::CommentFlavor::Modern ? "p188" : "p"; }

std::string_view namespace_of(model::CommentFlavor flavor) {
  return flavor == model::CommentFlavor::Modern ? kModernCommentsNamespace : xml::kPresentationMlNamespace;
}

void add_modern_declarations(xml::XmlElement& e) {
  e.set_attribute("xmlns:a", xml::kDrawingMlNamespace);
  e.set_attribute("xmlns:p188", kModernCommentsNamespace);
  e.set_attribute("xmlns:pc", kPowerPointCommandNamespace);
}

}  // namespace

// Keeps the elements still open on a stack and hands each to its parent when it closes, which
// leaves siblings in document order. For <a><b/></a>, b gets start 3 and end 7, and a gets
// innerStart 3, innerEnd 7 and end 11. Reading stops when the root closes.
Result<ElementSpan, PptxParseError> comment_part_read_spans(std::string_view bytes, std::string_view part_name) {
  // The byte order mark is skipped for reading only: spans must still count from the first byte of
  // the part, because edits are spliced into the whole of it.
  size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  xml::XmlTokenizer tokens(bytes, start);
  std::vector<ElementSpan> open;
  xml::XmlEvent ev;
  while (true) {
    // Taken before the event is read, this is the offset of the tag's '<', used as the start of an
    // element or as the end of its content.
    uint64_t before = tokens.position();
    if (!tokens.next(ev)) return err(pptx_write_error(part_name, tokens.error_description()));
    switch (ev.kind) {
      case xml::XmlEventKind::StartTag: {
        ElementSpan s;
        s.start = before;
        s.innerStart = ev.end;
        open.push_back(std::move(s));
        break;
      }
      case xml::XmlEventKind::EmptyTag: {
        ElementSpan s;
        s.start = before;
        s.end = s.innerStart = s.innerEnd = ev.end;
        if (open.empty()) return s;
        open.back().children.push_back(std::move(s));
        break;
      }
      case xml::XmlEventKind::EndTag: {
        if (open.empty()) break;
        ElementSpan s = std::move(open.back());
        open.pop_back();
        s.end = ev.end;
        s.innerEnd = before;
        if (open.empty()) return s;
        open.back().children.push_back(std::move(s));
        break;
      }
      case xml::XmlEventKind::EndOfInput:
        return err(pptx_write_error(part_name, "missing comment XML root"));
      default:
        break;
    }
  }
}

void comment_patch_set_attribute(CommentPatch& patch, const xml::XmlElement& element, const ElementSpan& span,
                                 std::string_view name, std::string_view value) {
  if (element.attribute(name) == value) return;
  std::string escaped;
  escape_attribute(value, escaped);
  std::string_view src = patch.source;
  // Starts just after the tag name, so element.name must be the prefixed name as written in the
  // source. In <p:pos x="10" y="7"/> at offset 0 that is offset 6; setting x to 25 then replaces
  // bytes 10 to 12, while a new attribute would go in at 19, before the slash.
  size_t pos = span.start + 1 + element.name.size();
  size_t limit = std::min<size_t>(span.innerStart, src.size());
  size_t insert_at = limit;
  while (pos < limit) {
    char c = src[pos];
    if (xml::xml_bytes::is_space(c)) {
      ++pos;
      continue;
    }
    // Quoted values are jumped over as a whole, so a '/' or '>' seen here belongs to the end of
    // the tag and not to a value.
    if (c == '/' || c == '>') {
      insert_at = pos;
      break;
    }
    size_t name_end = pos;
    while (name_end < limit && !xml::xml_bytes::is_space(src[name_end]) && src[name_end] != '=') ++name_end;
    size_t eq = src.find('=', name_end);
    if (eq == std::string_view::npos || eq >= limit) break;
    size_t q = eq + 1;
    while (q < limit && xml::xml_bytes::is_space(src[q])) ++q;
    if (q >= limit) break;
    // The value ends at the next quote of the kind that opened it; the other kind may occur
    // inside.
    size_t close = src.find(src[q], q + 1);
    if (close == std::string_view::npos || close >= limit) break;
    if (src.substr(pos, name_end - pos) == name) {
      patch.edits.push_back(PatchEdit{std::move(escaped), q + 1, close});
      return;
    }
    pos = close + 1;
  }
  std::string inserted = " ";
  inserted += name;
  inserted += "=\"";
  inserted += escaped;
  inserted += '"';
  patch.edits.push_back(PatchEdit{std::move(inserted), insert_at, insert_at});
}

void comment_patch_append_children(CommentPatch& patch, std::string_view element_name, const ElementSpan& span,
                                   std::string markup) {
  if (markup.empty()) return;
  // The last two bytes of an empty-form tag are "/>". Replacing them with ">", the markup and an
  // end tag turns <x/> into <x>markup</x> and leaves the attributes before them alone.
  if (span.empty_form()) {
    std::string replacement = ">" + markup + "</" + std::string(element_name) + ">";
    patch.edits.push_back(PatchEdit{std::move(replacement), span.end - 2, span.end});
    return;
  }
  patch.edits.push_back(PatchEdit{std::move(markup), span.innerEnd, span.innerEnd});
}

// The sort is stable, so insertions at one offset come out in the order they were recorded.
// comment_list_reconcile relies on this when it puts a position and a reply list before the same
// child.
Result<std::string, PptxParseError> comment_patch_apply(CommentPatch patch, std::string_view part_name) {
  // Insertions go before a replacement that starts at the same offset, so that an element in the
  // empty form can take a new attribute and new children in one save.
  std::stable_sort(patch.edits.begin(), patch.edits.end(), [](const PatchEdit& a, const PatchEdit& b) {
    if (a.start != b.start) return a.start < b.start;
    return (a.start == a.end) && (b.start != b.end);
  });
  std::string_view src = patch.source;
  uint64_t cursor = 0;
  for (const PatchEdit& e : patch.edits) {
    // An edit may start exactly where the last one ended, but not before: after [10, 12) an
    // insertion at 12 passes and one at 11 fails. Checking the whole list first means the splicing
    // below can take its substrings without range checks.
    if (e.start < cursor || e.end < e.start || e.end > src.size()) {
      return err(pptx_write_error(part_name, "overlapping comment part edits"));
    }
    cursor = e.end;
  }
  std::string out;
  size_t grown = 0;
  for (const PatchEdit& e : patch.edits) grown += e.replacement.size();
  out.reserve(src.size() + grown);
  cursor = 0;
  for (const PatchEdit& e : patch.edits) {
    out.append(src.substr(cursor, e.start - cursor));
    out += e.replacement;
    cursor = e.end;
  }
  out.append(src.substr(cursor));
  return out;
}

xml::XmlElement comment_element_standalone(const CommentPartEntry& entry, model::CommentFlavor flavor,
                                           CommentLevel level, uint32_t slide_id) {
  // Legacy comments take the same form at either level; `level` and `slide_id` matter only to
  // modern ones.
  if (flavor == model::CommentFlavor::Legacy) {
    xml::XmlElement e = legacy_comment_element(entry);
    e.set_attribute("xmlns:p", xml::kPresentationMlNamespace);
    return e;
  }
  xml::XmlElement e;
  if (level == CommentLevel::TopLevel) {
    e = modern_comment_element(entry, slide_id);
  } else {
    // A reply is written with its head and text alone, without a position or replies of its own.
    e = modern_comment_head("p188:reply", entry);
    e.children.emplace_back(modern_comment_text_body(entry.text));
  }
  add_modern_declarations(e);
  return e;
}

// Works in two passes: the first walks the children already in the list and edits or deletes them,
// noting their keys in `seen`; the second appends the entries whose keys were not met. Children
// with another local name, such as extension lists, get no edit.
void comment_list_reconcile(CommentPatch& patch, const xml::XmlElement& list, const ElementSpan& span,
                            model::CommentFlavor flavor, const std::vector<CommentPartEntry>& entries,
                            CommentLevel level, uint32_t slide_id) {
  bool modern = flavor == model::CommentFlavor::Modern;
  std::string_view wanted = level == CommentLevel::TopLevel ? "cm" : "reply";
  std::unordered_set<std::string> seen;
  std::vector<const xml::XmlElement*> children = element_children(list);
  // The i-th element child and the i-th span are the same element, because tree and spans were
  // read from the same bytes. The smaller count keeps the index within both lists.
  size_t count = std::min(children.size(), span.children.size());
  for (size_t i = 0; i < count; ++i) {
    const xml::XmlElement& child = *children[i];
    const ElementSpan& child_span = span.children[i];
    if (child.local_name() != wanted) continue;
    std::string key = comment_key(child, flavor);
    seen.insert(key);
    auto match = std::find_if(entries.begin(), entries.end(), [&](const CommentPartEntry& e) { return e.id == key; });
    if (match == entries.end()) {
      // Nothing more may be recorded for a deleted comment: an edit inside its range would overlap
      // the deletion and make comment_patch_apply fail.
      patch.edits.push_back(PatchEdit{"", child_span.start, child_span.end});
      continue;
    }
    const CommentPartEntry& entry = *match;
    std::vector<const xml::XmlElement*> inner = element_children(child);
    size_t inner_count = std::min(inner.size(), child_span.children.size());
    if (level == CommentLevel::TopLevel) {
      // Positions are compared in the units the part stores, so a legacy position that converts to
      // the number already there causes no edit.
      int64_t x = modern ? entry.xEmu : parse::legacy_comment_position_units(entry.xEmu);
      int64_t y = modern ? entry.yEmu : parse::legacy_comment_position_units(entry.yEmu);
      if (auto at = first_child_named(inner, {"pos"}, inner_count)) {
        const xml::XmlElement& pos = *inner[*at];
        if (read_i64(pos.attribute("x")) != x) {
          comment_patch_set_attribute(patch, pos, child_span.children[*at], "x", std::to_string(x));
        }
        if (read_i64(pos.attribute("y")) != y) {
          comment_patch_set_attribute(patch, pos, child_span.children[*at], "y", std::to_string(y));
        }
      } else if (x != 0 || y != 0) {
        // A comment without a position element counts as being at 0, 0, so one is added only when
        // either coordinate differs from 0.
        xml::XmlElement pos(std::string(prefix_of(flavor)) + ":pos");
        pos.set_attribute("x", std::to_string(x));
        // The element declares its own prefix because the part may bind this namespace to a
        // different one.
        pos.set_attribute(std::string("xmlns:") + prefix_of(flavor), namespace_of(flavor));
        pos.set_attribute("y", std::to_string(y));
        std::string markup = pos.to_bytes();
        if (auto before = first_child_named(inner, {"text", "txBody", "extLst", "replyLst"}, inner_count)) {
          uint64_t at = child_span.children[*before].start;
          patch.edits.push_back(PatchEdit{std::move(markup), at, at});
        } else {
          comment_patch_append_children(patch, child.name, child_span, std::move(markup));
        }
      }
    }
    // An entry without a status leaves any status attribute in the source as it is.
    if (entry.status) comment_patch_set_attribute(patch, child, child_span, "status", *entry.status);
    if (modern && level == CommentLevel::TopLevel) {
      if (auto at = first_child_named(inner, {"replyLst"}, inner_count)) {
        // The recursion goes one level deep, since at Reply level both the position and the reply
        // list are skipped.
        comment_list_reconcile(patch, *inner[*at], child_span.children[*at], flavor, entry.replies,
                               CommentLevel::Reply, slide_id);
      } else if (!entry.replies.empty()) {
        xml::XmlElement replies("p188:replyLst");
        replies.set_attribute("xmlns:p188", kModernCommentsNamespace);
        for (const CommentPartEntry& r : entry.replies) {
          replies.children.emplace_back(comment_element_standalone(r, flavor, CommentLevel::Reply, slide_id));
        }
        std::string markup = replies.to_bytes();
        if (auto before = first_child_named(inner, {"txBody"}, inner_count)) {
          // A position added above may have the same offset; it was recorded first and so stays
          // ahead of the reply list.
          uint64_t at = child_span.children[*before].start;
          patch.edits.push_back(PatchEdit{std::move(markup), at, at});
        } else {
          comment_patch_append_children(patch, child.name, child_span, std::move(markup));
        }
      }
    }
  }
  // New comments are gathered into one string, in the order of `entries`, so that a list in the
  // empty form is opened by a single edit. When there are none, the string stays empty and no edit
  // is recorded.
  std::string added;
  for (const CommentPartEntry& e : entries) {
    if (seen.count(e.id)) continue;
    comment_element_standalone(e, flavor, level, slide_id).write_to(added);
  }
  comment_patch_append_children(patch, list.name, span, std::move(added));
}

Result<PatchSource, PptxParseError> comment_patch_source(std::string_view bytes, std::string_view part_name,
                                                         xml::ParseBudget& budget) {
  PatchSource out;
  out.source = bytes;
  auto tree = xml::xml_parse_part(bytes, part_name, budget);
  if (!tree) return err(std::move(tree.error()));
  if (!xml::xml_part_is_utf8(bytes)) {
    out.rewritten = xml::xml_serialize_part(*tree);
    // The tree is read again from the rewritten bytes, because attribute edits work out offsets
    // from its names and the spans below are taken from those bytes too.
    tree = xml::xml_parse_part(*out.rewritten, part_name, budget);
    if (!tree) return err(std::move(tree.error()));
  }
  out.tree = std::move(*tree);
  auto spans = comment_part_read_spans(out.bytes(), part_name);
  if (!spans) return err(std::move(spans.error()));
  out.spans = std::move(*spans);
  return out;
}

Result<std::string, PptxParseError> comment_part_patch(std::string_view bytes, std::string_view part_name,
                                                       model::CommentFlavor flavor,
                                                       const std::vector<CommentPartEntry>& entries,
                                                       uint32_t slide_id, xml::ParseBudget& budget) {
  auto read = comment_patch_source(bytes, part_name, budget);
  if (!read) return err(std::move(read.error()));
  // `read` owns any rewritten text the patch points into, so it has to live until
  // comment_patch_apply has built its own string.
  CommentPatch patch(read->bytes());
  comment_list_reconcile(patch, read->tree, read->spans, flavor, entries, CommentLevel::TopLevel, slide_id);
  return comment_patch_apply(std::move(patch), part_name);
}

}  // namespace qp::save
