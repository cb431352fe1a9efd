// Saving a deck: the unchanged road gives the source archive back entry for entry; an edited
// deck is refused until the changed road's writer exists, and undoing the edit brings the
// unchanged road back; the refusals before any comparison; the source snapshot's rules.
#include "save/materialize.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "corpus.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "deck/store/deck_reads.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/deck_state.h"
#include "deck/store/read_cache.h"
#include "deck/store/layout.h"
#include "deck/store/map_access.h"
#include "deck/front/open.h"
#include "deck/store/story.h"
#include "deck/front/text_edit.h"
#include "parse/package/package_open_with_charts.h"
#include "deck/store/source_shapes.h"

namespace qp::save {
namespace {

const char* kFixture = QP_TEST_DATA_DIR "/deck/two_slides.pptx";

std::unique_ptr<deck::DeckState> open_deck(const std::vector<uint8_t>& bytes) {
  auto package = parse::pptx_package_open(bytes, xml::ParseLimits{});
  EXPECT_TRUE(package) << (package ? "" : package.error().message());
  auto d = deck::deck_open_from_package(std::move(*package), "fingerprint", 5);
  EXPECT_TRUE(d) << (d ? "" : d.error().message());
  return std::move(*d);
}

std::string message_of(const deck::DeckResult<std::vector<uint8_t>>& r) {
  return r ? std::string("<saved>") : r.error().message();
}

// The first story of the deck that holds text.
std::string first_story(const deck::DeckState& d) {
  auto snapshot = deck::deck_snapshot(*d.doc, *qp::deck::deck_source(d));
  for (const auto& slide : snapshot->slides) {
    for (const auto& shape : slide.shapes) {
      if (!shape.textStories.empty()) return shape.textStories[0].id;
    }
  }
  return {};
}

void set_meta_string(deck::DeckState& d, const char* key, const std::string& value) {
  auto txn = d.doc->transact("test");
  ASSERT_TRUE(txn);
  ASSERT_TRUE(crdt::map_set(*txn, d.doc->find_root(deck::kRootMeta), key,
                            crdt::Input::value(crdt::Any::string(value))));
}

TEST(Materialize, UnchangedDeckSavesAsItsSourceBytes) {
  auto bytes = qp::testing::read_file(kFixture);
  auto d = open_deck(bytes);
  auto saved = deck_materialize_and_save(*d);
  ASSERT_TRUE(saved) << message_of(saved);
  EXPECT_EQ(*saved, bytes);
}

TEST(Materialize, EditedDeckTakesTheChangedRoadAndUndoingTheEditRestoresTheUnchangedRoad) {
  auto bytes = qp::testing::read_file(kFixture);
  auto d = open_deck(bytes);
  std::string story = first_story(*d);
  ASSERT_FALSE(story.empty());
  uint64_t before = d->changes();
  ASSERT_TRUE(deck::deck_insert_text(*d, deck::EditOrigin::Local, story, 0, "New ", deck::TextStyle{}));

  auto edited = deck_materialize_and_save(*d);
  ASSERT_TRUE(edited) << message_of(edited);
  EXPECT_NE(*edited, bytes);
  auto reopened = open_deck(*edited);
  auto text = deck::deck_story_text(*reopened->doc, first_story(*reopened));
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(deck::story_range_text(*text, 0, 4), "New ");

  auto undone = d->undo->undo();
  ASSERT_TRUE(undone && *undone);
  EXPECT_EQ(d->changes(), before + 2) << "the edit and its undo";
  auto saved = deck_materialize_and_save(*d);
  ASSERT_TRUE(saved) << message_of(saved);
  EXPECT_EQ(*saved, bytes);
}

// An untouched deck is known unchanged from its change count alone: with a source package whose
// first slide lost its shapes, a comparison would find every shape of that slide changed, yet
// the fresh deck still saves as its source bytes. Once a change was made (even one undone), the
// deck is compared again and that difference shows (with no read kept, so that its slides are
// read from the package rather than taken from the opening's reads of them).
TEST(Materialize, AnUntouchedDeckIsNotComparedWithItsSource) {
  auto bytes = qp::testing::read_file(kFixture);
  auto d = open_deck(bytes);
  std::string story = first_story(*d);
  auto altered = std::make_shared<model::PptxPackage>(*qp::deck::deck_source(*d));
  ASSERT_FALSE(altered->slides.at(0).shapes.empty());
  altered->slides.at(0).shapes.clear();
  d->held_package = altered;
  auto fresh = deck_materialize_and_save(*d);
  ASSERT_TRUE(fresh) << message_of(fresh);
  EXPECT_EQ(*fresh, bytes);

  ASSERT_TRUE(deck::deck_insert_text(*d, deck::EditOrigin::Local, story, 0, "New ", deck::TextStyle{}));
  auto undone = d->undo->undo();
  ASSERT_TRUE(undone && *undone);
  d->read_cache->clear();
  auto compared = deck_materialize_and_save(*d);
  EXPECT_FALSE(compared && *compared == bytes);
}

TEST(Materialize, SavingReadsTheDocumentOnly) {
  auto bytes = qp::testing::read_file(kFixture);
  auto d = open_deck(bytes);
  std::string version = d->version_token();
  ASSERT_TRUE(deck_materialize_and_save(*d));
  EXPECT_EQ(d->version_token(), version);
  EXPECT_FALSE(d->undo->can_undo());
}

TEST(Materialize, RefusesAPackageWithoutSourceParts) {
  auto bytes = qp::testing::read_file(kFixture);
  auto package = parse::pptx_package_open(bytes, xml::ParseLimits{});
  ASSERT_TRUE(package);
  package->sourceParts.clear();
  auto d = deck::deck_open_from_package(std::move(*package), "fingerprint", 5);
  ASSERT_TRUE(d);
  // Checked before the pending-source members, which would refuse too.
  set_meta_string(**d, "baselinesPendingSource", "not json");
  EXPECT_EQ(message_of(deck_materialize_and_save(**d)), std::string("could not write PPTX: ") + kNoSourceBytes);
}

TEST(Materialize, PendingSourceMembers) {
  auto bytes = qp::testing::read_file(kFixture);
  const std::string baseline = "could not write PPTX: " + pending_source_message("baseline");
  const std::string spacing = "could not write PPTX: " + pending_source_message("spacing");
  struct Case {
    const char* name;
    std::optional<std::string> baselines;
    std::optional<std::string> spacings;
    std::string expected;
  };
  const Case cases[] = {
      {"empty object", "{}", std::nullopt, "<saved>"},
      {"empty arrays with white space", " { \"a\" : [ ] , \"b\": [] } ", std::nullopt, "<saved>"},
      {"not JSON", "not json", std::nullopt, baseline},
      {"text after the object", "{} x", std::nullopt, baseline},
      {"a pair of three numbers", "{\"a\": [[1, 2, 3]]}", std::nullopt, baseline},
      {"a negative clock", "{\"a\": [[1, -2]]}", std::nullopt, baseline},
      {"a character that does not exist", "{\"a\": [[424242, 0]]}", std::nullopt, "<saved>"},
      {"spacing alone", std::nullopt, "[]", spacing},
      {"both pending names baseline", "x", "x", baseline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = open_deck(bytes);
    if (c.baselines) set_meta_string(*d, "baselinesPendingSource", *c.baselines);
    if (c.spacings) set_meta_string(*d, "spacingPendingSource", *c.spacings);
    EXPECT_EQ(message_of(deck_materialize_and_save(*d)), c.expected);
  }
}

TEST(Materialize, PendingSourceNamingALiveCharacterRefusesUntilItIsDeleted) {
  auto bytes = qp::testing::read_file(kFixture);
  auto d = open_deck(bytes);
  std::string story = first_story(*d);
  uint64_t clock = crdt::store_state(d->doc->store(), d->client_id);
  ASSERT_TRUE(deck::deck_insert_text(*d, deck::EditOrigin::Local, story, 0, "x", deck::TextStyle{}));
  std::string pair = "{\"runs\": [[" + std::to_string(d->client_id) + ", " + std::to_string(clock) + "]]}";
  EXPECT_TRUE(deck::deck_pending_source_refuses(*d->doc, pair));
  ASSERT_TRUE(deck::deck_delete_text(*d, deck::EditOrigin::Local, story, 0, 1));
  EXPECT_FALSE(deck::deck_pending_source_refuses(*d->doc, pair));
}

TEST(Materialize, PendingSourceOfAnotherKindIsPassedOver) {
  auto d = open_deck(qp::testing::read_file(kFixture));
  {
    auto txn = d->doc->transact("test");
    ASSERT_TRUE(crdt::map_set(*txn, d->doc->find_root(deck::kRootMeta), "baselinesPendingSource",
                              crdt::Input::value(crdt::Any::number(3))));
  }
  EXPECT_TRUE(deck_materialize_and_save(*d));
}

TEST(Materialize, SourceSnapshotEqualsTheLiveSnapshotOfAnUneditedDeck) {
  auto decks = qp::testing::corpus_decks();
  decks.insert(decks.begin(), kFixture);
  for (const auto& path : decks) {
    SCOPED_TRACE(path.filename().string());
    auto bytes = qp::testing::read_file(path);
    auto d = open_deck(bytes);
    auto source = deck_source_snapshot(*qp::deck::deck_source(*d));
    auto live = deck::deck_snapshot(*d->doc, *qp::deck::deck_source(*d));
    ASSERT_TRUE(source) << source.error().message();
    ASSERT_TRUE(live);
    EXPECT_TRUE(*source == *live);
    auto saved = deck_materialize_and_save(*d);
    ASSERT_TRUE(saved) << message_of(saved);
    EXPECT_EQ(saved->size(), bytes.size());
  }
}

// After an edit on the last slide with text, the save takes the slides the deck keeps as the
// opening read them for their source slides, and the opening's read of the edited one for its
// source; it writes exactly what the same save writes when the deck keeps nothing and every
// slide is read from the package and compared.
TEST(Materialize, KeptOpeningReadsSaveAsTheWholeComparison) {
  auto decks = qp::testing::corpus_decks();
  decks.insert(decks.begin(), kFixture);
  for (const auto& path : decks) {
    SCOPED_TRACE(path.filename().string());
    auto d = open_deck(qp::testing::read_file(path));
    auto live = deck::deck_snapshot(*d->doc, *qp::deck::deck_source(*d));
    ASSERT_TRUE(live);
    std::optional<size_t> edited;
    std::string story;
    for (size_t i = 0; i < live->slides.size(); ++i) {
      for (const auto& shape : live->slides[i].shapes) {
        if (shape.textStories.empty()) continue;
        edited = i;
        story = shape.textStories[0].id;
        break;
      }
    }
    if (!edited) continue;
    ASSERT_TRUE(deck::deck_insert_text(*d, deck::EditOrigin::Local, story, 0, "x", deck::TextStyle{}));
    auto read = deck::deck_snapshot_for_save(*d);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read->deck == *deck::deck_snapshot(*d->doc, *qp::deck::deck_source(*d)));
    for (size_t i = 0; i < read->asOpened.size(); ++i) EXPECT_EQ(read->asOpened[i], i != *edited) << i;
    // The edited slide's source is the opening's read of it, kept beside the edited one.
    for (size_t i = 0; i < read->openingReads.size(); ++i) EXPECT_EQ(read->openingReads[i] != nullptr, i == *edited) << i;
    auto saved = deck_materialize_and_save(*d);
    ASSERT_TRUE(saved) << message_of(saved);
    d->read_cache->clear();
    auto whole = deck::deck_snapshot_for_save(*d);
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::count(whole->asOpened.begin(), whole->asOpened.end(), true), 0);
    auto compared = deck_materialize_and_save(*d);
    ASSERT_TRUE(compared) << message_of(compared);
    EXPECT_TRUE(*saved == *compared);
  }
}

TEST(Materialize, SourceSnapshotRefusesSlidesWithoutReferencesAndHugeSizes) {
  auto bytes = qp::testing::read_file(kFixture);
  auto package = parse::pptx_package_open(bytes, xml::ParseLimits{});
  ASSERT_TRUE(package);
  model::PptxPackage p = *package;
  p.presentation.slides.resize(1);
  auto r = deck_source_snapshot(p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid deck state: missing slide reference for slide 1");

  p = *package;
  p.presentation.heightEmu = 2000000000000000;
  r = deck_source_snapshot(p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid deck state: invalid integer heightEmu");
}

TEST(Materialize, SourceSnapshotCommentThreads) {
  auto bytes = qp::testing::read_file(kFixture);
  auto package = parse::pptx_package_open(bytes, xml::ParseLimits{});
  ASSERT_TRUE(package);
  model::PptxPackage p = *package;
  const std::string slide = p.slides[0].partPath;
  auto comment = [&](std::string id, std::optional<std::string> parent, std::string part, std::string status) {
    model::Comment c;
    c.id = std::move(id);
    c.authorId = "a1";
    c.slidePartPath = std::move(part);
    c.text = "t";
    c.parentId = std::move(parent);
    if (!status.empty()) c.status = std::move(status);
    return c;
  };
  p.commentAuthors.push_back(model::CommentAuthor{});
  p.commentAuthors.back().id = "a1";
  p.commentAuthors.back().name = "Ann";
  p.comments = {comment("top", std::nullopt, slide, "resolved"), comment("reply", "top", slide, "Resolved"),
                comment("deep", "reply", slide, ""), comment("elsewhere", std::nullopt, "ppt/notes.xml", ""),
                comment("loop1", "loop2", slide, ""), comment("loop2", "loop1", slide, "")};
  auto r = deck_source_snapshot(p);
  ASSERT_TRUE(r) << r.error().message();
  std::map<std::string, deck::CommentSnapshot> by_id;
  for (const auto& c : r->comments) by_id[c.id] = c;
  ASSERT_EQ(by_id.size(), 5u) << "the comment on a part that is no slide is left out";
  EXPECT_EQ(by_id["comment:0:top"].author, "Ann");
  EXPECT_TRUE(by_id["comment:0:top"].resolved);
  EXPECT_FALSE(by_id["comment:1:reply"].resolved) << "status is compared exactly";
  EXPECT_EQ(by_id["comment:1:reply"].parentId, "comment:0:top");
  EXPECT_EQ(by_id["comment:2:deep"].parentId, std::nullopt) << "a reply to a reply loses its parent";
  EXPECT_EQ(by_id["comment:4:loop1"].parentId, std::nullopt);
  EXPECT_EQ(by_id["comment:5:loop2"].parentId, std::nullopt);
}

}  // namespace
}  // namespace qp::save
