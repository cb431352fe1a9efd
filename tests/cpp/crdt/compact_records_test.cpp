// The compact records of the collaborative document: what an item, a value and a type cost in
// place (an opened deck holds some 24 items and a few types per shape), and the structures that
// keep them small: interned keys, a type's key table, Any values held in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/utf.h"
#include "crdt/array.h"
#include "crdt/branch.h"
#include "crdt/content.h"
#include "crdt/doc.h"
#include "crdt/item.h"
#include "crdt/key_map.h"
#include "crdt/map.h"
#include "crdt_test_util.h"

namespace qp::crdt {
namespace {

TEST(CompactRecords, ItemValueAndTypeSizes) {
  EXPECT_LE(sizeof(Item), 80u);
  EXPECT_LE(sizeof(Content), 24u);
  EXPECT_LE(sizeof(Any), 16u);
  EXPECT_LE(sizeof(ContentAny), 16u);
  EXPECT_LE(sizeof(Branch), 64u);
}

// The flags and the origins' slot of an item share the padding at the end of its content:
// changing the content (to every kind, as splitting, collecting and decoding do) must leave them
// as they were.
TEST(CompactRecords, ItemFlagsSurviveContentChanges) {
  Item item;
  item.deleted = item.keep = item.countable = item.redone = true;
  item.origins = 0xfedcba98u;
  std::vector<Content> contents{ContentString{u"abc"}, ContentAny{{Any::string("a long text beyond the small buffer")}},
                                ContentDeleted{3}, ContentFormat("bold", "true", nullptr), ContentJson{std::vector<std::string>{"1", "2"}},
                                ContentBinary{"\x01\x02"}, ContentEmbed{"{}"}, ContentType{}, ContentDoc{},
                                std::monostate{}};
  for (const Content& c : contents) {
    item.content = c;
    item.content = Content(c);
    EXPECT_FALSE(item.gc);
    EXPECT_TRUE(item.deleted && item.keep && item.countable && item.redone) << item.content.index();
    EXPECT_EQ(item.origins, 0xfedcba98u) << item.content.index();
  }
}

// Items hold their origins in the store's table: each keeps its own pair while others are set,
// cleared and set again (slots given back are reused, across more than one chunk), and an item
// left with neither origin holds no slot.
TEST(CompactRecords, OriginsStayWithTheirItemsAsSlotsAreReused) {
  OriginTable table;
  std::vector<Item> items(600);
  auto expected = [](size_t i) {
    return std::pair<OptionalId, OptionalId>(i % 3 == 1 ? OptionalId() : OptionalId(Id{i, 2 * i}),
                                             i % 3 == 2 ? OptionalId(Id{i + 1, 0}) : OptionalId());
  };
  for (size_t i = 0; i < items.size(); ++i) table.set(items[i], expected(i).first, expected(i).second);
  for (size_t i = 0; i < items.size(); i += 2) table.release(items[i]);
  for (size_t i = 1; i < items.size(); i += 4) table.set(items[i], std::nullopt, std::nullopt);
  // Odd items keep theirs unless cleared: those with an origin or a right origin (i % 3 != 1),
  // less the cleared ones among them.
  size_t held = 0;
  for (size_t i = 1; i < items.size(); i += 2) held += i % 3 != 1 && i % 4 != 1;
  EXPECT_EQ(table.size(), held);
  for (size_t i = 0; i < items.size(); i += 2) table.set(items[i], expected(i).first, expected(i).second);
  for (size_t i = 1; i < items.size(); i += 4) table.set_origin(items[i], Id{7, i});
  held = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    auto [origin, right_origin] = expected(i);
    if (i % 4 == 1) origin = Id{7, i}, right_origin = std::nullopt;
    EXPECT_EQ(table.origin(items[i]), origin) << i;
    EXPECT_EQ(table.right_origin(items[i]), right_origin) << i;
    EXPECT_EQ(items[i].origins != 0, origin || right_origin) << i;
    held += origin || right_origin;
  }
  EXPECT_EQ(table.size(), held);
}

TEST(CompactRecords, KeysInternOncePerText) {
  KeyTable keys;
  std::vector<Key> first;
  for (int i = 0; i < 1000; ++i) first.push_back(keys.intern("key" + std::to_string(i)));
  EXPECT_EQ(keys.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    std::string text = "key" + std::to_string(i);
    EXPECT_EQ(keys.intern(text), first[i]);  // addresses stay valid as the table grows
    EXPECT_EQ(keys.find(text), first[i]);
    EXPECT_EQ(*first[i], text);
  }
  EXPECT_EQ(keys.find("absent"), nullptr);
  EXPECT_EQ(keys.size(), 1000u);
  EXPECT_EQ(*keys.intern(""), "");
}

// Keys no struct uses are dropped: the kept ones stay where they were, a dropped one is no
// longer found, and its storage serves the next new key.
const KnownKey kMemberKnownToTheProgram("member-known-to-the-program");

TEST(CompactRecords, KeysNoLongerUsedAreDroppedAndTheirPlacesReused) {
  KeyTable keys;
  std::vector<Key> all;
  for (int i = 0; i < 300; ++i) all.push_back(keys.intern("key" + std::to_string(i)));
  Key known = keys.intern(kMemberKnownToTheProgram.text());
  std::unordered_set<Key> used;
  for (int i = 0; i < 300; i += 3) used.insert(all[i]);
  keys.keep_only(used);
  EXPECT_EQ(keys.size(), 101u);  // every third key and the known one
  for (int i = 0; i < 300; ++i) {
    const std::string text = "key" + std::to_string(i);
    if (i % 3 == 0) {
      EXPECT_EQ(keys.find(text), all[i]);
      EXPECT_EQ(*all[i], text);
    } else {
      EXPECT_EQ(keys.find(text), nullptr) << text;
    }
  }
  EXPECT_EQ(keys.find(kMemberKnownToTheProgram), known);
  Key again = keys.intern("key1");
  EXPECT_EQ(*again, "key1");
  Key fresh = keys.intern("a new key");
  EXPECT_NE(fresh, again);
  EXPECT_EQ(keys.find("a new key"), fresh);
  EXPECT_EQ(keys.size(), 103u);
}

std::vector<std::string> visit_order(const KeyMap& map) {
  std::vector<std::string> out;
  map.for_each([&](const Item* item) { out.push_back(*item->parent_sub); });
  return out;
}

// Small tables are scanned and larger ones indexed: the same operations must give the same
// answers on both sides of the limit, with entries visited in first-set order.
TEST(CompactRecords, KeyMapFindsReplacesAndErasesAtEverySize) {
  for (int count : {1, 8, 9, 40, 2000}) {
    SCOPED_TRACE(count);
    KeyTable keys;
    std::vector<Item> items(static_cast<size_t>(count) * 2);
    KeyMap map;
    std::vector<std::string> expect;
    for (int i = 0; i < count; ++i) {
      items[i].parent_sub = keys.intern("k" + std::to_string(i));
      map.set(&items[i]);
      expect.push_back("k" + std::to_string(i));
    }
    ASSERT_EQ(map.size(), static_cast<size_t>(count));
    // Replacing a key's item keeps its place.
    for (int i = 0; i < count; i += 2) {
      items[count + i].parent_sub = items[i].parent_sub;
      map.set(&items[count + i]);
    }
    for (int i = 0; i < count; ++i) EXPECT_EQ(map.find(items[i].parent_sub), &items[i % 2 ? i : count + i]);
    EXPECT_EQ(visit_order(map), expect);
    // Erasing every third key, then setting the first erased one again, which moves it last.
    std::vector<std::string> left;
    for (int i = 0; i < count; ++i) {
      if (i % 3 == 0) map.erase(items[i].parent_sub);
      else left.push_back(expect[i]);
    }
    for (int i = 0; i < count; ++i) EXPECT_EQ(map.find(items[i].parent_sub) == nullptr, i % 3 == 0) << i;
    map.set(&items[0]);
    left.push_back("k0");
    EXPECT_EQ(visit_order(map), left);
    EXPECT_EQ(map.size(), left.size());
    EXPECT_EQ(map.find(keys.intern("never set")), nullptr);
    // Erasing all but two keys drops the erased positions; order and lookups hold.
    for (int i = 2; i < count; ++i) map.erase(items[i].parent_sub);
    std::vector<std::string> two = count > 1 ? std::vector<std::string>{"k1", "k0"} : std::vector<std::string>{"k0"};
    EXPECT_EQ(visit_order(map), two);
    EXPECT_EQ(map.find(items[0].parent_sub), &items[0]);
    for (int i = 2; i < count; ++i) EXPECT_EQ(map.find(items[i].parent_sub), nullptr);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(items[1].parent_sub), nullptr);
  }
}

