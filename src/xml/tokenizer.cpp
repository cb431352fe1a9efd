/*
 * Splits the input into markup events, one for each call of `next`, without copying names or
 * content: an event holds views into the input, so that buffer must outlive both the events and
 * the tokenizer. `next` picks a reader by the first bytes at `pos_`, and the reader moves `pos_`
 * past the markup only once it has succeeded. Start tags push their names on `open_` and end tags
 * must match and pop them, so events have to be read in order from the start. A fault goes through
 * `fail`, which leaves `pos_` at the beginning of the faulty piece.
 */
#include "xml/tokenizer.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "xml/string_reads.h"

namespace qp::xml {
namespace {

// Folds only a to z, one byte at a time, so the result does not depend on a locale and all other
// bytes must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The bytes at which the search for the end of a start tag stops: its '>' and the quotes that
// open attribute values.
constexpr std::array<bool, 256> make_tag_stops() {
  std::array<bool, 256> t{};
  t['>'] = t['"'] = t['\''] = true;
  return t;
}
constexpr std::array<bool, 256> kTagStops = make_tag_stops();

// The first byte `c` in [p, end), or nullptr. Short stretches (attribute values, the text of a
// run) are searched a word at a time inline, where a call would cost more than the search;
// beyond 16 bytes memchr takes over.
inline const char* find_byte(const char* p, const char* end, char c) {
  // The word search takes the lowest set bit as the earliest byte, which holds only where the
  // first byte in memory is the least significant; other machines go straight to memchr.
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    const uint64_t pattern = kOnes * static_cast<uint8_t>(c);
    for (int step = 0; step < 2 && end - p >= 8; ++step, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      // Bytes equal to `c` become zero. The next expression sets the high bit of each zero byte; a
      // borrow can also flag bytes above the first zero, so only the lowest flag is used. With
      // `ab<` and '<', the lowest flag is bit 23, and 23 / 8 gives offset 2.
      w ^= pattern;
      const uint64_t zero = (w - kOnes) & ~w & kHighs;
      if (zero != 0) return p + std::countr_zero(zero) / 8;
    }
  }
  return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
}

// Where the name that continues at `p` ends: the first byte from `p` on that cannot continue a
// name, or `n`. Four bytes a step while four remain, so that the bound is tested once for them.
inline std::size_t name_end_from(const char* s, std::size_t p, std::size_t n) {
  // Written as `p + 4 <= n` so that all four reads stay inside the input; the loop after it
  // handles the last three bytes or fewer.
  for (; p + 4 <= n; p += 4) {
    if (!xml_bytes::is_name_char(s[p])) return p;
    if (!xml_bytes::is_name_char(s[p + 1])) return p + 1;
    if (!xml_bytes::is_name_char(s[p + 2])) return p + 2;
    if (!xml_bytes::is_name_char(s[p + 3])) return p + 3;
  }
  while (p < n && xml_bytes::is_name_char(s[p])) ++p;
  return p;
}

}  // namespace


const char* xml_syntax_message(XmlSyntaxError error) {
  switch (error) {
    case XmlSyntaxError::UnclosedTag: return "tag not closed";
    case XmlSyntaxError::InvalidTagName: return "expected a tag name after '<'";
    case XmlSyntaxError::InvalidNameCharacter: return "invalid character after a name";
    case XmlSyntaxError::UnclosedEndTag: return "closing tag not closed";
    case XmlSyntaxError::UnexpectedInEndTag: return "unexpected content in closing tag";
    case XmlSyntaxError::UnmatchedEndTag: return "closing tag does not match any open tag";
    case XmlSyntaxError::MismatchedEndTag: return "closing tag does not match the open tag";
    case XmlSyntaxError::UnclosedComment: return "comment not closed";
    case XmlSyntaxError::UnclosedCData: return "CDATA section not closed";
    case XmlSyntaxError::UnclosedDocumentType: return "DOCTYPE not closed";
    case XmlSyntaxError::UnclosedProcessingInstruction: return "processing instruction not closed";
    case XmlSyntaxError::UnknownMarkup: return "unknown markup after '<!'";
    case XmlSyntaxError::BareAmpersand: return "'&' does not start a reference";
  }
  // Each enumerator returns above, so this is reached only by a value outside the enumeration.
  return "syntax error";
}

