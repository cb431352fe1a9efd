#include <gtest/gtest.h>

#include <optional>

#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt_test_util.h"

namespace qp::crdt {
namespace {

using test::apply_bytes;
using test::canonical;
using test::delta_of;
using test::hex;
using test::json_fixture;
using test::new_doc;
using test::run_text_op;
using test::unhex;

Branch* text_root(Doc& doc, const std::string& name = "t") { return doc.get_or_create_root(name, TypeRef::Text).value(); }

// Scripted inserts, formats, embeds and deletions give exactly the chunks and the update bytes
// that Yjs gives for the same script (fixtures from node-yjs).
TEST(Text, ScriptsGiveYjsChunksAndUpdateBytes) {
  Any scripts = json_fixture("text_scripts.json");
  ASSERT_EQ(scripts.kind(), Any::Kind::Array);
  int n = 0;
  for (const Any& script : scripts.as_array()) {
    SCOPED_TRACE("script " + std::to_string(n++));
    const auto& s = script.as_object();
    auto get = [&](const char* key) -> const Any& {
      for (const auto& [k, v] : s)
        if (k == key) return v;
      static const Any none;
      return none;
    };
    auto doc = new_doc(7);
    Branch* t = text_root(*doc);
    for (const Any& op : get("ops").as_array()) {
      auto txn = doc->transact("local");
      run_text_op(*txn, t, op);
    }
    EXPECT_EQ(delta_of(t), canonical(get("delta")));
    EXPECT_EQ(text_length(t), static_cast<uint64_t>(get("length").as_number()));
    EXPECT_EQ(hex(encode_state_as_update(*doc)), get("update").as_string());
    EXPECT_EQ(store_check_invariants(doc->store()), "");
    // A peer that receives the update reads the same chunks and length: foreign embeds and
    // nested maps count one unit each.
    auto peer = new_doc(8);
    Branch* pt = text_root(*peer);
    apply_bytes(*peer, unhex(get("update").as_string()));
    EXPECT_EQ(delta_of(pt), canonical(get("delta")));
    EXPECT_EQ(text_length(pt), text_length(t));
  }
  EXPECT_GE(n, 6);
}

// Two clients format overlapping ranges concurrently; a third document that receives both
// converges on Yjs's chunks in either order, and in Yjs's order also on its bytes: the remote
// transaction's clean-up deletes the marks that became redundant, as Yjs's does.
TEST(Text, ConcurrentFormatsConvergeWithYjsCleanup) {
  Any fx = json_fixture("text_concurrent.json");
  std::string a, b, state;
  Any delta;
  for (const auto& [k, v] : fx.as_object()) {
    if (k == "a") a = unhex(v.as_string());
    if (k == "b") b = unhex(v.as_string());
    if (k == "state") state = v.as_string();
    if (k == "delta") delta = v;
  }
  for (bool a_first : {true, false}) {
    SCOPED_TRACE(a_first ? "a first" : "b first");
    auto doc = new_doc(3);
    Branch* t = text_root(*doc);
    apply_bytes(*doc, a_first ? a : b);
    apply_bytes(*doc, a_first ? b : a);
    EXPECT_EQ(delta_of(t), canonical(delta));
    if (a_first) {
      EXPECT_EQ(hex(encode_state_as_update(*doc)), state);
    }
  }
}

TEST(Text, NullMeansNotSetAndNothingIsInheritedFromNeighbours) {
  auto doc = new_doc(1);
  Branch* t = text_root(*doc);
  auto txn = doc->transact();
  TextAttributes bold{{"bold", Any::boolean(true)}, {"italic", Any::boolean(true)}};
  ASSERT_TRUE(text_insert(*txn, t, 0, "abcd", &bold).ok());
  TextAttributes plain{{"bold", Any::null()}, {"italic", Any::null()}, {"size", Any::number(12)}};
  ASSERT_TRUE(text_insert(*txn, t, 2, "X", &plain).ok());
  ASSERT_TRUE(text_insert(*txn, t, 3, "Y", nullptr).ok());  // no set: takes X's formatting
  auto chunks = text_chunks(t);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].text, "ab");
  EXPECT_EQ(chunks[1].text, "XY");
  EXPECT_EQ(chunks[1].attributes, (TextAttributes{{"size", Any::number(12)}}));
  EXPECT_EQ(chunks[2].text, "cd");
  EXPECT_EQ(chunks[2].attributes, bold);
}

