#include "save/slide_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/number_readers.h"
#include "save/package_edits.h"
#include "save/paragraph_writer.h"
#include "save/reference_prune.h"
#include "save/run_reconcile.h"
#include "save/shape_patch.h"
#include "save/shape_tree_writer.h"
#include "xml/reader.h"
#include "xml/references.h"
#include "xml/unicode.h"
#include "xml/serializer.h"
#include "xml/tokenizer.h"

namespace qp::save {

NamespacePrefixes slide_part_prefixes(xml::XmlElement& root) {
  NamespacePrefixes prefixes;
  prefixes.drawing = xml_namespace_prefix(root, kDrawingMlNamespace, "a");
  prefixes.presentation = xml_namespace_prefix(root, kPresentationMlNamespace, "p");
  prefixes.relationships = xml_namespace_prefix(root, kRelationshipsNamespace, "r");
  return prefixes;
}

namespace {

using xml::XmlEvent;
using xml::XmlEventKind;

bool has_high_byte(std::string_view s) { return !xml::is_ascii(s); }

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Whether an XML declaration leaves the part in UTF-8 for certain: it names no encoding, or
// names "UTF-8" plainly.
bool declaration_keeps_utf8(std::string_view body) {
  size_t at = body.find("encoding");
  if (at == std::string_view::npos) return true;
  size_t p = at + 8;
  while (p < body.size() && xml::xml_bytes::is_space(body[p])) ++p;
  if (p >= body.size() || body[p] != '=') return false;
  ++p;
  while (p < body.size() && xml::xml_bytes::is_space(body[p])) ++p;
  if (p >= body.size() || (body[p] != '"' && body[p] != '\'')) return false;
  const char quote = body[p++];
  const size_t close = body.find(quote, p);
  return close != std::string_view::npos && iequals_ascii(body.substr(p, close - p), "utf-8");
}

// Whether any element of `element` (itself included) is a cNvPr.
bool holds_shape_id(const xml::XmlElement& element) {
  std::vector<const xml::XmlElement*> pending{&element};
  while (!pending.empty()) {
    const xml::XmlElement* at = pending.back();
    pending.pop_back();
    if (at->local_name() == "cNvPr") return true;
    for (const xml::XmlNode& node : at->children) {
      if (const xml::XmlElement* child = node.element()) pending.push_back(child);
    }
  }
  return false;
}

// Bytes the serializer writes otherwise than they stand (or checks as part of a character):
// controls, markup characters, non-ASCII. A text or value without them is copied.
constexpr std::array<bool, 256> escape_table(bool attribute) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = attribute || (c != '\t' && c != '\n');
  t['&'] = t['<'] = t['>'] = true;
  t['"'] = attribute;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> kTextEscapes = escape_table(false);
constexpr std::array<bool, 256> kValueEscapes = escape_table(true);

bool stands_as_is(std::string_view s, const std::array<bool, 256>& escapes) {
  for (char c : s) {
    if (escapes[static_cast<uint8_t>(c)]) return false;
  }
  return true;
}

// The part's bytes as they are written: stretches of the source that stand in the part as they
// are read are noted by their offsets and copied in one piece once something else is written, and
// other pieces are written at a pointer into room made for them, their bytes going in without a
// check each. The buffer holds exactly what was written, so that room is never filled twice.
class PartWriter {
 public:
  explicit PartWriter(std::string_view source) : source_(source) {}
  // The source's bytes [from, to) written next: a stretch that follows the one waiting joins it.
  void copy(size_t from, size_t to) {
    if (from != copy_end_) {
      flush();
      copy_start_ = from;
    }
    copy_end_ = to;
  }
  char* room(size_t n) {
    flush();
    const size_t used = out_.size();
    out_.resize(used + n);
    return data() + used;
  }
  // Ends the piece written into the room just made at `end`.
  void advance(char* end) { out_.resize(static_cast<size_t>(end - data())); }
  size_t used() {
    flush();
    return out_.size();
  }
  // Drops what was written after `used` bytes (a count `used()` gave).
  void rewind(size_t used) {
    copy_start_ = copy_end_;
    out_.resize(used);
  }
  static char* put(char* at, std::string_view s) {
    if (!s.empty()) std::memcpy(at, s.data(), s.size());
    return at + s.size();
  }
  void append(std::string_view s) { advance(put(room(s.size()), s)); }
  // `s` as the serializer escapes it, through `scratch` when anything needs escaping.
  void append_escaped(std::string_view s, bool attribute, std::string& scratch) {
    if (stands_as_is(s, attribute ? kValueEscapes : kTextEscapes)) return append(s);
    scratch.clear();
    if (attribute) {
      xml::xml_escape_attribute_into(s, scratch);
    } else {
      xml::xml_escape_text_into(s, scratch);
    }
    append(scratch);
  }
  void reserve(size_t n) { out_.reserve(n); }
  std::vector<uint8_t> finish() {
    flush();
    return std::move(out_);
  }

 private:
  char* data() { return reinterpret_cast<char*>(out_.data()); }
  void flush() {
    if (copy_start_ == copy_end_) return;
    const auto* from = reinterpret_cast<const uint8_t*>(source_.data());
    out_.insert(out_.end(), from + copy_start_, from + copy_end_);
    copy_start_ = copy_end_;
  }

