#include <set>

#include <gtest/gtest.h>

#include "font_fixtures.h"
#include "text/builtin_metrics.h"
#include "text/family_key.h"
#include "text/font_store.h"

namespace qp::text {
namespace {

const BuiltinFontMetrics* record(std::string_view key, bool bold = false, bool italic = false) {
  return builtin_metrics_lookup(key, bold, italic);
}

TEST(BuiltinMetrics, TableShape) {
  auto entries = builtin_metrics_entries();
  ASSERT_EQ(entries.size() % 4, 0u);
  std::set<const BuiltinFontMetrics*> records;
  for (size_t i = 0; i < entries.size(); ++i) {
    const BuiltinMetricsEntry& e = entries[i];
    SCOPED_TRACE(std::string(e.name));
    EXPECT_EQ(family_key(e.name), e.name);
    EXPECT_EQ(e.bold, (i % 4) == 1 || (i % 4) == 3);
    EXPECT_EQ(e.italic, (i % 4) >= 2);
    if (i % 4 == 0 && i > 0) {
      EXPECT_LT(entries[i - 4].name, e.name);  // families in table order
    }
    EXPECT_EQ(builtin_metrics_lookup(e.name, e.bold, e.italic), e.metrics);
    records.insert(e.metrics);
    const BuiltinFontMetrics& m = *e.metrics;
    EXPECT_GT(m.ascender, 0);
    EXPECT_LT(m.descender, 0);
    // Every record covers the 121 characters beyond ASCII, but for the one its face lacks.
    const bool lacks_macron = e.name == "tahoma" && e.bold;
    EXPECT_EQ(m.pairs.size(), lacks_macron ? 120u : 121u);
    if (lacks_macron) {
      EXPECT_FALSE(builtin_advance(m, 0xAF).has_value());
    }
    for (uint16_t a : m.advances) EXPECT_NE(a, 0);
    for (size_t k = 0; k < m.pairs.size(); ++k) {
      EXPECT_NE(m.pairs[k].advance, 0);
      if (k > 0) {
        EXPECT_LT(m.pairs[k - 1].code_point, m.pairs[k].code_point);
      }
    }
  }
  EXPECT_EQ(records.size(), entries.size());
  EXPECT_EQ(record("verdana"), nullptr);  // no metric-compatible source here
  EXPECT_NE(record("helvetica", true, true), nullptr);
  // Tahoma's italic styles measure as its upright faces.
  ASSERT_NE(record("tahoma", false, true), nullptr);
  EXPECT_EQ(record("tahoma", false, true)->advances[33], record("tahoma")->advances[33]);
  EXPECT_EQ(record("tahoma", true, true)->advances[33], record("tahoma", true)->advances[33]);
  EXPECT_EQ(record("tahoma")->ascender, 1000);
  EXPECT_EQ(record("tahoma")->descender, -207);
}

TEST(BuiltinMetrics, AdvanceLookup) {
  const BuiltinFontMetrics& m = *record("helvetica");
  EXPECT_EQ(builtin_advance(m, ' '), m.advances[0]);
  EXPECT_EQ(builtin_advance(m, '~'), m.advances[94]);
  EXPECT_EQ(builtin_advance(m, 0xE9), m.pairs[0xE9 - 0xA0].advance);
  EXPECT_TRUE(builtin_advance(m, 0x20AC).has_value());
  EXPECT_FALSE(builtin_advance(m, 0x1F).has_value());
  EXPECT_FALSE(builtin_advance(m, 0x4E00).has_value());
  EXPECT_FALSE(builtin_advance(m, 0x120AC).has_value());  // beyond U+FFFF, even if its low bits match
}

TEST(FontMatching, OverridesOnlyWhereTheFaceDisagrees) {
  QP_REQUIRE_FONT(liberation, testing::kLiberationSans);
  QP_REQUIRE_FONT(dejavu, testing::kDejaVuSans);
  FontStore store(1);
  ASSERT_EQ(*store.register_font("Helvetica", liberation, false, false), 0u);
  ASSERT_EQ(*store.register_font("Arial", liberation, false, false), 1u);
  FontStore other(2);
  ASSERT_TRUE(other.register_font(" helvetica ", dejavu, false, false).ok());

  const FontMatch& lib = store.family_map().at({"helvetica", false, false});
  EXPECT_EQ(lib.advance_override, nullptr);  // Liberation Sans measures like Helvetica
  EXPECT_EQ(lib.vertical_override, record("helvetica"));
  EXPECT_EQ(store.family_map().at({"arial", false, false}).advance_override, nullptr);
  EXPECT_EQ(store.family_map().at({"arial", false, false}).vertical_override, nullptr);
  const FontMatch& dv = other.family_map().at({"helvetica", false, false});
  EXPECT_EQ(dv.advance_override, record("helvetica"));
  EXPECT_EQ(dv.vertical_override, record("helvetica"));
  EXPECT_EQ(dv.family, "helvetica");
}

TEST(FontMatching, MatchesFamiliesAndStyles) {
  QP_REQUIRE_FONT(liberation, testing::kLiberationSans);
  QP_REQUIRE_FONT(liberation_bold, testing::kLiberationSansBold);
  FontStore store(1);
  FontSubstitutionLog log;
  log.context = "slide 3";
  EXPECT_FALSE(store.match_font("Helvetica", false, false, log));  // nothing registered

  ASSERT_TRUE(store.register_font("Helvetica", liberation, false, false).ok());
  ASSERT_TRUE(store.register_font("Liberation Sans", liberation, false, false).ok());
  ASSERT_TRUE(store.register_font("Liberation Sans", liberation_bold, true, false).ok());

  // Exactly the registered style: the stored match, overrides included.
  EXPECT_EQ(*store.match_font("HELVETICA", false, false, log), store.family_map().at({"helvetica", false, false}));

  // Another style of a registered family: that face, measured with the requested style's record.
  FontMatch bold = *store.match_font("Helvetica", true, false, log);
  EXPECT_EQ(bold.font, 0u);
  EXPECT_EQ(bold.family, "Helvetica");
  EXPECT_EQ(bold.family_key, "helvetica");
  EXPECT_EQ(bold.advance_override, record("helvetica", true, false));

  // A family in the table but not registered: the default family's face, measured like it.
  FontMatch gothic = *store.match_font("Century Gothic", false, false, log);
  EXPECT_EQ(gothic.font, 0u);
  EXPECT_EQ(gothic.family, "Helvetica");
  EXPECT_EQ(gothic.family_key, "century gothic");
  EXPECT_EQ(gothic.advance_override, record("century gothic"));
  EXPECT_EQ(gothic.vertical_override, record("century gothic"));

  // Neither registered nor in the table: no overrides.
  FontMatch unknown = *store.match_font("  Nowhere Sans ", false, true, log);
  EXPECT_EQ(unknown.font, 0u);
  EXPECT_EQ(unknown.advance_override, nullptr);
  EXPECT_EQ(unknown.vertical_override, nullptr);
  EXPECT_TRUE(store.match_font("NOWHERE SANS", false, false, log));

  // The empty family uses the default family and is not reported.
  EXPECT_EQ(store.match_font("", false, false, log)->font, 0u);

  ASSERT_EQ(log.substitutions.size(), 2u);
  EXPECT_EQ(log.substitutions[0], (FontSubstitution{"Century Gothic", "Helvetica", "slide 3"}));
  EXPECT_EQ(log.substitutions[1], (FontSubstitution{"Nowhere Sans", "Helvetica", "slide 3"}));
}

TEST(FontMatching, DefaultFamilyClosestStyle) {
  auto base = testing::fixture("base.ttf");
  FontStore store(1);
  ASSERT_EQ(*store.register_font("Deck", base, true, false), 0u);  // the first registration is bold
  ASSERT_EQ(*store.register_font("Other", base, false, false), 1u);
  FontSubstitutionLog log;
  // Only a bold face of the default family: regular text elsewhere uses it.
  EXPECT_EQ(store.match_font("Unknown", false, false, log)->font, 0u);

  ASSERT_EQ(*store.register_font("deck", base, false, false), 2u);
  EXPECT_EQ(store.match_font("Unknown", true, true, log)->font, 0u);    // bold: mismatch 1
  EXPECT_EQ(store.match_font("Unknown", false, true, log)->font, 2u);   // regular: mismatch 1
  EXPECT_EQ(store.match_font("Unknown", false, false, log)->font, 2u);
  EXPECT_EQ(log.substitutions.size(), 1u);
}

}  // namespace
}  // namespace qp::text
