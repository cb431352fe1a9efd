// The content block every slide, layout and master shares: name, background and shape tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/fill.h"
#include "model/picture_fill.h"
#include "model/shape_tree.h"
#include "model/style.h"

namespace qp::model {

struct CommonSlideData {
  std::optional<std::string> name;
  std::optional<ShapeFill> background;
  std::optional<PictureFill> backgroundPicture;
  std::optional<StyleReference> backgroundReference;
  std::vector<ShapeNode> shapes;  // document order

  bool operator==(const CommonSlideData&) const = default;
};

}  // namespace qp::model
