/*
 * Checks how deck data is read from and written to CRDT maps and arrays, from single members up to
 * a whole shape record. The MapFixture tests store one value and read it back through typed
 * getters: the optional ones give nothing for a wrong kind, the required ones an error. The
 * RecordFixture tests start from a complete record, change some members and read it through
 * deck_read_shape_record, which mostly falls back to defaults instead of failing. Writes made
 * through a transaction sit in a scope that closes before the result is read. The remaining tests
 * cover array reads, the removal of repeated ids and the JSON text of adjust values.
 */
#include "deck/store/map_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <forward_list>
#include <functional>
#include <limits>

#include "deck_test_util.h"
#include "model/json/stored_shape_texts.h"

namespace qp::deck {
namespace {

using crdt::Any;
using test::error_of;

// gtest builds a new fixture object for each test, so no test sees another's members. The map
// pointer comes from doc, which the fixture holds beside it for as long as the test runs.
struct MapFixture : ::testing::Test {
  std::shared_ptr<crdt::Doc> doc = test::new_doc();
  crdt::Branch* map = nullptr;
  void SetUp() override { map = doc->get_or_create_root("m", crdt::TypeRef::Map).value(); }
  // The transaction is a local, so it has ended by the time put returns and the reads after it see
  // a finished write. An ASSERT that fails in test::set leaves that helper only; the test itself
  // goes on.
  void put(const std::string& key, Any value) {
    auto txn = doc->transact();
    test::set(*txn, map, key, std::move(value));
  }
  // For members that put cannot make, since test::set wraps its argument as a plain value: binary
  // buffers and nested shared types go in as a ready Input.
  void put_input(const std::string& key, crdt::Input in) {
    auto txn = doc->transact();
    ASSERT_TRUE(crdt::map_set(*txn, map, key, std::move(in)));
  }
};

// The wire form of a number does not matter, only its value: whole and within 1e15 on either side,
// limits included. The two messages split the failures. A finite number that has a fraction or
// lies past the limit is an "invalid integer"; another kind, NaN or infinity counts as a "missing
// number". The value 1e15 + 1 is exact in a double, so that row really tests the first integer
// past the limit.
TEST_F(MapFixture, IntegerRuleOverEveryWireForm) {
  struct Case {
    Any value;
    const char* expect;  // the integer as text, or the error message
  } cases[] = {
      {Any::float64(3.0), "3"},
      {Any::integer(3), "3"},
      {Any::float32(3.0f), "3"},
      {Any::bigint(7), "7"},
      {Any::float64(-0.0), "0"},
      {Any::float64(1e15), "1000000000000000"},
      {Any::float64(-1e15), "-1000000000000000"},
      {Any::float64(3.5), "invalid deck state: invalid integer x"},
      {Any::float64(1e15 + 1), "invalid deck state: invalid integer x"},
      {Any::string("3"), "invalid deck state: missing number x"},
      {Any::float64(std::nan("")), "invalid deck state: missing number x"},
      {Any::float64(INFINITY), "invalid deck state: missing number x"},
      {Any::boolean(true), "invalid deck state: missing number x"},
      {Any::null(), "invalid deck state: missing number x"},
  };
  // Each round overwrites the same key, so a row's result rests on its own value alone.
  for (const auto& c : cases) {
    put("x", c.value);
    auto r = deck_map_require_integer(map, "x");
    EXPECT_EQ(r ? std::to_string(*r) : r.error().message(), c.expect) << any_to_json(c.value);
  }
  // A key that was never written gives the same error as a value of the wrong kind.
  auto absent = deck_map_require_integer(map, "nothing");
  EXPECT_EQ(error_of(absent), "invalid deck state: missing number nothing");
}

TEST_F(MapFixture, OptionalReadersTreatOtherKindsAsAbsent) {
  // 2.5 is exact in a float, so the widened value equals the double 2.5 below; a value such as
  // 0.1f would not equal 0.1.
  put("n", Any::float32(2.5f));
  put("big", Any::bigint(2));
  put("s", Any::string("t"));
  put("b", Any::boolean(false));
  put("nan", Any::float64(std::nan("")));
  // Neither a buffer nor a nested map may pass for a string, even though the buffer holds readable
  // bytes.
  put_input("buf", crdt::Input::binary("xyz"));
  put_input("nested", crdt::Input::shared(crdt::TypeRef::Map));
  EXPECT_EQ(deck_map_get_number(map, "n"), 2.5);
  EXPECT_EQ(deck_map_get_number(map, "big"), 2.0);
  EXPECT_EQ(deck_map_get_number(map, "s"), std::nullopt);
  EXPECT_EQ(deck_map_get_number(map, "nan"), std::nullopt);
  EXPECT_EQ(deck_map_get_string(map, "s"), "t");
  EXPECT_EQ(deck_map_get_string(map, "n"), std::nullopt);
  EXPECT_EQ(deck_map_get_string(map, "buf"), std::nullopt);
  EXPECT_EQ(deck_map_get_string(map, "nested"), std::nullopt);
  EXPECT_EQ(deck_map_get_bool(map, "b"), false);
  EXPECT_EQ(deck_map_get_bool(map, "n"), std::nullopt);
  // The required reader turns the same absence into an error that names the key.
  EXPECT_EQ(error_of(deck_map_require_string(map, "n")), "invalid deck state: missing string n");
  {
    // The inner scope ends the transaction before the read below. A removed member then reads just
    // like one never set.
    auto txn = doc->transact();
    crdt::map_remove(*txn, map, "s");
  }
  EXPECT_EQ(deck_map_get_string(map, "s"), std::nullopt);
}

TEST_F(MapFixture, StringListsSkipOtherElementsAndRefuseOtherKinds) {
  // No member at all is an empty list, not an error; a member that is there but is no array is
  // refused.
  EXPECT_TRUE(deck_map_get_string_list(map, "children")->empty());
  // The number between the two strings is dropped without an error, so the list read can be
  // shorter than the one stored.
  put("children", Any::array({Any::string("a"), Any::number(5), Any::string("b")}));
  EXPECT_EQ(*deck_map_get_string_list(map, "children"), (std::vector<std::string>{"a", "b"}));
  put("children", Any::string("a"));
  EXPECT_EQ(error_of(deck_map_get_string_list(map, "children")), "invalid deck state: children is not an array");
  // A shared Array type is refused as well: the reader wants an array held as one plain value.
  put_input("children", crdt::Input::shared(crdt::TypeRef::Array));
  EXPECT_EQ(error_of(deck_map_get_string_list(map, "children")), "invalid deck state: children is not an array");
}

// The bounds are those of an unsigned 32-bit number: 4294967295 is 2^32 - 1 and passes, one more
// fails. The error prints the value as a whole number.
TEST_F(MapFixture, SourceIdAndKind) {
  struct Case {
    Any value;
    const char* expect;
  } cases[] = {
      {Any::number(4294967295.0), "4294967295"},
      {Any::number(0), "0"},
      {Any::number(4294967296.0), "invalid deck state: sourceId value 4294967296 is outside the u32 range"},
      {Any::number(-1), "invalid deck state: sourceId value -1 is outside the u32 range"},
  };
  for (const auto& c : cases) {
    put("sourceId", c.value);
    auto r = deck_shape_source_id(map);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().message(), c.expect);
  }
  // Kind names are matched with their case: "Shape" is an error here, whereas the record reader
  // takes the same text as the default kind.
  EXPECT_EQ(*shape_kind_from_name("graphicFrame"), ShapeKind::GraphicFrame);
  EXPECT_EQ(error_of(shape_kind_from_name("Shape")), "invalid deck state: unknown shape kind Shape");
}

TEST(MapAccess, ArrayPositionCountsEveryEntry) {
  auto doc = test::new_doc();
  auto* arr = doc->get_or_create_root("a", crdt::TypeRef::Array).value();
  {
    auto txn = doc->transact();
    ASSERT_TRUE(crdt::array_insert(*txn, arr, 0,
                                   {crdt::Input::value(Any::string("a")), crdt::Input::value(Any::number(7)),
                                    crdt::Input::value(Any::string("b"))}));
  }
  // The number 7 between the strings is counted, so "b" is at 2, although it is at index 1 in the
  // strings-only list below. An index into that list therefore cannot stand in for a position in
  // the array.
  EXPECT_EQ(crdt_array_position_of(arr, "b"), 2u);
  EXPECT_EQ(crdt_array_position_of(arr, "c"), std::nullopt);
  EXPECT_EQ(crdt_array_strings(arr), (std::vector<std::string>{"a", "b"}));
}

// The views of an array's strings are the strings the copying read gives, in order after those
// already listed: viewed in place where an item holds them as plain values, kept beside the views
// where they are read out of another content (a peer's JSON entries here).
TEST(MapAccess, ArrayStringViewsReadAsTheCopies) {
  auto doc = test::new_doc();
  auto* arr = doc->get_or_create_root("a", crdt::TypeRef::Array).value();
  {
    auto txn = doc->transact();
    ASSERT_TRUE(crdt::array_insert(*txn, arr, 0, {crdt::Input::value(Any::string("j1")), crdt::Input::value(Any::string("j2"))}));
  }
  // Both strings must lie in a single item of length 2, because the content put in next has two
  // entries and has to agree with the item's length.
  ASSERT_TRUE(arr->start && arr->start->length == 2);
  // Each entry is JSON text: the first is a quoted string, the second the number 3, which the
  // string readers skip. The content is replaced directly, since inserting plain values does not
  // give this form.
  arr->start->content = crdt::ContentJson{std::vector<std::string>{"\"a JSON entry beyond the small buffer\"", "3"}};
  {
    auto txn = doc->transact();
    ASSERT_TRUE(crdt::array_insert(*txn, arr, 2,
                                   {crdt::Input::value(Any::string("slide:0:256:shape:12")), crdt::Input::value(Any::number(7)),
                                    crdt::Input::value(Any::string("b"))}));
  }
  const std::vector<std::string> copies = crdt_array_strings(arr);
  ASSERT_EQ(copies, (std::vector<std::string>{"a JSON entry beyond the small buffer", "slide:0:256:shape:12", "b"}));
  // The entry already present shows that the call appends and does not clear the list.
  std::vector<std::string_view> views{"listed"};
  // Adding to a forward_list never moves the strings it already holds, so views into them stay
  // valid; a growing vector could move them. The list has to live as long as the views are used.
  std::forward_list<std::string> made;
  crdt_array_view_strings(arr, views, made);
  EXPECT_EQ(views, (std::vector<std::string_view>{"listed", copies[0], copies[1], copies[2]}));
  // Only the JSON string had to be made; the two plain strings are viewed where they are stored.
  EXPECT_EQ(std::distance(made.begin(), made.end()), 1);
}

// Each id is kept at its first entry, in order: lists without a repeat are told so by their
// hashes alone, the others are looked through by their ids.
TEST(MapAccess, KeepFirstOfEachOverListsWithAndWithoutRepeats) {
  std::vector<std::string> long_list;
  for (int i = 0; i < 300; ++i) long_list.push_back("slide:0:256:shape:" + std::to_string(i));
  std::vector<std::string> long_repeated = long_list;
  // The last id now comes first at index 5, so that place is kept and its old place near the end
  // is dropped. The id appended next repeats the very first one and goes too: 302 ids shrink to
  // 300.
  long_repeated.insert(long_repeated.begin() + 5, long_list[299]);
  long_repeated.push_back(long_list[0]);
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> expect;
  } cases[] = {
      {{}, {}},
      {{"a"}, {"a"}},
      {{"b", "a", "c"}, {"b", "a", "c"}},
      {{"a", "a"}, {"a"}},
      {{"b", "a", "b", "c", "a"}, {"b", "a", "c"}},
      {{"", "x", ""}, {"", "x"}},
      {long_list, long_list},
      {long_repeated, [&] {
         std::vector<std::string> v = long_list;
         v.insert(v.begin() + 5, long_list[299]);
         // Removes the original place of the last id, which the insertion at index 5 has turned
         // into a repeat.
         v.pop_back();
         return v;
       }()},
  };
  for (Case& c : cases) {
    // The function edits its argument, so it gets a copy and the failure text can still give the
    // original count.
    std::vector<std::string> ids = c.ids;
    deck_keep_first_of_each(ids);
    EXPECT_EQ(ids, c.expect) << c.ids.size() << " ids";
  }
}

