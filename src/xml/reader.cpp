#include "xml/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "xml/references.h"
#include "xml/serializer.h"
#include "xml/tokenizer.h"
#include "xml/tree_memory.h"
#include "xml/unicode.h"

namespace qp::xml {
namespace {

// --- decoding --------------------------------------------------------------------------------

enum class Encoding : uint8_t {
  Utf8,
  Windows1252,  // also what the labels ISO-8859-1, latin1 and US-ASCII stand for
  Unsupported,  // a declared encoding we do not decode: only ASCII bytes get through
};

// Code points of the bytes 0x80 to 0x9F in windows-1252 (the rest map to themselves).
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string lower_ascii_trimmed(std::string_view s) {
  while (!s.empty() && xml_bytes::is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && xml_bytes::is_space(s.back())) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Whether a declared label names UTF-8 itself.
bool label_names_utf8(std::string_view label) {
  std::string l = lower_ascii_trimmed(label);
  static constexpr std::string_view kLabels[] = {"utf-8",         "utf8",          "unicode-1-1-utf-8",
                                                 "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
  return std::find(std::begin(kLabels), std::end(kLabels), l) != std::end(kLabels);
}

// The encoding that a declared label stands for. Labels of UTF-16 keep UTF-8: the bytes were
// readable as ASCII-compatible markup, so they are not UTF-16.
Encoding encoding_for_label(std::string_view label) {
  std::string l = lower_ascii_trimmed(label);
  static constexpr std::string_view kUtf8[] = {"utf-16", "utf-16le", "utf-16be", "utf16", "unicode", "ucs-2"};
  if (label_names_utf8(label)) return Encoding::Utf8;
  static constexpr std::string_view kLatin[] = {
      "windows-1252", "cp1252",  "x-cp1252",        "iso-8859-1", "iso8859-1", "iso88591",
      "iso_8859-1",   "iso_8859-1:1987", "latin1",  "l1",         "cp819",     "ibm819",
      "csisolatin1",  "iso-ir-100",      "us-ascii", "ascii",     "ansi_x3.4-1968"};
  for (std::string_view u : kUtf8) {
    if (l == u) return Encoding::Utf8;
  }
  for (std::string_view w : kLatin) {
    if (l == w) return Encoding::Windows1252;
  }
  return Encoding::Unsupported;
}

// The value of the pseudo-attribute "encoding" of an XML declaration body, if any.
std::optional<std::string_view> declared_encoding(std::string_view body) {
  std::size_t at = body.find("encoding");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t p = at + 8;
  while (p < body.size() && xml_bytes::is_space(body[p])) ++p;
  if (p >= body.size() || body[p] != '=') return std::nullopt;
  ++p;
  while (p < body.size() && xml_bytes::is_space(body[p])) ++p;
  if (p >= body.size() || (body[p] != '"' && body[p] != '\'')) return std::nullopt;
  char quote = body[p++];
  std::size_t close = body.find(quote, p);
  if (close == std::string_view::npos) return std::nullopt;
  return body.substr(p, close - p);
}

// Non-ASCII characters allowed in names (XML 1.0 fifth edition).
bool is_name_start_cp(uint32_t cp) {
  return (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x2FF) ||
         (cp >= 0x370 && cp <= 0x37D) || (cp >= 0x37F && cp <= 0x1FFF) ||
         (cp >= 0x200C && cp <= 0x200D) || (cp >= 0x2070 && cp <= 0x218F) ||
         (cp >= 0x2C00 && cp <= 0x2FEF) || (cp >= 0x3001 && cp <= 0xD7FF) ||
         (cp >= 0xF900 && cp <= 0xFDCF) || (cp >= 0xFDF0 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0xEFFFF);
}
bool is_name_cp(uint32_t cp) {
  return is_name_start_cp(cp) || cp == 0xB7 || (cp >= 0x300 && cp <= 0x36F) ||
         (cp >= 0x203F && cp <= 0x2040);
}

bool has_high_byte(std::string_view s) { return !is_ascii(s); }

// What a text or an attribute value holds that needs more than its bytes as they stand, one bit
// per kind; a value or text whose bytes give none of them is stored, counted and written back
// byte for byte.
enum ByteClass : uint8_t {
  kNormalized = 1,  // '&', tab, line feed, carriage return: attribute-value normalisation
  kControl = 2,     // a C0 control other than tab, line feed and carriage return
  kMarkup = 4,      // '&', '<', '>', '"', carriage return, tab, line feed: escaped when written
  kHigh = 8,        // a byte of a non-ASCII character
};
constexpr std::array<uint8_t, 256> make_byte_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kControl | kMarkup;
  t['\t'] = t['\n'] = t['\r'] = kNormalized | kMarkup;
  t['&'] = kNormalized | kMarkup;
  t['<'] = t['>'] = t['"'] = kMarkup;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
  return t;
}
constexpr std::array<uint8_t, 256> kByteClasses = make_byte_classes();

// Whether none of the eight bytes of `w` has a class: each is at least 0x20 and below 0x80, and
// none is '"' or '&' (0x22 and 0x26, equal but for bit 2) nor '<' or '>' (0x3C and 0x3E, equal
// but for bit 1).
[[gnu::always_inline]] inline bool word_has_no_class(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const auto has_zero = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  if ((w & kHighs) != 0) return false;
  if (((w - 0x20 * kOnes) & ~w & kHighs) != 0) return false;  // a byte below 0x20
  if (has_zero((w & ~(0x04 * kOnes)) ^ (0x22 * kOnes))) return false;
  return !has_zero((w & ~(0x02 * kOnes)) ^ (0x3C * kOnes));
}

[[gnu::always_inline]] inline uint8_t byte_classes(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  // Eight bytes a step while they have no class, which most values and texts never have.
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (!word_has_no_class(w)) break;
    p += 8;
    n -= 8;
  }
  uint8_t found = 0;
  for (std::size_t i = 0; i < n; ++i) found |= kByteClasses[static_cast<uint8_t>(p[i])];
  return found;
}

// --- the parse -------------------------------------------------------------------------------

// Attribute lists up to this length are searched for a repeated name one by one; longer ones
// through a set.
constexpr std::size_t kShortAttributeList = 16;

// An element still open, with where its children begin among the children waiting: the children
// of all open elements wait there, in document order, until their element closes and takes them
// in one block of their exact number.
struct OpenElement {
  explicit OpenElement(std::size_t first) : first_child(first) {}
  XmlElement element;
  std::size_t first_child;
};

// A shared name by its bytes, for names of at most 16 bytes with 16 bytes of input from their
// start: a part uses a few dozen names thousands of times, and two words and a length tell such
// a name without hashing it.
struct RecentName {
  uint64_t first = 0;
  uint64_t second = 0;
  std::size_t size = 0;  // 0 while the slot is free
  // Only shared names are kept, whose copies hold no storage of their own and whose entries
  // last as long as the process: the slots are let go without destroying them.
  union {
    XmlName name;
  };
  RecentName() {}
  ~RecentName() {}
};
constexpr std::size_t kRecentNames = 256;

// The masks that keep the first k bytes of a little-endian word, for k from 0 to 8.
constexpr std::array<uint64_t, 9> make_name_word_masks() {
  std::array<uint64_t, 9> masks{};
  for (std::size_t k = 0; k < 8; ++k) masks[k] = (uint64_t{1} << (8 * k)) - 1;
  masks[8] = ~uint64_t{0};
  return masks;
}
constexpr std::array<uint64_t, 9> kNameWordMasks = make_name_word_masks();

// What a parse works in beside the tree it makes. Each thread keeps one from part to part (the
// save reads thousands of small fragments in a row), with the room its lists have taken and the
// names it has met; a parse begun while the thread's own is in use works in one of its own.
struct ReaderScratch {
  std::vector<OpenElement> stack;
  std::vector<XmlNode> children;
  std::array<RecentName, kRecentNames> recent_names;
  std::string name;
  std::string value;
  std::vector<XmlAttribute> attributes;
  std::vector<std::string_view> raw_names;
  std::unordered_set<std::string_view> raw_name_set;
  XmlTokenizerStorage tokens;
  bool busy = false;