// Adding a key unless it is held answers as a find followed by an add, with the table full or
// with room (reserved), scanned or indexed, narrow or wide, and with erased positions in it.
TEST(CompactRecords, KeyMapAddUnlessHeldMatchesFindThenAdd) {
  for (int count : {1, 8, 9, 40, 300, 2000}) {
    for (bool reserved : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << (reserved ? " reserved" : ""));
      KeyTable keys;
      std::vector<Item> items(static_cast<size_t>(count) * 3);
      KeyMap one, other;
      if (reserved) {
        one.reserve(static_cast<size_t>(count) * 2);
        other.reserve(static_cast<size_t>(count) * 2);
      }
      auto add_both = [&](Item& a, Item& b) {
        Item* held = other.find(b.parent_sub);
        if (!held) other.add(&b);
        Item* answer = one.add_unless_held(&a);
        EXPECT_EQ(answer == nullptr, held == nullptr);
        if (answer) {
          EXPECT_EQ(answer - items.data(), held - items.data() - count);
        }
      };
      // `one` holds items [0, count), `other` the copies [count, 2 count) of the same keys.
      for (int i = 0; i < count; ++i) {
        items[i].parent_sub = items[count + i].parent_sub = keys.intern("k" + std::to_string(i));
        add_both(items[i], items[count + i]);
      }
      for (int i = 0; i < count; i += 3) {
        one.erase(items[i].parent_sub);
        other.erase(items[i].parent_sub);
      }
      // Every key again (held ones answer with their entry, erased ones come back), and new ones.
      for (int i = 0; i < count; ++i) add_both(items[i], items[count + i]);
      for (int i = 0; i < count / 2; ++i) {
        Item& a = items[2 * count + i];
        a.parent_sub = keys.intern("n" + std::to_string(i));
        Item& b = items[2 * count + count / 2 + i];
        b.parent_sub = a.parent_sub;
        Item* held = other.find(b.parent_sub);
        ASSERT_EQ(held, nullptr);
        other.add(&b);
        EXPECT_EQ(one.add_unless_held(&a), nullptr);
      }
      EXPECT_EQ(visit_order(one), visit_order(other));
      EXPECT_EQ(one.size(), other.size());
      for (int i = 0; i < count; ++i) EXPECT_EQ(one.find(items[i].parent_sub), &items[i]);
      for (int i = 0; i < count / 2; ++i) EXPECT_EQ(one.find(items[2 * count + i].parent_sub), &items[2 * count + i]);
    }
  }
}

