// Fuzzes decoding and applying collaboration updates: the input is split at its first 0xFF
// 0xFF pair into two updates applied in turn (so pending structs meet later updates); each
// decoded update is re-encoded, applied to a fresh document (whose pending cap is small), the
// store's invariants are checked, the document's whole state and state vector must decode
// again and the state's size bound must hold; finally every recorded undo step runs.
// An update that is refused must change nothing: content, state vector, delete set and
// pending data are compared before and after. Reading an update's outline must refuse exactly
// what decoding refuses, at the same place, and hold what the decoded update's outline holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_target.h"
#include "crdt/apply_update.h"
#include "crdt/doc.h"
#include "crdt/update_decoder.h"
#include "crdt/undo_manager.h"
#include "crdt/update_encoder.h"
#include "../tests/cpp/crdt/crdt_describe.h"

namespace fuzz_crdt_update {

using namespace qp::crdt;

QP_FUZZ_TARGET(crdt_update) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find("\xFF\xFF");
  std::string_view parts[2] = {input.substr(0, cut), cut == std::string_view::npos ? std::string_view() : input.substr(cut + 2)};
  auto doc = std::move(Doc::create(1).value());
  // A small cap on what waits for missing updates, so that refusals over it (and their
  // roll-back of the pending store) are reached too.
  doc->set_max_pending_structs(16);
  // Texts named "t" are typed up front, so remote changes to them run the clean-up of marks
  // over hostile content; an undo manager records the document's own clean-up transactions.
  (void)doc->get_or_create_root("t", TypeRef::Text);
  auto um = UndoManager::create(*doc);
  um->add_to_scope(*doc->get_or_create_root("t", TypeRef::Text));
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    auto decoded = decode_update(part);
    auto outline = outline_update(part);
    if (decoded.ok() != outline.ok()) std::abort();
    if (!decoded) {
      if (decoded.error().status != outline.error().status || decoded.error().offset != outline.error().offset) {
        std::abort();
      }
      continue;
    }
    const UpdateOutline from_decoded = update_outline(*decoded);
    if (from_decoded.named.size() != outline->named.size() || from_decoded.runs.size() != outline->runs.size()) {
      std::abort();
    }
    for (size_t i = 0; i < outline->named.size(); ++i) {
      const auto& a = outline->named[i];
      const auto& b = from_decoded.named[i];
      if (a.client != b.client || a.end != b.end || a.referenced != b.referenced) std::abort();
    }
    // The runs and deletions too: deciding whether an update waits reads either outline.
    for (size_t i = 0; i < outline->runs.size(); ++i) {
      const auto& a = outline->runs[i];
      const auto& b = from_decoded.runs[i];
      if (a.client != b.client || a.structs != b.structs || a.skips != b.skips) std::abort();
      if (a.structs > 0 && (a.clock != b.clock || a.end != b.end)) std::abort();
    }
    std::vector<std::pair<uint64_t, std::vector<DeleteRange>>> deletions[2];
    for (const auto& [client, ranges] : outline->delete_set.clients) deletions[0].emplace_back(client, ranges);
    for (const auto& [client, ranges] : from_decoded.delete_set.clients) deletions[1].emplace_back(client, ranges);
    if (deletions[0] != deletions[1]) std::abort();
    std::string again = encode_update(*decoded);
    if (!decode_update(again)) std::abort();  // our own encoding must read back
    std::string before = qp::crdt::test::describe_doc(*doc);
    auto txn = doc->transact("fuzz");
    auto applied = apply_update(*txn, std::move(*decoded));
    txn->commit();
    if (!applied && qp::crdt::test::describe_doc(*doc) != before) std::abort();
    if (!store_check_invariants(doc->store()).empty()) std::abort();
    // Whatever was accepted, every peer can read back: the whole state and the state vector;
    // and the state's size bound holds.
    std::string state = encode_state_as_update(*doc);
    if (!decode_update(state)) std::abort();
    if (auto bound = state_update_size_bound(doc->store()); bound && state.size() > *bound) std::abort();
    if (!decode_state_vector(encode_state_vector(*doc))) std::abort();
    (void)has_pending(*doc);
  }
  // Undoing what was recorded must keep the store whole.
  while (um->can_undo()) {
    if (!um->undo()) std::abort();
    if (!store_check_invariants(doc->store()).empty()) std::abort();
    if (auto bound = state_update_size_bound(doc->store()); bound && encode_state_as_update(*doc).size() > *bound) {
      std::abort();
    }
  }
  return 0;
}

}  // namespace fuzz_crdt_update
