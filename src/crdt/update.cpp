/*
 * Summarises what an update names and trims a decoded struct from the left. For a decoded update,
 * a run is appended per client, its structs pass through outline_add_block into note, and the
 * deletions follow once the delete set is in place. The named table, its optional map and the two
 * recent indexes are shared by these steps and refer to entries by position, so entries are only
 * appended, never reordered.
 */
#include "crdt/update.h"

#include <algorithm>
#include <utility>

namespace qp::crdt {

namespace {

// Up to this many named clients are found by a scan; past it, through `named_at`.
constexpr size_t kScannedNames = 8;

size_t named_index(UpdateOutline& out, uint64_t client) {
  if (out.named.size() <= kScannedNames) {
    for (size_t i = 0; i < out.named.size(); ++i) {
      if (out.named[i].client == client) return i;
    }
  } else if (auto it = out.named_at->find(client); it != out.named_at->end()) {
    return it->second;
  }
  out.named.push_back(UpdateOutline::Named{client, 0, 0});
  // The map is built when the ninth client arrives, from all nine entries, so a later call with
  // more than eight names can rely on it existing.
  if (out.named.size() > kScannedNames) {
    if (!out.named_at) {
      out.named_at = std::make_unique<std::unordered_map<uint64_t, size_t>>();
      for (size_t i = 0; i < out.named.size(); ++i) out.named_at->emplace(out.named[i].client, i);
    } else {
      out.named_at->emplace(client, out.named.size() - 1);
    }
  }
  return out.named.size() - 1;
}

void note(UpdateOutline& out, uint64_t client, uint64_t clock, uint64_t length, bool reference) {
  // Most names are of one of the two clients named just before.
  if (out.recent >= out.named.size() || out.named[out.recent].client != client) {
    // With clients A and B alternating, the swap alone finds the right entry. A third client
    // replaces the older of the two indexes. The initial SIZE_MAX fails the bounds check, so an
    // empty table is never indexed.
    std::swap(out.recent, out.recent_other);
    if (out.recent >= out.named.size() || out.named[out.recent].client != client) out.recent = named_index(out, client);
  }
  UpdateOutline::Named& named = out.named[out.recent];
  // Ends are exclusive and may arrive in any order: clock 7 with length 3 raises the end to 10,
  // and a later, lower mention leaves it there.
  named.end = std::max(named.end, clock + length);
  if (reference) named.referenced = std::max(named.referenced, clock + length);
}

}  // namespace

void outline_add_block(UpdateOutline& out, const BlockRef& ref) {
  UpdateOutline::Run& run = out.runs.back();
  // A skip carries no content, so it marks the run but does not raise the client's named end.
  if (ref.kind == BlockRef::Kind::Skip) {
    run.skips = true;
    return;
  }
  note(out, run.client, ref.id.clock, ref.length, false);
  if (ref.kind != BlockRef::Kind::Item) return;
  if (ref.origin) note(out, ref.origin->client, ref.origin->clock, 1, true);
  if (ref.right_origin) note(out, ref.right_origin->client, ref.right_origin->clock, 1, true);
  if (ref.parent.kind == ParentRef::Kind::Item) note(out, ref.parent.item.client, ref.parent.item.clock, 1, true);
}

void outline_add_deletions(UpdateOutline& out) {
  for (const auto& [client, ranges] : out.delete_set.clients) {
    for (const DeleteRange& r : ranges) note(out, client, r.clock, r.length, false);
  }
}

UpdateOutline update_outline(const DecodedUpdate& update) {
  UpdateOutline out;
  // Most updates name their own client and one other (an origin's): the outline holds a few in
  // place.
  out.runs.reserve(update.clients.size());
  for (const ClientBlocks& cb : update.clients) {
    UpdateOutline::Run& run = out.runs.emplace_back();
    run.client = cb.client;
    run.structs = cb.blocks.size();
    if (!cb.blocks.empty()) {
      run.clock = cb.blocks.front().id.clock;
      run.end = cb.blocks.back().id.clock + cb.blocks.back().length;
    }
    for (const BlockRef& ref : cb.blocks) outline_add_block(out, ref);
  }
  out.delete_set = update.delete_set;
  outline_add_deletions(out);
  return out;
}

// The offset must be below the length, which is unsigned. Cutting 2 units from a struct at clock
// 10 with length 5 leaves clock 12, length 3 and, for an item, an origin at clock 11. The origin
// is computed before the id moves.
void block_ref_drop_prefix(BlockRef& ref, uint64_t offset) {
  if (offset == 0) return;
  if (ref.kind == BlockRef::Kind::Item) {
    ref.origin = Id{ref.id.client, ref.id.clock + offset - 1};
    Content right = content_splice(ref.content.content, offset);
    ref.content.content = std::move(right);
    // With an origin the parent travels implicitly.
    ref.parent = ParentRef{};
  }
  ref.id.clock += offset;
  ref.length -= offset;
}

}  // namespace qp::crdt
