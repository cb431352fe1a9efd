#include "xml/alternate_content.h"

#include <gtest/gtest.h>

#include "xml/reader.h"

namespace qp::xml {
namespace {

constexpr const char* kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr const char* kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kP14 = "http://schemas.microsoft.com/office/powerpoint/2010/main";

std::optional<std::size_t> choose(const std::string& xml) {
  ParseLimits limits;
  ParseBudget budget(limits);
  auto r = xml_parse_part(xml, "t.xml", budget);
  EXPECT_TRUE(r.ok()) << xml;
  return r.ok() ? xml_choose_alternate_content(*r) : std::nullopt;
}

TEST(AlternateContent, ChoosesTheFirstSupportedChoiceElseTheFallback) {
  const std::string mc = "xmlns:mc='urn:mc'";
  struct Case {
    std::string xml;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      // A prefix bound to another namespace: the Fallback (text nodes count for the index).
      {"<mc:AlternateContent xmlns:p14='" + std::string(kP14) + "'> <mc:Choice Requires='p14'/>"
       " <mc:Fallback/></mc:AlternateContent>",
       3},
      // Bound on the AlternateContent element to the DrawingML namespace: that Choice.
      {"<mc:AlternateContent xmlns:a='" + std::string(kA) +
           "'><mc:Choice Requires='a'/><mc:Fallback/></mc:AlternateContent>",
       0},
      // Bound on the Choice itself, and several prefixes separated by any white space.
      {"<mc:AlternateContent xmlns:a='" + std::string(kA) + "'><mc:Choice xmlns:p='" +
           std::string(kP) + "' Requires=' p\xE2\x80\x83\ta '/></mc:AlternateContent>",
       0},
      // One unsupported prefix among supported ones spoils the Choice.
      {"<mc:AlternateContent xmlns:a='" + std::string(kA) + "' xmlns:p14='" + std::string(kP14) +
           "'><mc:Choice Requires='a p14'/><mc:Fallback/></mc:AlternateContent>",
       1},
      // The Choice's own declaration decides, even against a good one outside.
      {"<mc:AlternateContent xmlns:a='" + std::string(kA) + "'><mc:Choice xmlns:a='urn:other' "
           "Requires='a'/><mc:Fallback/></mc:AlternateContent>",
       1},
      // Undeclared, missing or empty Requires never qualify.
      {"<mc:AlternateContent><mc:Choice Requires='a'/><mc:Fallback/></mc:AlternateContent>", 1},
      {"<mc:AlternateContent xmlns:a='" + std::string(kA) +
           "'><mc:Choice/><mc:Choice Requires=''/><mc:Choice Requires='  '/>"
           "<mc:Fallback/></mc:AlternateContent>",
       3},
      // A qualifying Choice after a Fallback still wins; the first Fallback is the one used.
      {"<mc:AlternateContent xmlns:p='" + std::string(kP) +
           "'><mc:Fallback/><x:Choice Requires='p'/></mc:AlternateContent>",
       1},
      {"<mc:AlternateContent " + mc + "><mc:Fallback/><mc:Fallback/></mc:AlternateContent>", 0},
      // Neither: none.
      {"<mc:AlternateContent><mc:Choice Requires='z'/>text</mc:AlternateContent>", std::nullopt},
      {"<mc:AlternateContent/>", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose(c.xml), c.index) << c.xml;
}

}  // namespace
}  // namespace qp::xml
