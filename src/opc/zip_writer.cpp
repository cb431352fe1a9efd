#include "opc/zip_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "opc/zip_format.h"

namespace qp::opc {

using namespace zipfmt;

void ZipWriter::FreeCompressor::operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }

namespace {

constexpr uint16_t kVersionNeeded = 20;                  // 2.0: DEFLATE
constexpr uint16_t kVersionMadeBy = (3u << 8) | 20u;     // Unix, 2.0
constexpr uint32_t kExternalAttributes = 0x81A40000u;    // regular file, mode 0644
// libdeflate's fastest level: on the corpus's XML parts it deflates 2.3 times as fast as zlib's
// level 6, and writes 4.5% more bytes (25.9% of the content against 24.8%).
constexpr int kDeflateLevel = 1;
constexpr uint64_t k32BitLimit = 0xFFFFFFFFu;

// The data descriptor that follows the stored data of an entry with flag bit 3, as found in the
// source: with or without its signature, with 32- or 64-bit sizes. Its CRC and sizes must equal
// the central record's; a descriptor that does not is rebuilt in the standard form.
std::vector<uint8_t> data_descriptor(std::span<const uint8_t> src, size_t pos, const ZipEntry& e,
                                     bool zip64_local) {
  const bool fits32 = e.compressed_size <= k32BitLimit && e.uncompressed_size <= k32BitLimit;
  for (int with_sig = 1; with_sig >= 0; --with_sig) {
    for (int wide = 0; wide <= 1; ++wide) {
      if (!wide && !fits32) continue;
      const size_t len = (with_sig ? 4 : 0) + 4 + (wide ? 16 : 8);
      if (pos > src.size() || src.size() - pos < len) continue;
      const uint8_t* p = src.data() + pos;
      if (with_sig && rd32(p) != kDataDescriptorSig) continue;
      p += with_sig ? 4 : 0;
      if (rd32(p) != e.crc32) continue;
      const uint64_t csize = wide ? rd64(p + 4) : rd32(p + 4);
      const uint64_t usize = wide ? rd64(p + 12) : rd32(p + 8);
      if (csize != e.compressed_size || usize != e.uncompressed_size) continue;
      return {src.begin() + static_cast<ptrdiff_t>(pos), src.begin() + static_cast<ptrdiff_t>(pos + len)};
    }
  }
  std::vector<uint8_t> d;
  put32(d, kDataDescriptorSig);
  put32(d, e.crc32);
  if (zip64_local || !fits32) {
    put64(d, e.compressed_size);
    put64(d, e.uncompressed_size);
  } else {
    put32(d, static_cast<uint32_t>(e.compressed_size));
    put32(d, static_cast<uint32_t>(e.uncompressed_size));
  }
  return d;
}

void fix_datetime(uint8_t* date, uint8_t* time) {
  if (dos_datetime_valid(rd16(date), rd16(time))) return;
  wr16(date, kDosEpochDate);
  wr16(time, kDosEpochTime);
}

}  // namespace

Status<ZipError> ZipWriter::start_file(std::string_view name) {
  if (pending_) return err(ZipError{ZipErrc::EntryPending});
  if (name.size() > 0xFFFF) return err(ZipError{ZipErrc::NameTooLong});
  if (out_.size() > k32BitLimit) return err(ZipError{ZipErrc::ArchiveTooLarge});
  bool high = false;
  for (char c : name) high = high || static_cast<unsigned char>(c) > 0x7F;
  pending_header_ = out_.size();
  put32(out_, kLocalHeaderSig);
  put16(out_, kVersionNeeded);
  put16(out_, high ? kFlagUtf8 : 0);
  put16(out_, kMethodDeflate);
  put16(out_, kDosEpochTime);
  put16(out_, kDosEpochDate);
  put32(out_, 0);  // CRC-32, compressed and uncompressed sizes: filled in once written
  put32(out_, 0);
  put32(out_, 0);
  put16(out_, static_cast<uint16_t>(name.size()));
  put16(out_, 0);
  out_.insert(out_.end(), name.begin(), name.end());
  pending_ = true;
  return Unit{};
}

