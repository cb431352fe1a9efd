// Element tree queries, builders, comparison, and iterative handling of very deep trees.
#include "xml/tree.h"

#include <gtest/gtest.h>

#include <string>

#include "parse/xml_fragment.h"
#include "xml/reader.h"
#include "xml/serializer.h"

namespace qp::xml {
namespace {

TEST(XmlTree, LocalNames) {
  EXPECT_EQ(xml_local_name("p"), "p");
  EXPECT_EQ(xml_local_name(":x"), "x");
  EXPECT_EQ(xml_local_name("a:b:c"), "c");
  EXPECT_EQ(xml_local_name("a:ext:uri"), "uri");
  EXPECT_EQ(xml_local_name("a:"), "");
}

TEST(XmlTree, AttributeLookups) {
  XmlElement e = XmlElement("e").with_attribute("r:id", "rel").with_attribute("id", "plain");
  EXPECT_EQ(e.attribute("id"), "plain");
  EXPECT_EQ(e.attribute("r:id"), "rel");
  EXPECT_EQ(e.attribute("ID"), std::nullopt);  // exact and case-sensitive
  EXPECT_EQ(e.attribute_by_local_name("id"), "plain");  // "id" sorts before "r:id"

  XmlElement f = XmlElement("f").with_attribute("x:id", "x").with_attribute("r:id", "r");
  EXPECT_EQ(f.attribute_by_local_name("id"), "r");
  EXPECT_EQ(f.attribute_by_local_name("none"), std::nullopt);

  // Past the small-element scan, lookups still find every attribute.
  XmlElement many("m");
  for (int i = 0; i < 40; ++i) many.set_attribute("k" + std::to_string(i), std::to_string(i));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(many.attribute("k" + std::to_string(i)), std::to_string(i));
  EXPECT_EQ(many.attribute("k40"), std::nullopt);
}

// Names are compared a word at a time: names of every length up to past two words, that differ
// only in their last byte or only in a middle one, are told apart by attribute and child lookups.
TEST(XmlTree, LookupsTellApartNamesThatDifferInAnyByte) {
  for (std::size_t n = 1; n <= 20; ++n) {
    const std::string name(n, 'a');
    std::string last = name, middle = name;
    last.back() = 'b';
    middle[n / 2] = 'c';
    XmlElement e("e");
    e.set_attribute(last, "last");
    e.set_attribute(name, "same");
    e.children.emplace_back(XmlElement("p:" + last).with_text("last"));
    e.children.emplace_back(XmlElement("p:" + name).with_text("same"));
    EXPECT_EQ(e.attribute(name), "same") << n;
    EXPECT_EQ(e.attribute(last), "last") << n;
    EXPECT_EQ(e.child(name).text(), "same") << n;
    EXPECT_EQ(e.child(last).text(), "last") << n;
    if (n > 2) {
      EXPECT_EQ(e.attribute(middle), std::nullopt) << n;
      EXPECT_EQ(e.first_child(middle), nullptr) << n;
    }
    EXPECT_EQ(e.attribute(name + "a"), std::nullopt) << n;
  }
}

TEST(XmlTree, SettersKeepNameOrderAndReplaceValues) {
  XmlElement e("e");
  e.set_attribute("b", "1");
  e.set_attribute("a", "2");
  e.set_attribute_string("c", "3");
  e.set_attribute("b", "4");
  ASSERT_EQ(e.attributes.size(), 3u);
  EXPECT_EQ(e.attributes[0], (XmlAttribute{"a", "2"}));
  EXPECT_EQ(e.attributes[1], (XmlAttribute{"b", "4"}));
  EXPECT_EQ(e.attributes[2], (XmlAttribute{"c", "3"}));
  EXPECT_TRUE(e.remove_attribute("b"));
  EXPECT_FALSE(e.remove_attribute("b"));
  EXPECT_EQ(e.attributes.size(), 2u);
}

TEST(XmlTree, BuildersChain) {
  XmlElement sld = XmlElement("p:sld")
                       .with_namespace_attribute("xmlns:p")
                       .with_attribute_string("name", "n")
                       .with_child(XmlElement("a:t").with_text("x").with_text("y"));
  EXPECT_EQ(sld.attribute("xmlns:p"), kPresentationMlNamespace);
  EXPECT_EQ(kPresentationMlNamespace.size(), 58u);
  EXPECT_EQ(sld.child("t").children.size(), 2u);  // texts are not merged
  EXPECT_EQ(sld.text(), "xy");
}

TEST(XmlTree, ChildAndDescendantQueriesGoByLocalNameInDocumentOrder) {
  XmlElement root = parse::testing::fragment(
      "<r>t1<a:x id='1'><x id='2'/><b:y><c:x id='3'/></b:y></a:x>t2<x id='4'/></r>");
  const XmlElement* first = xml_child_by_local_name(root.children, "x");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->attribute("id"), "1");
  EXPECT_EQ(root.first_child("missing"), nullptr);
  XmlElement* mut = xml_child_by_local_name_mut(root.children, "x");
  ASSERT_NE(mut, nullptr);
  mut->set_attribute("id", "one");
  EXPECT_EQ(root.first_child("x")->attribute("id"), "one");

