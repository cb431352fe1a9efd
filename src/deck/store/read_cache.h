// What reading the deck gave at its last committed state, kept per slide so that a whole-deck
// read after a change reads again only what the change reached. Each slide keeps the records its
// read touched (its shape order's ids, the shapes of its tree, their stories); a committed
// transaction drops the slides whose records it reached (deck/store/change_reach.h), a change of the
// slide order drops the list of slides, one of the comments the comment check, one of anything
// else everything. A slide dropped because only some of its stories changed leaves its last read
// behind, so that reading it again reads only those stories. Reads fill it only while no
// transaction of the deck is open, so a tentative change that is taken back never leaves its
// reads behind.
//
// Texts written from what the deck reads (the JSON of a kept slide, the deck's own members around
// its slides), and what a caller builds from a kept slide alone (a search index), can be kept
// beside it, and go when what they were made from goes; like reads, they are kept only while no
// transaction of the deck is open.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "deck/store/deck_handle.h"
#include "deck/edit_error.h"
#include "deck/record_ids.h"
#include "deck/slide_parts.h"
#include "deck/snapshot.h"
#include "deck/store/story_patch.h"

namespace qp::crdt {
struct Branch;
class Transaction;
}  // namespace qp::crdt

namespace qp::deck {

struct ChangeReach;
struct TypedStory;

class DeckReadCache;

// The slide list a change leaves, as the proof of the change read it: read anew as a whole, or
// the kept list with ids inserted into it (each with the position in the kept list it goes
// before, in order), so that adding a slide does not cost a read of the whole list.
struct RelistedSlides {
  std::shared_ptr<const std::vector<std::string>> whole;
  std::vector<std::pair<size_t, std::string>> inserted;
  bool by_insertion = false;

  explicit operator bool() const { return whole != nullptr || by_insertion; }
};

// The deck's slides (shared with the cache: immutable once made) and its slide size. `slides`
// points into the cache, or into `owned` when the deck holds an open transaction, and stays
// valid until the deck next changes. `serials` gives each slide a number that changes whenever
// the slide is read again (0: not kept), so a caller can tell which slides changed since its
// last look without holding the snapshots. When the slides come from the cache, `cache` is it
// and `generation` its generation (DeckReadCache::changed_since tells what changed since an
// earlier one, so that a caller need not compare every serial).
struct SharedDeckSnapshot {
  const std::vector<std::shared_ptr<const SlideSnapshot>>* slides = nullptr;
  const std::vector<uint64_t>* serials = nullptr;
  const DeckReadCache* cache = nullptr;
  uint64_t generation = 0;
  int64_t widthEmu = 0;
  int64_t heightEmu = 0;
  std::unique_ptr<std::vector<std::shared_ptr<const SlideSnapshot>>> owned;
  std::unique_ptr<std::vector<uint64_t>> owned_serials;  // all 0
};

// The deck's own members as written around its slides: `head` up to the opening of the slide
// list, `tail` from its close (the slide size, the comment flavour and the comments).
struct DeckFrameText {
  std::string head;
  std::string tail;
};

// What a caller builds from one kept slide snapshot alone; the cache holds it beside the slide
// and drops it with the slide, one of each kind (its dynamic type).
struct SlideDerived {
  virtual ~SlideDerived() = default;
  // Whether it is kept on, when the slide is brought up to date in some of its stories only,
  // beside the read brought up to date and with where those stories lie in it, so that its
  // builder can bring it up to date in those stories alone (deck_carried_slide_derived).
  virtual bool carried_across_stories() const { return false; }
};

// A list of record keys held in shared storage: reads of a slide that touch the same records
// share one list. The keys are packed end to end in one text, so that a read of many records
// holds no string of its own per key. Compared by value.
class SharedKeys {
  struct Packed {
    std::string text;
    std::vector<uint32_t> ends;  // where each key ends in `text`
  };

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const SharedKeys* keys, size_t at) : keys_(keys), at_(at) {}
    std::string_view operator*() const { return (*keys_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(keys_, at_++); }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

   private:
    const SharedKeys* keys_ = nullptr;
    size_t at_ = 0;
  };