Status<ZipError> ZipWriter::write_file_data(std::span<const uint8_t> bytes) {
  if (!pending_) return err(ZipError{ZipErrc::EntryPending});
  pending_ = false;
  const uint32_t crc = libdeflate_crc32(0, bytes.data(), bytes.size());

  if (!compressor_) {
    compressor_.reset(libdeflate_alloc_compressor(kDeflateLevel));
    if (!compressor_) {
      out_.resize(pending_header_);
      return err(ZipError{ZipErrc::OutOfMemory});
    }
  }
  // One call over the whole content into room for its worst case, which the compressor never
  // exceeds (a 0 result means the room was short, so the entry fails rather than truncates). The
  // room is the writer's own, kept for the next entry and never cleared: only the bytes the
  // compressor wrote are copied into the archive.
  const size_t bound = libdeflate_deflate_compress_bound(compressor_.get(), bytes.size());
  if (bound > room_size_) {
    room_.reset();
    room_.reset(new uint8_t[bound]);
    room_size_ = bound;
  }
  const size_t written = libdeflate_deflate_compress(compressor_.get(), bytes.data(), bytes.size(), room_.get(), bound);
  if (written == 0) {
    out_.resize(pending_header_);
    return err(ZipError{ZipErrc::CompressionFailed});
  }
  const size_t used = out_.size() + written;
  const uint64_t csize = written;
  if (csize > k32BitLimit || bytes.size() > k32BitLimit || used > k32BitLimit) {
    out_.resize(pending_header_);
    return err(ZipError{ZipErrc::ArchiveTooLarge});
  }
  out_.insert(out_.end(), room_.get(), room_.get() + written);

  uint8_t* h = out_.data() + pending_header_;
  wr32(h + 14, crc);
  wr32(h + 18, static_cast<uint32_t>(csize));
  wr32(h + 22, static_cast<uint32_t>(bytes.size()));

  const size_t name_len = rd16(h + kLocalNameLength);
  put32(central_, kCentralHeaderSig);
  put16(central_, kVersionMadeBy);
  central_.insert(central_.end(), h + 4, h + 28);  // version needed through name length
  put16(central_, 0);                              // extra field length
  put16(central_, 0);                              // comment length
  put16(central_, 0);                              // disk number start
  put16(central_, 0);                              // internal attributes
  put32(central_, kExternalAttributes);
  put32(central_, static_cast<uint32_t>(pending_header_));
  central_.insert(central_.end(), h + kLocalHeaderSize, h + kLocalHeaderSize + name_len);
  ++count_;
  return Unit{};
}

Status<ZipError> ZipWriter::copy_raw(const ZipArchive& source, const ZipEntry& entry,
                                     const EntryLocation& loc) {
  if (pending_) return err(ZipError{ZipErrc::EntryPending});
  const auto src = source.bytes();
  const uint64_t offset = out_.size();

  // Where the new offset goes in the central record: the 32-bit field, or the ZIP64 extra field
  // when the source deferred the offset to it.
  std::vector<uint8_t> central(src.begin() + static_cast<ptrdiff_t>(entry.central_offset),
                               src.begin() + static_cast<ptrdiff_t>(entry.central_offset + entry.central_size));
  if (rd32(central.data() + kCentralLocalOffset) == 0xFFFFFFFFu) {
    const size_t name_len = rd16(central.data() + 28);
    const size_t extra_len = rd16(central.data() + 30);
    const auto extra = std::span<uint8_t>(central).subspan(kCentralHeaderSize + name_len, extra_len);
    const ExtraField f = find_extra_field(extra, kZip64ExtraId);
    size_t at = f.offset;
    if (at != kNoField) {
      at += rd32(central.data() + 24) == 0xFFFFFFFFu ? 8 : 0;
      at += rd32(central.data() + 20) == 0xFFFFFFFFu ? 8 : 0;
    }
    if (at == kNoField || at + 8 > f.offset + f.size) return err(ZipError{ZipErrc::Zip64ExtraInvalid});
    wr64(extra.data() + at, offset);
  } else {
    if (offset >= k32BitLimit) return err(ZipError{ZipErrc::ArchiveTooLarge});
    wr32(central.data() + kCentralLocalOffset, static_cast<uint32_t>(offset));
  }
  fix_datetime(central.data() + kCentralDate, central.data() + kCentralTime);

  const size_t header_at = out_.size();
  out_.insert(out_.end(), src.begin() + static_cast<ptrdiff_t>(loc.header_offset),
              src.begin() + static_cast<ptrdiff_t>(loc.data_offset + loc.data_size));
  fix_datetime(out_.data() + header_at + kLocalDate, out_.data() + header_at + kLocalTime);
  if (loc.local_flags & kFlagDataDescriptor) {
    const size_t name_len = rd16(src.data() + loc.header_offset + kLocalNameLength);
    const auto local_extra = src.subspan(loc.header_offset + kLocalHeaderSize + name_len,
                                         loc.header_size - kLocalHeaderSize - name_len);
    const bool zip64_local = find_extra_field(local_extra, kZip64ExtraId).offset != kNoField;
    const auto d = data_descriptor(src, loc.data_offset + loc.data_size, entry, zip64_local);
    out_.insert(out_.end(), d.begin(), d.end());
  }
  central_.insert(central_.end(), central.begin(), central.end());
  ++count_;
  return Unit{};
}

Result<std::vector<uint8_t>, ZipError> ZipWriter::finish() && {
  if (pending_) return err(ZipError{ZipErrc::EntryPending});
  const uint64_t cd_offset = out_.size();
  const uint64_t cd_size = central_.size();
  if (count_ > 0xFFFF || cd_offset > k32BitLimit || cd_size > k32BitLimit) {
    return err(ZipError{ZipErrc::ArchiveTooLarge});
  }
  out_.insert(out_.end(), central_.begin(), central_.end());
  put32(out_, kEndRecordSig);
  put16(out_, 0);  // this disk
  put16(out_, 0);  // disk of the central directory
  put16(out_, static_cast<uint16_t>(count_));
  put16(out_, static_cast<uint16_t>(count_));
  put32(out_, static_cast<uint32_t>(cd_size));
  put32(out_, static_cast<uint32_t>(cd_offset));
  put16(out_, 0);  // no comment
  return std::move(out_);
}

}  // namespace qp::opc
