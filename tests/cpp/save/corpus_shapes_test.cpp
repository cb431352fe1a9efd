/*
 * Adds shapes and pictures to the first slide of each usable corpus deck, saves it and checks what
 * the reader gets back. The reopened model is compared with the one opened before the save, so the
 * added content must be correct and the rest must be unchanged. New shapes are found by position,
 * which relies on them being appended after the existing ones in a fixed order.
 */
#include <gtest/gtest.h>

#include "corpus.h"
#include "first_slide_additions.h"
#include "parse/package/package_open.h"

namespace qp::save {
namespace {

// The order of this list is part of the check: picture k on the saved slide is compared with entry
// k.
std::vector<testing::ImageFile> image_files() {
  std::string dir = std::string(QP_TEST_DATA_DIR) + "/save/";
  return {{"image/png", qp::testing::read_file(dir + "pixel.png")},
          {"image/jpeg", qp::testing::read_file(dir + "pixel.jpeg")},
          {"image/gif", qp::testing::read_file(dir + "pixel.gif")},
          {"image/svg+xml", qp::testing::read_file(dir + "pixel.svg")}};
}

// Every corpus deck with a slide: add a text box and four pictures to its first slide, save,
// reopen with our reader. The kept shapes and every other slide read back equal; the new shapes
// read back with their text and their media parts.
TEST(CorpusShapeSave, AddedShapesAndPicturesReopen) {
  const auto decks = qp::testing::corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "no corpus";
  const auto images = image_files();
  size_t saved = 0;
  for (const auto& path : decks) {
    std::vector<uint8_t> bytes = qp::testing::read_file(path);
    xml::ParseLimits limits;
    auto package = parse::package_open(bytes, limits, nullptr);
    // Decks the reader refuses and decks without slides are passed over; the count at the end
    // guards against skipping too many.
    if (!package.ok() || package->slides.empty()) continue;
    auto out = testing::save_with_first_slide_additions(*package, images);
    // Only this one refusal is accepted. Another save error fails the test.
    if (!out.ok() && out.error() == "slide root lacks a namespace declaration") continue;
    ASSERT_TRUE(out.ok()) << path << ": " << out.error();
    auto reopened = parse::package_open(*out, limits, nullptr);
    ASSERT_TRUE(reopened.ok()) << path << ": " << reopened.error().message();

    ASSERT_EQ(reopened->slides.size(), package->slides.size());
    for (size_t i = 1; i < package->slides.size(); ++i) EXPECT_EQ(reopened->slides[i], package->slides[i]) << path;
    const auto& before = package->slides[0].shapes;
    const auto& after = reopened->slides[0].shapes;
    // One text box plus the four images. A slide with 3 shapes must come back with 8: 0 to 2 as
    // before, the box at 3 and the pictures at 4 to 7.
    ASSERT_EQ(after.size(), before.size() + 1 + images.size()) << path;
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << path << " shape " << i;

    const model::Shape* box = after[before.size()].shape();
    ASSERT_NE(box, nullptr) << path;
    EXPECT_EQ(box->geometry.text(), "roundRect");
    ASSERT_TRUE(box->text && box->text->paragraphs.size() == 1) << path;
    ASSERT_EQ(box->text->paragraphs[0].runs.size(), 1u);
    EXPECT_EQ(box->text->paragraphs[0].runs[0].text, "Saved text");
    EXPECT_EQ(box->text->paragraphs[0].runs[0].properties.fontSizePt, 24);
    ASSERT_TRUE(box->fill.has_value());
    EXPECT_EQ(box->fill->color->rgb, "3366CC");

    for (size_t k = 0; k < images.size(); ++k) {
      const model::Picture* pic = after[before.size() + 1 + k].picture();
      ASSERT_NE(pic, nullptr) << path;
      ASSERT_TRUE(pic->mediaPartPath.has_value()) << path;
      // Follows the picture's path to its media part. The pointer leads into reopened, which
      // outlives it.
      const model::MediaPart* media = nullptr;
      for (const auto& m : reopened->media) {
        if (m.partPath == *pic->mediaPartPath) media = &m;
      }
      ASSERT_NE(media, nullptr) << path << " " << *pic->mediaPartPath;
      EXPECT_EQ(media->contentType, images[k].contentType) << path;
      EXPECT_EQ(media->bytes, images[k].bytes) << path;
      // rfind with start position 0 can match only at the beginning, so this is a prefix test.
      EXPECT_EQ(pic->mediaPartPath->rfind("ppt/media/image", 0), 0u);
    }
    ++saved;
  }
  // At least 11 decks must get through all the checks, so a smaller corpus fails here.
  EXPECT_GT(saved, 10u);
}

}  // namespace
}  // namespace qp::save
