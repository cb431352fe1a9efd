// Round trips of random text-model values through every writer and reader family: the
// written text reads back to the same value, and writing that again gives the same text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json_test_util.h"
#include "model/json/text_json.h"

namespace qp::model {
namespace {

// Seeded generator of model values; every number it makes is finite, so the stored writer
// accepts every value and an optional number never turns into an absent one.
class TextGen {
 public:
  // The same seed gives the same run of draws within one standard library, so a failure can be
  // replayed from its seed.
  explicit TextGen(uint64_t seed) : rng_(seed) {}

  // pick(100) gives 0 to 99, so coin(40) is true for 40 of the 100 outcomes.
  bool coin(int percent = 50) { return pick(100) < static_cast<uint64_t>(percent); }
  // n must be at least 1. For 0, n - 1 would wrap to the largest uint64_t and the result could be
  // any 64-bit number.
  uint64_t pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }

  double number() {
    // Values at the edges of number formatting: both zeros, very large and very small exponents,
    // the smallest subnormal 5e-324 and the largest double. As -0.0 == 0.0 holds, a lost sign
    // would show up in the rewritten text and not in a comparison of the numbers.
    static const double kEdgeNumbers[] = {0.0, -0.0, 1.0, 1.5, 0.1, 250.0, 1e16, 1e-7, 0.00001,
                                      -1e300, 5e-324, std::numeric_limits<double>::max(), 62500.0};
    if (coin(40)) return kEdgeNumbers[pick(std::size(kEdgeNumbers))];
    // Random bits reach the whole range of doubles. An exponent field of all ones means infinity
    // or NaN; that is 1 in 2048 patterns, so the loop rarely repeats.
    for (;;) {
      const double d = std::bit_cast<double>(static_cast<uint64_t>(rng_()));
      if (std::isfinite(d)) return d;
    }
  }
  // Three draws in ten give a small number from -100 to 99, so short and negative values turn up
  // often. The rest use all 64 bits.
  int64_t i64() {
    if (coin(30)) return static_cast<int64_t>(pick(200)) - 100;
    return static_cast<int64_t>(rng_());
  }
  // Half of the values are 0 to 9; the others keep the low 32 bits of a draw.
  uint32_t u32() { return coin(50) ? static_cast<uint32_t>(pick(10)) : static_cast<uint32_t>(rng_()); }
  std::string text() {
    // Pieces that need escaping, look like JSON syntax or take several bytes in UTF-8. Whole
    // pieces are joined, so a character is never cut in half. Zero pieces give an empty string,
    // which must stay distinct from an absent one.
    static const char* kPieces[] = {"a", "Calibri", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f",
                                    "\x7f", "é", "•", "€", "😀", "{", "}", "[", ",", ":", "null"};
    std::string s;
    const uint64_t n = pick(6);
    for (uint64_t k = 0; k < n; ++k) s += kPieces[pick(std::size(kPieces))];
    return s;
  }
  // Gives an absent value in 40 of 100 outcomes. make() runs only for a present value, so the
  // number of draws a member uses depends on the outcome.
  template <class T, class F>
  std::optional<T> maybe(F make) {
    if (coin(40)) return std::nullopt;
    return make();
  }

