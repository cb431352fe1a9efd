#include "xml/serializer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "xml/element_stack.h"

namespace qp::xml {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Per byte: 0 = copy as is, 1 = needs a look (escape, control, or the lead of a multi-byte
// sequence to validate). One table for text, one for attribute values.
constexpr std::array<uint8_t, 256> make_table(bool attribute) {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  if (!attribute) t['\t'] = t['\n'] = 0;
  t['&'] = t['<'] = t['>'] = 1;
  if (attribute) t['"'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  return t;
}
constexpr std::array<uint8_t, 256> kTextTable = make_table(false);
constexpr std::array<uint8_t, 256> kAttributeTable = make_table(true);

// Marks a well-formed three-byte sequence of U+FFFE or U+FFFF: characters XML does not allow,
// each replaced by one U+FFFD as a whole.
constexpr std::size_t kNonCharacter = 0x100;

// Length of the valid UTF-8 sequence of an XML character that starts at s[i] (a byte >= 0x80);
// kNonCharacter | 3 for U+FFFE and U+FFFF; 0 when the bytes there are not one (malformed or a
// surrogate).
std::size_t xml_char_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[i + k]); };
  auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  uint8_t c = b(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    uint32_t cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp == 0xFFFE || cp == 0xFFFF) return kNonCharacter | 3;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    uint32_t cp = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
                  (b(3) & 0x3Fu);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

// Takes the bytes the escaping writes and keeps only their number: the same walk measures what
// it would write without writing it.
struct ByteCount {
  uint64_t n = 0;
  void append(const char*, std::size_t k) { n += k; }
  ByteCount& operator+=(std::string_view s) {
    n += s.size();
    return *this;
  }
};

template <class Out>
void escape_into(std::string_view s, Out& out, const std::array<uint8_t, 256>& table) {
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (table[c] == 0) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = xml_char_length(s, i);
      if (len & kNonCharacter) {
        out.append(s.data() + run, i - run);
        out += kReplacement;
        i += len & ~kNonCharacter;
        run = i;
        continue;
      }
      if (len != 0) {
        i += len;
        continue;
      }
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#xD;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      default: out += kReplacement; break;  // a control or a byte of a bad sequence
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, n - run);
}

// Per byte for CDATA content: markup characters are copied as they are; the rest as in text.
constexpr std::array<uint8_t, 256> make_cdata_table() {
  std::array<uint8_t, 256> t = make_table(false);
  t['&'] = t['<'] = t['>'] = 0;
  return t;
}
constexpr std::array<uint8_t, 256> kCDataTable = make_cdata_table();

// Fewest references a text must need before it is written as CDATA: each reference is an event
// of its own to a reader, so text full of markup characters would read back as far more events
// than it was read from.
constexpr std::size_t kCDataReferences = 64;

// Whether `text` is written as CDATA: it needs at least kCDataReferences references, none of
// them for a carriage return (which CDATA cannot carry: a reader takes it for a line end), and
// splitting its "]]>" costs fewer sections than the references would.
// The "]]>" splits of `text` as CDATA.
std::size_t cdata_splits(std::string_view text) {
  std::size_t splits = 0;
  for (std::size_t at = text.find("]]>"); at != std::string_view::npos; at = text.find("]]>", at + 3)) ++splits;
  return splits;
}

bool write_as_cdata(std::string_view text) {
  std::size_t references = 0;
  for (char c : text) {
    if (c == '\r') return false;
    references += c == '&' || c == '<' || c == '>';
  }
  if (references < kCDataReferences) return false;
  return cdata_splits(text) < references / 2;
}

// `text` as CDATA sections: one, split inside each "]]>" so that no section holds it.
template <class Out>
void write_cdata_into(std::string_view text, Out& out) {
  out += "<![CDATA[";
  for (std::size_t at = text.find("]]>"); at != std::string_view::npos; at = text.find("]]>")) {
    escape_into(text.substr(0, at + 2), out, kCDataTable);
    out += "]]><![CDATA[";
    text.remove_prefix(at + 2);
  }
  escape_into(text, out, kCDataTable);
  out += "]]>";
}

}  // namespace

void xml_escape_text_into(std::string_view text, std::string& out) {
  escape_into(text, out, kTextTable);
}

void xml_escape_attribute_into(std::string_view value, std::string& out) {
  escape_into(value, out, kAttributeTable);
}

uint64_t xml_written_text_bytes(std::string_view text) {
  ByteCount n;
  if (write_as_cdata(text)) {
    write_cdata_into(text, n);
  } else {
    escape_into(text, n, kTextTable);
  }
  return n.n;
}

uint64_t xml_written_attribute_bytes(std::string_view value) {
  ByteCount n;
  escape_into(value, n, kAttributeTable);
  return n.n;
}

namespace {

// Appends to a string through a pointer: room for a piece is made once, from a bound on what the
// piece writes, and the bytes go in without a check each. The string is grown (and zero-filled)
// ahead of the writing and cut to what was written by `finish`. Only the room asked for, and a
// spare as large as what this call has written so far (at least `kLeastSpare`, at most
// `kSpareRoom`), is zero-filled: the string's capacity grows geometrically by itself, so appending
// many small elements one call after another into one string stays linear, and writing a small
// element costs no more than its size in zeros.
class RawAppender {
 public:
  explicit RawAppender(std::string& out) : out_(out), start_(out.size()), used_(out.size()) {}
  // A place for at least `n` more bytes; `advance` says how many were written there.
  char* room(std::size_t n) {
    if (out_.size() - used_ < n) {
      const std::size_t spare = std::clamp(used_ - start_, kLeastSpare, kSpareRoom);
      out_.resize(used_ + std::max(n, spare));
    }
    return out_.data() + used_;
  }
  void advance(char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }
  // The string holding exactly what was written, for writers that append to it themselves.
  std::string& finish() {
    out_.resize(used_);
    return out_;
  }
  // Takes up again after such a writer.
  void resume() { used_ = out_.size(); }

