#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "crdt/struct_list.h"
#include "crdt/struct_store.h"
#include "crdt/text.h"
#include "crdt_test_util.h"

namespace qp::crdt {
namespace {

using test::new_doc;

// Items of one client laid end to end, owned by the test; `split` cuts one as the store does.
struct ClientRun {
  std::deque<Item> items;
  StructList list;

  Item* make(uint64_t clock, uint64_t length) {
    Item& item = items.emplace_back();
    item.id = Id{1, clock};
    item.length = length;
    return &item;
  }
  // Cuts the struct holding `clock` so that a struct starts there.
  void split(uint64_t clock) {
    auto it = list.find(clock);
    ASSERT_NE(it, list.end());
    Item* s = *it;
    if (s->id.clock == clock) return;
    Item* right = make(clock, s->id.clock + s->length - clock);
    s->length = clock - s->id.clock;
    list.insert_after(it, right);
  }
  // Every clock is found in the struct holding it, and the structs follow each other.
  void expect_consistent(uint64_t end) {
    uint64_t expect = 0;
    size_t count = 0;
    for (Item* s : list) {
      ASSERT_EQ(s->id.clock, expect);
      expect += s->length;
      ++count;
    }
    EXPECT_EQ(expect, end);
    EXPECT_EQ(count, list.size());
    EXPECT_EQ(list.end_clock(), end);
    for (uint64_t clock = 0; clock < end; ++clock) {
      auto it = list.find(clock);
      ASSERT_NE(it, list.end()) << clock;
      EXPECT_LE((*it)->id.clock, clock);
      EXPECT_LT(clock, (*it)->id.clock + (*it)->length);
    }
    EXPECT_EQ(list.find(end), list.end());
  }
};

// Splits at random places across many chunks keep the run in clock order, every clock found in
// the struct that holds it, and the counts right; walking back over the run meets the same
// structs as walking forward.
TEST(StructList, SplitsAnywhereKeepTheRunFoundByClock) {
  ClientRun run;
  constexpr uint64_t kStructs = 2000, kLength = 4;
  for (uint64_t i = 0; i < kStructs; ++i) run.list.push_back(run.make(i * kLength, kLength));
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<uint64_t> at(0, kStructs * kLength - 1);
  for (int i = 0; i < 3000; ++i) run.split(at(rng));
  // Every split in one place too, which fills one chunk past its size.
  for (uint64_t clock = 4001; clock < 4400; clock += 2) run.split(clock);
  run.expect_consistent(kStructs * kLength);

  std::vector<Item*> forward(run.list.begin(), run.list.end());
  std::vector<Item*> backward;
  for (auto it = run.list.end(); it != run.list.begin();) backward.push_back(*--it);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);

  auto mid = run.list.find(4001);
  EXPECT_EQ((*mid)->id.clock, 4001u);
  EXPECT_EQ(run.list.count_from(mid), static_cast<size_t>(std::distance(mid, run.list.end())));
  EXPECT_EQ(run.list.count_from(run.list.begin()), run.list.size());
  // A range from a clock holds the struct of that clock and all after it; past the end, none.
  EXPECT_EQ(*run.list.from(4002).begin(), *mid);
  EXPECT_EQ(run.list.from(0).begin(), run.list.begin());
  EXPECT_TRUE(run.list.from(kStructs * kLength).empty());

