/*
 * Checks the exact JSON texts written for comment authors and comments, and the values and error
 * messages that reading gives. Expected texts go through expect_written, accepted ones through
 * read_both, and refused ones sit in tables of Case that are handed to expect_refused. An object
 * may leave out optional members and hold the others in another order, while an array is read by
 * position and is stricter about its length.
 */
#include "model/json/comment_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json_test_util.h"

namespace qp::model {
namespace {

using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;

struct Case {
  const char* text;
  const char* message;
};

TEST(CommentAuthorJson, WritesOptionsOnlyWhenPresent) {
  // The four absent options leave no key behind, but initials is a plain member and is written
  // even when it is empty.
  const CommentAuthor bare{"0", "Ann", "", {}, {}, {}, {}};
  expect_written(bare, R"({"id":"0","name":"Ann","initials":""})");
  EXPECT_EQ(read_both<CommentAuthor>(R"({"id":"0","name":"Ann"})"), bare);
  // A null option reads as an absent one, and the unknown key x is skipped.
  EXPECT_EQ(read_both<CommentAuthor>(
                R"({"id":"0","name":"Ann","lastIndex":null,"userId":null,"providerId":null,"x":1})"),
            bare);
  // A present 0 must still be written, so presence decides and not the value; 4294967295 is the
  // largest u32.
  const CommentAuthor full{"1", "Bo", "B", 0u, 4294967295u, "S::bo@x.org::1", "AD"};
  const char* text =
      R"({"id":"1","name":"Bo","initials":"B","lastIndex":0,"colorIndex":4294967295,)"
      R"("userId":"S::bo@x.org::1","providerId":"AD"})";
  expect_written(full, text);
  EXPECT_EQ(read_both<CommentAuthor>(text), full);
  // The array form holds the seven members in the order in which the object form writes them.
  EXPECT_EQ(read_both<CommentAuthor>(R"(["1","Bo","B",0,4294967295,"S::bo@x.org::1","AD"])"), full);
}

TEST(CommentAuthorJson, RefusesOutOfRangeIndexesAndShortArrays) {
  // Both neighbours of the u32 range, -1 and 4294967296, are refused, and 1.0 counts as floating
  // point although it is whole. The length in an array message is the position of the first
  // missing member without a default: six elements lack position 6, although that member is
  // optional in an object.
  const std::vector<Case> cases = {
      {R"({"id":"0","name":"A","lastIndex":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"0","name":"A","lastIndex":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"0","name":"A","colorIndex":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"id":"0"})", "missing field `name`"},
      {R"({"name":"A"})", "missing field `id`"},
      {R"(["0","A","",null,null,null])", "invalid length 6, expected struct CommentAuthor with 7 elements"},
      // Two elements: "initials" takes its default, "lastIndex" is the first missing member.
      {R"(["0","A"])", "invalid length 3, expected struct CommentAuthor with 7 elements"},
      {R"(["0"])", "invalid length 1, expected struct CommentAuthor with 7 elements"},
  };
  for (const auto& c : cases) expect_refused<CommentAuthor>(c.text, c.message);
}

TEST(CommentJson, WritesOptionalTextsOnlyWhenPresent) {
  // Coordinates are signed and stay in the text at 0; only created, parentId and status drop out
  // when absent.
  const Comment bare{"0:1", "0", "ppt/slides/slide1.xml", "Hi", {}, -5, 0, {}, {}, CommentFlavor::Legacy};
  const char* text =
      R"({"id":"0:1","authorId":"0","slidePartPath":"ppt/slides/slide1.xml","text":"Hi",)"
      R"("xEmu":-5,"yEmu":0,"flavor":"legacy"})";
  expect_written(bare, text);
  EXPECT_EQ(read_both<Comment>(text), bare);
  // The members come in another order here, and the flavor is an object with one null member,
  // which reads the same as the plain string.
  EXPECT_EQ(read_both<Comment>(
                R"({"flavor":{"legacy":null},"parentId":null,"created":null,"status":null,"yEmu":0,)"
                R"("xEmu":-5,"text":"Hi","slidePartPath":"ppt/slides/slide1.xml","authorId":"0","id":"0:1"})"),
            bare);
  // Both extremes of int64_t must survive unchanged; a detour through double would round the
  // maximum.
  const Comment reply{"{B}", "{A}", "ppt/slides/slide1.xml", "Yes", "2024-01-02T03:04:05.678",
                      std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                      "{P}", "resolved", CommentFlavor::Modern};
  const char* reply_text =
      R"({"id":"{B}","authorId":"{A}","slidePartPath":"ppt/slides/slide1.xml","text":"Yes",)"
      R"("created":"2024-01-02T03:04:05.678","xEmu":-9223372036854775808,)"
      R"("yEmu":9223372036854775807,"parentId":"{P}","status":"resolved","flavor":"modern"})";
  expect_written(reply, reply_text);
  EXPECT_EQ(read_both<Comment>(reply_text), reply);
}

TEST(CommentJson, RefusesMissingMembersBadFlavorsAndShortArrays) {
  // A number out of range is reported as soon as it is read, so the text with only xEmu gives the
  // i64 message and not one about the missing id. Flavor names are matched with their case.
  const std::vector<Case> cases = {
      {R"({"id":"1","authorId":"0","slidePartPath":"s","text":"t","xEmu":0,"yEmu":0})",
       "missing field `flavor`"},
      {R"({"id":"1","authorId":"0","slidePartPath":"s","text":"t","yEmu":0,"flavor":"legacy"})",
       "missing field `xEmu`"},
      {R"({"id":"1","authorId":"0","slidePartPath":"s","text":"t","xEmu":0,"yEmu":0,"flavor":"Modern"})",
       "unknown variant `Modern`, expected `legacy` or `modern`"},
      {R"({"xEmu":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"(["1","0","s","t",null,0,0,null,null])", "invalid length 9, expected struct Comment with 10 elements"},
      {R"({"text":"a","text":"a"})", "duplicate field `text`"},
  };
  for (const auto& c : cases) expect_refused<Comment>(c.text, c.message);
  EXPECT_EQ(text_error<Comment>(R"(["1","0","s","t",null,0,0,null,null,1])"), "expected value");
  // The object form takes exactly one member, and its value must be null: a second key, a payload
  // of 1 and an empty object are each refused.
  EXPECT_EQ(text_error<CommentFlavor>(R"({"modern":null,"x":null})"), "expected value");
  EXPECT_EQ(text_error<CommentFlavor>(R"({"modern":1})"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(text_error<CommentFlavor>("{}"), "expected value");
  // Inside a list the message of the bad element comes out unchanged, and an object does not pass
  // for a list.
  EXPECT_EQ(text_error<std::vector<Comment>>("[true]"),
            "invalid type: boolean `true`, expected struct Comment");
  EXPECT_EQ(text_error<std::vector<CommentAuthor>>("{}"), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace qp::model