TEST(MapAccess, AdjustValuesText) {
  EXPECT_EQ(adjust_values_to_json({}), "{}");
  // Keys come out sorted whatever order they were given in, a whole number keeps its ".0", and
  // NaN, which JSON cannot express, is written as null.
  EXPECT_EQ(adjust_values_to_json({{"adj2", 0.25}, {"adj1", 1.0}, {"b", NAN}}), "{\"adj1\":1.0,\"adj2\":0.25,\"b\":null}");
  // The empty object written for a shape without adjust values reads as none, spaced or not.
  for (const char* text : {"{}", " { } "}) {
    auto read = model::adjust_values_from_stored_json(text);
    ASSERT_TRUE(read) << text;
    EXPECT_TRUE(read->empty()) << text;
  }
  // Unfinished text is a failure, kept apart from the empty object above, which succeeds with no
  // values.
  EXPECT_FALSE(model::adjust_values_from_stored_json("{"));
  EXPECT_EQ(model::adjust_values_from_stored_json(R"({"adj":0.5})").value(), (model::AdjustValueMap{{"adj", 0.5}}));
}

// A shape record with every required member, for the whole-record reader.
struct RecordFixture : ::testing::Test {
  std::shared_ptr<crdt::Doc> doc = test::new_doc();
  crdt::Branch* shapes = nullptr;
  crdt::Branch* rec = nullptr;
  // The table tests also call this by hand between rows. It stores a new map under "s1" and points
  // rec at it, so members changed by the row before are gone.
  void SetUp() override {
    shapes = doc->get_or_create_root(kRootShapes, crdt::TypeRef::Map).value();
    auto txn = doc->transact();
    rec = test::set_map(*txn, shapes, "s1");
    test::set(*txn, rec, "id", Any::string("s1"));
    test::set(*txn, rec, "sourceId", Any::number(4));
    test::set(*txn, rec, "name", Any::string("Box"));
    for (const char* k : {"x", "y", "width", "height"}) test::set(*txn, rec, k, Any::number(10));
    test::set(*txn, rec, "kind", Any::string("shape"));
    test::set(*txn, rec, "geometry", Any::string("rect"));
    // The id is built from the shape's own id "s1"; a story id of another shape would be left out
    // of the record read.
    test::set(*txn, rec, "textStories", test::strings({"story:s1:0"}));
    test::set(*txn, rec, "children", test::strings({}));
  }
  void put(const std::string& key, Any value) {
    auto txn = doc->transact();
    test::set(*txn, rec, key, std::move(value));
  }
};

