// ZipWriter: builds a ZIP archive in one growing byte vector. Entries are either written anew
// (DEFLATE by libdeflate at its fastest level, dated 1980-01-01 00:00:00, made by Unix with mode
// 0644, sizes and CRC-32 in the local header, no data descriptor, no extra field) or copied raw
// from a source archive: the source's local header, stored data, data descriptor and central
// record are carried over unchanged, except that the header offset is updated and a DOS date or
// time that names no real moment becomes 1980-01-01 00:00:00. The output never uses ZIP64
// records of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "opc/zip_archive.h"
#include "opc/zip_error.h"

struct libdeflate_compressor;

namespace qp::opc {

class ZipWriter {
 public:
  // Begins a new entry named by `name`'s bytes; the language-encoding flag is set when a byte is
  // above 0x7F. Its content follows with `write_file_data`.
  Status<ZipError> start_file(std::string_view name);
  // Compresses the whole content of the started entry and completes its headers.
  Status<ZipError> write_file_data(std::span<const uint8_t> bytes);

  // Copies `entry` of `source` without inflating it; `loc` is its checked location.
  Status<ZipError> copy_raw(const ZipArchive& source, const ZipEntry& entry, const EntryLocation& loc);

  // Makes room for an archive of about `bytes` bytes, so that the output is not copied as it
  // grows (a large vector doubling holds the old bytes and the new room at once). Room never
  // written is never touched.
  void reserve(size_t bytes) { out_.reserve(bytes); }

  // Appends the central directory and the end record, and hands over the archive bytes.
  Result<std::vector<uint8_t>, ZipError> finish() &&;

 private:
  struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const;
  };
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor_;  // made at the first entry
  // Where the compressor writes an entry's data, as large as the largest entry's worst case so far.
  std::unique_ptr<uint8_t[]> room_;
  size_t room_size_ = 0;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> central_;
  uint64_t count_ = 0;
  bool pending_ = false;       // an entry was started and its data not yet written
  size_t pending_header_ = 0;  // where the started entry's local header begins
};

}  // namespace qp::opc
