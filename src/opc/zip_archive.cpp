#include "opc/zip_archive.h"

#include <algorithm>
#include <optional>

#include "opc/entry_name.h"
#include "opc/zip_format.h"

namespace qp::opc {

using namespace zipfmt;

namespace {

// The central directory as the end records describe it.
struct Directory {
  uint64_t entry_count = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  uint64_t end = 0;  // where the central directory must end: the first end record
  uint64_t trailing = 0;  // just after the end record and its comment
};

// The position of the end-of-central-directory record: the last signature within the final
// 22 + 65535 bytes whose comment fits inside the bytes.
std::optional<size_t> find_end_record(std::span<const uint8_t> b) {
  if (b.size() < kEndRecordSize) return std::nullopt;
  const size_t last = b.size() - kEndRecordSize;
  const size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  for (size_t pos = last + 1; pos-- > first;) {
    if (rd32(b.data() + pos) != kEndRecordSig) continue;
    const size_t comment = rd16(b.data() + pos + 20);
    if (pos + kEndRecordSize + comment <= b.size()) return pos;
  }
  return std::nullopt;
}

// Whether the signature of an end record begins anywhere after `eocd`. Other readers take the
// last signature in the final 64 KiB without asking whether its comment fits (Python's zipfile
// even when fewer than 22 bytes follow it, failing then), so such bytes make them read another
// directory, or none, where this reader finds the one before. Only a record that ends the bytes
// exactly is taken first by all of them, whatever its own fields hold.
bool end_record_follows(std::span<const uint8_t> b, size_t eocd) {
  if (eocd + kEndRecordSize == b.size()) return false;
  for (size_t pos = eocd + 1; pos + 4 <= b.size(); ++pos) {
    if (b[pos] == 'P' && rd32(b.data() + pos) == kEndRecordSig) return true;
  }
  return false;
}

Result<Directory, ZipError> read_end_records(std::span<const uint8_t> b) {
  const auto eocd = find_end_record(b);
  if (!eocd) return err(ZipError{ZipErrc::EndRecordMissing});
  if (end_record_follows(b, *eocd)) return err(ZipError{ZipErrc::EndRecordFollowed});
  const uint8_t* e = b.data() + *eocd;
  const uint16_t disk = rd16(e + 4);
  const uint16_t cd_disk = rd16(e + 6);
  const uint16_t disk_entries = rd16(e + 8);
  Directory dir;
  dir.entry_count = rd16(e + 10);
  dir.size = rd32(e + 12);
  dir.offset = rd32(e + 16);
  dir.end = *eocd;
  dir.trailing = *eocd + kEndRecordSize + rd16(e + 20);

  // A ZIP64 locator, when present, sits right before the end record and wins over its fields.
  const Directory own = dir;
  if (*eocd >= kZip64LocatorSize && rd32(e - kZip64LocatorSize) == kZip64LocatorSig) {
    const uint8_t* loc = e - kZip64LocatorSize;
    const uint32_t z64_disk = rd32(loc + 4);
    const uint64_t z64_offset = rd64(loc + 8);
    const uint32_t total_disks = rd32(loc + 16);
    if (z64_disk != 0 || total_disks > 1) return err(ZipError{ZipErrc::MultiDisk});
    const size_t locator_pos = *eocd - kZip64LocatorSize;
    if (z64_offset > locator_pos || locator_pos - z64_offset < kZip64EndRecordSize) {
      return err(ZipError{ZipErrc::Zip64RecordInvalid});
    }
    const uint8_t* z = b.data() + z64_offset;
    if (rd32(z) != kZip64EndRecordSig) return err(ZipError{ZipErrc::Zip64RecordInvalid});
    const uint32_t z_disk = rd32(z + 16);
    const uint32_t z_cd_disk = rd32(z + 20);
    const uint64_t z_disk_entries = rd64(z + 24);
    dir.entry_count = rd64(z + 32);
    dir.size = rd64(z + 40);
    dir.offset = rd64(z + 48);
    dir.end = z64_offset;
    if (z_disk != 0 || z_cd_disk != 0 || z_disk_entries != dir.entry_count) {
      return err(ZipError{ZipErrc::MultiDisk});
    }
    // Each count, size and offset of the end record either defers to the ZIP64 record (all bits
    // set) or equals its value: a reader that keeps to the end record's own fields where they are
    // not deferred must find the same central directory.
    auto agrees = [](uint64_t field, uint64_t deferred, uint64_t z64) { return field == deferred || field == z64; };
    if (!agrees(disk_entries, 0xFFFFu, z_disk_entries) || !agrees(own.entry_count, 0xFFFFu, dir.entry_count) ||
        !agrees(own.size, 0xFFFFFFFFu, dir.size) || !agrees(own.offset, 0xFFFFFFFFu, dir.offset)) {
      return err(ZipError{ZipErrc::EndRecordsDisagree});
    }
  } else if (disk != 0 || cd_disk != 0 || disk_entries != dir.entry_count) {
    return err(ZipError{ZipErrc::MultiDisk});
  }

  if (dir.offset > dir.end || dir.size > dir.end - dir.offset) {
    return err(ZipError{ZipErrc::CentralDirectoryBounds});
  }
  // Every record takes at least the fixed header: a claimed count that cannot fit is refused
  // before anything is allocated for it.
  if (dir.entry_count > dir.size / kCentralHeaderSize) {
    return err(ZipError{ZipErrc::EntryCountMismatch});
  }
  return dir;
}

// Replaces the 32-bit fields that hold 0xFFFFFFFF (and the disk number that holds 0xFFFF) with
// the values of the ZIP64 extra field, which lists them in this order.
Status<ZipError> apply_zip64_extra(ZipEntry& entry, std::span<const uint8_t> extra, uint16_t disk) {
  const bool need_usize = entry.uncompressed_size == 0xFFFFFFFFu;
  const bool need_csize = entry.compressed_size == 0xFFFFFFFFu;
  const bool need_offset = entry.local_header_offset == 0xFFFFFFFFu;
  const bool need_disk = disk == 0xFFFFu;
  if (!need_usize && !need_csize && !need_offset && !need_disk) return Unit{};
  const ExtraField field = find_extra_field(extra, kZip64ExtraId);
  if (field.offset == kNoField) return err(ZipError{ZipErrc::Zip64ExtraInvalid});
  const uint8_t* p = extra.data() + field.offset;
  size_t left = field.size;
  auto take64 = [&](uint64_t& out) {
    if (left < 8) return false;
    out = rd64(p);
    p += 8;
    left -= 8;
    return true;
  };
  if (need_usize && !take64(entry.uncompressed_size)) return err(ZipError{ZipErrc::Zip64ExtraInvalid});
  if (need_csize && !take64(entry.compressed_size)) return err(ZipError{ZipErrc::Zip64ExtraInvalid});
  if (need_offset && !take64(entry.local_header_offset)) {
    return err(ZipError{ZipErrc::Zip64ExtraInvalid});
  }
  if (need_disk) {
    if (left < 4) return err(ZipError{ZipErrc::Zip64ExtraInvalid});
    if (rd32(p) != 0) return err(ZipError{ZipErrc::MultiDisk});
  }
  return Unit{};
}

// Where the entry's stored data ends: past its local header, name, extra field and compressed
// size. None when the local header or the data does not lie whole inside the bytes, which
// `locate_entry` refuses when the entry is read.
std::optional<uint64_t> entry_end(std::span<const uint8_t> b, const ZipEntry& entry) {
  const uint64_t off = entry.local_header_offset;
  if (off > b.size() || b.size() - off < kLocalHeaderSize) return std::nullopt;
  const uint8_t* h = b.data() + off;
  if (rd32(h) != kLocalHeaderSig) return std::nullopt;
  const uint64_t header = kLocalHeaderSize + rd16(h + kLocalNameLength) + rd16(h + kLocalExtraLength);
  if (b.size() - off < header || entry.compressed_size > b.size() - off - header) return std::nullopt;
  return off + header + entry.compressed_size;
}

// Each entry must end before the next one's local header begins (in the order of the bytes),
// and the last before the central directory. Two records that share a local header serve one
// entry's bytes under two names, and an entry whose data holds another's header is read one way
// by a reader that follows the directory and another way by one that walks the local headers;
// Info-ZIP's unzip refuses both as overlapped. Data descriptors are not counted.
Status<ZipError> check_entries_apart(std::span<const uint8_t> b, const std::vector<ZipEntry>& entries,
                                     uint64_t directory) {
  struct Span {
    uint64_t start;
    uint64_t end;
    size_t index;
    bool operator<(const Span& o) const { return start != o.start ? start < o.start : index < o.index; }
  };
  std::vector<Span> spans;
  spans.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (auto end = entry_end(b, entries[i])) spans.push_back({entries[i].local_header_offset, *end, i});
  }
  if (!std::is_sorted(spans.begin(), spans.end())) std::sort(spans.begin(), spans.end());
  for (size_t k = 0; k < spans.size(); ++k) {
    const bool last = k + 1 == spans.size();
    if (spans[k].end <= (last ? directory : spans[k + 1].start)) continue;
    return err(ZipError{ZipErrc::EntriesOverlap, 0, entries[spans[k].index].name,
                        last ? std::string() : entries[spans[k + 1].index].name});
  }
  return Unit{};
}

}  // namespace

