// Saving a deck after one text edit: "Edited " typed at the start of the first text shape of the
// first slide that has one, then the save of the changed deck (the deck's snapshot, the save
// model, the part synchroniser and the package writer), per deck of the given folders. The
// baseline snapshot of the source package is taken once, before timing, as the deck's save keeps
// it beside the deck.
//
// Usage: save_edited [--best-of N] DIR [DIR...]
// One line per deck, tab-separated: file name, "ok", "no text" (nothing to edit) or the error
// text, milliseconds (best of N); then the totals.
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
#include "deck/front/text_edit.h"
#include "deck_args.h"
#include "parse/package/package_open_with_charts.h"
#include "save/part_sync.h"

using namespace qp;
using qp::bench::milliseconds_since;

namespace {

struct Outcome {
  std::string status;
  double ms = 0;
};

Outcome save_after_edit(const std::vector<uint8_t>& bytes, int best_of) {
  auto pkg = parse::pptx_package_open(bytes, xml::ParseLimits{});
  if (!pkg) return {pkg.error().message()};
  auto deck = deck::deck_open_from_package(*pkg, "bench", 1);
  if (!deck) return {deck.error().message()};
  auto fresh = deck::deck_open_from_package(std::move(*pkg), "bench", 2);
  if (!fresh) return {fresh.error().message()};
  auto baseline = deck::deck_snapshot(*(*fresh)->doc, *deck::deck_source(**fresh));
  if (!baseline) return {baseline.error().message()};

  const deck::ShapeSnapshot* target = nullptr;
  for (const deck::SlideSnapshot& slide : baseline->slides) {
    for (const deck::ShapeSnapshot& shape : slide.shapes) {
      if (shape.kind == deck::ShapeKind::Shape && !shape.textStories.empty()) {
        target = &shape;
        break;
      }
    }
    if (target) break;
  }
  if (!target) return {"no text"};
  auto typed = deck::deck_insert_text(**deck, deck::EditOrigin::Local, target->textStories.front().id, 0, "Edited ", {});
  if (!typed) return {typed.error().message()};

  const deck::DeckState& d = **deck;
  Outcome out{"ok", std::numeric_limits<double>::infinity()};
  for (int r = 0; r < best_of; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto current = deck::deck_snapshot(*d.doc, *deck::deck_source(d));
    if (!current) return {current.error().message()};
    auto saved = save::save_changed_deck(*current, *baseline, *deck::deck_source(d));
    if (!saved) return {saved.error().message()};
    out.ms = std::min(out.ms, milliseconds_since(start));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = qp::bench::read_deck_args(argc, argv, "save_edited", 1);
  if (!args) return 2;
  size_t ok = 0;
  double total_ms = 0;
  for (const auto& path : args->decks) {
    const auto bytes = qp::bench::read_file<std::vector<uint8_t>>(path);
    Outcome o = save_after_edit(bytes, args->best_of);
    if (o.status == "ok") {
      ++ok;
      total_ms += o.ms;
    }
    std::printf("%s\t%s\t%.3f\n", path.filename().c_str(), o.status.c_str(), o.ms);
  }
  std::printf("total\t%zu decks, %zu saved\t%.3f\n", args->decks.size(), ok, total_ms);
  return 0;
}
