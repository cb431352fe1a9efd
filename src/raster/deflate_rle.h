// A zlib stream made for filtered image rows: the only matches are runs of the previous byte
// (distance 1), found eight bytes at a time, coded with Huffman tables built per block. Rows of a
// rendered slide are mostly long runs after filtering, so this costs a fraction of a general
// match finder's time for about a tenth more bytes. The output depends on the input alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qp::raster {

// Writes the zlib stream (header, dynamic-Huffman DEFLATE blocks, Adler-32) of `in` at the
// start of `out`, which is grown to hold the worst case and never shrunk, and returns its length.
size_t deflate_runs(std::span<const uint8_t> in, std::vector<uint8_t>& out);

}  // namespace qp::raster
