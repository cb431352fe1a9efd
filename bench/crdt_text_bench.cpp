// Times the collaborative text: typing 100000 characters one at a time at the end of a text
// (one transaction each), then formatting 2000 ranges, then encoding the whole state (best of 20). Prints
// one JSON object of best-of-N milliseconds. Used by bench/crdt_text_bench.py, which runs the
// same workload on pycrdt.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_util.h"
#include "crdt/doc.h"
#include "crdt/text.h"
#include "crdt/update_encoder.h"

using qp::bench::now_ms;
using namespace qp::crdt;

namespace {

constexpr int kChars = 100000;
constexpr int kFormats = 2000;
constexpr int kEncodes = 20;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
  double best_type = 1e300, best_format = 1e300, best_encode = 1e300;
  size_t encoded = 0;
  uint64_t final_length = 0;
  for (int r = 0; r < repeats; ++r) {
    auto doc = std::move(Doc::create(1).value());
    Branch* t = doc->get_or_create_root("t", TypeRef::Text).value();
    double t0 = now_ms();
    for (int i = 0; i < kChars; ++i) {
      auto txn = doc->transact();
      char c[2] = {static_cast<char>('a' + i % 10), 0};
      check(text_insert(*txn, t, text_length(t), c).ok(), "insert");
    }
    double t1 = now_ms();
    const TextAttributes sets[] = {{{"bold", Any::boolean(true)}},
                                   {{"italic", Any::boolean(true)}},
                                   {{"bold", Any::null()}}};
    for (int i = 0; i < kFormats; ++i) {
      auto txn = doc->transact();
      uint64_t start = (static_cast<uint64_t>(i) * 7919) % (kChars - 50);
      uint64_t len = 1 + (static_cast<uint64_t>(i) * 31) % 40;
      check(text_format(*txn, t, start, len, sets[i % 3]).ok(), "format");
    }
    double t2 = now_ms();
    // Encoding takes about a millisecond: the best of several runs.
    double encode = 1e300;
    std::string whole;
    for (int k = 0; k < kEncodes; ++k) {
      double e0 = now_ms();
      whole = encode_state_as_update(*doc);
      encode = std::min(encode, now_ms() - e0);
    }
    encoded = whole.size();
    final_length = text_length(t);
    best_type = std::min(best_type, t1 - t0);
    best_format = std::min(best_format, t2 - t1);
    best_encode = std::min(best_encode, encode);
  }
  std::printf("{\"type_ms\": %.3f, \"format_ms\": %.3f, \"encode_ms\": %.3f, \"bytes\": %zu, \"length\": %llu}\n",
              best_type, best_format, best_encode, encoded, static_cast<unsigned long long>(final_length));
  return 0;
}