TEST_F(RecordFixture, ReadsAWholeRecord) {
  put("fillJson", Any::string(R"({"type":"solid","color":{"rgb":"00ff00"}})"));
  put("outlineJson", Any::string(R"({"width":12700.0,"color":{"themeColor":"accent1"}})"));
  put("rotationDeg", Any::string("45"));  // wrong kind: 0.0
  put("hidden", Any::number(1));          // wrong kind: false
  put("mediaPartPath", Any::number(3));   // wrong kind: none
  put("adjustValuesJson", Any::string(R"({"adj":0.5})"));
  auto r = deck_read_shape_record(shapes, "s1", nullptr);
  ASSERT_TRUE(r) << r.error().message();
  const ShapeSnapshot& s = r->snapshot;
  EXPECT_EQ(s.sourceId, 4u);
  EXPECT_EQ(s.kind, ShapeKind::Shape);
  EXPECT_EQ(s.rotationDeg, 0.0);
  EXPECT_FALSE(s.hidden);
  EXPECT_EQ(s.mediaPartPath, std::nullopt);
  // The stored "00ff00" comes back in upper case with a leading "#".
  EXPECT_EQ(s.resolvedFillColor, "#00FF00");
  EXPECT_TRUE(s.resolvedOutlineColor.has_value());  // a theme colour through the built-in scheme
  EXPECT_EQ(s.adjustValues.at("adj"), 0.5);
  // The record read lists the ids of the stories but leaves textStories in the snapshot empty.
  EXPECT_EQ(r->storyIds, std::vector<std::string>{"story:s1:0"});
  EXPECT_TRUE(s.textStories.empty());
}

