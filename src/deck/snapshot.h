// Snapshot records: plain values that copy what the deck document holds at one moment and
// keep no reference into it. Shapes, stories and graphic data are held in shared immutable
// storage (shared_parts.h): a copy of a slide shares them, and a change copies only the parts on
// its way down to what it changes. Members are in declaration order; two records are equal when all
// their members are (texts byte for byte, numbers by value, optional members both absent or
// both equal, lists element by element, child shapes and stories recursively).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deck/run_text.h"
#include "deck/shared_parts.h"
#include "model/comment.h"
#include "model/effects.h"
#include "model/fill.h"
#include "model/outline.h"
#include "model/shape_common.h"
#include "model/shape_tree.h"
#include "model/text.h"
#include "model/tree_walk.h"

namespace qp::deck {

// The run style of inserted text and of the formatting at an offset: one member per run
// attribute of a story (story.h), in attribute order.
struct TextStyle {
  std::optional<bool> bold{};
  std::optional<bool> italic{};
  std::optional<double> fontSizePt{};
  std::optional<std::string> color{};
  std::optional<std::string> fontFamily{};
  std::optional<std::string> underline{};
  std::optional<double> spacingPt{};
  std::optional<double> baselinePct{};
  std::optional<model::TextCaps> caps{};

  bool operator==(const TextStyle&) const = default;
};

// The patch of a format edit: the members of TextStyle without caps; absent members are left
// unchanged.
struct TextStylePatch {
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<double> fontSizePt;
  std::optional<std::string> color;
  std::optional<std::string> fontFamily;
  std::optional<std::string> underline;
  std::optional<double> spacingPt;
  std::optional<double> baselinePct;

  bool operator==(const TextStylePatch&) const = default;
};

struct RunSnapshot {
  RunText text;  // a long run's characters in shared pieces (run_text.h)
  TextStyle style;

  bool operator==(const RunSnapshot&) const = default;
};

// The alignment and bullet, which most paragraphs leave absent, are held in shared storage, so
// that an absent one costs a pointer.
struct ParagraphSnapshot {
  std::string id;  // the mark's "paraId"; empty when it has none
  SharedOptional<std::string> alignment;
  uint32_t level = 0;
  SharedOptional<std::string> bulletJson;
  std::vector<RunSnapshot> runs;

  bool operator==(const ParagraphSnapshot&) const = default;
};

// Stories of at most this many paragraphs find a paragraph by its id by looking through them: no
// index of their ids is made.
constexpr size_t kScannedParagraphs = 16;

// Each paragraph's number of a story, found by its id: the hashes of the ids in an open-addressed
// table of twice as many slots or more, made in one pass without copying an id or sorting (a
// sort of random hashes mispredicts about every other comparison: made for thousands of
// paragraphs it cost more than the change that asked for it). A hash that several paragraphs'
// ids give (one id several paragraphs hold, the same hash of two ids) names none.
class ParagraphNumbers {
 public:
  template <class Paragraphs>
  explicit ParagraphNumbers(const Paragraphs& paragraphs) : count_(paragraphs.size()) {
    size_t slots = 16;
    while (slots < 2 * count_) slots *= 2;
    slots_.assign(slots, Slot{});
    const size_t mask = slots - 1;
    for (size_t p = 0; p < count_; ++p) {
      const uint64_t h = hash(paragraphs[p].id);
      for (size_t at = static_cast<size_t>(h) & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.number == kEmpty) {
          slot = Slot{h, static_cast<uint32_t>(p)};
          break;
        }
        if (slot.hash == h) {
          slot.number = kShared;
          break;
        }
      }
    }
  }
  // The number of the paragraph whose id hashes as `id` does, or none: the caller tells the id.
  std::optional<uint32_t> find(std::string_view id) const {
    const uint64_t h = hash(id);
    const size_t mask = slots_.size() - 1;
    for (size_t at = static_cast<size_t>(h) & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.number == kEmpty) return std::nullopt;
      if (slot.hash == h) return slot.number == kShared ? std::nullopt : std::optional<uint32_t>(slot.number);
    }
  }
  size_t size() const { return count_; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr uint32_t kShared = UINT32_MAX - 1;  // a hash several ids give
  struct Slot {
    uint64_t hash = 0;
    uint32_t number = kEmpty;
  };
  static uint64_t hash(std::string_view id) { return std::hash<std::string_view>{}(id); }
  size_t count_ = 0;
  std::vector<Slot> slots_;
};

struct StorySnapshot {
  std::string id;
  uint32_t length = 0;  // UTF-16 units, one per paragraph mark
  // Each paragraph in shared storage: a story brought up to date after typing shares the
  // paragraphs the typing did not reach with the read before, so that a keystroke copies
  // pointers, not the story's text.
  SharedList<ParagraphSnapshot> paragraphs;
  // Where each paragraph starts, in units, and the story's length last: kept beside a story
  // brought up to date after typing, so that the next keystroke finds its paragraph without
  // measuring every run. Derived from the members above (none when not yet measured), so it
  // takes no part in comparing.
  std::shared_ptr<const ParagraphStarts> paragraphStarts{};
  // Each paragraph's number by its id (none for an id that several paragraphs hold), kept beside
  // a story brought up to date after typing (which keeps its paragraphs' ids and order), so that
  // a keystroke placed after a paragraph mark finds that paragraph at once. Derived as the starts.
  std::shared_ptr<const ParagraphNumbers> paragraphNumbers{};