  // Empties the lists for the next parse; lists a very large part made long are let go.
  void reset() noexcept {
    const auto trim = [](auto& list, std::size_t keep) {
      list.clear();
      if (list.capacity() > keep) std::remove_reference_t<decltype(list)>().swap(list);
    };
    trim(stack, 1024);
    trim(children, 4096);
    trim(attributes, 1024);
    trim(raw_names, 1024);
    trim(tokens.open, 1024);
    trim(tokens.spans, 1024);
    if (raw_name_set.bucket_count() > 1024) {
      std::unordered_set<std::string_view>().swap(raw_name_set);
    } else {
      raw_name_set.clear();
    }
    if (name.capacity() > 4096) std::string().swap(name);
    if (value.capacity() > 65536) std::string().swap(value);
  }
};

// The calling thread's scratch while it is free, else a fresh one, for one parse.
class ScratchLease {
 public:
  ScratchLease() {
    ReaderScratch& mine = thread_scratch();
    if (!mine.busy) {
      held_ = &mine;
    } else {
      own_ = std::make_unique<ReaderScratch>();
      held_ = own_.get();
    }
    held_->busy = true;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ~ScratchLease() {
    held_->reset();
    held_->busy = false;
  }
  ReaderScratch& get() { return *held_; }

 private:
  static ReaderScratch& thread_scratch() {
    thread_local ReaderScratch scratch;
    return scratch;
  }
  ReaderScratch* held_ = nullptr;
  std::unique_ptr<ReaderScratch> own_;
};

class PartParser {
 public:
  PartParser(std::string_view bytes, std::string_view part, ParseBudget& budget, ReaderScratch& scratch)
      : in_(bytes),
        part_(part),
        budget_(budget),
        limits_(budget.limits()),
        scratch_(scratch),
        stack_(scratch.stack),
        children_(scratch.children),
        recent_names_(scratch.recent_names),
        name_scratch_(scratch.name),
        value_scratch_(scratch.value),
        attributes_(scratch.attributes),
        raw_names_(scratch.raw_names),
        raw_name_set_(scratch.raw_name_set) {}

