// Helpers for the text layout tests: a store with a Debian face registered, run styles, and
// paragraphs built from plain text.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/utf.h"
#include "font_fixtures.h"
#include "text/font_store.h"
#include "text/layout_types.h"

namespace qp::text::testing {

inline RunStyle plain_style(FontId id, float size_pt, const std::string& family = "F") {
  RunStyle st;
  st.font.font = id;
  st.font.family = family;
  st.font.family_key = family;
  st.font_family = family;
  st.color = "#000000";
  st.size_pt = st.metrics_size_pt = size_pt;
  return st;
}

inline LayoutParagraph paragraph_of(std::vector<std::pair<std::string, RunStyle>> runs, uint32_t start = 0) {
  LayoutParagraph p;
  for (auto& [text, style] : runs) {
    LayoutRun r;
    r.text = text;
    r.style = style;
    r.utf16_start = start;
    start += static_cast<uint32_t>(utf16_length(text));
    p.runs.push_back(std::move(r));
  }
  return p;
}

// Every number and text of the lines, as bytes, for bit-for-bit comparisons.
inline std::string line_bytes(const std::vector<LaidOutLine>& lines) {
  std::string out;
  auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  for (const LaidOutLine& l : lines) {
    put(&l.x, 4 * 5);
    put(&l.start, 8);
    for (const CaretStop& c : l.caret_stops) put(&c, sizeof c);
    for (const GlyphRun& r : l.runs) {
      out += r.text + "|" + r.font_family + "|" + r.color + "|";
      put(&r.font_id, 4);
      put(&r.font_size_px, 12);
      put(&r.start, 16);
      for (const PositionedGlyph& g : r.glyphs) put(&g, sizeof g);
    }
  }
  return out;
}

// A store with Liberation Sans as face 0 and a 20 pt style in it; skips without the font.
class SansStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sans = system_font(kLiberationSans);
    if (!sans) GTEST_SKIP() << "Liberation Sans is not installed";
    ASSERT_TRUE(store.register_font("Liberation Sans", *sans, false, false).ok());
    style = plain_style(0, 20);
  }
  FontStore store{1};
  RunStyle style;
};

}  // namespace qp::text::testing
