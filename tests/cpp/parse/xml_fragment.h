// Test helper: a compact XML fragment as an element tree.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "xml/limits.h"
#include "xml/reader.h"

namespace qp::parse::testing {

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

}  // namespace qp::parse::testing
