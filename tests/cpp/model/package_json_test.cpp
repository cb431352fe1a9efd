/*
 * Checks the stored JSON of a whole PptxPackage: which members are required, their order, the
 * positional form, nesting limits and exact error positions. Fixed texts cover the single rules,
 * and PackageGen supplies seeded random packages for the round trip, where reading and writing
 * again must reproduce the same text. The last tests hold package_check_stored_json, which
 * validates without returning a package, to the reader's verdict and error on damaged input.
 */
#include "model/json/package_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json_test_util.h"
#include "model/json/package_check.h"

namespace qp::model {
namespace {

// The JSON twin of the presentation set up in minimal_package. The two must be changed together,
// or the tests that compare reading with writing fail.
constexpr const char* kPresentation =
    R"({"partPath":"ppt/presentation.xml","widthEmu":9144000,"heightEmu":6858000,)"
    R"("slides":[],"masterPartPaths":[]})";

PptxPackage minimal_package() {
  PptxPackage p;
  p.presentation.partPath = "ppt/presentation.xml";
  p.presentation.widthEmu = 9144000;
  p.presentation.heightEmu = 6858000;
  return p;
}

// The seven required members, in the order the writer puts them.
std::string required_only(const std::string& media = R"("media":[],)") {
  // The media argument replaces the whole member, trailing comma included, so an empty string
  // drops it and still leaves valid JSON.
  return std::string(R"({"presentation":)") + kPresentation +
         R"(,"slides":[],"layouts":[],"masters":[],"themes":[],)" + media +
         R"("relationships":{}})";
}

// A refusal is recorded as a failure but does not stop the test; the caller then gets whatever had
// been written so far.
std::string write(const PptxPackage& p) {
  std::string out;
  auto s = package_serialize_compact(p, out);
  EXPECT_TRUE(s.ok()) << s.error().message;
  return out;
}

// Gives a default package when reading fails, so the caller's comparison runs on after the
// recorded failure.
PptxPackage read(std::string_view text) {
  auto r = package_from_stored_json(text);
  EXPECT_TRUE(r.ok()) << r.error().text();
  return r.ok() ? std::move(r.value()) : PptxPackage{};
}

// Returns the error with its line and column, unlike text_error, which leaves the position out. An
// empty result means the text was read.
std::string read_error(std::string_view text) {
  auto r = package_from_stored_json(text);
  return r.ok() ? std::string() : r.error().text();
}

TEST(PackageJson, RequiredMembersAloneReadWithEveryDefault) {
  const PptxPackage p = read(required_only());
  EXPECT_EQ(p, minimal_package());
  EXPECT_TRUE(p.charts.empty());
  EXPECT_TRUE(p.diagramDrawings.empty());
  EXPECT_TRUE(p.commentAuthors.empty());
  EXPECT_TRUE(p.comments.empty());
  EXPECT_EQ(p.tableStyles, TableStyleList{});
  EXPECT_FALSE(p.commentFlavor.has_value());
  EXPECT_EQ(p.shapeElements, ShapeElements::WithoutConnectors);
}

TEST(PackageJson, MinimalPackageWritesExactlyEightKeysInOrder) {
  // The order is fixed and charts is written even when empty, although the reader does not require
  // it. Other members still at their defaults are left out.
  const std::string expected = std::string(R"({"presentation":)") + kPresentation +
                               R"(,"slides":[],"layouts":[],"masters":[],"themes":[],)"
                               R"("charts":[],"media":[],"relationships":{}})";
  // The helper covers the general JSON writers; the next line holds package_serialize_compact to
  // the same text.
  testing::expect_written(minimal_package(), expected);
  EXPECT_EQ(write(minimal_package()), expected);
}

TEST(PackageJson, MissingMediaIsReportedAtTheClosingBrace) {
  // Columns start at 1, so the closing brace of a one-line text stands at column text.size(). A
  // missing member can only be known there.
  const std::string text = required_only("");
  EXPECT_EQ(read_error(text),
            "missing field `media` at line 1 column " + std::to_string(text.size()));
  // The same on a later line: the column counts from that line's start.
  const std::string spread = "{\n" + text.substr(1, text.size() - 2) + "\n  }";
  EXPECT_EQ(read_error(spread), "missing field `media` at line 3 column 3");
}

TEST(PackageJson, PositionalFormFailsAtTheFirstRequiredMemberMissing) {
  // The reported length is the position of the first missing member that has no default, not the
  // number of elements given. Five elements fill positions 0 to 4, positions 5 and 6 take their
  // defaults, and media at 7 is the one reported.
  const std::string five = std::string("[") + kPresentation + ",[],[],[],[]]";
  EXPECT_EQ(json::from_stored_json<PptxPackage>(five).error().message(),
            "invalid length 7, expected struct PptxPackage with 14 elements");
  // With four elements the next position, 4, is themes, which is required, so here the length
  // happens to equal the count given.
  const std::string four = std::string("[") + kPresentation + ",[],[],[]]";
  EXPECT_EQ(json::from_stored_json<PptxPackage>(four).error().message(),
            "invalid length 4, expected struct PptxPackage with 14 elements");
  // Eight elements reach media at position 7. Positions 8 to 11 have defaults, so the failure
  // comes at 12, relationships.
  const std::string to_media = std::string("[") + kPresentation + ",[],[],[],[],[],[],[]]";
  EXPECT_EQ(json::from_stored_json<PptxPackage>(to_media).error().message(),
            "invalid length 12, expected struct PptxPackage with 14 elements");
  // Thirteen elements: the last member takes its default.
  const std::string thirteen = std::string("[") + kPresentation +
                               R"(,[],[],[],[],[],[],[],{},[],[],null,{}])";
  EXPECT_EQ(read(thirteen), minimal_package());
  const std::string fifteen = std::string("[") + kPresentation +
                              R"(,[],[],[],[],[],[],[],{},[],[],null,{},"withConnectors",1])";
  // The fourteenth element fills the last member, so the reader expects the closing bracket and
  // takes a fifteenth element as trailing characters.
  EXPECT_EQ(json::from_stored_json<PptxPackage>(fifteen).error().message(),
            "trailing characters");
}

TEST(PackageJson, OptionalMembersWriteOnlyWhenSetAndReadBack) {
  PptxPackage p = minimal_package();
  p.shapeElements = ShapeElements::WithConnectors;
  p.commentFlavor = CommentFlavor::Modern;
  p.tableStyles.defaultStyleId = "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}";
  const std::string text = write(p);
  // The comma at the end of the searched text shows that another member follows the table styles.
  EXPECT_NE(text.find(R"("tableStyles":{"defaultStyleId":"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"},)"),
            std::string::npos);
  // The searched text runs to the closing brace, so it fixes the order of these three members and
  // that shapeElements is the last.
  EXPECT_NE(text.find(R"("commentFlavor":"modern","relationships":{},)"
                      R"("shapeElements":"withConnectors"})"),
            std::string::npos);
  EXPECT_EQ(text.find("commentAuthors"), std::string::npos);
  EXPECT_EQ(text.find("diagramDrawings"), std::string::npos);
  EXPECT_EQ(read(text), p);
}

TEST(PackageJson, ReaderAcceptsNullsExplicitEmptiesAndForeignKeys) {
  // The forms other writers give: empty lists and null flavour written out, keys reordered,
  // and keys no member has.
  const std::string text =
      std::string(R"({"future":{"deep":[[[1]]]},"relationships":{},"commentFlavor":null,)"
                  R"("commentAuthors":[],"comments":[],"diagramDrawings":[],"tableStyles":{},)"
                  R"("shapeElements":"withoutConnectors","media":[],"themes":[],"masters":[],)"
                  R"("layouts":[],"slides":[],"charts":[],"presentation":)") +
      kPresentation + " }  \n";
  // Whitespace before the closing brace and after the document is accepted; only other characters
  // there are refused, as the next check shows.
  EXPECT_EQ(read(text), minimal_package());
  // The space takes column size + 1 and the x column size + 2.
  EXPECT_EQ(read_error(required_only() + " x"), "trailing characters at line 1 column " +
                                                     std::to_string(required_only().size() + 2));
  // The brace, the quoted key of 14 characters and the colon fill columns 1 to 16, so the wrong
  // value stands at 17.
  EXPECT_EQ(read_error(R"({"presentation":1})"),
            "invalid type: integer `1`, expected struct Presentation at line 1 column 17");
  // For a string the position is its closing quote, column 5, not its start.
  EXPECT_EQ(read_error(R"("pkg")"),
            "invalid type: string \"pkg\", expected struct PptxPackage at line 1 column 5");
  EXPECT_EQ(read_error(""), "EOF while parsing a value at line 1 column 0");
  // The duplicate is reported at the end of the second key, before its value is read: that key
  // covers columns 13 to 19.
  EXPECT_EQ(read_error(R"({"media":[],"media":[]})"),
            "duplicate field `media` at line 1 column 19");
}

TEST(PackageJson, ForeignValuesCountAgainstTheNestingLimit) {
  // The document's object is the first level, so 126 arrays inside a foreign key read and
  // 127 reach the 128th level.
  const auto with_foreign = [](int depth) {
    const std::string text = required_only();
    // The opening brace is written anew and cut from the original text, which puts the foreign key
    // ahead of all the members.
    return "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "," + text.substr(1);
  };
  EXPECT_EQ(read(with_foreign(126)), minimal_package());
  EXPECT_EQ(json::from_stored_json<PptxPackage>(with_foreign(127)).error().message(),
            "recursion limit exceeded");
}

TEST(PackageJson, ShapeElementsReadAsNameOrOneKeyObject) {
  struct Case {
    const char* value;
    const char* message;  // "" when it reads as withConnectors
  };
  // A name may stand alone or as the key of a one-key object holding null. An object with another
  // value, an empty object and a number are each refused in their own way.
  const std::vector<Case> cases = {
      {R"("withConnectors")", ""},
      {R"({"withConnectors":null})", ""},
      {R"("WithConnectors")",
       "unknown variant `WithConnectors`, expected `withConnectors` or `withoutConnectors`"},
      {R"({"withConnectors":1})", "invalid type: integer `1`, expected unit"},
      {R"({})", "expected value"},
      {R"(1)", "expected value"},
  };
  for (const auto& c : cases) {
    std::string text = required_only();
    // Inserted just before the closing brace, after a member that is already there, which is why
    // the text starts with a comma.
    text.insert(text.size() - 1, std::string(R"(,"shapeElements":)") + c.value);
    auto r = package_from_stored_json(text);
    if (*c.message == '\0') {
      ASSERT_TRUE(r.ok()) << c.value << ": " << r.error().text();
      EXPECT_EQ(r->shapeElements, ShapeElements::WithConnectors);
    } else {
      ASSERT_FALSE(r.ok()) << c.value;
      EXPECT_EQ(r.error().message(), c.message) << c.value;
    }
  }
}

TEST(PackageJson, ShapeNodeRefusalStopsTheDocument) {
  PptxPackage p = minimal_package();
  Slide slide;
  slide.partPath = "ppt/slides/slide1.xml";
  Shape s;
  // NaN has no JSON form, so this single value makes the shape impossible to store.
  s.adjustValues = {{"adj", std::numeric_limits<double>::quiet_NaN()}};
  slide.shapes.push_back(ShapeNode{s});
  p.slides.push_back(slide);
  std::string out;
  auto written = package_serialize_compact(p, out);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message, "non-finite number in field `adjustValues` cannot be stored");
  // Nothing after the failing node was written.
  EXPECT_EQ(out.find("layouts"), std::string::npos);
}

// Seeded random packages: every member, texts that need escaping, extreme integers.
class PackageGen {
 public:
  // Every value is drawn from one engine seeded here, so the seed named in a failure is enough to
  // build the package again. Adding or removing a draw changes all the values after it.
  explicit PackageGen(uint32_t seed) : rng_(seed) {}

