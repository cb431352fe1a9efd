/*
 * Builds the XML of comment and author parts in both flavours from the records of a save, keeping
 * no state between calls. comment_part_new and comment_authors_part_write produce a whole part: a
 * root with the namespace declarations, one element per entry, then the bytes. The builders for
 * single comments and authors declare no namespace, so their result is usable only where the
 * surrounding root, or the caller, binds the prefix.
 */
#include "save/comment_write.h"

#include "parse/package/comment_parts.h"
#include "save/save_services.h"

namespace qp::save {

namespace {

// The modern builders use these prefixes in their element names, so the root has to declare each
// of them.
constexpr std::string_view kModernPrefixes[][2] = {
    {"xmlns:a", xml::kDrawingMlNamespace},
    {"xmlns:p188", kModernCommentsNamespace},
    {"xmlns:pc", kPowerPointCommandNamespace},
};

xml::XmlElement text_element(std::string name, std::string_view text) {
  xml::XmlElement e(std::move(name));
  // Always one text node, so an empty text still writes a start and an end tag.
  e.children.push_back(xml::XmlNode::text_node(text));
  return e;
}

}  // namespace

// The record's id, status and replies are not written; the author id and idx identify a legacy
// comment. The position is converted from EMU to the legacy format's units.
xml::XmlElement legacy_comment_element(const CommentPartEntry& entry) {
  xml::XmlElement cm("p:cm");
  cm.set_attribute("authorId", entry.authorId);
  if (entry.created) cm.set_attribute("dt", *entry.created);
  cm.set_attribute("idx", std::to_string(entry.index));
  xml::XmlElement pos("p:pos");
  pos.set_attribute("x", std::to_string(parse::legacy_comment_position_units(entry.xEmu)));
  pos.set_attribute("y", std::to_string(parse::legacy_comment_position_units(entry.yEmu)));
  cm.children.emplace_back(std::move(pos));
  cm.children.emplace_back(text_element("p:text", entry.text));
  return cm;
}

// Shared by comments and replies. An absent creation time or status leaves the attribute out
// instead of writing it empty.
xml::XmlElement modern_comment_head(std::string_view name, const CommentPartEntry& entry) {
  xml::XmlElement e{std::string(name)};
  e.set_attribute("authorId", entry.authorId);
  if (entry.created) e.set_attribute("created", *entry.created);
  e.set_attribute("id", entry.id);
  if (entry.status) e.set_attribute("status", *entry.status);
  return e;
}

// Each line becomes a paragraph with one run. A text of two lines gives two paragraphs, a final
// line feed adds an empty one, and an empty text still gives one, so the body never lacks a
// paragraph.
xml::XmlElement modern_comment_text_body(std::string_view text) {
  xml::XmlElement body("p188:txBody");
  body.children.emplace_back(xml::XmlElement("a:bodyPr"));
  body.children.emplace_back(xml::XmlElement("a:lstStyle"));
  size_t from = 0;
  while (true) {
    size_t lf = text.find('\n', from);
    std::string_view piece = text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
    xml::XmlElement r("a:r");
    r.children.emplace_back(text_element("a:t", piece));
    xml::XmlElement p("a:p");
    p.children.emplace_back(std::move(r));
    body.children.emplace_back(std::move(p));
    if (lf == std::string_view::npos) break;
    // After a final line feed this equals the text's length, which substr accepts and answers with
    // an empty piece.
    from = lf + 1;
  }
  return body;
}

// The children go in as slide mark, position, replies and text, an order the format's schema
// fixes, so the text stays last.
xml::XmlElement modern_comment_element(const CommentPartEntry& entry, uint32_t slide_id) {
  xml::XmlElement cm = modern_comment_head("p188:cm", entry);
  xml::XmlElement marks("pc:sldMkLst");
  marks.children.emplace_back(xml::XmlElement("pc:docMk"));
  xml::XmlElement slide_mark("pc:sldMk");
  slide_mark.set_attribute("sldId", std::to_string(slide_id));
  marks.children.emplace_back(std::move(slide_mark));
  cm.children.emplace_back(std::move(marks));
  xml::XmlElement pos("p188:pos");
  pos.set_attribute("x", std::to_string(entry.xEmu));
  pos.set_attribute("y", std::to_string(entry.yEmu));
  cm.children.emplace_back(std::move(pos));
  // No list element is written without replies. A reply carries only its head and text; its
  // position and any replies of its own are ignored.
  if (!entry.replies.empty()) {
    xml::XmlElement list("p188:replyLst");
    for (const CommentPartEntry& reply : entry.replies) {
      xml::XmlElement r = modern_comment_head("p188:reply", reply);
      r.children.emplace_back(modern_comment_text_body(reply.text));
      list.children.emplace_back(std::move(r));
    }
    cm.children.emplace_back(std::move(list));
  }
  cm.children.emplace_back(modern_comment_text_body(entry.text));
  return cm;
}

// Only modern comments name their slide, so slide_id has no effect on a legacy part.
std::vector<uint8_t> comment_part_new(model::CommentFlavor flavor, const std::vector<CommentPartEntry>& entries,
                                      uint32_t slide_id) {
  xml::XmlElement root;
  if (flavor == model::CommentFlavor::Legacy) {
    root = xml::XmlElement("p:cmLst");
    root.set_attribute("xmlns:p", xml::kPresentationMlNamespace);
    for (const CommentPartEntry& e : entries) root.children.emplace_back(legacy_comment_element(e));
  } else {
    root = xml::XmlElement("p188:cmLst");
    for (const auto& [name, uri] : kModernPrefixes) root.set_attribute(name, uri);
    for (const CommentPartEntry& e : entries) root.children.emplace_back(modern_comment_element(e, slide_id));
  }
  return xml_part_bytes(root);
}

// Also used by comment_authors_part_patch, which adds the namespace declaration to the element
// itself. The colour and the last comment number exist only in the legacy form.
xml::XmlElement comment_author_element(const CommentAuthorEntry& a, model::CommentFlavor flavor) {
  bool legacy = flavor == model::CommentFlavor::Legacy;
  xml::XmlElement e(legacy ? "p:cmAuthor" : "p188:author");
  e.set_attribute("id", a.id);
  e.set_attribute("initials", a.initials);
  e.set_attribute("name", a.name);
  if (legacy) {
    e.set_attribute("clrIdx", std::to_string(a.colorIndex));
    e.set_attribute("lastIdx", std::to_string(a.lastIndex));
  } else {
    // Unlike the optional attributes of a comment, these are written as empty strings when
    // unknown.
    e.set_attribute("providerId", a.providerId.value_or(""));
    e.set_attribute("userId", a.userId.value_or(""));
  }
  return e;
}

std::vector<uint8_t> comment_authors_part_write(const std::vector<CommentAuthorEntry>& authors,
                                                model::CommentFlavor flavor) {
  bool legacy = flavor == model::CommentFlavor::Legacy;
  xml::XmlElement root(legacy ? "p:cmAuthorLst" : "p188:authorLst");
  // Declared once on the root, this covers the authors below it.
  root.set_attribute(legacy ? "xmlns:p" : "xmlns:p188", legacy ? xml::kPresentationMlNamespace : kModernCommentsNamespace);
  for (const CommentAuthorEntry& a : authors) root.children.emplace_back(comment_author_element(a, flavor));
  return xml_part_bytes(root);
}

}  // namespace qp::save
