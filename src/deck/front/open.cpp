#include "deck/front/open.h"

#include <atomic>
#include <chrono>

#include "base/sha256.h"
#include "crdt/update_encoder.h"
#include "deck/deck_try.h"
#include "deck/front/hydrate.h"
#include "deck/peers/session_guard.h"
#include "deck/store/deck_state.h"
#include "deck/store/layout.h"
#include "deck/limits.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/package_rebuild.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/read_cache.h"
#include "deck/store/slide_reads.h"
#include "deck/store/source_shapes.h"
#include "deck/store/story.h"
#include "deck/door/updates.h"
#include "opc/package_reader.h"
#include "parse/package/package_open_with_charts.h"

namespace qp::deck {

static_assert(kMaxClientId == kFirstOpeningClientId - 1);

namespace {

std::atomic<uint64_t> g_openings{0};

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Fixed for every opening, so that seeds differ only through their inputs.
constexpr uint64_t kSeedConstant = 0x51a7e5d3c0ffee17ULL;

}  // namespace

uint64_t deck_opening_seed(uint64_t client_id) {
  uint64_t n = g_openings.fetch_add(1);
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  uint64_t t = ns > 0 ? static_cast<uint64_t>(ns) : 0;
  uint64_t c = (client_id << 32) | (client_id >> 32);
  return mix(mix(t) ^ mix(n ^ c) ^ kSeedConstant);
}

namespace {

// `deck_open_from_package`, told whether the package's parts are exactly as the archive reader
// gave them from its source bytes.
DeckResult<std::unique_ptr<DeckState>> open_package(model::PptxPackage package, std::string fingerprint,
                                                    uint64_t client_id, const xml::ParseLimits& limits,
                                                    opc::ReleasedParts parts,
                                                    std::function<uint64_t()> wall_clock = wall_clock_millis) {
  if (client_id < 1 || client_id > kMaxClientId) return err(EditError::invalid_client_id(client_id));
  // The deck keeps the package for its life; the parts' content stays compressed in the source
  // bytes (which the package keeps anyway) and is inflated again when a save or export reads it.
  // Released first, so that the document is built without the inflated parts beside it.
  opc::opc_release_part_bytes(package.sourceParts, package.sourceBytes.view(), parts);
  // The opening content is written under the opening client of the fingerprint, so that every
  // peer opening the same bytes holds the same structs and no deck opened from other bytes does;
  // the document then writes under the deck's own client, holding exactly what replaying the
  // opening client's update into a fresh document would give.
  QP_DECK_TRY(doc, deck_new_document(deck_opening_client_id(fingerprint)));
  StorySources sources;
  QP_DECK_TRY(hydrated, deck_hydrate_package(**doc, package, fingerprint, &sources));
  sources.forget_shared_figures();
  if (auto switched = (*doc)->set_client_id(client_id); !switched) return err(deck_doc_error(switched.error()));
  // The working document must make a deck on its own, from its stored package data: the data
  // reads back as a package equal to `package` in every member it carries (see the hydrate
  // writer), and the document's snapshot against the package passes every check.
  std::optional<WriteCounts> opening_counts;
  const uint64_t prefix_bytes = package.openingCounts.prefixBytes;
  if (package.openingCounts.counted) {
    const model::PptxPackage::OpeningCounts& c = package.openingCounts;
    // A change makes the save write parts anew whole, as the serializer writes their trees: the
    // deck's counts hold what that adds from the start, so that they are never short of a save's.
    opening_counts = WriteCounts{c.paragraphs, c.runs,   c.xmlEvents + c.rewrittenEvents, c.xmlTextBytes + c.rewrittenTextBytes,
                                 c.shapes,     c.relationships, c.comments, c.xmlBytes + c.rewrittenBytes};
  }
  auto source = std::make_shared<model::PptxPackage>(std::move(package));
  // The document is built: the slides' trees of a package of very large slides are let go before
  // the check reads the document (which does not consult them), to be read again from the
  // package bytes by the first change, save, export or render. Only a package read from its bytes
  // here can read them again as they were.
  std::shared_ptr<ReleasedSlideShapes> released;
  if (parts == opc::ReleasedParts::AsRead) released = deck_release_slide_shapes(*source, limits);
  SlideContexts contexts;
  CheckedSlides checked;
  checked.maxBytes = kSlideBytesKeptAtOpening;
  QP_DECK_TRY(listed, package_check_meta(**doc, *source, &contexts, &checked));
  uint64_t seed = deck_opening_seed(client_id);
  QP_DECK_TRY(deck, DeckState::build(std::move(*doc), client_id, 0, std::move(source), seed, std::move(wall_clock)));
  (*deck)->released_shapes = std::move(released);
  (*deck)->parse_limits = limits;
  (*deck)->write_counts.total = opening_counts;
  (*deck)->write_counts.sources = std::move(sources);
  (*deck)->write_counts.prefix_bytes = prefix_bytes;
  (*deck)->write_counts.cache = (*deck)->read_cache.get();
  deck_count_comments(**deck);
  (*deck)->opened_unchanged_at = (*deck)->changes();
  // The check read the slide order, found each slide's theme, layout and master, and read every
  // slide; the deck keeps all of it (the slides up to a memory budget), so that the first read,
  // edit batch, proposal or peer update after opening does not read them again.
  (*deck)->read_cache->keep_listed(std::make_shared<const std::vector<std::string>>(std::move(*listed)));
  (*deck)->read_cache->keep_contexts(std::move(contexts));
  deck_keep_read_slides(**deck, std::move(checked.slides));
  (*deck)->read_cache->mark_opening_reads();
  return std::move(*deck);
}

}  // namespace

DeckResult<std::unique_ptr<DeckState>> deck_open_from_package(model::PptxPackage package, std::string fingerprint,
                                                              uint64_t client_id, const xml::ParseLimits& limits,
                                                              std::function<uint64_t()> wall_clock) {
  // A package made otherwise than by reading its bytes here holds no counts of opening: a
  // package with source bytes has them read there, under the same limits, so that edits are held
  // to them as on every other road. (A package without source parts has no save to hold.)
  if (!package.openingCounts.counted && !package.sourceParts.empty() && !package.sourceBytes.view().empty()) {
    auto read = parse::pptx_package_open(package.sourceBytes, limits);
    if (!read) return err(EditError::with_text(EditError::Kind::Parse, read.error().message()));
    package.openingCounts = read->openingCounts;
  }
  return open_package(std::move(package), std::move(fingerprint), client_id, limits, opc::ReleasedParts::Checked,
                      std::move(wall_clock));
}

DeckResult<std::unique_ptr<DeckState>> deck_open_from_package(model::PptxPackage package, std::string fingerprint,
                                                              uint64_t client_id, const xml::ParseLimits& limits) {
  return deck_open_from_package(std::move(package), std::move(fingerprint), client_id, limits, wall_clock_millis);
}

namespace {

OpenResult<std::unique_ptr<DeckState>> open_parsed(Result<model::PptxPackage, PptxParseError> package,
                                                   std::span<const uint8_t> bytes, const xml::ParseLimits& limits,
                                                   uint64_t client_id, DeckPeers peers) {
  if (!package) return err(OpenFailure{std::move(package.error())});
  // Only a deck with peers needs its bytes' fingerprint (hashing them costs more than reading
  // their media through).
  std::string fingerprint = peers == DeckPeers::Exchanged ? sha256_hex(bytes) : std::string();
  // The package is fresh from the archive reader: its parts are as read, their CRC-32 checked.
  auto deck = open_package(std::move(*package), std::move(fingerprint), client_id, limits, opc::ReleasedParts::AsRead);
  // A media part that its first read refuses is the package's container error.
  if (!deck && deck.error().kind == EditError::Kind::Parse) {
    return err(OpenFailure{PptxParseError::container(std::move(deck.error().text))});
  }
  if (!deck) return err(OpenFailure{std::move(deck.error())});
  return std::move(*deck);
}

}  // namespace

OpenResult<std::unique_ptr<DeckState>> deck_open_from_bytes(std::span<const uint8_t> bytes,
                                                            const xml::ParseLimits& limits, uint64_t client_id,
                                                            DeckPeers peers) {
  return open_parsed(parse::pptx_package_open(bytes, limits), bytes, limits, client_id, peers);
}

OpenResult<std::unique_ptr<DeckState>> deck_open_from_shared_bytes(model::SharedBytes bytes,
                                                                   const xml::ParseLimits& limits, uint64_t client_id,
                                                                   DeckPeers peers) {
  auto package = parse::pptx_package_open(bytes, limits);
  return open_parsed(std::move(package), bytes.view(), limits, client_id, peers);
}

}  // namespace qp::deck
