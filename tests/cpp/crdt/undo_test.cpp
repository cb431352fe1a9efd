#include <gtest/gtest.h>

#include <functional>

#include "crdt/apply_update.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "crdt/undo_manager.h"
#include "crdt_test_util.h"

namespace qp::crdt {
namespace {

using test::canonical;
using test::delta_of;
using test::hex;
using test::json_fixture;
using test::new_doc;
using test::run_text_op;

const Any& member(const Any& obj, const std::string& key) {
  for (const auto& [k, v] : obj.as_object())
    if (k == key) return v;
  static const Any none;
  return none;
}

Any map_json(const Branch* m) {
  Any::Object out;
  for (auto& [k, v] : map_entries(m)) out.emplace_back(k, v.any);
  return canonical(Any::object(std::move(out)));
}

// A document with a text "t" and a map "m" under an undo manager that tracks `origin` on a
// clock the test moves.
struct Fixture {
  std::unique_ptr<Doc> doc;
  Branch* t = nullptr;
  Branch* m = nullptr;
  uint64_t now = 1700000000000;  // milliseconds since the epoch
  std::unique_ptr<UndoManager> um;

  explicit Fixture(uint64_t client, std::string origin = "local", bool collect_released = true)
      : doc(new_doc(client)) {
    t = doc->get_or_create_root("t", TypeRef::Text).value();
    m = doc->get_or_create_root("m", TypeRef::Map).value();
    UndoOptions opts;
    opts.tracked_origins = {std::move(origin)};
    opts.collect_released = collect_released;
    opts.clock = [this] { return now; };
    um = UndoManager::create(*doc, std::move(opts));
    um->add_to_scope(t);
    um->add_to_scope(m);
  }
  void insert(const std::string& origin, uint64_t index, const std::string& s) {
    auto txn = doc->transact(origin);
    ASSERT_TRUE(text_insert(*txn, t, index, s).ok());
  }
  std::string text() const { return utf16_to_utf8(text_string(t)); }
};

// A script of text, embed and map edits with clock ticks, barriers, an untracked edit, undos
// and redos gives after every op the content, answers and stack states of Yjs's UndoManager,
// and at the end the same document bytes; collecting what the cleared redo steps kept (which
// Yjs does not do), a smaller state that a peer reads as the same content.
TEST(Undo, ScriptMatchesYjsUndoManager) {
  for (bool collect : {false, true}) {
    SCOPED_TRACE(collect ? "collecting released items" : "as Yjs");
    Any fx = json_fixture("undo_script.json");
    Fixture f(9, "local", collect);
    int i = 0;
    for (const Any& step : member(fx, "steps").as_array()) {
      const Any& op = member(step, "op");
      const std::string& kind = op.as_array()[0].as_string();
      SCOPED_TRACE("step " + std::to_string(i++) + " " + any_to_json(op));
      std::optional<bool> result;
      if (kind == "tick") {
        f.now += static_cast<uint64_t>(op.as_array()[1].as_number());
      } else if (kind == "barrier") {
        f.um->stop_capturing();
      } else if (kind == "undo" || kind == "redo") {
        auto r = kind == "undo" ? f.um->undo() : f.um->redo();
        ASSERT_TRUE(r.ok());
        result = *r;
      } else if (kind == "set") {
        auto txn = f.doc->transact("local");
        ASSERT_TRUE(map_set(*txn, f.m, op.as_array()[1].as_string(), Input::value(op.as_array()[2])).ok());
      } else if (kind == "agent") {
        auto txn = f.doc->transact("agent");
        run_text_op(*txn, f.t, op.as_array()[1]);
      } else {
        auto txn = f.doc->transact("local");
        run_text_op(*txn, f.t, op);
      }
      const Any& expect_result = member(step, "result");
      if (expect_result.kind() == Any::Kind::Bool) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, expect_result.as_bool());
      }
      EXPECT_EQ(delta_of(f.t), canonical(member(step, "delta")));
      EXPECT_EQ(map_json(f.m), canonical(member(step, "map")));
      EXPECT_EQ(f.um->can_undo(), member(step, "canUndo").as_bool());
      EXPECT_EQ(f.um->can_redo(), member(step, "canRedo").as_bool());
    }
    const std::string state = encode_state_as_update(*f.doc);
    if (!collect) {
      EXPECT_EQ(hex(state), member(fx, "state").as_string());
    } else {
      EXPECT_LT(hex(state).size(), member(fx, "state").as_string().size());
      auto ours = new_doc(20);
      test::apply_bytes(*ours, state);
      EXPECT_EQ(delta_of(ours->get_or_create_root("t", TypeRef::Text).value()), delta_of(f.t));
      EXPECT_EQ(map_json(ours->get_or_create_root("m", TypeRef::Map).value()), map_json(f.m));
    }
    EXPECT_EQ(store_check_invariants(f.doc->store()), "");
  }
}