  SharedKeys() = default;
  SharedKeys(const std::vector<std::string>& keys) { pack(keys); }  // NOLINT(google-explicit-constructor): a list built whole
  // The keys viewed where their holders keep them, copied into the list's one text.
  explicit SharedKeys(std::span<const std::string_view> keys) { pack(keys); }
  size_t size() const { return keys_ ? keys_->ends.size() : 0; }
  std::string_view operator[](size_t i) const {
    const uint32_t from = i == 0 ? 0 : keys_->ends[i - 1];
    return std::string_view(keys_->text).substr(from, keys_->ends[i] - from);
  }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  // The list's storage (null for an empty list), which holds the text its keys view.
  std::shared_ptr<const void> storage() const { return keys_; }
  const void* storage_id() const { return keys_.get(); }
  friend bool operator==(const SharedKeys& a, const SharedKeys& b) {
    if (a.keys_ == b.keys_) return true;
    if (a.size() != b.size()) return false;
    return a.size() == 0 || (a.keys_->ends == b.keys_->ends && a.keys_->text == b.keys_->text);
  }

 private:
  template <class Keys>
  void pack(const Keys& keys) {
    if (keys.empty()) return;
    auto packed = std::make_shared<Packed>();
    size_t bytes = 0;
    for (std::string_view key : keys) bytes += key.size();
    packed->text.reserve(bytes);
    packed->ends.reserve(keys.size());
    for (std::string_view key : keys) {
      packed->text += key;
      packed->ends.push_back(static_cast<uint32_t>(packed->text.size()));
    }
    keys_ = std::move(packed);
  }

  std::shared_ptr<const Packed> keys_;
};

// The ids of the kept slides that read one record: nearly always one, so the first is held in
// the set itself and any more in a list of their own (a slide of 150,000 shapes holds two such
// sets per shape). The ids are those a KeyIndex holds once for all its sets, in the order they
// came.
class SlideIdSet {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    const_iterator(const SlideIdSet* set, size_t at) : set_(set), at_(at) {}
    reference operator*() const { return *set_->at(at_); }
    pointer operator->() const { return set_->at(at_); }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(set_, at_++); }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

   private:
    const SlideIdSet* set_ = nullptr;
    size_t at_ = 0;
  };

  bool empty() const { return first_ == nullptr; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

 private:
  friend class KeyIndex;
  size_t size() const { return first_ ? 1 + (more_ ? more_->size() : 0) : 0; }
  const std::string* at(size_t i) const { return i == 0 ? first_ : (*more_)[i - 1]; }
  // Adds the id (held by the index, so told by its address); false when the set holds it.
  bool insert(const std::string* id);
  // Takes the id away; false when the set does not hold it.
  bool erase(const std::string* id);

  const std::string* first_ = nullptr;
  std::unique_ptr<std::vector<const std::string*>> more_;
};

// Which slides read each record key. A key is held as a view of its text in a key list that
// brought it in, which the index holds (immutable, shared with the slides that read it) while any
// of its keys is indexed, so the text of a key is stored once however many indexes name it; each
// slide id is held once as well, however many keys it reads.
class KeyIndex {
 public:
  void link(const SharedKeys& keys, const std::string& slide);
  void unlink(const SharedKeys& keys, const std::string& slide);
  // The slides that read `key`, or null when none does.
  const SlideIdSet* find(std::string_view key) const;
  bool contains(std::string_view key) const { return entries_.count(key) != 0; }
  void clear() {
    entries_.clear();
    texts_.clear();
    names_.clear();
  }