  std::string_view source_;
  // The part's bytes as the package keeps them.
  std::vector<uint8_t> out_;
  // The stretch of the source waiting to be written after them.
  size_t copy_start_ = 0;
  size_t copy_end_ = 0;
};

struct RawAttribute {
  std::string_view name;
  std::string_view value;
};

// What an open element is to the road.
enum class Role : uint8_t {
  Other,
  Common,        // the root's first cSld
  Tree,          // that cSld's first spTree
  TextPatched,   // a shape whose patch rewrites only its text body (its first txBody not met yet)
  TextWritten,   // such a shape once its body is met
  Body,          // that body: its paragraphs are read into trees, the rest is streamed
};

struct Open {
  std::string_view name;
  Role role = Role::Other;
  const ShapePatch* patch = nullptr;
  size_t close = 0;  // the offset of its start tag's '>' in the part
};

// The order the serializer writes attributes in.
bool name_before(std::string_view a, std::string_view b) {
  if (a[0] != b[0]) return static_cast<uint8_t>(a[0]) < static_cast<uint8_t>(b[0]);
  return a < b;
}

// How a start tag's attributes were read.
enum class TagRead : uint8_t {
  AsItStands,  // counted, and the tag's bytes are those the serializer writes
  Other,       // nothing counted: the attributes are to be read into the list
  Fault,       // a limit that reading them meets too
};

// How a paragraph of a body whose paragraphs map one to one onto the saved ones was written.
enum class ParagraphRoad : uint8_t {
  Written,  // streamed from its events
  Tree,     // not streamed: nothing of it was written or counted, and it is to be read as a tree
  Fault,    // a fault that the reading of it as a tree meets too
};

// Whether a start tag's attribute area holds no attribute.
bool no_attributes(const XmlEvent& ev) {
  if (ev.attributes_found) return ev.attribute_count == 0;
  return std::all_of(ev.content.begin(), ev.content.end(), [](char c) { return xml::xml_bytes::is_space(c); });
}

// The text of a saved paragraph that the streamed rewrite writes: one run of text without line
// breaks, and properties that stay as they are; none for any other paragraph.
const SavedRun* single_run_rewrite(const SavedParagraph& paragraph) {
  if (!paragraph.changed || paragraph.propertiesChanged || paragraph.runs.size() != 1) return nullptr;
  const SavedRun& run = paragraph.runs.front();
  if (run.text.empty() || run.text.find('\n') != std::string::npos) return nullptr;
  return &run;
}

// Whether the serializer could write `text` as CDATA: it takes that many references at least.
bool may_be_cdata(std::string_view text) {
  size_t references = 0;
  for (char c : text) references += c == '&' || c == '<' || c == '>';
  return references >= 64;
}

class SlideStream {
 public:
  SlideStream(std::string_view in, std::string_view part, const std::vector<ShapeSave>& edits, bool skip,
              ThemeContext theme, xml::ParseBudget& budget, PartStore& parts)
      : in_(in), part_(part), edits_(edits), skip_(skip), theme_(theme), budget_(budget),
        limits_(budget.limits()), parts_(parts), out_(in) {}

  bool run();
  StreamedSlide take() { return StreamedSlide{changed_, out_.finish()}; }

 private:
  // Whether a name or value of the part holds a non-ASCII byte.
  bool high_byte(std::string_view s) const { return !ascii_ && has_high_byte(s); }
  bool count_text(uint64_t bytes) {
    return xml::budget_add(budget_.xml_text_bytes, bytes, limits_.max_xml_text_bytes);
  }
  size_t offset_of(const char* at) const { return static_cast<size_t>(at - in_.data()); }
  // Writes the '>' of the open element whose start tag waits for its first child: the one that
  // ends its start tag in the part.
  void settle_parent() {
    if (pending_) {
      out_.copy(stack_.back().close, stack_.back().close + 1);
      pending_ = false;
    }
  }
  // Counts the attributes of the start tag `ev` as `read_attributes` counts them where the tag
  // stands in the part as the serializer writes it up to its end ('>' or "/>"): attributes of the
  // plain form in name order, each after one space as `name="value"` with a value that needs no
  // escaping, the end straight after the last.
  TagRead read_tag_as_it_stands(const XmlEvent& ev);
  // The attributes of a start tag into `attributes_`, in name order, counted as the reader counts
  // them; false for anything the general road must read.
  bool read_attributes(const XmlEvent& ev);
  bool add_attribute(std::string_view name, std::string_view value, uint64_t& element_bytes);
  void write_start(std::string_view name);
  bool start_element(const XmlEvent& ev);
  // Counts, checks and writes the start of an element that takes `role`. `listed` asks for its
  // attributes in `attributes_`.
  bool open_element(const XmlEvent& ev, Role role, const ShapePatch* patch, bool listed = false);
  bool end_element(const XmlEvent& ev);
  bool text(const XmlEvent& ev);
  bool reference(const XmlEvent& ev);
  // The element that `ev` starts, read on to its end and into a tree as the reader reads it from
  // the element's bytes alone, counting as the whole part's reading counts it.
  std::optional<xml::XmlElement> read_fragment(const XmlEvent& ev);
  // The paragraphs of the body that closes with `ev`, rewritten and written after its other
  // children, as the patch writes them.
  bool write_paragraphs(const ShapePatch& patch);
  // The paragraph `index` of a body whose paragraphs map one to one onto the saved ones, written
  // in its place as the patch writes it.
  bool write_mapped_paragraph(const XmlEvent& ev, size_t index);
  // Streams that paragraph, whose start tag `start` was just read, with `rewrite` (its one saved
  // run) written over its one run's text, or as it stands without one. Where the paragraph is not
  // of the form streamed, everything is put back as it was before it (`Tree`).
  ParagraphRoad stream_paragraph(const XmlEvent& start, const SavedRun* rewrite);
  bool write_patched_shape(const XmlEvent& ev, const ShapePatch& patch);
  // Whether run properties named `name` with the attributes listed in `attributes_` and nothing
  // else stay in place under the saved formatting `saved`. The runs of a part mostly repeat both,
  // so that the last comparison's verdict stands for the same element and formatting.
  bool listed_properties_keep_in_place(std::string_view name, const model::RunProperties& saved);
  // The serializer grows the string it appends to by doubling it from its whole size: each
  // element goes through a string of its own, so that the part's grows once.
  void write_element(const xml::XmlElement& element) {
    scratch_.clear();
    element.write_to(scratch_);
    out_.append(scratch_);
  }
  ShapeWriteContext context() { return ShapeWriteContext{ids_, theme_, prefixes_, part_, skip_, parts_, budget_}; }

