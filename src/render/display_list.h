// The display list: one slide laid out into drawing primitives, in pixels at 96 per inch, with
// every inherited style and colour already resolved. The scene builds it, the painter draws it,
// and hosts that paint slides themselves receive it as JSON (contract version 2).
//
// Lengths are 32-bit floats in slide pixels (origin top-left, y down). Outline paths are lists
// of path commands whose coordinates are fractions of the primitive's box: (fx, fy) lies at
// (x + fx·w, y + fy·h) before the primitive's transform, which turns the whole primitive about
// the centre of its box. Colours are "#RRGGBB" or "#RRGGBBAA" texts. List order is paint order.
//
// A DisplayList owns every record outright, so it can outlive the deck snapshot it came from.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/geometry.h"

namespace qp::render {

inline constexpr uint32_t kDisplayListContractVersion = 2;

using DisplayPath = std::vector<model::GeometryPathCommand>;

struct DisplayTransform {
  float rotationDeg = 0;  // degrees, clockwise
  bool flipH = false;
  bool flipV = false;

  bool operator==(const DisplayTransform&) const = default;
};

struct DisplayGradientStop {
  std::string color;
  float position = 0;  // 0..1 along the gradient

  bool operator==(const DisplayGradientStop&) const = default;
};

enum class GradientType : uint8_t { Linear, Radial, Rectangular, Path };

struct DisplayPaint {
  struct Solid {
    std::string color;
    bool operator==(const Solid&) const = default;
  };
  struct Gradient {
    std::vector<DisplayGradientStop> stops;  // ascending by position
    std::optional<float> angleDeg;
    GradientType gradientType = GradientType::Linear;
    bool operator==(const Gradient&) const = default;
  };
  std::variant<Solid, Gradient> value;

  static DisplayPaint solid(std::string color) { return DisplayPaint{Solid{std::move(color)}}; }
  bool operator==(const DisplayPaint&) const = default;
};

struct DisplayLineEnd {
  std::string kind;  // the line-end type as written ("triangle", "arrow", ...)
  float width = 0;   // px
  float length = 0;  // px

  bool operator==(const DisplayLineEnd&) const = default;
};

struct DisplayStroke {
  std::string color;                // the colour when there is no paint
  std::optional<std::string> join;  // "round", "bevel"; anything else is a mitre
  std::optional<DisplayLineEnd> headEnd;
  std::optional<DisplayLineEnd> tailEnd;
  std::optional<DisplayPaint> paint;  // takes the place of `color`
  float width = 0;                    // px
  bool dashed = false;

  bool operator==(const DisplayStroke&) const = default;
};

// One outline that casts a shadow; a shadow without layers is cast by the primitive's outline.
struct ShadowLayer {
  DisplayPath path;
  std::optional<DisplayStroke> stroke;
  bool fill = false;

  bool operator==(const ShadowLayer&) const = default;
};

struct DisplayShadow {
  std::string color;
  std::vector<ShadowLayer> paths;
  float blur = 0;  // px
  float dx = 0;    // px
  float dy = 0;    // px
  float scaleX = 1;
  float scaleY = 1;

  bool operator==(const DisplayShadow&) const = default;
};

struct DisplayCrop {
  float left = 0, top = 0, right = 0, bottom = 0;  // fractions cut off each edge

  bool operator==(const DisplayCrop&) const = default;
};

struct DisplayTile {
  float scaleX = 1, scaleY = 1;  // tile size over the picture's size at 96 dpi

  bool operator==(const DisplayTile&) const = default;
};

// A colour effect applied to a picture's decoded pixels; variant order is the kind order.
struct PictureEffect {
  struct BiLevel {
    float threshold = 0;
    bool operator==(const BiLevel&) const = default;
  };
  struct Grayscale {
    bool operator==(const Grayscale&) const = default;
  };
  struct Alpha {
    float amount = 1;
    bool operator==(const Alpha&) const = default;
  };
  struct Luminance {
    float brightness = 0, contrast = 0;
    bool operator==(const Luminance&) const = default;
  };
  struct Duotone {
    std::string shadow, highlight;
    bool operator==(const Duotone&) const = default;
  };
  struct ColorChange {
    std::string from, to;
    bool useAlpha = true;
    bool operator==(const ColorChange&) const = default;
  };
  std::variant<BiLevel, Grayscale, Alpha, Luminance, Duotone, ColorChange> value;

  bool operator==(const PictureEffect&) const = default;
};

struct ParagraphRun {
  std::string text, fontFamily, color;
  float fontSizePt = 0;
  bool bold = false, italic = false, underline = false;

  bool operator==(const ParagraphRun&) const = default;
};

enum class ParagraphAlign : uint8_t { Left, Center, Right, Justify };

struct DisplayParagraph {
  std::vector<ParagraphRun> runs;
  uint32_t level = 0;
  std::optional<ParagraphAlign> align;

  bool operator==(const DisplayParagraph&) const = default;
};

struct DisplayGlyph {
  uint32_t glyphId = 0;
  uint32_t cluster = 0;
  float x = 0;        // pen position, slide px
  float advance = 0;  // px
  float xOffset = 0;  // px, added to x when drawn
  float yOffset = 0;  // the y of the glyph origin on the slide

