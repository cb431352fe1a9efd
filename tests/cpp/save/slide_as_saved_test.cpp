// One slide as its save writes it: the part is the very part the whole save writes for that
// slide, and its shapes read as the reopened save's shapes read, under the live ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../corpus.h"
#include "deck/front/deck.h"
#include "opc/package_reader.h"
#include "save/deck_edits.h"
#include "save/materialize.h"
#include "save/part_sync.h"
#include "save/save_model.h"
#include "save/slide_as_saved.h"

namespace qp::save {
namespace {

// Of every edited slide of every corpus deck: the part the save writes, and the shapes the
// reopened save reads under its own ids beside those the slide as saved holds.
TEST(SlideAsSaved, EachEditedSlideIsThePartTheSaveWritesReadBack) {
  const auto decks = qp::testing::corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "no corpus decks in " << QP_CORPUS_DIR;
  const std::vector<std::string> edits = {"text 0 0 0 typed\\nin two", "move 0 1 12700 0", "remove 0 2",
                                          "insert_slide 1"};
  size_t compared = 0;
  for (const auto& path : decks) {
    const std::vector<uint8_t> bytes = qp::testing::read_file(path);
    std::string error;
    auto d = testing::open_deck_bytes(bytes, &error);
    if (!d) continue;
    testing::DeckEditor editor(*d);
    for (const std::string& edit : edits) editor.apply(edit);
    auto saved = testing::save_deck(*d);
    ASSERT_TRUE(saved.ok()) << path << ": " << saved.error();
    std::string reopen_error;
    auto reopened = testing::open_deck_bytes(*saved, &reopen_error);
    ASSERT_NE(reopened, nullptr) << path << ": " << reopen_error;
    auto live = deck::deck_snapshot(*d);
    auto again = deck::deck_snapshot(*reopened);
    ASSERT_TRUE(live.ok() && again.ok()) << path;
    ASSERT_EQ(live->slides.size(), again->slides.size()) << path;

    auto archive = opc::opc_read_archive(*saved);
    ASSERT_TRUE(archive.ok()) << path;
    const model::PptxPackage& package = deck::deck_package(*d);
    auto baseline = deck_source_snapshot(package);
    ASSERT_TRUE(baseline.ok()) << path;
    for (size_t i = 0; i < live->slides.size(); ++i) {
      const deck::SlideSnapshot& slide = live->slides[i];
      auto kept = deck::deck_shared_slide(*d, slide.id);
      ASSERT_TRUE(kept.ok()) << path;
      std::shared_ptr<const SlideAsSaved> as_saved = deck_slide_as_saved(*d, **kept);
      if (!as_saved) continue;  // shows its source slide
      ++compared;
      // A slide of the package keeps its part: the writer of one slide writes the bytes the
      // whole save wrote there.
      if (slide.sourcePartPath) {
        const deck::SlideSnapshot* before = nullptr;
        for (const deck::SlideSnapshot& b : baseline->slides) before = b.id == slide.id ? &b : before;
        auto save = slide_write_model(slide, before, package);
        ASSERT_TRUE(save.ok()) << path;
        auto written = slide_part_write(package, *save, {});
        ASSERT_TRUE(written.ok()) << path << ": " << written.error().message();
        const opc::PackagePart* part = model::part_list_find(*archive, *slide.sourcePartPath);
        ASSERT_NE(part, nullptr) << path << " slide " << i;
        auto content = opc::opc_part_content(*part, *saved);
        ASSERT_TRUE(content.ok());
        const std::span<const uint8_t> stored = content->bytes();
        EXPECT_EQ(written->bytes, std::vector<uint8_t>(stored.begin(), stored.end())) << path << " slide " << i;
      }
      // Its shapes read as the reopened save reads that slide, ids aside.
      deck::DeckSnapshot a, b;
      a.slides.push_back(slide);
      a.slides.back().shapes = as_saved->shapes;
      b.slides.push_back(again->slides[i]);
      EXPECT_EQ(testing::snapshot_difference(testing::snapshot_without_ids(a), testing::snapshot_without_ids(b)), "")
          << path << " slide " << i;
    }
  }
  if (compared == 0) GTEST_SKIP() << "no corpus deck took the edits";
}

}  // namespace
}  // namespace qp::save
