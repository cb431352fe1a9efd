// The bounded XML reader: part bytes to an element tree, under the open's budget.
//
// `xml_parse_part` is the one way XML enters the engine. It enforces the limits of the open's
// `ParseBudget` as it goes (bytes before any parsing; events, text, depth and attributes as each is
// met), refuses unsafe XML (any document type declaration; entity references other than the five
// predefined ones; character references to characters XML does not allow, in text), and keeps a
// strict document shape: exactly one root element, nothing but white space outside it.
//
// Events, each stepping the budget's event counter once: start tag, empty-element tag, end tag,
// text (a maximal run of character data; a text never holds a reference and is never empty),
// entity or character reference, CDATA section, comment, processing instruction, XML declaration,
// document type declaration, and the end of input. Comments, processing instructions and
// declarations leave no trace in the tree; text nodes are never merged.
//
// Byte offsets of malformed-XML errors: the number of input bytes consumed when the fault was
// found. Faults of the reader's own checks (decoding, attributes, references, document shape)
// report the position just past the markup of the event being handled; syntax faults report the
// byte at which the markup stopped making sense (the input length for unterminated markup);
// "multiple root elements" always reports 0.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/parse_error.h"
#include "base/result.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::xml {

// Parses one part. `part_name` serves only in error messages. Returns the root element, or the
// first error met; no partial tree is returned, and the budget keeps what was counted up to the
// failure.
Result<XmlElement, PptxParseError> xml_parse_part(std::string_view bytes, std::string_view part_name,
                                                  ParseBudget& budget);

// Whether a part is UTF-8 text by its own account: no UTF-16 byte-order mark or form, and an XML
// declaration that names no encoding or names UTF-8. Whatever rewrites such a part's bytes in
// place may write UTF-8 into it; any other part must be re-encoded first.
bool xml_part_is_utf8(std::string_view bytes);

inline Result<XmlElement, PptxParseError> xml_parse_part(std::span<const uint8_t> bytes,
                                                         std::string_view part_name,
                                                         ParseBudget& budget) {
  return xml_parse_part(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), part_name,
      budget);
}

}  // namespace qp::xml