std::vector<double> numbers(const AnyValues& v) {
  std::vector<double> out;
  for (const Any& a : v) out.push_back(a.as_number());
  return out;
}

// Any contents split and merge across the one-value-in-place form and the vector form.
TEST(CompactRecords, AnyValuesSplitAndMergeAtEveryOffset) {
  for (size_t n = 1; n <= 4; ++n) {
    for (size_t offset = 0; offset <= n; ++offset) {
      SCOPED_TRACE(std::to_string(n) + " at " + std::to_string(offset));
      AnyValues whole;
      std::vector<double> all;
      for (size_t i = 0; i < n; ++i) {
        whole.push_back(Any::number(double(i)));
        all.push_back(double(i));
      }
      AnyValues left = whole;
      AnyValues right = left.split_off(offset);
      EXPECT_EQ(left.size(), offset);
      EXPECT_EQ(right.size(), n - offset);
      EXPECT_EQ(numbers(left), std::vector<double>(all.begin(), all.begin() + offset));
      left.append(right);
      EXPECT_EQ(numbers(left), all);
      EXPECT_EQ(numbers(whole), all);  // the copy was deep
      EXPECT_EQ(left.back().as_number(), double(n - 1));
    }
  }
}

// String contents hold their UTF-8 in one block: cuts and merges at every offset give back the
// whole text, copies are deep, and a text appended to itself reads its bytes before they move.
TEST(CompactRecords, StringContentsSplitMergeAndCopy) {
  const std::u16string whole = u"abcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t offset = 1; offset < whole.size(); ++offset) {
    SCOPED_TRACE(offset);
    Content left = ContentString{whole};
    Content right = content_splice(left, offset);
    EXPECT_EQ(std::get<ContentString>(left).text.units(), whole.substr(0, offset));
    EXPECT_EQ(std::get<ContentString>(right).text.units(), whole.substr(offset));
    Content copy = left;
    ASSERT_TRUE(content_merge(left, right));
    EXPECT_EQ(std::get<ContentString>(left).text.units(), whole);
    EXPECT_EQ(std::get<ContentString>(copy).text.units(), whole.substr(0, offset));
    EXPECT_EQ(content_length(left), whole.size());
  }
  Utf8Text text(u"ab");
  std::string expect = "ab";
  for (int i = 0; i < 5; ++i) {
    text += text;
    expect += expect;
  }
  EXPECT_EQ(text.view(), expect);
  EXPECT_EQ(text.size(), expect.size());
  EXPECT_TRUE(Utf8Text().empty());
  EXPECT_TRUE(Utf8Text(u"").view().empty());
}

