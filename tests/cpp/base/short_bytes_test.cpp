#include "base/short_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace qp {
namespace {

// Every length around the word sizes, at every misalignment of source and target: the copy
// writes exactly the n bytes and nothing beside them, and the comparison sees a difference at
// any one position, the first and last bytes included.
TEST(ShortBytes, CopyAndCompareMatchTheLibraryAtEveryLengthAndPosition) {
  std::string source;
  for (int i = 0; i < 64; ++i) source.push_back(static_cast<char>('A' + i % 50));
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t shift = 0; shift < 8; ++shift) {
      std::string target(64, '.');
      copy_short_bytes(target.data() + shift, source.data() + shift, n);
      const std::string want = std::string(shift, '.') + source.substr(shift, n) + std::string(64 - shift - n, '.');
      ASSERT_EQ(target, want) << "n " << n << " shift " << shift;

      EXPECT_TRUE(same_short_bytes(target.data() + shift, source.data() + shift, n));
      for (size_t at = 0; at < n; ++at) {
        std::string changed = target;
        changed[shift + at] ^= 0x20;
        EXPECT_FALSE(same_short_bytes(changed.data() + shift, source.data() + shift, n)) << "n " << n << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace qp