 private:
  struct Entry {
    SlideIdSet slides;
    const void* text = nullptr;  // the key list whose text the key views (in `texts_`)
  };
  struct Text {
    std::shared_ptr<const void> storage;
    size_t entries = 0;
  };
  std::unordered_map<std::string_view, Entry> entries_;
  std::unordered_map<const void*, Text> texts_;
  std::unordered_map<std::string, size_t> names_;  // each slide id, with the entries naming it
};

// A story of a slide read put in place of the one at its place: the shapes on the way to it by
// their positions, top-level first, and its position among the last one's stories.
struct StoryReplacement {
  static constexpr size_t kDepth = 4;
  std::array<uint32_t, kDepth> shapes{};
  uint32_t depth = 0;
  uint32_t story = 0;
  // The story brought up to date as a patch of the one at its place where typing changed it
  // (story_patch.h), else read again whole.
  std::optional<StoryPatch> patch;
  StorySnapshot now;
};

// The place of a story in a slide's read, as a replacement names it: the shapes on the way by
// their positions, top-level first (`depth` of them), and its position among the last one's
// stories.
struct ReadStoryPlace {
  std::array<uint32_t, StoryReplacement::kDepth> shapes{};
  uint32_t depth = 0;
  uint32_t story = 0;
};

// The story at a place of `slide`: the shapes on the way by their positions, top-level first
// (`depth` of them), and its position among the last one's stories. Null where the slide shows
// none there.
const StorySnapshot* deck_story_at(const SlideSnapshot& slide, const std::array<uint32_t, StoryReplacement::kDepth>& shapes,
                                   uint32_t depth, uint32_t story);

// Where each story a slide's read shows lies in it, by story id: the positions of the shapes on
// the way (top-level first) and its position among the last one's stories. Built from a read and
// carried with the reads brought up to date from it in their stories only, which leave every
// shape and story where it was. A story shown twice, or deeper than a replacement names, is held
// as one without a place.
struct StoryPaths {
  struct Path {
    std::array<uint32_t, StoryReplacement::kDepth> shapes{};
    uint32_t depth = 0;
    uint32_t story = 0;
    bool placed = true;
  };
  std::unordered_map<std::string, Path> by_id;
};

class DeckReadCache {
 public:
  struct Slide {
    std::shared_ptr<const SlideSnapshot> snapshot;
    SharedKeys shapes;   // shape keys the read touched
    SharedKeys stories;  // story keys the read touched
    uint64_t serial = 0;               // set when kept
    std::shared_ptr<const std::string> text;  // the snapshot's JSON text, when one is kept
    // Built from the snapshot, one of each kind that callers kept.
    std::vector<std::shared_ptr<const SlideDerived>> derived;
    // A read brought up to date in some of its stories and not made yet: `snapshot` is the read
    // it was brought up from, each of these stories goes in place of the one at its place there.
    // The cache makes the read as it keeps it: in the kept snapshot itself where nothing but the
    // cache holds that (so no copy of the slide and the shapes on the way is made and let go),
    // else in a copy.
    std::vector<StoryReplacement> replaced;
    // Where the snapshot shows each story, when worked out (a read brought up to date in its
    // stories only takes it over).
    std::shared_ptr<const StoryPaths> story_paths;
    // What was built from an earlier read of the slide and asks to be carried
    // (SlideDerived::carried_across_stories), where this read was brought up from that one in
    // some of its stories only: each with the places of the stories put in since. Every other
    // story reads as it did, and every shape and story lies where it did.
    struct Carried {
      std::shared_ptr<const SlideDerived> built;
      std::vector<ReadStoryPlace> places;
    };
    std::vector<Carried> carried;
  };

  // A slide dropped by committed changes that reached, of the records its read touched, only
  // some of its stories: its last read and those stories. Reading it again needs only those
  // stories read into a copy of the last read (deck_reread_slide_stories).
  struct StaleSlide {
    Slide last;
    RecordIds stories;
  };

  bool empty() const {
    return !list_kept_ && !size_ && !comments_checked_ && !frame_text_ && slides_.empty() && stale_.empty();
  }
  void clear();
  // Drops what a committed change reached.
  void forget(const ChangeReach& reach);