// false, 0 and "" are values like any other: Yjs compares them as null, so a neighbouring
// deletion, an insertion with the attribute not set, or a peer's clean-up would drop them.
TEST(Text, FalsyValuesStaySetThroughDeletionInsertionAndExchange) {
  auto doc = new_doc(1);
  Branch* t = text_root(*doc);
  TextAttributes off{{"bold", Any::boolean(false)}, {"spacing", Any::number(0)}};
  TextAttributes unset{{"bold", Any::null()}, {"spacing", Any::null()}};
  {
    auto txn = doc->transact();
    ASSERT_TRUE(text_insert(*txn, t, 0, "ab", &unset).ok());
    ASSERT_TRUE(text_insert(*txn, t, 2, "cd", &off).ok());
  }
  {
    auto txn = doc->transact();
    ASSERT_TRUE(text_delete(*txn, t, 1, 1).ok());  // the character before the run
    ASSERT_TRUE(text_insert(*txn, t, 2, "X", &unset).ok());  // inside the run, not set
  }
  auto expect = [&](const Branch* text) {
    auto chunks = text_chunks(text);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].text, "a");
    EXPECT_TRUE(chunks[0].attributes.empty());
    EXPECT_EQ(chunks[1].text, "c");
    EXPECT_EQ(chunks[1].attributes, off);
    EXPECT_EQ(chunks[2].text, "X");
    EXPECT_TRUE(chunks[2].attributes.empty());
    EXPECT_EQ(chunks[3].text, "d");
    EXPECT_EQ(chunks[3].attributes, off);
  };
  expect(t);
  // A peer that had the text and receives marks sweeps it, and keeps the values.
  auto peer = new_doc(2);
  Branch* pt = text_root(*peer);
  apply_bytes(*peer, encode_state_as_update(*doc));
  StateVector sv = store_state_vector(doc->store());
  {
    auto txn = doc->transact();
    ASSERT_TRUE(text_format(*txn, t, 0, 1, {{"italic", Any::boolean(true)}}).ok());
  }
  apply_bytes(*peer, encode_state_as_update(*doc, sv));
  auto chunks = text_chunks(pt);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[1].attributes, off);
  EXPECT_EQ(chunks[3].attributes, off);
}

TEST(Text, EmbeddedMapCountsOneUnitAndTakesLaterWrites) {
  auto doc = new_doc(1);
  Branch* t = text_root(*doc);
  Branch* mark = nullptr;
  {
    auto txn = doc->transact();
    ASSERT_TRUE(text_insert(*txn, t, 0, "a\xF0\x9F\x98\x80").ok());  // 'a' and one astral character
    auto e = text_insert_embed(*txn, t, 3, Input::shared(TypeRef::Map));
    ASSERT_TRUE(e.ok());
    mark = *e;
    ASSERT_NE(mark, nullptr);
  }
  EXPECT_EQ(text_length(t), 4u);
  {
    auto txn = doc->transact();
    ASSERT_TRUE(map_set(*txn, mark, "_kind", Input::value(Any::string("pilcrow"))).ok());
  }
  auto chunks = text_chunks(t);
  ASSERT_EQ(chunks.size(), 2u);
  ASSERT_TRUE(chunks[1].is_embed);
  ASSERT_EQ(chunks[1].embed.kind, Value::Kind::Type);
  EXPECT_EQ(map_get(chunks[1].embed.type, "_kind")->any.as_string(), "pilcrow");
  EXPECT_EQ(text_string(t), u"a\U0001F600");
}

TEST(Text, SplitInsideASurrogatePairYieldsReplacementHalves) {
  auto doc = new_doc(1);
  Branch* t = text_root(*doc);
  auto txn = doc->transact();
  ASSERT_TRUE(text_insert(*txn, t, 0, "a\xF0\x9F\x98\x80" "b").ok());
  ASSERT_TRUE(text_insert(*txn, t, 2, "X").ok());
  EXPECT_EQ(text_string(t), u"a\uFFFDX\uFFFDb");
  EXPECT_EQ(text_length(t), 5u);
}

