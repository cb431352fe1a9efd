// Times the collaborative document on one update file: decode and apply it to a fresh
// document (load), encode the whole state, apply that encoding to another fresh document, and
// encode the diff beyond a state vector that lacks the last half of every client's clocks.
// Documents are freed after each run, outside the timed steps. Prints one JSON object with the
// milliseconds of every run (the first is the cold one) and the peak resident memory, in MB,
// before the first run and at the end. Used by bench/crdt_bench.py.
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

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

double peak_rss_mb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string json_list(const std::vector<double>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%.3f", i ? "," : "", v[i]);
    out += buf;
  }
  return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: crdt_bench UPDATE_FILE [REPEATS]\n");
    return 2;
  }
  const auto update = qp::bench::read_file<std::string>(argv[1]);
  int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  double base_rss = peak_rss_mb();
  std::vector<double> load_ms, encode_ms, apply_ms, diff_ms;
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
    load_ms.push_back(t1 - t0);
    encode_ms.push_back(t2 - t1);
    apply_ms.push_back(t3 - t2);
    diff_ms.push_back(t5 - t4);
  }
  std::printf("{\"load_ms\":%s,\"encode_ms\":%s,\"apply_ms\":%s,\"diff_ms\":%s,\"base_rss_mb\":%.1f,\"peak_rss_mb\":%.1f}\n",
              json_list(load_ms).c_str(), json_list(encode_ms).c_str(), json_list(apply_ms).c_str(),
              json_list(diff_ms).c_str(), base_rss, peak_rss_mb());
  return 0;
}
