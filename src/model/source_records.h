// Where each node of a slide's shape tree came from in the slide's XML, kept beside the model
// for the structured export. The n-th shape record at any level describes the n-th node at that
// level of the model walk; a group's record holds the records of its members.
//
// An element path is a list of indices from the part's root element, each counting element
// children only (text nodes are not counted), starting at 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"

namespace qp::model {

// A path of element indices, stored as a chain of links from its last index back to its first.
// A path extended with `child` shares every link of the path it came from, so the records of a
// deeply nested shape tree hold one link per element instead of one whole path per element: their
// size stays linear in the depth. Links are immutable once made; copies share them.
class ElementPath {
 public:
  ElementPath() = default;
  ElementPath(std::initializer_list<uint32_t> indices) {
    for (uint32_t index : indices) *this = child(index);
  }
  ElementPath(const ElementPath&) = default;
  ElementPath(ElementPath&&) noexcept = default;
  // Assignment through a temporary, so that a released chain goes through the destructor's loop.
  ElementPath& operator=(ElementPath other) noexcept {
    last_.swap(other.last_);
    return *this;
  }
  ~ElementPath() {
    // Release the chain link by link: a link that only this path holds gives up its parent before
    // it is freed, so freeing a long chain never nests destructor calls.
    while (last_ != nullptr && last_.use_count() == 1) {
      std::shared_ptr<const Link> parent = std::move(last_->parent);
      last_ = std::move(parent);
    }
  }

  // This path followed by `index`.
  ElementPath child(uint32_t index) const {
    ElementPath out;
    out.last_ = std::make_shared<const Link>(last_, index, size() + 1);
    return out;
  }

  std::size_t size() const { return last_ == nullptr ? 0 : last_->size; }
  bool empty() const { return last_ == nullptr; }
  // The indices from the root down.
  std::vector<uint32_t> indices() const {
    std::vector<uint32_t> out(size());
    std::size_t i = out.size();
    for (const Link* l = last_.get(); l != nullptr; l = l->parent.get()) out[--i] = l->index;
    return out;
  }
  // The identity of the last link, for counting shared links once; null for the empty path.
  const void* last_link() const { return last_.get(); }
  // This path without its last index (the path it was extended from); empty for the empty path.
  ElementPath parent() const {
    ElementPath out;
    if (last_ != nullptr) out.last_ = last_->parent;
    return out;
  }
  // What one link costs: the link and the bookkeeping of its shared ownership (a virtual table
  // pointer and two counts).
  static std::size_t link_bytes() { return sizeof(Link) + sizeof(void*) + 2 * sizeof(int); }

  friend bool operator==(const ElementPath& a, const ElementPath& b) {
    if (a.size() != b.size()) return false;
    const Link* x = a.last_.get();
    const Link* y = b.last_.get();
    // Shared links end the comparison early: from there on both paths are the same.
    while (x != y) {
      if (x->index != y->index) return false;
      x = x->parent.get();
      y = y->parent.get();
    }
    return true;
  }

 private:
  struct Link {
    Link(std::shared_ptr<const Link> p, uint32_t i, std::size_t n)
        : parent(std::move(p)), index(i), size(static_cast<uint32_t>(n)) {}
    // Mutable so that the destructor's loop can detach it; a link is otherwise never changed.
    mutable std::shared_ptr<const Link> parent;
    uint32_t index;
    uint32_t size;
  };
  std::shared_ptr<const Link> last_;
};

enum class ShapeMedia : uint8_t { None, Video, Audio };

// An element inside a paragraph that the text model drops (anything but runs, breaks, fields
// and the paragraph's own properties).
struct InlineElementRecord {
  // The shape's own text, or a table cell by row and cell ordinals (0-based, counting only tr
  // and tc elements).
  struct ShapeText {
    bool operator==(const ShapeText&) const = default;
  };
  struct TableCell {
    uint32_t row = 0;
    uint32_t cell = 0;
    bool operator==(const TableCell&) const = default;
  };

  std::variant<ShapeText, TableCell> location;
  ElementPath path;
  std::string element;   // name as written
  uint32_t paragraph = 0;   // ordinal among the body's p elements
  uint32_t runsBefore = 0;  // r, br and fld elements before it in its paragraph

  bool operator==(const InlineElementRecord&) const = default;
};

// An element of a shape tree that the model walk skipped.
struct SkippedElementRecord {
  ElementPath path;
  std::string element;
  std::vector<std::string> relationshipIds;
  std::optional<std::string> name;         // of the first cNvPr inside
  std::optional<std::string> description;  // of the first cNvPr inside
  bool hidden = false;
  uint64_t position = 0;  // shape records collected at this level before the element

  bool operator==(const SkippedElementRecord&) const = default;
};

struct ShapeSourceRecord {
  ElementPath path;
  std::string element;  // with its prefix, e.g. "p:sp"
  uint32_t id = 0;
  Box<std::string> title;
  Box<std::string> description;
  ShapeMedia media = ShapeMedia::None;
  Box<std::string> uri;  // graphic frames only
  std::vector<std::string> relationshipIds;  // empty for groups
  std::vector<InlineElementRecord> inlineElements;
  std::vector<ShapeSourceRecord> children;            // a group's members; empty otherwise
  std::vector<SkippedElementRecord> childrenSkipped;  // a group's skipped elements

  // Copying, moving and destroying are compiled once, in source_records.cpp, rather than in every
  // unit that keeps the records.
  ShapeSourceRecord() = default;
  ShapeSourceRecord(const ShapeSourceRecord&);
  ShapeSourceRecord(ShapeSourceRecord&&) noexcept;
  ShapeSourceRecord& operator=(const ShapeSourceRecord&);
  ShapeSourceRecord& operator=(ShapeSourceRecord&&) noexcept;
  ~ShapeSourceRecord();  // iterative teardown of nested groups

  bool operator==(const ShapeSourceRecord&) const = default;
};

// The records of one slide (the value kept per slide part path).
struct SlideSourceRecords {
  std::vector<ShapeSourceRecord> shapes;
  std::vector<SkippedElementRecord> skipped;

  bool operator==(const SlideSourceRecords&) const = default;
};

}  // namespace qp::model
