// Every slide of the sample decks lays out its text with the metric-compatible Debian faces
// registered under the families the decks ask for; without any face, slide text is refused.
#include <iostream>

#include <gtest/gtest.h>

#include "../corpus.h"
#include "../text/font_fixtures.h"
#include "deck/store/deck_snapshot.h"
#include "deck/front/open.h"
#include "parse/package/package_open_with_charts.h"
#include "render/scene.h"
#include "xml/limits.h"
#include "deck/store/deck_state.h"
#include "deck/store/source_shapes.h"

namespace qp::render {
namespace {

// Returns false at the first face that is missing or rejected, leaving the earlier ones
// registered; the caller then skips the test.
bool register_corpus_fonts(text::FontStore& store) {
  const std::pair<const char*, const char*> faces[] = {
      {"Calibri", "truetype/crosextra/Carlito-Regular.ttf"},
      {"Cambria", "truetype/crosextra/Caladea-Regular.ttf"},
      {"Arial", "truetype/liberation2/LiberationSans-Regular.ttf"},
      {"Times New Roman", "truetype/liberation2/LiberationSerif-Regular.ttf"},
      {"Courier New", "truetype/liberation2/LiberationMono-Regular.ttf"},
  };
  for (auto [family, path] : faces) {
    auto bytes = text::testing::system_font(path);
    if (!bytes || !store.register_font(family, *bytes, false, false).ok()) return false;
  }
  return true;
}

// Decks that fail to open are passed over, so the totals checked at the end are what prove that
// slides were really laid out.
TEST(TextCorpus, EverySlideLaysOutItsText) {
  const auto decks = qp::testing::corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "no corpus";
  text::FontStore fonts{1};
  if (!register_corpus_fonts(fonts)) GTEST_SKIP() << "Debian fonts are not installed";
  // A store with no faces, used to provoke the refusal.
  text::FontStore none{2};
  size_t slides = 0, text_boxes = 0, refused = 0;
  for (const auto& path : decks) {
    auto package = parse::pptx_package_open(qp::testing::read_file(path), xml::ParseLimits{});
    if (!package) continue;
    auto deck = deck::deck_open_from_package(std::move(*package), "corpus", 1);
    if (!deck) continue;
    const model::PptxPackage& source = *qp::deck::deck_source(**deck);
    // The slide count isn't asked for: the loop ends at the first index that yields no snapshot.
    for (uint64_t i = 0;; ++i) {
      auto snapshot = deck::deck_snapshot_for_render(*(*deck)->doc, source, i);
      if (!snapshot) break;
      ++slides;
      // Both renderings share the store's layout cache, so the second may be served from it and
      // must still serialize to the same list.
      auto list = render_slide_display_list(SceneEngine{&fonts, &fonts.layout_cache()}, source, *snapshot);
      // This has to stop the test rather than just record a failure, since the list is
      // dereferenced below.
      ASSERT_TRUE(list.ok()) << path << " slide " << i << ": " << list.error().message();
      // Laid out twice, the slide gives the same list.
      auto again = render_slide_display_list(SceneEngine{&fonts, &fonts.layout_cache()}, source, *snapshot);
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(list->serialize_view(), again->serialize_view()) << path << " slide " << i;
      // Only a text box line with a non-empty run sets this. Boxes without text don't count, so a
      // slide holding nothing else isn't expected to be refused.
      bool has_text = false;
      for (const DisplayPrimitive& p : list->primitives) {
        if (const auto* tb = std::get_if<TextBoxPrimitive>(&p.value)) {
          ++text_boxes;
          for (const DisplayTextLine& line : tb->lines) {
            for (const GlyphRun& run : line.runs) has_text = has_text || !run.text.empty();
          }
        }
      }
      if (has_text) {
        // The empty store comes with its own layout cache, so lines already laid out with real
        // faces can't stand in for the missing fonts.
        auto bare = render_slide_display_list(SceneEngine{&none, &none.layout_cache()}, source, *snapshot);
        ASSERT_FALSE(bare.ok());
        EXPECT_EQ(bare.error().message(), "no font has been registered for slide text");
        ++refused;
      }
    }
  }
  std::cout << slides << " slides, " << text_boxes << " text boxes, " << refused << " refused without fonts\n";
  // Guards against a run that passes without checking anything, for example when each deck was
  // skipped above.
  EXPECT_GT(slides, 0u);
  EXPECT_GT(text_boxes, 0u);
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace qp::render
