// [Content_Types].xml and the package-level services around the part list: the content type of
// a part, the media parts, the part paths of a folder, and writing back a package whose parts
// are all unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/package.h"
#include "opc/package_part.h"
#include "parse/parts/package_parts.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

inline constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
inline constexpr std::string_view kFallbackContentType = "application/octet-stream";

struct ContentTypes {
  // Extension, lower-cased in ASCII -> content type (Default elements).
  std::unordered_map<std::string, std::string> defaults;
  // Part name without leading '/', case kept -> content type (Override elements).
  std::unordered_map<std::string, std::string> overrides;
};

// The content types of an element tree of [Content_Types].xml. Never fails.
ContentTypes content_types_from_tree(const xml::XmlElement& root);

// Reads [Content_Types].xml under the budget; the part is required.
Result<ContentTypes, PptxParseError> package_parse_content_types(const PartMap& parts,
                                                                 xml::ParseBudget& budget);

// The override for the exact name, else the default for the text after the name's last '.',
// else "application/octet-stream".
std::string content_type_for(const ContentTypes& types, std::string_view part_name);

// The folder of the package's media parts.
inline constexpr std::string_view kMediaFolder = "ppt/media/";

// Every part whose name begins with "ppt/media/", in list order, with its content type and its
// bytes: a copy of those a part holds, or, for a part left in `archive` (the bytes it was read
// from), a reference to where they lie there.
std::vector<model::MediaPart> package_collect_media(std::span<const opc::PackagePart> parts,
                                                    const ContentTypes& types,
                                                    const model::SharedBytes& archive = {});

// The listed paths without repeats, then every part of the folder `prefix` whose name ends with
// ".xml" and that is not listed yet, in list order.
std::vector<std::string> package_collect_part_paths(std::vector<std::string> listed,
                                                    std::span<const opc::PackagePart> parts,
                                                    std::string_view prefix);

}  // namespace qp::parse
