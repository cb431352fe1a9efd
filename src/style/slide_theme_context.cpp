/*
 * Finds which theme and colour map apply to a slide or layout by following part paths through the
 * package. The slide route first gathers pointers to the sources and only then copies a theme, so
 * callers can compare sources before paying for the copy. The layout route returns just the theme
 * part. A broken link leads to the first record of the next kind, and an empty list leads to null.
 */
#include "style/slide_theme_context.h"

#include <algorithm>

#include "style/color_map.h"
#include "style/default_theme.h"

namespace qp::style {
namespace {

template <class T>
const T* first_of(std::span<const T> records) {
  return records.empty() ? nullptr : &records.front();
}

// The reverse link: finds the first master whose own list contains the layout, for use when the
// layout's link to its master gives nothing.
const model::SlideMaster* master_listing(std::span<const model::SlideMaster> masters,
                                         std::string_view layout_path) {
  for (const model::SlideMaster& m : masters) {
    if (std::find(m.layoutPartPaths.begin(), m.layoutPartPaths.end(), layout_path) !=
        m.layoutPartPaths.end()) {
      return &m;
    }
  }
  return nullptr;
}

}  // namespace

// A path that matches no theme part is treated like an absent one.
const model::ThemePart* theme_part_or_first(std::span<const model::ThemePart> themes,
                                            const std::optional<std::string>& path) {
  if (path) {
    if (const model::ThemePart* t = first_with_path(themes, *path)) return t;
  }
  return first_of(themes);
}

model::Theme pptx_package_slide_theme_context(const model::PptxPackage& package,
                                              std::optional<std::string_view> slide_path,
                                              std::optional<std::string_view> layout_path) {
  std::span<const model::Slide> slides(package.slides);
  // An unknown path gives a null slide, so neither its layout link nor the slide itself plays a
  // part further on.
  const model::Slide* slide = slide_path ? first_with_path(slides, *slide_path) : nullptr;
  return pptx_package_slide_theme_context_of(package, slide, layout_path);
}

model::Theme pptx_package_slide_theme_context_of(const model::PptxPackage& package, const model::Slide* slide,
                                                 std::optional<std::string_view> layout_path) {
  return pptx_package_theme_from_sources(pptx_package_slide_theme_sources(package, slide, layout_path));
}

model::Theme pptx_package_theme_from_sources(const SlideThemeSources& sources) {
  model::Theme theme = sources.part ? sources.part->theme : theme_default();
  // The map is replaced even when no source was found, so a colour map stored with the theme part
  // never shows through.
  theme.colorMap = sources.colorMap ? *sources.colorMap : model::ColorMap{};
  return theme;
}

// The theme part pointer refers into the package, so the package's theme list must stay in place
// while the result is used.
SlideThemeSources pptx_package_slide_theme_sources(const model::PptxPackage& package, const model::Slide* slide,
                                                   std::optional<std::string_view> layout_path) {
  std::span<const model::SlideLayout> layouts(package.layouts);
  std::span<const model::SlideMaster> masters(package.masters);

  // A given layout path outranks the slide's own link. If it matches nothing, the first layout is
  // taken, not the layout that the slide names.
  std::optional<std::string_view> wanted = layout_path;
  if (!wanted && slide && slide->layoutPartPath) wanted = *slide->layoutPartPath;
  const model::SlideLayout* layout = nullptr;
  if (wanted) layout = first_with_path(layouts, *wanted);
  if (!layout) layout = first_of(layouts);

  const model::SlideMaster* master = nullptr;
  if (layout) {
    if (layout->masterPartPath) master = first_with_path(masters, *layout->masterPartPath);
    // Runs both when the layout names no master and when the named one isn't found, which is where
    // this walk differs from theme_for_layout.
    if (!master) master = master_listing(masters, layout->partPath);
  }
  if (!master) master = first_of(masters);

  // Without any master the path is empty, which selects the first theme part.
  const model::ThemePart* theme_part = theme_part_or_first(
      package.themes, master ? master->themePartPath : std::optional<std::string>());

  return SlideThemeSources{theme_part, pptx_package_effective_color_map_source(slide, layout, master)};
}

const model::ThemePart* theme_for_layout(std::span<const model::SlideLayout> layouts,
                                         std::span<const model::SlideMaster> masters,
                                         std::span<const model::ThemePart> themes,
                                         std::optional<std::string_view> layout_path) {
  const model::SlideLayout* layout = nullptr;
  if (layout_path) layout = first_with_path(layouts, *layout_path);
  if (!layout) layout = first_of(layouts);

  const model::SlideMaster* master = nullptr;
  if (layout) {
    if (layout->masterPartPath) {
      master = first_with_path(masters, *layout->masterPartPath);
    } else {
      // Tried only for a layout that names no master. If a layout names "m9" and no such master
      // exists, a master that lists the layout is passed over in favour of the first master.
      master = master_listing(masters, layout->partPath);
    }
  }
  if (!master) master = first_of(masters);

  return theme_part_or_first(themes, master ? master->themePartPath : std::optional<std::string>());
}

}  // namespace qp::style
