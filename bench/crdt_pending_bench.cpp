// Times updates to a collaborative document that holds many structs waiting for missing
// updates. For each pending size P (structs of P clients, each missing its client's first
// clock), it applies a run of small updates of one peer that unblock nothing (a character typed
// into a root text each), then 500 updates that each unblock one parked struct, and prints the mean
// microseconds per update of both runs, the milliseconds of parking the P structs in one update,
// and of encoding the whole state and a diff. Flat columns across P mean an update costs what
// it brings and unblocks, not what waits.
//
//   crdt_pending_bench [--updates N] [P ...]    (default sizes: 0 1000 10000 65536)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "crdt/apply_update.h"
#include "crdt/doc.h"
#include "crdt/text.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"
#include "../tests/cpp/crdt/crdt_updates.h"

using qp::bench::now_ms;
using namespace qp::crdt;

namespace {

constexpr uint64_t kFirstParked = 1000000;
constexpr uint64_t kUnblocked = 500;

bool apply_bytes(Doc& doc, const std::string& bytes) {
  auto decoded = decode_update(bytes);
  if (!decoded) return false;
  auto txn = doc.transact("remote");
  return apply_update(*txn, std::move(*decoded)).ok();
}

}  // namespace

int main(int argc, char** argv) {
  int updates = 2000;
  std::vector<uint64_t> sizes;
  for (int k = 1; k < argc; ++k) {
    if (!std::strcmp(argv[k], "--updates") && k + 1 < argc) {
      updates = std::atoi(argv[++k]);
    } else if (argv[k][0] >= '0' && argv[k][0] <= '9') {
      sizes.push_back(std::strtoull(argv[k], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: crdt_pending_bench [--updates N] [P ...]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {0, 1000, 10000, 65536};

  // The peer's typing, one update per character, made once.
  std::vector<std::string> typing;
  {
    auto peer = std::move(Doc::create(5).value());
    Branch* t = *peer->get_or_create_root("t", TypeRef::Text);
    for (int i = 0; i < updates; ++i) {
      StateVector before = store_state_vector(peer->store());
      auto txn = peer->transact();
      (void)text_insert(*txn, t, 0, "x");
      txn->commit();
      typing.push_back(encode_state_as_update(*peer, before));
    }
  }

  std::printf("%10s %12s %14s %16s %14s %10s\n", "pending", "park ms", "typing us/upd", "unblock us/upd", "state ms",
              "diff ms");
  for (uint64_t p : sizes) {
    auto doc = std::move(Doc::create(1).value());
    doc->set_max_pending_structs(p + 1);
    double t0 = now_ms();
    if (p > 0 && !apply_bytes(*doc, qp::crdt::test::gc_per_client(kFirstParked, p, 1))) {
      std::fprintf(stderr, "parking %llu structs failed\n", static_cast<unsigned long long>(p));
      return 1;
    }
    double park = now_ms() - t0;

    t0 = now_ms();
    for (const std::string& u : typing) apply_bytes(*doc, u);
    double typing_us = (now_ms() - t0) * 1000.0 / static_cast<double>(typing.size());

    // Each update brings the missing first clock of one parked client. The same number for
    // every size: each unblocked client joins the state vector, which transactions copy.
    uint64_t n = std::min<uint64_t>(p, kUnblocked);
    std::vector<std::string> unblocking;
    for (uint64_t c = 0; c < n; ++c) unblocking.push_back(qp::crdt::test::gc_per_client(kFirstParked + c, 1, 0));
    t0 = now_ms();
    for (const std::string& u : unblocking) apply_bytes(*doc, u);
    double unblock_us = n ? (now_ms() - t0) * 1000.0 / static_cast<double>(n) : 0.0;

    t0 = now_ms();
    std::string whole = encode_state_as_update(*doc);
    double state = now_ms() - t0;
    t0 = now_ms();
    std::string diff = encode_state_as_update(*doc, store_state_vector(doc->store()));
    double diff_ms = now_ms() - t0;
    std::printf("%10llu %12.2f %14.2f %16.2f %14.2f %10.2f\n", static_cast<unsigned long long>(p), park, typing_us,
                unblock_us, state, diff_ms);
  }
  return 0;
}
