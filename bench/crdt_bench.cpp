// Times the collaborative document on one update file: decode and apply it to a fresh
// document (load), encode the whole state, apply that encoding to another fresh document, and
// encode the diff beyond a state vector that lacks the last half of every client's clocks.
// Prints one JSON object of best-of-N milliseconds. Used by bench/crdt_bench.py.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_util.h"
#include "crdt/apply_update.h"
#include "crdt/doc.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"

using qp::bench::now_ms;
using namespace qp::crdt;

namespace {

std::unique_ptr<Doc> load(const std::string& bytes) {
  auto doc = std::move(Doc::create(1).value());
  auto decoded = decode_update(bytes);
  if (!decoded) {
    std::fprintf(stderr, "decode failed: %s\n", decoded.error().message().c_str());
    std::exit(1);
  }
  auto txn = doc->transact();
  (void)apply_update(*txn, std::move(*decoded));
  return doc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: crdt_bench UPDATE_FILE [REPEATS]\n");
    return 2;
  }
  const auto update = qp::bench::read_file<std::string>(argv[1]);
  int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  double best_load = 1e300, best_encode = 1e300, best_apply = 1e300, best_diff = 1e300;
  size_t encoded_size = 0;
  for (int r = 0; r < repeats; ++r) {
    double t0 = now_ms();
    auto doc = load(update);
    double t1 = now_ms();
    std::string whole = encode_state_as_update(*doc);
    double t2 = now_ms();
    auto copy = load(whole);
    double t3 = now_ms();
    StateVector half = store_state_vector(doc->store());
    for (auto& [client, clock] : half) clock /= 2;
    double t4 = now_ms();
    std::string diff = encode_state_as_update(*doc, half);
    double t5 = now_ms();
    encoded_size = whole.size() + diff.size() * 0;
    best_load = std::min(best_load, t1 - t0);
    best_encode = std::min(best_encode, t2 - t1);
    best_apply = std::min(best_apply, t3 - t2);
    best_diff = std::min(best_diff, t5 - t4);
  }
  std::printf("{\"load_ms\":%.3f,\"encode_ms\":%.3f,\"apply_ms\":%.3f,\"diff_ms\":%.3f,\"encoded_bytes\":%zu}\n",
              best_load, best_encode, best_apply, best_diff, encoded_size);
  return 0;
}
