/*
 * Writes updates and state vectors as bytes, from a document's store, from one transaction or from
 * decoded records. The two document paths first collect a Section per client that has something to
 * send, in a map ordered by descending client id, then write the number of sections, the sections
 * and a delete set. Stored items go through write_item and decoded or parked structs through
 * write_block_ref; both must lay out fields in the order read_block reads them. Sections borrow
 * pointers into the store, which must not change until they are written.
 */
#include "crdt/update_encoder.h"

#include <algorithm>

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/lib0_encoder.h"
#include "crdt/transaction.h"

namespace qp::crdt {
namespace {


void write_id(Lib0Encoder& enc, Id id) {
  enc.write_var_uint(id.client);
  enc.write_var_uint(id.clock);
}

// Writes the item from offset units in, so a receiver holding its first part gets only the rest.
// The offset must be below the item's length.
void write_item(const OriginTable& origins, const Item& item, Lib0Encoder& enc, uint64_t offset) {
  if (item.gc) {
    enc.write_u8(kRefGc);
    enc.write_var_uint(item.length - offset);
    return;
  }
  // Origins live in a table beside the items; an item without an entry there has neither origin.
  const OriginTable::Pair* pair = origins.find(item);
  const OptionalId origin = pair ? pair->origin : OptionalId();
  const OptionalId right_origin = pair ? pair->right_origin : OptionalId();
  bool has_origin = offset > 0 || origin.has_value();
  uint8_t info = content_ref(item.content) | (has_origin ? kBitOrigin : 0) | (right_origin ? kBitRightOrigin : 0) |
                 (item.parent_sub ? kBitParentSub : 0);
  enc.write_u8(info);
  // A cut item takes the unit just left of the cut as its origin, whatever its own was: cut by 2
  // at clock 10, it names clock 11.
  if (offset > 0) {
    write_id(enc, Id{item.id.client, item.id.clock + offset - 1});
  } else if (origin) {
    write_id(enc, *origin);
  }
  if (right_origin) write_id(enc, *right_origin);
  // Parent and key are written only when neither origin is, because the reader looks for them only
  // then. The key flag in the info byte is still set for a keyed item that has an origin.
  if (!has_origin && !right_origin) {
    const Branch* parent = item.parent;
    if (parent->is_root()) {
      enc.write_var_uint(1);
      enc.write_string(parent->root_name());
    } else {
      enc.write_var_uint(0);
      write_id(enc, parent->item->id);
    }
    if (item.parent_sub) enc.write_string(*item.parent_sub);
  }
  content_write(item.content, enc, offset);
}

// One client's section: structs of the store from `from` on, then parked structs after them
// (a skip fills any gap so the clocks stay contiguous).
struct Section {
  uint64_t client;
  const StructList* structs = nullptr;
  // First clock to send; lower clocks are taken as already held by the receiver.
  uint64_t from = 0;
  const PendingStore::Run* pending = nullptr;
};

void write_section(const OriginTable& origins, const Section& s, Lib0Encoder& enc) {
  if (!s.pending) {
    // Only stored structs: the count is known up front, so write straight into the output.
    const auto& structs = *s.structs;
    // The list may begin above the requested clock, and find is given a clock inside the list.
    uint64_t from = std::max(s.from, structs.front()->id.clock);
    auto i = structs.find(from);
    enc.write_var_uint(structs.count_from(i));
    enc.write_var_uint(s.client);
    enc.write_var_uint(from);
    // Only the first struct can straddle the starting clock: one at clock 10 with length 5, sent
    // from 12, is written with offset 2. Those after it go out whole.
    write_item(origins, **i, enc, from - (*i)->id.clock);
    for (++i; i != structs.end(); ++i) write_item(origins, **i, enc, 0);
    return;
  }
  // The struct count precedes the structs but depends on how many skips are inserted, so the
  // structs go to a side buffer first.
  Lib0Encoder body;
  uint64_t count = 0;
  uint64_t start_clock = 0;
  uint64_t clock = 0;  // next clock to write
  bool started = false;
  if (s.structs && !s.structs->empty()) {
    const auto& structs = *s.structs;
    uint64_t end = structs.end_clock();
    uint64_t from = std::max(s.from, structs.front()->id.clock);
    if (from < end) {
      auto i = structs.find(from);
      write_item(origins, **i, body, from - (*i)->id.clock);
      ++count;
      for (++i; i != structs.end(); ++i, ++count) write_item(origins, **i, body, 0);
      start_clock = from;
      clock = end;
      started = true;
    }
  }
  if (s.pending) {
    // Clocks below the floor are already written or already held by the receiver. Parked structs
    // may overlap them, so one ending at or under the floor is dropped and one crossing it is cut
    // there.
    uint64_t floor = started ? clock : s.from;
    for (const auto& [at, ref] : *s.pending) {
      uint64_t ref_end = ref.id.clock + ref.length;
      if (ref_end <= floor) continue;
      uint64_t from = std::max(floor, ref.id.clock);
      if (!started) {
        start_clock = from;
        clock = from;
        started = true;
      } else if (from > clock) {
        // If the next clock to write is 10 and the parked struct starts at 14, a skip of 4 fills
        // the gap. It counts as a struct, since the reader derives each clock by adding up
        // lengths.
        body.write_u8(kRefSkip);
        body.write_var_uint(from - clock);
        ++count;
      }
      write_block_ref(ref, body, from - ref.id.clock);
      ++count;
      clock = ref_end;
      floor = ref_end;
    }
  }
  // The number of sections is written before this runs, so callers add a client only when it has
  // at least one struct past its starting clock.
  if (!started) return;
  enc.write_var_uint(count);
  enc.write_var_uint(s.client);
  enc.write_var_uint(start_clock);
  enc.write_raw(body.buffer());
}

// A client absent from the state vector counts as clock 0, so all of its structs are sent.
uint64_t sv_get(const StateVector& sv, uint64_t client) {
  auto it = sv.find(client);
  return it == sv.end() ? 0 : it->second;
}

}  // namespace

// The counterpart of write_item for a decoded struct, with the same field order and the same
// meaning of offset.
void write_block_ref(const BlockRef& ref, Lib0Encoder& enc, uint64_t offset) {
  if (ref.kind != BlockRef::Kind::Item) {
    enc.write_u8(ref.kind == BlockRef::Kind::Gc ? kRefGc : kRefSkip);
    enc.write_var_uint(ref.length - offset);
    return;
  }
  std::optional<Id> origin = offset > 0 ? std::optional<Id>(Id{ref.id.client, ref.id.clock + offset - 1}) : ref.origin;
  // The key flag as read is repeated only for an uncut struct; after a cut, only an actual key
  // sets it.
  uint8_t info = content_ref(ref.content.content) | (origin ? kBitOrigin : 0) | (ref.right_origin ? kBitRightOrigin : 0) |
                 (ref.parent_sub || (offset == 0 && ref.key_flag) ? kBitParentSub : 0);
  enc.write_u8(info);
  if (origin) write_id(enc, *origin);
  if (ref.right_origin) write_id(enc, *ref.right_origin);
  if (!origin && !ref.right_origin) {
    // A decoded item without origins has either a root or an item parent, because read_block
    // refuses other parent marks.
    if (ref.parent.kind == ParentRef::Kind::Root) {
      enc.write_var_uint(1);
      enc.write_string(ref.parent.root_name);
    } else {
      enc.write_var_uint(0);
      write_id(enc, ref.parent.item);
    }
    if (ref.parent_sub) enc.write_string(*ref.parent_sub);
  }
  // For a decoded type, the kind and name sit beside the content variant, so they are written from
  // there.
  if (std::holds_alternative<ContentType>(ref.content.content)) {
    type_write(ref.content.type.ref, ref.content.type.name, enc);
  } else {
    content_write(ref.content.content, enc, offset);
  }
}

std::string encode_state_vector(const StateVector& sv) {
  Lib0Encoder enc;
  enc.write_var_uint(sv.size());
  // Walking the sorted entries backwards puts the highest client id first.
  for (auto it = sv.rbegin(); it != sv.rend(); ++it) {
    enc.write_var_uint(it->first);
    enc.write_var_uint(it->second);
  }
  return enc.take();
}

std::string encode_state_vector(const Doc& doc) { return encode_state_vector(store_state_vector(doc.store())); }

// Sends what the target lacks: stored structs past its clocks, structs still parked for want of
// earlier ones, and the deletions of both. The delete set covers the whole store, not just the
// part past the target.
std::string encode_state_as_update(const Doc& doc, const StateVector& target) {
  const StructStore& store = doc.store();
  std::map<uint64_t, Section, std::greater<uint64_t>> sections;  // higher client ids first
  for (const auto& [client, structs] : store.clients) {
    uint64_t from = sv_get(target, client);
    if (!structs.empty() && structs.back()->id.clock + structs.back()->length > from) {
      Section& s = sections[client];
      s.client = client;
      s.structs = &structs;
      s.from = from;
    }
  }
  for (const auto& [client, refs] : store.pending.structs()) {
    const BlockRef& last = std::prev(refs.end())->second;
    uint64_t from = sv_get(target, client);
    // Parked structs the target or this store already covers add nothing. Comparing the last one's
    // end is enough to tell.
    if (last.id.clock + last.length <= std::max(from, store_state(store, client))) continue;
    // This may find the section made for the stored structs, which then carries both kinds, stored
    // ones first.
    Section& s = sections[client];
    s.client = client;
    s.from = from;
    s.pending = &refs;
    if (!s.structs) {
      // Parked structs only start above what the store holds.
      s.from = std::max(from, store_state(store, client));
    }
  }
  Lib0Encoder enc;
  // Room for the whole update: a dozen bytes or so per struct plus its content, mostly
  // characters, so that the buffer is not copied as it grows.
  size_t estimate = 64;
  for (const auto& [client, s] : sections) {
    if (!s.structs || s.structs->empty()) continue;
    const auto& structs = *s.structs;
    uint64_t from = std::max(s.from, structs.front()->id.clock);
    if (from >= structs.back()->id.clock + structs.back()->length) continue;
    // Characters are held in memory, so their count bounds the estimate; deleted and GC
    // lengths (which may be huge) take a few bytes only.
    for (const Item* item : structs.from(from)) {
      const auto* str = std::get_if<ContentString>(&item->content);
      estimate += 16 + (str ? str->text.bytes() : 0);
    }
  }
  enc.reserve(estimate);
  enc.write_var_uint(sections.size());
  for (const auto& [client, s] : sections) write_section(store.origins, s, enc);
  DeleteSet ds = delete_set_from_store(store);
  if (!store.pending.deletions().empty()) ds = delete_set_merge(ds, store.pending.deletion_set());
  delete_set_write(ds, enc);
  return enc.take();
}

// Takes the state before the transaction as the receiver's, so only structs added since are sent.
// Parked structs are left out, and a transaction that changed nothing still yields a well-formed
// update with zero sections.
std::string encode_transaction_update(Transaction& txn) {
  const StructStore& store = txn.doc().store();
  std::map<uint64_t, Section, std::greater<uint64_t>> sections;  // higher client ids first
  for (const auto& [client, structs] : store.clients) {
    uint64_t from = sv_get(txn.before_state(), client);
    if (!structs.empty() && structs.back()->id.clock + structs.back()->length > from) {
      sections[client] = Section{client, &structs, from, nullptr};
    }
  }
  Lib0Encoder enc;
  enc.write_var_uint(sections.size());
  for (const auto& [client, s] : sections) write_section(store.origins, s, enc);
  // Sorting and merging work on a copy, leaving the transaction's own delete set as it was.
  DeleteSet ds = txn.delete_set();
  delete_set_sort_and_merge(ds);
  delete_set_write(ds, enc);
  return enc.take();
}

// Keeps the clients and structs in the order given. Only the first clock of a client is written,
// so its blocks must follow each other without gaps, with skips standing in for missing ranges; a
// client without blocks gets clock 0.
std::string encode_update(const DecodedUpdate& update) {
  Lib0Encoder enc;
  enc.write_var_uint(update.clients.size());
  for (const auto& cb : update.clients) {
    enc.write_var_uint(cb.blocks.size());
    enc.write_var_uint(cb.client);
    enc.write_var_uint(cb.blocks.empty() ? 0 : cb.blocks.front().id.clock);
    for (const auto& ref : cb.blocks) write_block_ref(ref, enc, 0);
  }
  delete_set_write(update.delete_set, enc);
  return enc.take();
}

}  // namespace qp::crdt
