// A zlib stream that carries the given bytes and then many zero bytes, for the decoder tests of
// pictures whose compressed data goes on far past their pixels.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qp::raster::test {

// One zlib stream of `head` followed by `trailing` zero bytes: a reader that inflates the whole
// stream has to go through them after `head`. Zeros compress about 1000 to 1.
inline std::vector<uint8_t> deflate_then_zeros(const std::vector<uint8_t>& head, uint64_t trailing) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(1 << 16);
  auto feed = [&](const uint8_t* data, size_t size, int flush) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    int rc = Z_OK;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      rc = deflate(&z, flush);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  const std::vector<uint8_t> zeros(1 << 20);
  for (uint64_t left = trailing; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    feed(zeros.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

}  // namespace qp::raster::test
