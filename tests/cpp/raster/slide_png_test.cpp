// The slide-to-PNG pipeline driven whole: a deck opened from bytes, a face registered, each
// slide painted to PNG, and the refusals of each stage.
#include <gtest/gtest.h>

#include <string>

#include "../corpus.h"
#include "../text/font_fixtures.h"
#include "deck/front/open.h"
#include "parse/package/package_open_with_charts.h"
#include "raster/slide_png.h"
#include "xml/limits.h"

namespace qp::raster {
namespace {

// Each test gets a fresh deck, font store and caches. SetUp must finish before png() is called, as
// that dereferences `deck`; a skip or a fatal failure in SetUp keeps the test body from running.
class SlidePngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sans = text::testing::system_font(text::testing::kLiberationSans);
    // Text layout needs a real face, so a machine without it skips these tests instead of failing
    // them.
    if (!sans) GTEST_SKIP() << "Liberation Sans is not installed";
    ASSERT_TRUE(fonts.register_font("Liberation Sans", *sans, false, false).ok());
    auto package = parse::pptx_package_open(qp::testing::read_file(std::string(QP_TEST_DATA_DIR) + "/deck/two_slides.pptx"),
                                            xml::ParseLimits{});
    ASSERT_TRUE(package) << package.error().message();
    // The package is moved into the deck and must not be used after this line.
    auto opened = deck::deck_open_from_package(std::move(*package), "two-slides", 1);
    ASSERT_TRUE(opened) << opened.error().message();
    deck = std::move(*opened);
  }

  Result<SlidePng, SlidePngError> png(uint64_t position, float scale, PngBackground background = {}) {
    // The faces are passed as pointers to the fixture's members, so repeated calls within one test
    // share the same font store and caches.
    return raster_slide_png(*deck, position, scale, background, SlidePngFaces{&fonts, &glyphs, &pictures});
  }

  text::FontStore fonts{1};
  text::GlyphCache glyphs;
  PictureCache pictures;
  std::unique_ptr<deck::DeckState> deck;
};

TEST_F(SlidePngTest, PaintsEachSlideTheSameEveryTime) {
  for (uint64_t position : {0u, 1u}) {
    auto first = png(position, 0.25f);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_GT(first->width, 1u);
    EXPECT_GT(first->height, 1u);
    ASSERT_GE(first->bytes.size(), 8u);
    // The literal holds no zero byte, so the comparison covers all eight signature bytes.
    EXPECT_EQ(std::string(first->bytes.begin(), first->bytes.begin() + 8), "\x89PNG\r\n\x1a\n");
    // The second call is handed caches that the first has already been given; the bytes must not
    // depend on what they hold by then.
    auto again = png(position, 0.25f);
    ASSERT_TRUE(again);
    EXPECT_EQ(first->bytes, again->bytes);
  }
  // The deck's master paints its own background over whatever lies under the slide.
  PngBackground transparent{PngBackground::Kind::Transparent, {}};
  auto clear = png(0, 0.25f, transparent);
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->width, png(0, 0.25f)->width);
}

TEST_F(SlidePngTest, RefusalsNameTheirStage) {
  // Positions count from 0, so 2 is the first one past a deck of two slides. The refusal comes
  // from the deck stage and carries the deck's own error inside.
  auto past = png(2, 1.0f);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind, SlidePngError::Kind::Deck);
  EXPECT_EQ(past.error().deck->kind, deck::EditError::Kind::IndexOutOfRange);

  // `starts` is the prefix expected of the message. The bad colour leaves it empty, which matches
  // anything, so for that case the check for a non-empty text is the one that counts.
  struct Case {
    float scale;
    PngBackground background;
    const char* starts;
  } cases[] = {
      {0.0f, {}, "render scale must be finite and positive"},
      {-1.0f, {}, "render scale must be finite and positive"},
      {1000.0f, {}, "slide is "},
      {1.0f, {PngBackground::Kind::Color, "#12"}, ""},
  };
  for (const Case& c : cases) {
    auto r = png(0, c.scale, c.background);
    ASSERT_FALSE(r) << c.scale;
    EXPECT_EQ(r.error().kind, SlidePngError::Kind::Paint);
    EXPECT_TRUE(r.error().text.starts_with(c.starts)) << r.error().text;
    EXPECT_FALSE(r.error().text.empty());
  }
}

// Stands outside the fixture so that it also runs where the font is not installed. Position and
// scale are valid here, and the store has no face registered, which leaves layout as the stage
// that refuses.
TEST(SlidePngNoFont, TextWithoutAFaceIsALayoutRefusal) {
  auto package = parse::pptx_package_open(qp::testing::read_file(std::string(QP_TEST_DATA_DIR) + "/deck/two_slides.pptx"),
                                          xml::ParseLimits{});
  ASSERT_TRUE(package);
  auto deck = deck::deck_open_from_package(std::move(*package), "two-slides", 1);
  ASSERT_TRUE(deck);
  text::FontStore fonts{2};
  text::GlyphCache glyphs;
  PictureCache pictures;
  auto r = raster_slide_png(**deck, 0, 1.0f, {}, SlidePngFaces{&fonts, &glyphs, &pictures});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SlidePngError::Kind::Layout);
  EXPECT_EQ(r.error().layout->kind, render::SceneError::Kind::NoFont);
}

}  // namespace
}  // namespace qp::raster
