// Opening (client ids, bootstrap authorship, determinism across processes) and collaboration
// updates (strict decoding, the whole-state cache, adoption modes, three-peer convergence).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "crdt/apply_update.h"
#include "crdt/update_encoder.h"
#include "deck/peers/exchange.h"
#include "deck/peers/session_guard.h"
#include "deck/store/deck_snapshot.h"
#include "deck/front/notes_remove.h"
#include "deck/front/open.h"
#include "deck/front/hydrate.h"
#include "deck/front/shape_edit.h"
#include "deck/front/text_edit.h"
#include "deck/oracle.h"
#include "deck/door/updates.h"
#include "deck/preset_defaults.h"
#include "deck/store/map_access.h"
#include "../corpus.h"
#include "deck_fixture.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {
namespace {

using test::error_of;

crdt::StateVector state_vector(const DeckState& d) { return crdt::store_state_vector(d.doc->store()); }

TEST(Open, ClientIds) {
  for (uint64_t bad : {uint64_t(0), kFirstOpeningClientId, (uint64_t{1} << 53) - 1, UINT64_MAX}) {
    EXPECT_EQ(error_of(deck_open_from_package(test::tiny_package(), "fp", bad)), "invalid client ID " + std::to_string(bad));
  }
  EXPECT_TRUE(deck_open_from_package(test::tiny_package(), "fp", kMaxClientId));
  model::PptxPackage short_list = test::tiny_package();
  short_list.presentation.slides.clear();
  EXPECT_EQ(deck_open_from_package(short_list, "fp", 1).error().kind, EditError::Kind::InvalidDeckState);
}

TEST(Open, BootstrapAuthorsTheOpeningContent) {
  auto deck = test::open_tiny(7);
  const uint64_t opening = deck_opening_client_id("fp");
  EXPECT_TRUE(deck_is_opening_client(opening));
  EXPECT_EQ(state_vector(*deck), (crdt::StateVector{{opening, state_vector(*deck).at(opening)}}));
  ASSERT_TRUE(deck_set_slide_notes(*deck, EditOrigin::Local, test::kSlide, "n"));
  EXPECT_EQ(state_vector(*deck).count(7), 1u);
  EXPECT_NE(test::open_tiny(7)->opening_seed, test::open_tiny(7)->opening_seed);
}

TEST(Open, NestedEmptyGroups) {
  model::PptxPackage p = test::tiny_package();
  model::GroupShape outer;
  outer.children.resize(2, model::ShapeNode(model::GroupShape{}));
  p.slides[0].shapes = {model::ShapeNode(outer)};
  auto deck = deck_open_from_package(p, "fp", 1).value();
  EXPECT_EQ(crdt::map_size(deck->doc->find_root(kRootShapes)), 3u);
  auto slide = deck_snapshot(*deck->doc, *qp::deck::deck_source(*deck))->slides[0];
  ASSERT_EQ(slide.shapes.size(), 1u);
  EXPECT_EQ(slide.shapes[0].children[1].id, "slide:0:256:shape:0.1");
}

// Each shape record stores its preset's defaults with the shape's own values over them, as the
// general writer makes them, whichever shapes come before it: shapes naming no values of their
// own take their preset's text again, while the preset stays and after it changes.
TEST(Open, ShapeRecordsStoreTheirPresetsAdjustValues) {
  model::PptxPackage p = test::tiny_package();
  struct Case {
    const char* preset;
    model::AdjustValueMap own;
  } cases[] = {
      {"rect", {}},        {"roundRect", {}}, {"roundRect", {}},        {"roundRect", {{"adj", 0.3}}},
      {"roundRect", {}},   {"rect", {}},      {"wedgeRectCallout", {}}, {"wedgeRectCallout", {{"adj2", 0.1}}},
      {"unknownPreset", {}}, {"rect", {}},
  };
  p.slides[0].shapes.clear();
  for (const Case& c : cases) {
    model::ShapeNode node = test::text_shape(2, "S", 0, 10, "s");
    node.shape()->geometry = model::ShapeGeometry::from_text(c.preset);
    node.shape()->adjustValues = c.own;
    p.slides[0].shapes.push_back(std::move(node));
  }
  auto deck = deck_open_from_package(p, "fp", 1).value();
  const crdt::Branch* shapes = deck->doc->find_root(kRootShapes);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const crdt::Branch* record = deck_map_type(shapes, "slide:0:256:shape:" + std::to_string(i), crdt::TypeRef::Map);
    ASSERT_TRUE(record) << i;
    EXPECT_EQ(deck_map_get_string(record, "adjustValuesJson"),
              adjust_values_to_json(adjust_values_with_defaults(cases[i].preset, cases[i].own)))
        << i << " " << cases[i].preset;
  }
  EXPECT_EQ(deck_map_get_string(deck_map_type(shapes, "slide:0:256:shape:1", crdt::TypeRef::Map), "adjustValuesJson"),
            R"({"adj":0.16667})");
}

