// The plain values behind the module's data and edit-result classes, the builders that copy
// them out of deck snapshots, and their representations. Python-free: each Python object owns
// one of these values, which never refers back to the deck (the snapshots a value holds are
// immutable: a later change of the deck copies what it changes).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deck/front/deck.h"

namespace qp::python {

struct RunValue {
  std::string text;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<double> font_size;  // points
  std::optional<std::string> color;
  std::optional<std::string> font_family;
  std::optional<std::string> underline;
};

struct ParagraphValue {
  std::string id;
  std::optional<std::string> alignment;
  uint32_t level = 0;
  std::vector<RunValue> runs;
  std::string text;  // the runs' texts joined
};

// A story, a shape and a slide as the deck read them. Each holds the snapshot it was made from
// (immutable, shared with the deck's reads and with other values): what it shows is made from
// the snapshot when asked for, so that a value of a large slide costs a pointer per shape.
struct StoryValue {
  std::shared_ptr<const deck::StorySnapshot> story;

  const std::string& id() const { return story->id; }
  uint32_t length() const { return story->length; }  // UTF-16 units, one per paragraph mark included
  std::vector<ParagraphValue> paragraphs() const;
  std::string text() const;  // the paragraphs' texts joined by "\n"
};

// Adjust values by guide name, in ascending byte order of the names.
using AdjustList = std::vector<std::pair<std::string, double>>;

struct ShapeValue {
  std::shared_ptr<const deck::ShapeSnapshot> shape;

  const std::string& id() const { return shape->id; }
  const std::string& name() const { return shape->name; }
  const char* kind() const;  // "shape", "picture", "graphicFrame" or "group"
  std::string_view geometry() const { return shape->geometry.text(); }
  AdjustList adjustments() const;
  std::optional<std::string> placeholder() const;  // its type; "obj" when written without one
  std::vector<StoryValue> stories() const;
  std::vector<ShapeValue> children() const;
  std::string text() const;  // the non-empty texts of its stories, then of its members, joined by "\n"
};

struct SlideValue {
  uint64_t index = 0;
  std::shared_ptr<const deck::SlideSnapshot> slide;

  const std::string& id() const { return slide->id; }
  size_t shape_count() const { return slide->shapes.size(); }
  std::vector<ShapeValue> shapes() const;
  std::string text() const;  // the non-empty shape texts joined by "\n"
};

// Slide values in list order, immutable once made. They are held in chunks of consecutive
// slides, so that a list made after a change shares every chunk without a changed slide and
// touches one pointer per chunk, not one per slide.
struct SlideValueList {
  static constexpr size_t kChunk = 64;
  using Chunk = std::vector<std::shared_ptr<const SlideValue>>;
  std::vector<std::shared_ptr<const Chunk>> chunks;
  size_t size = 0;