  // The listed slide ids, the slide size and the comment check, when kept.
  // The list itself is written out when asked for after slides were inserted into it.
  const std::shared_ptr<const std::vector<std::string>>& listed() const;
  // The number of listed slides, when the list is kept (without writing the list out).
  std::optional<size_t> listed_count() const {
    return list_kept_ ? std::optional<size_t>(slot_positions_.size()) : std::nullopt;
  }
  // Whether every entry of a slide order of `length` entries is a listed slide (each once), when
  // the list is kept: a listed slide's position in the list is then its entry's in the order.
  bool order_is_listed(uint64_t length) const { return list_kept_ && slot_positions_.size() == length; }
  const std::optional<std::pair<int64_t, int64_t>>& size() const { return size_; }
  bool comments_checked() const { return comments_checked_; }
  const Slide* slide(const std::string& id) const;
  // The slide's last read and the stories changed since, when it is not kept but only those
  // stories changed since it was.
  const StaleSlide* stale(const std::string& id) const;
  // The kept slides in list order (null where a slide is not kept), and the positions not kept
  // (in no order; some may be kept since), taken to be filled.
  const std::vector<std::shared_ptr<const SlideSnapshot>>& listed_slides() const {
    write_positions();
    return assembled_;
  }
  const std::vector<uint64_t>& listed_serials() const {
    write_positions();
    return serials_;
  }
  // Which cache this is (unique in the process), and its generation: a number that grows
  // whenever an entry of the listed slides changes or the list goes. The positions whose entry
  // changed after generation `since` (in no order, maybe repeated), when the cache still knows
  // them: none when the list changed since, or the log of changes was let go.
  uint64_t instance() const { return instance_; }
  uint64_t generation() const { return generation_; }
  // The positions are viewed where the cache logs them: valid until it next changes.
  std::optional<std::span<const size_t>> changed_since(uint64_t since) const;
  // The kept texts of the listed slides (null where none is kept).
  const std::vector<std::shared_ptr<const std::string>>& listed_texts() const {
    write_positions();
    return texts_;
  }
  std::vector<size_t> take_holes() {
    write_positions();
    return std::exchange(holes_, {});
  }
  void keep_hole(size_t position) {
    write_positions();
    holes_.push_back(position);
  }
  // Whether the list and every slide on it are kept.
  bool complete() const { return list_kept_ && missing_ == 0; }
  // Whether a snapshot of the deck reads nothing: the list, the slides in list order (no
  // position left to fill), the slide size and the comment check are all kept.
  bool snapshot_kept() const {
    return list_kept_ && positions_written_ && holes_.empty() && size_ && comments_checked_;
  }
  // The position of a listed slide id.
  std::optional<size_t> position(const std::string& id) const;
  // The listed slide first in order that reads the story: its id as the cache holds it, valid
  // until the cache next changes (none where no listed slide reads it).
  const std::string* first_slide_reading_story(std::string_view story) const;
  // Whether a kept slide (listed or not) reads the story.
  bool reads_story(std::string_view story) const { return by_story_.contains(story); }
  // Whether the slide kept under `slide` read the shape record or the story.
  bool slide_reads_shape(const std::string& slide, std::string_view shape) const { return reads(by_shape_, slide, shape); }
  bool slide_reads_story(const std::string& slide, std::string_view story) const { return reads(by_story_, slide, story); }
  // The slides that read one of these records, or are one of them: valid until the cache next
  // changes or is asked again.
  const RecordIds& slides_reading(const ChangeReach& reach) const;
  // The reach of the change being staged (null when none): the proof of a change and its commit
  // both ask which slides read it, so the answer is kept until the change's reach or the kept
  // slides change. The stager holds the reach alive while it is noted here, so that its address
  // names it.
  void note_staged_reach(const ChangeReach* reach) {
    staged_reach_ = reach;
    staged_reading_known_ = false;
  }
  // A holder outside the deck that shares kept reads only to follow them, and shows no caller
  // what it holds: asked whether it holds the read kept at a listed position in that way. A read
  // that nothing but the cache and such a holder holds is brought up to date in place, as one
  // the cache holds alone is (the holder follows the change). Set only while no other thread can
  // take a share of what the holder holds; null: none.
  using QuietHolder = std::function<bool(size_t position, const SlideSnapshot* read)>;
  void set_quiet_holder(const QuietHolder* holder) { quiet_holder_ = holder; }