  PptxPackage package() {
    PptxPackage p;
    p.presentation = presentation();
    // The count is drawn once, when the loop starts; the condition only counts k down to zero. The
    // other loops here work the same way.
    for (int k = count(3); k > 0; --k) p.slides.push_back(slide());
    for (int k = count(2); k > 0; --k) p.layouts.push_back(layout());
    for (int k = count(2); k > 0; --k) p.masters.push_back(master());
    for (int k = count(2); k > 0; --k) p.themes.push_back(theme());
    for (int k = count(2); k > 0; --k) {
      ChartPart c;
      c.partPath = text();
      c.themePartPath = maybe_text();
      c.chart.chartType = text();
      c.chart.title = maybe_text();
      p.charts.push_back(c);
    }
    for (int k = count(2); k > 0; --k) p.diagramDrawings.push_back({text(), shapes()});
    for (int k = count(3); k > 0; --k) {
      MediaPart m{text(), text(), {}};
      std::vector<uint8_t> bytes;
      // Lengths from 0 to 40 cover every remainder by three, and so every kind of Base64 padding.
      for (int n = count(40); n > 0; --n) bytes.push_back(static_cast<uint8_t>(rng_()));
      m.bytes = std::move(bytes);
      p.media.push_back(m);
    }
    p.tableStyles.defaultStyleId = maybe_text();
    for (int k = count(2); k > 0; --k) p.tableStyles.styles.push_back(table_style());
    for (int k = count(2); k > 0; --k) {
      // Filled by position, as are the comments below, so the order of these values has to follow
      // the order in which the struct declares its members.
      p.commentAuthors.push_back({text(), text(), text(), maybe_u32(), maybe_u32(),
                                  maybe_text(), maybe_text()});
    }
    for (int k = count(3); k > 0; --k) {
      p.comments.push_back({text(), text(), text(), text(), maybe_text(), i64(), i64(),
                            maybe_text(), maybe_text(),
                            coin() ? CommentFlavor::Legacy : CommentFlavor::Modern});
    }
    // Drawn apart from the flavours of the single comments, so the two may disagree in a generated
    // package.
    if (coin()) p.commentFlavor = coin() ? CommentFlavor::Legacy : CommentFlavor::Modern;
    for (int k = count(4); k > 0; --k) {
      // Adds to the list already there if the same text is drawn twice. The lookup alone creates
      // the key, so a count of 0 leaves a key with an empty list, which must survive the round
      // trip.
      auto& list = p.relationships[text()];
      for (int n = count(3); n > 0; --n) {
        list.push_back({text(), text(), text(),
                        coin() ? TargetMode::Internal : TargetMode::External, maybe_text()});
      }
    }
    p.shapeElements = coin() ? ShapeElements::WithConnectors : ShapeElements::WithoutConnectors;
    return p;
  }

