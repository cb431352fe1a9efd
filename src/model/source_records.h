// Where each node of a slide's shape tree came from in the slide's XML, kept beside the model
// for the structured export. The n-th shape record at any level describes the n-th node at that
// level of the model walk; a group's record holds the records of its members.
//
// An element path is a list of indices from the part's root element, each counting element
// children only (text nodes are not counted), starting at 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qp::model {

using ElementPath = std::vector<uint32_t>;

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
  std::optional<std::string> title;
  std::optional<std::string> description;
  ShapeMedia media = ShapeMedia::None;
  std::optional<std::string> uri;            // graphic frames only
  std::vector<std::string> relationshipIds;  // empty for groups
  std::vector<InlineElementRecord> inlineElements;
  std::vector<ShapeSourceRecord> children;            // a group's members; empty otherwise
  std::vector<SkippedElementRecord> childrenSkipped;  // a group's skipped elements

  ShapeSourceRecord() = default;
  ShapeSourceRecord(const ShapeSourceRecord&) = default;
  ShapeSourceRecord(ShapeSourceRecord&&) noexcept = default;
  ShapeSourceRecord& operator=(const ShapeSourceRecord&) = default;
  ShapeSourceRecord& operator=(ShapeSourceRecord&&) noexcept = default;
  ~ShapeSourceRecord();  // iterative teardown of nested groups

  bool operator==(const ShapeSourceRecord&) const = default;
};

inline ShapeSourceRecord::~ShapeSourceRecord() {
  // Flatten nested members before destruction so that no destructor call nests.
  std::vector<ShapeSourceRecord> pending;
  for (ShapeSourceRecord& child : children) {
    for (ShapeSourceRecord& grandchild : child.children) pending.push_back(std::move(grandchild));
    child.children.clear();
  }
  while (!pending.empty()) {
    ShapeSourceRecord record = std::move(pending.back());
    pending.pop_back();
    for (ShapeSourceRecord& child : record.children) pending.push_back(std::move(child));
    record.children.clear();
  }
}

// The records of one slide (the value kept per slide part path).
struct SlideSourceRecords {
  std::vector<ShapeSourceRecord> shapes;
  std::vector<SkippedElementRecord> skipped;

  bool operator==(const SlideSourceRecords&) const = default;
};

}  // namespace qp::model
