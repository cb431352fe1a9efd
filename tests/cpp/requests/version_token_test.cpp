/*
 * Pins the token's text form: lower-case hex padded with zeros to sixteen digits, a hyphen, then
 * the count in unpadded decimal.
 */
#include <gtest/gtest.h>

#include "deck/store/deck_state.h"

namespace qp::deck {
namespace {

TEST(VersionToken, SixteenHexDigitsThenTheChangeCount) {
  EXPECT_EQ(deck_format_version_token(0x2a, 7), "000000000000002a-7");
  EXPECT_EQ(deck_format_version_token(0, 0), "0000000000000000-0");
  EXPECT_EQ(deck_format_version_token(UINT64_MAX, 1234567890123), "ffffffffffffffff-1234567890123");
}

}  // namespace
}  // namespace qp::deck