TEST(Text, BadRangesTextAndTypesAreRefusedAndChangeNothing) {
  auto doc = new_doc(1);
  Branch* t = text_root(*doc);
  Branch* m = doc->get_or_create_root("m", TypeRef::Map).value();
  {
    auto txn = doc->transact();
    ASSERT_TRUE(text_insert(*txn, t, 0, "abc").ok());
  }
  StateVector before = store_state_vector(doc->store());
  struct Case {
    const char* name;
    std::function<DocStatus(Transaction&)> run;
    DocStatus expect;
  };
  auto status = [](auto r) { return r.ok() ? DocStatus::InvalidClientId : r.error().status; };
  TextAttributes bold{{"bold", Any::boolean(true)}};
  std::vector<Case> cases = {
      {"insert past the end", [&](Transaction& x) { return status(text_insert(x, t, 4, "z")); }, DocStatus::IndexOutOfRange},
      {"embed past the end", [&](Transaction& x) { return status(text_insert_embed(x, t, 4, Input::value(Any::number(1)))); }, DocStatus::IndexOutOfRange},
      {"format past the end", [&](Transaction& x) { return status(text_format(x, t, 2, 2, bold)); }, DocStatus::IndexOutOfRange},
      {"delete past the end", [&](Transaction& x) { return status(text_delete(x, t, 1, 3)); }, DocStatus::IndexOutOfRange},
      {"huge length", [&](Transaction& x) { return status(text_delete(x, t, 1, UINT64_MAX)); }, DocStatus::IndexOutOfRange},
      {"malformed UTF-8", [&](Transaction& x) { return status(text_insert(x, t, 0, "\xC3")); }, DocStatus::InvalidText},
      {"lone surrogate in UTF-8", [&](Transaction& x) { return status(text_insert(x, t, 0, "\xED\xA0\x80")); }, DocStatus::InvalidText},
      {"text op on a map", [&](Transaction& x) { return status(text_insert(x, m, 0, "z")); }, DocStatus::WrongType},
      {"bytes embedded", [&](Transaction& x) { return status(text_insert_embed(x, t, 0, Input::binary("\x01"))); }, DocStatus::WrongType},
  };
  for (auto& c : cases) {
    auto txn = doc->transact();
    EXPECT_EQ(c.run(*txn), c.expect) << c.name;
  }
  EXPECT_EQ(store_state_vector(doc->store()), before);
  EXPECT_EQ(text_string(t), u"abc");
  // Empty writes are valid and change nothing either.
  auto txn = doc->transact();
  EXPECT_TRUE(text_insert(*txn, t, 3, "").ok());
  EXPECT_TRUE(text_format(*txn, t, 3, 0, bold).ok());
  EXPECT_TRUE(text_delete(*txn, t, 0, 0).ok());
  txn->commit();
  EXPECT_EQ(store_state_vector(doc->store()), before);
}