// Two local edits and what lies between them: how many undos it takes to revert both.
TEST(Undo, StepsGroupByTheCallersClockUnlessABarrierCloses) {
  struct Case {
    const char* name;
    int64_t gap_ms;  // clock movement between the edits (negative: backwards)
    bool barrier;
    bool agent_edit_between;
    int undos_to_revert_both;
  };
  const Case cases[] = {
      {"200 ms apart", 200, false, false, 1},
      {"200 ms apart with a barrier", 200, true, false, 2},
      {"499 ms apart", 499, false, false, 1},
      {"500 ms apart", 500, false, false, 2},
      {"clock an hour back", -3600000, false, false, 1},
      {"clock an hour forward", 3600000, false, false, 2},
      {"an untracked edit between", 100, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(1);
    f.insert("local", 0, "a");
    f.now = static_cast<uint64_t>(static_cast<int64_t>(f.now) + c.gap_ms);
    if (c.barrier) f.um->stop_capturing();
    if (c.agent_edit_between) f.insert("agent", 1, "z");
    f.insert("local", 0, "b");
    for (int k = 0; k < c.undos_to_revert_both; ++k) {
      EXPECT_NE(f.text(), c.agent_edit_between ? "z" : "");
      ASSERT_TRUE(f.um->undo().value());
    }
    EXPECT_EQ(f.text(), c.agent_edit_between ? "z" : "");  // untracked edits stay
    EXPECT_FALSE(f.um->can_undo());
  }
}

TEST(Undo, OriginsAreComparedByValue) {
  std::string local("\0\0\0\0\0\0\0\x01", 8);  // client 1 as 8 big-endian bytes
  Fixture f(1, local);
  f.insert(std::string("\0\0\0\0\0\0\0\x01", 8), 0, "tracked");
  f.insert("pptx:agent", 0, "agent ");
  f.now += 1000;
  f.insert(std::string("\0\0\0\0\0\0\0\x02", 8), 0, "other ");
  EXPECT_EQ(f.um->undo_depth(), 1u);
  ASSERT_TRUE(f.um->undo().value());
  EXPECT_EQ(f.text(), "other agent ");
  EXPECT_FALSE(f.um->undo().value());  // nothing left: an empty stack answers false
  ASSERT_TRUE(f.um->redo().value());
  EXPECT_EQ(f.text(), "other agent tracked");
}

// The manager remembers the origins it last found tracked and untracked: an origin tracked or
// no longer tracked after its changes were seen is told anew from then on.
TEST(Undo, OriginsTrackedOrDroppedLaterAreToldAnew) {
  Fixture f(1);
  f.insert("agent", 0, "a");
  f.insert("agent", 0, "b");
  EXPECT_EQ(f.um->undo_depth(), 0u);
  f.um->add_tracked_origin("agent");
  f.insert("agent", 0, "c");
  EXPECT_EQ(f.um->undo_depth(), 1u);
  f.um->remove_tracked_origin("agent");
  f.now += 1000;
  f.insert("agent", 0, "d");
  f.insert("local", 0, "e");
  EXPECT_EQ(f.um->undo_depth(), 2u);
  ASSERT_TRUE(f.um->undo().value());
  ASSERT_TRUE(f.um->undo().value());
  EXPECT_EQ(f.text(), "dba");
}

// Deleting a story (a nested text with text, attributes and embedded maps) and undoing brings
// it back whole, although garbage collection ran after the deletion; redo removes it again.
TEST(Undo, RestoresDeletedTextsWithEmbedsAndNestedMaps) {
  auto doc = new_doc(4);
  Branch* stories = doc->get_or_create_root("stories", TypeRef::Map).value();
  auto um = UndoManager::create(*doc, UndoOptions{});
  um->add_to_scope(stories);
  Any before;
  {
    auto txn = doc->transact();
    Branch* story = map_set(*txn, stories, "s1", Input::shared(TypeRef::Text)).value();
    TextAttributes bold{{"bold", Any::boolean(true)}};
    ASSERT_TRUE(text_insert(*txn, story, 0, "Hello", &bold).ok());
    Branch* mark = text_insert_embed(*txn, story, 5, Input::shared(TypeRef::Map)).value();
    ASSERT_TRUE(map_set(*txn, mark, "_kind", Input::value(Any::string("pilcrow"))).ok());
    ASSERT_TRUE(map_set(*txn, mark, "paraId", Input::value(Any::string("p0"))).ok());
    ASSERT_TRUE(text_insert(*txn, story, 6, "world").ok());
    Branch* mark2 = text_insert_embed(*txn, story, 11, Input::shared(TypeRef::Map)).value();
    ASSERT_TRUE(map_set(*txn, mark2, "_kind", Input::value(Any::string("pilcrow"))).ok());
    before = delta_of(story);
  }
  um->stop_capturing();
  {
    auto txn = doc->transact();
    Branch* story = map_get(stories, "s1")->type;
    ASSERT_TRUE(text_delete(*txn, story, 3, 5).ok());  // across the first mark
  }
  um->stop_capturing();
  {
    auto txn = doc->transact();
    EXPECT_TRUE(map_remove(*txn, stories, "s1"));
  }
  EXPECT_FALSE(map_has(stories, "s1"));
  ASSERT_TRUE(um->undo().value());
  ASSERT_TRUE(map_has(stories, "s1"));
  ASSERT_TRUE(um->undo().value());
  EXPECT_EQ(delta_of(map_get(stories, "s1")->type), before);
  EXPECT_EQ(store_check_invariants(doc->store()), "");
  ASSERT_TRUE(um->redo().value());
  ASSERT_TRUE(um->redo().value());
  EXPECT_FALSE(map_has(stories, "s1"));
  ASSERT_TRUE(um->undo().value());
  ASSERT_TRUE(um->undo().value());
  // A peer that receives the whole history sees the restored story too.
  auto peer = new_doc(5);
  test::apply_bytes(*peer, encode_state_as_update(*doc));
  Branch* ps = peer->get_or_create_root("stories", TypeRef::Map).value();
  ASSERT_TRUE(map_has(ps, "s1"));
  EXPECT_EQ(delta_of(map_get(ps, "s1")->type), before);
}

TEST(Undo, NewChangesClearRedoAndUndoWaitsForOpenTransactions) {
  Fixture f(1);
  f.insert("local", 0, "a");
  ASSERT_TRUE(f.um->undo().value());
  EXPECT_TRUE(f.um->can_redo());
  f.insert("local", 0, "b");
  EXPECT_FALSE(f.um->can_redo());
  EXPECT_FALSE(f.um->redo().value());
  {
    auto txn = f.doc->transact("local");
    EXPECT_EQ(f.um->undo().error().status, DocStatus::TransactionActive);
  }
  EXPECT_TRUE(f.um->clear().ok());
  EXPECT_FALSE(f.um->can_undo());
  EXPECT_EQ(f.text(), "b");
}

// A step that leaves the stacks without being taken gives up what it kept: a nested record
// added and undone over and over leaves per round only the entry its key keeps and one
// collected run for its members, whether a new change, `clear` or `drop_last` takes the step
// off; the types of the collected records are reused. Steps still on the stacks keep working.
TEST(Undo, StepsLeavingTheStacksLetTheirItemsBeCollected) {
  Fixture f(4);
  auto add_record = [&](int round) {
    auto txn = f.doc->transact("local");
    Branch* rec = map_set(*txn, f.m, "r" + std::to_string(round), Input::shared(TypeRef::Map)).value();
    for (const char* key : {"kind", "name", "x", "y", "width", "height", "fill", "geometry"}) {
      ASSERT_TRUE(map_set(*txn, rec, key, Input::value(Any::string(std::string(key) + " value"))).ok());
    }
    Branch* story = map_set(*txn, rec, "story", Input::shared(TypeRef::Text)).value();
    ASSERT_TRUE(text_insert(*txn, story, 0, "some text").ok());
  };
  struct Case {
    const char* name;
    std::function<void()> take_off;  // after the undo: takes the undone step off the stacks
  };
  int round = 0;
  const Case cases[] = {
      {"new change", [&] { f.insert("local", 0, "x"); }},
      {"clear", [&] { ASSERT_TRUE(f.um->clear().ok()); }},
      {"drop_last", [&] { ASSERT_TRUE(f.um->drop_last(false).ok()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pair = [&] {
      add_record(round++);
      f.um->stop_capturing();
      ASSERT_TRUE(f.um->undo().value());
      c.take_off();
      f.um->stop_capturing();
    };
    for (int i = 0; i < 5; ++i) pair();
    const size_t items = f.doc->live_items();
    const size_t branches = f.doc->live_branches();
    for (int i = 0; i < 100; ++i) pair();
    // Without collection a round kept its 12 items and 2 types.
    EXPECT_LE(f.doc->live_items(), items + 2 * 100 + (c.name == std::string("new change") ? 100 : 0));
    EXPECT_EQ(f.doc->live_branches(), branches);
    EXPECT_TRUE(map_entries(f.m).empty());
  }
  // A step still on the stacks brings back what it deleted after the others were collected.
  add_record(round);
  f.um->stop_capturing();
  {
    auto txn = f.doc->transact("local");
    ASSERT_TRUE(map_remove(*txn, f.m, "r" + std::to_string(round)));
  }
  f.um->stop_capturing();
  f.insert("local", 0, "y");
  ASSERT_TRUE(f.um->undo().value());  // the insertion
  ASSERT_TRUE(f.um->undo().value());  // the deletion
  const Branch* back = map_get(f.m, "r" + std::to_string(round))->type;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(map_get(back, "geometry")->any.as_string(), "geometry value");
  EXPECT_EQ(utf16_to_utf8(text_string(map_get(back, "story")->type)), "some text");
  f.insert("local", 0, "z");  // clears the redo stack
  ASSERT_TRUE(f.um->undo().value());
  ASSERT_TRUE(f.um->undo().value());  // the record's addition
  EXPECT_FALSE(map_has(f.m, "r" + std::to_string(round)));
  auto peer = new_doc(5);
  test::apply_bytes(*peer, encode_state_as_update(*f.doc));
  EXPECT_EQ(map_json(peer->get_or_create_root("m", TypeRef::Map).value()), map_json(f.m));
}

// A step taken inside a transaction the caller holds open: taken back (the step abandoned, the
// transaction rolled back), it leaves the document, its later collection and later steps as a
// twin that never took it has them; committed, it is recorded as `undo()` and `redo()` record
// their steps. The step brings an overwritten member back into a record that still lives, so it
// links the member to its copy and keeps the record from collection, both of which must go.
TEST(Undo, AStepInAnOpenTransactionIsRecordedOnCommitAndLeavesNothingWhenTakenBack) {
  auto history = [](Fixture& f) {
    auto write = [&](const std::string& origin, const std::function<void(Transaction&, Branch*)>& edit) {
      {
        auto txn = f.doc->transact(origin);
        Branch* rec = map_has(f.m, "r") ? map_get(f.m, "r")->type
                                        : map_set(*txn, f.m, "r", Input::shared(TypeRef::Map)).value();
        edit(*txn, rec);
      }
      f.um->stop_capturing();
    };
    write("local", [](Transaction& txn, Branch* rec) { ASSERT_TRUE(map_set(txn, rec, "x", Input::value(Any::number(1))).ok()); });
    write("local", [](Transaction& txn, Branch* rec) { ASSERT_TRUE(map_set(txn, rec, "x", Input::value(Any::number(2))).ok()); });
    f.insert("local", 0, "ab");
    f.um->stop_capturing();
  };
  auto same = [](Fixture& a, Fixture& b, const char* where) {
    EXPECT_EQ(hex(encode_state_as_update(*a.doc)), hex(encode_state_as_update(*b.doc))) << where;
    EXPECT_EQ(a.um->undo_depth(), b.um->undo_depth()) << where;
    EXPECT_EQ(a.um->redo_depth(), b.um->redo_depth()) << where;
  };
  auto taken_back = [](Fixture& f, bool undo) {
    auto txn = f.doc->transact(f.um->origin());
    TxnCheckpoint point = txn_checkpoint(*txn);
    ASSERT_TRUE(f.um->step_in(*txn, undo).value());
    EXPECT_EQ(f.um->abandon_step(), 1u);  // the one step taken goes back
    txn_roll_back(*txn, point);
  };
  auto committed = [](Fixture& f, bool undo) {
    auto txn = f.doc->transact(f.um->origin());
    ASSERT_TRUE(f.um->step_in(*txn, undo).value());
  };
  {
    // Both steps taken back (the text's, then the record's), then the record deleted outside the
    // history with the stacks cleared: it is collected on both.
    Fixture a(3), b(3);
    history(a);
    history(b);
    ASSERT_NO_FATAL_FAILURE(taken_back(a, true));
    same(a, b, "text step taken back");
    ASSERT_TRUE(a.um->undo().value());
    ASSERT_TRUE(b.um->undo().value());
    ASSERT_NO_FATAL_FAILURE(taken_back(a, true));
    same(a, b, "record step taken back");
    ASSERT_TRUE(a.um->clear().ok());
    ASSERT_TRUE(b.um->clear().ok());
    for (Fixture* f : {&a, &b}) {
      auto txn = f->doc->transact("other");
      ASSERT_TRUE(map_remove(*txn, f->m, "r"));
    }
    same(a, b, "record deleted");
  }
  {
    // The record no longer kept once a step that deleted a member of it is dropped; the step
    // taken back brings another member back into it, which keeps it until the step goes.
    Fixture a(3), b(3);
    for (Fixture* f : {&a, &b}) {
      {
        auto txn = f->doc->transact("local");
        Branch* rec = map_set(*txn, f->m, "r", Input::shared(TypeRef::Map)).value();
        for (const char* key : {"x", "y"}) ASSERT_TRUE(map_set(*txn, rec, key, Input::value(Any::number(1))).ok());
      }
      for (const char* key : {"x", "y"}) {
        f->um->stop_capturing();
        auto txn = f->doc->transact("local");
        ASSERT_TRUE(map_remove(*txn, map_get(f->m, "r")->type, key));
      }
      f->um->stop_capturing();
      ASSERT_TRUE(f->um->drop_last(true).ok());
    }
    ASSERT_NO_FATAL_FAILURE(taken_back(a, true));
    same(a, b, "member step taken back");
    for (Fixture* f : {&a, &b}) {
      auto txn = f->doc->transact("other");
      ASSERT_TRUE(map_remove(*txn, f->m, "r"));
    }
    same(a, b, "record deleted");
  }
  {
    // Taken back, then taken by `undo()`; redone and undone again in open transactions that
    // commit, against `redo()` and `undo()`.
    Fixture a(3), b(3);
    history(a);
    history(b);
    ASSERT_TRUE(a.um->undo().value());
    ASSERT_TRUE(b.um->undo().value());
    ASSERT_NO_FATAL_FAILURE(taken_back(a, true));
    ASSERT_TRUE(a.um->undo().value());
    ASSERT_TRUE(b.um->undo().value());
    same(a, b, "undone after a step taken back");
    EXPECT_EQ(map_get(map_get(a.m, "r")->type, "x")->any.as_number(), 1);
    ASSERT_NO_FATAL_FAILURE(taken_back(a, false));
    same(a, b, "redo taken back");
    ASSERT_NO_FATAL_FAILURE(committed(a, false));
    ASSERT_TRUE(b.um->redo().value());
    same(a, b, "redone in an open transaction");
    ASSERT_NO_FATAL_FAILURE(committed(a, true));
    ASSERT_TRUE(b.um->undo().value());
    same(a, b, "undone in an open transaction");
    EXPECT_EQ(map_get(map_get(a.m, "r")->type, "x")->any.as_number(), 1);
  }
  // Only under the manager's origin, one step at a time.
  Fixture f(3);
  history(f);
  auto other = f.doc->transact("local");
  EXPECT_EQ(f.um->step_in(*other, true).error().status, DocStatus::TransactionActive);
}

// The item-presence query: a character is present while the document knows it, it is not
// deleted and its content was not collected; a character that redo re-created is present
// under its new id only.
TEST(Presence, CharactersAreNamedByClientAndClock) {
  Fixture f(6);
  f.insert("local", 0, "abc");  // 6:0..2
  f.um->stop_capturing();
  {
    auto txn = f.doc->transact("local");
    ASSERT_TRUE(text_delete(*txn, f.t, 1, 1).ok());  // 'b' deleted, kept for undo
  }
  auto untracked = [&] {
    auto txn = f.doc->transact("agent");
    ASSERT_TRUE(text_insert(*txn, f.t, 0, "xy").ok());  // 6:3..4
  };
  untracked();
  {
    auto txn = f.doc->transact("agent");
    ASSERT_TRUE(text_delete(*txn, f.t, 0, 1).ok());  // 'x' deleted and collected
  }
  struct Case {
    uint64_t client, clock;
    bool present;
  };
  const Case cases[] = {{6, 0, true}, {6, 1, false}, {6, 2, true}, {6, 3, false}, {6, 4, true},
                        {6, 5, false}, {7, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(is_item_present(*f.doc, Id{c.client, c.clock}), c.present) << c.clock;
  ASSERT_TRUE(f.um->undo().value());  // 'b' comes back as a new item
  EXPECT_EQ(f.text(), "yabc");
  EXPECT_FALSE(is_item_present(*f.doc, Id{6, 1}));
  EXPECT_TRUE(is_item_present(*f.doc, Id{6, 5}));
  EXPECT_FALSE(has_pending(*f.doc));
}

}  // namespace
}  // namespace qp::crdt