  void keep_listed(std::shared_ptr<const std::vector<std::string>> ids);
  void keep_size(int64_t width, int64_t height) { size_ = std::make_pair(width, height); }
  void keep_comments_checked() { comments_checked_ = true; }
  void keep_slide(const std::string& id, Slide slide);
  // Slides read at the state a change about to be committed leaves: when the change drops one of
  // them, it takes its place at once (reading the same records, its indexes stay as they are).
  // `keep_staged` keeps those the change did not drop, as keep_slide does.
  void stage_slides(std::vector<std::pair<std::string, Slide>>&& slides);
  void keep_staged();
  // The slide list as a change about to be committed leaves it: when the change drops the list,
  // it is kept at once in its place (with the kept slides placed on it). Dropped unused by
  // keep_staged.
  void stage_listed(RelistedSlides listed) { staged_listed_ = std::move(listed); }
  // Drops what was staged for a change that is not committed after all.
  void drop_staged() noexcept {
    staged_.clear();
    staged_listed_ = {};
  }
  // Keeps the JSON text of `snapshot` beside it when it is the slide kept under `id`; nothing
  // otherwise.
  void keep_slide_text(const std::string& id, const SlideSnapshot* snapshot, std::shared_ptr<const std::string> text);
  // The same for what a caller built from `snapshot`.
  void keep_slide_derived(const std::string& id, const SlideSnapshot* snapshot,
                          std::shared_ptr<const SlideDerived> derived);
  // The deck's members around its slides, written at the committed state: dropped by a change
  // that reaches the comments or anything beyond the slides, their shapes and their stories.
  const std::shared_ptr<const DeckFrameText>& frame_text() const { return frame_text_; }
  void keep_frame_text(std::shared_ptr<const DeckFrameText> text) { frame_text_ = std::move(text); }
  // Marks the slides kept so far as the opening's reads: while one stays kept, no committed
  // change has reached it since the deck was opened.
  void mark_opening_reads();
  // The opening's read of the slide with this id, kept however changes reached the slide since
  // (it shows the source slide as opened, and the package never changes); null when the opening
  // kept no read of it.
  const std::shared_ptr<const SlideSnapshot>* opening_read(const std::string& id) const {
    auto at = opening_reads_.find(id);
    return at == opening_reads_.end() ? nullptr : &at->second;
  }
  // Whether the slide kept under `id` is still the one the opening read.
  bool kept_since_opening(const std::string& id) const {
    const Slide* kept = slide(id);
    return kept != nullptr && opening_serial(kept->serial);
  }
  // Whether a kept slide's serial (one of `listed_serials`, say) is one the opening's reads got.
  bool opening_serial(uint64_t serial) const { return serial != 0 && serial < opening_serials_end_; }
  // What slide reads take from the package, kept across changes (the package never changes).
  SlideContexts& contexts() { return contexts_; }
  void keep_contexts(SlideContexts contexts) { contexts_ = std::move(contexts); }