  bool operator==(const DisplayGlyph&) const = default;
};

struct GlyphRun {
  std::string text, fontFamily, color;
  std::vector<DisplayGlyph> glyphs;
  uint32_t start = 0, end = 0;  // UTF-16 range in the story
  float x = 0, width = 0;
  uint32_t fontId = 0;
  float fontSizePx = 0;
  float letterSpacingPx = 0;
  float baselineOffsetPx = 0;
  bool bold = false, italic = false, underline = false;

  bool operator==(const GlyphRun&) const = default;
};

struct CaretStop {
  uint32_t position = 0;  // UTF-16 offset
  float x = 0;

  bool operator==(const CaretStop&) const = default;
};

struct DisplayTextLine {
  std::vector<GlyphRun> runs;
  std::vector<CaretStop> caretStops;
  float x = 0, y = 0, width = 0, height = 0, baseline = 0;
  uint32_t start = 0, end = 0;

  bool operator==(const DisplayTextLine&) const = default;
};

enum class TextAnchor : uint8_t { Top, Center, Bottom };

// The box, object number and transform every primitive carries.
struct PrimitiveBox {
  uint32_t objectId = 0;
  std::optional<std::string> shapeId;
  float x = 0, y = 0, w = 0, h = 0;
  DisplayTransform transform;

  bool operator==(const PrimitiveBox&) const = default;
};

struct DisplayPrimitive;

struct ShapePrimitive {
  PrimitiveBox box;
  std::string name;
  model::ShapeGeometry geometry;  // the shape's own, or the outline a builder chose
  DisplayPath path;
  std::optional<DisplayPath> clip;
  std::optional<DisplayStroke> stroke;
  std::optional<DisplayShadow> shadow;
  std::optional<DisplayPaint> fill;
  std::map<std::string, float, std::less<>> adjustValues;  // byte order of the names
  bool geometryFallback = false;
  bool evenOdd = false;

  bool operator==(const ShapePrimitive&) const = default;
};

struct ImagePrimitive {
  PrimitiveBox box;
  std::string name;
  std::vector<PictureEffect> effects;
  std::optional<std::string> assetId;  // media part path
  std::optional<DisplayPath> path;     // clip outline in box fractions
  std::optional<DisplayStroke> stroke;
  std::optional<DisplayShadow> shadow;
  DisplayCrop crop;
  std::optional<DisplayTile> tile;
  bool geometryFallback = false;

  bool operator==(const ImagePrimitive&) const = default;
};

struct TextBoxPrimitive {
  PrimitiveBox box;
  std::vector<DisplayParagraph> paragraphs;
  std::vector<DisplayTextLine> lines;
  std::optional<DisplayShadow> textShadow;
  std::optional<std::string> storyId;
  bool overflow = false;
  TextAnchor anchor = TextAnchor::Top;

  bool operator==(const TextBoxPrimitive&) const = default;
};

// Content that is not drawn: the painter shows a neutral box with the label.
struct PlaceholderPrimitive {
  PrimitiveBox box;
  std::string name;
  std::optional<std::string> label;

  bool operator==(const PlaceholderPrimitive&) const = default;
};

// Charts and tables: their own drawing, clipped to the box.
struct GroupPrimitive {
  PrimitiveBox box;
  std::string name;
  std::string label;
  std::vector<DisplayPrimitive> primitives;

  bool operator==(const GroupPrimitive&) const;
};
struct ChartPrimitive : GroupPrimitive {};
struct TablePrimitive : GroupPrimitive {};

// Variant order is the kind order: shape, image, textBox, placeholder, chart, table.
struct DisplayPrimitive {
  std::variant<ShapePrimitive, ImagePrimitive, TextBoxPrimitive, PlaceholderPrimitive,
               ChartPrimitive, TablePrimitive>
      value;

  ShapePrimitive* shape() { return std::get_if<ShapePrimitive>(&value); }
  const ShapePrimitive* shape() const { return std::get_if<ShapePrimitive>(&value); }
  ImagePrimitive* image() { return std::get_if<ImagePrimitive>(&value); }
  const ImagePrimitive* image() const { return std::get_if<ImagePrimitive>(&value); }
  const PrimitiveBox& box() const;

  bool operator==(const DisplayPrimitive&) const = default;
};

inline bool GroupPrimitive::operator==(const GroupPrimitive& o) const {
  return box == o.box && name == o.name && label == o.label && primitives == o.primitives;
}

inline const PrimitiveBox& DisplayPrimitive::box() const {
  return std::visit([](const auto& p) -> const PrimitiveBox& { return p.box; }, value);
}

struct DisplayList {
  std::vector<DisplayPrimitive> primitives;
  std::optional<DisplayPaint> background;
  uint32_t contractVersion = kDisplayListContractVersion;
  float width = 0, height = 0;

  // The JSON text of the list (contract version 2), appended to `out`.
  void serialize_view(std::string& out) const;
  std::string serialize_view() const;

  bool operator==(const DisplayList&) const = default;
};

}  // namespace qp::render
