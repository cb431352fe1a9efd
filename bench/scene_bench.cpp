// Laying slides out: the display list of every slide of every deck of the given folders, from
// the render snapshot to the JSON text, and the metafile players on one large generated EMF.
//
// Usage: scene_bench [--best-of N] DIR [DIR...]
// One line per deck, tab-separated: file name, "ok" or the error text, slides, milliseconds of
// laying out all its slides (best of N, default 5), milliseconds of writing their JSON, JSON
// bytes; then the totals and one line for the metafile (figures, shapes, milliseconds).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "bench_util.h"
#include "deck/store/deck_snapshot.h"
#include "deck/front/open.h"
#include "deck/store/deck_state.h"
#include "deck/store/source_shapes.h"
#include "deck_args.h"
#include "parse/package/package_open_with_charts.h"
#include "render/metafile/metafile.h"
#include "render/scene.h"
#include "xml/limits.h"

using namespace qp;
using qp::bench::milliseconds_since;

namespace {

template <class F>
double best_ms(int best_of, F&& f) {
  double best = std::numeric_limits<double>::infinity();
  for (int r = 0; r < best_of; ++r) {
    auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, milliseconds_since(start));
  }
  return best;
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An EMF of `n` rectangles and ellipses with a pen and brush change every tenth record.
std::vector<uint8_t> big_emf(uint32_t n) {
  std::vector<uint8_t> b;
  for (uint32_t v : {1u, 88u, 0u, 0u, 9999u, 9999u, 0u, 0u, 0u, 0u, 0x464D4520u, 0x10000u, 0u, 0u, 4u, 0u, 0u,
                     0u, 0u, 0u, 0u, 0u}) {
    put32(b, v);
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (i % 10 == 0) {
      for (uint32_t v : {39u, 24u, 1u, 0u, i * 2654435761u & 0xFFFFFFu, 0u}) put32(b, v);
      for (uint32_t v : {37u, 12u, 1u}) put32(b, v);
    }
    const uint32_t x = (i * 37) % 9000, y = (i * 53) % 9000;
    for (uint32_t v : {i % 2 ? 42u : 43u, 24u, x, y, x + 500, y + 300}) put32(b, v);
  }
  for (uint32_t v : {14u, 20u, 0u, 0u, 20u}) put32(b, v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = qp::bench::read_deck_args(argc, argv, "scene_bench", 5);
  if (!args) return 2;
  double total_layout = 0, total_json = 0;
  size_t total_slides = 0, total_bytes = 0;
  for (const auto& path : args->decks) {
    const auto bytes = qp::bench::read_file<std::vector<uint8_t>>(path);
    const std::string name = path.filename().string();
    auto package = parse::pptx_package_open(bytes, xml::ParseLimits{});
    if (!package) {
      std::printf("%s\t%s\n", name.c_str(), package.error().message().c_str());
      continue;
    }
    auto deck = deck::deck_open_from_package(std::move(*package), "bench", 1);
    if (!deck) {
      std::printf("%s\t%s\n", name.c_str(), deck.error().message().c_str());
      continue;
    }
    const model::PptxPackage& source = *deck::deck_source(**deck);
    std::vector<deck::RenderSnapshot> snapshots;
    for (size_t i = 0; i < source.slides.size(); ++i) {
      auto snap = deck::deck_snapshot_for_render(*(*deck)->doc, source, i);
      if (snap) snapshots.push_back(std::move(*snap));
    }
    std::vector<render::DisplayList> lists(snapshots.size());
    std::string error;
    const double layout = best_ms(args->best_of, [&] {
      for (size_t i = 0; i < snapshots.size(); ++i) {
        auto list = render::render_slide_display_list(render::SceneEngine{}, source, snapshots[i]);
        if (list) {
          lists[i] = std::move(*list);
        } else {
          error = list.error().message();
        }
      }
    });
    size_t json_bytes = 0;
    const double json = best_ms(args->best_of, [&] {
      json_bytes = 0;
      for (const auto& list : lists) json_bytes += list.serialize_view().size();
    });
    std::printf("%s\t%s\t%zu\t%.3f\t%.3f\t%zu\n", name.c_str(), error.empty() ? "ok" : error.c_str(),
                snapshots.size(), layout, json, json_bytes);
    total_layout += layout, total_json += json, total_slides += snapshots.size(), total_bytes += json_bytes;
  }
  std::printf("total\tok\t%zu\t%.3f\t%.3f\t%zu\n", total_slides, total_layout, total_json, total_bytes);

  const std::vector<uint8_t> emf = big_emf(4000);
  size_t shapes = 0;
  const double play = best_ms(args->best_of, [&] {
    auto converted = render::metafile_to_shapes(emf);
    shapes = converted ? converted->size() : 0;
  });
  std::printf("metafile\t4000 figures\t%zu shapes\t%.3f\n", shapes, play);
  return 0;
}
