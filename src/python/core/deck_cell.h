// The part of a "Presentation" object that guards its deck: the thread that opened it, the
// borrow flag that keeps re-entrant calls apart, and the deck state itself. Python-free, so the
// rules can be tested without an interpreter; python/presentation.cpp embeds one in each object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "python/core/deck_fonts.h"
#include "python/core/deck_pictures.h"
#include "python/core/deck_bridge.h"
#include "python/core/values.h"
#include "requests/proposal.h"

namespace qp::python {

inline constexpr const char* kAlreadyMutablyBorrowed = "Already mutably borrowed";
inline constexpr const char* kAlreadyBorrowed = "Already borrowed";
inline constexpr const char* kUnsendableCall =
    "_quorvel_pptx::PyPresentation is unsendable, but sent to another thread: a Presentation can be used only "
    "on the thread that opened it (open one deck per thread, or hand the work to that thread)";
inline constexpr const char* kUnsendableDrop =
    "_quorvel_pptx::PyPresentation is unsendable, but is being dropped on another thread";

// Origin of the transactions that single edits open.
enum class Origin : uint8_t { Local = 0, Agent = 1, Remote = 2, System = 3 };

// What a deck object owns besides its guard: the opened deck and the binding-side fields.
struct PresentationState {
  PresentationState() = default;
  // The font store is named by the deck's opening number.
  explicit PresentationState(OpenedDeck deck) : opened(std::move(deck)), fonts(opened.opening_number) {}

  OpenedDeck opened;
  uint64_t client_id = 1;
  std::string author = "python";
  Origin origin = Origin::Local;
  bool edited = false;
  bool collaborative = false;
  // Faces registered for layout and the glyph outlines drawn from them.
  DeckFonts fonts;
  // Decoded pictures kept across renders.
  DeckPictures pictures;
  // Agents' proposals waiting for review; never saved or exchanged.
  requests::ProposalStore proposals;
  // The slide ids as of one committed state of the deck (its change count), so that stepping
  // through the slides one key at a time reads the slide order once, not once a step.
  struct SlideIds {
    const deck::DeckState* deck = nullptr;
    uint64_t changes = 0;
    std::shared_ptr<const std::vector<std::string>> ids;
    // Each id's position, made at the first lookup by id.
    std::shared_ptr<const std::unordered_map<std::string, size_t>> positions;
  };
  SlideIds slide_ids;
  // The slide values of the last deck value made, shared by the next where unchanged.
  KeptSlideValues slide_values;
  // What the last deck value was made at: one committed state of the deck (its change count).
  // Asked for again over no change (a peer's update held, not integrated), the deck value is its
  // size and the kept slide values, which are not held a second time here: a list only the kept
  // values hold is brought up to date in place by the next change.
  struct DeckValueMade {
    const deck::DeckState* deck = nullptr;
    uint64_t changes = 0;
    int64_t width_emu = 0;
    int64_t height_emu = 0;
  };
  DeckValueMade deck_value;
};

// 0 free, n > 0 shared borrows, -1 one exclusive borrow. Changed only by compare-and-exchange
// (taking) and by decrement or store of 0 (giving back).
class BorrowFlag {
 public:
  // Fails only while an exclusive borrow is held.
  bool try_share() {
    intptr_t seen = value_.load(std::memory_order_relaxed);
    while (seen != -1) {
      if (value_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire)) return true;
    }
    return false;
  }
  // Fails while any borrow is held.
  bool try_exclusive() {
    intptr_t expected = 0;
    return value_.compare_exchange_strong(expected, -1, std::memory_order_acquire);
  }
  void release_shared() { value_.fetch_sub(1, std::memory_order_release); }
  void release_exclusive() { value_.store(0, std::memory_order_release); }
  intptr_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<intptr_t> value_{0};
};

// A shared borrow held for one scope; `held()` is false when the flag refused it.
class SharedBorrow {
 public:
  explicit SharedBorrow(BorrowFlag& flag) : flag_(flag), held_(flag.try_share()) {}
  ~SharedBorrow() {
    if (held_) flag_.release_shared();
  }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  bool held() const { return held_; }

 private:
  BorrowFlag& flag_;
  bool held_;
};

class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(BorrowFlag& flag) : flag_(flag), held_(flag.try_exclusive()) {}
  ~ExclusiveBorrow() {
    if (held_) flag_.release_exclusive();
  }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  bool held() const { return held_; }

 private:
  BorrowFlag& flag_;
  bool held_;
};

struct DeckCell {
  explicit DeckCell(std::unique_ptr<PresentationState> s)
      : owner(std::this_thread::get_id()), state(std::move(s)) {}

  bool on_owner_thread() const { return std::this_thread::get_id() == owner; }

  // Frees the state whichever thread releases the object; returns true when that thread is not
  // the owner, so the caller reports kUnsendableDrop. The engine state has no thread affinity,
  // so keeping it alive would only leak it.
  bool release() {
    bool foreign = !on_owner_thread();
    state.reset();
    return foreign;
  }

  BorrowFlag borrow;
  std::thread::id owner;
  std::unique_ptr<PresentationState> state;
};

}  // namespace qp::python
