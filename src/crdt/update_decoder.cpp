#include "crdt/update_decoder.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_set>

#include "base/utf.h"
#include "crdt/limits.h"

namespace qp::crdt {
namespace {

constexpr uint8_t kRefMask = 0x1F;

bool read_id(Lib0Decoder& dec, Id& out) {
  size_t start = dec.offset();
  if (!dec.read_client(out.client) || !dec.read_var_uint(out.clock)) return false;
  if (out.clock > kMaxClock) return dec.fail_at(DecodeStatus::ClockOverflow, start);
  return true;
}

// With `keep_content` false, names (root names and keys) and string and Any contents (the
// common kinds) are checked and measured but not kept: the outline needs only places, lengths
// and references.
bool read_block(Lib0Decoder& dec, uint64_t client, uint64_t clock, BlockRef& ref, bool keep_content = true) {
  size_t start = dec.offset();
  uint8_t info;
  if (!dec.read_u8(info)) return false;
  ref.id = Id{client, clock};
  uint8_t kind = info & kRefMask;
  if (info == (kBitOrigin | kBitRightOrigin | 4) && keep_content) {
    // Text typed between two neighbours, the struct read most: the same reads, in the same order,
    // without the general road's dispatch.
    ref.kind = BlockRef::Kind::Item;
    ref.key_flag = false;
    Id left, right;
    if (!read_id(dec, left) || !read_id(dec, right)) return false;
    ref.origin = left;
    ref.right_origin = right;
    Utf8Text& text = ref.content.content.emplace<ContentString>().text;
    if (!dec.read_text(text)) return false;
    ref.length = text.size();
  } else if (kind == kRefGc) {
    ref.kind = BlockRef::Kind::Gc;
    if (!dec.read_var_uint(ref.length)) return false;
  } else if (kind == kRefSkip) {
    ref.kind = BlockRef::Kind::Skip;
    if (!dec.read_var_uint(ref.length)) return false;
  } else if (kind > 9) {
    return dec.fail_at(DecodeStatus::UnknownStructKind, start);
  } else {
    ref.kind = BlockRef::Kind::Item;
    ref.key_flag = (info & kBitParentSub) != 0;
    if (info & kBitOrigin) {
      Id id;
      if (!read_id(dec, id)) return false;
      ref.origin = id;
    }
    if (info & kBitRightOrigin) {
      Id id;
      if (!read_id(dec, id)) return false;
      ref.right_origin = id;
    }
    if ((info & (kBitOrigin | kBitRightOrigin)) == 0) {
      size_t at = dec.offset();
      uint64_t parent_info;
      if (!dec.read_var_uint(parent_info)) return false;
      if (parent_info == 1) {
        ref.parent.kind = ParentRef::Kind::Root;
        if (keep_content ? !dec.read_string(ref.parent.root_name) : !dec.skip_string()) return false;
      } else if (parent_info == 0) {
        ref.parent.kind = ParentRef::Kind::Item;
        if (!read_id(dec, ref.parent.item)) return false;
      } else {
        return dec.fail_at(DecodeStatus::InvalidParentInfo, at);
      }
      if ((info & kBitParentSub) && !keep_content) {
        if (!dec.skip_string()) return false;
      } else if (info & kBitParentSub) {
        std::string key;
        if (!dec.read_string(key)) return false;
        ref.parent_sub = std::move(key);
      }
    }
    if (kind == 4 && !keep_content) {
      size_t at = dec.offset();
      std::string_view text;
      if (!dec.read_bytes_view(text)) return false;
      if (!utf8_valid_utf16_length(text, ref.length)) return dec.fail_at(DecodeStatus::InvalidUtf8, at);
    } else if (kind == 8 && !keep_content) {
      if (!dec.read_count(ref.length, 1)) return false;
      for (uint64_t i = 0; i < ref.length; ++i) {
        if (!dec.skip_any()) return false;
      }
    } else {
      if (!content_read(kind, dec, ref.content)) return false;
      ref.length = content_length(ref.content.content);
    }
  }
  if (ref.length == 0) return dec.fail_at(DecodeStatus::EmptyStruct, start);
  if (ref.length > kMaxClock - clock) return dec.fail_at(DecodeStatus::ClockOverflow, start);
  return true;
}

// The walk both readings share: each client's header, then its structs, handed to `section`
// (client, first clock, struct count), which reads them and returns false on a failure.
template <class Section>
bool read_sections(Lib0Decoder& dec, Section&& section) {
  uint64_t n_clients;
  if (!dec.read_count(n_clients, 3)) return false;
  // The clients met so far: the first few in place, the rest in a set made once they are many.
  std::array<uint64_t, 16> few;
  std::unique_ptr<std::unordered_set<uint64_t>> more;
  auto first_time = [&](uint64_t i, uint64_t client) {
    for (uint64_t k = 0; k < std::min<uint64_t>(i, few.size()); ++k) {
      if (few[k] == client) return false;
    }
    if (i < few.size()) {
      few[i] = client;
      return true;
    }
    if (!more) more = std::make_unique<std::unordered_set<uint64_t>>();
    return more->insert(client).second;
  };
  for (uint64_t i = 0; i < n_clients; ++i) {
    size_t start = dec.offset();
    uint64_t n_structs, client, clock;
    if (!dec.read_count(n_structs, 1) || !dec.read_client(client) || !dec.read_var_uint(clock)) return false;
    if (clock > kMaxClock) return dec.fail_at(DecodeStatus::ClockOverflow, start);
    if (!first_time(i, client)) return dec.fail_at(DecodeStatus::DuplicateClient, start);
    if (!section(client, clock, n_structs)) return false;
  }
  return true;
}

}  // namespace

bool read_update(Lib0Decoder& dec, DecodedUpdate& out) {
  const bool read = read_sections(dec, [&](uint64_t client, uint64_t clock, uint64_t n_structs) {
    ClientBlocks& cb = out.clients.emplace_back();
    cb.client = client;
    cb.blocks.reserve(static_cast<size_t>(n_structs));
    for (uint64_t k = 0; k < n_structs; ++k) {
      BlockRef& ref = cb.blocks.emplace_back();
      if (!read_block(dec, client, clock, ref)) return false;
      clock += ref.length;
    }
    return true;
  });
  return read && delete_set_read(dec, out.delete_set);
}

bool read_update_outline(Lib0Decoder& dec, UpdateOutline& out) {
  BlockRef ref;
  const bool read = read_sections(dec, [&](uint64_t client, uint64_t clock, uint64_t n_structs) {
    UpdateOutline::Run& run = out.runs.emplace_back();
    run.client = client;
    run.clock = clock;
    for (uint64_t k = 0; k < n_structs; ++k) {
      // Only the fields read_block sets when present need clearing.
      ref.origin.reset();
      ref.right_origin.reset();
      ref.parent.kind = ParentRef::Kind::None;
      ref.parent_sub.reset();
      if (!read_block(dec, client, clock, ref, false)) return false;
      outline_add_block(out, ref);
      clock += ref.length;
    }
    run.end = clock;
    run.structs = n_structs;
    return true;
  });
  if (!read || !delete_set_read(dec, out.delete_set)) return false;
  outline_add_deletions(out);
  return true;
}

namespace {

// Reads a whole update with `read`: its error, or trailing bytes, refuse it.
template <class Out>
Result<Out, DecodeError> read_whole(std::string_view bytes, bool (*read)(Lib0Decoder&, Out&)) {
  Lib0Decoder dec(bytes);
  Out out;
  if (!read(dec, out)) return err(dec.error());
  if (!dec.at_end()) return err(DecodeError{DecodeStatus::TrailingBytes, dec.offset()});
  return out;
}

}  // namespace

Result<UpdateOutline, DecodeError> outline_update(std::string_view bytes) {
  return read_whole<UpdateOutline>(bytes, read_update_outline);
}

Result<DecodedUpdate, DecodeError> decode_update(std::string_view bytes) {
  return read_whole<DecodedUpdate>(bytes, read_update);
}

bool decode_lone_struct(std::string_view bytes, const StructStore& store, BlockRef& out) {
  // The reads and checks read_sections and read_update make, in their order, of the one form
  // taken here; a client's header read first can name no client twice. A struct starting
  // elsewhere than where the store's clocks of its client end is not read.
  Lib0Decoder dec(bytes);
  uint64_t n_clients, n_structs, client, clock;
  if (!dec.read_count(n_clients, 3) || n_clients != 1) return false;
  if (!dec.read_count(n_structs, 1) || n_structs != 1 || !dec.read_client(client) || !dec.read_var_uint(clock) ||
      clock > kMaxClock || clock != store_state(store, client)) {
    return false;
  }
  if (!read_block(dec, client, clock, out)) return false;
  // The update's delete set, empty, is mostly its last byte alone.
  if (dec.offset() + 1 == bytes.size() && bytes.back() == 0) return true;
  DeleteSet deletions;
  return delete_set_read(dec, deletions) && dec.at_end() && delete_set_empty(deletions);
}

bool read_state_vector_entry(Lib0Decoder& dec, uint64_t& client, uint64_t& clock) {
  size_t start = dec.offset();
  if (!dec.read_client(client) || !dec.read_var_uint(clock)) return false;
  if (clock > kMaxClock) return dec.fail_at(DecodeStatus::ClockOverflow, start);
  return true;
}

bool read_state_vector(Lib0Decoder& dec, StateVector& out) {
  uint64_t n;
  if (!dec.read_count(n, 2)) return false;
  // The entries are gathered and sorted once (peers write them in descending client order); a
  // client named twice is refused where it is named again, before any entry after it is read.
  StateVector::Entries entries(out.begin(), out.end());
  entries.reserve(entries.size() + static_cast<size_t>(n));
  std::unordered_set<uint64_t> seen;
  auto first_time = [&](uint64_t client) {
    if (entries.size() < 16 && seen.empty()) {
      for (const auto& e : entries)
        if (e.first == client) return false;
      return true;
    }
    if (seen.empty()) {
      seen.reserve(static_cast<size_t>(n) + entries.size());
      for (const auto& e : entries) seen.insert(e.first);
    }
    return seen.insert(client).second;
  };
  for (uint64_t i = 0; i < n; ++i) {
    size_t start = dec.offset();
    uint64_t client, clock;
    if (!read_state_vector_entry(dec, client, clock)) return false;
    if (!first_time(client)) return dec.fail_at(DecodeStatus::DuplicateClient, start);
    entries.emplace_back(client, clock);
  }
  out = StateVector::from_entries(std::move(entries));
  return true;
}

Result<StateVector, DecodeError> decode_state_vector(std::string_view bytes) {
  Lib0Decoder dec(bytes);
  StateVector sv;
  if (!read_state_vector(dec, sv)) return err(dec.error());
  if (!dec.at_end()) return err(DecodeError{DecodeStatus::TrailingBytes, dec.offset()});
  return sv;
}

}  // namespace qp::crdt
