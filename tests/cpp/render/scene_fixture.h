// Small packages and snapshots for the scene tests: one theme, one master, one layout and one
// slide, with helpers for shapes, colours and snapshot records.
#pragma once

#include <string>

#include "deck/snapshot.h"
#include "model/package.h"
#include "render/display_list.h"
#include "render/scene.h"
#include "style/default_theme.h"

namespace qp::render::testing {

// Parts refer to one another by these path strings, so small_package and snapshot_of must use the
// same constants for a snapshot to match its package.
inline const std::string kMasterPath = "/ppt/slideMasters/slideMaster1.xml";
inline const std::string kLayoutPath = "/ppt/slideLayouts/slideLayout1.xml";
inline const std::string kSlidePath = "/ppt/slides/slide1.xml";
inline const std::string kThemePath = "/ppt/theme/theme1.xml";

// The hex text is given without a leading #, and an absent alpha stays absent instead of becoming
// 1.
inline model::ColorValue rgb(std::string hex, std::optional<double> alpha = std::nullopt) {
  model::ColorValue c;
  c.rgb = std::move(hex);
  c.alpha = alpha;
  return c;
}

inline model::ShapeFill solid(std::string hex, std::optional<double> alpha = std::nullopt) {
  return model::ShapeFill{model::FillType::Solid, rgb(std::move(hex), alpha), std::nullopt};
}

inline model::ShapeTransform xfrm(int64_t x, int64_t y, int64_t w, int64_t h, double rotation = 0) {
  model::ShapeTransform t;
  t.x = x, t.y = y, t.width = w, t.height = h, t.rotationDeg = rotation;
  return t;
}

// Positions and sizes are in EMU. At 9525 EMU per pixel (96 dpi) the default 952500 is a 100 pixel
// square.
inline model::ShapeNode rect_node(uint32_t id, std::string name, int64_t x = 0, int64_t y = 0, int64_t w = 952500,
                                  int64_t h = 952500) {
  model::Shape s;
  s.common.id = id;
  s.common.name = std::move(name);
  s.common.transform = xfrm(x, y, w, h);
  s.geometry = model::ShapeGeometry::from_text("rect");
  return model::ShapeNode(std::move(s));
}

inline model::ShapeNode placeholder_node(uint32_t id, std::string type, int64_t x, int64_t y, int64_t w, int64_t h) {
  // The name has to be built from type before the next line moves type away.
  model::ShapeNode node = rect_node(id, type + " placeholder", x, y, w, h);
  node.common().placeholder = model::Placeholder{std::move(type), std::nullopt, std::nullopt, std::nullopt};
  return node;
}

// Links the parts by path from slide to layout to master to theme. The master also lists its
// layout, so that link is present in both directions.
inline model::PptxPackage small_package() {
  model::PptxPackage p;
  model::ThemePart theme;
  theme.partPath = kThemePath;
  theme.theme = style::theme_default();
  p.themes.push_back(theme);
  model::SlideMaster master;
  master.partPath = kMasterPath;
  master.themePartPath = kThemePath;
  master.layoutPartPaths = {kLayoutPath};
  p.masters.push_back(master);
  model::SlideLayout layout;
  layout.partPath = kLayoutPath;
  layout.masterPartPath = kMasterPath;
  p.layouts.push_back(layout);
  model::Slide slide;
  slide.partPath = kSlidePath;
  slide.layoutPartPath = kLayoutPath;
  p.slides.push_back(slide);
  return p;
}

// The default size of 12192000 by 6858000 EMU equals 1280 by 720 pixels at 96 dpi.
inline deck::RenderSnapshot snapshot_of(std::vector<deck::ShapeSnapshot> shapes = {}, int64_t w = 12192000,
                                        int64_t h = 6858000) {
  deck::RenderSnapshot s;
  s.slide.id = "slide:0";
  s.slide.sourcePartPath = kSlidePath;
  s.slide.layoutPartPath = kLayoutPath;
  s.slide.shapes = std::move(shapes);
  s.widthEmu = w;
  s.heightEmu = h;
  return s;
}

inline deck::ShapeSnapshot record(std::string id, uint32_t source_id = 0, int64_t x = 0, int64_t y = 0,
                                  int64_t w = 952500, int64_t h = 952500) {
  deck::ShapeSnapshot r;
  r.id = std::move(id);
  r.sourceId = source_id;
  // Reads r.id, because the parameter id has already been moved from.
  r.name = "record " + r.id;
  r.x = x, r.y = y, r.width = w, r.height = h;
  r.geometry = model::ShapeGeometry::from_text("rect");
  return r;
}

// A failed render comes back as an empty list, without failing the test by itself. Tests that care
// about the error have to call render_slide_display_list directly.
inline DisplayList render_ok(const model::PptxPackage& p, const deck::RenderSnapshot& s) {
  SceneResult<DisplayList> list = render_slide_display_list(SceneEngine{}, p, s);
  if (!list) return DisplayList{};
  return std::move(*list);
}

// Returns the colour text exactly as stored, so comparisons depend on letter case. A missing paint
// reads "none", and any paint that is not solid reads "gradient".
inline std::string solid_color(const std::optional<DisplayPaint>& paint) {
  if (!paint) return "none";
  if (const auto* s = std::get_if<DisplayPaint::Solid>(&paint->value)) return s->color;
  return "gradient";
}

}  // namespace qp::render::testing