 private:
  // The upper limit is included: count(3) gives 0, 1, 2 or 3.
  int count(int max) { return static_cast<int>(rng_() % static_cast<uint32_t>(max + 1)); }
  bool coin() { return rng_() % 2 == 0; }

  // Joins zero to four pieces, so the empty text is possible too. The pieces mix quotes,
  // backslashes and control characters with UTF-8 sequences of two, three and four bytes.
  std::string text() {
    static const char* const kPieces[] = {"a",  "ppt/slides/slide1.xml", "\"", "\\", "\n",
                                          "\x01", "\x7f", "/",  "é",  "€", "😀", " ", "rId7"};
    std::string s;
    for (int k = count(4); k > 0; --k) s += kPieces[rng_() % std::size(kPieces)];
    return s;
  }
  std::optional<std::string> maybe_text() { return coin() ? std::optional(text()) : std::nullopt; }
  // The first draw decides whether there is a value, the second between the largest 32-bit value
  // and one below 100.
  std::optional<uint32_t> maybe_u32() {
    if (!coin()) return std::nullopt;
    return coin() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(rng_() % 100);
  }
  // One draw in four gives each limit of the type; the rest are small negative values down to
  // -999999 and non-negative ones of up to 32 bits.
  int64_t i64() {
    switch (rng_() % 4) {
      case 0: return std::numeric_limits<int64_t>::min();
      case 1: return std::numeric_limits<int64_t>::max();
      case 2: return -static_cast<int64_t>(rng_() % 1000000);
      default: return static_cast<int64_t>(rng_());
    }
  }
  // Only finite numbers, as the writer refuses others. Negative zero compares equal to 0.0 as a
  // double, so a lost sign is caught by comparing the written texts. The values 1e-7, 1e16 and
  // 2.5e20 reach into the exponent forms.
  double number() {
    static const double kNumbers[] = {0.0, -0.0, 1.0, 0.5, 1e-7, 1e16, 2.5e20, 12700.0, -3.25};
    return kNumbers[rng_() % std::size(kNumbers)];
  }
  ColorValue color() {
    ColorValue c;
    if (coin()) c.rgb = "4472C4";
    if (coin()) c.themeColor = text();
    if (coin()) c.alpha = number();
    // Two draws give three states: absent, present and true, or present and false. The same
    // pattern is used for bold, italic and hidden.
    if (coin()) c.auto_ = coin();
    return c;
  }
  std::optional<ColorValue> maybe_color() { return coin() ? std::optional(color()) : std::nullopt; }
  // The type and its payload are kept in step: a solid fill gets a colour, and a gradient fill
  // gets a gradient, perhaps with no stops. Other fill types are not generated.
  ShapeFill fill() {
    ShapeFill f;
    f.type = coin() ? FillType::Solid : FillType::Gradient;
    if (f.type == FillType::Solid) {
      f.color = color();
    } else {
      GradientFill g{model::GradientType::Linear, coin() ? std::optional(number()) : std::nullopt, {}};
      for (int k = count(2); k > 0; --k) g.stops.push_back({number(), color()});
      f.gradient = g;
    }
    return f;
  }
  std::optional<ShapeFill> maybe_fill() { return coin() ? std::optional(fill()) : std::nullopt; }
  ShapeOutline outline() {
    ShapeOutline o;
    if (coin()) o.width = number();
    o.color = maybe_color();
    if (coin()) o.style = text();
    if (coin()) o.headEnd = LineEnd{"triangle", maybe_text(), maybe_text()};
    return o;
  }
  std::optional<PictureFill> maybe_picture() {
    if (!coin()) return std::nullopt;
    PictureFill p;
    p.relationshipId = "rId" + std::to_string(rng_() % 9 + 1);
    p.mediaPartPath = maybe_text();
    // Mixes zero, small values of both signs and the lowest 32-bit value, since crop edges are
    // signed.
    p.crop = {static_cast<int32_t>(rng_() % 5000), 0, -7, std::numeric_limits<int32_t>::min()};
    if (coin()) p.tile = PictureTile{number(), number()};
    return p;
  }
  std::optional<StyleReference> maybe_reference() {
    if (!coin()) return std::nullopt;
    return StyleReference{static_cast<uint32_t>(rng_() % 1001), maybe_color()};
  }
  std::optional<ColorMap> maybe_color_map() {
    if (!coin()) return std::nullopt;
    return color_map();
  }
  ColorMap color_map() {
    ColorMap m;
    // The counter comes before the random text, so the keys in one map start with k3, k2 or k1 and
    // cannot be equal.
    for (int k = count(3); k > 0; --k) m.emplace_back("k" + std::to_string(k) + text(), text());
    return m;
  }
  std::vector<ShapeNode> shapes() {
    std::vector<ShapeNode> out;
    for (int k = count(2); k > 0; --k) {
      Shape s;
      s.common.id = static_cast<uint32_t>(rng_());
      s.common.name = text();
      s.common.transform = ShapeTransform{i64(), i64(), 914400, 0, number(), coin(), false,
                                          {}, {}, {}, {}};
      s.hasPresetGeometry = true;
      s.fill = maybe_fill();
      if (coin()) s.outline = outline();
      // Half of the shapes are put inside a group, which holds a copy of the shape just built.
      // Groups are not nested further, so the depth stays at one.
      if (coin()) {
        GroupShape g;
        g.common.name = text();
        g.children.push_back(ShapeNode{s});
        out.push_back(ShapeNode{g});
      } else {
        out.push_back(ShapeNode{s});
      }
    }
    return out;
  }
  ParagraphProperties paragraph_properties() {
    ParagraphProperties pp;
    pp.level = static_cast<uint32_t>(rng_() % 9);
    return pp;
  }
  std::vector<ParagraphProperties> list_style() {
    std::vector<ParagraphProperties> out;
    for (int k = count(2); k > 0; --k) out.push_back(paragraph_properties());
    return out;
  }
  Presentation presentation() {
    Presentation p;
    p.partPath = text();
    p.widthEmu = i64();
    p.heightEmu = i64();
    // The cast may give any 32-bit value, negative ones included; 1 is drawn about half the time.
    p.firstSlideNum = coin() ? 1 : static_cast<int32_t>(rng_());
    for (int k = count(3); k > 0; --k) {
      // The largest id is drawn often, to show that it is carried without a sign or a loss of
      // digits.
      const uint32_t id = coin() ? std::numeric_limits<uint32_t>::max() : rng_() % 300;
      p.slides.push_back({id, text(), text()});
    }
    for (int k = count(2); k > 0; --k) p.masterPartPaths.push_back(text());
    p.defaultTextStyle = list_style();
    if (coin()) p.defaultTextParagraph = paragraph_properties();
    return p;
  }
  Slide slide() {
    Slide s;
    s.partPath = text();
    s.name = maybe_text();
    s.layoutPartPath = maybe_text();
    s.showMasterShapes = coin();
    s.background = maybe_fill();
    s.backgroundPicture = maybe_picture();
    s.backgroundReference = maybe_reference();
    s.shapes = shapes();
    s.colorMapOverride = maybe_color_map();
    // The notes may be present and still empty, which the JSON has to keep apart from absent
    // notes.
    if (coin()) s.notes = text();
    if (coin()) s.hidden = coin();
    return s;
  }
  SlideLayout layout() {
    SlideLayout l;
    l.partPath = text();
    l.name = maybe_text();
    l.layoutType = maybe_text();
    l.masterPartPath = maybe_text();
    l.showMasterShapes = coin();
    l.background = maybe_fill();
    l.backgroundPicture = maybe_picture();
    l.backgroundReference = maybe_reference();
    l.shapes = shapes();
    l.colorMapOverride = maybe_color_map();
    return l;
  }
  SlideMaster master() {
    SlideMaster m;
    m.partPath = text();
    m.name = maybe_text();
    m.themePartPath = maybe_text();
    for (int k = count(3); k > 0; --k) m.layoutPartPaths.push_back(text());
    m.background = maybe_fill();
    m.backgroundPicture = maybe_picture();
    m.backgroundReference = maybe_reference();
    m.shapes = shapes();
    m.textStyles = {list_style(), list_style(), list_style()};
    m.colorMap = color_map();
    return m;
  }
  ThemeFont font() {
    ThemeFont f{text(), text(), text(), {}};
    // The counter makes the names within one font distinct, here s2 and s1.
    for (int k = count(2); k > 0; --k) f.fonts.emplace_back("s" + std::to_string(k), text());
    return f;
  }
  ThemePart theme() {
    ThemePart t;
    t.partPath = text();
    t.theme.name = text();
    // Twelve values by position. The first and the last are random text, so a colour slot must
    // carry any string unchanged and not only hex digits.
    t.theme.colorScheme = {text(), "FFFFFF", "44546A", "E7E6E6", "4472C4", "ED7D31",
                           "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", text()};
    t.theme.fontScheme = {font(), font()};
    t.theme.colorMap = color_map();
    // The entries are optional, so a list may contain gaps, and a gap has to keep its place for
    // the entries after it to keep theirs.
    for (int k = count(2); k > 0; --k) t.formatScheme.fills.push_back(maybe_fill());
    for (int k = count(2); k > 0; --k) {
      t.formatScheme.lines.push_back(coin() ? std::optional(outline()) : std::nullopt);
    }
    // The two background lists grow in the same loop and so have equal lengths, while each entry
    // is present or absent on its own.
    for (int k = count(2); k > 0; --k) {
      t.formatScheme.backgroundFills.push_back(maybe_fill());
      t.backgroundPictures.push_back(maybe_picture());
    }
    return t;
  }
  // Three different states must stay apart after reading: no border given, a border explicitly set
  // to none, and a border with an outline.
  std::optional<TableCellBorder> maybe_border() {
    switch (rng_() % 3) {
      case 0: return std::nullopt;
      case 1: return TableCellBorder{TableCellBorder::None{}};
      default: return TableCellBorder{outline()};
    }
  }
  std::optional<TableStylePart> maybe_style_part() {
    if (!coin()) return std::nullopt;
    TableStylePart p;
    if (coin()) p.text.bold = coin();
    if (coin()) p.text.italic = coin();
    p.text.color = maybe_color();
    p.cell.fill = maybe_fill();
    p.cell.borders = {maybe_border(), maybe_border(), maybe_border(),
                      maybe_border(), maybe_border(), maybe_border()};
    return p;
  }
  // The identifier, the optional name and seven optional parts, filled by position, so a change to
  // the order of the struct's members has to be followed here.
  TableStyle table_style() {
    return {text(),
            maybe_text(),
            maybe_style_part(),
            maybe_style_part(),
            maybe_style_part(),
            maybe_style_part(),
            maybe_style_part(),
            maybe_style_part(),
            maybe_style_part()};
  }