  Result<XmlElement, PptxParseError> run();

  // Elements fed one event at a time by the caller's tokenizer over the whole input, which the
  // caller has checked to be valid UTF-8: each read as `run` reads a part of its bytes alone.
  void read_fed_elements() {
    input_is_utf8_ = true;
    input_is_ascii_ = is_ascii(in_);
  }
  bool feed(const XmlEvent& ev) { return handle(ev); }
  bool fed_complete() const { return root_.has_value(); }
  XmlElement take_fed() {
    XmlElement element = std::move(*root_);
    root_.reset();
    return element;
  }

 private:
  // Errors. Each returns false so that callers can write `return fail...`.
  bool malformed(std::string detail, uint64_t offset) {
    error_ = PptxParseError::malformed_xml(std::string(part_), std::move(detail),
                                           part_offset(offset));
    return false;
  }
  // Offsets in the text parsed are offsets in the part, except in a UTF-16 part, whose text was
  // decoded first: there the offset counts the code units before it (0 stays 0).
  uint64_t part_offset(uint64_t offset) const {
    if (!utf16_ || offset == 0) return offset;
    return utf16_mark_ + 2 * utf16_units_of_prefix(in_, offset);
  }
  bool decode_utf16();
  bool unsafe(const char* detail) {
    error_ = PptxParseError::unsafe_xml(std::string(part_), detail);
    return false;
  }
  bool limit(const char* name) {
    error_ = PptxParseError::resource_limit(std::string(part_), name);
    return false;
  }

  bool handle(const XmlEvent& ev);
  bool decode(std::string_view raw, std::string& out, uint64_t offset);
  bool decode_name(std::string_view raw, std::string& out, uint64_t offset);
  // The name of the raw bytes `raw`, decoded and checked.
  bool read_name(std::string_view raw, uint64_t offset, XmlName& out) {
    if (raw_is_text() && !may_have_high_bytes(raw)) {
      name_of_bytes(raw, out);
      return true;
    }
    return read_coded_name(raw, offset, out);
  }
  // The same of a name whose bytes do not stand for themselves, or may hold non-ASCII characters.
  [[gnu::noinline]] bool read_coded_name(std::string_view raw, uint64_t offset, XmlName& out);
  // Whether raw bytes stand for themselves: the part is read as UTF-8 and all of it is valid.
  bool raw_is_text() const { return encoding_ == Encoding::Utf8 && input_is_utf8_; }
  // Whether a raw name may hold non-ASCII characters, which need checking by code point.
  bool may_have_high_bytes(std::string_view raw) const { return !input_is_ascii_ && has_high_byte(raw); }
  bool count_text(std::size_t bytes) {
    return budget_add(budget_.xml_text_bytes, bytes, limits_.max_xml_text_bytes) ||
           limit("xmlTextBytes");
  }
  bool add_text(std::string text, uint64_t offset);
  // Adds a text node to the open element, with what writing it again counts.
  void add_child_text(std::string text);
  // Counts what the serializer writing `text` (one event as read) again as a text node adds:
  // references for its markup characters and carriage returns beyond the one event, and two
  // bytes for each control character it writes as U+FFFD.
  void note_rewritten_text(std::string_view text);
  // Counts the two bytes more of each control character in an attribute value.
  void note_rewritten_value(std::string_view value);
  bool build_element(const XmlEvent& ev, XmlElement& el);
  bool parse_attributes(std::string_view area, uint64_t offset, XmlElement& el);
  // The attributes the tokenizer found, read into `el` in one block of their number.
  bool read_found_attributes(const XmlEvent& ev, XmlElement& el);
  // Whether `raw_name` repeats a name of the element's attributes read so far; notes it.
  bool repeated_name(std::string_view raw_name, bool& use_set);
  // Reads one attribute (its name not repeated) into `attr`, counting its bytes.
  bool read_attribute(std::string_view raw_name, std::string_view raw_value, uint64_t offset,
                      uint64_t& attribute_bytes, XmlAttribute& attr);
  // Sorts an element's attributes by name.
  template <class It>
  static void sort_by_name(It first, It last);
  bool normalize_attribute_value(std::string_view decoded, std::string& out, uint64_t offset);
  bool close(XmlElement&& el);
  // Moves the children completed since the element opened into it.
  void take_children(XmlElement& el, std::size_t first);
  // Counts the bytes the serializer writes of a closed element's tags (its attributes and
  // children are counted as they are read).
  [[gnu::always_inline]] void note_written_tags(const XmlElement& el) {
    const std::size_t name = el.name.view().size();
    written_bytes_ += el.children.empty() ? name + 3 : 2 * name + 5;
  }

  std::string_view in_;
  std::string_view part_;
  // A UTF-16 part: its text decoded to UTF-8 (what `in_` then shows), and the bytes of its
  // byte-order mark (0 without one).
  bool utf16_ = false;
  std::string decoded_;
  uint64_t utf16_mark_ = 0;
  ParseBudget& budget_;
  const ParseLimits& limits_;
  Encoding encoding_ = Encoding::Utf8;
  std::string encoding_name_ = "UTF-8";
  // The whole text parsed is valid UTF-8, checked once up front: every name, text and value
  // in it then is too (all of them begin and end at ASCII bytes), so none is checked again.
  bool input_is_utf8_ = false;
  // The whole text parsed is ASCII (which most parts are, but for their text), so no name holds a
  // character beyond it.
  bool input_is_ascii_ = false;

