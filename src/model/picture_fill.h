// A picture used as a fill (blipFill): which media part, how it is cropped, stretched or tiled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qp::model {

// Four sides in thousandths of a percent of the picture (100000 is the whole size); positive
// values cut, negative values extend.
struct PictureCrop {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool operator==(const PictureCrop&) const = default;
};

struct PictureTile {
  double scaleX = 1.0;  // factor; 1.0 is the picture's own size
  double scaleY = 1.0;

  bool operator==(const PictureTile&) const = default;
};

struct PictureFill {
  std::string relationshipId;               // never empty
  std::optional<std::string> mediaPartPath;  // resolved target of the relationship
  std::optional<PictureTile> tile;           // present exactly when the fill tiles
  PictureCrop crop;                          // from srcRect
  PictureCrop fillRect;                      // from stretch/fillRect

  bool operator==(const PictureFill&) const = default;
};

}  // namespace qp::model