  ColorValue color() {
    ColorValue c;
    c.rgb = maybe<std::string>([&] { return text(); });
    c.themeColor = maybe<std::string>([&] { return text(); });
    c.themeTint = maybe<std::string>([&] { return text(); });
    c.themeShade = maybe<std::string>([&] { return text(); });
    c.auto_ = maybe<bool>([&] { return coin(); });
    c.luminanceModulation = maybe<double>([&] { return number(); });
    c.luminanceOffset = maybe<double>([&] { return number(); });
    c.saturationModulation = maybe<double>([&] { return number(); });
    c.alpha = maybe<double>([&] { return number(); });
    return c;
  }
  ShapeEffects effects() {
    ShapeEffects e;
    e.outerShadow = maybe<OuterShadow>([&] {
      // The plain fields below are set on a coin toss and otherwise keep their defaults, so
      // default and random values both pass through the writers.
      OuterShadow s;
      s.color = maybe<ColorValue>([&] { return color(); });
      if (coin()) s.blurRadius = i64();
      if (coin()) s.distance = i64();
      if (coin()) s.direction = i64();
      if (coin()) s.rotateWithShape = coin();
      if (coin()) s.scaleX = number();
      if (coin()) s.scaleY = number();
      if (coin()) s.alignment = coin() ? "b" : text();
      return s;
    });
    return e;
  }
  RunProperties run() {
    RunProperties r;
    r.fontSizePt = maybe<double>([&] { return number(); });
    r.spacingPt = maybe<double>([&] { return number(); });
    r.baselinePct = maybe<double>([&] { return number(); });
    r.bold = maybe<bool>([&] { return coin(); });
    r.italic = maybe<bool>([&] { return coin(); });
    r.underline = maybe<std::string>([&] { return text(); });
    // The value is made from its index, 0 to 2. A further enumerator would not be drawn until this
    // bound is raised.
    r.caps = maybe<TextCaps>([&] { return static_cast<TextCaps>(pick(3)); });
    r.fontFamily = maybe<std::string>([&] { return text(); });
    r.color = maybe<ColorValue>([&] { return color(); });
    r.language = maybe<std::string>([&] { return text(); });
    r.hyperlinkRelationshipId = maybe<std::string>([&] { return text(); });
    r.effects = maybe<ShapeEffects>([&] { return effects(); });
    return r;
  }
  Bullet bullet() {
    switch (pick(3)) {
      case 0: return Bullet{Bullet::Character{text()}};
      // Braces evaluate their elements from left to right, so the text, the number and the flag
      // are drawn in a fixed order. Function arguments in parentheses have no such order, and one
      // seed could then give different values under different compilers.
      case 1: return Bullet{Bullet::AutoNumber{text(), u32(), coin()}};
      default: return Bullet{Bullet::None{}};
    }
  }
  LineSpacing spacing() {
    return LineSpacing{coin() ? LineSpacing::Type::Percent : LineSpacing::Type::Points, number()};
  }
  ParagraphProperties properties(int depth = 0) {
    ParagraphProperties p;
    p.alignment = maybe<std::string>([&] { return text(); });
    // The level may be any 32-bit number, well beyond the nine levels of a list style, because the
    // round trip has to hold for the whole type.
    p.level = u32();
    p.marginLeft = maybe<int64_t>([&] { return i64(); });
    p.marginRight = maybe<int64_t>([&] { return i64(); });
    p.indent = maybe<int64_t>([&] { return i64(); });
    p.bullet = maybe<Bullet>([&] { return bullet(); });
    p.lineSpacing = maybe<LineSpacing>([&] { return spacing(); });
    p.spaceBefore = maybe<LineSpacing>([&] { return spacing(); });
    p.spaceAfter = maybe<LineSpacing>([&] { return spacing(); });
    p.bulletFont = maybe<BulletFont>([&] {
      return coin() ? BulletFont{BulletFont::FollowText{}} : BulletFont{BulletFont::Typeface{text()}};
    });
    p.bulletColor = maybe<BulletColor>([&] {
      return coin() ? BulletColor{BulletColor::FollowText{}} : BulletColor{BulletColor::Color{color()}};
    });
    p.bulletSize = maybe<BulletSize>([&] {
      switch (pick(3)) {
        case 0: return BulletSize{BulletSize::FollowText{}};
        case 1: return BulletSize{BulletSize::Percent{number()}};
        default: return BulletSize{BulletSize::Points{number()}};
      }
    });
    p.defaultTabSize = maybe<int64_t>([&] { return i64(); });
    p.tabStops = maybe<std::vector<int64_t>>([&] {
      // Zero to three stops, so a list that is present but empty is also tested and must not turn
      // into an absent one.
      std::vector<int64_t> v(pick(4));
      for (auto& x : v) x = i64();
      return v;
    });
    p.rtl = maybe<bool>([&] { return coin(); });
    if (depth == 0) p.defaultRun = maybe<RunProperties>([&] { return run(); });
    return p;
  }
  TextAutofit autofit() {
    TextAutofit a;
    a.type = static_cast<TextAutofit::Type>(pick(3));
    // Scales are drawn for Normal alone. Its text carries both scale keys, even as null, while a
    // Shape autofit without scales writes just its type. A scale set on another type could be lost
    // and break the round trip.
    if (a.type == TextAutofit::Type::Normal) {
      a.fontScale = maybe<double>([&] { return number(); });
      a.lineSpaceReduction = maybe<double>([&] { return number(); });
    }
    return a;
  }
  TextBody body() {
    TextBody b;
    b.anchor = maybe<std::string>([&] { return text(); });
    b.vertical = maybe<std::string>([&] { return text(); });
    b.compatLineSpacing = maybe<bool>([&] { return coin(); });
    b.spaceFirstLastPara = maybe<bool>([&] { return coin(); });
    b.autofit = maybe<TextAutofit>([&] { return autofit(); });
    b.wrap = maybe<bool>([&] { return coin(); });
    b.verticalOverflow = maybe<TextOverflow>([&] { return static_cast<TextOverflow>(pick(3)); });
    b.horizontalOverflow = maybe<TextOverflow>([&] { return static_cast<TextOverflow>(pick(3)); });
    b.insetLeft = maybe<int64_t>([&] { return i64(); });
    b.insetTop = maybe<int64_t>([&] { return i64(); });
    b.insetRight = maybe<int64_t>([&] { return i64(); });
    b.insetBottom = maybe<int64_t>([&] { return i64(); });
    // About a quarter of the bodies get nine levels and the others zero to three. An empty list is
    // left out of the text and must read back as empty.
    if (coin()) b.listStyle.resize(coin() ? 9 : pick(4));
    for (auto& level : b.listStyle) level = properties();
    b.defaultListStyle = maybe<ParagraphProperties>([&] { return properties(); });
    b.paragraphs.resize(pick(4));
    for (auto& p : b.paragraphs) {
      p.properties = properties();
      p.runs.resize(pick(4));
      for (auto& r : p.runs) {
        r.text = text();
        r.properties = run();
        r.fieldId = maybe<std::string>([&] { return text(); });
        r.fieldType = maybe<std::string>([&] { return text(); });
        r.lineBreak = coin();
      }
      // Absent end properties are written as null, so both outcomes leave a key in the text.
      p.endProperties = maybe<RunProperties>([&] { return run(); });
    }
    return b;
  }