bool ZipEntry::is_directory() const {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

Result<ZipArchive, ZipError> ZipArchive::open(std::span<const uint8_t> bytes) {
  auto dir = read_end_records(bytes);
  if (!dir) return err(dir.error());

  ZipArchive archive;
  archive.bytes_ = bytes;
  archive.trailing_ = bytes.subspan(static_cast<size_t>(dir->trailing));
  archive.entries_.reserve(static_cast<size_t>(dir->entry_count));
  size_t pos = static_cast<size_t>(dir->offset);
  const size_t end = static_cast<size_t>(dir->offset + dir->size);
  for (uint64_t i = 0; i < dir->entry_count; ++i) {
    if (end - pos < kCentralHeaderSize) return err(ZipError{ZipErrc::CentralHeaderInvalid});
    const uint8_t* h = bytes.data() + pos;
    if (rd32(h) != kCentralHeaderSig) return err(ZipError{ZipErrc::CentralHeaderInvalid});
    const size_t name_len = rd16(h + 28);
    const size_t extra_len = rd16(h + 30);
    const size_t comment_len = rd16(h + 32);
    const size_t record = kCentralHeaderSize + name_len + extra_len + comment_len;
    if (end - pos < record) return err(ZipError{ZipErrc::CentralHeaderInvalid});

    ZipEntry entry;
    entry.version_made_by = rd16(h + 4);
    entry.version_needed = rd16(h + 6);
    entry.flags = rd16(h + 8);
    entry.method = rd16(h + 10);
    entry.mod_time = rd16(h + kCentralTime);
    entry.mod_date = rd16(h + kCentralDate);
    entry.crc32 = rd32(h + 16);
    entry.compressed_size = rd32(h + 20);
    entry.uncompressed_size = rd32(h + 24);
    const uint16_t disk = rd16(h + 34);
    entry.external_attributes = rd32(h + 38);
    entry.local_header_offset = rd32(h + kCentralLocalOffset);
    entry.raw_name = bytes.subspan(pos + kCentralHeaderSize, name_len);
    entry.name = decode_entry_name(entry.raw_name, (entry.flags & kFlagUtf8) != 0);
    entry.central_offset = pos;
    entry.central_size = record;
    const auto extra = bytes.subspan(pos + kCentralHeaderSize + name_len, extra_len);
    if (auto st = apply_zip64_extra(entry, extra, disk); !st) return err(st.error());
    if (disk != 0 && disk != 0xFFFFu) return err(ZipError{ZipErrc::MultiDisk});

    archive.entries_.push_back(std::move(entry));
    pos += record;
  }
  // The directory's size must hold exactly the counted records. Readers that walk the size
  // instead of the count would list the records past it (and a count wrapped at 16 bits would
  // hide all but a few of them), so the archive is damaged; the first such record is named.
  if (pos != end) {
    const uint8_t* h = bytes.data() + pos;
    if (end - pos < kCentralHeaderSize || rd32(h) != kCentralHeaderSig ||
        end - pos - kCentralHeaderSize < rd16(h + 28)) {
      return err(ZipError{ZipErrc::CentralHeaderInvalid});
    }
    const auto raw_name = bytes.subspan(pos + kCentralHeaderSize, rd16(h + 28));
    return err(ZipError{ZipErrc::UncountedRecord, 0, decode_entry_name(raw_name, (rd16(h + 8) & kFlagUtf8) != 0)});
  }
  if (auto st = check_entries_apart(bytes, archive.entries_, dir->offset); !st) return err(st.error());
  return archive;
}

Result<EntryLocation, ZipError> locate_entry(const ZipArchive& archive, const ZipEntry& entry) {
  const auto b = archive.bytes();
  const uint64_t off = entry.local_header_offset;
  if (off > b.size() || b.size() - off < kLocalHeaderSize) {
    return err(ZipError{ZipErrc::LocalHeaderInvalid});
  }
  const uint8_t* h = b.data() + off;
  if (rd32(h) != kLocalHeaderSig) return err(ZipError{ZipErrc::LocalHeaderInvalid});
  EntryLocation loc;
  loc.header_offset = static_cast<size_t>(off);
  loc.local_flags = rd16(h + kLocalFlags);
  loc.header_size = kLocalHeaderSize + rd16(h + kLocalNameLength) + rd16(h + kLocalExtraLength);
  if (b.size() - off < loc.header_size) return err(ZipError{ZipErrc::LocalHeaderInvalid});
  // A reader that takes names from the local headers (a streaming reader, or Python's zipfile,
  // which refuses the entry) must meet the same name: the same bytes, and under a UTF-8 flag
  // that does not change what they spell.
  const auto local_name = b.subspan(loc.header_offset + kLocalHeaderSize, rd16(h + kLocalNameLength));
  const bool local_utf8 = (loc.local_flags & kFlagUtf8) != 0;
  if (!std::ranges::equal(local_name, entry.raw_name) ||
      (local_utf8 != ((entry.flags & kFlagUtf8) != 0) && decode_entry_name(local_name, local_utf8) != entry.name)) {
    return err(ZipError{ZipErrc::LocalNameDiffers, 0, entry.name, decode_entry_name(local_name, local_utf8)});
  }

  const uint16_t any_flags = static_cast<uint16_t>(entry.flags | loc.local_flags);
  if ((any_flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || entry.method == kMethodAes) {
    return err(ZipError{ZipErrc::Encrypted});
  }
  if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
    return err(ZipError{ZipErrc::UnsupportedMethod, entry.method});
  }

  loc.data_offset = loc.header_offset + loc.header_size;
  if (entry.compressed_size > b.size() - loc.data_offset) {
    return err(ZipError{ZipErrc::EntryDataBounds});
  }
  loc.data_size = static_cast<size_t>(entry.compressed_size);
  return loc;
}

}  // namespace qp::opc
