// Editing a live deck: typing characters one at a time into a story (one local edit each, as a
// user types) and moving a shape many times.
//
// Usage: deck_edit_bench [CHARS] [MOVES]   (defaults 10000 and 1000)
// Prints the total milliseconds and the rate of each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_util.h"
#include "deck/front/open.h"
#include "deck/front/shape_edit.h"
#include "deck/front/text_edit.h"

using namespace qp;
using qp::bench::milliseconds_since;

namespace {

// One slide with one text box, opened as a deck.
model::PptxPackage one_text_box() {
  model::PptxPackage p;
  p.presentation.slides.push_back(model::SlideReference{256, "rId2", "/ppt/slides/slide1.xml"});
  model::Slide slide;
  slide.partPath = "/ppt/slides/slide1.xml";
  model::Shape box;
  box.common.id = 2;
  box.common.name = "Text";
  box.common.transform.width = 1000;
  box.common.transform.height = 1000;
  box.hasPresetGeometry = true;
  box.text = model::TextBody{};
  box.text->paragraphs.resize(1);
  slide.shapes.push_back(model::ShapeNode(std::move(box)));
  p.slides.push_back(std::move(slide));
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t chars = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
  const size_t moves = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
  auto deck = deck::deck_open_from_package(one_text_box(), "bench", 1);
  if (!deck) {
    std::fprintf(stderr, "%s\n", deck.error().message().c_str());
    return 1;
  }
  const char* story = "story:slide:0:256:shape:0:0";
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < chars; ++i) {
    const char c[2] = {static_cast<char>('a' + i % 26), 0};
    auto e = deck::deck_insert_text(**deck, deck::EditOrigin::Local, story, static_cast<uint32_t>(i), c, {});
    if (!e) {
      std::fprintf(stderr, "%s\n", e.error().message().c_str());
      return 1;
    }
  }
  double typing = milliseconds_since(start);
  std::printf("typing\t%zu characters\t%.3f ms\t%.0f characters/s\n", chars, typing, chars / (typing / 1000.0));
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < moves; ++i) {
    int64_t x = static_cast<int64_t>(i);
    auto e = deck::deck_set_shape_rect(**deck, deck::EditOrigin::Local, "slide:0:256", "slide:0:256:shape:0",
                                       {x, x, 1000, 1000});
    if (!e) {
      std::fprintf(stderr, "%s\n", e.error().message().c_str());
      return 1;
    }
  }
  double moving = milliseconds_since(start);
  std::printf("moves\t%zu moves\t%.3f ms\t%.0f moves/s\n", moves, moving, moves / (moving / 1000.0));
  return 0;
}
