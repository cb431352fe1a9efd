/*
 * Turns archive bytes into a checked list of parts and later gives a part's content back from the
 * same bytes. `opc_read_archive` walks the entries in directory order and, for each file, either
 * keeps the inflated content or records only where it lies. `opc_release_part_bytes` makes that
 * second choice afterwards for parts already held. Both fill `PackagePart::stored`, which the two
 * content functions read, so these must be given the archive the offsets were taken from.
 */
#include "opc/package_reader.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "opc/part_name.h"
#include "opc/zip_archive.h"
#include "opc/zip_entry_reader.h"
#include "opc/zip_limits.h"

namespace qp::opc {

Result<std::vector<PackagePart>, std::string> opc_read_archive(std::span<const uint8_t> bytes,
                                                               const std::function<bool(std::string_view)>& leave) {
  if (bytes.size() > ZIP_MAX_ARCHIVE_BYTES) {
    return err("zip archive exceeds " + std::to_string(ZIP_MAX_ARCHIVE_BYTES) + " bytes");
  }
  auto archive = ZipArchive::open(bytes);
  if (!archive) return err("bad zip: " + archive.error().message());

  const auto& entries = archive->entries();
  if (entries.size() > ZIP_MAX_ENTRIES) {
    return err("zip entry count exceeds " + std::to_string(ZIP_MAX_ENTRIES));
  }

  std::vector<PackagePart> parts;
  // The entry count was capped just above, so this reservation is bounded too.
  parts.reserve(entries.size());
  std::unordered_set<std::string> seen;
  uint64_t total = 0;
  for (const ZipEntry& entry : entries) {
    auto reader = EntryReader::open(*archive, entry);
    if (!reader) return err("bad zip entry: " + reader.error().message());
    // Before the directory test: a reader that cuts the name at a NUL may see a file here.
    if (opc_name_has_control(entry.name)) return err(opc_unsafe_path_message(entry.name));
    // Directory entries never reach `seen`, so a directory "a/" and a file "a" do not clash.
    if (entry.is_directory()) continue;

    auto normal = opc_normalize_part_name(entry.name);
    if (!normal) return err(opc_unsafe_path_message(entry.name));
    // The set holds the normal form, so "A.xml" and "a.xml" collide; the message shows the name as
    // stored.
    if (!seen.insert(std::move(*normal)).second) {
      return err("duplicate normalized zip entry path: " + entry.name);
    }

    // Cannot wrap: both branches below refuse content larger than `remaining` before adding to
    // `total`, so `total` stays within the limit.
    const uint64_t remaining = ZIP_MAX_INFLATED_BYTES - total;
    if (leave && leave(entry.name)) {
      if (entry.uncompressed_size > remaining) {
        return err("inflated size exceeds " + std::to_string(ZIP_MAX_INFLATED_BYTES) + " bytes");
      }
      // Read through once, as every entry is, so that a damaged one refuses the archive here;
      // only where its content lies is kept.
      if (auto checked = reader->check_through(); !checked) {
        return err("read failed for " + entry.name + ": " + checked.error().message());
      }
      total += entry.uncompressed_size;
      const EntryLocation& loc = reader->location();
      PackagePart part;
      part.name = entry.name;
      // `bytes` stays empty from here on; `content_size()` answers from `stored.size`.
      part.archived = true;
      part.stored = StoredContent{loc.header_offset, loc.data_offset, loc.data_size, entry.uncompressed_size,
                                  entry.crc32, entry.method};
      parts.push_back(std::move(part));
      continue;
    }
    // One byte past what is left tells "exactly at the limit" from "over it" without inflating
    // any further.
    auto content = read_entry_bounded(*reader, entry, remaining + 1);
    if (!content) return err("read failed for " + entry.name + ": " + content.error().message());
    // With 536870000 bytes already counted, 912 remain: content of 912 bytes passes, and 913
    // refuses the archive.
    if (content->size() > remaining) {
      return err("inflated size exceeds " + std::to_string(ZIP_MAX_INFLATED_BYTES) + " bytes");
    }
    total += content->size();
    parts.push_back(PackagePart{entry.name, std::move(*content)});
  }
  return parts;
}

void opc_release_part_bytes(std::vector<PackagePart>& parts, std::span<const uint8_t> archive,
                            ReleasedParts trust) {
  auto zip = ZipArchive::open(archive);
  // Releasing only saves memory, so an archive that does not open leaves every part holding its
  // bytes.
  if (!zip) return;
  // The keys are views of the names inside `zip`, which must outlive the map. `emplace` keeps the
  // first of equal names.
  std::unordered_map<std::string_view, const ZipEntry*> by_name;
  by_name.reserve(zip->entries().size());
  for (const ZipEntry& entry : zip->entries()) by_name.emplace(entry.name, &entry);
  for (PackagePart& part : parts) {
    // Such a part has no bytes to compare and already has its record, so a repeated call leaves it
    // alone.
    if (part.archived) continue;
    auto found = by_name.find(part.name);
    if (found == by_name.end()) continue;
    const ZipEntry& entry = *found->second;
    auto loc = locate_entry(*zip, entry);
    // The cheap size test comes first, so the CRC-32 is computed only for bytes of the right
    // length.
    if (!loc || entry.uncompressed_size != part.bytes.size() ||
        (trust == ReleasedParts::Checked &&
         entry.crc32 != libdeflate_crc32(0, part.bytes.data(), part.bytes.size()))) {
      continue;
    }
    part.stored = StoredContent{loc->header_offset, loc->data_offset, loc->data_size,
                                entry.uncompressed_size, entry.crc32, entry.method};
    part.archived = true;
    // Swapping with an empty temporary frees the allocation; `clear()` would keep its capacity.
    std::vector<uint8_t>().swap(part.bytes);
  }
}

Result<PartContent, ZipError> opc_part_content(const PackagePart& part, std::span<const uint8_t> archive) {
  // A borrowed view: the part must outlive the result, and its `bytes` must not change meanwhile.
  if (!part.archived) return PartContent(std::span<const uint8_t>(part.bytes));
  auto content = read_stored_content(archive, part.stored);
  if (!content) return err(content.error());
  return PartContent(std::move(*content));
}

Result<PartContent, ZipError> opc_part_content_to_read(const PackagePart& part, std::span<const uint8_t> archive) {
  if (!part.archived) return PartContent(std::span<const uint8_t>(part.bytes));
  // Content as recorded inflates at once; any other is read again by `opc_part_content`, which
  // names its fault.
  if (auto reader = EntryReader::open_stored(archive, part.stored)) {
    const size_t size = static_cast<size_t>(part.stored.size);
    // `new uint8_t[n]` without an initialiser leaves the bytes unset, which a vector would zero
    // first. Empty content still gets one byte of room, viewed with length 0.
    std::unique_ptr<uint8_t[]> room(new uint8_t[std::max<size_t>(size, 1)]);
    // On failure the room is freed at the end of this block, before the fallback allocates its
    // own.
    if (reader->read_whole(std::span<uint8_t>(room.get(), size))) return PartContent(std::move(room), size);
  }
  return opc_part_content(part, archive);
}

}  // namespace qp::opc
