/*
 * Searches an element tree depth first with an explicit stack, so deep nesting uses heap memory
 * rather than the call stack. Each frame remembers which child comes next.
 */
#include "parse/xml_search.h"

#include <vector>

namespace qp::parse {

const xml::XmlElement* xml_first_descendant(const xml::XmlElement& root, std::string_view local) {
  struct Frame {
    const xml::XmlElement* element;
    size_t next;
  };
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.element->children.size()) {
      stack.pop_back();
      continue;
    }
    // `next` moves on before the push below, which may reallocate the stack and leave `top`
    // dangling.
    const xml::XmlElement* child = top.element->children[top.next++].element();
    if (!child) continue;
    if (child->local_name() == local) return child;
    stack.push_back({child, 0});
  }
  return nullptr;
}

}  // namespace qp::parse