// Nested groups open; a tree nested deeper than the deck's readers follow is refused before any
// record is written (writing the records of a tree nested 100000 deep used to overflow the stack).
TEST(Open, ShapeNestingBeyondTheReadersIsRefused) {
  auto nested = [](size_t levels) {
    model::ShapeNode node{model::GroupShape{}};
    for (size_t i = 1; i < levels; ++i) {
      model::GroupShape g;
      g.children.push_back(std::move(node));
      node = model::ShapeNode(std::move(g));
    }
    model::PptxPackage p = test::tiny_package();
    p.slides[0].shapes.clear();
    p.slides[0].shapes.push_back(std::move(node));
    return p;
  };
  EXPECT_EQ(error_of(deck_open_from_package(nested(20), "fp", 1)), "<ok>");
  EXPECT_EQ(error_of(deck_open_from_package(nested(kMaxShapeNesting + 1), "fp", 1)),
            "could not parse PPTX: shape nesting exceeds " + std::to_string(kMaxShapeNesting) + " levels");
  EXPECT_EQ(error_of(deck_open_from_package(nested(100000), "fp", 1)),
            "could not parse PPTX: shape nesting exceeds " + std::to_string(kMaxShapeNesting) + " levels");
}

// Opening reads the stored package data back only where the writer noted something the reader
// may refuse, and then refuses the deck with the reader's own error: groups nested within the
// deck's readers but deeper than the stored data's nesting limit, or a name that is not UTF-8.
TEST(Open, StoredDataTheReaderRefusesIsRefused) {
  auto with_slide_shape = [](model::ShapeNode node) {
    model::PptxPackage p = test::tiny_package();
    p.slides[0].shapes = {std::move(node)};
    return p;
  };
  model::ShapeNode deep{model::GroupShape{}};
  for (size_t i = 1; i < kMaxShapeNesting; ++i) {
    model::GroupShape g;
    g.children.push_back(std::move(deep));
    deep = model::ShapeNode(std::move(g));
  }
  // Both are the file's content, which the module cannot hold: the package is refused as unreadable.
  EXPECT_EQ(error_of(deck_open_from_package(with_slide_shape(std::move(deep)), "fp", 1)).substr(0, 119),
            "could not parse PPTX: shapes are nested too deeply: groups can be nested about 60 levels deep "
            "(recursion limit exceeded");
  model::ShapeNode named = test::text_shape(5, "cut \xE2\x82", 0, 10, "text");
  EXPECT_EQ(error_of(deck_open_from_package(with_slide_shape(std::move(named)), "fp", 1)).substr(0, 96),
            "could not parse PPTX: the package's content cannot be held as a deck: invalid unicode code point");
}

// Opening is deterministic: the same package opened in two processes gives the same bytes.
// Opening from bytes: the package, the fingerprint and the deck, with what fails where.
TEST(Open, FromBytes) {
  const std::vector<uint8_t> bytes = qp::testing::read_file(std::string(QP_TEST_DATA_DIR) + "/deck/two_slides.pptx");
  auto deck = deck_open_from_bytes(bytes, xml::ParseLimits{}, 7);
  ASSERT_TRUE(deck);
  EXPECT_EQ((*deck)->client_id, 7u);
  model::SharedBytes shared{std::make_shared<const std::vector<uint8_t>>(bytes)};
  auto same = deck_open_from_shared_bytes(shared, xml::ParseLimits{}, 8);
  ASSERT_TRUE(same);
  EXPECT_EQ(crdt::encode_state_as_update(*(*deck)->doc), crdt::encode_state_as_update(*(*same)->doc));

  const std::vector<uint8_t> junk = {'P', 'K', 0, 0};
  auto broken = deck_open_from_bytes(junk, xml::ParseLimits{}, 1);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(std::holds_alternative<PptxParseError>(broken.error()));
  auto bad_client = deck_open_from_bytes(bytes, xml::ParseLimits{}, 0);
  ASSERT_FALSE(bad_client);
  ASSERT_TRUE(std::holds_alternative<EditError>(bad_client.error()));
  EXPECT_EQ(std::get<EditError>(bad_client.error()).kind, EditError::Kind::InvalidClientId);
}

