#include "raster/deflate_rle.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qp::raster {
namespace {

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// Symbol k (0..19) counted 2^k times (symbol 0 twice), never three equal bytes in a row (so all
// stay literals): every Huffman merge takes the latest node and the next leaf, a tree 20 levels
// deep, past the 15 bits a code may take.
std::vector<uint8_t> doubling_counts() {
  std::vector<uint32_t> left = {2};
  for (int k = 1; k < 20; ++k) left.push_back(uint32_t{1} << k);
  std::vector<uint8_t> v;
  for (;;) {
    int pick = -1;
    for (int k = 0; k < 20; ++k) {
      const uint8_t byte = static_cast<uint8_t>(k * 11);
      const bool third = v.size() >= 2 && v.back() == byte && v[v.size() - 2] == byte;
      if (!third && left[k] > 0 && (pick < 0 || left[k] > left[pick])) pick = k;
    }
    if (pick < 0) break;
    --left[pick];
    v.push_back(static_cast<uint8_t>(pick * 11));
  }
  return v;
}

// Filtered-row-like data: long runs of zeros and of one byte, broken by short noisy stretches,
// long enough for several blocks with runs across their borders.
std::vector<uint8_t> rows_like(size_t n) {
  std::vector<uint8_t> v;
  const std::vector<uint8_t> bits = noise(n, 3);
  for (size_t i = 0; v.size() < n; ++i) {
    const size_t run = 1 + bits[i % bits.size()] * 7;
    v.insert(v.end(), run, i % 3 == 0 ? 0 : bits[(i * 31) % bits.size()]);
    for (size_t k = 0; k < bits[(i * 7) % bits.size()] % 40; ++k) v.push_back(bits[(i * 13 + k) % bits.size()]);
  }
  v.resize(n);
  return v;
}

TEST(DeflateRuns, InflatesToTheInputAndRepeatsItsBytes) {
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"one byte", {42}},
      {"two equal", {9, 9}},
      {"three equal", {9, 9, 9}},
      {"run of 258 after a literal", std::vector<uint8_t>(259, 0)},
      {"run of 259 after a literal", std::vector<uint8_t>(260, 5)},
      {"long run", std::vector<uint8_t>(100000, 255)},
      {"noise", noise(70000, 1)},
      {"skewed counts", doubling_counts()},
      {"rows over several blocks", rows_like(900000)},
  };
  for (const auto& [name, in] : cases) {
    std::vector<uint8_t> out;
    const size_t n = deflate_runs(in, out);
    ASSERT_LE(n, out.size()) << name;
    std::vector<uint8_t> back(in.size() + 1);
    uLongf back_len = back.size();
    ASSERT_EQ(uncompress(back.data(), &back_len, out.data(), n), Z_OK) << name;
    back.resize(back_len);
    EXPECT_EQ(back, in) << name;
    std::vector<uint8_t> again(3, 0xAB);  // a used buffer is written over from its start
    ASSERT_EQ(deflate_runs(in, again), n) << name;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), again.begin())) << name;
  }
}

TEST(DeflateRuns, LongRunsTakeAFewBitsEach) {
  std::vector<uint8_t> out;
  const size_t n = deflate_runs(std::vector<uint8_t>(1 << 20, 0), out);
  EXPECT_LT(n, 6000u);  // about 4,064 runs of 258 bytes at two bits each, and a block header per 256 KiB
}

}  // namespace
}  // namespace qp::raster
