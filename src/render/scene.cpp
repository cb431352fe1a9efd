/*
 * Lays out one slide by filling a SceneBuilder and moving its primitives into a DisplayList.
 * render_deck_slide takes a snapshot from the live deck, swaps in the as-saved shapes and layout
 * where there are any, and passes snapshot and parts to render_slide_display_list. There the theme
 * and its colour map have to be in place before the background is resolved and the shapes are
 * walked, since both read colours through scene.theme. Primitives are appended in drawing order,
 * from the background picture to the slide's own shapes, and an error in a walk discards the list.
 */
#include "render/scene.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"
#include "deck/front/deck.h"
#include "render/scene_shape_walk.h"
#include "save/slide_as_saved.h"
#include "style/color_map.h"
#include "style/default_theme.h"
#include "style/fill_reference.h"
#include "style/slide_theme_context.h"

namespace qp::render {

float scene_slide_pixels(int64_t emu) {
  const double points = std::round(static_cast<double>(emu) / kEmuPerPoint);
  return scene_clamp_px(static_cast<float>(points * 96.0 / 72.0));
}

namespace {

// The background fields every part kind shares.
struct BackgroundLevel {
  // Each the part's member, or null when the part leaves it out.
  const model::ShapeFill* fill = nullptr;
  const model::PictureFill* picture = nullptr;
  const model::StyleReference* reference = nullptr;

