// The part index of one open: every lookup of a part goes through it, by exact, case-sensitive
// name, so a path computed from a relationship finds a part only when it equals the stored entry
// name byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/package.h"
#include "opc/package_part.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

// Part name -> the part's bytes. Both are borrowed from the part list, which must outlive it.
using PartMap = std::unordered_map<std::string_view, std::span<const uint8_t>>;

// Indexes the part list; a later part with an equal name replaces an earlier one.
PartMap package_part_map(std::span<const opc::PackagePart> parts);

// The bytes of part `name`, or none.
std::optional<std::span<const uint8_t>> part_map_find(const PartMap& parts, std::string_view name);

// A part the open cannot do without: "missing required PPTX part {name}" when absent, else its
// element tree or the XML reader's error.
Result<xml::XmlElement, PptxParseError> package_parse_required_part(const PartMap& parts,
                                                                    std::string_view name,
                                                                    xml::ParseBudget& budget);

using model::package_part_relationships;
using model::part_list_find;

}  // namespace qp::parse
