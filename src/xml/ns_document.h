// The namespaced document: a read-only XML tree whose element and attribute names are resolved
// against their namespace declarations, kept as one flat node list in document order.
//
// Package parts use the element tree of tree.h, which keeps qualified names as written. Pictures
// in SVG need more: namespace names, attributes in document order, and the text, comment and
// processing-instruction nodes between elements. The reader takes UTF-8 text only, refuses any
// document type declaration (its own error kind) and stops at a node limit; namespace
// declarations ("xmlns", "xmlns:p") are read as declarations and do not appear as attributes.
// The tree is built without recursion, whatever the nesting. Repeated attribute names are found
// by comparing the attributes of an element pairwise: callers bound the attributes of one element
// first (the SVG pre-scan allows 64).
#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qp::xml {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr uint32_t kNoNode = UINT32_MAX;

enum class XmlNsNodeKind : uint8_t { Document, Element, Text, Comment, ProcessingInstruction };

struct XmlNsAttribute {
  std::string local;      // the name after the prefix
  std::string ns;         // the namespace name; meaningful when `has_ns`
  bool has_ns = false;    // unprefixed attributes have no namespace
  std::string value;      // normalised, references resolved
};

struct XmlNsNode {
  XmlNsNodeKind kind = XmlNsNodeKind::Document;
  uint32_t parent = kNoNode;
  uint32_t first_child = kNoNode;
  uint32_t last_child = kNoNode;
  uint32_t next_sibling = kNoNode;
  uint32_t prev_sibling = kNoNode;
  // Element: local name and namespace; attributes [attr_begin, attr_begin + attr_count).
  std::string local;
  std::string ns;
  bool has_ns = false;
  uint32_t attr_begin = 0;
  uint32_t attr_count = 0;
  // Text (character data, CDATA and references of one run merged), comment or instruction.
  std::string text;
};

struct XmlNsDocument {
  std::vector<XmlNsNode> nodes;  // nodes[0] is the document node; then document order
  std::vector<XmlNsAttribute> attributes;

  // The index of the root element.
  uint32_t root() const;
  std::span<const XmlNsAttribute> attrs(uint32_t node) const {
    const XmlNsNode& n = nodes[node];
    return {attributes.data() + n.attr_begin, n.attr_count};
  }
  bool is_element(uint32_t node) const { return nodes[node].kind == XmlNsNodeKind::Element; }
};

enum class XmlNsError : uint8_t {
  DocumentType,  // the text holds a document type declaration
  NodeLimit,     // more nodes than the options allow
  Malformed,     // anything else: syntax, encoding, unbound prefixes, repeated attributes
};

struct XmlNsOptions {
  uint32_t max_nodes = 131072;  // every node appended counts, the document node included
};

Result<XmlNsDocument, XmlNsError> xml_parse_namespaced(std::string_view text,
                                                       const XmlNsOptions& options = {});

}  // namespace qp::xml
