/*
 * Drives a FontStore through registration, refusals, family lookup and its caches, with the built
 * fixture fonts. Registration hands out ids in order, points the family map at the newest face for
 * a family and style, keeps the first one as the default, and empties the layout cache. Looking up
 * a glyph fills a cache in the face itself, which the tests read under that face's lock. Each test
 * makes its own stores, so ids start again at 0 and the literal ids depend on the order of
 * registration within the test.
 */
#include "text/font_store.h"

#include <gtest/gtest.h>

#include "font_fixtures.h"
#include "text/family_key.h"
#include "text/limits.h"

namespace qp::text {
namespace {

using testing::fixture;

// Puts the bytes before the family so that most tests can leave the family out. Repeated calls
// with the defaults share one family and style: each gets a new id, but the family map keeps a
// single entry.
Result<FontId, RegisterError> reg(FontStore& store, const std::vector<uint8_t>& bytes, std::string_view family = "Fixture",
                                  bool bold = false, bool italic = false) {
  return store.register_font(family, bytes, bold, italic);
}

TEST(FontStore, RegistersFacesInOrderAndReadsTheirMetrics) {
  FontStore store(7);
  auto base = fixture("base.ttf");
  auto a = reg(store, base);
  auto b = reg(store, fixture("cjk.ttf"), "Other");
  ASSERT_TRUE(a.ok()) << a.error().text;
  ASSERT_TRUE(b.ok()) << b.error().text;
  EXPECT_EQ(*a, 0u);
  EXPECT_EQ(*b, 1u);
  EXPECT_EQ(store.identity(), 7u);
  EXPECT_EQ(store.registration_count(), 2u);
  const RegisteredFace* f = store.face(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->units_per_em, 2048);
  EXPECT_EQ(f->ascender, 1900);
  EXPECT_EQ(f->descender, -500);
  EXPECT_EQ(f->line_gap, 0);
  EXPECT_FALSE(f->is_cjk());
  EXPECT_TRUE(store.face(1)->is_cjk());
  EXPECT_NE(f->shaping_font(), nullptr);
  // Ids 0 and 1 are taken, so 2 is the first unknown one and gives null.
  EXPECT_EQ(store.face(2), nullptr);
}

// Every refusal, with its kind and text; none of them changes the store.
TEST(FontStore, RefusesBrokenFacesWithTheirMessages) {
  const auto font = RegisterError::Kind::Font;
  struct Case {
    const char* file;
    RegisterError::Kind kind;
    std::string text_prefix;
  } cases[] = {
      {"no_os2.ttf", font, "font is missing required table OS/2"},
      {"os2_68.ttf", font, "font is missing required table OS/2"},
      {"hhea_35.ttf", font, "font is missing required table hhea"},
      {"head_53.ttf", font, "font parse error: "},  // the reader refuses a short head itself
      {"upem0.ttf", font, "font parse error: broken table"},
      {"collection.ttc", font, "font parse error: font collections are not supported"},
      {"truncated.ttf", font, "font parse error: "},
      {"random.bin", font, "font parse error: not an OpenType font file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh store for each file, so that the zero counts and the empty map below speak for this
    // refusal alone.
    FontStore store(1);
    auto r = reg(store, fixture(c.file));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    // A search from the back limited to position 0 is a test for a prefix. Rows that end in
    // "error: " leave the rest of the message open.
    EXPECT_EQ(r.error().text.rfind(c.text_prefix, 0), 0u) << r.error().text;
    EXPECT_EQ(store.face_count(), 0u);
    EXPECT_EQ(store.registration_count(), 0u);
    EXPECT_TRUE(store.family_map().empty());
    EXPECT_FALSE(store.default_family());
  }
}

TEST(FontStore, SizeLimitIsCheckedFirst) {
  FontStore store(1);
  std::vector<uint8_t> at_cap = fixture("base.ttf");
  // Pads a good font with zeros to exactly the limit. It still registers, so the limit is
  // inclusive and trailing bytes do no harm.
  at_cap.resize(kMaxFontBytes, 0);
  auto ok = reg(store, at_cap);
  ASSERT_TRUE(ok.ok()) << ok.error().text;

  std::vector<uint8_t> over = at_cap;
  over.push_back(0);
  // One byte over the limit. The blank families would be refused for their own reason, so getting
  // the size message for them shows that size is tested before the family.
  for (std::string_view family : {"Fixture", "", "   "}) {
    auto r = reg(store, over, family);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (RegisterError{RegisterError::Kind::ResourceLimit, "font exceeds 33554432 bytes"}));
  }
}

TEST(FontStore, FaceCountLimitRefusesThe257th) {
  FontStore store(1);
  auto base = fixture("base.ttf");
  // All of these go under one family and style, so the limit counts faces and not entries of the
  // family map.
  for (uint32_t i = 0; i < kMaxFontFaces; ++i) {
    auto r = reg(store, base);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(*r, i);
  }
  // Three bytes of junk and an empty family would each fail by themselves. The count message shows
  // that the face limit is tested before both.
  std::vector<uint8_t> junk{1, 2, 3};
  auto r = reg(store, junk, "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (RegisterError{RegisterError::Kind::ResourceLimit, "more than 256 font faces"}));
}

TEST(FontStore, EmptyFamilyIsAFontFailure) {
  FontStore store(1);
  // The last family is a tab, an ideographic space and a newline: trimming isn't limited to ASCII
  // spaces, and what is left is empty.
  for (std::string_view family : {"", "   ", "\t\u3000\n"}) {
    auto r = reg(store, fixture("base.ttf"), family);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (RegisterError{RegisterError::Kind::Font, "font family is empty"}));
  }
}

TEST(FontStore, FamilyKeysTrimAndLowerCase) {
  EXPECT_EQ(family_key("  Corbel  "), "corbel");
  EXPECT_EQ(family_key("CORBEL"), "corbel");
  // Trims a no-break space in front and an em space behind, and lowers the É between them.
  EXPECT_EQ(family_key("\u00A0\u00C9LAN\u2003"), "\u00E9lan");
  EXPECT_EQ(family_key("\u0130stanbul"), "i\u0307stanbul");  // full mapping, root locale
  EXPECT_NE(family_key("Corbel Light"), family_key("Corbel"));

  FontStore store(1);
  auto base = fixture("base.ttf");
  ASSERT_TRUE(reg(store, base, "  Corbel  ").ok());
  ASSERT_TRUE(reg(store, base, "CORBEL").ok());
  // Both spellings have the key "corbel", so the second registration replaces the first entry. The
  // map then shows font 1 and the name as last given.
  ASSERT_EQ(store.family_map().size(), 1u);
  const FontMatch& m = store.family_map().begin()->second;
  EXPECT_EQ(m.family, "CORBEL");
  EXPECT_EQ(m.family_key, "corbel");
  EXPECT_EQ(m.font, 1u);
  // The default slots keep the first registration.
  EXPECT_EQ(store.default_match()->family, "Corbel");
  // Font 0, although the map now leads to font 1: the default doesn't follow a later registration
  // of the same family.
  EXPECT_EQ(store.default_match()->font, 0u);
  EXPECT_EQ(*store.default_family(), "corbel");
}

TEST(FontStore, RegistrationEmptiesTheLayoutCacheUnlessBroken) {
  FontStore store(1);
  auto base = fixture("base.ttf");
  // The reference is kept across the registrations below, and the cache fields are filled by hand,
  // so no layout has to run first.
  auto& guarded = store.layout_cache();
  guarded.cache.order.push_back("k");
  guarded.cache.total_cost = 5;
  ASSERT_TRUE(reg(store, base).ok());
  EXPECT_TRUE(guarded.cache.order.empty());
  EXPECT_EQ(guarded.cache.total_cost, 0u);

  guarded.cache.order.push_back("k");
  // With the flag set, registration still succeeds but leaves the cache as it is, so the entry
  // pushed above survives.
  guarded.broken = true;
  ASSERT_TRUE(reg(store, base).ok());
  EXPECT_EQ(guarded.cache.order.size(), 1u);
}

TEST(FontStore, GlyphForChar) {
  FontStore store(1);
  ASSERT_TRUE(reg(store, fixture("base.ttf")).ok());
  ASSERT_TRUE(reg(store, fixture("symbol_both.ttf")).ok());
  ASSERT_TRUE(reg(store, fixture("symbol_only.ttf")).ok());

  // An empty GlyphInfo means that the font has no glyph for the character, and the call still
  // succeeds. Only an unknown font id is an error. Advances are in font units.
  struct Case {
    FontId font;
    uint32_t cp;
    GlyphInfo want;
  } cases[] = {
      {0, 'A', {2, 1229.0f}},
      {0, ' ', {1, 512.0f}},
      {0, 'C', {}},       // maps to glyph 0: not found
      {0, 0x4E00, {}},    // not mapped at all
      {1, 'A', {5, 1000.0f}},  // the (3,0) subtable wins over (3,1): U+F041 -> Asym
      {2, 'A', {2, 1229.0f}},  // symbol fallback: U+0041 finds U+F041
      {2, 0xF041, {2, 1229.0f}},
      {2, 0x141, {}},     // above U+00FF: no second lookup
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "font " << c.font << " U+" << std::hex << c.cp);
    auto r = store.glyph_for_char(c.font, c.cp);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.want);
  }
  auto missing = store.glyph_for_char(3, 'A');
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "unknown FontId for this FontStore");
  // Misses are cached too.
  auto guard = store.face(0)->lock();
  // The lock from the line above covers this read. 'C' was looked up in font 0 by the table and
  // has no glyph, yet its entry is there.
  EXPECT_EQ(store.face(0)->glyph_cache().count('C'), 1u);
}

