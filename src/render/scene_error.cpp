/*
 * Builds the text of a layout failure from its kind, adding the detail to font and budget errors.
 */
#include "render/scene_error.h"

namespace qp::render {

std::string SceneError::message() const {
  switch (kind) {
    case Kind::NoFont: return "no font has been registered for slide text";
    case Kind::Font: return "font error: " + detail;
    case Kind::ResourceLimit: return "render resource limit exceeded: " + detail;
  }
  return detail;
}

}  // namespace qp::render