  ReaderScratch& scratch_;
  // The open elements, and the children waiting for them (`OpenElement`).
  std::vector<OpenElement>& stack_;
  std::vector<XmlNode>& children_;
  std::optional<XmlElement> root_;
  PptxParseError error_;
  // The events outside the root element (declaration, white space, comments, the end of input)
  // and the bytes of white space there: a serialised part has three of those events and two bytes.
  uint64_t outer_events_ = 0;
  uint64_t outer_text_bytes_ = 0;
  // The bytes the serializer writes of the tree read so far (`xml_written_counts`), counted as
  // its nodes are made.
  uint64_t written_bytes_ = 0;

 public:
  uint64_t written_bytes() const { return written_bytes_; }

 private:

  XmlName::ThreadCache& names_ = XmlName::thread_cache();
  // The shared names met on this thread, by their bytes (`RecentName`).
  std::array<RecentName, kRecentNames>& recent_names_;
  // The name of `raw` (its bytes stand for themselves) through `recent_names_`.
  void name_of_bytes(std::string_view raw, XmlName& out);
  // A name not found there: made through the shared table, and kept in `slot` when shared.
  [[gnu::noinline]] void recent_name_missed(std::string_view raw, uint64_t first, uint64_t second,
                                            RecentName& slot, XmlName& out);

