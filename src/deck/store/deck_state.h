// DeckState: the engine's deck. One working collaborative document with its undo manager, the
// package as parsed at opening, and the counters that name its state (version token) and mint
// its identifiers. Its members are the deck's own: the libraries above the deck hold it as a
// handle (deck/store/deck_handle.h) and never include this header.
//
// Every change of the document happens in a read-write transaction under an origin; only the
// local origin (the client id as 8 big-endian bytes) enters the undo history. The undo manager
// groups local changes less than 500 ms of undo time apart into one step; undo time comes from
// an UndoClock that never runs backwards and never reads 0, so the manager's "no last change"
// state (0) is distinct from every real reading and a barrier always starts a new step.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crdt/doc.h"
#include "crdt/undo_manager.h"
#include "deck/store/change_reach.h"
#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"
#include "deck/store/read_cache.h"
#include "deck/store/story_typing.h"
#include "deck/store/write_counts.h"
#include "model/package.h"
#include "xml/limits.h"

namespace qp::deck {

struct UndoRecordIndex;
struct ReleasedSlideShapes;

inline constexpr const char* kOriginAgent = "pptx:agent";
inline constexpr const char* kOriginRemote = "pptx:remote";
inline constexpr const char* kOriginSystem = "pptx:system";
inline constexpr const char* kOriginBootstrap = "pptx:bootstrap";
inline constexpr const char* kOriginHydrate = "pptx:hydrate";
inline constexpr const char* kOriginHost = "pptx:host";

// Local edits closer than this (undo time, ms) join one undo step.
inline constexpr uint64_t kUndoCaptureTimeoutMs = 500;

// The client id as 8 bytes, most significant first.
std::string local_origin_bytes(uint64_t client_id);
// The transaction origin of an edit origin.
std::string edit_origin_bytes(uint64_t client_id, EditOrigin origin);

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
uint64_t wall_clock_millis();

// Undo time: starts at 1, advances by the wall clock's forward steps (a clock set back counts
// as no time passing), saturates at 2^64 - 1. Read only by its deck's undo manager, so on the
// one thread that uses the deck: it takes no lock.
class UndoClock {
 public:
  explicit UndoClock(std::function<uint64_t()> wall_clock = wall_clock_millis);
  uint64_t now();

 private:
  std::function<uint64_t()> wall_clock_;
  // The system wall clock is called directly, not through the function object, since every
  // local change reads the clock.
  bool system_wall_ = false;
  uint64_t now_ = 1;
  uint64_t last_wall_ = 0;
};

struct DeckState {
  // Six roots are looked up (never created) in this order; the first missing one fails with
  // "missing slide order", "missing slides map", "missing shapes map", "missing stories map",
  // "missing comments map" or "missing meta map"; then a deck without its source package fails
  // with "missing source package". `wall_clock` feeds the undo clock.
  static DeckResult<std::unique_ptr<DeckState>> build(std::shared_ptr<crdt::Doc> doc, uint64_t client_id,
                                                      uint64_t id_counter_start,
                                                      std::shared_ptr<const model::PptxPackage> source_package,
                                                      uint64_t opening_seed,
                                                      std::function<uint64_t()> wall_clock = wall_clock_millis);
  ~DeckState();
  DeckState(const DeckState&) = delete;
  DeckState& operator=(const DeckState&) = delete;

  std::shared_ptr<crdt::Doc> doc;
  // The six roots as `build` found them: a document never lets go of a root it held before a
  // transaction, so they stay the document's for the deck's life.
  struct Roots {
    crdt::Branch* order = nullptr;
    crdt::Branch* slides = nullptr;
    crdt::Branch* shapes = nullptr;
    crdt::Branch* stories = nullptr;
    crdt::Branch* comments = nullptr;
    crdt::Branch* meta = nullptr;
  };
  Roots roots;
  // The package as opened; read it through `deck_source` (deck/store/source_shapes.h), which reads
  // again the slides' shape trees that opening released (`released_shapes`, null when none).
  std::shared_ptr<const model::PptxPackage> held_package;
  std::shared_ptr<ReleasedSlideShapes> released_shapes;
  // The limits the package was opened under; a save reads its parts again under the same.
  xml::ParseLimits parse_limits;
  // What the save writes, counted as opening counts it against those limits, and the stories
  // the change being proven reached.
  DeckWriteCounts write_counts;
  // The change count at which the document shows its source package exactly as it was opened
  // (the opening's own content, before any edit or update); none for a deck built otherwise than
  // by opening. While the count is still that, a save knows the deck is unchanged without
  // reading it.
  std::optional<uint64_t> opened_unchanged_at;
  // Committed transactions that deleted anything or moved the state vector.
  std::shared_ptr<std::atomic<uint64_t>> change_count;
  std::string change_observer_key;
  uint64_t client_id = 0;
  // Client ids the deck wrote under before its current one (another replica was found writing
  // under them), each with the number of clocks the deck made there.
  std::vector<std::pair<uint64_t, uint64_t>> retired_client_ids;
  std::atomic<uint64_t> id_counter{0};
  std::shared_ptr<UndoClock> undo_clock;
  std::unique_ptr<crdt::UndoManager> undo;
  uint64_t proposal_counter = 0;
  uint64_t opening_seed = 0;
  // Changes the door proved on the whole deck (each rebuilt whole into a package), an operation
  // count: a change the reach decides costs what it reached instead.
  uint64_t whole_proofs = 0;
  // Peers' updates proven by the narrow road for characters typed into one kept story alone
  // (deck/door/change_proof.h), an operation count.
  uint64_t typed_road_proofs = 0;
  // The last whole-state update and the change count it was made at.
  // Peers' updates that wait for changes that have not arrived (peer_update.h), in arrival
  // order, and their bytes in all.
  std::vector<std::string> held_updates;
  std::vector<uint64_t> held_clients;  // for each held update, the client it is held for
  uint64_t held_bytes = 0;

