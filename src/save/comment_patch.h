// Patching an existing comment or comment-author part at byte level. The part is read twice:
// into an element tree (names and attribute values) and into element spans (byte offsets),
// walked in step. Edits are recorded as byte ranges against the source and spliced in at the
// end, so every byte outside an edit stays as it was: declaration, whitespace, prefixes,
// attribute quoting and order, unknown elements and the text of kept comments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/comment.h"
#include "save/comment_write.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::save {

// Where one element lies in the source. For an element in the empty form `end`, `innerStart`
// and `innerEnd` are all the offset just after its tag.
struct ElementSpan {
  std::vector<ElementSpan> children;  // element children only, in document order
  uint64_t start = 0;       // the '<' of the start tag
  uint64_t end = 0;         // just after the element
  uint64_t innerStart = 0;  // just after the start tag
  uint64_t innerEnd = 0;    // the '<' of the end tag
  bool empty_form() const { return end == innerStart; }
};

// One change: `start` == `end` is an insertion, an empty replacement a deletion.
struct PatchEdit {
  std::string replacement;
  uint64_t start = 0;
  uint64_t end = 0;
};

struct CommentPatch {
  explicit CommentPatch(std::string_view source_bytes) : source(source_bytes) {}
  std::vector<PatchEdit> edits;
  std::string_view source;  // borrowed for the life of the patch
};

// The spans of the part's root element and everything under it; the write error naming the
// part with "missing comment XML root" or the tokenizer's message.
Result<ElementSpan, PptxParseError> comment_part_read_spans(std::string_view bytes, std::string_view part_name);

// A part as the patcher reads it: the bytes its spans point into, its element tree and its spans.
// A part that is not UTF-8 by its own account (xml_part_is_utf8: windows-1252, another declared
// encoding, UTF-16) is rewritten whole as UTF-8 under a UTF-8 declaration first, so that the
// UTF-8 markup the patch splices in agrees with the declaration the patched part carries.
struct PatchSource {
  std::optional<std::string> rewritten;  // the re-encoded part, when the source was not UTF-8
  std::string_view source;               // the part's bytes as given
  xml::XmlElement tree;
  ElementSpan spans;
  std::string_view bytes() const { return rewritten ? std::string_view(*rewritten) : source; }
};

// Reads `bytes` for patching; fails with the parse errors of the part and those of
// comment_part_read_spans.
Result<PatchSource, PptxParseError> comment_patch_source(std::string_view bytes, std::string_view part_name,
                                                         xml::ParseBudget& budget);

// Records the new value of one attribute of the element whose start tag is at `start`: nothing
// when it already holds exactly that value; else the value between the existing quotes, or a new
// attribute after the last one.
void comment_patch_set_attribute(CommentPatch& patch, const xml::XmlElement& element, const ElementSpan& span,
                                 std::string_view name, std::string_view value);
// Records `markup` as the element's last children, opening an element written in the empty form.
void comment_patch_append_children(CommentPatch& patch, std::string_view element_name, const ElementSpan& span,
                                   std::string markup);
// The source with the edits applied in offset order (insertions before replacements at one
// offset); the write error "overlapping comment part edits" when two edits overlap or one lies
// outside the source.
Result<std::string, PptxParseError> comment_patch_apply(CommentPatch patch, std::string_view part_name);

enum class CommentLevel : uint8_t { TopLevel, Reply };

// Records the edits that make the list element (a comment list root or a `replyLst`) hold
// exactly `entries`: gone comments deleted, kept ones' position and status brought up to date
// (and, modern, their replies), new ones appended. Kept comments are never reordered.
void comment_list_reconcile(CommentPatch& patch, const xml::XmlElement& list, const ElementSpan& span,
                            model::CommentFlavor flavor, const std::vector<CommentPartEntry>& entries,
                            CommentLevel level, uint32_t slide_id);

// The element of a comment that is new to an existing part, carrying its own namespace
// declarations so that it stands by itself wherever it is inserted.
xml::XmlElement comment_element_standalone(const CommentPartEntry& entry, model::CommentFlavor flavor,
                                           CommentLevel level, uint32_t slide_id);

// The whole patch of one existing comment part: parse, read spans, reconcile the root, apply.
Result<std::string, PptxParseError> comment_part_patch(std::string_view bytes, std::string_view part_name,
                                                       model::CommentFlavor flavor,
                                                       const std::vector<CommentPartEntry>& entries,
                                                       uint32_t slide_id, xml::ParseBudget& budget);

}  // namespace qp::save
