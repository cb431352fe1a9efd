// The slides a deck keeps between reads, checked against a fresh read of the whole deck.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "deck/store/deck_snapshot.h"
#include "deck/store/deck_state.h"
#include "deck/store/read_cache.h"
#include "deck/store/source_shapes.h"

namespace qp::deck::test {

// The kept slides as a whole snapshot reads them.
inline void expect_kept_slides_current(DeckState& d, const std::string& where) {
  auto fresh = deck_snapshot(*d.doc, *qp::deck::deck_source(d));
  auto kept = deck_shared_snapshot(d);
  ASSERT_EQ(bool(fresh), bool(kept)) << where;
  if (!fresh) return;
  ASSERT_EQ(fresh->slides.size(), kept->slides->size()) << where;
  for (size_t i = 0; i < fresh->slides.size(); ++i) {
    EXPECT_TRUE(fresh->slides[i] == *(*kept->slides)[i]) << where << " slide " << i;
  }
  EXPECT_EQ(fresh->widthEmu, kept->widthEmu) << where;
}

}  // namespace qp::deck::test
