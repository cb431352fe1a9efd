// The presentation part's record: slide size, first slide number, the slide list, the master
// list and the presentation-wide default text style.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/text.h"

namespace qp::model {

// One entry of the presentation's slide list.
struct SlideReference {
  uint32_t id = 0;             // the sldId's own id; 0 when absent or unreadable
  std::string relationshipId;  // the presentation relationship that names the slide part
  std::string partPath;        // the slide part it resolves to

  bool operator==(const SlideReference&) const = default;
};

struct Presentation {
  std::string partPath;
  int64_t widthEmu = 12192000;  // 16:9, 13.333 in
  int64_t heightEmu = 6858000;  // 7.5 in
  int32_t firstSlideNum = 1;
  std::vector<SlideReference> slides;        // sldIdLst order
  std::vector<std::string> masterPartPaths;  // sldMasterIdLst order
  // Merged into the text of shapes that are not placeholders: one entry per list level, and the
  // defPPr paragraph.
  std::vector<ParagraphProperties> defaultTextStyle;
  std::optional<ParagraphProperties> defaultTextParagraph;

  bool operator==(const Presentation&) const = default;
};

}  // namespace qp::model
