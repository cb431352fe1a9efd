/*
 * Matches relationship parts to the parts that own them and turns their targets into package
 * paths. package_read_relationships drives the work: a part name yields a source path, the part's
 * XML is parsed under the budget, and its targets are resolved against that source before they are
 * stored. The lookups then work on one source's list, by id or by type suffix, and hand out the
 * stored resolved target. The first error ends the whole reading, so a caller gets a complete map
 * or none.
 */
#include "parse/parts/relationships.h"

#include <vector>

#include "xml/reader.h"

namespace qp::parse {
namespace {

constexpr std::string_view kPackageRelationships = "_rels/.rels";
constexpr std::string_view kRelsFolder = "/_rels/";
constexpr std::string_view kRelsSuffix = ".rels";

PptxParseError invalid_target(std::string_view target, std::string_view source) {
  return PptxParseError::invalid_relationship(std::string(source), std::string(target));
}

}  // namespace

std::optional<std::string> relationship_part_source(std::string_view name) {
  if (name == kPackageRelationships) return std::string();
  // Searching from the end means that a name with several _rels folders is split at the innermost
  // one.
  const size_t at = name.rfind(kRelsFolder);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view prefix = name.substr(0, at);
  std::string_view rest = name.substr(at + kRelsFolder.size());
  if (rest.size() < kRelsSuffix.size() || !rest.ends_with(kRelsSuffix)) return std::nullopt;
  std::string source(prefix);
  source += '/';
  source += rest.substr(0, rest.size() - kRelsSuffix.size());
  return source;
}

Result<std::optional<std::string>, PptxParseError> relationship_resolve_target(
    std::string_view source, std::string_view target, model::TargetMode mode) {
  // The mode is tested first because a web address is acceptable in an external target, while the
  // next test rejects it in an internal one.
  if (mode == model::TargetMode::External) return std::optional<std::string>();
  if (target.find("://") != std::string_view::npos || target.starts_with("mailto:") ||
      target.starts_with("data:")) {
    return err(invalid_target(target, source));
  }
  std::string t(target.substr(0, target.find('#')));
  // Backslashes are converted before the leading slash is tested, so "\media\a.png" counts as
  // rooted. Later errors quote this rewritten text, without its fragment.
  for (char& c : t) {
    if (c == '\\') c = '/';
  }

  // The views point into source and t, so t must stay unchanged until the segments are joined.
  // From "ppt/slides/slide3.xml", the target "../media/a.png" starts with ppt and slides, ".."
  // drops slides, and the result is "ppt/media/a.png".
  std::vector<std::string_view> segments;
  if (!t.starts_with('/')) {
    const size_t slash = source.rfind('/');
    if (slash != std::string_view::npos) {
      std::string_view folder = source.substr(0, slash);
      size_t start = 0;
      while (true) {
        const size_t next = folder.find('/', start);
        // For the last folder next is npos, and substr cuts the oversized count down to the
        // remaining text.
        segments.push_back(folder.substr(start, next - start));
        if (next == std::string_view::npos) break;
        start = next + 1;
      }
    }
  }
  std::string_view rest(t);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  size_t start = 0;
  while (start <= rest.size()) {
    size_t next = rest.find('/', start);
    if (next == std::string_view::npos) next = rest.size();
    std::string_view piece = rest.substr(start, next - start);
    if (piece.empty() || piece == ".") {
      // nothing
    } else if (piece == "..") {
      if (segments.empty()) return err(invalid_target(t, source));
      segments.pop_back();
    } else {
      segments.push_back(piece);
    }
    start = next + 1;
  }
  // A target of "/" ends up here, as does "a/.." in the package's own relationships, where no
  // source folder is added.
  if (segments.empty()) return err(invalid_target(t, source));
  std::string resolved;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) resolved += '/';
    resolved += segments[i];
  }
  return std::optional<std::string>(std::move(resolved));
}

std::optional<std::string_view> relationship_target_by_type_suffix(
    std::span<const model::Relationship> relationships, std::string_view suffix) {
  for (const model::Relationship& rel : relationships) {
    if (!rel.relationshipType.ends_with(suffix)) continue;
    if (!rel.resolvedTarget) return std::nullopt;
    // The view borrows the relationship's string, so it is valid only while the caller's list is
    // alive and unchanged.
    return std::string_view(*rel.resolvedTarget);
  }
  return std::nullopt;
}

Result<model::RelationshipMap, PptxParseError> package_read_relationships(
    std::span<const opc::PackagePart> parts, const PartMap& part_map, xml::ParseBudget& budget) {
  (void)part_map;  // relationship parts are visited in list order, straight from the list
  model::RelationshipMap map;
  for (const opc::PackagePart& part : parts) {
    std::optional<std::string> source = relationship_part_source(part.name);
    if (!source) continue;
    auto root = xml::xml_parse_part(std::span<const uint8_t>(part.bytes), part.name, budget);
    if (!root) return err(std::move(root).error());
    std::vector<model::Relationship> list;
    for (const xml::XmlNode& node : root->children) {
      const xml::XmlElement* el = node.element();
      if (!el || el->local_name() != "Relationship") continue;
      if (auto st = budget.count_relationship(part.name); !st) return err(std::move(st).error());
      model::Relationship rel;
      rel.id = std::string(el->attribute("Id").value_or(""));
      rel.relationshipType = std::string(el->attribute("Type").value_or(""));
      rel.target = std::string(el->attribute("Target").value_or(""));
      // The match is exact: an absent value, or another spelling such as "external", counts as
      // internal and goes through path resolution.
      rel.targetMode = el->attribute("TargetMode") == std::optional<std::string_view>("External")
                           ? model::TargetMode::External
                           : model::TargetMode::Internal;
      auto resolved = relationship_resolve_target(*source, rel.target, rel.targetMode);
      if (!resolved) return err(std::move(resolved).error());
      rel.resolvedTarget = std::move(resolved).value();
      list.push_back(std::move(rel));
    }
    // A second part for the same source replaces the first list as a whole; the two are not
    // merged. A part without relationships still stores an empty list.
    map.insert_or_assign(std::move(*source), std::move(list));
  }
  return map;
}

std::optional<std::string_view> element_relationship_id(const xml::XmlElement& element) {
  if (auto id = element.attribute("r:id")) return id;
  return element.attribute_by_local_name("id");
}

std::optional<std::string> element_relationship_target(
    std::span<const model::Relationship> relationships, const xml::XmlElement& element) {
  std::optional<std::string_view> id = element_relationship_id(element);
  if (!id) return std::nullopt;
  const model::Relationship* rel = relationship_by_id(relationships, *id);
  if (!rel) return std::nullopt;
  return rel->resolvedTarget;
}

const model::Relationship* relationship_by_id(std::span<const model::Relationship> relationships,
                                              std::string_view id) {
  // Reading keeps duplicate ids, so list order decides which relationship wins.
  for (const model::Relationship& rel : relationships) {
    if (rel.id == id) return &rel;
  }
  return nullptr;
}

}  // namespace qp::parse