  // The state behind each draw. Since every helper advances it, the order of the calls is part of
  // what a seed means.
  std::mt19937 rng_;
};

TEST(PackageJson, RandomPackagesRoundTripUnchanged) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    const PptxPackage p = PackageGen(seed).package();
    const std::string text = write(p);
    auto back = package_from_stored_json(text);
    // Stops the test at the first package that cannot be read, as the lines below use the value.
    ASSERT_TRUE(back.ok()) << "seed " << seed << ": " << back.error().text() << "\n" << text;
    EXPECT_TRUE(*back == p) << "seed " << seed << "\n" << text;
    // Writing the read package again must give the same bytes, which catches differences that
    // equality of the models may pass over.
    EXPECT_EQ(write(*back), text) << "seed " << seed;
    // The length is counted without making the text, so it is checked against the size of the real
    // one.
    EXPECT_EQ(json::compact_length(p), text.size()) << "seed " << seed;
    EXPECT_TRUE(package_check_stored_json(text).ok()) << "seed " << seed;
    // What opening relies on to leave the read-back out: the stored writer notes nothing.
    json::WrittenTextAudit audit;
    // The stored writer takes another path to the same text and reports to the audit as it goes.
    auto stored = package_stored_json(p, &audit);
    ASSERT_TRUE(stored.ok()) << "seed " << seed;
    EXPECT_EQ(*stored, text) << "seed " << seed;
    EXPECT_TRUE(audit.reads_back(json::kNestingLimit)) << "seed " << seed;
  }
}

