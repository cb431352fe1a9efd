#include "opc/zip_entry_reader.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "opc/zip_format.h"
#include "opc/zip_limits.h"

namespace qp::opc {

namespace {

// One inflater kept per thread from one entry to the next: making one allocates its state and,
// on first use, its window, which a reset keeps for the next entry.
struct SpareInflater {
  z_stream_s* z = nullptr;
  ~SpareInflater() {
    if (z != nullptr) {
      inflateEnd(z);
      delete z;
    }
  }
};
thread_local SpareInflater t_spare_inflater;

// A raw DEFLATE inflater (no zlib wrapper) as new: the thread's spare, or a fresh one.
z_stream_s* take_inflater() {
  if (z_stream_s* z = t_spare_inflater.z) {
    t_spare_inflater.z = nullptr;
    return z;
  }
  auto* z = new z_stream_s{};
  if (inflateInit2(z, -MAX_WBITS) != Z_OK) {
    delete z;
    return nullptr;
  }
  return z;
}

// One decompressor kept per thread: making one allocates its tables.
struct SpareDecompressor {
  libdeflate_decompressor* d = nullptr;
  ~SpareDecompressor() {
    if (d != nullptr) libdeflate_free_decompressor(d);
  }
};
thread_local SpareDecompressor t_spare_decompressor;

libdeflate_decompressor* thread_decompressor() {
  if (t_spare_decompressor.d == nullptr) t_spare_decompressor.d = libdeflate_alloc_decompressor();
  return t_spare_decompressor.d;
}

}  // namespace

void EntryReader::ZStreamDeleter::operator()(z_stream_s* z) const {
  if (t_spare_inflater.z == nullptr && inflateReset(z) == Z_OK) {
    // Reset leaves the caller's buffers in place; a reused inflater starts with none.
    z->next_in = nullptr;
    z->avail_in = 0;
    z->next_out = nullptr;
    z->avail_out = 0;
    t_spare_inflater.z = z;
    return;
  }
  inflateEnd(z);
  delete z;
}

EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

Result<EntryReader, ZipError> EntryReader::open(const ZipArchive& archive, const ZipEntry& entry) {
  auto loc = locate_entry(archive, entry);
  if (!loc) return err(loc.error());
  EntryReader r;
  r.loc_ = *loc;
  r.data_ = archive.bytes().subspan(loc->data_offset, loc->data_size);
  r.method_ = entry.method;
  r.expected_crc_ = entry.crc32;
  r.expected_size_ = entry.uncompressed_size;
  if (auto st = r.start(); !st) return err(st.error());
  return r;
}

Result<EntryReader, ZipError> EntryReader::open_stored(std::span<const uint8_t> archive, const StoredContent& stored) {
  if (stored.dataOffset > archive.size() || stored.dataSize > archive.size() - stored.dataOffset ||
      stored.headerOffset > stored.dataOffset) {
    return err(ZipError{ZipErrc::EntryDataBounds});
  }
  if (stored.method != zipfmt::kMethodStored && stored.method != zipfmt::kMethodDeflate) {
    return err(ZipError{ZipErrc::UnsupportedMethod, stored.method});
  }
  EntryReader r;
  r.loc_.header_offset = static_cast<size_t>(stored.headerOffset);
  r.loc_.data_offset = static_cast<size_t>(stored.dataOffset);
  r.loc_.data_size = static_cast<size_t>(stored.dataSize);
  r.data_ = archive.subspan(r.loc_.data_offset, r.loc_.data_size);
  r.method_ = stored.method;
  r.expected_crc_ = stored.crc32;
  r.expected_size_ = stored.size;
  if (auto st = r.start(); !st) return err(st.error());
  return r;
}

Status<ZipError> EntryReader::start() {
  crc_ = 0;
  if (method_ == zipfmt::kMethodDeflate) {
    z_stream_s* z = take_inflater();
    if (z == nullptr) return err(ZipError{ZipErrc::OutOfMemory});
    z_.reset(z);
  }
  return Unit{};
}

Result<size_t, ZipError> EntryReader::produced(std::span<const uint8_t> bytes) {
  if (bytes.size() > expected_size_ - total_) return err(ZipError{ZipErrc::LongerThanRecorded});
  total_ += bytes.size();
  crc_ = libdeflate_crc32(crc_, bytes.data(), bytes.size());
  return bytes.size();
}

Status<ZipError> EntryReader::finish() {
  done_ = true;
  if (total_ != expected_size_) return err(ZipError{ZipErrc::ShorterThanRecorded});
  if (crc_ != expected_crc_) return err(ZipError{ZipErrc::CrcMismatch});
  return Unit{};
}

Result<size_t, ZipError> EntryReader::read(std::span<uint8_t> out) {
  if (done_ || out.empty()) return size_t{0};
  if (method_ == zipfmt::kMethodStored) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), data_.size() - consumed_));
    if (n == 0) {
      if (auto st = finish(); !st) return err(st.error());
      return size_t{0};
    }
    std::memcpy(out.data(), data_.data() + consumed_, n);
    consumed_ += n;
    return produced(out.first(n));
  }

  if (stream_ended_) {
    if (auto st = finish(); !st) return err(st.error());
    return size_t{0};
  }
  z_stream_s* z = z_.get();
  // zlib counts in 32-bit units: feed and drain at most 1 GiB per call.
  constexpr size_t kStep = size_t{1} << 30;
  const size_t want = std::min(out.size(), kStep);
  for (;;) {
    if (z->avail_in == 0 && consumed_ < data_.size()) {
      const size_t feed = static_cast<size_t>(std::min<uint64_t>(data_.size() - consumed_, kStep));
      z->next_in = const_cast<Bytef*>(data_.data() + consumed_);
      z->avail_in = static_cast<uInt>(feed);
      consumed_ += feed;
    }
    z->next_out = out.data();
    z->avail_out = static_cast<uInt>(want);
    const int rc = inflate(z, Z_NO_FLUSH);
    const size_t n = want - z->avail_out;
    if (rc == Z_STREAM_END) {
      stream_ended_ = true;
      if (n > 0) return produced(out.first(n));  // the end is reported by the next read
      if (auto st = finish(); !st) return err(st.error());
      return size_t{0};
    }
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return err(ZipError{ZipErrc::InvalidDeflate});
    if (rc == Z_MEM_ERROR) return err(ZipError{ZipErrc::OutOfMemory});
    if (n > 0) return produced(out.first(n));
    // No output and no end: zlib wants more input. When there is none, the stream was cut.
    if (z->avail_in == 0 && consumed_ >= data_.size()) return err(ZipError{ZipErrc::TruncatedData});
    if (rc != Z_OK && rc != Z_BUF_ERROR) return err(ZipError{ZipErrc::InvalidDeflate});
  }
}

