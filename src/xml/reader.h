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
#include <memory>
#include <span>
#include <string_view>

#include "base/parse_error.h"
#include "base/result.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::xml {

struct XmlEvent;

// Parses one part. `part_name` serves only in error messages. Returns the root element, or the
// first error met; no partial tree is returned, and the budget keeps what was counted up to the
// failure.
Result<XmlElement, PptxParseError> xml_parse_part(std::string_view bytes, std::string_view part_name,
                                                  ParseBudget& budget);

// Whether a part is UTF-8 text by its own account: no UTF-16 byte-order mark or form, and an XML
// declaration that names no encoding or names UTF-8. Whatever rewrites such a part's bytes in
// place may write UTF-8 into it; any other part must be re-encoded first.
bool xml_part_is_utf8(std::string_view bytes);

// Elements of one part read one after another from the events that the caller's own tokenizer
// meets in the part's bytes, each into the tree that `xml_parse_part` reads from the element's
// bytes alone under the part's limits less the depth the element lies at: the element's events
// are tokenised once, and what the reading keeps from element to element (its open elements and
// the part's names) is made once. The caller counts the events (the reading of an element alone
// would count one more, its end of input); the reader counts text bytes and checks depth and
// attributes as that reading does.
class XmlElementReader {
 public:
  // `bytes` is the input of the tokenizer the events come from, and must be valid UTF-8 (the
  // caller checks that first).
  XmlElementReader(std::string_view bytes, std::string_view part_name, const ParseLimits& limits);
  ~XmlElementReader();
  XmlElementReader(const XmlElementReader&) = delete;
  XmlElementReader& operator=(const XmlElementReader&) = delete;

  // Starts an element at `depth` (the number of elements open around it, below the part's depth
  // limit), its text bytes counted on from `text_bytes`.
  void begin(std::size_t depth, uint64_t text_bytes);
  // Reads the element's next event, its start tag first. False on a fault, which leaves the
  // reader unusable.
  bool add(const XmlEvent& ev);
  // Whether the element's end has been read.
  bool complete() const;
  // The complete element, and the text bytes counted with it.
  XmlElement take(uint64_t& text_bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

inline Result<XmlElement, PptxParseError> xml_parse_part(std::span<const uint8_t> bytes,
                                                         std::string_view part_name,
                                                         ParseBudget& budget) {
  return xml_parse_part(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), part_name,
      budget);
}

}  // namespace qp::xml
