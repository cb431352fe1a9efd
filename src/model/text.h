// Text model: text bodies, paragraphs, runs and their formatting, as the XML states them.
//
// The parsers store only what an element says; every field it does not give stays absent, and
// inheritance (master styles, layouts, presentation defaults) is applied later by the text-style
// resolution. Units: font sizes and character spacing in points, baseline shifts in percent, line
// spacing, bullet sizes and autofit scales as fractions (1.0 is 100 percent), lengths in EMU.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/box.h"
#include "model/color.h"
#include "model/effects.h"
#include "model/value_members.h"

namespace qp::model {

// How a body's text is fitted: "none", "shape", or "normal" with optional scales.
struct TextAutofit {
  enum class Type : uint8_t { None, Shape, Normal };
  Type type = Type::None;
  std::optional<double> fontScale;           // "normal" only; fraction of 1
  std::optional<double> lineSpaceReduction;  // "normal" only; fraction of 1

  bool operator==(const TextAutofit&) const = default;
};

enum class TextOverflow : uint8_t { Overflow, Clip, Ellipsis };

enum class TextCaps : uint8_t { None, Small, All };

// A spacing value: a fraction of single spacing, or points.
struct LineSpacing {
  enum class Type : uint8_t { Percent, Points };
  Type type = Type::Percent;
  double value = 0;

  bool operator==(const LineSpacing&) const = default;
};

struct Bullet {
  struct Character {
    std::string value;
    bool operator==(const Character&) const = default;
  };
  struct AutoNumber {
    std::string scheme;
    uint32_t startAt = 1;
    bool restart = false;
    bool operator==(const AutoNumber&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  // Variant order is the tag order: "character", "autoNumber", "none".
  using Variant = std::variant<Character, AutoNumber, None>;

  Variant value;

  bool operator==(const Bullet&) const = default;
};

// "followText", or a typeface name.
struct BulletFont {
  struct FollowText {
    bool operator==(const FollowText&) const = default;
  };
  struct Typeface {
    std::string value;
    bool operator==(const Typeface&) const = default;
  };
  using Variant = std::variant<FollowText, Typeface>;

  Variant value;

  bool operator==(const BulletFont&) const = default;
};

// "followText", or a colour.
struct BulletColor {
  struct FollowText {
    bool operator==(const FollowText&) const = default;
  };
  struct Color {
    ColorValue value;
    bool operator==(const Color&) const = default;
  };
  using Variant = std::variant<FollowText, Color>;

  Variant value;

  bool operator==(const BulletColor&) const = default;
};

// "followText", a fraction of the text size, or points.
struct BulletSize {
  struct FollowText {
    bool operator==(const FollowText&) const = default;
  };
  struct Percent {
    double value = 1.0;
    bool operator==(const Percent&) const = default;
  };
  struct Points {
    double value = 0;
    bool operator==(const Points&) const = default;
  };
  using Variant = std::variant<FollowText, Percent, Points>;

  Variant value;

  bool operator==(const BulletSize&) const = default;
};

// Character formatting. The all-absent record is what a run without properties gets.
struct RunProperties {
  std::optional<double> fontSizePt;
  std::optional<double> spacingPt;
  std::optional<double> baselinePct;
  std::optional<bool> bold;
  std::optional<bool> italic;
  Box<std::string> underline;  // as written ("sng", "none", ...)
  std::optional<TextCaps> caps;
  Box<std::string> fontFamily;  // latin typeface as written
  Box<ColorValue> color;
  std::optional<std::string> language;
  Box<std::string> hyperlinkRelationshipId;  // boxed, as the rarely set members below
  Box<ShapeEffects> effects;