 private:
  // One engine feeds all draws, so adding or moving a draw changes the values that follow it for a
  // given seed.
  std::mt19937_64 rng_;
};

// The compact text is the reference: the view must match it byte for byte, the counted length must
// equal its size, and both readers must get the value back from it. A failed ASSERT_ leaves just
// this function, so callers check HasFatalFailure() themselves.
template <class T>
void expect_round_trip(const T& value, uint64_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  const std::string text = testing::compact(value);
  // Every writer family gives the same text.
  EXPECT_EQ(json::serialize_view(value), text);
  EXPECT_EQ(json::compact_length(value), text.size());
  // The budget is exactly the size of the text, so a budget writer that counted even one byte too
  // many would run out.
  json::BudgetWriter exact(text.size());
  EXPECT_TRUE(json::serialize_budget(value, exact).ok());
  // The text reader and the buffered reader both give the value back, and it writes the same.
  auto from_text = json::from_stored_json<T>(text);
  ASSERT_TRUE(from_text.ok()) << from_text.error().text() << "\n" << text;
  EXPECT_TRUE(from_text.value() == value) << text;
  // Catches what comparing values can miss, such as the sign of a zero.
  EXPECT_EQ(testing::compact(from_text.value()), text);
  auto parsed = json::parse_json(text);
  ASSERT_TRUE(parsed.ok());
  auto from_content = json::deserialize_content<T>(parsed.value());
  ASSERT_TRUE(from_content.ok()) << from_content.error().text();
  EXPECT_TRUE(from_content.value() == value) << text;
  // The value form holds the same members: read back, it gives the same value.
  auto from_sorted = json::from_stored_json<T>(json::serialize_value(value));
  ASSERT_TRUE(from_sorted.ok()) << from_sorted.error().text();
  EXPECT_TRUE(from_sorted.value() == value) << text;
}

TEST(TextModelJson, RandomTextBodiesRoundTrip) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    TextGen g(seed);
    expect_round_trip(g.body(), seed);
    // Stops at the first seed with a fatal failure, so one broken reader does not report the same
    // error for hundreds of seeds.
    if (HasFatalFailure()) return;
  }
}

TEST(TextModelJson, RandomStyleSetsAndBulletsRoundTrip) {
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    // The factor makes the smallest seed 7919, beyond the 300 used for bodies, so the two tests
    // share no seed. The trace shows the plain loop number, which must be multiplied by 7919 to
    // replay a failure.
    TextGen g(seed * 7919);
    TextStyleSet s;
    for (auto* list : {&s.title, &s.body, &s.other}) {
      list->resize(g.pick(3));
      for (auto& p : *list) p = g.properties();
    }
    expect_round_trip(s, seed);
    // A bullet also has its own pair of functions for stored text, so it is checked apart from the
    // style set. It is drawn after the set, from the same generator, and replaying it needs those
    // earlier draws too.
    const Bullet b = g.bullet();
    auto back = bullet_from_stored_json(bullet_stored_json(b));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), b);
    if (HasFatalFailure()) return;
  }
}

// The stored writer refuses a non-finite number that must be present instead of writing a
// null that would not read back; the output writers write null.
TEST(TextModelJson, StoredWriterRefusesNonFiniteRequiredNumbers) {
  TextBody b;
  b.paragraphs.emplace_back();
  b.paragraphs[0].properties.lineSpacing =
      LineSpacing{LineSpacing::Type::Percent, std::numeric_limits<double>::quiet_NaN()};
  std::string out;
  auto s = json::serialize_compact(b, out);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind, json::JsonWriteError::Kind::NonFinite);
  const std::string view = json::serialize_view(b);
  EXPECT_NE(view.find(R"("lineSpacing":{"type":"percent","value":null})"), std::string::npos) << view;
  // A budget of exactly the view's size ends at zero, so the budget writer counts the NaN as the
  // four bytes of null, just as the view writes it.
  json::BudgetWriter budget(view.size());
  EXPECT_TRUE(json::serialize_budget(b, budget).ok());
  EXPECT_EQ(budget.remaining, 0u);
}

}  // namespace
}  // namespace qp::model
