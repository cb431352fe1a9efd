// Typing into a long formatted text: a story of N paragraphs, each a plain run, a bold run and a
// line break, then keystrokes at random places, each plain or bold (so that the marks an
// insertion writes to keep its formatting land all over the text). Prints one JSON object: the
// paragraphs, the keystrokes and the milliseconds they took. Run under callgrind (collecting
// type_keys) with a small and a large N to compare the cost of a keystroke.
// Usage: crdt_story_bench [paragraphs=5000] [keystrokes=250]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench_util.h"
#include "crdt/doc.h"
#include "crdt/text.h"

using qp::bench::now_ms;
using namespace qp::crdt;

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
}

// The keystrokes alone, apart for a profiler to collect (callgrind's --toggle-collect).
[[gnu::noinline]] void type_keys(Doc& doc, Branch* t, int keystrokes, const TextAttributes& plain,
                                 const TextAttributes& bold) {
  std::mt19937 rng(88);
  for (int k = 0; k < keystrokes; ++k) {
    auto txn = doc.transact();
    const uint64_t at = rng() % (text_length(t) + 1);
    check(text_insert(*txn, t, at, "x", rng() % 2 ? &bold : &plain).ok(), "keystroke");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int paragraphs = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int keystrokes = argc > 2 ? std::atoi(argv[2]) : 250;
  auto doc = std::move(Doc::create(1).value());
  Branch* t = doc->get_or_create_root("t", TypeRef::Text).value();
  const TextAttributes plain{{"bold", Any::null()}};
  const TextAttributes bold{{"bold", Any::boolean(true)}};
  {
    auto txn = doc->transact();
    for (int p = 0; p < paragraphs; ++p) {
      check(text_insert(*txn, t, text_length(t), "plain words ", &plain).ok(), "insert");
      check(text_insert(*txn, t, text_length(t), "bold words", &bold).ok(), "insert");
      check(text_insert(*txn, t, text_length(t), "\n", &plain).ok(), "insert");
    }
  }
  const double t0 = now_ms();
  type_keys(*doc, t, keystrokes, plain, bold);
  const double t1 = now_ms();
  std::printf("{\"paragraphs\": %d, \"keystrokes\": %d, \"ms\": %.3f, \"length\": %llu}\n", paragraphs, keystrokes,
              t1 - t0, static_cast<unsigned long long>(text_length(t)));
  return 0;
}