// A hold keeps the bytes the text showed when it was taken, through what the text does after:
// appends that would have fitted in place, a cut and a merge, a move, and the text going.
TEST(CompactRecords, HeldStringBytesStayAsTheyWere) {
  for (const bool more_holds : {false, true}) {
    SCOPED_TRACE(more_holds);
    auto text = std::make_unique<Utf8Text>();
    text->append("abcdef", 6);
    text->append("g", 1);  // grown to hold twice the bytes: room left in place
    const std::string_view seen = text->view();
    const std::shared_ptr<const void> held = text->hold();
    std::shared_ptr<const void> again = more_holds ? text->hold() : nullptr;
    Utf8Text right = text->split_off(3);
    text->append("XYZW", 4);  // would land on "defg" in place
    EXPECT_EQ(text->view(), "abcXYZW");
    EXPECT_EQ(right.view(), "defg");
    EXPECT_EQ(seen, "abcdefg");
    Utf8Text moved = std::move(*text);
    text.reset();
    moved += right;
    EXPECT_EQ(moved.view(), "abcXYZWdefg");
    moved = Utf8Text();
    again.reset();
    EXPECT_EQ(seen, "abcdefg");  // the last hold keeps the block
  }
  EXPECT_EQ(Utf8Text().hold(), nullptr);
}

// Text read from an update is checked a stretch at a time: a byte that breaks it is found in any
// stretch, at its ends too, and a text well formed everywhere counts its units across them.
TEST(CompactRecords, StringsReadFromUpdatesAreCheckedWhole) {
  const std::string pair = "\xF0\x9F\x98\x80";
  std::string whole;
  while (whole.size() < 3 * 8192 + 100) whole += whole.size() % 7 == 0 ? pair : "x";
  Utf8Text good;
  ASSERT_TRUE(good.assign_utf8(whole));
  EXPECT_EQ(good.view(), whole);
  EXPECT_EQ(good.size(), utf16_length(whole));
  for (size_t at : {size_t{0}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{16384}, whole.size() - 1}) {
    for (const char bad : {'\x80', '\xC3', '\xFF'}) {
      std::string broken = whole;
      broken[at] = bad;
      uint64_t units = 0;
      Utf8Text text;
      EXPECT_EQ(text.assign_utf8(broken), utf8_valid_utf16_length(broken, units)) << at << " " << int(bad);
      if (!utf8_valid_utf16_length(broken, units)) {
        EXPECT_TRUE(text.empty()) << at;
      }
    }
  }
  std::string continuations = "a" + std::string(20000, '\x80');
  Utf8Text text;
  EXPECT_FALSE(text.assign_utf8(continuations));
  EXPECT_TRUE(text.assign_utf8(""));
  EXPECT_TRUE(text.empty());
}

