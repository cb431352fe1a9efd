// Every deck of the corpus opens into a deck whose working document names only the bootstrap
// client, whose package rebuilt from the document equals the parsed one (opening does not read
// the stored package data back when its writer noted nothing a reader may refuse, so this is
// where that read-back is proven), and whose baseline
// snapshots equal the live snapshot of the unedited deck. The working document holds exactly what a
// fresh document holds after the bootstrap document's update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "corpus.h"
#include "crdt/update_encoder.h"
#include "deck/peers/session_guard.h"
#include "deck/store/deck_snapshot.h"
#include "deck/front/open.h"
#include "deck/front/hydrate.h"
#include "deck/oracle.h"
#include "deck/store/baseline.h"
#include "deck/store/package_rebuild.h"
#include "deck/store/read_cache.h"
#include "deck/store/slide_reads.h"
#include "deck/front/text_edit.h"
#include "deck/door/updates.h"
#include "deck_test_util.h"
#include "parse/package/package_open_with_charts.h"
#include "json/limits.h"
#include "model/json/package_check.h"
#include "model/json/package_json.h"
#include "opc/package_reader.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {
namespace {

model::PptxPackage open_package(const std::filesystem::path& path) {
  auto bytes = testing::read_file(path);
  auto pkg = parse::pptx_package_open(bytes, xml::ParseLimits{});
  EXPECT_TRUE(pkg) << path;
  return pkg ? std::move(*pkg) : model::PptxPackage{};
}

// The package document of a package: the rebuilt package has only the members it carries, and
// chart values may hold NaN, which no == comparison accepts; their texts compare exactly.
std::string package_text(const model::PptxPackage& p) {
  std::string out;
  EXPECT_TRUE(model::package_serialize_compact(p, out));
  return out;
}

TEST(DeckCorpus, OpensWithBaselinesEqualToTheLiveSnapshot) {
  auto decks = testing::corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "corpus absent";
  for (const auto& path : decks) {
    SCOPED_TRACE(path.filename().string());
    model::PptxPackage parsed = open_package(path);
    json::WrittenTextAudit audit;
    auto stored = model::package_stored_json(parsed, &audit);
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_TRUE(audit.reads_back(json::kNestingLimit)) << "depth " << audit.maxDepth;
    EXPECT_TRUE(model::package_check_stored_json(*stored));
    auto deck = deck_open_from_package(parsed, "fingerprint", 7);
    ASSERT_TRUE(deck) << deck.error().message();
    const DeckState& d = **deck;

    // The deck keeps each part's content in the package bytes only, and it reads back as parsed.
    const auto& kept = qp::deck::deck_source(d)->sourceParts;
    ASSERT_EQ(kept.size(), parsed.sourceParts.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_TRUE(kept[i].archived && kept[i].bytes.empty()) << kept[i].name;
      auto content = opc::opc_part_content(kept[i], qp::deck::deck_source(d)->sourceBytes.view());
      ASSERT_TRUE(content) << content.error().message();
      // The parsed package leaves its media parts in the archive too.
      auto as_parsed = opc::opc_part_content(parsed.sourceParts[i], parsed.sourceBytes.view());
      ASSERT_TRUE(as_parsed) << as_parsed.error().message();
      EXPECT_TRUE(std::ranges::equal(content->bytes(), as_parsed->bytes())) << kept[i].name;
    }

    crdt::StateVector sv = crdt::store_state_vector(d.doc->store());
    ASSERT_EQ(sv.size(), 1u);
    EXPECT_EQ(sv.begin()->first, deck_opening_client_id("fingerprint"));

    auto bootstrap = deck_new_document(deck_opening_client_id("fingerprint"));
    ASSERT_TRUE(bootstrap && deck_hydrate_package(**bootstrap, parsed, "fingerprint"));
    auto replayed = deck_new_document(7);
    ASSERT_TRUE(replayed && deck_hydrate_from_update(**replayed, crdt::encode_state_as_update(**bootstrap)));
    EXPECT_TRUE(crdt::encode_state_as_update(**replayed) == crdt::encode_state_as_update(*d.doc)) << "opening != replay";

    auto decoded = package_from_meta(*d.doc, nullptr);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_TRUE(package_text(*decoded->package) == package_text(parsed)) << "package rebuilt from the document";
    EXPECT_TRUE(decoded->package->slides == parsed.slides);

    auto live = deck_snapshot(*d.doc, *qp::deck::deck_source(d));
    ASSERT_TRUE(live) << live.error().message();
    ASSERT_EQ(live->slides.size(), parsed.slides.size());
    for (size_t i = 0; i < parsed.slides.size(); ++i) {
      auto baseline = baseline_slide_shapes(parsed, i, live->slides[i].id);
      ASSERT_TRUE(baseline) << baseline.error().message();
      EXPECT_TRUE(*baseline == live->slides[i].shapes) << "slide " << i;
    }
  }
}

// Opening keeps the slides its check read: each kept slide, and the records its entry lists (what
// decides which changes drop it), equal what reading the slide afresh gives; a check with a
// smaller budget keeps the slides that fit, in list order, and no later one.
TEST(DeckCorpus, OpeningKeepsSlidesAsAFreshReadGivesThem) {
  auto decks = testing::corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "corpus absent";
  size_t kept_somewhere = 0;
  for (const auto& path : decks) {
    SCOPED_TRACE(path.filename().string());
    model::PptxPackage parsed = open_package(path);
    auto deck = deck_open_from_package(parsed, "fingerprint", 7);
    ASSERT_TRUE(deck) << deck.error().message();
    DeckState& d = **deck;
    const DeckReadCache& cache = *d.read_cache;
    ASSERT_TRUE(cache.listed());
    EXPECT_TRUE(cache.complete());
    for (const std::string& id : *cache.listed()) {
      const DeckReadCache::Slide* kept = cache.slide(id);
      if (!kept) continue;
      ++kept_somewhere;
      auto fresh = deck_read_slide_snapshot(*d.doc, *qp::deck::deck_source(d), id);
      ASSERT_TRUE(fresh) << fresh.error().message();
      EXPECT_TRUE(*kept->snapshot == *fresh) << id;
      auto entry = deck_read_slide_entry(d, id);
      ASSERT_TRUE(entry) << entry.error().message();
      EXPECT_EQ(kept->shapes, entry->shapes) << id;
      EXPECT_EQ(kept->stories, entry->stories) << id;
    }

    // Half of what the whole deck's slides take: a prefix of the list.
    CheckedSlides all;
    all.maxBytes = SIZE_MAX;
    ASSERT_TRUE(deck_snapshot_check(*d.doc, *qp::deck::deck_source(d), nullptr, &all));
    ASSERT_EQ(all.slides.size(), cache.listed()->size());
    CheckedSlides half;
    half.maxBytes = all.bytes / 2;
    ASSERT_TRUE(deck_snapshot_check(*d.doc, *qp::deck::deck_source(d), nullptr, &half));
    EXPECT_LE(half.bytes, half.maxBytes);
    ASSERT_LE(half.slides.size(), all.slides.size());
    if (all.slides.size() > 1) {
      EXPECT_LT(half.slides.size(), all.slides.size());
    }
    for (size_t i = 0; i < half.slides.size(); ++i) EXPECT_TRUE(half.slides[i] == all.slides[i]) << i;
  }
  EXPECT_GT(kept_somewhere, 0u);
}

// A deck whose slides' trees are released (every deck of the corpus, with no size floor) reads
// the document as opened without them, exactly as with them, and gives them back, read again
// from its bytes, equal to what opening parsed, source records included.
TEST(DeckCorpus, ReleasedSlideTreesAreReadAgainAsOpened) {
  auto decks = testing::corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "corpus absent";
  size_t released_somewhere = 0;
  for (const auto& path : decks) {
    SCOPED_TRACE(path.filename().string());
    const model::PptxPackage parsed = open_package(path);
    auto bytes = testing::read_file(path);
    auto deck = deck_open_from_bytes(bytes, xml::ParseLimits{}, 7);
    ASSERT_TRUE(deck);
    DeckState& d = **deck;
    auto whole = deck_snapshot(*d.doc, *d.held_package);
    ASSERT_TRUE(whole) << whole.error().message();
    // Opening made the package writable for this; these decks are below the size that does it.
    ASSERT_EQ(d.released_shapes, nullptr);
    d.released_shapes =
        deck_release_slide_shapes(const_cast<model::PptxPackage&>(*d.held_package), d.parse_limits, 0);
    const model::PptxPackage& held = *deck_source_as_held(d);
    size_t released = 0;
    for (size_t i = 0; i < held.slides.size(); ++i) {
      if (held.slides[i].shapes.empty() && !parsed.slides[i].shapes.empty()) ++released;
    }
    released_somewhere += released;
    EXPECT_EQ(released > 0, d.released_shapes != nullptr);
    auto as_held = deck_snapshot(*d.doc, held);
    ASSERT_TRUE(as_held) << as_held.error().message();
    EXPECT_TRUE(*as_held == *whole);
    const model::PptxPackage& again = *deck_source(d);
    EXPECT_TRUE(again.slides == parsed.slides);
    EXPECT_TRUE(again.slideShapeRecords == parsed.slideShapeRecords);
  }
  EXPECT_GT(released_somewhere, 0u);
}

// A package handed over without opening's counts is held to the limits as a deck read from its
// bytes is: room for forty more runs takes five new lines, not twenty more.
TEST(DeckCorpus, APackageWithoutCountsIsHeldToTheLimits) {
  size_t tried = 0;
  for (const auto& path : testing::corpus_decks()) {
    model::PptxPackage package = open_package(path);
    if (package.slides.empty()) continue;
    xml::ParseLimits limits;
    limits.max_runs = package.openingCounts.runs + 40;
    package.openingCounts = {};
    auto opened = deck_open_from_package(std::move(package), "fp", 1, limits);
    ASSERT_TRUE(opened) << path << ": " << opened.error().message();
    DeckState& deck = **opened;
    auto snapshot = deck_shared_snapshot(deck);
    ASSERT_TRUE(snapshot) << path;
    std::string story;
    for (const auto& slide : *snapshot->slides) {
      for (const ShapeSnapshot& shape : slide->shapes) {
        if (story.empty() && !shape.textStories.empty()) story = shape.textStories[0].id;
      }
    }
    if (story.empty()) continue;
    ASSERT_TRUE(deck_insert_text(deck, EditOrigin::Local, story, 0, "a\na\na\na\na\n", {})) << path;
    std::string lines;
    for (int i = 0; i < 20; ++i) lines += "b\n";
    auto refused = deck_insert_text(deck, EditOrigin::Local, story, 0, lines, {});
    ASSERT_FALSE(refused) << path;
    EXPECT_NE(refused.error().message().find("runs limit"), std::string::npos) << refused.error().message();
    if (++tried == 3) break;
  }
  if (tried == 0) GTEST_SKIP() << "corpus absent";
}

}  // namespace
}  // namespace qp::deck
