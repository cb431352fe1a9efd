#include "parse/package/package_open.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "opc/package_reader.h"
#include "parse/package/comment_parts.h"
#include "parse/package/content_types.h"
#include "parse/package/diagram_loading.h"
#include "parse/package/presentation_part.h"
#include "parse/package/slide_parts.h"
#include "parse/package/table_styles.h"
#include "parse/package/theme_part.h"
#include "parse/parts/package_parts.h"
#include "parse/parts/relationships.h"
#include "xml/reader.h"

namespace qp::parse {
namespace {

constexpr std::string_view kDefaultTableStylesPart = "ppt/tableStyles.xml";

// The road over `bytes`; the package's source bytes are `owned` when given, else a copy of
// `bytes` made at the end (after the part trees are gone, so the copy does not raise the peak).
Result<model::PptxPackage, PptxParseError> open_road(std::span<const uint8_t> bytes, const xml::ParseLimits& limits,
                                                     ChartTreeParser chart_parser, model::SharedBytes* owned);

}  // namespace

Result<model::PptxPackage, PptxParseError> package_open(std::span<const uint8_t> bytes,
                                                        const xml::ParseLimits& limits,
                                                        ChartTreeParser chart_parser) {
  return open_road(bytes, limits, chart_parser, nullptr);
}

Result<model::PptxPackage, PptxParseError> package_open(model::SharedBytes bytes, const xml::ParseLimits& limits,
                                                        ChartTreeParser chart_parser) {
  return open_road(bytes.view(), limits, chart_parser, &bytes);
}

namespace {

Result<model::PptxPackage, PptxParseError> open_road(std::span<const uint8_t> bytes, const xml::ParseLimits& limits,
                                                     ChartTreeParser chart_parser, model::SharedBytes* owned) {
  // 1-3: the archive, its index and the budget of this open.
  // Media parts are read through and checked like every entry, but left in the archive: their
  // content is inflated again whenever it is read. Parts that the readers below might take as
  // XML or relationships, wherever they lie, are kept.
  auto archive = opc::opc_read_archive(bytes, [](std::string_view name) {
    return name.starts_with(kMediaFolder) && !name.ends_with(".xml") && !name.ends_with(".rels");
  });
  if (!archive) return err(PptxParseError::container(std::move(archive).error()));
  std::vector<opc::PackagePart> part_list = std::move(archive).value();
  const PartMap parts = package_part_map(part_list);
  xml::ParseBudget budget(limits);

  model::PptxPackage package;
  bool connectors = false;

  // 4: every relationship part, used or not.
  auto relationships = package_read_relationships(part_list, parts, budget);
  if (!relationships) return err(std::move(relationships).error());
  package.relationships = std::move(relationships).value();
  const model::RelationshipMap& rels = package.relationships;

  // 5-6: the presentation part.
  {
    const std::string path = presentation_part_path(rels);
    auto root = package_parse_required_part(parts, path, budget);
    if (!root) return err(std::move(root).error());
    auto presentation = presentation_parse(path, *root, package_part_relationships(rels, path));
    if (!presentation) return err(std::move(presentation).error());
    package.presentation = std::move(presentation).value();
  }
  const std::span<const model::Relationship> presentation_rels =
      package_part_relationships(rels, package.presentation.partPath);

  // 7: slides, one per slide-list entry (the list names each part once). A listed part that is
  // not a slide (the presentation part itself, say) is refused: it could never be saved as one.
  for (const model::SlideReference& ref : package.presentation.slides) {
    auto slide = slide_parse(ref, parts, rels, budget);
    if (!slide) return err(std::move(slide).error());
    if (!slide->slideRoot) {
      return err(PptxParseError::invalid_relationship(package.presentation.partPath,
                                                      ref.partPath + " (not a slide part)"));
    }
    connectors = connectors || slide->hasConnector;
    if (slide->notes) package.notesParts.insert_or_assign(ref.partPath, std::move(*slide->notes));
    package.slideShapeRecords.insert_or_assign(ref.partPath, std::move(slide->sources));
    package.slides.push_back(std::move(slide->slide));
  }

  // 8: masters, listed first, then the rest of their folder.
  for (const std::string& path : package_collect_part_paths(package.presentation.masterPartPaths,
                                                            part_list, "ppt/slideMasters/")) {
    auto master = slide_master_parse(path, parts, rels, budget);
    if (!master) return err(std::move(master).error());
    connectors = connectors || master->hasConnector;
    package.masters.push_back(std::move(master->record));
  }

  // 9: layouts, master by master, then the rest of their folder.
  {
    std::vector<std::string> listed;
    for (const model::SlideMaster& m : package.masters) {
      listed.insert(listed.end(), m.layoutPartPaths.begin(), m.layoutPartPaths.end());
    }
    for (const std::string& path :
         package_collect_part_paths(std::move(listed), part_list, "ppt/slideLayouts/")) {
      auto layout = slide_layout_parse(path, parts, rels, budget);
      if (!layout) return err(std::move(layout).error());
      connectors = connectors || layout->hasConnector;
      package.layouts.push_back(std::move(layout->record));
    }
  }

  // 10: themes named by masters, then the rest of their folder.
  {
    std::vector<std::string> listed;
    for (const model::SlideMaster& m : package.masters) {
      if (m.themePartPath) listed.push_back(*m.themePartPath);
    }
    for (const std::string& path :
         package_collect_part_paths(std::move(listed), part_list, "ppt/theme/")) {
      auto theme = theme_part_parse(path, parts, rels, budget);
      if (!theme) return err(std::move(theme).error());
      package.themes.push_back(std::move(theme).value());
    }
  }

  // 11: table styles (optional part).
  {
    std::string path(relationship_target_by_type_suffix(presentation_rels, "/tableStyles")
                         .value_or(kDefaultTableStylesPart));
    if (auto styles_bytes = part_map_find(parts, path)) {
      auto root = xml::xml_parse_part(*styles_bytes, path, budget);
      if (!root) return err(std::move(root).error());
      package.tableStyles = parse_table_style_list(*root);
    }
  }

  // 12: charts, best-effort, under budgets of their own.
  package.charts = package_load_charts(
      ChartLoadInputs{parts, package.slides, package.layouts, package.masters, package.themes, rels,
                      limits},
      chart_parser);

  // 13: comments and their authors.
  {
    auto comments = package_parse_comments(parts, package.presentation.slides, rels,
                                            presentation_rels, budget);
    if (!comments) return err(std::move(comments).error());
    package.commentAuthors = std::move(comments->authors);
    package.comments = std::move(comments->comments);
    package.commentFlavor = comments->flavor;
  }

  // 14: content types (required).
  auto content_types = package_parse_content_types(parts, budget);
  if (!content_types) return err(std::move(content_types).error());

  // 15: diagram drawings, best-effort, under the open's budget.
  package.diagramDrawings = package_load_diagram_drawings(parts, package.slides, rels, budget);

  // 17 (first half): the source bytes, in which the media parts were left: their content is
  // read from there when asked for, rather than held twice (in the archive and inflated) for
  // the package's life.
  if (owned != nullptr) {
    package.sourceBytes = std::move(*owned);
  } else {
    package.sourceBytes.data = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
  }

  // 16: media, with their content types; the content types are then dropped.
  package.media = package_collect_media(part_list, *content_types, package.sourceBytes);

  // 17-19: the source, the connector flag, and the package.
  package.sourceParts = std::move(part_list);
  package.shapeElements = connectors ? model::ShapeElements::WithConnectors
                                     : model::ShapeElements::WithoutConnectors;
  package.openingCounts = model::PptxPackage::OpeningCounts{true,          budget.xml_events, budget.xml_text_bytes,
                                                                  budget.paragraphs, budget.runs,      budget.shapes,
                                                                  budget.relationships, budget.comments,
                                                                  budget.rewritten_events, budget.rewritten_text_bytes,
                                                                  budget.xml_bytes,     budget.rewritten_bytes,
                                                                  budget.prefix_bytes};
  return package;
}

}  // namespace

}  // namespace qp::parse