// Numbers are brought to what a save can hold instead of being refused. Negative sizes become 0
// while a negative x stays; y of -2e15 stops at -1e15; x of 3.5 rounds to 4, where the required
// integer reader would report an error. Adjust values keep five decimals, so 0.123456 reads as
// 0.12346.
TEST_F(RecordFixture, ValuesReadOnTheStepsTheSaveWrites) {
  struct Case {
    const char* member;
    Any value;
    // Returning double lets integer and fractional members share one table; the values expected
    // here are small enough to convert exactly.
    std::function<double(const ShapeSnapshot&)> read;
    double expect;
  } cases[] = {
      {"width", Any::number(-5), [](const ShapeSnapshot& s) { return double(s.width); }, 0},
      {"height", Any::number(-1e15), [](const ShapeSnapshot& s) { return double(s.height); }, 0},
      {"x", Any::number(-7), [](const ShapeSnapshot& s) { return double(s.x); }, -7},
      {"rotationDeg", Any::number(1e-9), [](const ShapeSnapshot& s) { return s.rotationDeg; }, 0},
      {"rotationDeg", Any::number(30.000001), [](const ShapeSnapshot& s) { return s.rotationDeg; }, 30.0},
      // A member taken away or of another kind reads as its default; a fraction as the whole EMU
      // the save writes.
      {"x", Any::string("3"), [](const ShapeSnapshot& s) { return double(s.x); }, 0},
      {"x", Any::number(3.5), [](const ShapeSnapshot& s) { return double(s.x); }, 4},
      {"y", Any::number(-2e15), [](const ShapeSnapshot& s) { return double(s.y); }, -1e15},
      {"width", Any::boolean(true), [](const ShapeSnapshot& s) { return double(s.width); }, 0},
      {"rotationDeg", Any::number(-12.5), [](const ShapeSnapshot& s) { return s.rotationDeg; }, -12.5},
      {"outlineJson", Any::string(R"({"width":12700.5})"),
       [](const ShapeSnapshot& s) { return *s.outline->width; }, 12701},
      {"outlineJson", Any::string(R"({"width":-0.4})"), [](const ShapeSnapshot& s) { return *s.outline->width; }, 0},
      {"adjustValuesJson", Any::string(R"({"adj":0.123456})"),
       [](const ShapeSnapshot& s) { return s.adjustValues.at("adj"); }, 0.12346},
  };
  for (const auto& c : cases) {
    // Starts each row from a full, unchanged record; otherwise a width or outline set by an
    // earlier row would still be there.
    SetUp();
    put(c.member, c.value);
    auto r = deck_read_shape_record(shapes, "s1", nullptr);
    ASSERT_TRUE(r) << c.member << ": " << r.error().message();
    EXPECT_EQ(c.read(r->snapshot), c.expect) << c.member << " " << any_to_json(c.value);
  }
  // Called directly, to show that a rotation that is not finite becomes 0 and is not passed on.
  EXPECT_EQ(rotation_as_saved(std::nan("")), 0.0);
  EXPECT_EQ(rotation_as_saved(INFINITY), 0.0);
}