 private:
  void forget_list();
  // Empties the slide list's slots and their positions.
  void clear_slots();
  // Puts the ids into the kept list before the positions they name (as RelistedSlides holds
  // them), moving the kept slides after them along.
  void insert_listed(const std::vector<std::pair<size_t, std::string>>& inserted);
  void forget_slide(const std::string& id);
  // Drops the kept slide and returns it, leaving a stale record of it alone.
  std::optional<Slide> drop_kept(const std::string& id);
  // What a change that reached `reach` leaves of the stale records, and of a kept slide it drops.
  void forget_stale(const ChangeReach& reach);
  void keep_stale(const std::string& id, Slide slide, const ChangeReach& reach);
  void drop_stale(const std::string& id);
  void replace_slide(const std::string& id, Slide&& slide);
  // Gives `read`, brought up from the kept read `kept` in the stories `read.replaced` names, what
  // `kept` carries and what it built that asks to be carried, with the places of those stories.
  static void carry_derived(Slide& kept, Slide& read);
  // A listed slide's slot (the end of `slots_` for a slide not listed, or no list kept), found
  // once where a kept slide is both tested and placed.
  using SlotAt = std::unordered_map<std::string, size_t>::const_iterator;
  SlotAt slot_of(const std::string& id) const { return list_kept_ ? slots_.find(id) : slots_.end(); }
  // Whether nothing but the cache (and the quiet holder) holds the snapshot kept for the slide
  // in `slot`.
  bool holds_alone(SlotAt slot, const std::shared_ptr<const SlideSnapshot>& snapshot) const;
  // slides_reading, taking the kept answer for the staged reach when there is one.
  RecordIds take_slides_reading(const ChangeReach& reach);
  // Keeps the room of an answer taken for the staged reach, for the next one.
  void give_back_slides_reading(RecordIds taken);
  // Puts a kept slide at its place in the listed slides, when it has one.
  void place_listed(const std::string& id, const Slide& slide) { place_listed(slot_of(id), slide); }
  void place_listed(SlotAt slot, const Slide& slide);
  // Writes the listed slides, their serials and texts, and the holes, in list order again after
  // slides were inserted into the list (which leaves them to be written when next asked for).
  void write_positions() const;
  static bool reads(const KeyIndex& index, const std::string& slide, std::string_view key) {
    const SlideIdSet* slides = index.find(key);
    return slides && std::find(slides->begin(), slides->end(), slide) != slides->end();
  }

