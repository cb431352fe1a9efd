// The canonical serializer: declaration, attribute order, escaping, empty elements, and the
// characters XML cannot carry.
#include "xml/serializer.h"

#include <gtest/gtest.h>

#include "parse/xml_fragment.h"
#include "xml/reader.h"

namespace qp::xml {
namespace {

TEST(Serializer, PartBeginsWithTheDeclarationLine) {
  std::string bytes = xml_serialize_part(XmlElement("p:sld"));
  ASSERT_EQ(kXmlPartDeclaration.size(), 57u);
  EXPECT_EQ(bytes.substr(0, 57),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n");
  EXPECT_EQ(bytes.substr(57), "<p:sld/>");
}

TEST(Serializer, WritesCanonicalMarkup) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"<a b='2' a='1'/>", "<a a=\"1\" b=\"2\"/>"},
      {"<a></a>", "<a/>"},
      {"<a  x = 'y' ></a >", "<a x=\"y\"/>"},
      {"<a><b></b></a>", "<a><b/></a>"},
      {"<a><![CDATA[]]></a>", "<a></a>"},  // an empty text child keeps start and end tags
      {"<a>\n <b/>\n</a>", "<a>\n <b/>\n</a>"},
      {"<?xml version='1.0'?><!--c--><a><?pi?>x<!--d-->y</a>", "<a>xy</a>"},
      {"<a>&lt;&amp;&gt;\"'</a>", "<a>&lt;&amp;&gt;\"'</a>"},
      {"<a>x\r\ny\tz</a>", "<a>x&#xD;\ny\tz</a>"},
      {"<a v='&#9;&#xA;&#xD;'/>", "<a v=\"&#x9;&#xA;&#xD;\"/>"},
      {"<a v='&lt;&amp;&gt;&quot;&apos;'/>", "<a v=\"&lt;&amp;&gt;&quot;'\"/>"},
      {"<a v='\xC3\xA9\xF0\x9F\x98\x80'>\xE2\x82\xAC</a>",
       "<a v=\"\xC3\xA9\xF0\x9F\x98\x80\">\xE2\x82\xAC</a>"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse::testing::fragment(c.in).to_bytes(), c.out) << c.in;
}

TEST(Serializer, ReplacesCharactersThatXmlCannotCarry) {
  // A control character reaches the tree through a reference in an attribute value, or from a
  // builder; it is written as U+FFFD, never raw and never as a reference.
  EXPECT_EQ(parse::testing::fragment("<a v='x&#x1;y'/>").to_bytes(), "<a v=\"x\xEF\xBF\xBDy\"/>");
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
      {"\x01\x08\x0B\x0C\x1F", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Two non-characters: one replacement each, not one per byte.
      {"\xEF\xBF\xBE|\xEF\xBF\xBFz", "\xEF\xBF\xBD|\xEF\xBF\xBDz"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {"\xC3", "\xEF\xBF\xBD"},                                    // a cut sequence
      {"\xEF\xBF\xBD\x7F\xC2\x85", "\xEF\xBF\xBD\x7F\xC2\x85"},    // these are allowed
  };
  for (const Case& c : cases) {
    std::string text_out, attr_out;
    xml_escape_text_into(c.text, text_out);
    xml_escape_attribute_into(c.text, attr_out);
    EXPECT_EQ(text_out, c.written);
    EXPECT_EQ(attr_out, c.written);
  }
}

TEST(Serializer, RoundTripsThroughTheReader) {
  const char* xml =
      "<p:sld xmlns:a=\"urn:a\" xmlns:p=\"urn:p\"><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r>"
      "<a:t>x &amp; y &lt; z\ttab&#xD;</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld>"
      "</p:sld>";
  XmlElement first = parse::testing::fragment(xml);
  std::string bytes = xml_serialize_part(first);
  XmlElement second = parse::testing::fragment(bytes);
  EXPECT_EQ(second.to_bytes(), first.to_bytes());
  EXPECT_EQ(first.to_bytes(), xml);
  XmlElement attrs = parse::testing::fragment("<a v='&#9;&#xA;&#xD;\"'/>");
  EXPECT_EQ(parse::testing::fragment(attrs.to_bytes()).attribute("v"), "\t\n\r\"");
}

// Markup appended to a string that already holds text, growing it many times over: values
// that escape to the most bytes each ('"'), long texts, CDATA between them. Each piece is what
// the escaping functions give it.
TEST(Serializer, AppendsLongMarkupAfterWhatTheStringHolds) {
  XmlElement root("r");
  std::string want = "head<r>";
  for (int i = 0; i < 300; ++i) {
    const std::string value(static_cast<size_t>(i % 7) * 40, '"');
    const std::string text = std::string(static_cast<size_t>(i) * 3, 'x') + "<&>\r";
    XmlElement child = XmlElement("a:c").with_attribute("q", value).with_attribute("z", "\xC3\xA9");
    child.children.emplace_back(text);
    want += "<a:c q=\"";
    xml_escape_attribute_into(value, want);
    want += "\" z=\"\xC3\xA9\">";
    xml_escape_text_into(text, want);
    want += "</a:c>";
    root.children.emplace_back(std::move(child));
    if (i % 50 == 0) {
      const std::string markup(70, '<');
      root.children.emplace_back(markup);
      want += "<![CDATA[" + markup + "]]>";
    }
    root.children.emplace_back(XmlElement("e"));
    want += "<e/>";
  }
  want += "</r>";
  std::string out = "head";
  root.write_to(out);
  EXPECT_EQ(out, want);
  // Element after element into one string: each call takes up where the last one ended.
  std::string each;
  std::string joined;
  for (const XmlNode& child : root.children) {
    if (const XmlElement* e = child.element()) {
      std::string alone;
      e->write_to(alone);
      joined += alone;
      e->write_to(each);
      ASSERT_EQ(each.size(), joined.size());
    }
  }
  EXPECT_EQ(each, joined);
}

}  // namespace
}  // namespace qp::xml