  // Scratch of the attribute parser, reused from element to element.
  std::string& name_scratch_;
  std::string& value_scratch_;
  std::vector<XmlAttribute>& attributes_;
  std::vector<std::string_view>& raw_names_;
  std::unordered_set<std::string_view>& raw_name_set_;
};

Result<XmlElement, PptxParseError> PartParser::run() {
  std::size_t start = 0;
  bool bom = false;
  if (in_.starts_with("\xEF\xBB\xBF")) {
    start = 3;
    bom = true;
  } else if (in_.starts_with("\xFF\xFE") || in_.starts_with("\xFE\xFF") ||
             in_.starts_with(std::string_view("<\0?\0", 4)) ||
             in_.starts_with(std::string_view("\0<\0?", 4))) {
    if (!decode_utf16()) return err(std::move(error_));
    bom = true;  // the encoding is settled; a declaration naming UTF-16 changes nothing
  }
  {
    std::string description;
    input_is_ascii_ = is_ascii(in_.substr(start));
    input_is_utf8_ = utf16_ || input_is_ascii_ || validate_utf8(in_.substr(start), description);
  }
  XmlTokenizer tokenizer(in_, start, std::move(scratch_.tokens));
  // The tokenizer's lists go back to the scratch however the parse ends.
  struct GiveBack {
    XmlTokenizer& tokenizer;
    XmlTokenizerStorage& to;
    ~GiveBack() { to = tokenizer.take_storage(); }
  } give_back{tokenizer, scratch_.tokens};
  XmlEvent ev;
  bool first = true;
  for (;;) {
    if (!tokenizer.next(ev)) {
      malformed(tokenizer.error_description(), tokenizer.error_offset());
      return err(std::move(error_));
    }
    if (!budget_step(budget_.xml_events, limits_.max_xml_events)) {
      limit("xmlEvents");
      return err(std::move(error_));
    }
    if (stack_.empty() && ev.kind != XmlEventKind::StartTag && ev.kind != XmlEventKind::EmptyTag &&
        ev.kind != XmlEventKind::EndTag) {
      ++outer_events_;
    }
    if (ev.kind == XmlEventKind::EndOfInput) break;
    if (first && !bom && ev.kind == XmlEventKind::Declaration) {
      if (std::optional<std::string_view> label = declared_encoding(ev.content)) {
        encoding_ = encoding_for_label(*label);
        if (encoding_ == Encoding::Windows1252) encoding_name_ = "windows-1252";
        if (encoding_ == Encoding::Unsupported) encoding_name_ = std::string(*label);
      }
    }
    first = false;
    if (!handle(ev)) return err(std::move(error_));
  }
  if (!stack_.empty()) {
    malformed("unclosed element", in_.size());
    return err(std::move(error_));
  }
  if (!root_) {
    malformed("XML part must have exactly one root element", in_.size());
    return err(std::move(error_));
  }
  // The serializer writes the declaration line, its line end and the end of input around the root.
  budget_.rewritten_events += outer_events_ < 3 ? 3 - outer_events_ : 0;
  budget_.rewritten_text_bytes += outer_text_bytes_ < 2 ? 2 - outer_text_bytes_ : 0;
  return std::move(*root_);
}

bool PartParser::decode_utf16() {
  // A byte-order mark selects the byte order; without one, the first characters "<?" do.
  const bool big_endian = in_[0] == '\xFE' || in_[0] == '\0';
  const std::size_t mark = (in_[0] == '\xFF' || in_[0] == '\xFE') ? 2 : 0;
  std::size_t bad = 0;
  if (!utf16_to_utf8(in_.substr(mark), big_endian, decoded_, bad)) {
    error_ = PptxParseError::malformed_xml(
        std::string(part_),
        std::string("cannot decode input using ") + (big_endian ? "UTF-16BE" : "UTF-16LE"),
        mark + bad);
    return false;
  }
  in_ = decoded_;
  utf16_ = true;
  utf16_mark_ = mark;
  return true;
}

bool PartParser::handle(const XmlEvent& ev) {
  switch (ev.kind) {
    case XmlEventKind::StartTag:
    case XmlEventKind::EmptyTag: {
      if (stack_.size() >= limits_.max_xml_depth) return limit("xmlDepth");
      // The element is built where it is kept: an open element on the stack, an empty one among
      // the children waiting for their parent; only a root is built apart.
      if (ev.kind == XmlEventKind::StartTag) {
        stack_.emplace_back(children_.size());
        return build_element(ev, stack_.back().element);
      }
      if (!stack_.empty()) {
        XmlElement& el = *children_.emplace_back(std::in_place_index<0>).element();
        if (!build_element(ev, el)) return false;
        note_written_tags(el);
        return true;
      }
      XmlElement el;
      if (!build_element(ev, el)) return false;
      note_written_tags(el);
      return close(std::move(el));
    }
    case XmlEventKind::EndTag: {
      if (stack_.empty()) return malformed("unexpected closing element", ev.end);
      OpenElement& top = stack_.back();
      take_children(top.element, top.first_child);
      note_written_tags(top.element);
      if (stack_.size() > 1) {
        children_.emplace_back(std::move(top.element));
        stack_.pop_back();
        return true;
      }
      XmlElement el = std::move(top.element);
      stack_.pop_back();
      return close(std::move(el));
    }
    case XmlEventKind::Text:
    case XmlEventKind::CData: {
      std::string text;
      if (!decode(ev.content, text, ev.end)) return false;
      if (!count_text(text.size())) return false;
      if (stack_.empty()) {
        outer_text_bytes_ += text.size();
        return add_text(std::move(text), ev.end);
      }
      add_child_text(std::move(text));
      return true;
    }
    case XmlEventKind::Reference: {
      std::string name;
      if (!decode(ev.name, name, ev.end)) return false;
      XmlResolvedReference r = xml_resolve_reference(name, false);
      if (r.status == XmlResolvedReference::Status::Malformed) return malformed(r.description, ev.end);
      if (r.status == XmlResolvedReference::Status::Unsafe) return unsafe(kUnsafeEntity);
      std::string text;
      append_utf8(r.cp, text);
      if (!count_text(text.size())) return false;
      if (stack_.empty()) return add_text(std::move(text), ev.end);
      // Counted as the serializer writes it, which a reference's character alone does not tell
      // apart from the same character read raw.
      written_bytes_ += xml_written_text_bytes(text);
      children_.emplace_back(std::move(text));
      return true;
    }
    case XmlEventKind::DocumentType:
      return unsafe(kUnsafeDtd);
    case XmlEventKind::Comment:
    case XmlEventKind::ProcessingInstruction:
    case XmlEventKind::Declaration:
    case XmlEventKind::EndOfInput:
      return true;
  }
  return true;
}

bool PartParser::decode(std::string_view raw, std::string& out, uint64_t offset) {
  switch (encoding_) {
    case Encoding::Utf8: {
      std::string description;
      if (!input_is_utf8_ && !validate_utf8(raw, description)) {
        return malformed("cannot decode input using UTF-8: " + description, offset);
      }
      out.append(raw);
      return true;
    }
    case Encoding::Windows1252: {
      out.reserve(out.size() + raw.size());
      for (char c : raw) {
        uint8_t b = static_cast<uint8_t>(c);
        if (b < 0x80) out += c;
        else append_utf8(b < 0xA0 ? kWindows1252High[b - 0x80] : b, out);
      }
      return true;
    }
    case Encoding::Unsupported:
      if (has_high_byte(raw)) return malformed("cannot decode input using " + encoding_name_, offset);
      out.append(raw);
      return true;
  }
  return true;
}

bool PartParser::decode_name(std::string_view raw, std::string& out, uint64_t offset) {
  if (!decode(raw, out, offset)) return false;
  if (!has_high_byte(out)) return true;
  // The tokenizer let every non-ASCII byte through; check those characters now.
  std::size_t i = 0;
  bool at_start = true;
  while (i < out.size()) {
    uint32_t cp = next_code_point(out, i);
    if (cp >= 0x80 && !(at_start ? is_name_start_cp(cp) : is_name_cp(cp))) {
      return malformed("invalid character in name " + out, offset);
    }
    at_start = false;
  }
  return true;
}

void PartParser::name_of_bytes(std::string_view raw, XmlName& out) {
  const std::size_t n = raw.size();
  if constexpr (std::endian::native == std::endian::little) {
    if (n != 0 && n <= 16 && static_cast<std::size_t>(in_.data() + in_.size() - raw.data()) >= 16) {
      // The name's bytes as two words, the bytes past its end cleared.
      uint64_t first, second;
      std::memcpy(&first, raw.data(), 8);
      std::memcpy(&second, raw.data() + 8, 8);
      first &= kNameWordMasks[n < 8 ? n : 8];
      second &= kNameWordMasks[n > 8 ? n - 8 : 0];
      const uint64_t h = (first ^ (second * 0x9E3779B97F4A7C15ull) ^ n) * 0xFF51AFD7ED558CCDull;
      RecentName& slot = recent_names_[(h >> 56) & (kRecentNames - 1)];
      if (slot.size == n && slot.first == first && slot.second == second) {
        out = XmlName(slot.name);
        return;
      }
      recent_name_missed(raw, first, second, slot, out);
      return;
    }
  }
  out = XmlName(raw, names_);
}

void PartParser::recent_name_missed(std::string_view raw, uint64_t first, uint64_t second,
                                    RecentName& slot, XmlName& out) {
  out = XmlName(raw, names_);
  if (out.shared()) {
    if (slot.size == 0) new (&slot.name) XmlName();
    slot.first = first;
    slot.second = second;
    slot.size = raw.size();
    slot.name = out;
  }
}

bool PartParser::read_coded_name(std::string_view raw, uint64_t offset, XmlName& out) {
  name_scratch_.clear();
  if (!decode_name(raw, name_scratch_, offset)) return false;
  out = XmlName(name_scratch_, names_);
  return true;
}

void PartParser::note_rewritten_text(std::string_view text) {
  bool references = false;
  uint64_t controls = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20) {
      if (c == '\r') {
        references = true;
      } else if (c != '\t' && c != '\n') {
        ++controls;
      }
    } else if (c == '&' || c == '<' || c == '>') {
      references = true;
    }
  }
  if (references) {
    const uint64_t events = xml_written_text_events(text);
    if (events > 1) budget_.rewritten_events += events - 1;
  }
  budget_.rewritten_text_bytes += 2 * controls;
}

void PartParser::note_rewritten_value(std::string_view value) {
  uint64_t controls = 0;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    controls += c < 0x20 && c != '\t' && c != '\n' && c != '\r';
  }
  budget_.rewritten_text_bytes += 2 * controls;
}

