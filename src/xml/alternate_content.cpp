/*
 * Picks one branch of an AlternateContent element in a single pass over its children. Each Choice
 * is tested by walking its Requires prefixes and resolving every one against at most two elements,
 * and the pass stops at the first Choice that qualifies. A Fallback met on the way is only
 * remembered, so it is returned once no Choice is left to try.
 */
#include "xml/alternate_content.h"

#include <string>

#include "xml/unicode.h"

namespace qp::xml {
namespace {

bool supported_namespace(std::string_view uri) {
  return uri == kPresentationMlNamespace || uri == kDrawingMlNamespace;
}

// Whether the prefix is declared, on the Choice or else on the AlternateContent element, as one of
// the two main namespaces.
bool prefix_supported(std::string_view prefix, const XmlElement& choice,
                      const XmlElement& alternate_content) {
  std::string declaration = "xmlns:";
  declaration += prefix;
  if (auto uri = choice.attribute(declaration)) return supported_namespace(*uri);
  if (auto uri = alternate_content.attribute(declaration)) return supported_namespace(*uri);
  return false;
}

bool choice_qualifies(const XmlElement& choice, const XmlElement& alternate_content) {
  std::optional<std::string_view> requires_attr = choice.attribute("Requires");
  if (!requires_attr) return false;
  // Tells a list that ran out after passing prefixes from one that held none: a Requires of blanks
  // ends on the first read with this still false, so the Choice does not qualify.
  bool any = false;
  std::string_view rest = *requires_attr;
  while (true) {
    std::string_view prefix = next_whitespace_separated(rest);
    if (prefix.empty()) break;
    any = true;
    if (!prefix_supported(prefix, choice, alternate_content)) return false;
  }
  return any;
}

}  // namespace

std::optional<std::size_t> xml_choose_alternate_content(const XmlElement& alternate_content) {
  std::optional<std::size_t> fallback;
  const XmlNodes& kids = alternate_content.children;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    const XmlElement* e = kids[i].element();
    if (e == nullptr) continue;
    std::string_view local = e->local_name();
    if (local == "Choice") {
      if (choice_qualifies(*e, alternate_content)) return i;
    } else if (local == "Fallback" && !fallback) {
      fallback = i;
    }
  }
  return fallback;
}

}  // namespace qp::xml
