// Slide, slide-layout and slide-master parts into their records. The three share one skeleton:
// the part is required and parsed under the open's budget, its common slide data comes from the
// shape-tree parser, and whether it holds a connector is noted. Slides add their notes text and
// the source records of their shape tree; masters add text styles and the colour map.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/package.h"
#include "model/presentation.h"
#include "model/slide_parts.h"
#include "parse/parts/package_parts.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

using model::kNotesSlideRelationshipType;

struct SlideParseResult {
  model::Slide slide;
  bool hasConnector = false;
  bool slideRoot = false;  // the part's root is a slide (p:sld), not some other part's root
  std::optional<model::NotesPartInfo> notes;  // when a notes slide was read
  model::SlideSourceRecords sources;
};

// A slide part's shape tree and the source records of its elements, read again from the part as
// `slide_parse` read them.
struct SlideShapesParse {
  std::vector<model::ShapeNode> shapes;
  model::SlideSourceRecords sources;
};

template <class Record>
struct PartParseResult {
  Record record;
  bool hasConnector = false;
};

Result<SlideParseResult, PptxParseError> slide_parse(const model::SlideReference& reference,
                                                     const PartMap& parts,
                                                     const model::RelationshipMap& relationships,
                                                     xml::ParseBudget& budget);

Result<SlideShapesParse, PptxParseError> slide_shapes_parse(std::string_view path, const PartMap& parts,
                                                           const model::RelationshipMap& relationships,
                                                           xml::ParseBudget& budget);

Result<PartParseResult<model::SlideLayout>, PptxParseError> slide_layout_parse(
    std::string_view path, const PartMap& parts, const model::RelationshipMap& relationships,
    xml::ParseBudget& budget);

Result<PartParseResult<model::SlideMaster>, PptxParseError> slide_master_parse(
    std::string_view path, const PartMap& parts, const model::RelationshipMap& relationships,
    xml::ParseBudget& budget);

// True for "false", "off" and "0": the values that switch showMasterSp and show off.
bool slide_attr_is_off(std::optional<std::string_view> value);

// Plain text of a txBody: one text per paragraph (runs, fields, line breaks as "\n").
std::vector<std::string> text_body_paragraph_texts(const xml::XmlElement& tx_body);
std::string paragraph_plain_text(const xml::XmlNodes& children);
std::string run_plain_text(const xml::XmlNodes& children);

// The notes text of a notes slide's root (its body placeholder, paragraphs joined by "\n") and
// the number of its other text shapes that the text leaves out.
struct NotesText {
  std::string text;
  uint64_t extraTextShapes = 0;
};
NotesText notes_slide_text(const xml::XmlElement& root);

}  // namespace qp::parse