bool PartParser::add_text(std::string text, uint64_t offset) {
  if (!stack_.empty()) {
    children_.emplace_back(std::move(text));
    return true;
  }
  if (is_all_unicode_whitespace(text)) return true;
  return malformed("text outside root element", offset);
}

void PartParser::add_child_text(std::string text) {
  const uint8_t classes = byte_classes(text);
  // Tab and line feed are written as they are; any other control, markup character or carriage
  // return may change what the text writes.
  if ((classes & (kControl | kMarkup)) != 0 &&
      (classes & kControl || text.find_first_of("&<>\r") != std::string::npos)) {
    note_rewritten_text(text);
  }
  written_bytes_ += classes == 0 ? text.size() : xml_written_text_bytes(text);
  children_.emplace_back(std::move(text));
}

void PartParser::take_children(XmlElement& el, std::size_t first) {
  if (children_.size() == first) return;
  const auto from = children_.begin() + static_cast<std::ptrdiff_t>(first);
  el.children.assign(std::make_move_iterator(from), std::make_move_iterator(children_.end()));
  children_.erase(from, children_.end());
}

bool PartParser::close(XmlElement&& el) {
  if (!stack_.empty()) {
    children_.emplace_back(std::move(el));
    return true;
  }
  if (root_) return malformed("multiple root elements", 0);
  root_.emplace(std::move(el));
  return true;
}

bool PartParser::build_element(const XmlEvent& ev, XmlElement& el) {
  if (!read_name(ev.name, ev.end, el.name)) return false;
  if (ev.attributes_found) return read_found_attributes(ev, el);
  return parse_attributes(ev.content, ev.end, el);
}

bool PartParser::repeated_name(std::string_view raw_name, bool& use_set) {
  // Names compare equal after decoding exactly when their raw bytes do.
  if (use_set) return !raw_name_set_.insert(raw_name).second;
  bool duplicate = false;
  for (std::string_view seen : raw_names_) {
    if (seen == raw_name) {
      duplicate = true;
      break;
    }
  }
  raw_names_.push_back(raw_name);
  if (raw_names_.size() > kShortAttributeList) {
    use_set = true;
    raw_name_set_.clear();
    raw_name_set_.insert(raw_names_.begin(), raw_names_.end());
  }
  return duplicate;
}