TEST(Open, SameBytesInTwoProcesses) {
  auto opened_in_child = [] {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      auto deck = deck_open_from_package(test::tiny_package(), "fp", 3);
      std::string bytes = deck ? crdt::encode_state_as_update(*(*deck)->doc) : std::string();
      size_t off = 0;
      while (off < bytes.size()) {
        ssize_t n = write(fds[1], bytes.data() + off, bytes.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      close(fds[1]);
      _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
  };
  std::string a = opened_in_child();
  std::string b = opened_in_child();
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

TEST(Updates, StrictDecoding) {
  EXPECT_FALSE(deck_decode_update(""));
  auto deck = test::open_tiny();
  std::string bytes = *deck_encode_state(*deck);
  EXPECT_TRUE(deck_decode_update(bytes));
  EXPECT_EQ(deck_decode_update(bytes + std::string(1, '\0')).error(), "update contains trailing bytes");
  auto fresh = deck_new_document(2).value();
  EXPECT_EQ(error_of(deck_hydrate_from_update(*fresh, bytes + "x")), "invalid yjs update: update contains trailing bytes");
  EXPECT_EQ(fresh->root_names().size(), 0u) << "a refused update changes nothing";
}

TEST(Updates, WholeStateCache) {
  auto deck = test::open_tiny();
  auto a = deck_encode_state(*deck);
  EXPECT_EQ(a, deck_encode_state(*deck)) << "the same shared bytes";
  ASSERT_TRUE(deck_set_slide_notes(*deck, EditOrigin::Local, test::kSlide, "x"));
  auto b = deck_encode_state(*deck);
  EXPECT_NE(a, b);
  EXPECT_NE(*a, *b);
  auto since = deck_update_since(*deck->doc, state_vector(*deck)).value();
  EXPECT_TRUE(since.decoded.clients.empty());
}

TEST(Updates, PendingOnlyApplyMovesNothing) {
  auto a = test::open_tiny(1);
  auto b = test::open_tiny(2);
  // Two insertions on a, the second right after the first; b receives only the second, which
  // waits for the first. Neither deletes anything.
  const char* story = "story:slide:0:256:shape:0:0";
  ASSERT_TRUE(deck_insert_text(*a, EditOrigin::Local, story, 0, "x", {}));
  auto sv = state_vector(*a);
  ASSERT_TRUE(deck_insert_text(*a, EditOrigin::Local, story, 1, "y", {}));
  auto second = deck_update_since(*a->doc, sv).value();
  auto cached = deck_encode_state(*b);
  uint64_t changes = b->changes();
  {
    auto txn = test::raw(*b, kOriginRemote);
    EXPECT_EQ(crdt::apply_update(txn, std::move(second.decoded)).value(), crdt::ApplyOutcome::Pending);
  }
  EXPECT_EQ(b->changes(), changes);
  EXPECT_TRUE(deck_encode_state(*b) == cached) << "the cache is kept";
}

// A scratch copy rehearses edits; the live deck adopts them as one undo step, or outside history.
TEST(Updates, AdoptionModes) {
  for (HistoryMode mode : {HistoryMode::Proposal, HistoryMode::None}) {
    auto live = test::open_tiny(4);
    ASSERT_TRUE(deck_set_shape_fill(*live, EditOrigin::Local, test::kSlide, test::kText, std::string("111111")));
    auto scratch_doc = deck_new_document(4).value();
    ASSERT_TRUE(deck_hydrate_from_update(*scratch_doc, *deck_encode_state(*live)));
    auto scratch = DeckState::build(scratch_doc, 4, live->id_counter.load() + 5, live->held_package, 0).value();
    ASSERT_TRUE(deck_set_shape_stroke(*scratch, EditOrigin::Local, test::kSlide, test::kText, {std::string("222222"), 1.0}));
    ASSERT_TRUE(deck_set_slide_notes(*scratch, EditOrigin::Local, test::kSlide, "rehearsed"));
    auto since = deck_update_since(*scratch->doc, state_vector(*live)).value();
    size_t depth = live->undo->undo_depth();
    ASSERT_TRUE(deck_apply_update_as_host(*live, scratch->id_counter.load(), std::move(since.decoded), mode));
    EXPECT_EQ(live->id_counter.load(), 5u);
    auto snap = [&] { return deck_snapshot(*live->doc, *qp::deck::deck_source(*live))->slides[0]; };
    EXPECT_EQ(snap().notes, "rehearsed");
    EXPECT_EQ(live->undo->undo_depth(), mode == HistoryMode::None ? depth : depth + 1);
    ASSERT_TRUE(live->undo->undo());
    if (mode == HistoryMode::Proposal) {
      EXPECT_EQ(snap().notes, "source notes") << "undo reverts the whole adoption";
      EXPECT_EQ(snap().shapes[0].resolvedOutlineColor, std::nullopt);
      EXPECT_EQ(snap().shapes[0].resolvedFillColor, "#111111") << "and nothing before it";
    } else {
      EXPECT_EQ(snap().notes, "rehearsed");
      EXPECT_EQ(snap().shapes[0].resolvedOutlineColor, "#222222");
      EXPECT_EQ(snap().shapes[0].resolvedFillColor, std::nullopt) << "undo acts on the edits before";
    }
  }
}

// Three peers opened from the same package make random edits and exchange their updates in
// shuffled, duplicated order; they end with equal snapshots and state vectors.
TEST(Convergence, ThreeDecks) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<std::unique_ptr<DeckState>> decks;
    for (uint64_t c : {11, 12, 13}) decks.push_back(test::open_tiny(c));
    std::vector<std::string> updates;
    const char* stories[] = {"story:slide:0:256:shape:0:0", "story:slide:0:256:shape:2.0:0"};
    for (int round = 0; round < 40; ++round) {
      DeckState& d = *decks[rng() % 3];
      auto sv = state_vector(d);
      switch (rng() % 5) {
        case 0: {
          TextStyle style;
          if (rng() % 2) style.bold = true;
          (void)deck_insert_text(d, EditOrigin::Local, stories[rng() % 2], rng() % 2, "xy", style);
          break;
        }
        case 1: (void)deck_delete_text(d, EditOrigin::Local, stories[0], 0, rng() % 2); break;
        case 2: {
          TextStylePatch p;
          p.italic = rng() % 2 == 0;
          (void)deck_format_text(d, EditOrigin::Agent, stories[0], 0, 1, p);
          break;
        }
        case 3: {
          int64_t x = rng() % 1000;
          (void)deck_set_shape_rect(d, EditOrigin::Local, test::kSlide, test::kText, {x, x, 10 + x, 20});
          break;
        }
        case 4: (void)deck_set_slide_notes(d, EditOrigin::Local, test::kSlide, "notes " + std::to_string(rng() % 100)); break;
      }
      updates.push_back(deck_update_since(*d.doc, sv).value().bytes);
      if (rng() % 4 == 0) updates.push_back(updates[rng() % updates.size()]);  // duplicates
    }
    for (auto& d : decks) {
      std::vector<std::string> order = updates;
      std::shuffle(order.begin(), order.end(), rng);
      for (const std::string& u : order) {
        auto txn = test::raw(*d, kOriginRemote);
        ASSERT_TRUE(crdt::apply_update(txn, deck_decode_update(u).value()));
      }
    }
    // Receivers clean redundant formatting marks out of remotely changed texts, as Yjs does;
    // those deletions travel too, so the peers sync until nothing new arrives.
    for (int round = 0; round < 3; ++round) {
      for (auto& from : decks) {
        for (auto& to : decks) {
          if (from == to) continue;
          auto since = deck_update_since(*from->doc, state_vector(*to)).value();
          auto txn = test::raw(*to, kOriginRemote);
          ASSERT_TRUE(crdt::apply_update(txn, std::move(since.decoded)));
        }
      }
    }
    auto first = deck_snapshot(*decks[0]->doc, *qp::deck::deck_source(*decks[0]));
    ASSERT_TRUE(first) << first.error().message();
    for (size_t i = 1; i < 3; ++i) {
      EXPECT_EQ(state_vector(*decks[i]), state_vector(*decks[0]));
      auto other = deck_snapshot(*decks[i]->doc, *qp::deck::deck_source(*decks[i]));
      ASSERT_TRUE(other);
      EXPECT_TRUE(*other == *first) << "deck " << i;
    }
  }
}

}  // namespace
}  // namespace qp::deck