namespace qp::xml {
namespace {

// What a reader counts of the serializer's output is what the counting says, for texts that
// need references, that go to CDATA (split or not), empty elements and elements holding only an
// empty text, attributes with escaped values.
TEST(Serializer, WrittenCountsAreWhatAReaderCounts) {
  std::string many_refs(70, '<');
  std::string cdata_split = std::string(80, '&') + "]]>" + std::string(10, 'x');
  XmlElement empty_text("a:t");
  empty_text.children.emplace_back(std::string());
  XmlElement root = XmlElement("a:p").with_attribute("q", "say \"hi\"\t&");
  root.children.emplace_back(XmlElement("a:pPr"));
  for (std::string text : {std::string("plain"), std::string("a&b<c>d\re"), std::string("&&"), many_refs,
                           cdata_split, std::string("x]]>y")}) {
    XmlElement run("a:r");
    XmlElement t("a:t");
    t.children.emplace_back(std::move(text));
    run.children.emplace_back(std::move(t));
    root.children.emplace_back(std::move(run));
  }
  root.children.emplace_back(std::move(empty_text));
  const XmlElement* second = root.children[2].element();
  for (const XmlElement* element : {static_cast<const XmlElement*>(&root), second}) {
    const std::string bytes = element->to_bytes();
    ParseLimits limits;
    ParseBudget budget(limits);
    auto parsed = xml_parse_part(bytes, "t.xml", budget);
    ASSERT_TRUE(parsed.ok()) << bytes;
    const XmlWrittenCounts counts = xml_written_counts(*element);
    EXPECT_EQ(counts.events + 1, budget.xml_events) << bytes;  // the reader counts the end of input too
    EXPECT_EQ(counts.text_bytes, budget.xml_text_bytes) << bytes;
    EXPECT_EQ(counts.bytes, bytes.size()) << bytes;
    // Written again (with the declaration line it was read without), the part grows by this.
    const uint64_t again = xml_serialize_part(*parsed).size();
    EXPECT_EQ(budget.rewritten_bytes, again > bytes.size() ? again - bytes.size() : 0) << bytes;
  }
  EXPECT_EQ(xml_written_text_events(""), 0u);
  EXPECT_EQ(xml_written_text_events("a&b"), 3u);
  EXPECT_EQ(xml_written_text_events(many_refs), 1u);
}

// The counting walks wide and deep trees whole: more elements waiting than its first stack
// holds, and waiting ones left when it starts on others.
TEST(Serializer, WrittenCountsCoverWideAndDeepTrees) {
  for (size_t width : {size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{200}}) {
    XmlElement root("p:spTree");
    for (size_t i = 0; i < width; ++i) {
      XmlElement sp = XmlElement("p:sp").with_attribute("id", std::to_string(i));
      XmlElement inner("a:t");
      for (size_t k = 0; k < i % 40; ++k) inner = XmlElement("a:g").with_child(std::move(inner));
      sp.children.emplace_back(std::move(inner).with_text("x&y"));
      root.children.emplace_back(std::move(sp));
    }
    const std::string bytes = root.to_bytes();
    ParseLimits limits;
    ParseBudget budget(limits);
    ASSERT_TRUE(xml_parse_part(bytes, "t.xml", budget).ok());
    const XmlWrittenCounts counts = xml_written_counts(root);
    EXPECT_EQ(counts.bytes, bytes.size()) << width;
    EXPECT_EQ(counts.events + 1, budget.xml_events) << width;
    EXPECT_EQ(counts.text_bytes, budget.xml_text_bytes) << width;
  }
}

// What a part written again whole adds to its bytes as read, and the longest namespace prefix
// its root declares.
TEST(Serializer, PartsReadCountWhatTheirWritingAdds) {
  const std::string declaration(kXmlPartDeclaration);
  struct Case {
    std::string part;
    uint64_t added;
    uint64_t prefix;
  };
  const Case cases[] = {
      {declaration + "<a:p xmlns:a=\"u\"><a:t>x</a:t></a:p>", 0, 1},
      // Each raw ">" becomes "&gt;"; a quote in a single-quoted value "&quot;".
      {declaration + "<a xmlns:long=\"u\" xmlns:b=\"v\">x>y></a>", 6, 4},
      {declaration + "<a q='say \"hi\"'/>", 10, 0},
      // References read back as what they stand for write no longer; white space inside tags goes.
      {declaration + "<a  q=\"1\" >&#65;&amp;</a >", 0, 0},
  };
  for (const Case& c : cases) {
    ParseLimits limits;
    ParseBudget budget(limits);
    auto root = xml_parse_part(c.part, "t.xml", budget);
    ASSERT_TRUE(root.ok()) << c.part;
    EXPECT_EQ(budget.rewritten_bytes, c.added) << c.part;
    EXPECT_EQ(budget.prefix_bytes, c.prefix) << c.part;
    EXPECT_LE(xml_serialize_part(*root).size(), c.part.size() + c.added) << c.part;
  }
}

}  // namespace
}  // namespace qp::xml
