/*
 * Checks a deck's font store: its identity comes from the opening number, faces are numbered in
 * order of registration, and refusals become RenderError texts. The faces come from one font file,
 * registered again and again, since neither the same data nor the same family name is refused.
 */
#include "python/core/deck_fonts.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "python/core/deck_cell.h"

namespace qp::python {
namespace {

std::vector<uint8_t> base_face() {
  std::ifstream in(std::string(QP_TEST_DATA_DIR) + "/fonts/base.ttf", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DeckFonts, TheFontStoreIsNamedByTheOpeningNumber) {
  OpenedDeck opened;
  opened.opening_number = 41;
  PresentationState a(std::move(opened));
  EXPECT_EQ(a.fonts.store.identity(), 41u);
  EXPECT_EQ(a.fonts.store.face_count(), 0u);
  EXPECT_FALSE(a.fonts.glyphs.bound_store());
}

TEST(DeckFonts, RegistrationFailuresMapToRenderErrors) {
  PresentationState state;
  auto face = base_face();
  // An unreadable file gives an empty vector, which is caught here before it can look like a
  // registration failure.
  ASSERT_FALSE(face.empty());
  auto first = register_deck_font(state.fonts, "  Corbel  ", face, false, false);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 0u);
  EXPECT_EQ(*register_deck_font(state.fonts, "Corbel", face, true, false), 1u);

  // 33554433 bytes is one more than the limit, a family of one space counts as empty, and data
  // starting with 'ttcf' is a font collection.
  struct Case {
    std::string family;
    std::vector<uint8_t> data;
    LazyError want;
  } cases[] = {
      {"X", std::vector<uint8_t>(33554433), {ExcKind::RenderError, "render resource limit exceeded: font exceeds 33554432 bytes", {}}},
      {" ", face, {ExcKind::RenderError, "font error: font family is empty", {}}},
      {"X", {'t', 't', 'c', 'f', 0, 0, 0, 0, 0, 0, 0, 0}, {ExcKind::RenderError, "font error: font parse error: font collections are not supported", {}}},
  };
  for (Case& c : cases) {
    auto r = register_deck_font(state.fonts, c.family, c.data, false, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(binding_error_to_lazy(std::move(r.error())), c.want);
  }
  // Faces 0 and 1 exist already, so 254 more fill the store to 256. This works only because the
  // failed registrations above took no place.
  for (int i = 2; i < 256; ++i) ASSERT_TRUE(register_deck_font(state.fonts, "F", face, false, false).ok());
  auto over = register_deck_font(state.fonts, "F", face, false, false);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(binding_error_to_lazy(std::move(over.error())),
            (LazyError{ExcKind::RenderError, "render resource limit exceeded: more than 256 font faces", {}}));
}

}  // namespace
}  // namespace qp::python
