// The fingerprint digest: SHA-256 written as lower-case hexadecimal, the same on every call.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp {
namespace {

std::string digest_of(std::string_view text) {
  return sha256_hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(Sha256, WritesTheStandardDigestsInLowerCaseHex) {
  struct Case {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Twice over: the digest looked up on the first call serves every later one.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) EXPECT_EQ(digest_of(c.text), c.hex) << c.text.size() << " bytes";
  }
}

}  // namespace
}  // namespace qp
