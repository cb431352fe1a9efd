// Crafts ZIP archives byte by byte for the tests, independently of the writer under test, so
// that each fixture can carry exactly the fault it shows: a wrong CRC, an encrypted flag, a
// foreign compression method, ZIP64 records, a data descriptor, a hostile size.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qp::opc::testing {

inline std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

inline uint32_t crc_of(std::span<const uint8_t> b) {
  return static_cast<uint32_t>(crc32_z(0, b.data(), b.size()));
}

// Raw DEFLATE of `data` at `level`.
inline std::vector<uint8_t> deflate_raw(std::span<const uint8_t> data, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// The raw DEFLATE stream of `n` zero bytes and their CRC-32, made without holding them all.
struct Compressed {
  std::vector<uint8_t> data;
  uint32_t crc = 0;
  uint64_t size = 0;
};
inline Compressed deflate_zeros(uint64_t n) {
  Compressed c;
  c.size = n;
  c.crc = static_cast<uint32_t>(crc32_z(0, nullptr, 0));
  std::vector<uint8_t> zeros(1 << 20);
  z_stream z{};
  // Run-length matching finds the repeats of zeros as well as the full search does, many times
  // faster: these streams run to hundreds of megabytes.
  deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_RLE);
  std::vector<uint8_t> buf(1 << 16);
  uint64_t left = n;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && left > 0) {
      const size_t chunk = left < zeros.size() ? static_cast<size_t>(left) : zeros.size();
      c.crc = static_cast<uint32_t>(crc32_z(c.crc, zeros.data(), chunk));
      z.next_in = zeros.data();
      z.avail_in = static_cast<uInt>(chunk);
      left -= chunk;
    }
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    c.data.insert(c.data.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
  }
  deflateEnd(&z);
  return c;
}

struct FixtureEntry {
  std::string name;                      // stored bytes of the name
  std::vector<uint8_t> content;          // uncompressed content
  uint16_t method = 8;                   // 0 stored, 8 deflate, anything else taken as is
  uint16_t flags = 0;                    // general-purpose flags of both headers
  uint16_t time = 0x0000;
  uint16_t date = 0x0021;
  std::optional<std::vector<uint8_t>> stored;  // stored data in place of the compressed content
  std::optional<uint32_t> crc;           // recorded CRC-32 in place of the content's
  std::optional<uint64_t> size;          // recorded uncompressed size in place of the content's
  bool zip64 = false;                    // sizes and offset deferred to ZIP64 extra fields
  bool descriptor = false;               // zero sizes in the local header, data descriptor after
  std::vector<uint8_t> extra;            // further extra-field bytes of both headers
  uint32_t external = 0x81A40000u;
  std::optional<std::string> local_name;  // a local-header name that differs from the central one
};

struct FixtureOptions {
  bool zip64_end = false;  // ZIP64 end record and locator
  std::string comment;     // archive comment
  std::vector<uint8_t> prefix;  // bytes before the first entry
};

