// Test helpers for the save writers: compact XML fixtures as trees, trees back as text, and a
// writer context over a small package.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "save/save_services.h"
#include "xml/limits.h"
#include "xml/reader.h"

namespace qp::save::testing {

// Parses `markup` (one root element; prefixes need no declarations) or fails the test.
inline xml::XmlElement fragment(std::string_view markup) {
  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  auto parsed = xml::xml_parse_part(markup, "fragment.xml", budget);
  if (!parsed.ok()) {
    ADD_FAILURE() << "bad fixture: " << parsed.error().message() << "\n" << markup;
    return xml::XmlElement("invalid");
  }
  return std::move(parsed).value();
}

// The canonical markup of an element (attributes in name order, empty elements as "<x/>").
inline std::string markup(const xml::XmlElement& element) { return element.to_bytes(); }

// The markup of `text` after one round through the reader: fixtures may be written in any
// attribute order.
inline std::string canonical(std::string_view text) { return markup(fragment(text)); }

inline opc::PackagePart part(std::string name, std::string_view text) {
  return opc::PackagePart{std::move(name), std::vector<uint8_t>(text.begin(), text.end())};
}

inline std::string text_of(const std::vector<uint8_t>* bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

inline constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";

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
