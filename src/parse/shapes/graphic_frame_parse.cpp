/*
 * Turns a graphic frame element into a model frame that holds a table, a chart reference, a
 * diagram reference or an unknown kind identified by its uri. drawing_parse_graphic_frame counts
 * the shape, picks the content and then adds the common properties. Charts and diagrams are stored
 * as relationship ids and part paths, and their parts are not opened here. Table and picture
 * parsing draw on the same budget, and their errors fail the frame, whereas an unresolved
 * reference just leaves its path empty.
 */
#include "parse/shapes/graphic_frame_parse.h"

#include <vector>

#include "parse/parts/relationships.h"
#include "parse/shapes/common_properties.h"
#include "parse/shapes/picture_parse.h"
#include "parse/shapes/shape_properties.h"
#include "parse/shapes/table_parse.h"
#include "parse/xml_search.h"

namespace qp::parse {

namespace {

std::string_view file_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The prefix is removed as often as it repeats, so "datadata1.xml" becomes "1.xml". The prefix
// must not be empty, or the loop would not end.
std::string_view strip_every_prefix(std::string_view text, std::string_view prefix) {
  while (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  return text;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

model::GraphicFrameData::ChartRef chart_reference(
    const xml::XmlElement& chart, std::span<const model::Relationship> relationships) {
  model::GraphicFrameData::ChartRef ref;
  auto id = chart.attribute("r:id");
  if (!id) id = chart.attribute_by_local_name("id");
  if (id) ref.relationshipId = std::string(*id);
  ref.partPath = relationship_target(relationships, ref.relationshipId);
  return ref;
}

model::GraphicFrameData::DiagramRef diagram_reference(
    const xml::XmlElement& rel_ids, std::span<const model::Relationship> relationships) {
  model::GraphicFrameData::DiagramRef ref;
  for (const xml::XmlAttribute& a : rel_ids.attributes) {  // already in name order
    // The prefix is matched literally, so ids written under another namespace prefix are not
    // collected, although the drawing lookup below also accepts a dm attribute by its local name.
    if (a.name.starts_with("r:")) ref.relationshipIds.push_back(a.value);
  }
  ref.drawingPartPath = diagram_drawing_part_path(rel_ids, relationships);
  return ref;
}

// The embedded object's fallback picture: oleObj/pic inside the first Fallback of the first
// AlternateContent (the Choice branch is never used), else directly inside graphicData.
Result<std::optional<model::Picture>, PptxParseError> ole_fallback_picture(
    const xml::XmlElement& graphic_data, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget) {
  const xml::XmlElement& fallback = graphic_data.child("AlternateContent").child("Fallback");
  // A missing child yields an inert element, so one test at the end of the chain covers both a
  // missing AlternateContent and a missing Fallback.
  const xml::XmlElement& container = fallback.present() ? fallback : graphic_data;
  const xml::XmlElement* pic = container.child("oleObj").first_child("pic");
  // An object without a picture is a normal result and gives success with no value; only a picture
  // that fails to parse is an error.
  if (!pic) return std::optional<model::Picture>();
  auto picture = drawing_parse_picture(*pic, relationships, part, budget);
  if (!picture) return err(std::move(picture).error());
  return std::optional<model::Picture>(std::move(picture).value());
}

}  // namespace

std::optional<std::string> diagram_drawing_part_path(
    const xml::XmlElement& rel_ids, std::span<const model::Relationship> relationships) {
  auto data_id = rel_ids.attribute("r:dm");
  if (!data_id) data_id = rel_ids.attribute_by_local_name("dm");
  const model::Relationship* data = relationship_by_id(relationships, data_id.value_or(""));
  if (!data || !data->resolvedTarget) return std::nullopt;
  // The data part and its drawing are paired by file name: "data3.xml" and "drawing3.xml" both
  // reduce to "3.xml". The extension stays in the comparison, so it has to match as well.
  std::string_view number = strip_every_prefix(file_name(*data->resolvedTarget), "data");
  for (const model::Relationship& r : relationships) {
    // External relationships have no resolved target and are skipped; among several matching
    // drawings the first in list order wins.
    if (!ends_with(r.relationshipType, "/diagramDrawing") || !r.resolvedTarget) continue;
    if (strip_every_prefix(file_name(*r.resolvedTarget), "drawing") == number) return r.resolvedTarget;
  }
  return std::nullopt;
}

Result<model::GraphicFrame, PptxParseError> drawing_parse_graphic_frame(
    const xml::XmlElement& element, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget) {
  // The shape is counted before its content is read, so a frame over the limit costs no table or
  // picture parsing.
  if (auto st = budget.count_shape(part); !st) return err(std::move(st).error());

  model::GraphicFrame frame;
  if (const xml::XmlElement* graphic_data = element.child("graphic").first_child("graphicData")) {
    // The order decides when several kinds are present: a table wins over a chart, and a chart
    // over a diagram. The table must be a direct child, while the other two are searched for at
    // greater depth. Without a graphicData element the frame keeps its initial data.
    if (const xml::XmlElement* tbl = graphic_data->first_child("tbl")) {
      auto table = drawing_parse_table(*tbl, part, budget);
      if (!table) return err(std::move(table).error());
      frame.data.value = std::move(table).value();
    } else if (const xml::XmlElement* chart = xml_first_descendant(*graphic_data, "chart")) {
      frame.data.value = chart_reference(*chart, relationships);
    } else if (const xml::XmlElement* rel_ids = xml_first_descendant(*graphic_data, "relIds")) {
      frame.data.value = diagram_reference(*rel_ids, relationships);
    } else {
      model::GraphicFrameData::Unknown unknown;
      if (auto uri = graphic_data->attribute("uri")) unknown.uri = std::string(*uri);
      // Only this uri leads to a picture search; other unknown content keeps just its uri, which
      // lets a caller still see what kind it was.
      if (unknown.uri == kOleObjectGraphicDataUri) {
        auto picture = ole_fallback_picture(*graphic_data, relationships, part, budget);
        if (!picture) return err(std::move(picture).error());
        unknown.picture = std::move(picture).value();
      }
      frame.data.value = std::move(unknown);
    }
  }
  // Missing children arrive as inert elements, so a frame without properties or a transform still
  // gets default values.
  frame.common =
      drawing_parse_common_properties(element.child("nvGraphicFramePr"), element.child("xfrm"));
  return frame;
}

}  // namespace qp::parse