  // The slide list: each listed id has a slot, numbered in the order the ids came to the list,
  // and each slot its position, so that a slide inserted moves the positions after it without
  // moving an id. `listed_` is the list written out, made again when asked for after an insertion.
  bool list_kept_ = false;
  std::unordered_map<std::string, size_t> slots_;  // of the listed ids
  // As of the insertions below: read a slot's position through `slot_position`.
  mutable std::vector<size_t> slot_positions_;
  // Slides inserted since the positions were last brought up to date, each as the position it
  // took in the list as it then stood, in insertion order: a slot's position moves past each one
  // at or before it that came after the slot. An insertion thus moves no position; past a short
  // bound, and when the whole list is read, every position is brought up to date in one pass.
  mutable std::vector<size_t> inserted_since_;
  // The slots from `first_inserted_slot_` on came with those insertions, each after the number of
  // them in `slot_inserted_after_` (its own included).
  mutable size_t first_inserted_slot_ = 0;
  mutable std::vector<size_t> slot_inserted_after_;
  size_t slot_position(size_t slot) const {
    return inserted_since_.empty() ? slot_positions_[slot] : moved_slot_position(slot);
  }
  // A slot's position past the insertions since the positions were settled.
  size_t moved_slot_position(size_t slot) const;
  void settle_positions() const;
  std::vector<const std::string*> slot_ids_;  // the keys of `slots_`
  std::vector<uint8_t> slot_kept_;            // whether a slide is kept for the slot
  mutable std::shared_ptr<const std::vector<std::string>> listed_;
  mutable bool listed_written_ = false;
  // The position of the listed slide with the id, if any.
  std::optional<size_t> listed_position(const std::string& id) const {
    auto at = slots_.find(id);
    if (!list_kept_ || at == slots_.end()) return std::nullopt;
    return slot_position(at->second);
  }
  // In list order, when `positions_written_`; else written again from the slots when asked for.
  mutable bool positions_written_ = true;
  mutable std::vector<std::shared_ptr<const SlideSnapshot>> assembled_;
  mutable std::vector<uint64_t> serials_;  // of `assembled_`'s entries; 0 where null
  mutable std::vector<std::shared_ptr<const std::string>> texts_;  // of `assembled_`'s entries
  uint64_t next_serial_ = 1;
  uint64_t opening_serials_end_ = 0;  // serials below it were given to the opening's reads
  std::unordered_map<std::string, std::shared_ptr<const SlideSnapshot>> opening_reads_;
  mutable std::vector<size_t> holes_;
  size_t missing_ = 0;  // listed slides not kept
  uint64_t instance_ = next_instance();
  uint64_t generation_ = 0;
  uint64_t log_from_ = 0;       // changed_[k] changed at generation log_from_ + k + 1
  std::vector<size_t> changed_;  // positions of `assembled_` changed since generation log_from_
  static uint64_t next_instance();
  void note_changed(size_t position);
  void restart_log();
  std::optional<std::pair<int64_t, int64_t>> size_;
  bool comments_checked_ = false;
  std::shared_ptr<const DeckFrameText> frame_text_;
  std::unordered_map<std::string, Slide> slides_;
  // Slides a change about to be committed read (a handful): searched in turn.
  std::vector<std::pair<std::string, Slide>> staged_;
  RelistedSlides staged_listed_;
  // Stale records, and the slides whose stale record holds a shape or story key (apart from the
  // kept slides' indexes, which tell which stories kept reads hold as well formed).
  std::unordered_map<std::string, StaleSlide> stale_;
  KeyIndex stale_by_shape_;
  KeyIndex stale_by_story_;
  KeyIndex by_shape_;
  KeyIndex by_story_;
  const ChangeReach* staged_reach_ = nullptr;
  const QuietHolder* quiet_holder_ = nullptr;
  // slides_reading(*staged_reach_) as the indexes stand, once asked for (kept by a const read:
  // the deck is read and changed by one caller at a time), and the last answer for another reach.
  // The answer's room is kept from one change to the next (`staged_reading_known_` tells whether
  // it holds the answer), so that a keystroke's answer allocates nothing.
  mutable RecordIds staged_reading_;
  mutable bool staged_reading_known_ = false;
  mutable RecordIds other_reading_;
  SlideContexts contexts_;
};

// The ids an open change inserted into the kept slide list, as the slide order and the slide
// records stand in the change, each with the position in the kept list it goes before (in
// order); none when the list is not kept, when the order held an entry before the change that
// the list does not show (a repeated id, or one naming no slide record), or when the change did
// anything to the order but insert entries into it, or inserted an entry of an id already listed.
// An inserted entry that names no slide record (as a record made by the change) lists nothing.
std::optional<std::vector<std::pair<size_t, std::string>>> deck_listed_insertions(const DeckReadCache& cache,
                                                                                   crdt::Transaction& txn,
                                                                                   const crdt::Branch* order,
                                                                                   const crdt::Branch* slides);

// Whether the open transaction changed nothing yet.
bool deck_txn_changed_nothing(crdt::Transaction& txn);

// Puts the replaced stories of a read brought up to date (DeckReadCache::Slide::replaced) into
// `slide`, leaving `replaced` empty.
void deck_put_replaced_stories(SlideSnapshot& slide, std::vector<StoryReplacement>& replaced);
// An empty list of replacements with room for one, the room given back by the last
// deck_put_replaced_stories on this thread where there is one, so that a keystroke's read does
// not allocate its list.
std::vector<StoryReplacement> deck_replacements_list();
// The read made whole: its snapshot a copy of the one it was brought up from with the replaced
// stories in it (nothing is done to a read without replaced stories).
void deck_make_read(DeckReadCache::Slide& read);

// The listed slide ids, kept between committed changes.
DeckResult<std::shared_ptr<const std::vector<std::string>>> deck_listed_slide_ids(DeckState& deck);

