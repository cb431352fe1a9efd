// Writing comment parts and comment-author parts whole, in either flavour: the classic parts
// (`p:cmLst` of `p:cm`, `p:cmAuthorLst`) and the threaded modern ones (`p188:cmLst` of
// `p188:cm` with replies, `p188:authorLst`). Also the GUID-shaped identifiers that comments and
// authors made in the deck receive in a saved package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deck/front/deck.h"
#include "model/comment.h"
#include "xml/tree.h"

namespace qp::save {

inline constexpr std::string_view kModernCommentsNamespace = "http://schemas.microsoft.com/office/powerpoint/2018/8/main";
inline constexpr std::string_view kPowerPointCommandNamespace =
    "http://schemas.microsoft.com/office/powerpoint/2013/main/command";

// One comment (or reply) to write.
struct CommentPartEntry {
  std::string id;        // legacy: "{authorId}:{idx}"; modern: the comment's id attribute
  std::string authorId;  // written verbatim
  std::string text;      // line feeds included
  std::vector<CommentPartEntry> replies;  // modern top-level comments only
  std::optional<std::string> created;
  std::optional<std::string> status;      // modern only
  int64_t xEmu = 0;
  int64_t yEmu = 0;
  uint32_t index = 0;                     // legacy idx
  bool operator==(const CommentPartEntry&) const = default;
};

// One author to write.
struct CommentAuthorEntry {
  std::string id;
  std::string name;
  std::string initials;
  std::optional<std::string> userId;      // modern only
  std::optional<std::string> providerId;  // modern only
  uint32_t lastIndex = 0;                 // legacy lastIdx
  uint32_t colorIndex = 0;                // legacy clrIdx
  bool operator==(const CommentAuthorEntry&) const = default;
};

// The GUID-shaped identifier made from a text; new comment identifiers are minted against it.
using deck::guid_from_text;

xml::XmlElement legacy_comment_element(const CommentPartEntry& entry);
// "p188:cm" or "p188:reply" with the entry's attributes and no children.
xml::XmlElement modern_comment_head(std::string_view name, const CommentPartEntry& entry);
// `p188:txBody`: one `a:p` per line-feed-separated piece of the text.
xml::XmlElement modern_comment_text_body(std::string_view text);
// A whole `p188:cm` with slide marker, position, replies and body.
xml::XmlElement modern_comment_element(const CommentPartEntry& entry, uint32_t slide_id);

// One `p:cmAuthor` (legacy) or `p188:author` (modern) element, without namespace declaration.
xml::XmlElement comment_author_element(const CommentAuthorEntry& author, model::CommentFlavor flavor);

// A whole comment part of the flavour (declaration, CR LF, root).
std::vector<uint8_t> comment_part_new(model::CommentFlavor flavor, const std::vector<CommentPartEntry>& entries,
                                      uint32_t slide_id);
// A whole comment-author part of the flavour.
std::vector<uint8_t> comment_authors_part_write(const std::vector<CommentAuthorEntry>& authors,
                                                model::CommentFlavor flavor);

}  // namespace qp::save
