// The XML pull tokenizer under the bounded reader: raw bytes to markup events.
//
// It works on the bytes of any ASCII-compatible encoding and decodes nothing: names, text and
// attribute areas come out as raw byte ranges of the input, and the reader decodes them. What it
// checks is the markup's syntax: tags, names, quoting, comments, CDATA sections, processing
// instructions, document type declarations, reference syntax, and end tags against their start
// tags (trailing white space inside an end tag is allowed; an end tag with no open element is
// refused). It does not look inside attribute areas beyond finding where a tag ends (quotes
// respected), does not test comments for "--", does not trim text, and reports empty-element tags
// as such.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qp::xml {

enum class XmlEventKind : uint8_t {
  StartTag,               // name; content = the attribute area
  EmptyTag,               // name; content = the attribute area (without the final '/')
  EndTag,                 // name
  Text,                   // content = raw character data, never empty, never holding '&' or '<'
  Reference,              // name = the text between '&' and ';'
  CData,                  // content = the raw section content
  Comment,                // content
  ProcessingInstruction,  // content = the text between "<?" and "?>"
  Declaration,            // content = the text between "<?" and "?>" (begins with "xml")
  DocumentType,           // content = the whole declaration
  EndOfInput,
};

// One attribute of a start tag as the tokenizer found it: offsets in the input of its name and
// of its value between the quotes.
struct XmlAttributeSpan {
  std::size_t name_start;
  std::size_t name_size;
  std::size_t value_start;
  std::size_t value_size;
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::EndOfInput;
  std::string_view name;
  std::string_view content;
  uint64_t end = 0;  // offset just past the event's markup
  // For a start or empty-element tag whose attribute area has the plain form (each attribute
  // white space, a name, '=' and a quoted value, white space around '=' allowed): its attributes
  // in order, valid until the next event. `attributes_found` is false for any other area, which
  // is then read from `content` alone.
  bool attributes_found = false;
  const XmlAttributeSpan* attributes = nullptr;
  std::size_t attribute_count = 0;
};

// Syntax faults of the tokenizer. Each has one description (`xml_syntax_message`); the mismatched
// end tag also names both tags.
enum class XmlSyntaxError : uint8_t {
  UnclosedTag,              // a '<' whose tag never ends
  InvalidTagName,           // a tag that does not start with a name
  InvalidNameCharacter,     // a name followed by a character that cannot follow it
  UnclosedEndTag,           // an end tag without its '>'
  UnexpectedInEndTag,       // anything but white space after the name of an end tag
  UnmatchedEndTag,          // an end tag with no element open
  MismatchedEndTag,         // an end tag whose name differs from the open element's
  UnclosedComment,          // "<!--" without "-->"
  UnclosedCData,            // "<![CDATA[" without "]]>"
  UnclosedDocumentType,     // "<!DOCTYPE" without its '>'
  UnclosedProcessingInstruction,  // "<?" without "?>"
  UnknownMarkup,            // "<!" followed by none of the forms above
  BareAmpersand,            // an '&' that does not start a reference "&name;" or "&#...;"
};

const char* xml_syntax_message(XmlSyntaxError error);

// The lists a tokenizer keeps as it goes, which a caller reading many small inputs in a row can
// hand from one tokenizer to the next, so that their room is not made again each time.
struct XmlTokenizerStorage {
  std::vector<std::string_view> open;
  std::vector<XmlAttributeSpan> spans;
};

class XmlTokenizer {
 public:
  // `start` skips a byte-order mark the caller has recognised.
  XmlTokenizer(std::string_view input, std::size_t start) : in_(input), pos_(start) {}
  // The same, working in `storage` (its contents are dropped, its room kept).
  XmlTokenizer(std::string_view input, std::size_t start, XmlTokenizerStorage&& storage)
      : in_(input), pos_(start), open_(std::move(storage.open)), spans_(std::move(storage.spans)) {
    open_.clear();
    spans_.clear();
  }
  // Gives the lists back for another tokenizer; this one is done with.
  XmlTokenizerStorage take_storage() { return {std::move(open_), std::move(spans_)}; }

  // Reads the next event into `ev`. Returns false on a syntax fault, described by `error()`,
  // `error_description()` and `error_offset()`. After the end of input it keeps returning the
  // end-of-input event.
  bool next(XmlEvent& ev);

  XmlSyntaxError error() const { return error_; }
  const std::string& error_description() const { return error_description_; }
  uint64_t error_offset() const { return error_offset_; }
  std::size_t position() const { return pos_; }

 private:
  bool fail(XmlSyntaxError error, std::size_t offset);
  bool read_markup(XmlEvent& ev);
  bool read_end_tag(XmlEvent& ev);
  bool read_start_tag(XmlEvent& ev);
  bool read_bang(XmlEvent& ev);
  bool read_question(XmlEvent& ev);
  bool read_reference(XmlEvent& ev);

  std::string_view in_;
  std::size_t pos_;
  std::vector<std::string_view> open_;  // names of the open elements, for end-tag checking
  std::vector<XmlAttributeSpan> spans_;  // the attributes of the last start tag
  XmlSyntaxError error_ = XmlSyntaxError::UnclosedTag;
  std::string error_description_;
  uint64_t error_offset_ = 0;
};

// Byte classes shared by the tokenizer and the reader's attribute parser.
namespace xml_bytes {
// 1 = may start a name: ASCII letters, '_', ':' and every byte of a non-ASCII character (the reader
// checks non-ASCII names by code point); 2 = may only continue one: ASCII digits, '-' and '.'.
constexpr std::array<uint8_t, 256> make_name_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = 1;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 1;
  t['_'] = t[':'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  for (int c = '0'; c <= '9'; ++c) t[c] = 2;
  t['-'] = t['.'] = 2;
  return t;
}
inline constexpr std::array<uint8_t, 256> kNameTable = make_name_table();

// XML white space inside markup: space, tab, line feed, carriage return.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_name_start(char c) { return kNameTable[static_cast<uint8_t>(c)] == 1; }
inline bool is_name_char(char c) { return kNameTable[static_cast<uint8_t>(c)] != 0; }
}  // namespace xml_bytes

}  // namespace qp::xml
