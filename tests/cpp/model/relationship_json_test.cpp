/*
 * Checks the JSON form of single relationship records and of the map from a part path to its list
 * of records, in both directions. rel() builds the expected values with a fixed type and target,
 * and the tests splice the same kSlideType into their JSON, so the two sides can only differ in
 * id, mode and resolved target. Expected texts are compared whole, which makes key order and
 * written nulls part of the contract. The last test lists malformed input together with the exact
 * message it must give.
 */
#include "model/json/relationship_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"

namespace qp::model {
namespace {

using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;

constexpr const char* kSlideType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";

// The braces fill Relationship by position, so the argument order here depends on the member order
// of that struct. The positional arrays in the refusal test use the same order.
Relationship rel(const char* id, TargetMode mode, std::optional<std::string> resolved) {
  return Relationship{id, kSlideType, "slides/slide1.xml", mode, std::move(resolved)};
}

TEST(RelationshipJson, RecordWritesAllFiveKeys) {
  const std::string internal =
      std::string(R"({"id":"rId2","relationshipType":")") + kSlideType +
      R"(","target":"slides/slide1.xml","targetMode":"internal","resolvedTarget":"ppt/slides/slide1.xml"})";
  expect_written(rel("rId2", TargetMode::Internal, "ppt/slides/slide1.xml"), internal);
  // An external record still writes its resolvedTarget key, as null, so the set of keys does not
  // depend on the mode.
  const std::string external = std::string(R"({"id":"rId3","relationshipType":")") + kSlideType +
                               R"(","target":"slides/slide1.xml","targetMode":"external","resolvedTarget":null})";
  expect_written(rel("rId3", TargetMode::External, std::nullopt), external);
  // Missing and null resolved targets read as absent; the mode also reads as {"name":null}.
  EXPECT_EQ(read_both<Relationship>(
                R"({"note":1,"targetMode":{"external":null},"target":"slides/slide1.xml",)"
                R"("relationshipType":")" + std::string(kSlideType) + R"(","id":"rId3"})"),
            rel("rId3", TargetMode::External, std::nullopt));
}

// The input order is deliberately unsorted. Byte order puts slide1.xml before slide10.xml because
// '.' (0x2E) is below '0' (0x30), and slide10 before slide2 because '1' is below '2'. A path that
// is a prefix of another comes first, and the empty path is an ordinary key.
TEST(RelationshipJson, MapKeysComeOutInByteOrder) {
  const std::string text =
      R"({"ppt/slides/slide2.xml":[],"ppt/slides/slide10.xml":[],)"
      R"("ppt/slides/slide1.xml.rels":[],"ppt/slides/slide1.xml":[],"":[]})";
  const RelationshipMap map = read_both<RelationshipMap>(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "ppt/slides/slide1.xml", "ppt/slides/slide1.xml.rels",
                                            "ppt/slides/slide10.xml", "ppt/slides/slide2.xml"}));
  expect_written(map,
                 R"({"":[],"ppt/slides/slide1.xml":[],"ppt/slides/slide1.xml.rels":[],)"
                 R"("ppt/slides/slide10.xml":[],"ppt/slides/slide2.xml":[]})");
  expect_written(RelationshipMap{}, "{}");
  // Non-ASCII bytes sort after ASCII ones, as unsigned bytes.
  const RelationshipMap wide = read_both<RelationshipMap>(R"({"é":[],"z":[]})");
  // In UTF-8 "é" starts with byte 0xC3, above 'z' (0x7A). Compared as signed chars it would be
  // negative and come first.
  EXPECT_EQ(wide.begin()->first, "z");
}

TEST(RelationshipJson, RepeatedPathKeepsOnlyItsLastList) {
  const std::string r1 = testing::compact(rel("rId1", TargetMode::Internal, std::nullopt));
  const std::string r2 = testing::compact(rel("rId2", TargetMode::Internal, std::nullopt));
  const RelationshipMap map =
      read_both<RelationshipMap>(R"({"a":[)" + r1 + "," + r1 + R"(],"b":[],"a":[)" + r2 + "]}");
  // Only "a" and "b" remain. The second "a" replaces the first list of two rId1 records and is not
  // appended to it.
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("a"), (std::vector<Relationship>{rel("rId2", TargetMode::Internal, std::nullopt)}));
  // Two records with the same id both stay, in order.
  const RelationshipMap twins = read_both<RelationshipMap>(R"({"a":[)" + r1 + "," + r1 + "]}");
  EXPECT_EQ(twins.at("a").size(), 2u);
  expect_written(twins, R"({"a":[)" + r1 + "," + r1 + "]}");
}

TEST(RelationshipJson, RefusesBadRecordsAndModes) {
  struct Case {
    std::string text;
    const char* message;
  };
  // A repeated key is refused as soon as it is met, even though other fields are still missing.
  // Missing fields are reported one at a time: the text holding only relationshipType lacks three
  // required ones and names `id`. An array needs all five places, although the object form may
  // leave resolvedTarget out.
  const std::vector<Case> records = {
      {R"({"id":"r","relationshipType":"t","target":"x","targetMode":"External"})",
       "unknown variant `External`, expected `internal` or `external`"},
      {R"({"id":"r","relationshipType":"t","target":"x"})", "missing field `targetMode`"},
      {R"({"relationshipType":"t"})", "missing field `id`"},
      {R"({"id":"r","id":"r"})", "duplicate field `id`"},
      {R"(["r","t","x","internal"])", "invalid length 4, expected struct Relationship with 5 elements"},
      {R"(5)", "invalid type: integer `5`, expected struct Relationship"},
  };
  for (const auto& c : records) expect_refused<Relationship>(c.text, c.message);
  EXPECT_EQ(text_error<Relationship>(R"(["r","t","x","internal",null,1])"), "trailing characters");
  // A mode that is neither a name nor a one-name object.
  EXPECT_EQ(text_error<Relationship>(R"(["r","t","x",1,null])"), "expected value");
  // The object form of a mode carries null as its only accepted content, so a 0 in that place is
  // refused.
  EXPECT_EQ(text_error<Relationship>(R"(["r","t","x",{"internal":0},null])"),
            "invalid type: integer `0`, expected unit");
  EXPECT_EQ(text_error<RelationshipMap>("[]"), "invalid type: sequence, expected a map");
  EXPECT_EQ(text_error<RelationshipMap>(R"({"a":{}})"), "invalid type: map, expected a sequence");
  EXPECT_EQ(text_error<RelationshipMap>(R"({"a":["r"]})"),
            "invalid type: string \"r\", expected struct Relationship");
}

}  // namespace
}  // namespace qp::model
