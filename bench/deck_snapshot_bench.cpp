// Reading decks back: the whole-deck snapshot of every deck of the given folders, and the story
// codec on one story of 10000 paragraphs (writing it, reading it back, predicting its snapshot).
//
// Usage: deck_snapshot_bench [--best-of N] [--story-paragraphs P] DIR [DIR...]
// One line per deck, tab-separated: file name, "ok" or the error text, milliseconds of one
// snapshot (best of N, default 5), shapes per second; then the totals and the story lines
// (P paragraphs, default 10000; the story is written once, read and predicted best of N).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "bench_util.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/deck_state.h"
#include "deck/store/layout.h"
#include "deck/front/open.h"
#include "deck/store/source_shapes.h"
#include "deck/store/story.h"
#include "deck_args.h"
#include "parse/package/package_open_with_charts.h"

using namespace qp;
using qp::bench::milliseconds_since;

namespace {

// Each shape counts itself and then its whole subtree, so a shape holding two childless children
// adds three. An empty list gives 0 and ends the recursion.
size_t count_shapes(const deck::ShapeList& shapes) {
  size_t n = shapes.size();
  for (const auto& s : shapes) n += count_shapes(s.children);
  return n;
}

// Keeps the fastest of `best_of` calls, which drops passes slowed by other work on the machine.
// `f` runs again on every pass, so it must be repeatable or be called with 1. A count of 0 would
// return infinity; `read_deck_args` raises the deck count to at least 1.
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

void story_codec(int best_of, size_t kParagraphs) {
  std::vector<model::TextParagraph> paragraphs(kParagraphs);
  size_t chars = 0;
  for (size_t i = 0; i < kParagraphs; ++i) {
    model::TextRun a, b;
    a.text = "Paragraph " + std::to_string(i) + " with some text, ";
    a.properties.bold = true;
    b.text = "and a second run.";
    b.properties.fontSizePt = 18;
    // `size()` counts bytes, which equal characters here because the text is ASCII. Paragraph 0
    // adds 28 + 17 = 45.
    chars += a.text.size() + b.text.size();
    paragraphs[i].runs = {a, b};
  }
  auto doc = std::move(crdt::Doc::create(1).value());
  auto* stories = doc->get_or_create_root(deck::kRootStories, crdt::TypeRef::Map).value();
  // One pass only, because the lambda changes `doc`: a second would find story "s" already there.
  // The transaction ends inside the lambda, so its closing is part of the time.
  double write = best_ms(1, [&] {
    auto txn = doc->transact();
    (void)deck::story_write_text_body(*txn, stories, "s", paragraphs, nullptr);
  });
  // Looked up only after the write, which creates the story, and outside the timed read.
  const crdt::Branch* text = deck::deck_story_text(*doc, "s").value();
  double read = best_ms(best_of, [&] { (void)deck::story_read_snapshot(text, "s"); });
  // Works from the model paragraphs alone and never touches `doc`, so it can be compared with the
  // read above.
  double predict = best_ms(best_of, [&] { (void)deck::story_snapshot_from_text_body("s", paragraphs, nullptr); });
  // Milliseconds to a rate per second: 10000 paragraphs in 50 ms give 200000.
  auto per_s = [&](double ms) { return kParagraphs / (ms / 1000.0); };
  std::printf("story write\t%zu paragraphs, %zu chars\t%.3f ms\t%.0f paragraphs/s\n", kParagraphs, chars, write, per_s(write));
  std::printf("story read\t%zu paragraphs\t%.3f ms\t%.0f paragraphs/s\n", kParagraphs, read, per_s(read));
  std::printf("story predict\t%zu paragraphs\t%.3f ms\t%.0f paragraphs/s\n", kParagraphs, predict, per_s(predict));
}

}  // namespace

int main(int argc, char** argv) {
  size_t story_paragraphs = 10000;
  // Keeps the program name in front because `read_deck_args` starts at index 1. The story option
  // has to be taken out first, since that reader treats unknown words as paths.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--story-paragraphs" && i + 1 < argc) {
      story_paragraphs = std::strtoull(argv[++i], nullptr, 10);
    } else {
      rest.push_back(argv[i]);
    }
  }
  const auto args = qp::bench::read_deck_args(static_cast<int>(rest.size()), rest.data(), "deck_snapshot_bench", 5);
  if (!args) return 2;
  double total_ms = 0;
  size_t total_shapes = 0;
  for (const auto& path : args->decks) {
    const auto bytes = qp::bench::read_file<std::vector<uint8_t>>(path);
    auto pkg = parse::pptx_package_open(bytes, xml::ParseLimits{});
    if (!pkg) {
      // A deck that fails to open adds no time or shapes to the totals, though the final deck
      // count includes it.
      std::printf("%s\t%s\t0\t0\n", path.filename().c_str(), pkg.error().message().c_str());
      continue;
    }
    auto deck = deck::deck_open_from_package(std::move(*pkg), "bench", 1);
    if (!deck) {
      std::printf("%s\t%s\t0\t0\n", path.filename().c_str(), deck.error().message().c_str());
      continue;
    }
    size_t shapes = 0;
    std::string status = "ok";
    double ms = best_ms(args->best_of, [&] {
      auto snap = deck::deck_snapshot(*(*deck)->doc, *deck::deck_source(**deck));
      if (!snap) {
        status = snap.error().message();
        return;
      }
      // Reset on every pass; otherwise five passes over 10 shapes would report 50. The counting
      // walk falls within the timed step.
      shapes = 0;
      for (const auto& s : snap->slides) shapes += count_shapes(s.shapes);
    });
    total_ms += ms;
    total_shapes += shapes;
    std::printf("%s\t%s\t%.3f\t%.0f shapes/s\n", path.filename().c_str(), status.c_str(), ms, shapes / (ms / 1000.0));
  }
  std::printf("total\t%zu decks, %zu shapes\t%.3f\t%.0f shapes/s\n", args->decks.size(), total_shapes, total_ms,
              total_shapes / (total_ms / 1000.0));
  story_codec(args->best_of, story_paragraphs);
  return 0;
}