// The check that drops slide shapes as it reads accepts and refuses exactly what the reader
// does, with the reader's errors: random packages cut short or with one byte changed.
TEST(PackageJson, CheckWithoutKeepingAgreesWithTheReader) {
  // The engine for the damage is separate from those of the packages and has a fixed seed, so each
  // run damages the same places.
  std::mt19937 rng(7);
  const char replacements[] = {'x', '{', '[', ']', '"', ',', '0', ':', ' '};
  size_t refused = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const std::string text = write(PackageGen(seed).package());
    for (int k = 0; k < 12; ++k) {
      std::string damaged = text;
      const size_t at = rng() % text.size();
      // Four of the twelve rounds cut the text and eight replace a byte. Since at is below the
      // size, a cut removes at least one byte, and at 0 it leaves an empty text.
      if (k % 3 == 0) damaged.resize(at);
      else damaged[at] = replacements[rng() % std::size(replacements)];
      auto check = package_check_stored_json(damaged);
      const std::string expected = read_error(damaged);
      // Verdict, message and position are compared in one string: an accepted text gives an empty
      // string on both sides.
      EXPECT_EQ(check.ok() ? std::string() : check.error().text(), expected) << "seed " << seed << "\n" << damaged;
      refused += expected.empty() ? 0 : 1;
    }
  }
  // There are 40 * 12 = 480 damaged texts. Some still read, for instance when the replacement
  // equals the old byte or lands inside a string, so the limit is well below 480. It keeps the
  // comparison from passing on accepted texts alone.
  EXPECT_GT(refused, 300u);  // the damage mostly lands where it is refused
}

