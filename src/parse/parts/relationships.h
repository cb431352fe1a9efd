// Relationship parts: which part each one belongs to, how a target becomes a part path, the
// reading of every relationship part of a package, and the lookups the readers use.
//
// The relationships of "dir/name" live in "dir/_rels/name.rels"; the package's own in
// "_rels/.rels", kept under the empty source path.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/package.h"
#include "model/relationship.h"
#include "opc/package_part.h"
#include "parse/parts/package_parts.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

// The source part whose relationships `name` holds: "" for "_rels/.rels",
// "ppt/slides/slide3.xml" for "ppt/slides/_rels/slide3.xml.rels"; none when `name` is not a
// relationship part (a root-level "_rels/x.rels" other than ".rels" is not).
std::optional<std::string> relationship_part_source(std::string_view name);

// The part path that an internal target leads to from `source`, or none for an external target.
// Fails with "invalid relationship target {target} from {source}" for a URL-like target, a path
// that climbs above the package root, or one that names no part at all.
Result<std::optional<std::string>, PptxParseError> relationship_resolve_target(
    std::string_view source, std::string_view target, model::TargetMode mode);

// The resolved target of the first relationship whose type ends with `suffix`; none when there
// is no such relationship or when that first one is external.
std::optional<std::string_view> relationship_target_by_type_suffix(
    std::span<const model::Relationship> relationships, std::string_view suffix);

// Reads every relationship part of the list, in list order, counting each Relationship element
// against the budget before reading it.
Result<model::RelationshipMap, PptxParseError> package_read_relationships(
    std::span<const opc::PackagePart> parts, const PartMap& part_map, xml::ParseBudget& budget);

// The relationship identifier an element carries: "r:id", else the first attribute in name
// order whose local name is "id"; none without either.
std::optional<std::string_view> element_relationship_id(const xml::XmlElement& element);

// The part path that the element's relationship identifier leads to, or none (no identifier,
// no relationship with it, or an external one).
std::optional<std::string> element_relationship_target(
    std::span<const model::Relationship> relationships, const xml::XmlElement& element);

// The first relationship whose id is `id`, or null.
const model::Relationship* relationship_by_id(std::span<const model::Relationship> relationships,
                                              std::string_view id);

}  // namespace qp::parse
