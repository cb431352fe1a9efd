/*
 * Opens decks for the Python side and supplies the values an opening needs: parse limits, a client
 * id and random bits. Both opening functions end in numbered, which converts engine errors to
 * BindingError and gives a successful deck its number from a process-wide atomic counter.
 */
#include "python/core/deck_bridge.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "deck/front/deck.h"

namespace qp::python {

namespace {

// Successful openings so far in this process.
std::atomic<uint64_t> g_openings{0};

}  // namespace

xml::ParseLimits parse_limits_from_arg(const LimitsArg& arg) {
  xml::ParseLimits limits;
  // The order must match the positions in arg.values; the assertion below compares only the
  // counts. A limit without a value keeps its default.
  uint64_t* fields[] = {&limits.max_xml_bytes,
                        &limits.max_xml_events,
                        &limits.max_xml_text_bytes,
                        &limits.max_xml_depth,
                        &limits.max_attributes_per_element,
                        &limits.max_attribute_bytes,
                        &limits.max_relationships,
                        &limits.max_shapes,
                        &limits.max_paragraphs,
                        &limits.max_runs,
                        &limits.max_comments};
  static_assert(std::size(fields) == kPendingStructsLimit);
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (arg.values[i]) *fields[i] = *arg.values[i];
  }
  return limits;
}

namespace {

// The opened deck with the next opening number; a failed opening takes none.
BindingResult<OpenedDeck> numbered(deck::OpenResult<std::unique_ptr<deck::DeckState>> deck) {
  if (!deck) {
    // The engine's error is itself a variant, so the visit moves whichever alternative it holds
    // into BindingError.
    return err(std::visit([](auto& e) { return BindingError{std::move(e)}; }, deck.error()));
  }
  OpenedDeck out;
  out.deck = std::move(*deck);
  // fetch_add returns the value before the increment, so the first opening gets 0 and openings on
  // different threads cannot share a number.
  out.opening_number = g_openings.fetch_add(1);
  return out;
}

}  // namespace

BindingResult<OpenedDeck> deck_open_from_bytes(std::span<const uint8_t> bytes, const xml::ParseLimits& limits,
                                               uint64_t client_id, deck::DeckPeers peers) {
  return numbered(deck::deck_open_from_bytes(bytes, limits, client_id, peers));
}

BindingResult<OpenedDeck> deck_open_from_owned_bytes(std::vector<uint8_t> bytes, const xml::ParseLimits& limits,
                                                     uint64_t client_id, deck::DeckPeers peers) {
  // Moving the vector into shared ownership avoids copying the file's bytes.
  model::SharedBytes shared{std::make_shared<const std::vector<uint8_t>>(std::move(bytes))};
  return numbered(deck::deck_open_from_shared_bytes(std::move(shared), limits, client_id, peers));
}

uint64_t peek_opening_number() { return g_openings.load(); }

BindingResult<std::vector<std::string>> deck_slide_ids(const deck::DeckState& deck) {
  auto listed = deck::deck_listed_slides(deck);
  if (!listed) return err(BindingError{std::move(listed.error())});
  std::vector<std::string> out;
  out.reserve(listed->size());
  for (deck::ListedSlide& entry : *listed) out.push_back(std::move(entry.id));
  return out;
}

uint64_t client_id_from_random_bits(uint64_t bits) {
  // The mask drops bit 0 and the bits above 52, so 7 becomes 6. The zero test comes last because
  // both the mask and the clearing of bit 52 can leave 0.
  uint64_t id = bits & 0x1FFFFFFFFFFFFEULL;
  if (id > deck::kMaxClientId) id &= ~(uint64_t{1} << 52);
  return id == 0 ? 1 : id;
}

Result<uint64_t, std::string> random_u64() {
  unsigned char buf[8];
  size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what is already filled.
  while (filled < sizeof buf) {
    ssize_t n = getrandom(buf + filled, sizeof buf - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")");
    }
    filled += static_cast<size_t>(n);
  }
  uint64_t v = 0;
  // The first byte is the lowest, whatever the host's byte order: bytes 1, 2 and then zeros give
  // 513.
  for (size_t i = 0; i < sizeof buf; ++i) v |= static_cast<uint64_t>(buf[i]) << (8 * i);
  return v;
}

}  // namespace qp::python
