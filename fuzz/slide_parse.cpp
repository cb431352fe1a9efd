// Fuzzes the reading of a slide part: the bytes are read as XML under the default limits of an
// open (and again under small shape, paragraph and run budgets), then the common slide data
// (background and the shape-tree walk with its text bodies, tables and group fills) and the
// source records of the same tree are built. Neither may crash, recurse without bound or use
// memory out of proportion to the input; and wherever the model walk succeeds, the source
// records must line up with its nodes at every level (same count, same ids, a group's members
// beside a group's members).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_target.h"
#include "model/relationship.h"
#include "model/shape_tree.h"
#include "model/source_records.h"
#include "parse/shapes/shape_sources.h"
#include "parse/shapes/shape_tree_parse.h"
#include "xml/limits.h"
#include "xml/reader.h"

namespace fuzz_slide_parse {

namespace {

using namespace qp;

std::vector<model::Relationship> slide_relationships() {
  auto internal = [](const char* id, const char* type, const char* target, const char* path) {
    model::Relationship r;
    r.id = id;
    r.relationshipType = std::string("http://schemas.openxmlformats.org/officeDocument/2006/"
                                     "relationships/") + type;
    r.target = target;
    r.resolvedTarget = path;
    return r;
  };
  std::vector<model::Relationship> rels;
  rels.push_back(internal("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml",
                          "ppt/slideLayouts/slideLayout1.xml"));
  rels.push_back(internal("rId2", "image", "../media/image1.png", "ppt/media/image1.png"));
  rels.push_back(internal("rId3", "chart", "../charts/chart1.xml", "ppt/charts/chart1.xml"));
  rels.push_back(internal("rId4", "diagramData", "../diagrams/data1.xml",
                          "ppt/diagrams/data1.xml"));
  model::Relationship link;
  link.id = "rId5";
  link.relationshipType =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
  link.target = "https://example.com/";
  link.targetMode = model::TargetMode::External;
  rels.push_back(std::move(link));
  return rels;
}

// Walks the model nodes and their records side by side with an explicit stack.
void check_aligned(const std::vector<model::ShapeNode>& nodes,
                   const std::vector<model::ShapeSourceRecord>& records) {
  std::vector<std::pair<const std::vector<model::ShapeNode>*,
                        const std::vector<model::ShapeSourceRecord>*>>
      stack{{&nodes, &records}};
  while (!stack.empty()) {
    const auto level = stack.back();
    stack.pop_back();
    const auto& ns = *level.first;
    const auto& rs = *level.second;
    if (ns.size() != rs.size()) std::abort();
    for (size_t i = 0; i < ns.size(); ++i) {
      if (ns[i].common().id != rs[i].id) std::abort();
      if (const model::GroupShape* g = ns[i].group()) {
        stack.emplace_back(&g->children, &rs[i].children);
      } else if (!rs[i].children.empty()) {
        std::abort();
      }
    }
  }
}

// Reads the part under `limits`; checks alignment when the model walk succeeds.
void parse_part(std::string_view bytes, const xml::ParseLimits& limits,
                const std::vector<model::Relationship>& rels) {
  xml::ParseBudget budget(limits);
  constexpr std::string_view part = "ppt/slides/slide1.xml";
  auto root = xml::xml_parse_part(bytes, part, budget);
  if (!root.ok()) {
    if (root.error().message().empty()) std::abort();
    return;
  }
  auto content = parse::parse_common_slide_data(root.value(), rels, part, budget);
  const model::SlideSourceRecords sources = parse::drawing_collect_slide_sources(root.value(), rels);
  if (!content.ok()) {
    if (content.error().message().empty()) std::abort();
    return;
  }
  check_aligned(content->shapes, sources.shapes);
}

}  // namespace

QP_FUZZ_TARGET(slide_parse) {
  static const std::vector<model::Relationship> rels = slide_relationships();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The default limits of an open, then small shape, paragraph and run budgets that make the
  // walk stop part-way.
  const xml::ParseLimits defaults;
  parse_part(bytes, defaults, rels);
  xml::ParseLimits tight;
  tight.max_shapes = 4;
  tight.max_paragraphs = 3;
  tight.max_runs = 5;
  parse_part(bytes, tight, rels);
  return 0;
}

}  // namespace fuzz_slide_parse