  // One member is enough to make the level count. A fill of type None is still a member, so a
  // slide that has just that hides the layout's and master's backgrounds and ends up with the
  // default white.
  bool present() const { return fill || picture || reference; }
};

template <class Part>
BackgroundLevel level_of(const Part* part) {
  if (!part) return {};
  // Yields a pointer into the part itself, so a level is valid as long as its part is.
  auto get = [](const auto& member) { return member ? &*member : nullptr; };
  return BackgroundLevel{get(part->background), get(part->backgroundPicture), get(part->backgroundReference)};
}

// The alpha pair sits at characters 7 and 8 of the nine-character form; a seven-character colour
// has none and counts as visible.
bool fully_transparent(const std::string& color) { return color.size() == 9 && color.compare(7, 2, "00") == 0; }

// The paint of a background fill, or none when it draws nothing visible.
std::optional<DisplayPaint> background_paint(const model::ShapeFill* fill, const model::Theme& theme) {
  if (!fill || fill->type == model::FillType::None) return std::nullopt;
  // A gradient without a single resolvable stop falls through to the plain colour below, but one
  // whose stops are all fully transparent ends the search with no paint.
  if (fill->gradient) {
    if (std::optional<DisplayPaint> paint = scene_gradient_paint(*fill->gradient, theme)) {
      const auto& stops = std::get<DisplayPaint::Gradient>(paint->value).stops;
      if (std::all_of(stops.begin(), stops.end(), [](const DisplayGradientStop& s) { return fully_transparent(s.color); })) {
        return std::nullopt;
      }
      return paint;
    }
  }
  std::optional<std::string> color = scene_color_text(fill->color ? &*fill->color : nullptr, theme);
  if (!color || fully_transparent(*color)) return std::nullopt;
  return DisplayPaint::solid(std::move(*color));
}

struct Background {
  DisplayPaint paint = DisplayPaint::solid("#ffffff");
  std::optional<model::PictureFill> picture;
};

Background resolve_background(const SlideParts& parts, const model::ThemePart* theme_part,
                              const model::ThemeFormatScheme& scheme, const model::Theme& theme) {
  Background out;
  BackgroundLevel level;
  // The nearest part with a background wins outright. Levels are not merged, so a slide with just
  // a picture does not pick up the layout's fill.
  for (const BackgroundLevel& l : {level_of(parts.slide), level_of(parts.layout), level_of(parts.master)}) {
    if (l.present()) {
      level = l;
      break;
    }
  }
  if (!level.present()) return out;
  const model::ShapeFill* own = level.fill;
  std::optional<DisplayPaint> paint;
  if (level.reference) {
    const model::StyleReference& ref = *level.reference;
    const model::ShapeFill resolved = style::shape_fill_reference_resolve(scheme, ref, &theme);
    paint = background_paint(&resolved, theme);
    // The level's own fill steps in when the reference resolves to nothing visible.
    if (!paint) paint = background_paint(own, theme);
    if (!level.picture && ref.index >= 1001 && theme_part) {
      // Background references count from 1001, so index 1003 picks entry 2 of the theme's
      // background pictures. An index past the list, or an entry without a picture, leaves the
      // paint to stand alone.
      const size_t at = ref.index - 1001;
      if (at < theme_part->backgroundPictures.size() && theme_part->backgroundPictures[at]) {
        out.picture = theme_part->backgroundPictures[at];
      }
    }
  } else {
    paint = background_paint(own, theme);
  }
  // Picture and paint can both be set; the paint then lies beneath the picture.
  if (level.picture) out.picture = *level.picture;
  if (paint) out.paint = std::move(*paint);
  return out;
}

}  // namespace

SceneResult<DisplayList> render_slide_display_list(const SceneEngine& engine, const model::PptxPackage& package,
                                                   const deck::RenderSnapshot& snapshot,
                                                   const deck::SlideParts* given) {
  const SlideParts parts =
      given ? *given
            : find_layout_by_part_path(package, snapshot.slide.sourcePartPath, snapshot.slide.layoutPartPath);
  const model::ThemePart* theme_part =
      style::theme_part_or_first(package.themes, parts.master ? parts.master->themePartPath : std::nullopt);

  SceneBuilder scene;
  scene.engine = engine;
  scene.package = &package;
  scene.theme = theme_part ? theme_part->theme : style::theme_default();
  if (theme_part) scene.formatScheme = theme_part->formatScheme;
  if (theme_part) scene.themePartPath = theme_part->partPath;
  model::ColorMap map = style::pptx_package_effective_color_map(parts.slide, parts.layout, parts.master);
  // An empty map leaves the theme's own colour map in force.
  if (!map.empty()) scene.theme.colorMap = std::move(map);
  scene.slide = parts.slide;
  scene.layout = parts.layout;
  scene.master = parts.master;
  // The step through a signed 64-bit type lets a negative first number subtract through unsigned
  // wrap-around: index 3 with a first number of -1 gives 2, and index 2 with 5 gives 7.
  scene.slideNumber = snapshot.index + static_cast<uint64_t>(static_cast<int64_t>(package.presentation.firstSlideNum));

  DisplayList list;
  list.width = scene_slide_pixels(snapshot.widthEmu);
  list.height = scene_slide_pixels(snapshot.heightEmu);
  Background background = resolve_background(parts, theme_part, scene.formatScheme, scene.theme);
  list.background = std::move(background.paint);

  if (background.picture && background.picture->mediaPartPath) {
    const model::PictureFill& fill = *background.picture;
    ImagePrimitive image;
    image.box.w = list.width;
    image.box.h = list.height;
    image.name = "Background";
    image.assetId = fill.mediaPartPath;
    image.crop = picture_effective_crop(fill);
    // The media is probed for its resolution just for tiles, whose size depends on it; a stretched
    // picture fills the slide box regardless.
    if (fill.tile) image.tile = scene_tile(*fill.tile, scene_media_dpi(scene, fill.mediaPartPath));
    scene.primitives.push_back(DisplayPrimitive{std::move(image)});
  }

  const bool inherited = !parts.slide || parts.slide->showMasterShapes;
  const bool draw_layout = inherited && parts.layout;
  // The master needs the consent of both slide and layout, while a missing slide or layout does
  // not object. The slide's flag hides the layout's shapes too.
  const bool draw_master = inherited && parts.master && (!parts.layout || parts.layout->showMasterShapes);
  auto walk_part = [&](const char* prefix, const std::string& part_path,
                       const std::vector<model::ShapeNode>& shapes) -> SceneStatus {
    for (size_t i = 0; i < shapes.size(); ++i) {
      // Skipped placeholders still advance i, so a key names the shape's position in its part:
      // with the prefix "layout:" and a part path P, the fourth shape gets "layout:P:3" whatever
      // precedes it.
      if (shapes[i].common().placeholder) continue;
      std::string key = std::string(prefix) + part_path + ":" + u64_text(i);
      if (SceneStatus s = scene_walk_model_shape(scene, shapes[i], std::move(key)); !s) return s;
    }
    return Unit{};
  };
  if (draw_master) {
    if (SceneStatus s = walk_part("master:", parts.master->partPath, parts.master->shapes); !s) return err(s.error());
  }
  if (draw_layout) {
    if (SceneStatus s = walk_part("layout:", parts.layout->partPath, parts.layout->shapes); !s) return err(s.error());
  }
  for (const deck::ShapeSnapshot& record : snapshot.slide.shapes) {
    if (SceneStatus s = scene_walk_snapshot_shape(scene, record); !s) return err(s.error());
  }
  list.primitives = std::move(scene.primitives);
  return list;
}

Result<DisplayList, DeckSlideError> render_deck_slide(const SceneEngine& engine, deck::DeckState& deck,
                                                      uint64_t position) {
  auto snapshot = deck::deck_snapshot_for_render(deck, position);
  if (!snapshot) return err(DeckSlideError{std::move(snapshot.error())});
  // A slide that changes reached is drawn as its save writes it, on the layout its part names,
  // so that the live deck draws what the saved one will.
  std::shared_ptr<const save::SlideAsSaved> saved;
  if (auto kept = deck::deck_shared_slide(deck, snapshot->slide.id)) saved = save::deck_slide_as_saved(deck, **kept);
  if (saved) {
    snapshot->slide.shapes = saved->shapes;
    // Has to be replaced before deck_slide_parts reads the snapshot's slide, so that the layout
    // and master found are those the saved slide names.
    snapshot->slide.layoutPartPath = saved->slide.layoutPartPath;
  }
  deck::SlideParts parts = deck::deck_slide_parts(deck, snapshot->slide);
  // Points into the object held by saved, which therefore has to stay alive until the layout below
  // is done.
  if (saved) parts.slide = &saved->slide;
  auto list = render_slide_display_list(engine, deck::deck_package(deck), *snapshot, &parts);
  if (!list) return err(DeckSlideError{std::move(list.error())});
  return std::move(*list);
}

}  // namespace qp::render
