// The canonical serializer of element trees.
//
// Output is canonical: attributes in name order, an element without children as an empty-element
// tag "<a/>", an element with any child (an empty text included) as a start and an end tag.
// Escaping, one character at a time over the decoded text:
//
//   character        in text     in attribute values
//   &                &amp;       &amp;
//   <                &lt;        &lt;
//   >                &gt;        &gt;
//   carriage return  &#xD;       &#xD;
//   "                as is       &quot;
//   tab              as is       &#x9;
//   line feed        as is       &#xA;
//
// A text node that would need 64 references or more (none of them for a carriage return) is
// written as a CDATA section instead, markup characters as they are (split inside each "]]>"),
// unless those splits would cost more than the references: a reader counts each reference as an
// event, and such a text would otherwise read back as many times more events than it was read
// from, beyond the limits it opened under.
//
// Everything else is written as its UTF-8 bytes, with one exception that keeps every part we
// write well-formed: a character that XML 1.0 cannot carry at all, raw or as a character
// reference (the C0 controls other than tab, line feed and carriage return, U+FFFE and U+FFFF),
// and any byte sequence that is not valid UTF-8, is written as U+FFFD. A reader lets such
// characters into a tree (raw, or through a character reference in an attribute value) and
// builders take any text, so the serializer is the one place that can guarantee the output.
// Element and attribute names are written as they are; builders must pass valid names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xml/tree.h"

namespace qp::xml {

// The declaration line that begins every serialised part: 55 bytes and CR LF, 57 in all.
inline constexpr std::string_view kXmlPartDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// The bytes of a whole part: the declaration line, then `root` as `XmlElement::write_to` writes
// it, with nothing after it.
std::string xml_serialize_part(const XmlElement& root);

// Appends `text` escaped for a text node, or for an attribute value, to `out`.
void xml_escape_text_into(std::string_view text, std::string& out);
void xml_escape_attribute_into(std::string_view value, std::string& out);

// What a reader counts of what the serializer writes, as the opening limits count it: events
// (each tag of an element, or its one empty-element tag; each stretch of text, each reference
// and each CDATA section) and text bytes (decoded text, attribute names and values); beside them
// the bytes written.
struct XmlWrittenCounts {
  uint64_t events = 0;
  uint64_t text_bytes = 0;
  uint64_t bytes = 0;

  XmlWrittenCounts& operator+=(const XmlWrittenCounts& other) {
    events += other.events;
    text_bytes += other.text_bytes;
    bytes += other.bytes;
    return *this;
  }
  bool operator==(const XmlWrittenCounts&) const = default;
};

// The events of a text node as written: its stretches and references, or its CDATA sections.
uint64_t xml_written_text_events(std::string_view text);
// The bytes the serializer writes of a text node, and of an attribute value between its quotes.
uint64_t xml_written_text_bytes(std::string_view text);
uint64_t xml_written_attribute_bytes(std::string_view value);
// The three counts of one text node: its events, its size and its bytes written.
XmlWrittenCounts xml_written_text_counts(std::string_view text);
// The same of an element and everything in it, as `write_to` writes it.
XmlWrittenCounts xml_written_counts(const XmlElement& element);

}  // namespace qp::xml
