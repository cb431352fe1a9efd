// SceneBuilder: the state of one slide's layout, created by the scene entry and lent to the
// shape walk and every builder; plus the small operations the builders share (colour texts,
// gradient paints, media lookup, picture resolution and crops, picture effects, text insets).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/effects.h"
#include "model/package.h"
#include "model/picture_fill.h"
#include "model/shape_tree.h"
#include "model/theme.h"
#include "render/display_list.h"
#include "render/media_reads.h"
#include "render/metafile/metafile.h"
#include "render/scene_error.h"
#include "render/scene_limits.h"

#include "text/font_store.h"

namespace qp::render {

// The deck's text engine, which the text layout of slide text uses; absent members are allowed
// while no text is laid out.
struct SceneEngine {
  const text::FontStore* fonts = nullptr;
  text::GuardedTextLayoutCache* layoutCache = nullptr;
  // The media reads of the render this layout is part of, shared with its painting; absent, the
  // layout reads its own, freed when it ends.
  MediaReads* media = nullptr;
};

// A media part path's metafile entry: the converted shapes, or none when the part is not a
// convertible metafile (examined once per slide).
using MetafileCacheEntry = std::shared_ptr<const std::vector<MetafileShape>>;

struct SceneBuilder {
  std::vector<DisplayPrimitive> primitives;
  SceneEngine engine;
  const model::PptxPackage* package = nullptr;
  model::Theme theme;  // with the effective colour map
  model::ThemeFormatScheme formatScheme;
  const model::Slide* slide = nullptr;
  const model::SlideLayout* layout = nullptr;
  const model::SlideMaster* master = nullptr;
  uint64_t shapeCount = 0;
  uint64_t chartPrimitiveBudget = kMaxChartPrimitives;
  // The theme part the slide's theme came from (none for the built-in theme): charts are parsed
  // against one theme, and a chart frame finds its chart by part path and theme part path.
  std::optional<std::string> themePartPath;
  // Chart parts by (part path, theme part path), built on the slide's first chart; first wins.
  std::optional<std::unordered_map<std::string, const model::ChartPart*>> chartIndex;
  uint64_t metafileShapeBudget = kMaxMetafileShapes;
  uint64_t metafileByteBudget = kMaxMetafileBytes;
  std::unordered_map<std::string, MetafileCacheEntry> metafileCache;
  std::optional<MediaReads> ownMedia;  // when the engine lends none
  // The slide's source shapes by id (the first in depth-first document order), built on first use.
  std::optional<std::unordered_map<uint32_t, const model::ShapeNode*>> sourceIndex;
  uint64_t slideNumber = 1;
  // Text layout: the substitutions of this render, and the lines laid out so far on the slide.
  text::FontSubstitutionLog fontLog;
  uint64_t textLineTotal = 0;

  // Counts one walked node or extra primitive: "more than 20000 shapes" past the budget.
  SceneStatus count_shape();
};

// A pixel value made safe: 0 when not finite, else clamped to ±1e12.
float scene_clamp_px(float v);
// The same for a size: 0 when not finite, else at most 1e12.
float scene_clamp_size(float v);

// "#RRGGBB" for an opaque colour, "#RRGGBBAA" otherwise; none when the colour is absent or does
// not resolve.
std::optional<std::string> scene_color_text(const model::ColorValue* color, const model::Theme& theme);

// A gradient paint from a model gradient: stops without a colour are dropped, positions become
// fractions clamped to 0..1 and are sorted stably; none when no stop is left.
std::optional<DisplayPaint> scene_gradient_paint(const model::GradientFill& gradient,
                                                 const model::Theme& theme);

// The content of the media part with that path (the first of equal paths), read at most once per
// render; none when the package has no such part.
std::optional<std::span<const uint8_t>> scene_media_bytes(SceneBuilder& scene, std::string_view part_path);

// The horizontal resolution a PNG (pHYs) or JPEG (JFIF APP0) stores, in dots per inch.
std::optional<double> image_dpi_probe(std::span<const uint8_t> bytes);

// The crop of a picture fill, including the extra crop of a fill rectangle that stretches the
// picture beyond the box.
DisplayCrop picture_effective_crop(const model::PictureFill& fill);

// Crop fractions of a picture's sides.
struct CropFractions {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// `c` widened by the part of the visible picture that a fill rectangle's negative insets put
// beyond the box; positive insets add nothing. `c` itself when the result would leave nothing.
CropFractions crop_widened_by_fill_rect(const CropFractions& c, const model::PictureCrop& fill_rect);

// A picture colour effect of the display list; none for a duotone or colour change whose
// colours do not resolve.
std::optional<PictureEffect> scene_picture_effect(const model::BlipEffect& effect,
                                                  const model::Theme& theme);

// The inset (dx, dy) in pixels that keeps a text box inside a curved outline (ellipses and
// rounded rectangles); (0, 0) for any other node or geometry.
struct TextInset {
  float dx = 0;
  float dy = 0;
  bool operator==(const TextInset&) const = default;
};
TextInset text_inset_for_geometry(const model::ShapeNode* node, float w, float h);

// The resolution stored in a media part's bytes (none when the part or its resolution is missing).
std::optional<double> scene_media_dpi(SceneBuilder& scene, const std::optional<std::string>& media_path);

// A tile of a picture fill as drawn: its scales times 96 / dpi when the resolution is finite and
// above 1, else unchanged.
DisplayTile scene_tile(const model::PictureTile& tile, std::optional<double> dpi);

}  // namespace qp::render