  QP_MODEL_VALUE_MEMBERS(RunProperties);  // compiled once (model/value_members.h)
};

// Paragraph formatting. The all-absent record has every optional field absent and level 0.
struct ParagraphProperties {
  // Members that most paragraphs leave out are boxed: a deck can hold a paragraph per shape.
  Box<std::string> alignment;  // as written
  uint32_t level = 0;
  Box<int64_t> marginLeft;
  Box<int64_t> marginRight;
  Box<int64_t> indent;
  Box<Bullet> bullet;
  Box<LineSpacing> lineSpacing;
  Box<LineSpacing> spaceBefore;
  Box<LineSpacing> spaceAfter;
  Box<BulletFont> bulletFont;
  Box<BulletColor> bulletColor;
  Box<BulletSize> bulletSize;
  Box<int64_t> defaultTabSize;
  Box<std::vector<int64_t>> tabStops;  // ascending, unique, at most 64
  std::optional<bool> rtl;
  Box<RunProperties> defaultRun;

  QP_MODEL_VALUE_MEMBERS(ParagraphProperties);  // compiled once (model/value_members.h)
};

// One run: text, a field (slide number, date...) or a line break (text "\n").
struct TextRun {
  std::string text;
  RunProperties properties;
  Box<std::string> fieldId;  // fields only; boxed, as most runs are not fields
  Box<std::string> fieldType;
  bool lineBreak = false;

  bool operator==(const TextRun&) const = default;
};

struct TextParagraph {
  ParagraphProperties properties;
  std::vector<TextRun> runs;
  Box<RunProperties> endProperties;

  QP_MODEL_VALUE_MEMBERS(TextParagraph);  // compiled once (model/value_members.h)
};

// What the save writes of a source paragraph, measured as opening measures it (the events and
// text bytes a reader counts of the element as the serializer writes it, xml/serializer.h):
// - the paragraph whole, as a save that keeps it writes it;
// - its element without its runs (r, br, fld) and white space, as a save that rewrites its runs
//   keeps it (its properties, its end-of-paragraph properties and whatever else it holds);
// - its largest run (r, br or fld) with the text of the run left out: what a rewritten run
//   copies of the source run it takes its properties from at the most;
// - its runs.
// Each figure saturates at the largest uint32_t. Beside the events and text bytes, the bytes
// written of the paragraph whole, of its element without its runs, and of its largest run
// without its text.
struct ParagraphWriteFigure {
  uint32_t events = 0;
  uint32_t textBytes = 0;
  uint32_t fixedEvents = 0;
  uint32_t fixedTextBytes = 0;
  uint32_t runEvents = 0;
  uint32_t runTextBytes = 0;
  uint32_t runs = 0;
  uint32_t bytes = 0;
  uint32_t fixedBytes = 0;
  uint32_t runBytes = 0;

  bool operator==(const ParagraphWriteFigure&) const = default;
};

// A text body's figures, one per paragraph, shared by copies of the body. A measure of the
// source, not content: not part of the JSON form, and no part of comparing bodies.
struct TextBodyWriteFigures {
  std::shared_ptr<const std::vector<ParagraphWriteFigure>> paragraphs;

  bool operator==(const TextBodyWriteFigures&) const { return true; }
};

// The text of a shape or table cell. The empty body (a cell without text) has no paragraphs and
// every optional field absent.
struct TextBody {
  Box<std::string> anchor;
  Box<std::string> vertical;
  std::optional<bool> compatLineSpacing;
  std::optional<bool> spaceFirstLastPara;
  Box<TextAutofit> autofit;
  std::optional<bool> wrap;
  std::optional<TextOverflow> verticalOverflow;
  std::optional<TextOverflow> horizontalOverflow;
  Box<int64_t> insetLeft;
  Box<int64_t> insetTop;
  Box<int64_t> insetRight;
  Box<int64_t> insetBottom;
  std::vector<ParagraphProperties> listStyle;  // empty, or nine levels
  Box<ParagraphProperties> defaultListStyle;
  std::vector<TextParagraph> paragraphs;
  TextBodyWriteFigures writeFigures;  // none for a body not read from XML

  QP_MODEL_VALUE_MEMBERS(TextBody);  // compiled once (model/value_members.h)
};

// A master's text styles, each a list of per-level paragraph formatting.
struct TextStyleSet {
  std::vector<ParagraphProperties> title;
  std::vector<ParagraphProperties> body;
  std::vector<ParagraphProperties> other;

  bool operator==(const TextStyleSet&) const = default;
};

}  // namespace qp::model
