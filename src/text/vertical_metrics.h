// Vertical metrics of a face at a size: what line metrics and chart text measuring read.
#pragma once

#include "text/font_store.h"

namespace qp::text {

struct VerticalMetrics {
  float ascent = 0;
  float descent = 0;  // positive below the baseline
  float line_gap = 0;
  bool operator==(const VerticalMetrics&) const = default;
};

// Ascent and descent at `size`, in the unit of the size. The line gap is folded into the
// ascent (for a CJK face, replaced by extra leading), so the result's gap is 0. A face without
// units per em, or a size that is not a finite positive number, gives all zeros; sizes above
// 2184 are measured at 2184.
VerticalMetrics vertical_metrics_at_size(const RegisteredFace& face, float size);

}  // namespace qp::text
