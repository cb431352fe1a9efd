#include "opc/package_writer.h"

#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "opc/package_reader.h"
#include "opc/part_name.h"
#include "opc/zip_archive.h"
#include "opc/zip_entry_reader.h"
#include "opc/zip_format.h"
#include "opc/zip_limits.h"

namespace qp::opc {
namespace {

// True when the local header names the entry exactly as its central record does; a source whose
// two names disagree is not copied, so that every written entry reads back under one name.
bool local_name_matches(const ZipArchive& source, const ZipEntry& entry, const EntryLocation& loc) {
  const uint8_t* h = source.bytes().data() + loc.header_offset;
  const size_t name_len = zipfmt::rd16(h + zipfmt::kLocalNameLength);
  return name_len == entry.raw_name.size() &&
         std::memcmp(h + zipfmt::kLocalHeaderSize, entry.raw_name.data(), name_len) == 0;
}

// True when the entry's content is exactly `bytes`: recorded size first, then the inflated
// content streamed through one buffer and compared chunk by chunk. Any read fault (a CRC-32
// mismatch at the end included) means no match.
bool content_matches(EntryReader& reader, const ZipEntry& entry, std::span<const uint8_t> bytes,
                     std::array<uint8_t, ZIP_COMPARE_CHUNK_BYTES>& buffer) {
  if (entry.uncompressed_size != bytes.size()) return false;
  size_t pos = 0;
  for (;;) {
    auto n = reader.read(buffer);
    if (!n) return false;
    if (*n == 0) return pos == bytes.size();
    if (*n > bytes.size() - pos) return false;
    if (std::memcmp(buffer.data(), bytes.data() + pos, *n) != 0) return false;
    pos += *n;
  }
}

Result<std::vector<uint8_t>, std::string> finish(ZipWriter&& writer) {
  auto out = std::move(writer).finish();
  if (!out) return err("finish: " + out.error().message());
  return std::move(*out);
}

// About the size of an archive of `parts`: room for each entry's headers and for its content,
// content written anew being deflated, so seldom larger. Content left in `source` is copied
// from there when the archive is written over it (`preserving`), and counted with the source.
size_t archive_room(std::span<const PackagePart> parts, std::span<const uint8_t> source, bool preserving) {
  size_t room = (preserving ? source.size() : 0) + 1024;
  for (const PackagePart& part : parts) {
    room += 2 * part.name.size() + 128 + (preserving && part.archived ? 0 : part.content_size());
  }
  return room;
}

// A part's content, inflated from `source` when the part left it there.
Result<PartContent, std::string> content_of(const PackagePart& part, std::span<const uint8_t> source) {
  auto content = opc_part_content_to_read(part, source);
  if (!content) return err(opc_reopen_error(part.name, content.error()));
  return std::move(*content);
}

Result<std::vector<uint8_t>, std::string> write_fresh(std::span<const PackagePart> parts,
                                                      std::span<const uint8_t> source) {
  if (auto st = opc_validate_parts(parts); !st) return err(std::move(st.error()));
  ZipWriter writer;
  writer.reserve(archive_room(parts, source, false));
  for (const PackagePart& part : parts) {
    auto content = content_of(part, source);
    if (!content) return err(std::move(content.error()));
    if (auto st = opc_write_entry(writer, part.name, content->bytes()); !st) return err(std::move(st.error()));
  }
  return finish(std::move(writer));
}

}  // namespace

Status<std::string> opc_validate_parts(std::span<const PackagePart> parts) {
  if (parts.size() > ZIP_MAX_ENTRIES) {
    return err("zip entry count exceeds " + std::to_string(ZIP_MAX_ENTRIES));
  }
  std::unordered_set<std::string> seen;
  seen.reserve(parts.size());
  uint64_t total = 0;
  for (const PackagePart& part : parts) {
    auto normal = opc_normalize_part_name(part.name);
    if (!normal) return err(opc_unsafe_path_message(part.name));
    if (!seen.insert(std::move(*normal)).second) {
      return err("duplicate normalized zip entry path: " + part.name);
    }
    if (part.content_size() > ZIP_MAX_INFLATED_BYTES - total) {
      return err("inflated size exceeds " + std::to_string(ZIP_MAX_INFLATED_BYTES) + " bytes");
    }
    total += part.content_size();
  }
  return Unit{};
}

Status<std::string> opc_write_entry(ZipWriter& archive, std::string_view name,
                                    std::span<const uint8_t> bytes) {
  if (auto st = archive.start_file(name); !st) {
    return err("start_file " + std::string(name) + ": " + st.error().message());
  }
  if (auto st = archive.write_file_data(bytes); !st) {
    return err("write " + std::string(name) + ": " + st.error().message());
  }
  return Unit{};
}

std::string opc_reopen_error(std::string_view name, const ZipError& error) {
  return "reopen " + std::string(name) + ": " + error.message();
}

std::string opc_copy_error(std::string_view name, const ZipError& error) {
  return "copy " + std::string(name) + ": " + error.message();
}

Result<std::vector<uint8_t>, std::string> opc_write_fresh(std::span<const PackagePart> parts) {
  return write_fresh(parts, {});
}

Result<std::vector<uint8_t>, std::string> opc_write_preserving(std::span<const PackagePart> parts,
                                                               std::span<const uint8_t> source) {
  if (auto st = opc_validate_parts(parts); !st) return err(std::move(st.error()));
  auto archive = ZipArchive::open(source);
  if (!archive || archive->entries().size() > ZIP_MAX_ENTRIES) return write_fresh(parts, source);

  // Source entries by name as stored; the first of equal names wins.
  const auto& entries = archive->entries();
  std::unordered_map<std::string_view, size_t> by_name;
  by_name.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) by_name.emplace(entries[i].name, i);

  // Read into before it is compared, so never cleared.
  using CompareBuffer = std::array<uint8_t, ZIP_COMPARE_CHUNK_BYTES>;
  const std::unique_ptr<CompareBuffer> buffer(new CompareBuffer);
  ZipWriter writer;
  writer.reserve(archive_room(parts, source, true));
  for (const PackagePart& part : parts) {
    bool copy = false;
    const ZipEntry* entry = nullptr;
    if (auto it = by_name.find(part.name); it != by_name.end()) {
      entry = &entries[it->second];
      auto reader = EntryReader::open(*archive, *entry);
      copy = reader && !entry->is_directory() && local_name_matches(*archive, *entry, reader->location());
      if (copy && part.archived) {
        // Content left in this very entry is its content: nothing to compare.
        copy = reader->location().header_offset == part.stored.headerOffset;
      }
      if (copy && !part.archived) copy = content_matches(*reader, *entry, part.bytes, *buffer);
    }
    if (!copy) {
      auto content = content_of(part, source);
      if (!content) return err(std::move(content.error()));
      if (auto st = opc_write_entry(writer, part.name, content->bytes()); !st) return err(std::move(st.error()));
      continue;
    }
    auto again = EntryReader::open(*archive, *entry);
    if (!again) return err(opc_reopen_error(part.name, again.error()));
    if (auto st = writer.copy_raw(*archive, *entry, again->location()); !st) {
      return err(opc_copy_error(part.name, st.error()));
    }
  }
  auto out = finish(std::move(writer));
  // Stray bytes after the source's end record stay after ours. They held no end record a reader
  // would take (the source opened through its own), and they keep their distance from the end,
  // after an end record without a comment, so they hold none in the new package either.
  if (out) out->insert(out->end(), archive->trailing().begin(), archive->trailing().end());
  return out;
}

}  // namespace qp::opc