// Media bytes written in any form the reader takes or refuses: the check gives the reader's
// verdict and error, whether the Base64 lies plainly up to the quote or not.
TEST(PackageJson, CheckOfMediaBytesAgreesWithTheReader) {
  const std::string cases[] = {
      R"("Zm9vYg==")",           R"("")",
      R"("Zm9v\u0059g==")",      R"("Zm9v\/g==")",        // escapes that give valid Base64
      R"("Zm9v\"Yg==")",         R"("Zm9vYg\u003d=")",    // an escaped quote; escaped padding
      R"("Zm9vYg=")",            R"("Zm9vY")",            R"("Zm9v Yg==")",
      R"("Zm9vYg==)",            R"("Zm9v)",              "\"Zm9v\tYg==\"",
      "\"Zm9v\xc3\xa9g==\"",      "\"Zm9v\xffg==\"",       R"([102,111])",
      R"(null)",                 R"("Zm9vYg==" )",
  };
  for (const std::string& bytes : cases) {
    // Each case is pasted in unquoted, since it brings its own quotes or is an array or null.
    const std::string text =
        required_only(R"("media":[{"partPath":"ppt/media/a.png","contentType":"image/png","bytes":)" + bytes + "}],");
    auto check = package_check_stored_json(text);
    EXPECT_EQ(check.ok() ? std::string() : check.error().text(), read_error(text)) << bytes;
  }
  // Agreement alone would also hold if both sides refused, so this states outright that an escape
  // giving valid Base64 is accepted.
  EXPECT_TRUE(package_check_stored_json(required_only(
                  R"("media":[{"partPath":"ppt/media/a.png","contentType":"image/png","bytes":"Zm9v\u0059g=="}],)"))
                  .ok());
}

}  // namespace
}  // namespace qp::model