// Returns false so that a reader can record the fault and leave in one statement. The end-tag
// reader replaces the description afterwards, so it must call this first.
bool XmlTokenizer::fail(XmlSyntaxError error, std::size_t offset) {
  error_ = error;
  error_offset_ = offset;
  error_description_ = xml_syntax_message(error);
  return false;
}

// The attribute fields of `ev` are set only by the start-tag reader; after other kinds of event
// they keep old values and must not be read.
bool XmlTokenizer::next(XmlEvent& ev) {
  const std::size_t n = in_.size();
  // The end is reported even while `open_` still holds names; elements left open are not a fault
  // here.
  if (pos_ >= n) {
    ev.kind = XmlEventKind::EndOfInput;
    ev.name = {};
    ev.content = {};
    ev.end = n;
    return true;
  }
  char c = in_[pos_];
  if (c == '<') {
    // Start and end tags go straight to their reader; the rest through `read_markup`.
    if (pos_ + 1 < n) {
      // `read_start_tag` reads the byte after '<' without a bounds test and relies on the check
      // just made. A '<' as the last byte falls through to `read_markup`, which reports it.
      const char kind = in_[pos_ + 1];
      if (kind == '/') return read_end_tag(ev);
      if (kind != '!' && kind != '?') return read_start_tag(ev);
    }
    return read_markup(ev);
  }
  if (c == '&') return read_reference(ev);
  // Character data up to the next '<' or '&'.
  const char* base = in_.data();
  const char* start = base + pos_;
  // Finding '<' first limits the search for '&' to this stretch. The stretch is never empty, as
  // its first byte is neither of the two. For `a&amp;b<` the calls give text `a`, reference `amp`,
  // then text `b`.
  const char* stop = find_byte(start, base + n, '<');
  if (stop == nullptr) stop = base + n;
  const char* amp = find_byte(start, stop, '&');
  if (amp != nullptr) stop = amp;
  ev.kind = XmlEventKind::Text;
  ev.name = {};
  ev.content = std::string_view(start, stop - start);
  pos_ = stop - base;
  ev.end = pos_;
  return true;
}

bool XmlTokenizer::read_reference(XmlEvent& ev) {
  const std::size_t n = in_.size();
  std::size_t p = pos_ + 1;
  if (p < n && in_[p] == '#') {
    ++p;
    // Letters and digits are taken alike, since the number is not converted here: `&#x41;` gives
    // the name `#x41`, with its '#'.
    while (p < n && ((in_[p] >= '0' && in_[p] <= '9') || (in_[p] >= 'a' && in_[p] <= 'z') ||
                     (in_[p] >= 'A' && in_[p] <= 'Z'))) {
      ++p;
    }
  } else if (p < n && xml_bytes::is_name_start(in_[p])) {
    ++p;
    while (p < n && xml_bytes::is_name_char(in_[p])) ++p;
  }
  // The offset is where the scan stopped, not the '&': for `&amp b` at offset 0 it is 4, the
  // space.
  if (p == pos_ + 1 || p >= n || in_[p] != ';') return fail(XmlSyntaxError::BareAmpersand, p);
  ev.kind = XmlEventKind::Reference;
  ev.name = in_.substr(pos_ + 1, p - pos_ - 1);
  ev.content = {};
  pos_ = p + 1;
  ev.end = pos_;
  return true;
}

bool XmlTokenizer::read_markup(XmlEvent& ev) {
  const std::size_t n = in_.size();
  if (pos_ + 1 >= n) return fail(XmlSyntaxError::UnclosedTag, n);
  switch (in_[pos_ + 1]) {
    case '/': return read_end_tag(ev);
    case '!': return read_bang(ev);
    case '?': return read_question(ev);
    default: return read_start_tag(ev);
  }
}

