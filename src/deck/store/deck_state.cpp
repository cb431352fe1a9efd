/*
 * Builds and takes down the live state of a deck around one shared document, and supplies what
 * edits need: origin bytes, transactions, a clock for undo and new ids. `build` checks the roots
 * and the package, sets up undo, then registers an observer that runs after each transaction. That
 * observer keeps the derived state in step: it raises the change count, then carries over or drops
 * cached reads, slide counts, pending sources and undo records by what the change reached. Edits
 * run only inside a staged transaction.
 */
#include "deck/store/deck_state.h"

#include <time.h>
#include <random>

#include "base/number_text.h"
#include "deck/store/change_reach.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/undo_index.h"

namespace qp::deck {

std::string local_origin_bytes(uint64_t client_id) {
  std::string out(8, '\0');
  // Highest byte first: client id 258 gives six zero bytes, then 1, then 2.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((client_id >> (56 - 8 * i)) & 0xFF);
  return out;
}

std::string edit_origin_bytes(uint64_t client_id, EditOrigin origin) {
  switch (origin) {
    case EditOrigin::Local: return local_origin_bytes(client_id);
    case EditOrigin::Agent: return kOriginAgent;
    case EditOrigin::Remote: return kOriginRemote;
    case EditOrigin::System: return kOriginSystem;
  }
  return local_origin_bytes(client_id);
}

bool deck_transaction_open(const DeckState& deck) { return deck.staging != nullptr || deck.doc->in_transaction(); }

std::shared_ptr<const ChangeReach> deck_one_story_reach(std::string_view story_id) {
  // Kept on the thread: a deck is used by one thread at a time.
  thread_local std::shared_ptr<ChangeReach> kept;
  // A use count of 1 means only this thread's own pointer is left, so the object may be rewritten.
  // Otherwise an earlier caller still holds it and a new one is made, leaving that caller's reach
  // unchanged.
  if (!kept || kept.use_count() != 1) kept = std::make_shared<ChangeReach>();
  if (kept->stories.size() != 1 || !record_id_equal(*kept->stories.begin(), story_id)) kept->stories.assign_one(story_id);
  return kept;
}

void deck_note_story_reach(DeckState& deck, crdt::Transaction& txn, std::string_view story_id,
                           std::shared_ptr<const std::unordered_map<std::string, TypedStory>> typed) {
  // A transaction other than the staged one is ignored, so the reach noted here belongs to the
  // change being staged. Each note replaces the one before.
  if (deck.staging != &txn) return;
  deck.known_reach = DeckState::KnownReach{change_stamp(txn), deck_one_story_reach(story_id), std::move(typed)};
}

uint64_t wall_clock_millis() {
  // The real-time clock read directly (what the system clock reads), whole milliseconds.
  timespec ts{};
  // A failed reading or a time before 1970 gives 0. The nanoseconds are cut, not rounded: 1 s and
  // 999999 ns give 1000.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

UndoClock::UndoClock(std::function<uint64_t()> wall_clock) : wall_clock_(std::move(wall_clock)) {
  using WallClock = uint64_t (*)();
  // `target` finds the function only when it was passed as a plain function pointer; then `now`
  // can call it directly. A lambda around the same function gives null here and still works
  // through `wall_clock_`, which must not be empty, as it is called below.
  const WallClock* target = wall_clock_.target<WallClock>();
  system_wall_ = target != nullptr && *target == &wall_clock_millis;
  last_wall_ = wall_clock_();
}

uint64_t UndoClock::now() {
  uint64_t w = system_wall_ ? wall_clock_millis() : wall_clock_();
  // A clock set back adds nothing, and counting resumes from the new reading: after 1000, the
  // readings 1500, 900 and 950 add 500, 0 and 50. The result therefore never decreases, and it
  // stops at `UINT64_MAX` instead of wrapping.
  uint64_t elapsed = w >= last_wall_ ? w - last_wall_ : 0;
  last_wall_ = w;
  now_ = now_ > UINT64_MAX - elapsed ? UINT64_MAX : now_ + elapsed;
  return now_;
}

namespace {

std::string random_observer_key() {
  std::random_device rd;
  // Two 32-bit draws fill the high and low halves, which makes a clash with another observer's key
  // on the same document unlikely.
  uint64_t key = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  return local_origin_bytes(key);
}

}  // namespace

DeckResult<std::unique_ptr<DeckState>> DeckState::build(std::shared_ptr<crdt::Doc> doc, uint64_t client_id,
                                                        uint64_t id_counter_start,
                                                        std::shared_ptr<const model::PptxPackage> source_package,
                                                        uint64_t opening_seed,
                                                        std::function<uint64_t()> wall_clock) {
  static constexpr std::pair<const char*, const char*> kRoots[] = {
      {kRootSlideOrder, "missing slide order"},    {kRootSlides, "missing slides map"},
      {kRootShapes, "missing shapes map"},         {kRootStories, "missing stories map"},
      {kRootComments, "missing comments map"},     {kRootMeta, "missing meta map"},
  };
  crdt::Branch* roots[6];
  // The first root missing in table order decides the message. Nothing has been built yet at this
  // point, so a failure has nothing to undo.
  for (size_t i = 0; i < 6; ++i) {
    roots[i] = doc->find_root(kRoots[i].first);
    if (!roots[i]) return err(EditError::invalid_deck_state(kRoots[i].second));
  }
  // Every read, proof and save of a deck stands on the package it was opened from.
  if (!source_package) return err(EditError::invalid_deck_state("missing source package"));
  std::unique_ptr<DeckState> deck(new DeckState());
  deck->doc = std::move(doc);
  // Filled by position: the order of `kRoots` and the fields of `Roots` must change together.
  deck->roots = DeckState::Roots{roots[0], roots[1], roots[2], roots[3], roots[4], roots[5]};
  deck->held_package = std::move(source_package);
  deck->client_id = client_id;
  deck->undo_clock = std::make_shared<UndoClock>(std::move(wall_clock));

  crdt::UndoOptions options;
  options.capture_timeout = kUndoCaptureTimeoutMs;
  // The only origin named here is the local client's, so an edit must carry the same eight bytes
  // to be tracked under it.
  options.tracked_origins = {local_origin_bytes(client_id)};
  std::shared_ptr<UndoClock> clock = deck->undo_clock;
  // The lambda holds its own share of the clock, so the clock lives as long as the undo manager's
  // options need it.
  options.clock = [clock] { return clock->now(); };
  deck->undo = crdt::UndoManager::create(*deck->doc, std::move(options));
  // Scope in the order the undo configuration names the roots.
  static constexpr const char* kScope[] = {kRootSlideOrder, kRootSlides, kRootShapes,
                                           kRootStories,    kRootComments, kRootMeta};
  for (const char* name : kScope) deck->undo->add_to_scope(deck->doc->find_root(name));

  deck->change_count = std::make_shared<std::atomic<uint64_t>>(0);
  deck->change_observer_key = random_observer_key();
  std::shared_ptr<std::atomic<uint64_t>> count = deck->change_count;
  std::shared_ptr<DeckReadCache> cache = deck->read_cache;
  // The deck removes the observer before it goes, so the observer may hold it.
  DeckState* self = deck.get();
  deck->doc->observe_after_transaction(deck->change_observer_key, [count, cache, self](const crdt::TransactionSummary& s) {
    // A tentative change being committed hands over its reach; any other transaction's is
    // computed when something here needs it. A reach that holds anything tells the transaction
    // changed the document without looking at its state.
    const ChangeReach* handed = self->committing == &s.transaction ? self->committing_reach : nullptr;
    // Without a reach that holds something, the transaction itself is asked; one that changed
    // nothing leaves the count and all derived state alone.
    if (!(handed && !handed->empty()) && !s.changed()) return;
    const uint64_t before = count->fetch_add(1);
    UndoRecordIndex* undo = self->undo_index.get();
    std::optional<ChangeReach> computed;
    const ChangeReach* reach = handed;
    // Computing a reach is skipped when neither the read cache nor the undo index needs it.
    // `reach` then stays null, and the slide count and pending sources below are dropped rather
    // than carried over.
    if (!reach && (!cache->empty() || (undo && undo_index_wants_reach(*undo)))) {
      computed = deck_change_reach(s.transaction, s.delete_set);
      reach = &*computed;
    }
    if (!cache->empty()) cache->forget(*reach);
    // The slide records counted before are carried over the records the change reached.
    std::optional<int64_t> added;
    // Only a count that was current just before this change can be carried. With `before` at 7, a
    // record count of 12 stamped 7 and one slide added become 13 stamped 8; a stamp of 6 has
    // missed a change and is dropped.
    if (self->slide_records && self->slide_records->change_count == before && reach && !reach->everything) {
      added = int64_t{0};
      if (!reach->slides.empty()) {
        const crdt::Branch* slides = self->doc->find_root(kRootSlides);
        added = slides ? deck_records_added(s.transaction, *slides, reach->slides) : std::nullopt;
      }
    }
    if (added && static_cast<int64_t>(self->slide_records->records) + *added >= 0) {
      self->slide_records->records = static_cast<size_t>(static_cast<int64_t>(self->slide_records->records) + *added);
      self->slide_records->change_count = before + 1;
    } else {
      self->slide_records.reset();
    }
    // The meta's lists stay as they were over a change that did not reach the meta map.
    if (self->pending_sources && self->pending_sources->change_count == before && reach && !reach->everything) {
      self->pending_sources->change_count = before + 1;
    } else {
      self->pending_sources.reset();
    }
    // `reach` can still be null here, when the index did not ask for one.
    if (undo) undo_index_note(*undo, s, reach);
  });
  deck->id_counter.store(id_counter_start);
  deck->opening_seed = opening_seed;
  return deck;
}

DeckState::~DeckState() {
  // The undo manager observes the document: drop it first, then the change observer.
  undo.reset();
  // The document is shared and may outlive the deck; an observer left on it would keep a dangling
  // pointer to this object.
  if (doc) doc->unobserve_after_transaction(change_observer_key);
}

DeckResult<crdt::Transaction> deck_begin_txn(crdt::Doc& doc, std::string origin) {
  auto txn = doc.transact(std::move(origin));
  if (!txn) return err(EditError::invalid_deck_state(txn.error().message()));
  return std::move(*txn);
}

// Opens nothing itself: it wraps the staged transaction. Without one it fails either way, with a
// separate message when some other transaction is active on the document.
DeckResult<DeckTxn> deck_edit_txn(DeckState& deck) {
  if (deck.staging) return DeckTxn(*deck.staging);
  if (deck.doc->in_transaction()) {
    return err(EditError::invalid_deck_state(crdt::DocError{crdt::DocStatus::TransactionActive, {}}.message()));
  }
  return err(EditError::invalid_deck_state("an edit is made only inside a change of the deck"));
}

// With prefix `s`, client 7 and the counter at 41 the id is `s:7:41`, and the next call gives 42.
// A number is used up even if its id is then discarded.
std::string deck_format_new_id(DeckState& deck, std::string_view prefix) {
  uint64_t n = deck.id_counter.fetch_add(1);
  std::string out(prefix);
  out += ':';
  out += u64_text(deck.client_id);
  out += ':';
  out += u64_text(n);
  return out;
}

std::string deck_new_free_id(DeckState& deck, std::string_view prefix,
                             const std::function<bool(const std::string&)>& taken) {
  // Each refusal moves the counter on, so the loop tries a different id every time; it ends only
  // once `taken` says no.
  for (;;) {
    std::string id = deck_format_new_id(deck, prefix);
    if (!taken(id)) return id;
  }
}

}  // namespace qp::deck
