/*
 * Builds two lookup tables from the content types part and uses them to label the media parts; a
 * separate helper merges listed part paths with those found in a folder. Lookups depend on the
 * keys being normalised the same way when the tables are filled and when they are queried.
 */
#include "parse/package/content_types.h"

#include <unordered_set>


namespace qp::parse {
namespace {

// Touches only the letters A to Z, so the result does not depend on the locale and other bytes
// pass through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

ContentTypes content_types_from_tree(const xml::XmlElement& root) {
  ContentTypes types;
  for (const xml::XmlNode& node : root.children) {
    const xml::XmlElement* el = node.element();
    if (!el) continue;
    const std::string_view local = el->local_name();
    if (local == "Override") {
      auto name = el->attribute("PartName");
      auto type = el->attribute("ContentType");
      // An entry lacking either attribute is skipped rather than treated as an error.
      if (!name || !type) continue;
      // Overrides are written with a leading slash, but parts are looked up without one:
      // "/ppt/slides/slide1.xml" is stored as "ppt/slides/slide1.xml".
      std::string_view key = *name;
      while (key.starts_with('/')) key.remove_prefix(1);
      // When a name is repeated, the last entry wins; the same holds for extensions below.
      types.overrides.insert_or_assign(std::string(key), std::string(*type));
    } else if (local == "Default") {
      auto ext = el->attribute("Extension");
      auto type = el->attribute("ContentType");
      if (!ext || !type) continue;
      types.defaults.insert_or_assign(ascii_lower(*ext), std::string(*type));
    }
  }
  return types;
}

Result<ContentTypes, PptxParseError> package_parse_content_types(const PartMap& parts,
                                                                 xml::ParseBudget& budget) {
  auto root = package_parse_required_part(parts, kContentTypesPart, budget);
  if (!root) return err(std::move(root).error());
  return content_types_from_tree(*root);
}

std::string content_type_for(const ContentTypes& types, std::string_view part_name) {
  // The exact name is tried first and is case-sensitive, unlike the extension lookup that follows.
  if (auto it = types.overrides.find(std::string(part_name)); it != types.overrides.end()) {
    return it->second;
  }
  const size_t dot = part_name.rfind('.');
  if (dot == std::string_view::npos) return std::string(kFallbackContentType);
  // For "ppt/media/image1.PNG" the key looked up is "png", matching a default declared in any
  // letter case.
  if (auto it = types.defaults.find(ascii_lower(part_name.substr(dot + 1)));
      it != types.defaults.end()) {
    return it->second;
  }
  return std::string(kFallbackContentType);
}

std::vector<model::MediaPart> package_collect_media(std::span<const opc::PackagePart> parts,
                                                    const ContentTypes& types, const model::SharedBytes& archive) {
  std::vector<model::MediaPart> media;
  for (const opc::PackagePart& part : parts) {
    if (!part.name.starts_with(kMediaFolder)) continue;
    // An archived part records only where it is stored, so the archive passed in must be the bytes
    // that the part list was read from.
    model::MediaBytes bytes = part.archived ? model::MediaBytes::archived(archive, part.stored) : part.bytes;
    media.push_back({part.name, content_type_for(types, part.name), std::move(bytes)});
  }
  return media;
}

std::vector<std::string> package_collect_part_paths(std::vector<std::string> listed,
                                                    std::span<const opc::PackagePart> parts,
                                                    std::string_view prefix) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> result;
  for (std::string& path : listed) {
    // The set takes its own copy of the path here, which is why the next line may move the string
    // out.
    if (!seen.insert(path).second) continue;
    result.push_back(std::move(path));
  }
  for (const opc::PackagePart& part : parts) {
    const std::string& name = part.name;
    // The suffix test also keeps out relationship parts in the folder's subfolders, since their
    // names end in ".rels".
    if (!name.starts_with(prefix) || name.size() <= 3 || !name.ends_with(".xml")) continue;
    if (!seen.insert(name).second) continue;
    result.push_back(name);
  }
  return result;
}

}  // namespace qp::parse