bool EntryReader::read_whole(std::span<uint8_t> out) {
  if (done_ || consumed_ != 0 || total_ != 0 || out.size() != expected_size_) return false;
  if (method_ == zipfmt::kMethodStored) {
    if (data_.size() != expected_size_) return false;
    if (!out.empty()) std::memcpy(out.data(), data_.data(), out.size());
  } else {
    libdeflate_decompressor* d = thread_decompressor();
    size_t in_used = 0;
    size_t out_used = 0;
    // Data after the end of the stream is passed over, as the inflater passes over it.
    if (d == nullptr || libdeflate_deflate_decompress_ex(d, data_.data(), data_.size(), out.data(), out.size(),
                                                         &in_used, &out_used) != LIBDEFLATE_SUCCESS ||
        out_used != out.size()) {
      return false;
    }
  }
  if (libdeflate_crc32(0, out.data(), out.size()) != expected_crc_) return false;
  total_ = expected_size_;
  consumed_ = data_.size();
  done_ = true;
  return true;
}

Status<ZipError> EntryReader::check_through() {
  if (method_ == zipfmt::kMethodStored && !done_ && consumed_ == 0 && data_.size() == expected_size_ &&
      libdeflate_crc32(0, data_.data(), data_.size()) == expected_crc_) {
    // Stored data is checked where it lies.
    consumed_ = data_.size();
    total_ = expected_size_;
    done_ = true;
    return Unit{};
  }
  if (method_ == zipfmt::kMethodDeflate) {
    // Inflated at once into room that lives only for the check: its pages are taken as the
    // content fills them, and a stream that fails early takes few.
    const uint64_t backed = uint64_t{data_.size()} * ZIP_MAX_DEFLATE_RATIO + 64;
    if (expected_size_ <= backed) {
      std::unique_ptr<uint8_t[]> room(new uint8_t[static_cast<size_t>(std::max<uint64_t>(expected_size_, 1))]);
      if (read_whole(std::span<uint8_t>(room.get(), static_cast<size_t>(expected_size_)))) return Unit{};
    }
  }
  std::vector<uint8_t> buffer(size_t{64} * 1024);
  for (;;) {
    auto n = read(buffer);
    if (!n) return err(n.error());
    if (*n == 0) return Unit{};
  }
}

