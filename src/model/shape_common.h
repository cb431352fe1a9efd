// The fields every node of a shape tree carries, whatever its kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/box.h"
#include "model/transform.h"

namespace qp::model {

struct Placeholder {
  std::optional<std::string> placeholderType;  // as written; no default type is put in
  std::optional<uint32_t> index;
  std::optional<std::string> orientation;
  std::optional<std::string> size;

  bool operator==(const Placeholder&) const = default;
};

struct ShapeCommon {
  uint32_t id = 0;
  std::string name;
  Box<std::string> description;
  bool hidden = false;
  Box<Placeholder> placeholder;  // on the heap: most shapes are not placeholders
  ShapeTransform transform;

  bool operator==(const ShapeCommon&) const = default;
};

}  // namespace qp::model
