// Text layout throughput: a generated text body of Latin paragraphs laid out in a fixed box
// with one registered face, uncached (shaping cache warm) and served by the layout cache.
//
// Usage: text_layout_bench FONT_FILE [PARAGRAPHS] [REPEATS]
// Prints one line of JSON: best-of-REPEATS milliseconds for the body preparation, an uncached
// layout and a cached one, with the line count.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "text/paragraph_layout.h"
#include "text/text_body_layout.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: text_layout_bench FONT_FILE [PARAGRAPHS] [REPEATS]\n");
    return 2;
  }
  const int paragraphs = argc > 2 ? std::stoi(argv[2]) : 200;
  const int repeats = argc > 3 ? std::stoi(argv[3]) : 5;
  const auto font = qp::bench::read_file<std::vector<uint8_t>>(argv[1]);
  qp::text::FontStore store(1);
  if (!store.register_font("Calibri", font, false, false)) {
    std::fprintf(stderr, "the font was refused\n");
    return 1;
  }
  const std::string sentence =
      "Slides are rendered again and again with the same text, and laying out a body means shaping every "
      "cluster and fitting every line. ";
  std::vector<qp::text::SceneParagraph> scene(static_cast<size_t>(paragraphs));
  for (int i = 0; i < paragraphs; ++i) {
    qp::text::SceneRun run;
    run.text = sentence + std::to_string(i) + " " + sentence;
    run.style.font_size_pt = 14;
    scene[static_cast<size_t>(i)].runs.push_back(std::move(run));
  }
  qp::model::TextBody own;
  qp::text::TextBodySources sources;
  sources.own_body = &own;
  qp::text::FontSubstitutionLog log;
  const qp::text::LayoutBox box{10, 10, 600, 400};

  double best_body = 1e300, best_cold = 1e300, best_cached = 1e300;
  size_t lines = 0;
  for (int pass = 0; pass < repeats; ++pass) {
    auto start = std::chrono::steady_clock::now();
    auto body = qp::text::layout_text_body(store, nullptr, scene, sources, log);
    best_body = std::min(best_body, qp::bench::milliseconds_since(start));
    if (!body) return 1;
    start = std::chrono::steady_clock::now();
    auto cold = qp::text::layout_paragraphs(store, *body, box, false, true, 1.0f);
    best_cold = std::min(best_cold, qp::bench::milliseconds_since(start));
    if (!cold) return 1;
    lines = cold->lines.size();
    (void)qp::text::layout_paragraph_cached(store, *body, box, false, true, 1.0f);
    start = std::chrono::steady_clock::now();
    auto hit = qp::text::layout_paragraph_cached(store, *body, box, false, true, 1.0f);
    best_cached = std::min(best_cached, qp::bench::milliseconds_since(start));
    if (!hit) return 1;
  }
  std::printf("{\"paragraphs\":%d,\"lines\":%zu,\"bodyMs\":%.3f,\"layoutMs\":%.3f,\"cachedMs\":%.3f}\n", paragraphs,
              lines, best_body, best_cold, best_cached);
  return 0;
}
