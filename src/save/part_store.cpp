/*
 * Keeps the parts of a package during a save in layers: the source parts stay as given, new bytes
 * for a source name go into a map of rewritten parts, and other names go into a list of added
 * parts. A read takes the rewritten bytes first, then the added ones, then the source, inflating
 * an archived part on first use. The remaining functions build part paths, relative targets and
 * qualified names, and set one override in the content types by parsing, editing and putting the
 * part back through the store.
 */
#include "opc/package_reader.h"
#include "save/element_edit.h"
#include "save/save_services.h"
#include "xml/reader.h"
#include "xml/serializer.h"

namespace qp::save {

PartStore::PartStore(std::span<const opc::PackagePart> source_parts, std::span<const uint8_t> archive_bytes)
    : source(source_parts), archive(archive_bytes) {}

const opc::PackagePart* source_part_named(std::span<const opc::PackagePart> parts, std::string_view name) {
  for (const opc::PackagePart& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

namespace {

// The place among the added parts of the one the save added under `name`; their number when
// it added none.
size_t added_index(const PartStore& store, std::string_view name) {
  size_t i = 0;
  while (i < store.addedParts.size() && store.addedParts[i].name != name) ++i;
  return i;
}

}  // namespace

// Scans for the first sixteen lookups, then builds a map on the seventeenth and uses it from there
// on. The counter and the map change through a const store, so a lookup is not free of side
// effects. An empty source skips the scan and ends at the null return.
const opc::PackagePart* part_store_source_part(const PartStore& store, std::string_view name) {
  // Lookups a save makes whatever it changed, before the names are indexed.
  constexpr size_t kScannedLookups = 16;
  if (store.sourceIndex.empty() && store.sourceLookups < kScannedLookups && !store.source.empty()) {
    ++store.sourceLookups;
    return source_part_named(store.source, name);
  }
  if (store.sourceIndex.empty()) {
    store.sourceIndex.reserve(store.source.size());
    // The first part of a name is the one a scan finds.
    for (const opc::PackagePart& part : store.source) store.sourceIndex.emplace(part.name, &part);
  }
  auto it = store.sourceIndex.find(name);
  return it == store.sourceIndex.end() ? nullptr : it->second;
}

bool part_store_is_source(const PartStore& store, std::string_view name) {
  return part_store_source_part(store, name) != nullptr;
}

// The source decides where the bytes go, so a name put here lands in one of the two collections
// and not in both. Source parts themselves are not touched, and part_store_source_bytes still
// gives the old content afterwards.
void part_store_put(PartStore& store, std::string_view name, std::vector<uint8_t> bytes) {
  if (part_store_is_source(store, name)) {
    auto it = store.rewrittenParts.find(name);
    if (it != store.rewrittenParts.end()) {
      it->second = std::move(bytes);
    } else {
      store.rewrittenParts.emplace(std::string(name), std::move(bytes));
    }
    return;
  }
  // A second put under an added name replaces the bytes in place, so the part keeps its position
  // in the list, which is the order assemble writes added parts in.
  if (const size_t i = added_index(store, name); i < store.addedParts.size()) {
    store.addedParts[i].bytes = std::move(bytes);
    return;
  }
  store.addedParts.push_back(opc::PackagePart{std::string(name), std::move(bytes)});
}

// Gives the newest content of a part. The pointer leads into the store, so use it before the next
// put: a put under the same name replaces the bytes behind it.
const std::vector<uint8_t>* part_store_get(const PartStore& store, std::string_view name) {
  if (auto it = store.rewrittenParts.find(name); it != store.rewrittenParts.end()) return &it->second;
  if (const size_t i = added_index(store, name); i < store.addedParts.size()) return &store.addedParts[i].bytes;
  return part_store_source_bytes(store, name);
}

// Ignores any rewrite. Null means either that the source has no such part or that its archived
// content could not be read; callers can't tell the two apart here.
const std::vector<uint8_t>* part_store_source_bytes(const PartStore& store, std::string_view name) {
  const opc::PackagePart* part = part_store_source_part(store, name);
  if (!part) return nullptr;
  if (!part->archived) return &part->bytes;
  if (auto it = store.inflatedSource.find(name); it != store.inflatedSource.end()) return &it->second;
  auto content = opc::opc_part_content(*part, store.archive);
  if (!content) return nullptr;
  // Caching the inflated bytes gives the returned pointer an owner and spares a second inflation.
  // A failed read is not cached, so the next call tries again.
  return &store.inflatedSource.emplace(std::string(name), std::move(*content).take()).first->second;
}

// Has three outcomes: an empty optional when the store yields no bytes, an error when the bytes
// don't parse, and otherwise the tree. Callers must test both the result and the optional inside
// it.
Result<std::optional<xml::XmlElement>, PptxParseError> part_store_parse(const PartStore& store,
                                                                        std::string_view name,
                                                                        xml::ParseBudget& budget) {
  const std::vector<uint8_t>* bytes = part_store_get(store, name);
  if (!bytes) return std::optional<xml::XmlElement>();
  auto parsed = xml::xml_parse_part(std::span<const uint8_t>(*bytes), name, budget);
  if (!parsed.ok()) return err(std::move(parsed).error());
  return std::optional<xml::XmlElement>(std::move(parsed).value());
}

bool part_store_contains(const PartStore& store, std::string_view name) {
  return part_store_is_source(store, name) || added_index(store, name) < store.addedParts.size();
}

// Only an added part can be taken back; for a source name this does nothing.
void part_store_remove_added(PartStore& store, std::string_view name) {
  if (const size_t i = added_index(store, name); i < store.addedParts.size()) {
    store.addedParts.erase(store.addedParts.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// "ppt/slides/slide1.xml" gives "ppt/slides/_rels/slide1.xml.rels". An empty name, which stands
// for the package itself, gives "_rels/.rels".
std::string rels_part_name(std::string_view part_name) {
  size_t slash = part_name.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part_name) + ".rels";
  return std::string(part_name.substr(0, slash)) + "/_rels/" +
         std::string(part_name.substr(slash + 1)) + ".rels";
}

namespace {

// Returns at least one segment, an empty one for an empty path; relative_target subtracts one from
// the count and relies on that. The views point into `path`.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      segments.push_back(path.substr(start));
      return segments;
    }
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

// From "ppt/slides/slide1.xml" to "ppt/slideLayouts/slideLayout2.xml" one directory is shared, one
// is left to climb, and the result is "../slideLayouts/slideLayout2.xml". Only directories are
// compared, so the file name is kept even when both parts are the same.
std::string relative_target(std::string_view source_part, std::string_view target_part) {
  std::vector<std::string_view> source = split_path(source_part);
  std::vector<std::string_view> target = split_path(target_part);
  size_t source_dirs = source.size() - 1;
  size_t target_dirs = target.size() - 1;
  size_t common = 0;
  while (common < source_dirs && common < target_dirs && source[common] == target[common]) ++common;
  std::string out;
  for (size_t i = common; i < source_dirs; ++i) out += "../";
  for (size_t i = common; i < target.size(); ++i) {
    if (i > common) out += '/';
    out += target[i];
  }
  return out;
}

std::vector<uint8_t> xml_part_bytes(const xml::XmlElement& root) {
  std::string text = xml::xml_serialize_part(root);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  return std::vector<uint8_t>(bytes, bytes + text.size());  // one block copy
}

std::string qualified_name(std::string_view prefix, std::string_view local) {
  if (prefix.empty()) return std::string(local);
  std::string name;
  name.reserve(prefix.size() + 1 + local.size());
  name.append(prefix).append(":").append(local);
  return name;
}

// Compares without building the joined name. The length test comes first: it keeps the index of
// the colon in range and the prefix and local name from overlapping.
bool is_qualified_name(std::string_view name, std::string_view prefix, std::string_view local) {
  if (prefix.empty()) return name == local;
  return name.size() == prefix.size() + 1 + local.size() && name.starts_with(prefix) && name[prefix.size()] == ':' &&
         name.ends_with(local);
}

Status<PptxParseError> content_types_set_override(PartStore& store, std::string_view part_name,
                                                  std::string_view content_type,
                                                  xml::ParseBudget& budget) {
  auto parsed = part_store_parse(store, kContentTypesPartName, budget);
  if (!parsed.ok()) return err(std::move(parsed).error());
  if (!*parsed) return err(PptxParseError::missing_part(std::string(kContentTypesPartName)));
  xml::XmlElement root = std::move(**parsed);

  // Content types name parts with a leading slash, while the store's names have none.
  std::string wanted = "/" + std::string(part_name);
  for (xml::XmlNode& node : root.children) {
    xml::XmlElement* child = node.element();
    if (!child || child->local_name() != "Override") continue;
    if (child->attribute("PartName") == std::optional<std::string_view>(wanted)) {
      child->set_attribute("ContentType", content_type);
      part_store_put(store, kContentTypesPartName, xml_part_bytes(root));
      return Unit{};
    }
  }
  // The new element takes the root's own prefix, so it lands in the same namespace as its
  // siblings.
  root.children.emplace_back(xml::XmlElement(qualified_name(element_prefix(root), "Override"))
                                 .with_attribute("ContentType", content_type)
                                 .with_attribute_string("PartName", std::move(wanted)));
  part_store_put(store, kContentTypesPartName, xml_part_bytes(root));
  return Unit{};
}

}  // namespace qp::save