  std::string_view in_;
  std::string_view part_;
  const std::vector<ShapeSave>& edits_;
  bool skip_;
  ThemeContext theme_;
  xml::ParseBudget& budget_;
  const xml::ParseLimits& limits_;
  PartStore& parts_;
  xml::XmlTokenizer tokenizer_{std::string_view(), 0};
  std::optional<xml::XmlElementReader> elements_;  // made when the first element is read

  PartWriter out_;
  std::string scratch_;
  std::vector<Open> stack_;
  std::vector<RawAttribute> attributes_;
  std::vector<xml::XmlElement> paragraphs_;  // of the open body
  // The open body's saved paragraphs when they map one to one onto its paragraphs (each saved
  // paragraph's source is the paragraph at its own index), which are then written as they are
  // read; null otherwise.
  const std::vector<SavedParagraph>* mapped_ = nullptr;
  size_t body_paragraphs_ = 0;  // the paragraphs of the open body met so far
  // Where a streamed paragraph started: the tokenizer then, and the attributes of its start tag.
  xml::XmlTokenizer mark_tokenizer_{std::string_view(), 0};
  std::vector<xml::XmlAttributeSpan> mark_spans_;
  bool pending_ = false;
  bool root_seen_ = false;
  bool common_seen_ = false;
  bool tree_seen_ = false;
  size_t slots_ = 0;
  bool changed_ = false;
  bool ascii_ = false;  // the part holds no byte above 0x7F
  xml::XmlElement root_;
  // The properties of a streamed run written as an empty tag, made from its attributes for the
  // comparison of its formatting, and the last comparison: the saved formatting and its verdict.
  xml::XmlElement run_properties_;
  model::RunProperties compared_formatting_;
  std::optional<bool> keeps_in_place_;
  NamespacePrefixes prefixes_;
  ShapeIdAllocator ids_;
};

bool SlideStream::add_attribute(std::string_view name, std::string_view value, uint64_t& element_bytes) {
  // A value that normalising would change, and a name the reader checks character by character,
  // are left to the general road.
  if (high_byte(name) || xml::xml_attribute_value_needs_normalizing(value)) return false;
  const uint64_t bytes = name.size() + value.size();
  if (!xml::budget_add(element_bytes, bytes, limits_.max_attribute_bytes) || !count_text(bytes)) return false;
  attributes_.push_back(RawAttribute{name, value});
  return true;
}

bool SlideStream::read_attributes(const XmlEvent& ev) {
  attributes_.clear();
  uint64_t element_bytes = 0;
  if (ev.attributes_found) {
    // The tokenizer found the attributes of a plain area where they lie.
    for (size_t i = 0; i < ev.attribute_count; ++i) {
      if (attributes_.size() >= limits_.max_attributes_per_element) return false;
      const xml::XmlAttributeSpan& span = ev.attributes[i];
      if (!add_attribute(in_.substr(span.name_start, span.name_size), in_.substr(span.value_start, span.value_size),
                         element_bytes)) {
        return false;
      }
    }
  } else {
    using xml::xml_bytes::is_space;
    const std::string_view area = ev.content;
    const size_t n = area.size();
    size_t p = 0;
    for (;;) {
      const size_t before = p;
      while (p < n && is_space(area[p])) ++p;
      if (p == n) break;
      if (attributes_.size() >= limits_.max_attributes_per_element || p == before) return false;
      const size_t name_start = p;
      if (!xml::xml_bytes::is_name_start(area[p])) return false;
      ++p;
      while (p < n && xml::xml_bytes::is_name_char(area[p])) ++p;
      const std::string_view name = area.substr(name_start, p - name_start);
      while (p < n && is_space(area[p])) ++p;
      if (p >= n || area[p] != '=') return false;
      ++p;
      while (p < n && is_space(area[p])) ++p;
      if (p >= n || (area[p] != '"' && area[p] != '\'')) return false;
      const char quote = area[p++];
      const size_t close = area.find(quote, p);
      if (close == std::string_view::npos) return false;
      const std::string_view value = area.substr(p, close - p);
      p = close + 1;
      if (!add_attribute(name, value, element_bytes)) return false;
    }
  }
  auto by_name = [](const RawAttribute& a, const RawAttribute& b) { return name_before(a.name, b.name); };
  // Names in strictly rising order are distinct; otherwise they are sorted, and a name given
  // twice is left to the general road.
  for (size_t i = 1; i < attributes_.size(); ++i) {
    if (by_name(attributes_[i - 1], attributes_[i])) continue;
    std::sort(attributes_.begin(), attributes_.end(), by_name);
    const auto same = [](const RawAttribute& a, const RawAttribute& b) { return a.name == b.name; };
    return std::adjacent_find(attributes_.begin(), attributes_.end(), same) == attributes_.end();
  }
  return true;
}

void SlideStream::write_start(std::string_view name) {
  size_t bound = name.size() + 3;  // "<", and "/>" or ">" after it
  for (const RawAttribute& a : attributes_) bound += a.name.size() + 4 + a.value.size();
  char* at = out_.room(bound);
  *at++ = '<';
  at = PartWriter::put(at, name);
  for (const RawAttribute& a : attributes_) {
    *at++ = ' ';
    at = PartWriter::put(at, a.name);
    *at++ = '=';
    *at++ = '"';
    if (stands_as_is(a.value, kValueEscapes)) {
      at = PartWriter::put(at, a.value);
      *at++ = '"';
      continue;
    }
    out_.advance(at);
    out_.append_escaped(a.value, true, scratch_);
    at = out_.room(bound);  // what is left of the tag fits the first bound
    *at++ = '"';
  }
  out_.advance(at);
}

std::optional<xml::XmlElement> SlideStream::read_fragment(const XmlEvent& ev) {
  // The element's events go from this part's tokenizer straight into the reader, which builds
  // the tree that reading the element's bytes alone builds: the element lies there at depth 0,
  // under the limits of its place, and its reading ends with an end of input of its own.
  const size_t depth = stack_.size();
  if (depth >= limits_.max_xml_depth) return std::nullopt;
  if (!elements_) elements_.emplace(in_, part_, limits_);
  elements_->begin(depth, budget_.xml_text_bytes);
  if (!xml::budget_step(budget_.xml_events, limits_.max_xml_events) || !elements_->add(ev)) return std::nullopt;
  XmlEvent inner;
  while (!elements_->complete()) {
    if (!tokenizer_.next(inner) || inner.kind == XmlEventKind::EndOfInput) return std::nullopt;
    if (!xml::budget_step(budget_.xml_events, limits_.max_xml_events) || !elements_->add(inner)) return std::nullopt;
  }
  // That reading counts its end of input too, and is the general road's to report when the
  // budget has no room for it; the event itself is not this part's.
  uint64_t events = budget_.xml_events;
  if (!xml::budget_step(events, limits_.max_xml_events)) return std::nullopt;
  return elements_->take(budget_.xml_text_bytes);
}

bool SlideStream::write_paragraphs(const ShapePatch& patch) {
  // A shape id inside a paragraph could go with it, and what points at it would then need
  // pruning.
  for (const xml::XmlElement& paragraph : paragraphs_) {
    if (holds_shape_id(paragraph)) return false;
  }
  std::vector<xml::XmlElement> as_they_stood;
  if (!changed_) as_they_stood = paragraphs_;
  ShapeWriteContext ctx = context();
  const std::vector<xml::XmlElement> written =
      text_body_paragraphs_write(std::move(paragraphs_), patch.textTargets.front(), ctx);
  paragraphs_.clear();
  if (!changed_ && written != as_they_stood) changed_ = true;
  settle_parent();
  for (const xml::XmlElement& paragraph : written) write_element(paragraph);
  return true;
}

bool SlideStream::write_mapped_paragraph(const XmlEvent& ev, size_t index) {
  if (index >= mapped_->size()) {
    // A paragraph past the saved ones is dropped, which changes the body.
    std::optional<xml::XmlElement> paragraph = read_fragment(ev);
    if (!paragraph || holds_shape_id(*paragraph)) return false;
    changed_ = true;
    return true;
  }
  const SavedParagraph& saved = (*mapped_)[index];
  // The start tag's attributes are kept with it: the tokenizer's own go with its next event, and
  // a paragraph that is not streamed is read from its start again.
  mark_spans_.assign(ev.attributes, ev.attributes + (ev.attributes_found ? ev.attribute_count : 0));
  XmlEvent start = ev;
  start.attributes = mark_spans_.data();
  if (!saved.changed || single_run_rewrite(saved)) {
    switch (stream_paragraph(start, saved.changed ? &saved.runs.front() : nullptr)) {
      case ParagraphRoad::Written: return true;
      case ParagraphRoad::Fault: return false;
      case ParagraphRoad::Tree: break;
    }
  }
  std::optional<xml::XmlElement> paragraph = read_fragment(start);
  if (!paragraph || holds_shape_id(*paragraph)) return false;
  settle_parent();
  if (!saved.changed) {
    write_element(*paragraph);
    return true;
  }
  std::optional<xml::XmlElement> as_it_stood;
  if (!changed_) as_it_stood.emplace(*paragraph);
  const xml::XmlElement written = paragraph_write_element(saved, std::move(*paragraph), theme_, prefixes_);
  if (as_it_stood && !(written == *as_it_stood)) changed_ = true;
  write_element(written);
  return true;
}

ParagraphRoad SlideStream::stream_paragraph(const XmlEvent& start, const SavedRun* rewrite) {
  // What is put back when the paragraph turns out not to be of the form streamed.
  mark_tokenizer_ = tokenizer_;
  const size_t written = out_.used();
  const xml::ParseBudget budget = budget_;
  const bool pending = pending_;
  const bool changed = changed_;
  const size_t open = stack_.size();
  auto put_back = [&] {
    tokenizer_ = mark_tokenizer_;
    out_.rewind(written);
    budget_ = budget;
    pending_ = pending;
    changed_ = changed;
    stack_.resize(open);
    return ParagraphRoad::Tree;
  };
  if (!open_element(start, Role::Other, nullptr)) return put_back();
  if (start.kind == XmlEventKind::EmptyTag) return rewrite ? put_back() : ParagraphRoad::Written;

  // Where a rewrite is in the paragraph. It streams a paragraph of one run "r" (no attributes)
  // holding its "rPr" and then its "t" (no attributes) with one text, and nothing else; what
  // stands before the run is neither a run nor "endParaRPr", and what follows it starts with
  // "endParaRPr" and holds no run, so that nothing moves. The paragraph's own white space goes.
  enum class At : uint8_t { BeforeRun, InRun, HasProperties, InText, HasText, TextClosed, AfterRun, AfterEnd };
  At at = At::BeforeRun;
  const auto in_run = [&at] { return at == At::InRun || at == At::HasProperties || at == At::TextClosed; };
  const auto in_text = [&at] { return at == At::InText || at == At::HasText; };
  bool differs = false;
  const size_t paragraph = stack_.size();  // the paragraph is the innermost open element at this depth
  XmlEvent inner;
  while (stack_.size() >= paragraph) {
    if (!tokenizer_.next(inner)) return put_back();
    const bool starts = inner.kind == XmlEventKind::StartTag || inner.kind == XmlEventKind::EmptyTag;
    if (!starts && !xml::budget_step(budget_.xml_events, limits_.max_xml_events)) return put_back();
    const size_t depth = stack_.size() - paragraph;  // 0 for the paragraph's own children
    switch (inner.kind) {
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag: {
        if (high_byte(inner.name)) return put_back();
        const std::string_view local = xml::xml_local_name(inner.name);
        // A shape id inside a paragraph could go with it, and what points at it would then need
        // pruning.
        if (local == "cNvPr") return put_back();
        if (rewrite && depth == 0) {
          if (local == "r" || local == "br" || local == "fld") {
            if (at != At::BeforeRun || local != "r" || inner.kind != XmlEventKind::StartTag ||
                !is_qualified_name(inner.name, prefixes_.drawing, "r") || !no_attributes(inner)) {
              return put_back();
            }
            at = At::InRun;
          } else if (local == "endParaRPr") {
            if (at == At::BeforeRun) return put_back();
            at = At::AfterEnd;
          } else if (at == At::AfterRun) {
            return put_back();
          }
        } else if (rewrite && depth == 1 && in_run()) {
          if (at == At::InRun && local == "rPr" && inner.kind == XmlEventKind::EmptyTag) {
            // Properties of attributes alone are streamed; the element the reader would build of
            // them is made from the attributes as read (the stream takes no value that decoding
            // changes) and compared.
            if (!open_element(inner, Role::Other, nullptr, true)) return put_back();
            if (!listed_properties_keep_in_place(inner.name, rewrite->properties)) return put_back();
            at = At::HasProperties;
            continue;
          }
          if (at == At::InRun && local == "rPr") {
            std::optional<xml::XmlElement> properties = read_fragment(inner);
            if (!properties) return ParagraphRoad::Fault;
            if (holds_shape_id(*properties) ||
                !run_properties_keep_in_place(*properties, rewrite->properties, theme_)) {
              return put_back();
            }
            settle_parent();
            write_element(*properties);
            at = At::HasProperties;
            continue;
          }
          if (at != At::HasProperties || local != "t" || inner.kind != XmlEventKind::StartTag ||
              !is_qualified_name(inner.name, prefixes_.drawing, "t") || !no_attributes(inner)) {
            return put_back();
          }
          at = At::InText;
        } else if (rewrite && depth == 2 && in_text()) {
          return put_back();
        }
        if (!open_element(inner, Role::Other, nullptr)) return put_back();
        break;
      }
      case XmlEventKind::EndTag:
        if (rewrite) {
          if (depth == 2 && in_text()) {
            if (at != At::HasText) return put_back();
            at = At::TextClosed;
          } else if (depth == 1 && in_run()) {
            if (at != At::TextClosed) return put_back();
            at = At::AfterRun;
          } else if (depth == 0 && at != At::AfterRun && at != At::AfterEnd) {
            return put_back();
          }
        }
        if (!end_element(inner)) return put_back();
        break;
      case XmlEventKind::Text:
        if (rewrite && (depth == 0 || (depth == 1 && in_run()) || (depth == 2 && in_text()))) {
          if (!count_text(inner.content.size())) return put_back();
          if (depth == 0 && trim_unicode_space(inner.content).empty()) {
            differs = true;
            break;
          }
          if (depth != 2 || at != At::InText) return put_back();
          if (!stands_as_is(rewrite->text, kTextEscapes) && may_be_cdata(rewrite->text)) return put_back();
          // The part is UTF-8: a text reads as its bytes stand.
          if (inner.content != rewrite->text) differs = true;
          settle_parent();
          out_.append_escaped(rewrite->text, false, scratch_);
          at = At::HasText;
          break;
        }
        if (!text(inner)) return put_back();
        break;
      case XmlEventKind::Reference:
        if (rewrite && (depth == 0 || (depth == 1 && in_run()) || (depth == 2 && in_text()))) return put_back();
        if (!reference(inner)) return put_back();
        break;
      case XmlEventKind::Comment:
      case XmlEventKind::ProcessingInstruction:
      case XmlEventKind::Declaration:
        break;
      case XmlEventKind::CData:
      case XmlEventKind::DocumentType:
      case XmlEventKind::EndOfInput:
        return put_back();
    }
  }
  if (differs) changed_ = true;
  return ParagraphRoad::Written;
}

bool SlideStream::listed_properties_keep_in_place(std::string_view name, const model::RunProperties& saved) {
  const auto as_listed = [](const xml::XmlAttribute& held, const RawAttribute& listed) {
    return held.name.view() == listed.name && held.value.view() == listed.value;
  };
  if (keeps_in_place_ && run_properties_.name.view() == name && run_properties_.attributes.size() == attributes_.size() &&
      std::equal(run_properties_.attributes.begin(), run_properties_.attributes.end(), attributes_.begin(), as_listed) &&
      saved == compared_formatting_) {
    return *keeps_in_place_;
  }
  run_properties_.name = xml::XmlName(name);
  run_properties_.attributes.clear();
  for (const RawAttribute& a : attributes_) run_properties_.attributes.push_back(xml::XmlAttribute{a.name, a.value});
  compared_formatting_ = saved;
  keeps_in_place_ = run_properties_keep_in_place(run_properties_, saved, theme_);
  return *keeps_in_place_;
}

bool SlideStream::write_patched_shape(const XmlEvent& ev, const ShapePatch& patch) {
  std::optional<xml::XmlElement> shape = read_fragment(ev);
  if (!shape) return false;
  const std::unordered_set<std::string> before = shape_ids_within(*shape);
  std::optional<xml::XmlElement> as_it_stood;
  if (!changed_) as_it_stood.emplace(*shape);
  ShapeWriteContext ctx = context();
  ++ctx.groupDepth;
  if (!shape_element_patch(*shape, patch, ctx).ok()) return false;
  // A shape id the patch took away may be named elsewhere: the general road prunes that.
  const std::unordered_set<std::string> after = shape_ids_within(*shape);
  for (const std::string& id : before) {
    if (!after.count(id)) return false;
  }
  if (as_it_stood && !(*shape == *as_it_stood)) changed_ = true;
  write_element(*shape);
  return true;
}

bool SlideStream::start_element(const XmlEvent& ev) {
  if (high_byte(ev.name)) return false;
  const Role parent = stack_.empty() ? Role::Other : stack_.back().role;
  Role role = Role::Other;
  const ShapePatch* text_patch = nullptr;
  // Only the root's children and those of an element with a role of its own take one.
  const std::string_view local =
      parent != Role::Other || stack_.size() == 1 ? xml::xml_local_name(ev.name) : std::string_view();
  if (stack_.size() == 1 && !common_seen_ && local == "cSld") {
    common_seen_ = true;
    role = Role::Common;
  } else if (parent == Role::Common && !tree_seen_ && local == "spTree") {
    tree_seen_ = true;
    role = Role::Tree;
  } else if (parent == Role::Tree) {
    if (local == "AlternateContent") return false;
    if (is_shape_element_name(skip_, local)) {
      const size_t slot = slots_++;
      if (slot >= edits_.size()) return false;
      if (const auto* patch = std::get_if<ShapeSave::Patch>(&edits_[slot].value)) {
        settle_parent();
        if (!shape_patch_rewrites_own_text_only(patch->patch)) return write_patched_shape(ev, patch->patch);
        if (ev.kind == XmlEventKind::EmptyTag) return false;  // no body to write the text into
        role = Role::TextPatched;
        text_patch = &patch->patch;
      }
    }
  } else if (parent == Role::TextPatched && local == "txBody") {
    if (ev.kind == XmlEventKind::EmptyTag) return false;
    stack_.back().role = Role::TextWritten;
    text_patch = stack_.back().patch;
    role = Role::Body;
    const std::vector<SavedParagraph>& saved = text_patch->textTargets.front().paragraphs;
    bool mapped = !saved.empty();
    for (size_t i = 0; mapped && i < saved.size(); ++i) mapped = saved[i].sourceIndex == i;
    mapped_ = mapped ? &saved : nullptr;
    body_paragraphs_ = 0;
  } else if (parent == Role::Body) {
    // The patch puts the body's paragraphs after its other children: a child after a paragraph
    // would move, which is the general road's to write.
    if (local == "p") {
      const size_t index = body_paragraphs_++;
      if (mapped_) return write_mapped_paragraph(ev, index);
      std::optional<xml::XmlElement> paragraph = read_fragment(ev);
      if (!paragraph) return false;
      paragraphs_.push_back(std::move(*paragraph));
      return true;
    }
    if (body_paragraphs_ != 0) return false;
  }
  return open_element(ev, role, text_patch);
}

TagRead SlideStream::read_tag_as_it_stands(const XmlEvent& ev) {
  if (!ev.attributes_found || ev.attribute_count > limits_.max_attributes_per_element) return TagRead::Other;
  const char* base = in_.data();
  size_t at = offset_of(ev.name.data() + ev.name.size());
  uint64_t bytes = 0;
  std::string_view previous;
  for (size_t i = 0; i < ev.attribute_count; ++i) {
    const xml::XmlAttributeSpan& a = ev.attributes[i];
    // One space before the name, and '=' and '"' between it and the value.
    if (base[at] != ' ' || a.name_start != at + 1 || a.value_start != a.name_start + a.name_size + 2 ||
        base[a.value_start - 1] != '"') {
      return TagRead::Other;
    }
    const std::string_view name(base + a.name_start, a.name_size);
    const std::string_view value(base + a.value_start, a.value_size);
    // A value the serializer writes as it stands is one that normalising leaves too.
    if (high_byte(name) || !stands_as_is(value, kValueEscapes)) return TagRead::Other;
    if (i != 0 && !name_before(previous, name)) return TagRead::Other;
    previous = name;
    bytes += name.size() + value.size();
    at = a.value_start + a.value_size + 1;
  }
  if (ev.end != at + (ev.kind == XmlEventKind::EmptyTag ? 2 : 1)) return TagRead::Other;
  // Each attribute's bytes count towards the element's and the part's text; the sums fail where
  // one of the steps would.
  uint64_t element_bytes = 0;
  if (!xml::budget_add(element_bytes, bytes, limits_.max_attribute_bytes) || !count_text(bytes)) {
    return TagRead::Fault;
  }
  return TagRead::AsItStands;
}

bool SlideStream::open_element(const XmlEvent& ev, Role role, const ShapePatch* patch, bool listed) {
  // An element written as it reads counts its start here (one read alone counted its own).
  if (!xml::budget_step(budget_.xml_events, limits_.max_xml_events)) return false;
  if (stack_.size() >= limits_.max_xml_depth) return false;
  // The root's attributes may gain declarations: it is always written from its list.
  const TagRead read = listed || stack_.empty() ? TagRead::Other : read_tag_as_it_stands(ev);
  if (read == TagRead::Fault) return false;
  if (read == TagRead::AsItStands) {
    settle_parent();
    const size_t start = offset_of(ev.name.data()) - 1;
    if (ev.kind == XmlEventKind::EmptyTag) {
      if (role == Role::TextPatched) return false;
      out_.copy(start, ev.end);
      return true;
    }
    out_.copy(start, ev.end - 1);
    pending_ = true;
    stack_.push_back(Open{ev.name, role, patch, ev.end - 1});
    return true;
  }
  if (!read_attributes(ev)) return false;
  if (stack_.empty()) {
    if (root_seen_) return false;  // a second root
    root_seen_ = true;
    // The root may gain the namespace declarations the patches' new elements use; it is then
    // written with them, in name order as the setter keeps them.
    root_ = xml::XmlElement(ev.name);
    for (const RawAttribute& a : attributes_) root_.attributes.push_back(xml::XmlAttribute{a.name, a.value});
    const size_t declared = root_.attributes.size();
    prefixes_ = slide_part_prefixes(root_);
    if (root_.attributes.size() != declared) {
      changed_ = true;
      attributes_.clear();
      for (const xml::XmlAttribute& a : root_.attributes) attributes_.push_back(RawAttribute{a.name.view(), a.value.view()});
    }
  } else {
    settle_parent();
  }
  write_start(ev.name);
  if (ev.kind == XmlEventKind::EmptyTag) {
    if (role == Role::TextPatched) return false;
    out_.append("/>");
    return true;
  }
  pending_ = true;
  stack_.push_back(Open{ev.name, role, patch, ev.end - 1});
  return true;
}

bool SlideStream::end_element(const XmlEvent& ev) {
  if (stack_.empty()) return false;
  // A patched shape that held no text body is the general road's to refuse.
  if (stack_.back().role == Role::TextPatched) return false;
  if (stack_.back().role == Role::Body) {
    if (mapped_ && body_paragraphs_ != 0) {
      // Each saved paragraph had its source paragraph, written in its place; one whose source
      // the body lacks is the general road's to write.
      if (body_paragraphs_ < mapped_->size()) return false;
    } else if (!write_paragraphs(*stack_.back().patch)) {
      return false;
    }
  }
  const size_t start = offset_of(ev.name.data()) - 2;  // its "</"
  if (pending_) {
    out_.append("/>");
    pending_ = false;
  } else if (ev.end == start + ev.name.size() + 3) {
    out_.copy(start, ev.end);  // no white space before its '>'
  } else {
    char* at = out_.room(ev.name.size() + 3);
    *at++ = '<';
    *at++ = '/';
    at = PartWriter::put(at, ev.name);
    *at++ = '>';
    out_.advance(at);
  }
  stack_.pop_back();
  return true;
}

bool SlideStream::text(const XmlEvent& ev) {
  const std::string_view t = ev.content;
  if (!count_text(t.size())) return false;
  if (stack_.empty()) return xml::is_all_unicode_whitespace(t);
  if (stack_.back().role == Role::Body) {
    // The patch drops the body's white space between its children.
    if (trim_unicode_space(t).empty()) {
      changed_ = true;
      return true;
    }
    if (body_paragraphs_ != 0) return false;
  }
  settle_parent();
  if (stands_as_is(t, kTextEscapes)) {
    out_.copy(offset_of(t.data()), offset_of(t.data() + t.size()));
    return true;
  }
  // A text that needs many references is written as CDATA: left to the general road.
  if (std::count(t.begin(), t.end(), '>') >= 64) return false;
  out_.append_escaped(t, false, scratch_);
  return true;
}

bool SlideStream::reference(const XmlEvent& ev) {
  if (stack_.empty() || stack_.back().role == Role::Body) return false;
  const xml::XmlResolvedReference r = xml::xml_resolve_reference(ev.name, false);
  if (r.status != xml::XmlResolvedReference::Status::Ok) return false;
  std::string t;
  xml::append_utf8(r.cp, t);
  if (!count_text(t.size())) return false;
  settle_parent();
  out_.append_escaped(t, false, scratch_);
  return true;
}

bool SlideStream::run() {
  for (const ShapeSave& edit : edits_) {
    if (const auto* patch = std::get_if<ShapeSave::Patch>(&edit.value)) {
      if (patch->patch.childrenChanged) return false;
    } else if (!std::holds_alternative<ShapeSave::Keep>(edit.value)) {
      return false;
    }
  }
  for (size_t i = 0; i < edits_.size(); ++i) {
    const auto* keep = std::get_if<ShapeSave::Keep>(&edits_[i].value);
    const uint64_t s = keep ? keep->sourceIndex : std::get<ShapeSave::Patch>(edits_[i].value).sourceIndex;
    if (s != i) return false;
  }
  if (!xml::budget_add(budget_.xml_bytes, in_.size(), limits_.max_xml_bytes)) return false;
  size_t start = 0;
  bool bom = false;
  if (in_.starts_with("\xEF\xBB\xBF")) {
    start = 3;
    bom = true;
  } else if (in_.starts_with("\xFF\xFE") || in_.starts_with("\xFE\xFF") ||
             in_.starts_with(std::string_view("<\0?\0", 4)) || in_.starts_with(std::string_view("\0<\0?", 4))) {
    return false;
  }
  // An ASCII part is UTF-8, and none of its names needs a look for non-ASCII bytes.
  ascii_ = xml::is_ascii(in_.substr(start));
  if (!ascii_) {
    std::string description;
    if (!xml::validate_utf8(in_.substr(start), description)) return false;
  }
  out_.reserve(in_.size() + in_.size() / 8 + xml::kXmlPartDeclaration.size());
  out_.append(xml::kXmlPartDeclaration);
  tokenizer_ = xml::XmlTokenizer(in_, start);
  XmlEvent ev;
  bool first = true;
  for (;;) {
    if (!tokenizer_.next(ev)) return false;
    // A start tag is counted where it is written: an element read alone counts its own events.
    const bool starts = ev.kind == XmlEventKind::StartTag || ev.kind == XmlEventKind::EmptyTag;
    if (!starts && !xml::budget_step(budget_.xml_events, limits_.max_xml_events)) return false;
    if (ev.kind == XmlEventKind::EndOfInput) break;
    if (first && !bom && ev.kind == XmlEventKind::Declaration && !declaration_keeps_utf8(ev.content)) return false;
    first = false;
    bool ok = true;
    switch (ev.kind) {
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag: ok = start_element(ev); break;
      case XmlEventKind::EndTag: ok = end_element(ev); break;
      case XmlEventKind::Text: ok = text(ev); break;
      case XmlEventKind::Reference: ok = reference(ev); break;
      case XmlEventKind::CData:
      case XmlEventKind::DocumentType: ok = false; break;
      case XmlEventKind::Comment:
      case XmlEventKind::ProcessingInstruction:
      case XmlEventKind::Declaration:
      case XmlEventKind::EndOfInput: break;
    }
    if (!ok) return false;
  }
  return stack_.empty() && root_seen_ && tree_seen_ && slots_ == edits_.size();
}

}  // namespace

std::optional<StreamedSlide> patched_slide_stream(std::string_view source, std::string_view part_name,
                                                  const std::vector<ShapeSave>& edits, bool skip_connectors,
                                                  ThemeContext theme, xml::ParseBudget& budget, PartStore& parts) {
  const xml::ParseBudget as_it_was = budget;
  SlideStream stream(source, part_name, edits, skip_connectors, theme, budget, parts);
  if (!stream.run()) {
    budget = as_it_was;
    return std::nullopt;
  }
  return stream.take();
}

}  // namespace qp::save
