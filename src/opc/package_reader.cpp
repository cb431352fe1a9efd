#include "opc/package_reader.h"

#include <unordered_set>

#include "opc/part_name.h"
#include "opc/zip_archive.h"
#include "opc/zip_entry_reader.h"
#include "opc/zip_limits.h"

namespace qp::opc {

Result<std::vector<PackagePart>, std::string> opc_read_archive(std::span<const uint8_t> bytes) {
  auto archive = ZipArchive::open(bytes);
  if (!archive) return err("bad zip: " + archive.error().message());

  const auto& entries = archive->entries();
  if (entries.size() > ZIP_MAX_ENTRIES) {
    return err("zip entry count exceeds " + std::to_string(ZIP_MAX_ENTRIES));
  }

  std::vector<PackagePart> parts;
  parts.reserve(entries.size());
  std::unordered_set<std::string> seen;
  uint64_t total = 0;
  for (const ZipEntry& entry : entries) {
    auto reader = EntryReader::open(*archive, entry);
    if (!reader) return err("bad zip entry: " + reader.error().message());
    if (entry.is_directory()) continue;

    auto normal = opc_normalize_part_name(entry.name);
    if (!normal) return err("unsafe zip entry path: " + entry.name);
    if (!seen.insert(std::move(*normal)).second) {
      return err("duplicate normalized zip entry path: " + entry.name);
    }

    // One byte past what is left tells "exactly at the limit" from "over it" without inflating
    // any further.
    const uint64_t remaining = ZIP_MAX_INFLATED_BYTES - total;
    auto content = read_entry_bounded(*reader, entry, remaining + 1);
    if (!content) return err("read failed for " + entry.name + ": " + content.error().message());
    if (content->size() > remaining) {
      return err("inflated size exceeds " + std::to_string(ZIP_MAX_INFLATED_BYTES) + " bytes");
    }
    total += content->size();
    parts.push_back(PackagePart{entry.name, std::move(*content)});
  }
  return parts;
}

}  // namespace qp::opc
