// The presentation part: where it is, and its record (slide size, first slide number, slide
// list, master list, default text style).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/package.h"
#include "model/presentation.h"
#include "model/relationship.h"
#include "xml/tree.h"

namespace qp::parse {

inline constexpr std::string_view kDefaultPresentationPart = "ppt/presentation.xml";

// The target of the package's first officeDocument relationship, else "ppt/presentation.xml".
std::string presentation_part_path(const model::RelationshipMap& relationships);

// A slide-size attribute: a signed 64-bit decimal between 1 and 10^15; none otherwise.
std::optional<int64_t> xml_attr_positive_emu(const xml::XmlElement& element,
                                             std::string_view name);

// The record of the presentation part at `path`. Fails only for a slide-list entry whose
// relationship is missing or external: "missing required PPTX part slide relationship {id}".
Result<model::Presentation, PptxParseError> presentation_parse(
    std::string_view path, const xml::XmlElement& root,
    std::span<const model::Relationship> relationships);

}  // namespace qp::parse
