// Entity and character references, and attribute-value normalisation, shared by the bounded
// reader (element trees of package parts) and the namespaced document reader (SVG pictures).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qp::xml {

// A reference resolved to its character, or why it was refused.
struct XmlResolvedReference {
  enum class Status : uint8_t { Ok, Malformed, Unsafe } status = Status::Ok;
  uint32_t cp = 0;
  std::string description;  // for Malformed
};

// Resolves a reference name (the decoded text between '&' and ';'). In text, a reference to a
// character XML does not allow and any unknown entity are unsafe; in attribute values any scalar
// value but U+0000 is taken, and unknown entities are malformed.
XmlResolvedReference xml_resolve_reference(std::string_view name, bool in_attribute);

// Whether normalising the value would change it: it holds a reference, a tab, a line feed or a
// carriage return. Otherwise the value stands as written.
inline bool xml_attribute_value_needs_normalizing(std::string_view s) {
  for (char c : s) {
    if (c == '&' || c == '\t' || c == '\n' || c == '\r') return true;
  }
  return false;
}

// Normalises a decoded attribute value into `out` (tab, line feed and carriage return, or a CR LF
// pair, become one space) and resolves its references. False with `description` set when a
// reference is malformed or an '&' starts none.
bool xml_normalize_attribute_value(std::string_view s, std::string& out, std::string& description);

}  // namespace qp::xml