  std::vector<std::string> ids;
  for (const XmlElement* e : root.find_descendants("x")) ids.push_back(std::string(*e->attribute("id")));
  EXPECT_EQ(ids, (std::vector<std::string>{"one", "2", "3", "4"}));  // pre-order
  std::vector<const XmlElement*> into{&root};
  root.child("x").find_descendants_into("x", into);  // appends, the element itself excluded
  EXPECT_EQ(into.size(), 3u);

  // Missing children chain through the inert empty element.
  EXPECT_FALSE(root.child("nope").present());
  EXPECT_EQ(root.child("nope").child("deeper").attribute("val"), std::nullopt);
  EXPECT_TRUE(root.child("x").present());
}

TEST(XmlTree, CollectsTextDepthFirst) {
  XmlElement root = parse::testing::fragment("<r>a<b>b<c>c</c>d</b><e/>e&amp;</r>");
  EXPECT_EQ(root.text(), "abcde&");
  std::string acc = ">";
  root.child("b").collect_text_into(acc);
  EXPECT_EQ(acc, ">bcd");
  // Children without children of their own: their texts in order, empty elements adding nothing.
  for (const auto& [xml, text] : {std::pair{"<t>x<e/>y<f a='1'/>z</t>", "xyz"}, std::pair{"<t/>", ""},
                                  std::pair{"<t><e/></t>", ""}, std::pair{"<t>a<e><f/></e>b</t>", "ab"}}) {
    acc = ">";
    parse::testing::fragment(xml).collect_text_into(acc);
    EXPECT_EQ(acc, std::string(">") + text) << xml;
  }
}

TEST(XmlTree, TreesEqualComparesNamesAttributesAndTextNodesExactly) {
  XmlElement base = parse::testing::fragment("<r a='1' b='2'><x>ab</x></r>");
  struct Case {
    const char* xml;
    bool equal;
  };
  const Case cases[] = {
      {"<r b='2' a='1'><x>ab</x></r>", true},  // source attribute order does not matter
      {"<r a='1' b='3'><x>ab</x></r>", false},
      {"<r a='1' c='2'><x>ab</x></r>", false},
      {"<r a='1'><x>ab</x></r>", false},
      {"<r a='1' b='2'><x>ac</x></r>", false},
      {"<r a='1' b='2'><x>a<![CDATA[b]]></x></r>", false},  // "ab" against "a", "b"
      {"<r a='1' b='2'><y>ab</y></r>", false},
      {"<r a='1' b='2'><x>ab</x><x/></r>", false},
  };
  for (const Case& c : cases) {
    XmlElement other = parse::testing::fragment(c.xml);
    EXPECT_EQ(XmlElement::trees_equal(base.children, other.children) && base == other, c.equal)
        << c.xml;
  }
  XmlNodes one;
  one.emplace_back(std::string("ab"));
  XmlNodes two;
  two.emplace_back(std::string("a"));
  two.emplace_back(std::string("b"));
  EXPECT_FALSE(XmlElement::trees_equal(one, two));
  XmlNodes element_vs_text;
  element_vs_text.emplace_back(XmlElement("ab"));
  EXPECT_FALSE(XmlElement::trees_equal(one, element_vs_text));
}

TEST(XmlTree, CopiesAreDeepAndIndependent) {
  XmlElement original = parse::testing::fragment("<r a='1'><x><y>t</y></x>u</r>");
  XmlElement copy = original;
  EXPECT_EQ(copy, original);
  copy.first_child_mut("x")->first_child_mut("y")->set_attribute("k", "v");
  EXPECT_FALSE(copy == original);
  XmlElement assigned("z");
  assigned = original;
  EXPECT_EQ(assigned, original);
}

// A nest far deeper than any native-stack walk survives, with the depth limit raised: parsing,
// copying, comparing, text collection, descendant search, serialising and destruction all work.
TEST(XmlTree, HandlesAHundredThousandLevelsWithoutRecursion) {
  constexpr std::size_t kDepth = 100000;
  std::string xml;
  for (std::size_t i = 0; i < kDepth; ++i) xml += "<e>";
  xml += "x";
  for (std::size_t i = 0; i < kDepth; ++i) xml += "</e>";

  ParseLimits limits;
  limits.max_xml_depth = kDepth;
  ParseBudget budget(limits);
  auto parsed = xml_parse_part(xml, "deep.xml", budget);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  {
    XmlElement copy = *parsed;
    EXPECT_TRUE(copy == *parsed);
    EXPECT_EQ(copy.text(), "x");
    EXPECT_EQ(copy.find_descendants("e").size(), kDepth - 1);
    EXPECT_EQ(copy.to_bytes(), xml);
  }
  // One level less than the nest fails cleanly, with the partial tree torn down.
  ParseLimits tight;
  tight.max_xml_depth = kDepth - 1;
  ParseBudget tight_budget(tight);
  auto refused = xml_parse_part(xml, "deep.xml", tight_budget);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().detail, "xmlDepth");

  // Built by hand, and torn down by assignment.
  XmlElement built("top");
  XmlElement* at = &built;
  for (std::size_t i = 0; i < kDepth; ++i) {
    at->children.emplace_back(XmlElement("n"));
    at = at->children.back().element();
  }
  built = XmlElement("small");
  EXPECT_TRUE(built.children.empty());
}

}  // namespace
}  // namespace qp::xml
