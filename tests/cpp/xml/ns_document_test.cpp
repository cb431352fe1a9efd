// The namespaced document reader: namespace resolution, node order and links, the document
// type refusal and the node limit.
#include <gtest/gtest.h>

#include <string>

#include "xml/ns_document.h"

namespace qp::xml {
namespace {

TEST(XmlNsDocument, ResolvesNamespacesAndKeepsAttributeOrder) {
  auto doc = xml_parse_namespaced(
      "<svg xmlns=\"urn:s\" xmlns:x=\"urn:x\" b=\"1\" x:a=\"2\" xml:space=\"keep\"><x:g a=\"&lt;\"/>t&amp;u<!--c--></svg>");
  ASSERT_TRUE(doc);
  uint32_t root = doc->root();
  const XmlNsNode& svg = doc->nodes[root];
  EXPECT_EQ(svg.local, "svg");
  EXPECT_EQ(svg.ns, "urn:s");
  auto attrs = doc->attrs(root);
  ASSERT_EQ(attrs.size(), 3u);  // declarations are not attributes
  EXPECT_EQ(attrs[0].local, "b");
  EXPECT_FALSE(attrs[0].has_ns);  // unprefixed attributes have no namespace
  EXPECT_EQ(attrs[1].local, "a");
  EXPECT_EQ(attrs[1].ns, "urn:x");
  EXPECT_EQ(attrs[2].ns, kXmlNamespace);
  uint32_t g = svg.first_child;
  EXPECT_EQ(doc->nodes[g].ns, "urn:x");
  EXPECT_EQ(doc->attrs(g)[0].value, "<");
  uint32_t text = doc->nodes[g].next_sibling;
  EXPECT_EQ(doc->nodes[text].kind, XmlNsNodeKind::Text);
  EXPECT_EQ(doc->nodes[text].text, "t&u");  // character data and references merge
  EXPECT_EQ(doc->nodes[doc->nodes[text].next_sibling].kind, XmlNsNodeKind::Comment);
  EXPECT_EQ(svg.last_child, doc->nodes[text].next_sibling);
}

TEST(XmlNsDocument, Errors) {
  struct Case {
    const char* text;
    XmlNsError error;
  };
  const Case cases[] = {
      {"<!DOCTYPE a><a/>", XmlNsError::DocumentType},
      {"<p:a/>", XmlNsError::Malformed},                          // unbound prefix
      {"<a x=\"1\" x=\"2\"/>", XmlNsError::Malformed},            // repeated attribute
      {"<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>", XmlNsError::Malformed},  // same expanded name
      {"<a><b></a>", XmlNsError::Malformed},
      {"<a/><b/>", XmlNsError::Malformed},
      {"<a>&bogus;</a>", XmlNsError::Malformed},
      {"<a>\xff</a>", XmlNsError::Malformed},
  };
  for (const Case& c : cases) {
    auto doc = xml_parse_namespaced(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error(), c.error) << c.text;
  }
}

TEST(XmlNsDocument, NodeLimitCountsEveryNode) {
  // The document node, the root and n children: n + 2 nodes.
  auto doc_of = [](size_t n) {
    std::string s = "<a>";
    for (size_t i = 0; i < n; ++i) s += "<b/>";
    return s + "</a>";
  };
  XmlNsOptions options;
  options.max_nodes = 10;
  EXPECT_TRUE(xml_parse_namespaced(doc_of(8), options));
  auto over = xml_parse_namespaced(doc_of(9), options);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), XmlNsError::NodeLimit);
}

}  // namespace
}  // namespace qp::xml