bool XmlTokenizer::read_end_tag(XmlEvent& ev) {
  const std::size_t n = in_.size();
  std::size_t p = pos_ + 2;
  std::size_t name_start = p;
  if (p < n && xml_bytes::is_name_start(in_[p])) p = name_end_from(in_.data(), p + 1, n);
  // An empty name has two causes: the input ended after `</`, or the next byte cannot start a
  // name.
  if (p == name_start) return fail(p >= n ? XmlSyntaxError::UnclosedEndTag : XmlSyntaxError::InvalidTagName, p);
  std::string_view name(in_.data() + name_start, p - name_start);
  while (p < n && xml_bytes::is_space(in_[p])) ++p;
  if (p >= n) return fail(XmlSyntaxError::UnclosedEndTag, n);
  if (in_[p] != '>') return fail(XmlSyntaxError::UnexpectedInEndTag, p);
  ++p;
  if (open_.empty()) {
    fail(XmlSyntaxError::UnmatchedEndTag, p);
    error_description_ = "closing tag `</" + std::string(name) + ">` does not match any open tag";
    return false;
  }
  const std::string_view expected = open_.back();
  // Names are compared as raw bytes with their prefixes, so `</b:x>` does not close `<a:x>` even
  // if both prefixes stand for the same namespace.
  if (expected.size() != name.size() || !xml_same_bytes(expected.data(), name.data(), name.size())) {
    fail(XmlSyntaxError::MismatchedEndTag, p);
    error_description_ = "expected `</" + std::string(open_.back()) + ">`, but `</" +
                         std::string(name) + ">` was found";
    return false;
  }
  // Popped only after the match, so a refused end tag leaves the list of open elements as it was.
  open_.pop_back();
  ev.kind = XmlEventKind::EndTag;
  ev.name = name;
  ev.content = {};
  pos_ = p;
  ev.end = p;
  return true;
}

bool XmlTokenizer::read_start_tag(XmlEvent& ev) {
  const std::size_t n = in_.size();
  const char* const base = in_.data();
  std::size_t p = pos_ + 1;
  std::size_t name_start = p;
  if (!xml_bytes::is_name_start(base[p])) return fail(XmlSyntaxError::InvalidTagName, p);
  p = name_end_from(base, p + 1, n);
  std::size_t name_end = p;
  if (p >= n) return fail(XmlSyntaxError::UnclosedTag, n);
  if (!xml_bytes::is_space(base[p]) && base[p] != '/' && base[p] != '>') {
    return fail(XmlSyntaxError::InvalidNameCharacter, p);
  }
  // Find the '>' that ends the tag, outside quoted attribute values. Attributes of the plain form
  // are noted on the way; at the first byte that does not fit it, the search goes on from there
  // without looking at the form, and the reader reads the area itself.
  std::size_t gt = n;
  // Reusing the list is what ends the validity of the previous tag's `attributes` pointer.
  spans_.clear();
  bool plain = true;
  for (;;) {
    const std::size_t before = p;
    while (p < n && xml_bytes::is_space(base[p])) ++p;
    if (p >= n) return fail(XmlSyntaxError::UnclosedTag, n);
    char c = base[p];
    if (c == '>') {
      gt = p;
      break;
    }
    if (c == '/' && p + 1 < n && base[p + 1] == '>') {
      gt = p + 1;
      break;
    }
    // An unmoved `p` means no white space came before this attribute, as in `a="1"b="2"`, which is
    // not the plain form.
    if (p == before || !xml_bytes::is_name_start(c)) {
      plain = false;
      break;
    }
    const std::size_t attr_name = p;
    p = name_end_from(base, p + 1, n);
    const std::size_t attr_name_end = p;
    while (p < n && xml_bytes::is_space(base[p])) ++p;
    if (p >= n) return fail(XmlSyntaxError::UnclosedTag, n);
    if (base[p] != '=') {
      plain = false;
      break;
    }
    ++p;
    while (p < n && xml_bytes::is_space(base[p])) ++p;
    if (p >= n) return fail(XmlSyntaxError::UnclosedTag, n);
    c = base[p];
    if (c != '"' && c != '\'') {
      plain = false;
      break;
    }
    // Only the same quote character closes the value, so a '>' or the other quote inside it is
    // passed over.
    const char* q = find_byte(base + p + 1, base + n, c);
    if (q == nullptr) return fail(XmlSyntaxError::UnclosedTag, n);
    const std::size_t close = static_cast<std::size_t>(q - base);
    // Offsets count from the start of the input, not of `content`. For `<a b="1">` at offset 0 the
    // span is {3, 1, 6, 1}.
    spans_.push_back({attr_name, attr_name_end - attr_name, p + 1, close - p - 1});
    p = close + 1;
  }
  if (!plain) {
    // Each break out of the plain scan leaves `p` outside quotes, so the next quote met here opens
    // a value. Starting inside one would swap opening and closing quotes.
    for (;;) {
      while (p < n && !kTagStops[static_cast<uint8_t>(base[p])]) ++p;
      if (p >= n) return fail(XmlSyntaxError::UnclosedTag, n);
      const char c = base[p];
      if (c == '>') break;
      // A quoted value: on past its closing quote.
      const char* q = static_cast<const char*>(std::memchr(base + p + 1, c, n - p - 1));
      if (q == nullptr) return fail(XmlSyntaxError::UnclosedTag, n);
      p = (q - base) + 1;
    }
    gt = p;
  }
  std::string_view name(in_.data() + name_start, name_end - name_start);
  // Both scans end here, so the slash is looked for again: `<a b=1/>` leaves the plain form but is
  // still an empty-element tag.
  bool empty = gt > name_end && base[gt - 1] == '/';
  ev.kind = empty ? XmlEventKind::EmptyTag : XmlEventKind::StartTag;
  ev.name = name;
  ev.content = std::string_view(in_.data() + name_end, (empty ? gt - 1 : gt) - name_end);
  ev.attributes_found = plain;
  ev.attributes = spans_.data();
  // `spans_` may hold the attributes noted before the form broke; a count of zero keeps that
  // partial list from being used.
  ev.attribute_count = plain ? spans_.size() : 0;
  // An empty-element tag has no end tag to come, so pushing it would make the next end tag
  // mismatch.
  if (!empty) open_.push_back(name);
  pos_ = gt + 1;
  ev.end = pos_;
  return true;
}