Result<std::vector<uint8_t>, ZipError> read_stored_content(std::span<const uint8_t> archive,
                                                           const StoredContent& stored) {
  auto reader = EntryReader::open_stored(archive, stored);
  if (!reader) return err(reader.error());
  std::vector<uint8_t> out(static_cast<size_t>(stored.size));
  if (reader->read_whole(out)) return out;
  size_t len = 0;
  for (;;) {
    auto n = reader->read(std::span<uint8_t>(out).subspan(len));
    if (!n) return err(n.error());
    if (*n == 0) break;
    len += *n;
    // The recorded size bounds the content: the next read reports the end or the excess.
    if (len == out.size()) {
      uint8_t probe[1];
      auto more = reader->read(probe);
      if (!more) return err(more.error());
      if (*more != 0) return err(ZipError{ZipErrc::LongerThanRecorded});
      break;
    }
  }
  if (len != out.size()) return err(ZipError{ZipErrc::ShorterThanRecorded});
  return out;
}

Result<std::vector<uint8_t>, ZipError> read_entry_bounded(EntryReader& reader, const ZipEntry& entry,
                                                          uint64_t max_bytes) {
  // The first reservation trusts the recorded size only as far as the stored data can back it.
  const uint64_t stored = reader.location().data_size;
  const uint64_t backed =
      entry.method == zipfmt::kMethodDeflate ? stored * ZIP_MAX_DEFLATE_RATIO + 64 : stored;
  if (entry.uncompressed_size < max_bytes && entry.uncompressed_size <= backed) {
    // Within the bound and backed by the stored data: read at once when the content is as
    // recorded. Otherwise piece by piece below, which names the fault.
    std::vector<uint8_t> whole(static_cast<size_t>(entry.uncompressed_size));
    if (reader.read_whole(whole)) return whole;
  }
  const uint64_t first = std::min({entry.uncompressed_size, backed, max_bytes}) + 1;
  std::vector<uint8_t> out(static_cast<size_t>(std::min(first, std::max<uint64_t>(max_bytes, 1))));
  size_t len = 0;
  while (len < max_bytes) {
    if (len == out.size()) {
      const uint64_t grown = std::max<uint64_t>(uint64_t{out.size()} * 2, 65536);
      out.resize(static_cast<size_t>(std::min(grown, max_bytes)));
    }
    auto n = reader.read(std::span<uint8_t>(out).subspan(len));
    if (!n) return err(n.error());
    if (*n == 0) break;
    len += *n;
  }
  out.resize(len);
  if (out.capacity() - len > len / 4 + 4096) out.shrink_to_fit();
  return out;
}

}  // namespace qp::opc
