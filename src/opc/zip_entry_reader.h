// EntryReader: streams the content of one archive entry, inflating DEFLATE data through zlib or
// passing stored data through. The content is checked as it goes: it may never grow past the
// size the central directory records, and at its end its length and CRC-32 must match the
// record. A fault is reported by the read that meets it, so a caller that stops early reads no
// further than it asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "opc/package_part.h"
#include "opc/zip_archive.h"
#include "opc/zip_error.h"

struct z_stream_s;

namespace qp::opc {

class EntryReader {
 public:
  // Locates the entry (see `locate_entry`) and prepares to read its content.
  static Result<EntryReader, ZipError> open(const ZipArchive& archive, const ZipEntry& entry);
  // Prepares to read a part's content left in `archive` (the bytes it was read from).
  static Result<EntryReader, ZipError> open_stored(std::span<const uint8_t> archive, const StoredContent& stored);

  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // Fills the front of `out` with the next bytes of the content and returns how many; at least
  // one unless the content has ended, when it returns 0 after the size and CRC-32 checks pass.
  Result<size_t, ZipError> read(std::span<uint8_t> out);

  // The whole content at once into `out`, which holds exactly the recorded size: DEFLATE data
  // inflated in one call, several times faster than reading it piece by piece. True when that
  // gives the recorded content (its length and CRC-32 checked), and the reader has then ended;
  // false, for any fault, with the reader as it was, so that reading it names the fault. Only
  // for a reader that has not read yet.
  bool read_whole(std::span<uint8_t> out);
  // Reads the content to its end without keeping it, with the checks of `read`.
  Status<ZipError> check_through();

  const EntryLocation& location() const { return loc_; }

 private:
  struct ZStreamDeleter {
    void operator()(z_stream_s* z) const;
  };

  EntryReader() = default;
  // Sets up the checksum and, for DEFLATE data, the inflater.
  Status<ZipError> start();
  Result<size_t, ZipError> produced(std::span<const uint8_t> bytes);
  Status<ZipError> finish();

  std::span<const uint8_t> data_;  // the stored data
  EntryLocation loc_;
  uint16_t method_ = 0;
  uint32_t expected_crc_ = 0;
  uint64_t expected_size_ = 0;
  uint64_t consumed_ = 0;  // stored data taken so far
  uint64_t total_ = 0;     // content bytes produced so far
  uint32_t crc_ = 0;
  bool done_ = false;
  bool stream_ended_ = false;
  std::unique_ptr<z_stream_s, ZStreamDeleter> z_;
};

// The content of a part left in `archive` (see `EntryReader::open_stored`), checked as `read`
// checks it.
Result<std::vector<uint8_t>, ZipError> read_stored_content(std::span<const uint8_t> archive,
                                                           const StoredContent& stored);

// Reads the entry's content to its end, but never more than `max_bytes` bytes: when the content
// is longer, the result holds exactly `max_bytes` bytes and the rest is never inflated. The
// buffer grows with the content, so a size recorded in the archive cannot reserve memory beyond
// what the compressed data can produce.
Result<std::vector<uint8_t>, ZipError> read_entry_bounded(EntryReader& reader, const ZipEntry& entry,
                                                          uint64_t max_bytes);

}  // namespace qp::opc