TEST_F(RecordFixture, ValueTextsThatDoNotReadAreTheMembersAbsence) {
  put("fillJson", Any::string("{"));
  put("outlineJson", Any::string(R"({"width":)"));
  // This preset brings one default adjust value, so the count of 1 below shows that the unreadable
  // text led back to the preset and not to an empty map.
  put("geometry", Any::string("roundRect"));
  put("adjustValuesJson", Any::string("[1,"));
  auto r = deck_read_shape_record(shapes, "s1", nullptr);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->snapshot.fill);
  EXPECT_FALSE(r->snapshot.outline);
  EXPECT_EQ(r->snapshot.adjustValues.size(), 1u) << "the preset's default only";
}

// A resolved colour needs both a fill that paints and a colour to paint with: the first text has a
// colour but type "none", the second is solid without a colour.
TEST_F(RecordFixture, FillColourOnlyForPaintedFills) {
  put("fillJson", Any::string(R"({"type":"none","color":{"rgb":"00FF00"}})"));
  EXPECT_EQ(deck_read_shape_record(shapes, "s1", nullptr)->snapshot.resolvedFillColor, std::nullopt);
  put("fillJson", Any::string(R"({"type":"solid"})"));
  EXPECT_EQ(deck_read_shape_record(shapes, "s1", nullptr)->snapshot.resolvedFillColor, std::nullopt);
}

