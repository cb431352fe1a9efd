// Chart parts: every chart that a graphic frame of a slide, layout or master references, parsed
// under the theme in force where it is shown. Best-effort: a chart that cannot be found, read or
// parsed is left out and never fails the open.
//
// Each chart part is read under a budget of its own that shares only the event count with the
// open: every chart may use the full byte, text, depth and attribute limits, while the events of
// all chart parses together stay within the open's event limit. The chart parser itself lives
// above this folder and is handed in.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/chart/chart_space.h"
#include "model/package.h"
#include "parse/parts/package_parts.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

// Parses the element tree of a chart part under the theme in force; none when it holds no
// chart the parser knows. Must not fail otherwise.
using ChartTreeParser = std::optional<model::ChartSpace> (*)(const xml::XmlElement& root,
                                                                 const model::Theme& theme);

// A graphic frame's chart: the part that holds the frame and the relationship identifier.
struct ChartReference {
  std::string sourcePath;
  std::string relationshipId;
};

// Appends a reference for every chart frame of `shapes`, in document order, a group's members
// before its next sibling.
void collect_chart_references(const std::vector<model::ShapeNode>& shapes,
                              const std::string& source_path, std::vector<ChartReference>& out);

struct ChartLoadInputs {
  const PartMap& parts;
  std::span<const model::Slide> slides;
  std::span<const model::SlideLayout> layouts;
  std::span<const model::SlideMaster> masters;
  std::span<const model::ThemePart> themes;
  const model::RelationshipMap& relationships;
  const xml::ParseLimits& limits;
};

// The charts of slides, then layouts, then masters; one per (chart part, theme part) pair.
// Without a parser, no chart is loaded.
std::vector<model::ChartPart> package_load_charts(const ChartLoadInputs& inputs,
                                                  ChartTreeParser parser);

}  // namespace qp::parse