bool XmlTokenizer::read_bang(XmlEvent& ev) {
  const std::size_t n = in_.size();
  std::string_view rest = in_.substr(pos_);
  ev.name = {};
  if (rest.starts_with("<!--")) {
    // The search starts after the four opening bytes, so the dashes of `<!-->` cannot serve as its
    // close too.
    std::size_t close = in_.find("-->", pos_ + 4);
    if (close == std::string_view::npos) return fail(XmlSyntaxError::UnclosedComment, n);
    ev.kind = XmlEventKind::Comment;
    ev.content = in_.substr(pos_ + 4, close - pos_ - 4);
    pos_ = close + 3;
    ev.end = pos_;
    return true;
  }
  if (rest.starts_with("<![CDATA[")) {
    std::size_t close = in_.find("]]>", pos_ + 9);
    if (close == std::string_view::npos) return fail(XmlSyntaxError::UnclosedCData, n);
    ev.kind = XmlEventKind::CData;
    ev.content = in_.substr(pos_ + 9, close - pos_ - 9);
    pos_ = close + 3;
    ev.end = pos_;
    return true;
  }
  if (rest.size() >= 9 && ascii_iequals(rest.substr(0, 9), "<!DOCTYPE")) {
    // The declaration ends at the first '>' outside quotes and outside the internal subset.
    std::size_t p = pos_ + 9;
    // Quotes are tested before brackets, so brackets and '>' inside a literal do not count. In
    // `<!DOCTYPE a [<!ENTITY b ">">]>` the first '>' is quoted, the second is at depth 1, and the
    // third ends the declaration.
    char quote = 0;
    int depth = 0;
    for (; p < n; ++p) {
      char c = in_[p];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        // A stray ']' leaves the depth at 0; below zero, the closing '>' would no longer be
        // recognised.
        if (depth > 0) --depth;
      } else if (c == '>' && depth == 0) {
        break;
      }
    }
    if (p >= n) return fail(XmlSyntaxError::UnclosedDocumentType, n);
    ev.kind = XmlEventKind::DocumentType;
    ev.content = in_.substr(pos_, p + 1 - pos_);
    pos_ = p + 1;
    ev.end = pos_;
    return true;
  }
  return fail(XmlSyntaxError::UnknownMarkup, pos_ + 2);
}

bool XmlTokenizer::read_question(XmlEvent& ev) {
  // Starting past `<?` keeps the '?' of `<?>` from being taken as part of the close.
  std::size_t close = in_.find("?>", pos_ + 2);
  if (close == std::string_view::npos) {
    return fail(XmlSyntaxError::UnclosedProcessingInstruction, in_.size());
  }
  std::string_view body = in_.substr(pos_ + 2, close - pos_ - 2);
  // The byte after `xml` decides: `xml version="1.0"` is a declaration, while `xml-stylesheet` has
  // '-' there and is a processing instruction. The place in the input is not tested.
  bool decl = body.starts_with("xml") && (body.size() == 3 || xml_bytes::is_space(body[3]));
  ev.kind = decl ? XmlEventKind::Declaration : XmlEventKind::ProcessingInstruction;
  ev.name = {};
  ev.content = body;
  pos_ = close + 2;
  ev.end = pos_;
  return true;
}

}  // namespace qp::xml
