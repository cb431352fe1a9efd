// ZipArchive: a ZIP archive read in memory over borrowed bytes. Opening finds the end of central
// directory record (searching back over an archive comment of up to 64 KiB), follows a ZIP64
// locator to the ZIP64 end record when there is one, and reads every central-directory record,
// taking sizes and offsets from ZIP64 extra fields where the 32-bit fields defer to them. The
// bytes are never copied: the archive and its entries point into them, so they must outlive it.
//
// Entry contents are read through `EntryReader` (zip_entry_reader.h); `locate_entry` checks an
// entry's local header and finds its stored data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "opc/zip_error.h"

namespace qp::opc {

// One central-directory record.
struct ZipEntry {
  std::string name;                   // decoded: UTF-8 when flag bit 11 is set, else code page 437
  std::span<const uint8_t> raw_name;  // the name's bytes as stored
  uint16_t version_made_by = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;  // general-purpose bit flags of the central record
  uint16_t method = 0;
  uint16_t mod_time = 0;  // DOS time
  uint16_t mod_date = 0;  // DOS date
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;
  uint32_t external_attributes = 0;
  size_t central_offset = 0;  // where the record starts in the archive bytes
  size_t central_size = 0;    // the record's length: fixed part, name, extra field, comment

  // A name that ends with '/' or '\' marks a directory.
  bool is_directory() const;
};

class ZipArchive {
 public:
  // Reads the end records and the whole central directory. Fails when the bytes are not a
  // single-disk ZIP archive whose central directory lies inside them, when the bytes after the end
  // record hold its signature again (other readers would take that one), when the end record and
  // the ZIP64 record disagree, when the directory's size holds other than its counted records, or
  // when an entry's local header and data run into the next entry's or into the central directory.
  static Result<ZipArchive, ZipError> open(std::span<const uint8_t> bytes);

  std::span<const uint8_t> bytes() const { return bytes_; }
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The bytes after the end record and its comment (at most 65535, what the search for the end
  // record passes over); empty in a well-formed archive.
  std::span<const uint8_t> trailing() const { return trailing_; }

 private:
  std::span<const uint8_t> bytes_;
  std::span<const uint8_t> trailing_;
  std::vector<ZipEntry> entries_;
};

// Where an entry's local header and stored data lie, checked against the archive bytes.
struct EntryLocation {
  size_t header_offset = 0;
  size_t header_size = 0;  // fixed part, name and extra field
  uint16_t local_flags = 0;
  size_t data_offset = 0;  // the first byte of the stored (compressed) data
  size_t data_size = 0;    // the entry's compressed size
};

// Checks the entry's local header (which must name the entry as its central record does) and the
// bounds of its stored data. Refuses encrypted entries and compression methods other than stored
// and DEFLATE.
Result<EntryLocation, ZipError> locate_entry(const ZipArchive& archive, const ZipEntry& entry);

}  // namespace qp::opc
