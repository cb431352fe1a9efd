// Resource limits: each at its cap and one past it, and the budget's cumulative counting over the
// parses of one open.
#include "xml/limits.h"

#include <gtest/gtest.h>

#include <string>

#include "xml/reader.h"

namespace qp::xml {
namespace {

constexpr const char* kPart = "ppt/slides/slide1.xml";

std::string nest(std::size_t depth, bool innermost_empty) {
  std::string s;
  for (std::size_t i = 1; i < depth; ++i) s += "<e>";
  s += innermost_empty ? "<e/>" : "<e></e>";
  for (std::size_t i = 1; i < depth; ++i) s += "</e>";
  return s;
}

std::string with_attributes(std::size_t count) {
  std::string s = "<e";
  for (std::size_t i = 0; i < count; ++i) s += " a" + std::to_string(i) + "=\"\"";
  return s + "/>";
}

// Parses under fresh default limits with one field changed; returns the limit name of a
// resource-limit error, "ok" on success, or the message of any other error.
std::string outcome(std::string_view xml, uint64_t ParseLimits::*field, uint64_t value) {
  ParseLimits limits;
  limits.*field = value;
  ParseBudget budget(limits);
  auto r = xml_parse_part(xml, kPart, budget);
  if (r.ok()) return "ok";
  if (r.error().kind == PptxParseError::Kind::ResourceLimit) {
    EXPECT_EQ(r.error().part, kPart);
    return r.error().detail;
  }
  return r.error().message();
}

TEST(ParseLimits, DefaultsAndFieldTable) {
  ParseLimits d;
  EXPECT_EQ(d.max_xml_bytes, 134217728u);
  EXPECT_EQ(d.max_xml_events, 4000000u);
  EXPECT_EQ(d.max_xml_text_bytes, 134217728u);
  EXPECT_EQ(d.max_xml_depth, 256u);
  EXPECT_EQ(d.max_attributes_per_element, 1024u);
  EXPECT_EQ(d.max_attribute_bytes, 4194304u);
  EXPECT_EQ(d.max_relationships, 250000u);
  EXPECT_EQ(d.max_shapes, 100000u);
  EXPECT_EQ(d.max_paragraphs, 500000u);
  EXPECT_EQ(d.max_runs, 2000000u);
  EXPECT_EQ(d.max_comments, 100000u);
  // Every field is reachable by its key, and the keys are distinct.
  ParseLimits marked;
  uint64_t v = 1;
  for (const ParseLimitField& f : kParseLimitFields) {
    const ParseLimitField* found = parse_limit_field(f.key);
    ASSERT_EQ(found, &f);
    marked.*(found->member) = v++;
  }
  EXPECT_EQ(marked.max_xml_bytes, 1u);
  EXPECT_EQ(marked.max_comments, 11u);
  EXPECT_EQ(parse_limit_field("max_depth"), nullptr);
  EXPECT_EQ(parse_limit_field(""), nullptr);
}

TEST(ParseLimits, EachPerPartLimitHoldsAtItsCapAndFailsOnePast) {
  struct Case {
    std::string xml;
    uint64_t ParseLimits::*field;
    uint64_t cap;  // the input is accepted at this value and refused one below it
    std::string limit_name;
  };
  const Case cases[] = {
      {nest(256, false), &ParseLimits::max_xml_depth, 256, "xmlDepth"},
      {nest(256, true), &ParseLimits::max_xml_depth, 256, "xmlDepth"},
      {nest(3, true), &ParseLimits::max_xml_depth, 3, "xmlDepth"},
      {with_attributes(1024), &ParseLimits::max_attributes_per_element, 1024,
       "attributesPerElement"},
      {with_attributes(40), &ParseLimits::max_attributes_per_element, 40, "attributesPerElement"},
      // "xy" + "12": four bytes per element, counted per element.
      {"<a xy='12'><b xy='12'/></a>", &ParseLimits::max_attribute_bytes, 4, "attributeBytes"},
      // Normalised value bytes count: "&amp;" is one byte.
      {"<a x='&amp;'/>", &ParseLimits::max_attribute_bytes, 2, "attributeBytes"},
      // Text, references, CDATA and attribute names and values all count as text bytes.
      {"<a>ab&amp;<![CDATA[c]]></a>", &ParseLimits::max_xml_text_bytes, 4, "xmlTextBytes"},
      {"<a xy='12'/>", &ParseLimits::max_xml_text_bytes, 4, "xmlTextBytes"},
      {"<a>&#xE9;</a>", &ParseLimits::max_xml_text_bytes, 2, "xmlTextBytes"},
      {"<a/>", &ParseLimits::max_xml_bytes, 4, "xmlBytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.xml, c.field, c.cap), "ok") << c.limit_name << " " << c.cap;
    EXPECT_EQ(outcome(c.xml, c.field, c.cap - 1), c.limit_name) << c.limit_name << " " << c.cap;
  }
  // With the default depth, 257 levels fail.
  EXPECT_EQ(outcome(nest(257, true), &ParseLimits::max_xml_depth, 256), "xmlDepth");
}

TEST(ParseLimits, CountsExactlyTheReadersEvents) {
  struct Case {
    const char* xml;
    uint64_t events;  // the end of input included
  };
  const Case cases[] = {
      {"<a/>", 2},
      {"<a></a>", 3},
      {"\xEF\xBB\xBF<a/>", 2},                     // the byte-order mark is no event
      {"<?xml version='1.0'?><a/>", 3},
      {"<?xml version='1.0'?>\r\n<a/>\n", 5},      // white space outside the root is text
      {"<a>x&amp;y</a>", 6},                       // text, reference, text
      {"<a>&lt;&lt;</a>", 5},
      {"<a><![CDATA[x]]><!--c--><?p?></a>", 6},
      {"<a><b/><c></c></a>", 6},
  };
  for (const Case& c : cases) {
    ParseLimits limits;
    ParseBudget budget(limits);
    ASSERT_TRUE(xml_parse_part(std::string_view(c.xml), kPart, budget).ok()) << c.xml;
    EXPECT_EQ(budget.xml_events, c.events) << c.xml;
    EXPECT_EQ(outcome(c.xml, &ParseLimits::max_xml_events, c.events), "ok") << c.xml;
    EXPECT_EQ(outcome(c.xml, &ParseLimits::max_xml_events, c.events - 1), "xmlEvents") << c.xml;
  }
  // A failing part counts its end-of-input event too.
  ParseLimits limits;
  ParseBudget budget(limits);
  EXPECT_FALSE(xml_parse_part(std::string_view(""), kPart, budget).ok());
  EXPECT_EQ(budget.xml_events, 1u);
}

TEST(ParseBudget, CountsCumulativelyOverOneOpen) {
  ParseLimits limits;
  limits.max_xml_events = 5;
  ParseBudget budget(limits);
  // Four events: start, empty, end, end of input.
  ASSERT_TRUE(xml_parse_part(std::string_view("<a><b/></a>"), "one.xml", budget).ok());
  EXPECT_EQ(budget.xml_events, 4u);
  // The fifth event is still allowed, the sixth (this part's end of input) is not.
  auto second = xml_parse_part(std::string_view("<c/>"), "two.xml", budget);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "PPTX resource limit xmlEvents exceeded in two.xml");
  EXPECT_EQ(budget.xml_events, 6u);
}

TEST(ParseBudget, RefusesBytesBeforeParsing) {
  ParseLimits limits;
  limits.max_xml_bytes = 10;
  ParseBudget budget(limits);
  ASSERT_TRUE(xml_parse_part(std::string_view("<a></a>"), "one.xml", budget).ok());
  uint64_t events = budget.xml_events;
  // Malformed, but the byte limit is checked first and nothing is parsed.
  auto second = xml_parse_part(std::string_view("<b>x"), "two.xml", budget);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "PPTX resource limit xmlBytes exceeded in two.xml");
  EXPECT_EQ(budget.xml_events, events);
  EXPECT_EQ(budget.xml_bytes, 11u);  // the sum is stored, then refused
}

TEST(ParseBudget, CountingStepsAcceptUpToTheLimit) {
  using Step = Status<PptxParseError> (ParseBudget::*)(std::string_view);
  struct Case {
    Step step;
    uint64_t ParseLimits::*field;
    uint64_t ParseBudget::*counter;
    const char* name;
  };
  const Case cases[] = {
      {&ParseBudget::count_relationship, &ParseLimits::max_relationships,
       &ParseBudget::relationships, "relationships"},
      {&ParseBudget::count_shape, &ParseLimits::max_shapes, &ParseBudget::shapes, "shapes"},
      {&ParseBudget::count_paragraph, &ParseLimits::max_paragraphs, &ParseBudget::paragraphs,
       "paragraphs"},
      {&ParseBudget::count_run, &ParseLimits::max_runs, &ParseBudget::runs, "runs"},
      {&ParseBudget::count_comment, &ParseLimits::max_comments, &ParseBudget::comments,
       "comments"},
  };
  for (const Case& c : cases) {
    ParseLimits limits;
    limits.*c.field = 3;
    ParseBudget budget(limits);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE((budget.*c.step)(kPart).ok()) << c.name;
    auto fourth = (budget.*c.step)(kPart);
    ASSERT_FALSE(fourth.ok()) << c.name;
    EXPECT_EQ(fourth.error().message(), std::string("PPTX resource limit ") + c.name +
                                            " exceeded in ppt/slides/slide1.xml");
    // A counter at the largest value fails even under the largest limit, and stays there.
    limits.*c.field = UINT64_MAX;
    budget.*c.counter = UINT64_MAX;
    EXPECT_FALSE((budget.*c.step)(kPart).ok()) << c.name;
    EXPECT_EQ(budget.*c.counter, UINT64_MAX);
  }
}

TEST(ParseBudget, OverflowingByteCountersFail) {
  ParseLimits limits;
  limits.max_xml_bytes = UINT64_MAX;
  limits.max_xml_text_bytes = UINT64_MAX;
  ParseBudget budget(limits);
  budget.xml_bytes = UINT64_MAX - 2;
  auto r = xml_parse_part(std::string_view("<a/>"), kPart, budget);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail, "xmlBytes");
  budget.xml_bytes = 0;
  budget.xml_text_bytes = UINT64_MAX - 1;
  auto t = xml_parse_part(std::string_view("<a>xy</a>"), kPart, budget);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().detail, "xmlTextBytes");
}

}  // namespace
}  // namespace qp::xml