bool PartParser::read_attribute(std::string_view raw_name, std::string_view raw_value, uint64_t offset,
                                uint64_t& attribute_bytes, XmlAttribute& attr) {
  // Step 3: decode the name, normalise and unescape the value.
  if (!read_name(raw_name, offset, attr.name)) return false;
  // The bytes of a value read as it stands tell what it holds; a value that was decoded or
  // normalised is looked at again below.
  uint8_t classes = kControl | kMarkup | kHigh;
  if (encoding_ == Encoding::Utf8) {
    std::string description;
    if (!input_is_utf8_ && !validate_utf8(raw_value, description)) {
      return malformed("cannot decode input using UTF-8: " + description, offset);
    }
    const uint8_t raw_classes = byte_classes(raw_value);
    if ((raw_classes & kNormalized) == 0) {
      attr.value = XmlValue(raw_value);
      classes = raw_classes;
    } else {
      value_scratch_.clear();
      if (!normalize_attribute_value(raw_value, value_scratch_, offset)) return false;
      attr.value = XmlValue(value_scratch_);
    }
  } else {
    value_scratch_.clear();
    std::string decoded;
    if (!decode(raw_value, decoded, offset)) return false;
    if (!normalize_attribute_value(decoded, value_scratch_, offset)) return false;
    attr.value = XmlValue(value_scratch_);
  }
  // Steps 4 and 5: the per-element and the open-wide byte counts.
  uint64_t bytes = attr.name.size() + attr.value.size();
  if (!budget_add(attribute_bytes, bytes, limits_.max_attribute_bytes)) {
    return limit("attributeBytes");
  }
  if (!count_text(bytes)) return false;
  if (classes & kControl) note_rewritten_value(attr.value.view());
  written_bytes_ += attr.name.view().size() + 4 +
                    (classes == 0 ? attr.value.size() : xml_written_attribute_bytes(attr.value));
  return true;
}

template <class It>
void PartParser::sort_by_name(It first, It last) {
  // Byte-wise order of the names; most pairs differ in their first byte, which settles them.
  auto by_name = [](const XmlAttribute& a, const XmlAttribute& b) {
    const std::string_view x = a.name.view(), y = b.name.view();
    if (x[0] != y[0]) return static_cast<uint8_t>(x[0]) < static_cast<uint8_t>(y[0]);
    return x < y;
  };
  if (!std::is_sorted(first, last, by_name)) std::sort(first, last, by_name);
}

bool PartParser::read_found_attributes(const XmlEvent& ev, XmlElement& el) {
  const std::size_t count = ev.attribute_count;
  if (count == 0) return true;
  const char* base = in_.data();
  raw_names_.clear();
  bool use_set = false;
  uint64_t attribute_bytes = 0;
  // A block for the attributes up to the count limit; an element beyond it fails there.
  el.attributes.reserve(std::min<uint64_t>(count, limits_.max_attributes_per_element));
  for (std::size_t i = 0; i < count; ++i) {
    // Step 1: the count limit, before anything of the attribute is looked at.
    if (i >= limits_.max_attributes_per_element) return limit("attributesPerElement");
    const XmlAttributeSpan& span = ev.attributes[i];
    std::string_view raw_name(base + span.name_start, span.name_size);
    std::string_view raw_value(base + span.value_start, span.value_size);
    // Step 2: repeated names (the tokenizer has checked the syntax); a short list is searched
    // where it lies.
    bool repeated = false;
    if (count <= kShortAttributeList) {
      for (std::size_t j = 0; j < i && !repeated; ++j) {
        const XmlAttributeSpan& seen = ev.attributes[j];
        repeated = seen.name_size == span.name_size &&
                   xml_same_bytes(base + seen.name_start, raw_name.data(), raw_name.size());
      }
    } else {
      repeated = repeated_name(raw_name, use_set);
    }
    if (repeated) {
      std::string shown;
      if (!decode(raw_name, shown, ev.end)) return false;
      return malformed("duplicate attribute " + shown, ev.end);
    }
    XmlAttribute& attr = el.attributes.emplace_back();
    if (!read_attribute(raw_name, raw_value, ev.end, attribute_bytes, attr)) return false;
  }
  sort_by_name(el.attributes.begin(), el.attributes.end());
  return true;
}

bool PartParser::parse_attributes(std::string_view area, uint64_t offset, XmlElement& el) {
  using xml_bytes::is_space;
  const std::size_t n = area.size();
  std::size_t p = 0;
  uint64_t attribute_bytes = 0;
  raw_names_.clear();
  attributes_.clear();
  bool use_set = false;
  for (;;) {
    std::size_t before = p;
    while (p < n && is_space(area[p])) ++p;
    if (p == n) break;
    // Step 1: the count limit, before anything of the attribute is looked at.
    if (attributes_.size() >= limits_.max_attributes_per_element) {
      return limit("attributesPerElement");
    }
    // Step 2: syntax and repeated names.
    if (p == before) return malformed("expected white space before an attribute", offset);
    std::size_t name_start = p;
    if (!xml_bytes::is_name_start(area[p])) return malformed("invalid attribute name", offset);
    ++p;
    while (p < n && xml_bytes::is_name_char(area[p])) ++p;
    std::string_view raw_name(area.data() + name_start, p - name_start);
    while (p < n && is_space(area[p])) ++p;
    if (p >= n || area[p] != '=') {
      return malformed("attribute " + std::string(raw_name) + " has no value", offset);
    }
    ++p;
    while (p < n && is_space(area[p])) ++p;
    if (p >= n || (area[p] != '"' && area[p] != '\'')) {
      return malformed("value of attribute " + std::string(raw_name) + " is not quoted", offset);
    }
    char quote = area[p++];
    std::size_t close_quote = area.find(quote, p);
    if (close_quote == std::string_view::npos) {
      return malformed("value of attribute " + std::string(raw_name) + " is not closed", offset);
    }
    std::string_view raw_value(area.data() + p, close_quote - p);
    p = close_quote + 1;
    if (repeated_name(raw_name, use_set)) {
      std::string shown;
      if (!decode(raw_name, shown, offset)) return false;
      return malformed("duplicate attribute " + shown, offset);
    }
    XmlAttribute attr;
    if (!read_attribute(raw_name, raw_value, offset, attribute_bytes, attr)) return false;
    attributes_.push_back(std::move(attr));
  }
  sort_by_name(attributes_.begin(), attributes_.end());
  el.attributes.assign_moved(attributes_.data(), attributes_.data() + attributes_.size());
  return true;
}