// Texts of other scripts, held as UTF-8, answer in UTF-16 units as the units themselves would: at
// every offset a cut keeps the units on either side (a cut between the halves of a pair leaves
// U+FFFD on both), every range of units reads as converting those units reads (a half cut off
// reads U+FFFD), and every unit reads as itself.
TEST(CompactRecords, StringContentsCountAndCutUtf16Units) {
  const std::u16string whole = u"a\u00e9\U0001F600\u4e2d\U0001F601b\U0001F602";
  Utf8Text text(whole);
  ASSERT_EQ(text.size(), whole.size());
  EXPECT_EQ(text.view(), utf16_to_utf8(whole));
  auto splits_pair = [&](size_t at) {
    return at > 0 && at < whole.size() && whole[at - 1] >= 0xD800 && whole[at - 1] <= 0xDBFF;
  };
  for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(text.unit(i), whole[i]) << i;
  for (size_t from = 0; from <= whole.size(); ++from) {
    for (size_t to = from; to <= whole.size(); ++to) {
      std::string range;
      text.append_units(from, to, range);
      EXPECT_EQ(range, utf16_to_utf8(whole.substr(from, to - from))) << from << " to " << to;
    }
  }
  for (size_t offset = 1; offset < whole.size(); ++offset) {
    SCOPED_TRACE(offset);
    Content left = ContentString{whole};
    Content right = content_splice(left, offset);
    std::u16string want_left = whole.substr(0, offset);
    std::u16string want_right = whole.substr(offset);
    if (splits_pair(offset)) {
      want_left.back() = 0xFFFD;
      want_right.front() = 0xFFFD;
    }
    EXPECT_EQ(std::get<ContentString>(left).text.units(), want_left);
    EXPECT_EQ(std::get<ContentString>(right).text.units(), want_right);
    EXPECT_EQ(content_length(left) + content_length(right), whole.size());
    ASSERT_TRUE(content_merge(left, right));
    EXPECT_EQ(content_length(left), whole.size());
  }
}

// Texts of values live on the heap: copies own theirs, moves hand them over.
TEST(CompactRecords, ValueTextsCopyAndMove) {
  std::string long_text(100, 'x');
  Any a = Any::string(long_text);
  Any b = a;
  Any c = std::move(a);
  EXPECT_EQ(b.as_string(), long_text);
  EXPECT_EQ(c.as_string(), long_text);
  b = Any::bytes(std::string("\x00\x01", 2));
  EXPECT_EQ(c.as_string(), long_text);
  const Any& same = c;
  c = same;
  EXPECT_EQ(c.as_string(), long_text);
  c = Any::number(2);
  EXPECT_EQ(c.as_string(), "");
  EXPECT_EQ(Any::string("").as_string(), "");
  EXPECT_TRUE(Any::string("") == Any::string(""));
  EXPECT_FALSE(Any::string("") == Any::bytes(""));
  AnyValues values{Any::string("one")};
  AnyValues moved = std::move(values);
  EXPECT_EQ(moved.back().as_string(), "one");
}

// Equal texts share one copy; texts only the pool still holds are dropped as it grows, and
// values keep their texts after the pool is gone.
TEST(CompactRecords, TextPoolSharesEqualTexts) {
  std::string long_text(64, 'y');
  std::vector<Any> kept;
  {
    TextPool pool;
    Any a = Any::string(long_text), b = Any::string(long_text), c = Any::bytes(long_text);
    EXPECT_NE(&a.as_string(), &b.as_string());
    for (Any* v : {&a, &b, &c}) pool.share(*v);
    EXPECT_EQ(&a.as_string(), &b.as_string());
    EXPECT_EQ(&a.as_string(), &c.as_string());
    EXPECT_EQ(c.kind(), Any::Kind::Bytes);
    EXPECT_EQ(pool.size(), 1u);
    Any number = Any::number(1), empty = Any::string("");
    pool.share(number);
    pool.share(empty);
    EXPECT_EQ(pool.size(), 1u);
    // Texts dropped by their values are swept when the pool grows.
    for (int i = 0; i < 10000; ++i) {
      Any t = Any::string("text " + std::to_string(i));
      pool.share(t);
      if (i % 1000 == 0) kept.push_back(t);
    }
    EXPECT_LT(pool.size(), 5000u);
    kept.push_back(a);
  }
  EXPECT_EQ(kept[0].as_string(), "text 0");
  EXPECT_EQ(kept.back().as_string(), long_text);
}