  const SlideValue& at(size_t i) const { return *(*chunks[i / kChunk])[i % kChunk]; }
};

struct DeckValue {
  int64_t width_emu = 0;
  int64_t height_emu = 0;
  std::shared_ptr<const SlideValueList> slides;
  size_t slide_count() const { return slides ? slides->size : 0; }
};

// The slide values made last, by position, with the serials of the slide snapshots they were
// made from: a deck value made again makes values only for the slides that changed or moved,
// and shares the rest. `cache` and `generation` name the read cache state they were made at, so that a
// value made from the same cache later asks it which positions changed instead of comparing
// every serial.
struct KeptSlideValues {
  std::vector<uint64_t> serials;
  std::shared_ptr<const SlideValueList> values;
  uint64_t cache = 0;  // DeckReadCache::instance(); 0: none
  uint64_t generation = 0;
};

struct MediaValue {
  std::string path;
  std::string content_type;
  std::vector<uint8_t> bytes;
};

struct RectValue {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

struct StrokeValue {
  std::optional<std::string> color;
  std::optional<double> width_pt;
};

struct CommentValue {
  std::string id;
  std::string slide_id;
  std::string author;
  std::string initials;
  std::string text;
  std::optional<std::string> created;
  int64_t x = 0;
  int64_t y = 0;
  std::optional<std::string> parent_id;
  bool resolved = false;
};

struct DisplayListValue {
  float width = 0;
  float height = 0;
  uint32_t contract_version = 0;
  std::string json;
  uint64_t primitives = 0;
};

struct PngValue {
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t skipped_images = 0;
  std::vector<uint8_t> bytes;
};

struct SlideEditValue {
  std::string slide_id;
  std::optional<uint32_t> from_index;
  std::optional<uint32_t> to_index;
};

struct ShapeEditValue {
  std::string slide_id;
  std::string shape_id;
  uint32_t index = 0;
};

struct TransformEditValue {
  std::string slide_id;
  std::string shape_id;
  RectValue before;
  RectValue after;
};

struct FillEditValue {
  std::string slide_id;
  std::string shape_id;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

struct StrokeEditValue {
  std::string slide_id;
  std::string shape_id;
  std::optional<StrokeValue> before;
  std::optional<StrokeValue> after;
};

struct AdjustEditValue {
  std::string slide_id;
  std::string shape_id;
  AdjustList before;
  AdjustList after;
};

struct TextEditValue {
  std::string story_id;
  uint32_t start = 0;
  uint32_t end = 0;
  std::string text;
};

struct CommentEditValue {
  std::string comment_id;
  std::string slide_id;
  std::optional<std::string> parent_id;
  bool resolved = false;
};

// Builders from the deck's records.
SlideValue slide_value_from_snapshot(std::shared_ptr<const deck::SlideSnapshot> slide, uint64_t index);
DeckValue deck_value_from_shared(const deck::SharedDeckSnapshot& snapshot, KeptSlideValues& kept);
// Whether the kept value at `position` holds `read` and nothing but `kept` holds that value, its
// chunk or its list: no caller can see the read through it, and the next deck value made brings
// it up to date from the cache.
bool kept_slide_value_holds_alone(const KeptSlideValues& kept, size_t position, const deck::SlideSnapshot* read);
// `kept` asked as the deck's quiet holder (`kept_slide_value_holds_alone`), for a call that keeps
// the interpreter lock throughout, so that nobody can take a share of the kept values meanwhile.
deck::DeckQuietHolder kept_values_quiet_holder(const KeptSlideValues& kept);
CommentValue comment_value_from_snapshot(const deck::CommentSnapshot& comment);
const char* shape_kind_text(deck::ShapeKind kind);

// Value forms of representations.
std::string repr_quoted(std::string_view text);                // "a\"b"
std::string repr_optional(const std::optional<std::string>& text);  // quoted, or None
std::string repr_plain_number(double v);                       // 1, 0.75
// Numbers of the AdjustEdit map form: always a fractional part, exponent form below 1e-4 and
// from 1e16 in magnitude ("1.0", "1e-5", "0.0").
std::string repr_map_number(double v);
std::string repr_adjust_map(const AdjustList& values);         // {"adj": 0.5}

// Representations, one per class.
std::string repr(const DeckValue& v);
std::string repr(const SlideValue& v);
std::string repr(const ShapeValue& v);
std::string repr(const StoryValue& v);
std::string repr(const ParagraphValue& v);
std::string repr(const RunValue& v);
std::string repr(const RectValue& v);
std::string repr(const StrokeValue& v);
std::string repr(const MediaValue& v);
std::string repr(const CommentValue& v);
std::string repr(const DisplayListValue& v);
std::string repr(const PngValue& v);
std::string repr(const SlideEditValue& v);
std::string repr(const ShapeEditValue& v);
std::string repr(const TransformEditValue& v);
std::string repr(const FillEditValue& v);
std::string repr(const StrokeEditValue& v);
std::string repr(const AdjustEditValue& v);
std::string repr(const TextEditValue& v);
std::string repr(const CommentEditValue& v);

}  // namespace qp::python