  struct StateCache {
    uint64_t change_count = 0;
    uint64_t size = 0;                          // the update's size
    std::shared_ptr<const std::string> update;  // null when too large to keep (deck/door/updates.cpp)
  };
  std::optional<StateCache> state_update_cache;
  // The live slide records the document held at a change count: carried from one count to the
  // next by each committed change that reached no slide record, so that a change proven on its
  // reach counts them without going over every record.
  struct RecordCount {
    uint64_t change_count = 0;
    size_t records = 0;
  };
  std::optional<RecordCount> slide_records;
  // The meta's two lists of restored items as the document held them at `change_count` (the
  // proof of a change compares with them), carried to the next change by each committed change
  // that did not reach the meta map, so that opening a change reads them only after one that did.
  struct PendingSources {
    uint64_t change_count = 0;
    std::optional<std::string> lists[2];
  };
  std::optional<PendingSources> pending_sources;
  // For each slide of the source package, by position, whether a text body of its shapes or
  // table cells holds a field: made at the first text edit that asks (the package does not
  // change), so that an edit on a slide without fields looks no further for one to keep whole.
  mutable std::atomic<std::shared_ptr<const std::vector<uint8_t>>> source_slide_fields;
  // The transaction a tentative change holds open (see deck/door/staging.h); the deck's edit
  // operations join it, and write in no other.
  crdt::Transaction* staging = nullptr;
  // While a tentative change commits: its transaction and what it reached, already computed, so
  // that the change observer need not compute it again.
  const crdt::Transaction* committing = nullptr;
  const ChangeReach* committing_reach = nullptr;
  // What the change held open reached, as the edit that wrote it knows it (a text edit that
  // opened its change and wrote in one story), at the state the change had then: while the
  // change is at that state its reach is this one, not walked for (DeckStaging::reach). The
  // staging lets it go when the change is adopted or taken back.
  struct KnownReach {
    ChangeStamp stamp;
    std::shared_ptr<const ChangeReach> reach;
    // The stories the change typed in, as kept_stories_typed would find them, where the edit
    // knows that too (characters typed into a run of a story a kept slide reads); else null.
    std::shared_ptr<const std::unordered_map<std::string, TypedStory>> typed;
  };
  std::optional<KnownReach> known_reach;
  // Slides read at the last committed state; the change observer drops what each committed
  // transaction reached.
  std::shared_ptr<DeckReadCache> read_cache = std::make_shared<DeckReadCache>();
  // What undo and redo keep between steps to check a step by what it reached (deck/undo/undo_step.cpp);
  // made at the deck's first step.
  std::shared_ptr<UndoRecordIndex> undo_index;

  uint64_t changes() const { return change_count->load(); }
  std::string version_token() const { return deck_format_version_token(opening_seed, changes()); }

 private:
  DeckState() = default;
};

// The transaction an edit writes in: the staging transaction of the change the edit is made in
// (deck/door/change.h). The edit joins it; its origin is the one the change will be adopted under,
// and it commits only when the change is proven and adopted.
class DeckTxn {
 public:
  explicit DeckTxn(crdt::Transaction& joined) : txn_(&joined) {}
  operator crdt::Transaction&() { return *txn_; }

 private:
  crdt::Transaction* txn_;
};

// Joins the staging transaction of the change an edit is made in. Refused outside a change: a
// deck is changed only through its door, which proves a change before the deck keeps it.
DeckResult<DeckTxn> deck_edit_txn(DeckState& deck);
// The reach of a change that reached the story `story_id` alone. The one made for an earlier
// change is made again in place once nothing else holds it (the change that held it adopted or
// taken back), so that a run of keystrokes allocates nothing for its reach.
std::shared_ptr<const ChangeReach> deck_one_story_reach(std::string_view story_id);
// Notes that the change held open in `txn` (the deck's staging transaction) reached, as it
// stands, the story `story_id` alone (DeckState::known_reach).
// `typed`, when given, is how the change typed in that story (KnownReach::typed).
void deck_note_story_reach(DeckState& deck, crdt::Transaction& txn, std::string_view story_id,
                           std::shared_ptr<const std::unordered_map<std::string, TypedStory>> typed = nullptr);
DeckResult<crdt::Transaction> deck_begin_txn(crdt::Doc& doc, std::string origin);

// "{prefix}:{client id}:{n}" with n taken from the id counter (fetch-and-add).
std::string deck_format_new_id(DeckState& deck, std::string_view prefix);

// An id of deck_format_new_id's form that `taken` does not hold: further counter values are drawn
// while it does. Ids made at opening ("slide:{position}:{reference id}") and ids that a peer or an
// earlier session under the same client id made share this form, so a new record must not take
// one of theirs; the counter still only moves forward.
std::string deck_new_free_id(DeckState& deck, std::string_view prefix,
                             const std::function<bool(const std::string&)>& taken);

}  // namespace qp::deck
