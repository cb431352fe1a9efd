// The per-client tables every lookup goes through: a client map found by a scan while it is
// small and through an index past that, and the state vector held as one sorted array.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "crdt/client_map.h"
#include "crdt/state_vector.h"

namespace qp::crdt {
namespace {

// Crossing the size at which the index is built, and back under it by erasing, must keep every
// client found at its own entry and the first-insertion order.
TEST(ClientTables, ClientMapKeepsOrderAndLookupsAcrossItsIndex) {
  ClientMap<uint64_t> map;
  std::vector<uint64_t> order;
  for (uint64_t k = 0; k < 20; ++k) {
    const uint64_t client = (k * 7919) % 101 + 1000;  // not in ascending order
    map.get_or_create(client) = k;
    order.push_back(client);
  }
  auto check = [&](const char* when) {
    ASSERT_EQ(map.size(), order.size()) << when;
    size_t i = 0;
    for (const auto& [client, value] : map) {
      EXPECT_EQ(client, order[i++]) << when;
      ASSERT_NE(map.find(client), nullptr) << when;
      EXPECT_EQ(*map.find(client), value) << when;
    }
    EXPECT_EQ(map.find(999), nullptr) << when;
  };
  check("grown past the scanned size");
  EXPECT_EQ(&map.get_or_create(order[3]), map.find(order[3])) << "an existing client is not added again";
  for (size_t k = 0; k < 14; ++k) {
    map.erase(order[k % 2 == 0 ? 0 : order.size() - 1]);
    order.erase(k % 2 == 0 ? order.begin() : order.end() - 1);
    check("erased");
  }
  for (uint64_t client : {5u, 6u, 7u, 8u, 9u}) {
    map.get_or_create(client) = client;
    order.push_back(client);
    check("grown again");
  }
}

TEST(ClientTables, StateVectorSortsEntriesAndKeepsTheLastOfAClient) {
  // Descending, with a client given twice: the sorted vector keeps its last clock.
  StateVector::Entries entries;
  for (uint64_t c = 40; c > 0; --c) entries.emplace_back(c * 3, c);
  entries.emplace_back(30, 77);
  const StateVector sv = StateVector::from_entries(entries);
  ASSERT_EQ(sv.size(), 40u);
  uint64_t last = 0;
  for (const auto& [client, clock] : sv) {
    EXPECT_LT(last, client);
    last = client;
    EXPECT_EQ(clock, client == 30 ? 77 : client / 3);
  }
  EXPECT_EQ(sv.get(31), 0u);
  EXPECT_EQ(sv.find(31), sv.end());
  EXPECT_EQ((StateVector{{9, 1}, {2, 5}, {9, 4}}), (StateVector{{2, 5}, {9, 4}}));

  StateVector grown{{10, 1}, {30, 3}};
  EXPECT_TRUE(grown.emplace(20, 2).second);
  EXPECT_FALSE(grown.emplace(20, 9).second) << "emplace keeps the clock held";
  grown[5] = 7;
  EXPECT_EQ(grown, (StateVector{{5, 7}, {10, 1}, {20, 2}, {30, 3}}));
}

}  // namespace
}  // namespace qp::crdt
