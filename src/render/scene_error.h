// SceneError: the failure of one slide's layout. The walk itself only runs out of budget; the
// text layout adds the missing-font and font-error variants. Python sees every variant as
// RenderError with the text of message().
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace qp::render {

struct SceneError {
  enum class Kind : uint8_t {
    NoFont,         // slide text needs a font and none is registered
    Font,           // the font store failed; `detail` holds its message
    ResourceLimit,  // a per-slide budget ran out; `detail` says which
  };
  Kind kind = Kind::ResourceLimit;
  std::string detail;

  // "no font has been registered for slide text", "font error: {}" or
  // "render resource limit exceeded: {}".
  std::string message() const;

  static SceneError resource_limit(std::string detail) {
    return SceneError{Kind::ResourceLimit, std::move(detail)};
  }
  bool operator==(const SceneError&) const = default;
};

template <class T>
using SceneResult = Result<T, SceneError>;
using SceneStatus = Status<SceneError>;

}  // namespace qp::render