// The deck as `deck_snapshot` reads it (failing where and as it fails), without the comments,
// reading again only the slides a change reached since the last read. Slides and the comments
// are checked in the snapshot's order.
DeckResult<SharedDeckSnapshot> deck_shared_snapshot(DeckState& deck);

// The deck as `deck_snapshot` reads it (failing where and as it fails), each slide taken from the
// slides the deck keeps where it keeps one and read (without keeping it) where not; beside each
// slide, whether it is still the slide the opening read, which no committed change has reached
// since (so it shows its source slide as opened). While a transaction of the deck is open, every
// slide is read and none counts as the opening's.
struct SaveRead {
  DeckSnapshot deck;
  std::vector<bool> asOpened;
  // Beside each slide not shown as opened, the opening's read of its id when the deck keeps one
  // (null otherwise): the source slide as opened, without reading the package again.
  std::vector<std::shared_ptr<const SlideSnapshot>> openingReads;
};
DeckResult<SaveRead> deck_snapshot_for_save(const DeckState& deck);

// The slides with these ids in list order, from the slides the deck keeps (read and kept where
// missing, failing as the first of them that does not read): none while the deck holds an open
// transaction, or when an id is not listed.
std::optional<DeckResult<std::vector<SlideSnapshot>>> deck_kept_slides_in_order(
    DeckState& deck, const std::vector<std::string>& ids);

// One slide, from the cache when it holds it, else read (again only in its changed stories when
// the cache holds its last read) and kept.
DeckResult<std::shared_ptr<const SlideSnapshot>> deck_shared_slide(DeckState& deck, const std::string& slide_id);

// What was built from `snapshot` of the kind `kind` and kept beside it, when `snapshot` is the
// slide the deck keeps under its id (null otherwise); and keeping one, in the place of the one of
// its kind, which does nothing while a transaction of the deck is open or when `snapshot` is not
// the kept slide.
std::shared_ptr<const SlideDerived> deck_kept_slide_derived(const DeckState& deck, const SlideSnapshot& snapshot,
                                                            const std::type_info& kind);
template <class T>
std::shared_ptr<const T> deck_kept_slide_derived(const DeckState& deck, const SlideSnapshot& snapshot) {
  return std::static_pointer_cast<const T>(deck_kept_slide_derived(deck, snapshot, typeid(T)));
}
void deck_keep_slide_derived(DeckState& deck, const SlideSnapshot& snapshot, std::shared_ptr<const SlideDerived> derived);

// What was built of the kind `kind` from an earlier read of the slide that `snapshot` (the slide
// the deck keeps under its id) was brought up from in some of its stories only, with the places
// in `snapshot` of the stories put in since; every other story reads as it did then, and every
// shape and story lies where it did. None where the deck keeps no such value (nor while the
// kept read is not `snapshot`); the places are valid until the deck next changes.
struct CarriedSlideDerived {
  std::shared_ptr<const SlideDerived> built;
  std::span<const ReadStoryPlace> places;
};
std::optional<CarriedSlideDerived> deck_carried_slide_derived(const DeckState& deck, const SlideSnapshot& snapshot,
                                                              const std::type_info& kind);

// The slides the deck keeps, when it keeps its slide list and every slide on it at its committed
// state; with `fill`, read and kept first where it does not (when a slide does not read, it does
// not). None while a transaction of the deck is open.
const DeckReadCache* deck_kept_reads(DeckState& deck, bool fill);
// Keeps texts written from what the deck keeps beside it: the deck's members around its slides,
// and the JSON text of `snapshot` when it is the slide kept under `id`. Nothing while a
// transaction of the deck is open.
void deck_keep_frame_text(DeckState& deck, std::shared_ptr<const DeckFrameText> text);
void deck_keep_slide_text(DeckState& deck, const std::string& id, const SlideSnapshot* snapshot,
                          std::shared_ptr<const std::string> text);

}  // namespace qp::deck