  run.list.truncate(mid);
  run.expect_consistent(4001);
}

// Merging takes each struct of the clock range into the struct left of it where `merge` agrees,
// in one pass that carries on over chunk ends; structs outside the range and those `merge`
// refuses stay.
TEST(StructList, MergesJoinRunsWithinTheRangeAcrossChunks) {
  ClientRun run;
  constexpr uint64_t kStructs = 1200;
  for (uint64_t i = 0; i < kStructs; ++i) run.list.push_back(run.make(i, 1));
  // Refuses at every clock divisible by 500: the run breaks there.
  auto merge = [](Item* left, Item* right) {
    if (right->id.clock % 500 == 0) return false;
    left->length += right->length;
    return true;
  };
  // Nothing below 10 and nothing from 1100 on is merged.
  EXPECT_EQ(run.list.merge_left(10, 1100, merge), 1090u - 2u);
  run.expect_consistent(kStructs);
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  for (Item* s : run.list) runs.emplace_back(s->id.clock, s->length);
  ASSERT_EQ(runs.size(), 9u + 3u + 100u);
  EXPECT_EQ(runs[9], std::make_pair(uint64_t{9}, uint64_t{491}));
  EXPECT_EQ(runs[10], std::make_pair(uint64_t{500}, uint64_t{500}));
  EXPECT_EQ(runs[11], std::make_pair(uint64_t{1000}, uint64_t{100}));
  EXPECT_EQ(runs[12], std::make_pair(uint64_t{1100}, uint64_t{1}));
  // The first struct has no left neighbour; an empty or past-the-end range merges nothing.
  EXPECT_EQ(run.list.merge_left(0, 1, merge), 0u);
  EXPECT_EQ(run.list.merge_left(5000, 6000, merge), 0u);
  EXPECT_EQ(run.list.merge_left(7, 7, merge), 0u);
}

// Merging the last struct into the one before it (a commit merging a keystroke typed on) empties
// the last chunk at times: the run stays found by clock, and appends after it start chunks anew.
TEST(StructList, MergingTheLastStructAcrossChunkEnds) {
  ClientRun run;
  for (uint64_t i = 0; i < 300; ++i) run.list.push_back(run.make(i, 1));
  auto merge = [](Item* left, Item* right) {
    left->length += right->length;
    return true;
  };
  for (int k = 0; k < 150; ++k) ASSERT_TRUE(run.list.merge_last(merge));
  EXPECT_EQ(run.list.size(), 150u);
  run.expect_consistent(300);
  for (uint64_t i = 300; i < 400; ++i) run.list.push_back(run.make(i, 1));
  run.expect_consistent(400);
}

// Appends go on after splits into the last chunks (a full chunk of appends given room at its first
// split, a chunk halved by many), into chunks of their own once the last is full, and a struct
// starting far from its chunk's first makes the chunk search by clocks: each clock is still found.
TEST(StructList, AppendsAfterSplitsIntoTheLastChunks) {
  ClientRun run;
  constexpr uint64_t kLength = 4;
  uint64_t end = 0;
  auto append = [&](uint64_t count, uint64_t length) {
    for (uint64_t i = 0; i < count; ++i) {
      run.list.push_back(run.make(end, length));
      end += length;
    }
  };
  append(128, kLength);
  run.split(64 * kLength + 1);
  append(3, kLength);
  run.expect_consistent(end);
  for (uint64_t clock = 64 * kLength + 2; clock < 128 * kLength; clock += 3) run.split(clock);
  append(100, kLength);
  run.expect_consistent(end);
  append(1, 70000);
  append(70, 1);
  run.split(end - 35);
  run.expect_consistent(end);
}

// Structs of 2^33 clocks (collected runs can be that long) among short ones: chunks spanning more
// clocks than their offsets can hold are searched by the structs' own clocks, and splits (also
// inside the long structs), merges and truncations find every struct as a scan over the run does.
TEST(StructList, ChunksSpanningBillionsOfClocksFindAlike) {
  ClientRun run;
  constexpr uint64_t kLong = uint64_t{1} << 33;
  uint64_t end = 0;
  for (int i = 0; i < 400; ++i) {
    const uint64_t length = i % 50 == 7 ? kLong : 1 + static_cast<uint64_t>(i % 3);
    run.list.push_back(run.make(end, length));
    end += length;
  }
  // The struct holding each probed clock, by a scan.
  auto check = [&](const std::vector<uint64_t>& probes) {
    std::vector<Item*> all(run.list.begin(), run.list.end());
    for (uint64_t clock : probes) {
      auto holds = std::find_if(all.begin(), all.end(), [&](Item* s) { return clock < s->id.clock + s->length; });
      auto it = run.list.find(clock);
      if (holds == all.end() || clock < (*holds)->id.clock) {
        EXPECT_EQ(it, run.list.end()) << clock;
      } else {
        ASSERT_NE(it, run.list.end()) << clock;
        EXPECT_EQ(*it, *holds) << clock;
      }
    }
  };
  std::mt19937_64 rng(3);
  auto probes = [&]() {
    std::vector<uint64_t> out;
    for (Item* s : run.list) {
      out.push_back(s->id.clock);
      out.push_back(s->id.clock + s->length - 1);
    }
    for (int k = 0; k < 200; ++k) out.push_back(rng() % (run.list.end_clock() + 10));
    return out;
  };
  check(probes());
  // Splits past the 32-bit offsets of a chunk, inside long structs and among short ones, until
  // chunks split in two.
  for (int k = 0; k < 300; ++k) run.split(rng() % end);
  EXPECT_EQ(run.list.end_clock(), end);
  check(probes());
  auto merge = [](Item* left, Item* right) {
    if (right->length > 2) return false;
    left->length += right->length;
    return true;
  };
  EXPECT_GT(run.list.merge_left(0, end, merge), 0u);
  EXPECT_EQ(run.list.end_clock(), end);
  check(probes());
  auto mid = run.list.find(end / 2);
  const uint64_t cut = (*mid)->id.clock;
  run.list.truncate(mid);
  EXPECT_EQ(run.list.end_clock(), cut);
  check(probes());
}

// A document that types tens of thousands of characters one at a time in one transaction keeps
// one struct for them, and a text cut in thousands of places (a delete at each) stays consistent,
// reads as it should, and merges back once the deletions are collected.
TEST(StructList, DocumentsSplitAndMergeManyStructs) {
  auto doc = new_doc(5);
  Branch* t = doc->get_or_create_root("t", TypeRef::Text).value();
  {
    auto txn = doc->transact("local");
    for (int i = 0; i < 40000; ++i) ASSERT_TRUE(text_insert(*txn, t, static_cast<uint64_t>(i), i % 2 ? "\n" : "a").ok());
  }
  const StructList* structs = doc->store().clients.find(5);
  ASSERT_NE(structs, nullptr);
  EXPECT_EQ(structs->size(), 1u);
  EXPECT_EQ(text_length(t), 40000u);
  {
    auto txn = doc->transact("local");
    // Deletes every tenth character from the end, so that the offsets before stay put.
    for (uint64_t at = 39990; at > 0; at -= 10) ASSERT_TRUE(text_delete(*txn, t, at, 1).ok());
  }
  EXPECT_EQ(store_check_invariants(doc->store()), "");
  EXPECT_EQ(text_length(t), 40000u - 3999u);
  std::u16string text = text_string(t);
  std::u16string expect;
  for (size_t i = 0; i < 40000; ++i)
    if (i % 10 != 0 || i == 0) expect += i % 2 ? u'\n' : u'a';
  EXPECT_EQ(text, expect);
  // The deleted characters were collected into deleted content; neighbours of one kind merge.
  EXPECT_LE(structs->size(), 2u * 3999u + 1u);
  auto copy = new_doc(6);
  test::apply_bytes(*copy, encode_state_as_update(*doc));
  EXPECT_EQ(text_string(copy->get_or_create_root("t", TypeRef::Text).value()), text);
}

// A transaction that deletes characters one at a time, in an order that cuts a text written in
// one piece into a struct for each, ends with deleted ranges that span many structs: three, runs
// from the client's first struct or up to its last, hundreds across chunks, and runs that join
// deletions an earlier transaction made (also a range of one struct left between them). Whether
// the deleted content is kept or collected, the end of the transaction leaves one struct for each
// run of deleted characters and one for each run kept between them, which is what merging every
// neighbour of the client gives.
TEST(StructList, DeletedRangesOverManyStructsMergeIntoOneRun) {
  using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
  struct Case {
    const char* name;
    Ranges earlier;  // deleted in a transaction before, whole
    Ranges ranges;   // deleted one character at a time in one transaction
  };
  const uint64_t length = 600;
  const Case cases[] = {
      {"three structs", {}, {{10, 13}}},
      {"from the first struct", {}, {{0, 7}}},
      {"up to the last struct", {}, {{590, 600}}},
      {"across chunks", {}, {{100, 400}}},
      {"several ranges", {}, {{20, 30}, {31, 40}, {200, 260}, {598, 600}}},
      {"beside earlier deletions", {{45, 50}, {60, 62}, {300, 301}}, {{50, 60}, {62, 70}, {290, 300}, {301, 310}}},
      {"one struct between earlier deletions", {{20, 25}, {26, 30}, {40, 45}}, {{25, 26}, {45, 46}}},
  };
  for (bool gc : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (gc ? ", collected" : ", kept"));
      DocOptions options;
      options.gc = gc;
      auto doc = std::move(Doc::create(1, options).value());
      Branch* t = doc->get_or_create_root("t", TypeRef::Text).value();
      {
        auto txn = doc->transact("local");
        ASSERT_TRUE(text_insert(*txn, t, 0, std::string(length, 'a')).ok());
      }
      std::vector<bool> gone(length, false);
      // The text's index of the character written at `clock`: the characters kept before it.
      auto index_of = [&](uint64_t clock) {
        return static_cast<uint64_t>(std::count(gone.begin(), gone.begin() + static_cast<ptrdiff_t>(clock), false));
      };
      {
        auto txn = doc->transact("local");
        for (const auto& r : c.earlier) {
          ASSERT_TRUE(text_delete(*txn, t, index_of(r.first), r.second - r.first).ok());
          std::fill(gone.begin() + static_cast<ptrdiff_t>(r.first), gone.begin() + static_cast<ptrdiff_t>(r.second), true);
        }
      }
      std::vector<uint64_t> order;
      for (const auto& r : c.ranges)
        for (uint64_t clock = r.first; clock < r.second; ++clock) order.push_back(clock);
      std::shuffle(order.begin(), order.end(), std::mt19937_64(order.size()));
      {
        auto txn = doc->transact("local");
        for (uint64_t clock : order) {
          ASSERT_TRUE(text_delete(*txn, t, index_of(clock), 1).ok());
          gone[clock] = true;
        }
      }
      EXPECT_EQ(store_check_invariants(doc->store()), "");
      EXPECT_EQ(text_length(t), static_cast<uint64_t>(std::count(gone.begin(), gone.end(), false)));
      // The runs of one kind, and the structs the store holds.
      std::vector<std::tuple<uint64_t, uint64_t, bool>> runs, structs;
      for (uint64_t clock = 0; clock < length; ++clock) {
        if (clock == 0 || gone[clock] != gone[clock - 1]) runs.emplace_back(clock, 0, gone[clock]);
        ++std::get<1>(runs.back());
      }
      for (const Item* s : *doc->store().clients.find(1)) structs.emplace_back(s->id.clock, s->length, s->is_deleted());
      EXPECT_EQ(structs, runs);
    }
  }
}

