// One relationship of a part (or of the package): where its identifier points.
#pragma once

#include <optional>
#include <string>

namespace qp::model {

enum class TargetMode { Internal, External };

struct Relationship {
  std::string id;
  std::string relationshipType;
  std::string target;  // as written
  TargetMode targetMode = TargetMode::Internal;
  std::optional<std::string> resolvedTarget;  // part path of an internal target

  bool operator==(const Relationship&) const = default;
};

}  // namespace qp::model
