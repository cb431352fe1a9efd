// One-line labels for charts: a label laid out with one face at one size, no wrapping, no
// bullets and no inherited properties. Chart geometry measures a label by the width of the line
// and draws it by turning the line into a text-box primitive.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "model/theme.h"
#include "text/font_store.h"
#include "text/layout_types.h"

namespace qp::text {

struct TextLabelRequest {
  std::string fontFamily;  // a name beginning with "+" is a theme font reference
  double sizePx = 0;
  double letterSpacingPx = 0;
  uint16_t weight = 400;  // 600 and above is bold
  bool italic = false;
  std::string text;
  std::string color;
  double x = 0;          // left edge of the label's box
  double baselineY = 0;  // baseline of the line
  double width = 0;      // box width: centring and the least box width
  double rotation = 0;   // degrees
  uint32_t objectId = 0;
  bool centered = false;
};

// The laid-out label: its single line, with what the text-box primitive around it needs.
struct TextLabelLayout {
  LaidOutLine line;
  std::string family;  // the matched face's family
  float sizePx = 0;
  float boxX = 0, boxY = 0, boxW = 0, boxH = 0;
  float rotation = 0;
  bool bold = false;
  bool italic = false;
  bool centered = false;
};

// Lays the label out with the store's faces; `theme` resolves theme font references (none:
// the built-in fallbacks). Fails with NoFont when nothing is registered and with Font when the
// face's metrics or the shaping fail.
Result<TextLabelLayout, LayoutError> layout_text_label(const FontStore& store, const model::Theme* theme,
                                                       FontSubstitutionLog& log, const TextLabelRequest& request);

}  // namespace qp::text
