// Chart parsing, chart JSON and chart geometry throughput over chart part files.
//
// Usage: chart_bench REPEATS FILE...
// Each FILE is one chart part's XML. Trees are parsed once up front; then, best of REPEATS
// passes, the time to turn every tree into its chart model, to write the chart JSON, to read
// that JSON back, and to lay every chart out in a 960 x 540 pixel frame (with labels measured at
// a fixed advance, so the time is the geometry's own), reported as one line of JSON.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "model/chart/chart_space_json.h"
#include "parse/chart/chart_space_parse.h"
#include "render/chart/chart_layout.h"
#include "style/default_theme.h"
#include "xml/reader.h"

using qp::bench::seconds_since;

namespace {

// Every character advances half the size; a one-line label of that width.
class FixedAdvanceMeasurer : public qp::render::chart::ChartTextMeasurer {
 public:
  qp::render::SceneResult<qp::render::TextBoxPrimitive> layout_text(const qp::text::TextLabelRequest& r) override {
    qp::render::TextBoxPrimitive p;
    qp::render::DisplayTextLine line;
    line.width = static_cast<float>(0.5 * r.sizePx * static_cast<double>(qp::render::chart::chart_char_count(r.text)));
    p.lines.push_back(line);
    return p;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: chart_bench REPEATS FILE...\n");
    return 2;
  }
  const int repeats = std::stoi(argv[1]);
  const qp::xml::ParseLimits limits;
  std::vector<qp::xml::XmlElement> trees;
  for (int k = 2; k < argc; ++k) {
    const auto bytes = qp::bench::read_file<std::string>(argv[k]);
    qp::xml::ParseBudget budget(limits);
    auto tree = qp::xml::xml_parse_part(bytes, argv[k], budget);
    if (tree) trees.push_back(std::move(tree.value()));
  }
  const qp::model::Theme theme = qp::style::theme_default();
  double best_parse = 1e300, best_write = 1e300, best_read = 1e300, best_geometry = 1e300;
  size_t charts = 0, bytes = 0, nodes = 0;
  for (int pass = 0; pass < repeats; ++pass) {
    std::vector<qp::model::ChartSpace> models;
    auto start = std::chrono::steady_clock::now();
    for (const auto& tree : trees) {
      if (auto chart = qp::parse::chart_parse_tree(tree, theme)) models.push_back(std::move(*chart));
    }
    best_parse = std::min(best_parse, seconds_since(start));

    std::vector<std::string> texts(models.size());
    start = std::chrono::steady_clock::now();
    for (size_t k = 0; k < models.size(); ++k) {
      qp::model::chart_space_serialize_compact(models[k], texts[k]);
    }
    best_write = std::min(best_write, seconds_since(start));

    start = std::chrono::steady_clock::now();
    for (const std::string& t : texts) {
      if (!qp::model::chart_space_from_json(t)) return 1;
    }
    best_read = std::min(best_read, seconds_since(start));

    FixedAdvanceMeasurer measurer;
    nodes = 0;
    start = std::chrono::steady_clock::now();
    for (const qp::model::ChartSpace& m : models) {
      qp::render::chart::ChartSceneSink sink;
      sink.measurer = &measurer;
      sink.nodeBudget = 100000;
      qp::render::chart::chart_build_geometry(qp::render::chart::chart_geometry_input(m),
                                              qp::render::chart::ChartBox{0, 0, 960, 540}, sink);
      nodes += sink.nodes.size();
    }
    best_geometry = std::min(best_geometry, seconds_since(start));
    charts = models.size();
    bytes = 0;
    for (const std::string& t : texts) bytes += t.size();
  }
  std::printf("{\"charts\":%zu,\"jsonBytes\":%zu,\"parseSeconds\":%.6f,\"writeSeconds\":%.6f,"
              "\"readSeconds\":%.6f,\"geometrySeconds\":%.6f,\"geometryNodes\":%zu}\n",
              charts, bytes, best_parse, best_write, best_read, best_geometry, nodes);
  return 0;
}
