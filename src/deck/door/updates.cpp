/*
 * Reads the bytes peers exchange for a deck and turns each decoding failure into a text or an
 * EditError the deck can report. A peer's state vector has its entry count checked against the
 * limit and the payload before the entries are decoded; the resulting vector can then go to
 * deck_update_since, which encodes what the document has beyond it and decodes those bytes again,
 * so that its caller receives both forms.
 */
#include "deck/door/updates.h"

#include "crdt/apply_update.h"
#include "crdt/lib0_decoder.h"
#include "crdt/update_decoder.h"
#include "crdt/update_encoder.h"
#include "deck/deck_try.h"
#include "deck/limits.h"
#include "deck/store/layout.h"

namespace qp::deck {

namespace {

EditError bad_state_vector(std::string text) {
  return EditError::with_text(EditError::Kind::InvalidStateVector, std::move(text));
}

// The entry count: at most five LEB128 bytes, fitting 32 bits. Returns the bytes it took.
std::optional<size_t> read_entry_count(std::string_view bytes, uint64_t& count) {
  count = 0;
  for (size_t i = 0; i < 5; ++i) {
    if (i == bytes.size()) return std::nullopt;
    auto b = static_cast<uint8_t>(bytes[i]);
    // Four bytes have given 28 bits, so the fifth may add only four more: 15 is the largest value
    // that fits, and a set continuation bit is refused by the same test.
    if (i == 4 && b > 15) return std::nullopt;
    // Seven bits a byte, lowest first: 0x80 0x01 gives 0 + (1 << 7) = 128, with 2 bytes taken.
    count |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return i + 1;
  }
  return std::nullopt;
}

}  // namespace

DeckResult<crdt::StateVector> read_peer_state_vector(std::string_view bytes) {
  if (bytes.empty()) return err(bad_state_vector("state vector is empty"));
  uint64_t count = 0;
  auto taken = read_entry_count(bytes, count);
  if (!taken) return err(bad_state_vector("invalid state vector entry count"));
  if (count > kMaxStateVectorEntries) {
    return err(bad_state_vector("state vector contains " + std::to_string(count) + " entries, exceeds the " +
                                std::to_string(kMaxStateVectorEntries) + "-entry limit"));
  }
  // An entry is two variable-length numbers of at least one byte each. With 5 bytes of which the
  // count took 1, at most 4 / 2 = 2 entries fit, so a count of 3 is refused here, before the
  // reserve below.
  if (count > (bytes.size() - *taken) / 2) return err(bad_state_vector("state vector entry count exceeds its payload"));

  // The decoder starts at the first byte, so the count is read past once more to bring it to the
  // first entry; the loop runs on the count already checked.
  crdt::Lib0Decoder d(bytes);
  uint64_t again = 0;
  d.read_var_uint(again);
  crdt::StateVector::Entries entries;
  entries.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t client = 0;
    uint64_t clock = 0;
    if (!crdt::read_state_vector_entry(d, client, clock)) {
      return err(bad_state_vector(d.error().message()));
    }
    entries.emplace_back(client, clock);
  }
  if (!d.at_end()) return err(bad_state_vector("state vector contains trailing bytes"));
  // A client listed twice keeps its last clock.
  return crdt::StateVector::from_entries(std::move(entries));
}

Result<crdt::DecodedUpdate, std::string> deck_decode_update(std::string_view bytes) {
  auto decoded = crdt::decode_update(bytes);
  if (!decoded) return err(decoded.error().message());
  return std::move(*decoded);
}

DeckResult<UpdateSince> deck_update_since(const crdt::Doc& doc, const crdt::StateVector& state_vector) {
  UpdateSince out;
  out.bytes = crdt::encode_state_as_update(doc, state_vector);
  auto decoded = deck_decode_update(out.bytes);
  // A failure to decode the document's own encoding is reported under the same kind as a bad
  // update from outside.
  if (!decoded) return err(EditError::invalid_update(std::move(decoded.error())));
  out.decoded = std::move(*decoded);
  return out;
}

EditError format_block_parent_error(const crdt::DocError& error) { return EditError::invalid_update(error.message()); }

}  // namespace qp::deck