// A text asked for again from the same place gives the pool's copy of what the place holds now:
// the same copy while the bytes stay, another text's when they change, and the same answers
// across the pool's regrowing, as the texts asked for through fresh buffers give.
TEST(CompactRecords, TextPoolGivesTheCopyOfWhatABufferHoldsNow) {
  TextPool pool;
  std::string place = "kind:shape";
  Any first = pool.string(place), again = pool.string(place);
  EXPECT_EQ(&first.as_string(), &again.as_string());
  const std::string* shape_copy = &first.as_string();
  place.replace(5, 5, "group");  // same address and length, other bytes
  Any other = pool.string(place);
  EXPECT_EQ(other.as_string(), "kind:group");
  EXPECT_NE(&other.as_string(), shape_copy);
  EXPECT_EQ(&pool.string(std::string("kind:group")).as_string(), &other.as_string());
  place.replace(5, 5, "shape");
  EXPECT_EQ(&pool.string(place).as_string(), shape_copy);
  // Many texts from one buffer and from fresh ones, the pool regrowing (and letting go of texts
  // no value holds) as they come: each answer is the pool's one copy of its text.
  std::vector<Any> kept;
  char buffer[16];
  for (int i = 0; i < 5000; ++i) {
    const int n = std::snprintf(buffer, sizeof buffer, "t%06d", i % 700);
    Any from_buffer = pool.string(std::string_view(buffer, static_cast<size_t>(n)));
    Any fresh = pool.string(std::string(buffer, static_cast<size_t>(n)));
    ASSERT_EQ(from_buffer.as_string(), std::string(buffer, static_cast<size_t>(n)));
    ASSERT_EQ(&from_buffer.as_string(), &fresh.as_string()) << i;
    if (i % 7 == 0) kept.push_back(from_buffer);
  }
  EXPECT_EQ(&pool.string(place).as_string(), shape_copy);
  for (const Any& k : kept) EXPECT_EQ(&pool.string(std::string(k.as_string())).as_string(), &k.as_string());
}

// Values written to a document share the document's copy of equal texts, whether set one by one
// or as a list.
TEST(CompactRecords, DocumentValuesShareTexts) {
  auto doc = test::new_doc(5);
  std::string json = R"({"type":"solid","color":"#123456","alpha":1})";
  {
    Branch* m = *doc->get_or_create_root("m", TypeRef::Map);
    Branch* a = *doc->get_or_create_root("a", TypeRef::Array);
    auto txn = doc->transact();
    ASSERT_TRUE(map_set(*txn, m, "fill", Input::value(Any::string(json))).ok());
    ASSERT_TRUE(map_set(*txn, m, "line", Input::value(Any::string(json))).ok());
    ASSERT_TRUE(array_insert(*txn, a, 0, {Input::value(Any::string(json)), Input::value(Any::string("x"))}).ok());
  }
  auto fill = map_get(doc->find_root("m"), "fill");
  auto line = map_get(doc->find_root("m"), "line");
  ASSERT_TRUE(fill && line);
  EXPECT_EQ(fill->any.as_string(), json);
  EXPECT_EQ(&fill->any.as_string(), &line->any.as_string());
  std::vector<Value> listed = array_values(doc->find_root("a"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(&listed[0].any.as_string(), &fill->any.as_string());
  EXPECT_EQ(listed[1].any.as_string(), "x");
}

}  // namespace
}  // namespace qp::crdt
