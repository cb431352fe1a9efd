/*
 * Finds and removes child elements by the name after the prefix, with local_name_in as the one
 * test behind both the lookup and the removal.
 */
#include "save/element_edit.h"

#include <algorithm>

namespace qp::save {

std::string_view element_prefix(const xml::XmlElement& element) {
  size_t colon = element.name.find(':');
  if (colon == std::string::npos) return {};
  // The view points into element.name, so it must not outlive the element or a change of its name.
  return std::string_view(element.name).substr(0, colon);
}

bool local_name_in(const xml::XmlElement& element, std::initializer_list<std::string_view> locals) {
  std::string_view local = element.local_name();
  return std::find(locals.begin(), locals.end(), local) != locals.end();
}

std::optional<size_t> first_child_index(const xml::XmlNodes& children,
                                        std::initializer_list<std::string_view> locals) {
  // The index counts text nodes too, so it can be used directly as a position in this list.
  for (size_t i = 0; i < children.size(); ++i) {
    const xml::XmlElement* child = children[i].element();
    if (child && local_name_in(*child, locals)) return i;
  }
  return std::nullopt;
}

size_t remove_children_named(xml::XmlNodes& children,
                             std::initializer_list<std::string_view> locals) {
  auto end = std::remove_if(children.begin(), children.end(), [&](const xml::XmlNode& node) {
    const xml::XmlElement* child = node.element();
    return child && local_name_in(*child, locals);
  });
  // Counted before the erase, which invalidates end.
  size_t removed = static_cast<size_t>(children.end() - end);
  children.erase(end, children.end());
  return removed;
}

}  // namespace qp::save
