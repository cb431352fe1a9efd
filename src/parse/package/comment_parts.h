// Comment parts: the slide comments of a package and their authors, in either flavour (legacy
// comment parts with a comment-authors part, or modern threaded comments with an authors part).
// The flavour comes from the slides' relationships; only that flavour's parts are read. Every
// comment, reply and author counts once against the open's "comments" limit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/comment.h"
#include "model/package.h"
#include "parse/parts/package_parts.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

using model::kLegacyCommentsRelationshipType;
using model::kModernCommentsRelationshipType;
using model::kLegacyCommentAuthorsRelationshipType;
using model::kModernAuthorsRelationshipType;

struct CommentParts {
  std::vector<model::CommentAuthor> authors;
  std::vector<model::Comment> comments;
  std::optional<model::CommentFlavor> flavor;  // none when no slide has a comment part
};

Result<CommentParts, PptxParseError> package_parse_comments(
    const PartMap& parts, std::span<const model::SlideReference> slides,
    const model::RelationshipMap& relationships,
    std::span<const model::Relationship> presentation_relationships, xml::ParseBudget& budget);

// One modern cm or reply element.
model::Comment modern_comment_from_element(const xml::XmlElement& element,
                                           std::string_view slide_part,
                                           std::optional<std::string> parent_id);

// The attribute (by local name) as a signed 64-bit decimal; 0 when the attribute is absent (so on
// the inert element of a missing child) or the text is not such a number.
int64_t attribute_i64_or_zero(const xml::XmlElement& element, std::string_view name);

// The attribute (by local name) as an unsigned 32-bit decimal, or none.
std::optional<uint32_t> attribute_u32(const xml::XmlElement& element, std::string_view name);

// A legacy position (eighths of a point) in EMU: × 1587.5, halves away from zero, saturated.
int64_t legacy_comment_position_emu(int64_t units);

// An EMU position as a legacy part stores it, in eighths of a point: EMU / 1587.5 in double
// precision, halves away from zero, saturated.
int64_t legacy_comment_position_units(int64_t emu);

// The EMU position a legacy comment part keeps of `emu`: the nearest whole eighth of a point, read
// back. A deck with legacy comments holds its positions on this grid, so they read the same
// before and after a save.
int64_t legacy_comment_position_on_grid(int64_t emu);

// The text of a modern comment paragraph's children, and of one of them.
std::string comment_paragraph_text(const xml::XmlNodes& children);
std::optional<std::string> comment_run_text(const xml::XmlElement& child);

}  // namespace qp::parse
