/*
 * Turns a layout error into its message: Font and Limit append their detail text, NoFont ignores
 * it.
 */
#include "text/layout_types.h"

namespace qp::text {

std::string LayoutError::message() const {
  switch (kind) {
    case Kind::NoFont:
      return "no font has been registered for slide text";
    case Kind::Font:
      return "font error: " + text;
    case Kind::Limit:
      return "render resource limit exceeded: " + text;
  }
  return text;
}

}  // namespace qp::text