  bool operator==(const StorySnapshot& other) const {
    return id == other.id && length == other.length && paragraphs == other.paragraphs;
  }
};

struct ShapeSnapshot;
// The shapes of a slide or a group, and the stories of a shape.
using ShapeList = SharedList<ShapeSnapshot>;
using StoryList = SharedList<StorySnapshot>;

enum class ShapeKind : uint8_t { Shape, Picture, GraphicFrame, Group };
// The kind's name as a shape record stores it: "shape", "picture", "graphicFrame", "group".
const char* shape_kind_name(ShapeKind kind);

// The transform of the layout or master placeholder a shape takes its box from.
struct InheritedTransform {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  double rotationDeg = 0;
  bool flipH = false;
  bool flipV = false;

  bool operator==(const InheritedTransform&) const = default;
};

// Picture bytes that are not in the package yet.
struct PendingMedia {
  std::string contentType;
  std::string base64;

  bool operator==(const PendingMedia&) const = default;
};

// Members most shapes leave absent (the inherited transform, the fill and the colours resolved
// from fill and outline, a picture's media part and effects) are held in shared storage, so that
// an absent one costs a pointer; so
// are the id, the name and the adjust values, which a change of the shape (its stories read
// again, its box moved) nearly always leaves as they were, so that copying a shape to change it
// allocates for none of them.
struct ShapeSnapshot {
  SharedText id;
  uint32_t sourceId = 0;
  ShapeKind kind = ShapeKind::Shape;
  SharedText name;
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;   // not positive when the shape takes its size from a placeholder
  int64_t height = 0;
  double rotationDeg = 0;
  bool flipH = false;
  bool flipV = false;
  SharedOptional<InheritedTransform> inherited;
  bool hidden = false;
  model::ShapeGeometry geometry;
  SharedValue<model::AdjustValueMap> adjustValues;
  SharedOptional<model::Placeholder> placeholder;
  SharedOptional<model::ShapeFill> fill;
  SharedOptional<std::string> resolvedFillColor;
  SharedOptional<model::ShapeOutline> outline;
  SharedOptional<std::string> resolvedOutlineColor;
  SharedOptional<std::string> mediaPartPath;
  SharedOptional<PendingMedia> pendingMedia;
  SharedValue<std::vector<model::BlipEffect>> blipEffects;
  SharedOptional<model::GraphicFrameData> graphic;
  StoryList textStories;
  ShapeList children;

  bool operator==(const ShapeSnapshot&) const = default;
};

// A shape's box in EMU.
struct ShapeRect {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const ShapeRect&) const = default;
};

// One shape record read whole: the snapshot with the members the record holds (stories,
// children, graphic, pending media and inherited transform left empty) and the record's id lists.
struct ShapeRecordRead {
  ShapeSnapshot snapshot;
  std::vector<std::string> storyIds;
  std::vector<std::string> childIds;
};

struct SlideSnapshot {
  std::string id;
  std::optional<std::string> sourcePartPath;
  std::optional<std::string> layoutPartPath;
  std::optional<std::string> name;
  std::string notes;
  ShapeList shapes;

  bool operator==(const SlideSnapshot&) const = default;
};

struct CommentSnapshot {
  std::string id;
  std::string slideId;
  std::string author;
  std::string initials;
  std::string text;
  std::optional<std::string> created;
  int64_t xEmu = 0;
  int64_t yEmu = 0;
  std::optional<std::string> parentId;
  bool resolved = false;

  bool operator==(const CommentSnapshot&) const = default;
};

struct DeckSnapshot {
  std::vector<SlideSnapshot> slides;
  std::vector<CommentSnapshot> comments;
  int64_t widthEmu = 0;
  int64_t heightEmu = 0;
  model::CommentFlavor commentFlavor = model::CommentFlavor::Legacy;

  bool operator==(const DeckSnapshot&) const = default;
};

struct RenderSnapshot {
  SlideSnapshot slide;
  uint64_t index = 0;
  int64_t widthEmu = 0;
  int64_t heightEmu = 0;

  bool operator==(const RenderSnapshot&) const = default;
};

// The members of a shape: a group's children.
inline const ShapeList* snapshot_shape_members(const ShapeSnapshot& shape) { return &shape.children; }

// Visits every shape of the list and its members at any depth, each before its members.
template <class Visit>
void snapshot_shapes_for_each(const ShapeList& shapes, Visit&& visit) {
  model::tree_find_preorder(shapes, snapshot_shape_members, [&](const ShapeSnapshot& shape) {
    visit(shape);
    return false;
  });
}

// The shape of the list or of their descendants (depth first, pre-order) with this id.
const ShapeSnapshot* snapshot_shape_find_by_id(const ShapeList& shapes, std::string_view id);
// The story of the list's shapes or their descendants (depth first) with this id.
const StorySnapshot* snapshot_story_find_by_id(const ShapeList& shapes, std::string_view id);
// The shape (itself or a descendant, depth first) that holds the story.
const ShapeSnapshot* snapshot_find_shape_by_story(const ShapeSnapshot& shape, std::string_view story_id);

}  // namespace qp::deck
