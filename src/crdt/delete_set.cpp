/*
 * Keeps lists of deleted clock ranges per client, each running from its clock up to but not
 * including clock + length, and converts them to and from the struct store and the update
 * encoding. Adding a range only appends it, and reading keeps ranges in input order, so either
 * kind of set needs delete_set_sort_and_merge before delete_set_contains can search it. The merge
 * functions leave their result in that sorted form.
 */
#include "crdt/delete_set.h"

#include <algorithm>

#include "crdt/lib0_decoder.h"
#include "crdt/item.h"
#include "crdt/lib0_encoder.h"
#include "crdt/limits.h"
#include "crdt/struct_store.h"

namespace qp::crdt {

void delete_set_add(DeleteSet& ds, uint64_t client, uint64_t clock, uint64_t length) {
  ds.clients.get_or_create(client).push_back(DeleteRange{clock, length});
}

namespace {

// Compacts in place: j counts the ranges kept so far, dels[j - 1] is the one still growing, and i
// scans ahead. {0,3}, {3,2}, {7,1} becomes {0,5}, {7,1}, since 0 + 3 reaches 3 but 0 + 5 falls
// short of 7.
void sort_and_merge_ranges(std::vector<DeleteRange>& dels) {
  std::sort(dels.begin(), dels.end(), [](const DeleteRange& a, const DeleteRange& b) { return a.clock < b.clock; });
  size_t j = 1;
  for (size_t i = 1; i < dels.size(); ++i) {
    DeleteRange& left = dels[j - 1];
    const DeleteRange& right = dels[i];
    if (left.clock + left.length >= right.clock) {
      // The max stops a contained range from shortening its neighbour: {0,10} followed by {2,3}
      // keeps length 10, not 5.
      left.length = std::max(left.length, right.clock + right.length - left.clock);
    } else {
      if (j < i) dels[j] = right;
      ++j;
    }
  }
  // An empty list must skip this, because j starts at 1 and the resize would add a {0,0} range.
  if (!dels.empty()) dels.resize(j);
}

}  // namespace

void delete_set_sort_and_merge(DeleteSet& ds) {
  for (auto& [client, dels] : ds.clients) sort_and_merge_ranges(dels);
}

DeleteSet delete_set_merge(const DeleteSet& a, const DeleteSet& b) {
  DeleteSet out;
  for (const DeleteSet* s : {&a, &b})
    for (const auto& [client, dels] : s->clients) {
      auto& dst = out.clients.get_or_create(client);
      dst.insert(dst.end(), dels.begin(), dels.end());
    }
  delete_set_sort_and_merge(out);
  return out;
}

void delete_set_merge_into(DeleteSet& into, const DeleteSet& from) {
  for (const auto& [client, dels] : from.clients) {
    // A client without ranges is still listed, as a merge lists it.
    auto& dst = into.clients.get_or_create(client);
    if (dels.empty()) continue;
    dst.insert(dst.end(), dels.begin(), dels.end());
    sort_and_merge_ranges(dst);
  }
}

void delete_set_merge_range_into(DeleteSet& into, uint64_t client, uint64_t clock, uint64_t length) {
  auto& dst = into.clients.get_or_create(client);
  // The ranges are sorted and merged as this leaves them: one at or after the last start (a run
  // of changes, each after the one before) joins the last range or follows it.
  if (!dst.empty() && clock >= dst.back().clock) {
    DeleteRange& last = dst.back();
    // With a last range of {5,3}, adding clock 8 and length 2 touches its end and gives {5,5};
    // adding clock 9 leaves a gap and is appended.
    if (last.clock + last.length >= clock) {
      last.length = std::max(last.length, clock + length - last.clock);
    } else {
      dst.push_back(DeleteRange{clock, length});
    }
    return;
  }
  // A range starting before the last one may overlap or bridge several others, so the list is
  // sorted and merged again.
  dst.push_back(DeleteRange{clock, length});
  sort_and_merge_ranges(dst);
}

bool delete_set_contains(const DeleteSet& ds, Id id) {
  const auto* dels = ds.clients.find(id.client);
  if (!dels) return false;
  // Finds the first range starting after the clock, which makes the one before it the only
  // candidate. In {2,3}, {8,1}, clock 4 steps back to {2,3} and is inside, while clock 5 is its
  // exclusive end and is not.
  auto it = std::upper_bound(dels->begin(), dels->end(), id.clock,
                             [](uint64_t clock, const DeleteRange& r) { return clock < r.clock; });
  if (it == dels->begin()) return false;
  --it;
  return id.clock < it->clock + it->length;
}

bool delete_set_empty(const DeleteSet& ds) {
  // Merging can list clients that have no ranges, so counting clients would not answer this.
  for (const auto& [client, dels] : ds.clients)
    if (!dels.empty()) return false;
  return true;
}

DeleteSet delete_set_from_store(const StructStore& store) {
  DeleteSet ds;
  // Clients in the store's order, as the update format expects.
  for (const auto& [client, structs] : store.clients) {
    const DeletedRanges* deleted = store.deleted.find(client);
    if (!deleted || deleted->empty()) continue;
    auto& ranges = ds.clients.get_or_create(client);
    ranges.reserve(deleted->size());
    // The store holds start and end, the set start and length: 4 to 9 becomes {4,5}.
    for (const auto& [start, end] : *deleted) ranges.push_back({start, end - start});
  }
  return ds;
}

void delete_set_write(const DeleteSet& ds, Lib0Encoder& enc) {
  enc.write_var_uint(ds.clients.size());
  for (const auto& [client, dels] : ds.clients) {
    enc.write_var_uint(client);
    enc.write_var_uint(dels.size());
    for (const auto& d : dels) {
      enc.write_var_uint(d.clock);
      enc.write_var_uint(d.length);
    }
  }
}

// On failure, `out` keeps whatever was read before the error.
bool delete_set_read(Lib0Decoder& dec, DeleteSet& out) {
  uint64_t n;
  if (!dec.read_count(n, 2)) return false;
  for (uint64_t i = 0; i < n; ++i) {
    size_t start = dec.offset();
    uint64_t client, count;
    if (!dec.read_client(client) || !dec.read_count(count, 2)) return false;
    if (out.clients.find(client)) return dec.fail_at(DecodeStatus::DuplicateClient, start);
    if (count == 0) continue;
    auto& dels = out.clients.get_or_create(client);
    dels.reserve(static_cast<size_t>(count));
    for (uint64_t k = 0; k < count; ++k) {
      size_t at = dec.offset();
      uint64_t clock, len;
      if (!dec.read_var_uint(clock) || !dec.read_var_uint(len)) return false;
      // Checking the clock first keeps the subtraction from wrapping, and subtracting avoids a
      // clock + len that could overflow.
      if (clock > kMaxClock || len > kMaxClock - clock) return dec.fail_at(DecodeStatus::ClockOverflow, at);
      dels.push_back({clock, len});
    }
  }
  return true;
}

}  // namespace qp::crdt
