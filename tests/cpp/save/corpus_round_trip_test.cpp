// Random edit scripts over the corpus decks: the saved deck reopens with the edited snapshot, and
// saving the reopened deck again gives the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "../corpus.h"
#include "deck_edits.h"
#include "deck/store/source_shapes.h"

namespace qp::save {
namespace {

// Makes one to four edit lines for DeckEditor. Positions are drawn from the snapshot as it was at
// the start and not updated between lines, so after "delete_slide 0" in a three-slide deck a later
// line naming slide 2 is out of range and is refused. Plain remainders of mt19937 output are used
// because they give the same script on every standard library.
std::vector<std::string> random_script(const deck::DeckSnapshot& s, std::mt19937& rng) {
  // Zero choices give position 0 without a draw, which avoids a remainder by zero on an empty deck
  // or slide.
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : size_t(rng() % n); };
  std::vector<std::string> script;
  const size_t slides = s.slides.size();
  const int edits = 1 + int(rng() % 4);
  for (int i = 0; i < edits; ++i) {
    const size_t slide = pick(slides);
    const size_t shapes = slides ? s.slides[slide].shapes.size() : 0;
    const size_t shape = pick(shapes);
    const std::string at = std::to_string(slide) + " " + std::to_string(shape);
    switch (rng() % 9) {
      case 0: script.push_back("text " + at + " 0 Edited"); break;
      case 1: script.push_back("cut " + at + " 0 1"); break;
      case 2: script.push_back("move " + at + " 12700 -6350"); break;
      case 3: script.push_back("resize " + at + " 914400 457200"); break;
      case 4: script.push_back("remove " + at); break;
      // The doubled backslash puts a backslash and an "n" in the line; DeckEditor turns the pair
      // into a line feed.
      case 5: script.push_back("notes " + std::to_string(slide) + " first\\nsecond"); break;
      case 6: script.push_back("delete_slide " + std::to_string(slide)); break;
      case 7: script.push_back("move_slide " + std::to_string(slide) + " " + std::to_string(pick(slides))); break;
      // One more choice than there are slides, so that the new slide can also go after the last
      // one.
      default: script.push_back("insert_slide " + std::to_string(pick(slides + 1))); break;
    }
  }
  return script;
}

TEST(SaveCorpus, RandomEditsSaveReopenAndSaveAgainIdentically) {
  auto decks = qp::testing::corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "corpus absent";
  // QP_SAVE_SEED replays another series of scripts.
  const char* seed = std::getenv("QP_SAVE_SEED");
  // One generator serves the whole run, so a deck's scripts depend on the decks and rounds before
  // it. Replaying a failure needs the same seed and the same corpus.
  std::mt19937 rng(seed ? uint32_t(std::strtoul(seed, nullptr, 10)) : 20261216u);
  size_t saved_changed = 0;
  for (const auto& path : decks) {
    const std::vector<uint8_t> bytes = qp::testing::read_file(path);
    // Each round starts again from the original bytes, so edits do not pile up.
    for (int round = 0; round < 3; ++round) {
      std::string error;
      auto d = testing::open_deck_bytes(bytes, &error);
      if (!d) break;  // decks our reader refuses are not saving's concern
      auto before = deck::deck_snapshot(*d->doc, *qp::deck::deck_source(*d));
      ASSERT_TRUE(before);
      std::vector<std::string> script = random_script(*before, rng);
      std::string trace = path.filename().string() + ":";
      testing::DeckEditor editor(*d);
      for (const std::string& edit : script) {
        // Edits that do not apply (no story, a refused size) leave the deck as it was.
        if (editor.apply(edit).empty()) trace += " [" + edit + "]";
      }
      SCOPED_TRACE(trace);
      auto edited = deck::deck_snapshot(*d->doc, *qp::deck::deck_source(*d));
      ASSERT_TRUE(edited);
      bool changed = false;
      auto first = testing::save_deck(*d, &changed);
      ASSERT_TRUE(first) << first.error();
      // Adds one only when the snapshot really differed; a script whose edits were all refused
      // does not count.
      saved_changed += changed;

      auto reopened = testing::open_deck_bytes(*first, &error);
      ASSERT_TRUE(reopened) << error;
      auto snapshot = deck::deck_snapshot(*reopened->doc, *qp::deck::deck_source(*reopened));
      ASSERT_TRUE(snapshot) << snapshot.error().message();
      EXPECT_EQ(testing::snapshot_difference(testing::snapshot_without_ids(*snapshot),
                                             testing::snapshot_without_ids(*edited)),
                "");

      // Starts as true, so the check below passes only if save_deck has set it to false.
      bool changed_again = true;
      auto second = testing::save_deck(*reopened, &changed_again);
      ASSERT_TRUE(second) << second.error();
      EXPECT_FALSE(changed_again);
      EXPECT_TRUE(*second == *first) << "second save differs";
    }
  }
  // With three rounds per deck, more than a third must have changed something: ten decks need at
  // least 11 of 30. This keeps the test from passing on refused edits alone.
  EXPECT_GT(saved_changed, decks.size());
}

}  // namespace
}  // namespace qp::save
