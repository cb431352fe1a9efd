// The shadow blur: three horizontal and three vertical running-mean box passes of radius r over
// a premultiplied RGBA pixmap, edges repeating their edge pixel, every pass rounding to bytes.
#pragma once

#include <cstdint>

#include "raster/pixmap.h"

namespace qp::raster {

void shadow_box_blur(Pixmap& image, uint32_t r);

}  // namespace qp::raster