// A text written piece after piece from its end by one writer is, item for item, the text that
// insertions at the text's length make: after styled runs (whose restoring marks lie right of
// the place the next piece goes), after runs taking the attributes in effect, with embeds of
// each kind between them, on a text that already held formatted content, and where the text
// changes under the writer. Map embeds take entries between the pieces, as a story's marks do.
TEST(Text, EndWriterWritesWhatInsertionsAtTheEndWrite) {
  using Attrs = std::optional<TextAttributes>;
  struct Piece {
    enum Kind { Chars, Map, String, Value, Elsewhere } kind;
    std::string text;
    Attrs attrs;
  };
  const TextAttributes bold{{"bold", Any::boolean(true)}, {"size", Any::null()}};
  const TextAttributes sized{{"size", Any::number(12)}, {"bold", Any::boolean(true)}, {"color", Any::string("#FF0000")}};
  const TextAttributes plain{{"bold", Any::null()}, {"size", Any::null()}, {"color", Any::null()}};
  const TextAttributes linked{{"link", Any::object({{"href", Any::string("x")}})}};
  struct Script {
    const char* name;
    bool formatted_head;  // the text holds a bold run and a map before the writer starts
    std::vector<Piece> pieces;
  };
  const std::vector<Script> scripts = {
      {"plain runs and marks", false,
       {{Piece::Chars, "one", plain}, {Piece::Map, "", {}}, {Piece::Chars, "two", plain}, {Piece::Map, "", {}}}},
      {"styled runs, same and other styles", false,
       {{Piece::Chars, "a", bold},
        {Piece::Chars, "b", bold},
        {Piece::Chars, "c", sized},
        {Piece::Map, "", {}},
        {Piece::Chars, "d", plain},
        {Piece::Chars, "e", sized},
        {Piece::Map, "", bold},
        {Piece::Chars, "f", linked},
        {Piece::Chars, "g", linked},
        {Piece::Map, "", {}}}},
      {"inherited attributes, empty and refused pieces", false,
       {{Piece::Chars, "x", sized},
        {Piece::Chars, "y", std::nullopt},
        {Piece::Chars, "", bold},
        {Piece::Chars, "\xC3", bold},
        {Piece::String, "", {}},
        {Piece::Chars, "z", std::nullopt},
        {Piece::Map, "", {}}}},
      {"string and value embeds", false,
       {{Piece::String, "s\xF0\x9F\x98\x80", bold},
        {Piece::Value, "", sized},
        {Piece::Chars, "t", plain},
        {Piece::Value, "", {}},
        {Piece::Map, "", {}}}},
      {"after formatted content", true, {{Piece::Chars, "after", std::nullopt}, {Piece::Map, "", {}}, {Piece::Chars, "u", plain}}},
      {"changed under the writer", false,
       {{Piece::Chars, "p", sized}, {Piece::Elsewhere, "q", bold}, {Piece::Chars, "r", std::nullopt}, {Piece::Map, "", {}}}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    std::string updates[2];
    Any deltas[2];
    std::vector<bool> results[2];
    for (int road = 0; road < 2; ++road) {
      auto doc = new_doc(5);
      Branch* t = text_root(*doc);
      if (script.formatted_head) {
        auto txn = doc->transact();
        ASSERT_TRUE(text_insert(*txn, t, 0, "head", &bold).ok());
        ASSERT_TRUE(text_insert_embed(*txn, t, 4, Input::shared(TypeRef::Map)).ok());
        ASSERT_TRUE(text_format(*txn, t, 1, 2, sized).ok());
      }
      auto txn = doc->transact();
      TextEndWriter writer(*txn, t);
      int marks = 0;
      for (const Piece& p : script.pieces) {
        const TextAttributes* attrs = p.attrs ? &*p.attrs : nullptr;
        const TextAttributes none;
        bool ok = true;
        Branch* mark = nullptr;
        if (p.kind == Piece::Elsewhere) {
          ok = text_insert(*txn, t, 0, p.text, attrs).ok();
        } else if (p.kind == Piece::Chars) {
          ok = road == 0 ? text_insert(*txn, t, text_length(t), p.text, attrs).ok() : writer.insert(p.text, attrs).ok();
        } else {
          Input embed = p.kind == Piece::Map      ? Input::shared(TypeRef::Map)
                        : p.kind == Piece::String ? Input::value(Any::string(p.text))
                                                  : Input::value(Any::object({{"n", Any::number(marks)}}));
          auto r = road == 0 ? text_insert_embed(*txn, t, text_length(t), std::move(embed), attrs ? *attrs : none)
                             : writer.insert_embed(std::move(embed), attrs ? *attrs : none);
          ok = r.ok();
          if (ok) mark = *r;
        }
        results[road].push_back(ok);
        if (mark) {
          ASSERT_TRUE(map_set(*txn, mark, "paraId", Input::value(Any::string("p" + std::to_string(marks)))).ok());
          ASSERT_TRUE(map_set(*txn, mark, "level", Input::value(Any::number(marks++))).ok());
        }
      }
      txn->commit();
      EXPECT_EQ(store_check_invariants(doc->store()), "");
      updates[road] = hex(encode_state_as_update(*doc));
      deltas[road] = delta_of(t);
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(deltas[1], deltas[0]);
    EXPECT_EQ(updates[1], updates[0]);
  }
}

}  // namespace
}  // namespace qp::crdt