namespace detail {
inline void p16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
inline void p32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
inline void p64(std::vector<uint8_t>& o, uint64_t v) {
  for (int i = 0; i < 8; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace detail

inline std::vector<uint8_t> build_zip(const std::vector<FixtureEntry>& entries, const FixtureOptions& opt = {}) {
  using namespace detail;
  std::vector<uint8_t> out = opt.prefix;
  std::vector<uint8_t> central;
  for (const auto& e : entries) {
    std::vector<uint8_t> data;
    if (e.stored) {
      data = *e.stored;
    } else if (e.method == 8) {
      data = deflate_raw(e.content);
    } else {
      data = e.content;
    }
    const uint32_t crc = e.crc.value_or(crc_of(e.content));
    const uint64_t usize = e.size.value_or(e.content.size());
    const uint64_t csize = data.size();
    const uint64_t offset = out.size();
    const std::string& lname = e.local_name ? *e.local_name : e.name;

    std::vector<uint8_t> local_extra = e.extra, central_extra = e.extra;
    if (e.zip64) {
      std::vector<uint8_t> z;
      p16(z, 1);
      p16(z, 16);
      p64(z, usize);
      p64(z, csize);
      local_extra.insert(local_extra.end(), z.begin(), z.end());
      std::vector<uint8_t> c;
      p16(c, 1);
      p16(c, 24);
      p64(c, usize);
      p64(c, csize);
      p64(c, offset);
      central_extra.insert(central_extra.end(), c.begin(), c.end());
    }
    const uint16_t flags = e.flags | (e.descriptor ? 8 : 0);
    p32(out, 0x04034b50);
    p16(out, e.zip64 ? 45 : 20);
    p16(out, flags);
    p16(out, e.method);
    p16(out, e.time);
    p16(out, e.date);
    p32(out, e.descriptor ? 0 : crc);
    p32(out, e.descriptor ? 0 : (e.zip64 ? 0xFFFFFFFFu : uint32_t(csize)));
    p32(out, e.descriptor ? 0 : (e.zip64 ? 0xFFFFFFFFu : uint32_t(usize)));
    p16(out, uint32_t(lname.size()));
    p16(out, uint32_t(local_extra.size()));
    out.insert(out.end(), lname.begin(), lname.end());
    out.insert(out.end(), local_extra.begin(), local_extra.end());
    out.insert(out.end(), data.begin(), data.end());
    if (e.descriptor) {
      p32(out, 0x08074b50);
      p32(out, crc);
      if (e.zip64) {
        p64(out, csize);
        p64(out, usize);
      } else {
        p32(out, uint32_t(csize));
        p32(out, uint32_t(usize));
      }
    }

    p32(central, 0x02014b50);
    p16(central, 0x031E);
    p16(central, e.zip64 ? 45 : 20);
    p16(central, flags);
    p16(central, e.method);
    p16(central, e.time);
    p16(central, e.date);
    p32(central, crc);
    p32(central, e.zip64 ? 0xFFFFFFFFu : uint32_t(csize));
    p32(central, e.zip64 ? 0xFFFFFFFFu : uint32_t(usize));
    p16(central, uint32_t(e.name.size()));
    p16(central, uint32_t(central_extra.size()));
    p16(central, 0);
    p16(central, 0);
    p16(central, 0);
    p32(central, e.external);
    p32(central, e.zip64 ? 0xFFFFFFFFu : uint32_t(offset));
    central.insert(central.end(), e.name.begin(), e.name.end());
    central.insert(central.end(), central_extra.begin(), central_extra.end());
  }
  const uint64_t cd_offset = out.size();
  out.insert(out.end(), central.begin(), central.end());
  const uint64_t n = entries.size();
  if (opt.zip64_end) {
    const uint64_t z64_at = out.size();
    p32(out, 0x06064b50);
    p64(out, 44);
    p16(out, 45);
    p16(out, 45);
    p32(out, 0);
    p32(out, 0);
    p64(out, n);
    p64(out, n);
    p64(out, central.size());
    p64(out, cd_offset);
    p32(out, 0x07064b50);
    p32(out, 0);
    p64(out, z64_at);
    p32(out, 1);
  }
  p32(out, 0x06054b50);
  p16(out, 0);
  p16(out, 0);
  p16(out, opt.zip64_end ? 0xFFFF : uint32_t(n));
  p16(out, opt.zip64_end ? 0xFFFF : uint32_t(n));
  p32(out, opt.zip64_end ? 0xFFFFFFFFu : uint32_t(central.size()));
  p32(out, opt.zip64_end ? 0xFFFFFFFFu : uint32_t(cd_offset));
  p16(out, uint32_t(opt.comment.size()));
  out.insert(out.end(), opt.comment.begin(), opt.comment.end());
  return out;
}

inline FixtureEntry file(std::string name, std::string_view content, uint16_t method = 8) {
  FixtureEntry e;
  e.name = std::move(name);
  e.content = bytes_of(content);
  e.method = method;
  return e;
}

}  // namespace qp::opc::testing
