// The records of slide, slide-layout and slide-master parts. The three share the common slide
// data (name, background, shape tree) and add their own links and switches.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/box.h"
#include "model/fill.h"
#include "model/picture_fill.h"
#include "model/shape_tree.h"
#include "model/style.h"
#include "model/text.h"
#include "model/theme.h"

namespace qp::model {

struct Slide {
  std::string partPath;
  std::optional<std::string> name;
  std::optional<std::string> layoutPartPath;
  bool showMasterShapes = true;
  Box<ShapeFill> background;  // the background members are boxed: most slides set none
  Box<PictureFill> backgroundPicture;
  Box<StyleReference> backgroundReference;
  std::vector<ShapeNode> shapes;  // document order
  Box<ColorMap> colorMapOverride;
  std::string notes;  // plain text of the notes page's body placeholder; empty without one
  // Present for every slide read from a package (false unless the part says it is not shown);
  // absent only in a hand-written package document. Test with value_or(false).
  std::optional<bool> hidden;

  bool operator==(const Slide&) const = default;
};

struct SlideLayout {
  std::string partPath;
  std::optional<std::string> name;
  std::optional<std::string> layoutType;  // the root's type attribute as written
  std::optional<std::string> masterPartPath;
  bool showMasterShapes = true;
  std::optional<ShapeFill> background;
  std::optional<PictureFill> backgroundPicture;
  std::optional<StyleReference> backgroundReference;
  std::vector<ShapeNode> shapes;
  std::optional<ColorMap> colorMapOverride;

  bool operator==(const SlideLayout&) const = default;
};

struct SlideMaster {
  std::string partPath;
  std::optional<std::string> name;
  std::optional<std::string> themePartPath;
  std::vector<std::string> layoutPartPaths;  // the master's layout list order, then other related layouts
  std::optional<ShapeFill> background;
  std::optional<PictureFill> backgroundPicture;
  std::optional<StyleReference> backgroundReference;
  std::vector<ShapeNode> shapes;
  TextStyleSet textStyles;
  ColorMap colorMap;  // empty when the master keeps the default mapping

  bool operator==(const SlideMaster&) const = default;
};

}  // namespace qp::model