TEST(FontStore, GlyphCacheEmptiesPast8191Entries) {
  FontStore store(1);
  ASSERT_TRUE(reg(store, fixture("base.ttf")).ok());
  const RegisteredFace* f = store.face(0);
  // The lock lasts only for the read and is released on return, before the next lookup needs the
  // cache.
  auto size = [&] {
    auto guard = f->lock();
    return f->glyph_cache().size();
  };
  // Uses 8192 different code points, U+10000 to U+11FFF. Each takes one entry, whether or not the
  // font has a glyph for it.
  for (uint32_t cp = 0; cp < 8192; ++cp) ASSERT_TRUE(store.glyph_for_char(0, 0x10000 + cp).ok());
  EXPECT_EQ(size(), 8192u);
  ASSERT_TRUE(store.glyph_for_char(0, 0x10000).ok());  // a hit changes nothing
  EXPECT_EQ(size(), 8192u);
  // The next new character finds 8192 entries, so the whole cache is emptied before 'A' goes in,
  // which leaves one.
  ASSERT_TRUE(store.glyph_for_char(0, 'A').ok());
  EXPECT_EQ(size(), 1u);
}

TEST(FontStore, LaterRegistrationTakesTheFamilyButOldIdsStayValid) {
  FontStore store(1);
  auto base = fixture("base.ttf");
  ASSERT_EQ(*reg(store, base, "Fam"), 0u);
  ASSERT_EQ(*reg(store, base, "Fam"), 1u);
  FontSubstitutionLog log;
  // The family now leads to font 1, while layouts that still hold id 0 can go on shaping and
  // looking up glyphs with it.
  EXPECT_EQ(store.match_font("fam", false, false, log)->font, 1u);
  EXPECT_TRUE(store.shape(0, "AB", {}, 12.0f).ok());
  EXPECT_TRUE(store.glyph_for_char(0, 'A').ok());
}

}  // namespace
}  // namespace qp::text
