#include "text/vertical_metrics.h"

#include <algorithm>
#include <cmath>

#include "text/limits.h"

namespace qp::text {

VerticalMetrics vertical_metrics_at_size(const RegisteredFace& face, float size) {
  if (face.units_per_em == 0 || !std::isfinite(size) || !(size > 0.0f)) return {};
  size = std::min(size, kMaxMetricsSize);
  const float scale = size / static_cast<float>(face.units_per_em);
  const float ascender = face.ascender;
  const float descender = face.descender;
  if (face.is_cjk() && ascender - descender > 0.0f) {
    // CJK faces get 30 % of their height as extra leading, shared above and below. The factor
    // is the float just below 0.3, which is what these faces were tuned against.
    const float extra = (ascender - descender) * 0.29999995f * 0.5f;
    return {(ascender + extra) * scale, (extra - descender) * scale, 0.0f};
  }
  const float line_gap = face.line_gap;
  return {std::max(0.0f, ascender + line_gap) * scale, std::max(0.0f, -descender) * scale, 0.0f};
}

}  // namespace qp::text