// Collected structs merge wherever they stand, list neighbours or not. Two texts typed backwards
// (a transaction for each character, so that no character's struct is the list neighbour of the
// one written before it) are removed one after the other; the second removal's deleted range
// spans the second text's characters, which join the first text's, collected before, into one
// struct.
TEST(StructList, CollectedRangesJoinTheCollectedStructBeforeThem) {
  for (uint64_t count : {3u, 150u}) {
    SCOPED_TRACE(count);
    auto doc = new_doc(1);
    Branch* m = doc->get_or_create_root("m", TypeRef::Map).value();
    Branch* second = nullptr;
    Branch* first = nullptr;
    {
      auto txn = doc->transact("local");
      second = map_set(*txn, m, "second", Input::shared(TypeRef::Text)).value();
      first = map_set(*txn, m, "first", Input::shared(TypeRef::Text)).value();
    }
    for (Branch* t : {first, second}) {
      for (uint64_t i = 0; i < count; ++i) {
        auto txn = doc->transact("local");
        ASSERT_TRUE(text_insert(*txn, t, 0, "a").ok());
      }
    }
    const StructList& structs = *doc->store().clients.find(1);
    EXPECT_EQ(structs.size(), 2 + 2 * count);
    for (const char* key : {"first", "second"}) {
      auto txn = doc->transact("local");
      ASSERT_TRUE(map_remove(*txn, m, key));
    }
    EXPECT_EQ(store_check_invariants(doc->store()), "");
    std::vector<std::tuple<uint64_t, uint64_t, bool>> got;
    for (const Item* s : structs) got.emplace_back(s->id.clock, s->length, s->gc);
    const std::vector<std::tuple<uint64_t, uint64_t, bool>> expect = {{0, 1, false}, {1, 1, false}, {2, 2 * count, true}};
    EXPECT_EQ(got, expect);
  }
}

}  // namespace
}  // namespace qp::crdt