 private:
  static constexpr std::size_t kLeastSpare = 256;
  static constexpr std::size_t kSpareRoom = 4096;
  std::string& out_;
  std::size_t start_;
  std::size_t used_;
};

// The escaping's output written at a pointer with room enough.
struct PointerOut {
  char* at;
  void append(const char* s, std::size_t k) {
    if (k == 0) return;  // an empty view may have no data pointer
    std::memcpy(at, s, k);
    at += k;
  }
  PointerOut& operator+=(std::string_view s) {
    append(s.data(), s.size());
    return *this;
  }
};

// The most bytes escaping turns one byte into ("&quot;").
constexpr std::size_t kEscapedByteBound = 6;

void put(PointerOut& p, std::string_view s) { p.append(s.data(), s.size()); }

}  // namespace

void XmlElement::write_to(std::string& out) const {
  // Each frame is an element whose start tag is written and whose children are being written.
  struct Frame {
    const XmlElement* element;
    std::size_t next;
  };
  RawAppender writer(out);
  auto open = [&writer](const XmlElement& e) {
    const std::string_view name = e.name.view();
    std::size_t bound = name.size() + 3;  // "<", and "/>" or ">"
    for (const XmlAttribute& a : e.attributes) {
      bound += a.name.view().size() + 4 + kEscapedByteBound * a.value.view().size();
    }
    PointerOut p{writer.room(bound)};
    *p.at++ = '<';
    put(p, name);
    for (const XmlAttribute& a : e.attributes) {
      *p.at++ = ' ';
      put(p, a.name.view());
      *p.at++ = '=';
      *p.at++ = '"';
      escape_into(a.value.view(), p, kAttributeTable);
      *p.at++ = '"';
    }
    const bool has_children = !e.children.empty();
    if (has_children) {
      *p.at++ = '>';
    } else {
      *p.at++ = '/';
      *p.at++ = '>';
    }
    writer.advance(p.at);
    return has_children;
  };
  std::vector<Frame> stack;
  if (open(*this)) stack.push_back({this, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const XmlNodes& kids = top.element->children;
    if (top.next == kids.size()) {
      const std::string_view name = top.element->name.view();
      PointerOut p{writer.room(name.size() + 3)};
      *p.at++ = '<';
      *p.at++ = '/';
      put(p, name);
      *p.at++ = '>';
      writer.advance(p.at);
      stack.pop_back();
      continue;
    }
    const XmlNode& node = kids[top.next++];
    if (const std::string* t = node.text()) {
      if (write_as_cdata(*t)) {
        write_cdata_into(*t, writer.finish());
        writer.resume();
      } else {
        PointerOut p{writer.room(kEscapedByteBound * t->size())};
        escape_into(*t, p, kTextTable);
        writer.advance(p.at);
      }
    } else if (open(*node.element())) {
      stack.push_back({node.element(), 0});
    }
  }
  writer.finish();
}

uint64_t xml_written_text_events(std::string_view text) {
  if (text.empty()) return 0;
  if (write_as_cdata(text)) return cdata_splits(text) + 1;
  // Each reference is an event, and so is each stretch of characters between them.
  uint64_t events = 0;
  bool in_stretch = false;
  for (char c : text) {
    if (c == '&' || c == '<' || c == '>' || c == '\r') {
      ++events;
      in_stretch = false;
    } else if (!in_stretch) {
      ++events;
      in_stretch = true;
    }
  }
  return events;
}

namespace {

// Whether escaping writes every byte of `s` as it is, which then counts as its bytes alone.
bool written_as_is(std::string_view s, const std::array<uint8_t, 256>& table) {
  uint8_t look = 0;
  for (char c : s) look |= table[static_cast<uint8_t>(c)];
  return look == 0;
}

}  // namespace

XmlWrittenCounts xml_written_text_counts(std::string_view text) {
  // One stretch of characters, written as read, needs no closer look.
  if (written_as_is(text, kTextTable)) return {text.empty() ? 0u : 1u, text.size(), text.size()};
  return {xml_written_text_events(text), text.size(), xml_written_text_bytes(text)};
}

XmlWrittenCounts xml_written_counts(const XmlElement& element) {
  XmlWrittenCounts out;
  // Opening counts every paragraph and run apart: the stack of elements to count starts in the
  // frame.
  XmlElementStack stack(&element);
  while (!stack.empty()) {
    const XmlElement* e = stack.pop();
    // "<name" and "/>", or "<name", ">" and "</name>"; each attribute as ` name="value"`.
    out.bytes += e->children.empty() ? e->name.view().size() + 3 : 2 * e->name.view().size() + 5;
    for (const XmlAttribute& a : e->attributes) {
      const std::string_view value = a.value.view();
      out.text_bytes += a.name.size() + value.size();
      out.bytes += a.name.view().size() + 4 +
                   (written_as_is(value, kAttributeTable) ? value.size() : xml_written_attribute_bytes(value));
    }
    out.events += e->children.empty() ? 1 : 2;
    for (const XmlNode& node : e->children) {
      if (const std::string* t = node.text()) {
        out += xml_written_text_counts(*t);
      } else {
        stack.push(node.element());
      }
    }
  }
  return out;
}

std::string XmlElement::to_bytes() const {
  std::string out;
  write_to(out);
  return out;
}

std::string xml_serialize_part(const XmlElement& root) {
  std::string out(kXmlPartDeclaration);
  root.write_to(out);
  return out;
}

}  // namespace qp::xml
