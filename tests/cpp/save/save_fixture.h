// Test helpers for the save writers: compact XML fixtures as trees, trees back as text, and a
// writer context over a small package.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/color.h"
#include "parse/xml_fragment.h"
#include "save/save_services.h"
#include "xml/limits.h"
#include "xml/reader.h"

namespace qp::save::testing {

// Parses `markup` (one root element; prefixes need no declarations) or fails the test.
using qp::parse::testing::fragment;

// The canonical markup of an element (attributes in name order, empty elements as "<x/>").
inline std::string markup(const xml::XmlElement& element) { return element.to_bytes(); }

// The markup of `text` after one round through the reader: fixtures may be written in any
// attribute order.
inline std::string canonical(std::string_view text) { return markup(fragment(text)); }

inline model::ColorValue rgb(const char* value) {
  model::ColorValue c;
  c.rgb = value;
  return c;
}

inline model::ColorValue scheme(const char* value) {
  model::ColorValue c;
  c.themeColor = value;
  return c;
}

inline opc::PackagePart part(std::string name, std::string_view text) {
  return opc::PackagePart{std::move(name), std::vector<uint8_t>(text.begin(), text.end())};
}

inline std::string text_of(const std::vector<uint8_t>* bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

inline constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";

// A writer's outcome against a fixture: `expected` is the message after "could not write
// ppt/slides/slide1.xml: " when the writer must fail, else the markup of `tree` afterwards.
inline void expect_outcome(const Status<PptxParseError>& done, const xml::XmlElement& tree,
                           const std::string& name, const std::string& expected, bool fails) {
  if (fails) {
    ASSERT_FALSE(done.ok()) << name;
    EXPECT_EQ(done.error().message(), "could not write ppt/slides/slide1.xml: " + expected) << name;
  } else {
    ASSERT_TRUE(done.ok()) << name << ": " << done.error().message();
    EXPECT_EQ(markup(tree), canonical(expected)) << name;
  }
}

// Everything a writer needs besides the tree: one slide part, the default limits, ids from 10.
struct WriterFixture {
  std::vector<opc::PackagePart> source;
  xml::ParseLimits limits;
  xml::ParseBudget budget{limits};
  PartStore parts;
  ShapeIdAllocator ids{true, 10};
  NamespacePrefixes prefixes;
  ShapeWriteContext context;

  explicit WriterFixture(std::vector<opc::PackagePart> source_parts = {part("[Content_Types].xml", kContentTypes)},
                         bool skip_connectors = false)
      : source(std::move(source_parts)),
        parts(source),
        context{ids, nullptr, prefixes, "ppt/slides/slide1.xml", skip_connectors, parts, budget} {}
};

}  // namespace qp::save::testing