bool PartParser::normalize_attribute_value(std::string_view s, std::string& out, uint64_t offset) {
  std::string description;
  if (!xml_normalize_attribute_value(s, out, description)) return malformed(std::move(description), offset);
  return true;
}

}  // namespace

Result<XmlElement, PptxParseError> xml_parse_part(std::string_view bytes, std::string_view part_name,
                                                  ParseBudget& budget) {
  // The byte limit comes first, so an oversized part costs no parsing.
  if (!budget_add(budget.xml_bytes, bytes.size(), budget.limits().max_xml_bytes)) {
    return err(PptxParseError::resource_limit(std::string(part_name), "xmlBytes"));
  }
  // The tree's lists and attribute blocks are cut from a few chunks; a tree takes a few times its
  // markup's bytes (a node alone is 48), which sizes the first.
  XmlTreeArena arena(4 * bytes.size());
  XmlTreeArenaScope in_arena(arena);
  ScratchLease scratch;
  PartParser parser(bytes, part_name, budget, scratch.get());
  Result<XmlElement, PptxParseError> root = parser.run();
  if (root) {
    // What the serializer writes of the part beyond its bytes here (another encoding, raw
    // markup characters that become references, a declaration of its own), and the longest
    // namespace prefix its root declares, which the writer names new elements with.
    const uint64_t written = kXmlPartDeclaration.size() + parser.written_bytes();
    if (written > bytes.size()) budget.rewritten_bytes += written - bytes.size();
    for (const XmlAttribute& a : root->attributes) {
      if (a.name.view().starts_with("xmlns:")) budget.prefix_bytes = std::max<uint64_t>(budget.prefix_bytes, a.name.view().size() - 6);
    }
  }
  return root;
}

struct XmlElementReader::State {
  State(std::string_view bytes, std::string_view part_name, const ParseLimits& part_limits)
      : limits(part_limits), full_depth(part_limits.max_xml_depth), budget(limits) {
    new (lease_room) ScratchLease();
    new (parser_room) PartParser(bytes, part_name, budget, lease().get());
    parser().read_fed_elements();
  }
  ~State() {
    parser().~PartParser();
    lease().~ScratchLease();
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The parser and the lease on the thread's working lists live in room of their own: a type of
  // this file's anonymous namespace cannot be a member of a type the header names.
  PartParser& parser() { return *std::launder(reinterpret_cast<PartParser*>(parser_room)); }
  ScratchLease& lease() { return *std::launder(reinterpret_cast<ScratchLease*>(lease_room)); }

  ParseLimits limits;  // the part's, less the depth of the element being read
  uint64_t full_depth;
  ParseBudget budget;
  alignas(ScratchLease) unsigned char lease_room[sizeof(ScratchLease)];
  alignas(PartParser) unsigned char parser_room[sizeof(PartParser)];
};

XmlElementReader::XmlElementReader(std::string_view bytes, std::string_view part_name, const ParseLimits& limits)
    : state_(std::make_unique<State>(bytes, part_name, limits)) {}

XmlElementReader::~XmlElementReader() = default;

void XmlElementReader::begin(std::size_t depth, uint64_t text_bytes) {
  state_->limits.max_xml_depth = state_->full_depth - depth;
  state_->budget.xml_text_bytes = text_bytes;
}

bool XmlElementReader::add(const XmlEvent& ev) { return state_->parser().feed(ev); }

bool XmlElementReader::complete() const { return state_->parser().fed_complete(); }

XmlElement XmlElementReader::take(uint64_t& text_bytes) {
  text_bytes = state_->budget.xml_text_bytes;
  return state_->parser().take_fed();
}

bool xml_part_is_utf8(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
      bytes.starts_with(std::string_view("<\0?\0", 4)) || bytes.starts_with(std::string_view("\0<\0?", 4))) {
    return false;
  }
  if (!bytes.starts_with("<?xml") || bytes.size() < 6 || !(xml_bytes::is_space(bytes[5]) || bytes[5] == '?')) {
    return true;
  }
  const std::size_t end = bytes.find("?>");
  std::optional<std::string_view> label = declared_encoding(bytes.substr(5, end == std::string_view::npos ? bytes.size() : end - 5));
  return !label || label_names_utf8(*label);
}

}  // namespace qp::xml
