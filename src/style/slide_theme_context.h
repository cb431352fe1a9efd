// The theme in force for a slide or layout: the walk slide -> layout -> master -> theme, with
// the fallbacks taken when a link is missing. Two walks exist and differ on purpose in how they
// find a layout's master; keep them apart.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "model/package.h"
#include "model/theme.h"

namespace qp::style {

// The first of the part records (slides, layouts, masters, themes) whose part path is `path`,
// or null.
template <class T>
const T* first_with_path(std::span<const T> records, std::string_view path) {
  for (const T& r : records) {
    if (r.partPath == path) return &r;
  }
  return nullptr;
}

// A copy of the theme in force for the slide (and layout), with its colour map replaced by the
// effective colour map; the built-in theme when the package has none. A slide path that matches
// no slide, or a layout path that matches no layout, falls back to the first layout. Never fails.
model::Theme pptx_package_slide_theme_context(const model::PptxPackage& package,
                                              std::optional<std::string_view> slide_path,
                                              std::optional<std::string_view> layout_path);
// The same for a package slide already found (`slide` is the first slide of the package with
// the path, or null when none has it), so that callers reading many slides need not search.
model::Theme pptx_package_slide_theme_context_of(const model::PptxPackage& package, const model::Slide* slide,
                                                 std::optional<std::string_view> layout_path);
// What that theme is made of: the theme part (null: the built-in theme) and the colour map in
// force (null: an empty map). Slides with the same sources have equal themes, so readers of many
// slides can share one.
struct SlideThemeSources {
  const model::ThemePart* part = nullptr;
  const model::ColorMap* colorMap = nullptr;
  auto operator<=>(const SlideThemeSources&) const = default;
};
SlideThemeSources pptx_package_slide_theme_sources(const model::PptxPackage& package, const model::Slide* slide,
                                                   std::optional<std::string_view> layout_path);
model::Theme pptx_package_theme_from_sources(const SlideThemeSources& sources);

// The theme part in force for a layout, or null when there are no theme parts. Unlike the slide
// context, a layout whose named master is missing falls back to the first master directly.
const model::ThemePart* theme_for_layout(std::span<const model::SlideLayout> layouts,
                                         std::span<const model::SlideMaster> masters,
                                         std::span<const model::ThemePart> themes,
                                         std::optional<std::string_view> layout_path);

// The theme part named `path` (when given), else the first one; null without theme parts.
const model::ThemePart* theme_part_or_first(std::span<const model::ThemePart> themes,
                                            const std::optional<std::string>& path);

}  // namespace qp::style