// Defaults stand in for members only; a shape id with no record is still an error.
TEST_F(RecordFixture, MissingShape) {
  EXPECT_EQ(error_of(deck_read_shape_record(shapes, "nope", nullptr)), "invalid deck state: missing shape nope");
}

// A shape made later (one opening did not write) reads the members that say what the save writes
// it from where they are of their kind, else as a new shape has them.
TEST_F(RecordFixture, IdentityMembersOfAShapeMadeLater) {
  struct Case {
    const char* member;
    std::optional<Any> value;  // none: the member is taken away
    // Results are turned into text so that kinds, numbers and flags fit one column. A presence
    // flag reads "0" or "1", and at(0) throws on an empty story list, which fails the test instead
    // of reading past the end.
    std::function<std::string(const ShapeRecordRead&)> read;
    const char* expect;
  } cases[] = {
      {"kind", Any::string("Shape"), [](const auto& r) { return shape_kind_name(r.snapshot.kind); }, "shape"},
      {"kind", Any::string("picture"), [](const auto& r) { return shape_kind_name(r.snapshot.kind); }, "picture"},
      {"kind", std::nullopt, [](const auto& r) { return shape_kind_name(r.snapshot.kind); }, "shape"},
      {"sourceId", Any::number(3.5), [](const auto& r) { return std::to_string(r.snapshot.sourceId); }, "0"},
      {"sourceId", Any::number(-1), [](const auto& r) { return std::to_string(r.snapshot.sourceId); }, "0"},
      {"sourceId", Any::number(9), [](const auto& r) { return std::to_string(r.snapshot.sourceId); }, "9"},
      {"geometry", Any::number(1), [](const auto& r) { return std::string(r.snapshot.geometry.text()); }, "rect"},
      {"geometry", Any::string("ellipse"), [](const auto& r) { return std::string(r.snapshot.geometry.text()); },
       "ellipse"},
      {"placeholderJson", Any::string("{"), [](const auto& r) { return std::to_string(r.snapshot.placeholder.has_value()); },
       "0"},
      {"placeholderJson", Any::string(R"({"placeholderType":"title"})"),
       [](const auto& r) { return *r.snapshot.placeholder->placeholderType; }, "title"},
      // Only its own text body is a story such a shape has; a list of another kind names none.
      {"textStories", Any::string("[]"), [](const auto& r) { return std::to_string(r.storyIds.size()); }, "0"},
      {"textStories", test::strings({"story:s2:0", "story:s1:0", "story:s1:0"}),
       [](const auto& r) { return r.storyIds.at(0) + " " + std::to_string(r.storyIds.size()); }, "story:s1:0 1"},
      // Only a group has members.
      {"children", test::strings({"c"}), [](const auto& r) { return std::to_string(r.childIds.size()); }, "0"},
  };
  for (const auto& c : cases) {
    // A row without a value removes its member, so the record must be whole again before the next
    // one.
    SetUp();
    if (c.value) {
      put(c.member, *c.value);
    } else {
      auto txn = doc->transact();
      crdt::map_remove(*txn, rec, c.member);
    }
    auto r = deck_read_shape_record(shapes, "s1", nullptr);
    ASSERT_TRUE(r) << c.member << ": " << r.error().message();
    EXPECT_EQ(c.read(*r), c.expect) << c.member;
  }
  // The last row left its own children list behind; the group case starts from a new record.
  SetUp();
  put("kind", Any::string("group"));
  // Neither "a" nor "b" has a record in shapes, yet both ids are returned: this read does not look
  // the children up.
  put("children", test::strings({"a", "b"}));
  EXPECT_EQ(deck_read_shape_record(shapes, "s1", nullptr)->childIds, (std::vector<std::string>{"a", "b"}));
  // A list of the wrong kind gives no children here, while deck_map_get_string_list reports an
  // error for it.
  put("children", Any::string("a"));
  EXPECT_TRUE(deck_read_shape_record(shapes, "s1", nullptr)->childIds.empty());
}

