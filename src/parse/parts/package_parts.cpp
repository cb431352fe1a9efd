/*
 * Indexes the package's parts by name without copying them, and turns a required part into an
 * element tree, checking that the name exists before the XML reader runs.
 */
#include "parse/parts/package_parts.h"

#include <string>

#include "xml/reader.h"

namespace qp::parse {

PartMap package_part_map(std::span<const opc::PackagePart> parts) {
  PartMap map;
  map.reserve(parts.size());
  for (const opc::PackagePart& part : parts) {
    // On an equal name only the bytes are replaced; the key still views the earlier part's name,
    // so that part must stay alive too.
    map[std::string_view(part.name)] = std::span<const uint8_t>(part.bytes);
  }
  return map;
}

std::optional<std::span<const uint8_t>> part_map_find(const PartMap& parts, std::string_view name) {
  auto it = parts.find(name);
  if (it == parts.end()) return std::nullopt;
  return it->second;
}

Result<xml::XmlElement, PptxParseError> package_parse_required_part(const PartMap& parts,
                                                                    std::string_view name,
                                                                    xml::ParseBudget& budget) {
  auto bytes = part_map_find(parts, name);
  if (!bytes) return err(PptxParseError::missing_part(std::string(name)));
  return xml::xml_parse_part(*bytes, name, budget);
}

}  // namespace qp::parse
