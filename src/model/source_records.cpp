#include "model/source_records.h"

#include <new>
#include <utility>
#include <vector>

namespace qp::model {

ShapeSourceRecord::ShapeSourceRecord(const ShapeSourceRecord&) = default;
ShapeSourceRecord::ShapeSourceRecord(ShapeSourceRecord&&) noexcept = default;
ShapeSourceRecord& ShapeSourceRecord::operator=(const ShapeSourceRecord&) = default;
ShapeSourceRecord& ShapeSourceRecord::operator=(ShapeSourceRecord&&) noexcept = default;

ShapeSourceRecord::~ShapeSourceRecord() {
  // Flatten nested members before destruction so that no destructor call nests. Should the list
  // not grow, what is left is destroyed level by level.
  try {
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
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace qp::model