// Passing no fill means "leave as it is", not "clear": taking the member away needs map_remove.
TEST_F(RecordFixture, FillWriterKeepsAnExistingMemberWhenGivenNone) {
  put("fillJson", Any::string("old"));
  {
    auto txn = doc->transact();
    ASSERT_TRUE(deck_put_fill_json(*txn, rec, std::nullopt));
  }
  // Read as a plain string because "old" is not JSON and would not read as a fill.
  EXPECT_EQ(deck_map_get_string(rec, "fillJson"), "old");
  model::ShapeFill fill;
  fill.type = model::FillType::Solid;
  fill.color = model::ColorValue{};
  fill.color->rgb = "ABCDEF";
  {
    auto txn = doc->transact();
    ASSERT_TRUE(deck_put_fill_json(*txn, rec, fill));
  }
  // The given fill has replaced the old text and survives the round trip through JSON unchanged.
  EXPECT_EQ(deck_shape_fill(rec).value(), fill);
}

TEST_F(RecordFixture, FillAndOutlineReadAsTheirTextsSayWhateverWasReadBefore) {
  // Each read must give what its own text says, whether the text before it was the same, another
  // one, unreadable or absent.
  model::ShapeFill solid;
  solid.type = model::FillType::Solid;
  solid.color = model::ColorValue{};
  solid.color->rgb = "ABCDEF";
  model::ShapeFill none;
  none.type = model::FillType::None;
  const std::string solid_text = *model::fill_stored_json(solid);
  const std::string none_text = *model::fill_stored_json(none);
  model::ShapeOutline outline;
  outline.width = 12700.0;
  outline.style = "dash";
  const std::string outline_text = *model::outline_stored_json(outline);
  struct Step {
    std::optional<std::string> fill;  // the member's text; none: absent
    std::optional<model::ShapeFill> reads;
  };
  // The order matters, since each step is judged against the one before: the same text twice, a
  // change, a return to the earlier text, unreadable text twice, no member, then readable text
  // again. A result carried over from the previous step would show up as a mismatch.
  const std::vector<Step> steps = {
      {solid_text, solid}, {solid_text, solid}, {none_text, none}, {solid_text, solid}, {"{not json", std::nullopt},
      {"{not json", std::nullopt}, {std::nullopt, std::nullopt}, {none_text, none},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    {
      auto txn = doc->transact();
      if (steps[i].fill) ASSERT_TRUE(deck_put_string(*txn, rec, members::kFillJson, *steps[i].fill));
      else crdt::map_remove(*txn, rec, std::string(members::kFillJson.text()));
      // The outline swaps on every step between a good text and "[]", which is valid JSON but no
      // outline, so it changes even where the fill stays the same.
      ASSERT_TRUE(deck_put_string(*txn, rec, members::kOutlineJson, i % 2 ? outline_text : std::string("[]")));
    }
    // Unreadable or absent text is a successful result that holds no fill, so value() can be taken
    // on each step.
    EXPECT_EQ(deck_shape_fill(rec).value(), steps[i].reads) << i;
    auto read_outline = deck_shape_outline(rec);
    // Checks that the read itself succeeded; whether there is an outline is the inner optional,
    // tested next.
    ASSERT_TRUE(read_outline);
    if (i % 2) EXPECT_EQ(*read_outline, outline) << i;
    else EXPECT_FALSE(*read_outline) << i;
  }
}

}  // namespace
}  // namespace qp::deck
