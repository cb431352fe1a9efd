#include "deck/store/read_cache.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/item.h"
#include "crdt/map.h"
#include "crdt/value.h"
#include "deck/store/change_reach.h"
#include "deck/store/comments_read.h"
#include "deck/store/deck_reads.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/deck_state.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/story_typing.h"
#include "deck/store/slide_reads.h"
#include "deck/store/source_shapes.h"
#include "deck/store/story.h"

namespace qp::deck {

namespace {

// Insertions into the slide list whose moves of the later positions wait for a read: a position
// read costs one step for each, and bringing every position up to date one pass over the list.
constexpr size_t kPositionsUnsettledMax = 64;

bool no_open_transaction(const DeckState& deck) { return !deck_transaction_open(deck); }

}  // namespace

uint64_t DeckReadCache::next_instance() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

void DeckReadCache::restart_log() {
  ++generation_;
  log_from_ = generation_;
  changed_.clear();
}

void DeckReadCache::note_changed(size_t position) {
  // The log stays within a bound: past it, who asks for an older generation compares anew.
  if (changed_.size() >= std::max<size_t>(256, slot_positions_.size())) restart_log();
  ++generation_;
  changed_.push_back(position);
}

std::optional<std::span<const size_t>> DeckReadCache::changed_since(uint64_t since) const {
  if (since < log_from_ || since > generation_ || since - log_from_ > changed_.size()) return std::nullopt;
  return std::span<const size_t>(changed_).subspan(since - log_from_);
}

void DeckReadCache::clear_slots() {
  slots_.clear();
  slot_positions_.clear();
  inserted_since_.clear();
  slot_inserted_after_.clear();
  first_inserted_slot_ = 0;
  slot_ids_.clear();
  slot_kept_.clear();
  positions_written_ = true;
}

void DeckReadCache::forget_list() {
  restart_log();
  list_kept_ = false;
  listed_.reset();
  listed_written_ = false;
  clear_slots();
  assembled_.clear();
  serials_.clear();
  texts_.clear();
  holes_.clear();
  missing_ = 0;
}

void DeckReadCache::mark_opening_reads() {
  opening_serials_end_ = next_serial_;
  opening_reads_.clear();
  opening_reads_.reserve(slides_.size());
  for (const auto& [id, slide] : slides_) opening_reads_.emplace(id, slide.snapshot);
}

void DeckReadCache::clear() {
  forget_list();
  opening_reads_.clear();
  size_.reset();
  comments_checked_ = false;
  frame_text_.reset();
  slides_.clear();
  by_shape_.clear();
  by_story_.clear();
  staged_reading_known_ = false;
  stale_.clear();
  stale_by_shape_.clear();
  stale_by_story_.clear();
}

const DeckReadCache::Slide* DeckReadCache::slide(const std::string& id) const {
  auto it = slides_.find(id);
  return it == slides_.end() ? nullptr : &it->second;
}

const DeckReadCache::StaleSlide* DeckReadCache::stale(const std::string& id) const {
  auto it = stale_.find(id);
  return it == stale_.end() ? nullptr : &it->second;
}

void DeckReadCache::keep_listed(std::shared_ptr<const std::vector<std::string>> ids) {
  restart_log();
  list_kept_ = true;
  listed_ = std::move(ids);
  listed_written_ = true;
  clear_slots();
  slot_positions_.reserve(listed_->size());
  slot_ids_.reserve(listed_->size());
  assembled_.assign(listed_->size(), nullptr);
  serials_.assign(listed_->size(), 0);
  texts_.assign(listed_->size(), nullptr);
  holes_.clear();
  missing_ = 0;
  for (size_t i = 0; i < listed_->size(); ++i) {
    const std::string& id = (*listed_)[i];
    // The list holds each id once.
    auto [slot, added] = slots_.emplace(id, slot_positions_.size());
    if (added) {
      slot_positions_.push_back(i);
      slot_ids_.push_back(&slot->first);
      slot_kept_.push_back(0);
    }
    auto it = slides_.find(id);
    if (it != slides_.end()) {
      slot_kept_[slot->second] = 1;
      assembled_[i] = it->second.snapshot;
      serials_[i] = it->second.serial;
      texts_[i] = it->second.text;
    } else {
      holes_.push_back(i);
      ++missing_;
    }
  }
}

const std::shared_ptr<const std::vector<std::string>>& DeckReadCache::listed() const {
  if (list_kept_ && !listed_written_) {
    settle_positions();
    std::vector<std::string> ids(slot_positions_.size());
    for (size_t slot = 0; slot < slot_positions_.size(); ++slot) ids[slot_positions_[slot]] = *slot_ids_[slot];
    listed_ = std::make_shared<const std::vector<std::string>>(std::move(ids));
    listed_written_ = true;
  }
  return listed_;
}

void DeckReadCache::insert_listed(const std::vector<std::pair<size_t, std::string>>& inserted) {
  // Positions move: who asks what changed since an earlier generation compares anew.
  restart_log();
  if (inserted.empty()) return;
  listed_.reset();
  listed_written_ = false;
  // The slides, serials and texts in list order are written again when next asked for.
  positions_written_ = false;
  if (inserted_since_.size() + inserted.size() > kPositionsUnsettledMax) settle_positions();
  if (inserted_since_.empty()) {
    first_inserted_slot_ = slot_positions_.size();
    slot_inserted_after_.clear();
  }
  // `inserted` holds places in the list before any of them, in order; the k-th goes to place
  // + k of the list that the ones before it made.
  for (size_t k = 0; k < inserted.size(); ++k) {
    const size_t at = inserted[k].first + k;
    inserted_since_.push_back(at);
    auto [slot, added] = slots_.emplace(inserted[k].second, slot_positions_.size());
    if (!added) continue;  // an id the list holds is not inserted (deck_listed_insertions)
    slot_positions_.push_back(at);
    slot_inserted_after_.push_back(inserted_since_.size());
    slot_ids_.push_back(&slot->first);
    slot_kept_.push_back(0);
    ++missing_;
  }
}

size_t DeckReadCache::moved_slot_position(size_t slot) const {
  size_t at = slot_positions_[slot];
  size_t j = slot < first_inserted_slot_ ? 0 : slot_inserted_after_[slot - first_inserted_slot_];
  for (; j < inserted_since_.size(); ++j) at += at >= inserted_since_[j] ? 1 : 0;
  return at;
}

void DeckReadCache::settle_positions() const {
  const size_t m = inserted_since_.size();
  if (m == 0) return;
  // Where each inserted slide stands now: moved past by the insertions after it at or before it.
  std::vector<size_t> now(m);
  for (size_t j = 0; j < m; ++j) {
    size_t at = inserted_since_[j];
    for (size_t l = j + 1; l < m; ++l) at += at >= inserted_since_[l] ? 1 : 0;
    now[j] = at;
  }
  for (size_t slot = first_inserted_slot_; slot < slot_positions_.size(); ++slot) {
    slot_positions_[slot] = now[slot_inserted_after_[slot - first_inserted_slot_] - 1];
  }
  // A slide listed before them moves past every inserted one that has no more of those slides
  // before it than it has: the k-th inserted in list order has its place less k of them before it.
  std::sort(now.begin(), now.end());
  for (size_t k = 0; k < m; ++k) now[k] -= k;
  for (size_t slot = 0; slot < first_inserted_slot_; ++slot) {
    size_t& at = slot_positions_[slot];
    at += static_cast<size_t>(std::upper_bound(now.begin(), now.end(), at) - now.begin());
  }
  inserted_since_.clear();
  slot_inserted_after_.clear();
  first_inserted_slot_ = slot_positions_.size();
}

void DeckReadCache::write_positions() const {
  if (positions_written_) return;
  positions_written_ = true;
  settle_positions();
  const size_t n = slot_positions_.size();
  assembled_.assign(n, nullptr);
  serials_.assign(n, 0);
  texts_.assign(n, nullptr);
  holes_.clear();
  for (size_t slot = 0; slot < n; ++slot) {
    const size_t at = slot_positions_[slot];
    const Slide* kept = slot_kept_[slot] ? slide(*slot_ids_[slot]) : nullptr;
    if (kept == nullptr) {
      holes_.push_back(at);
      continue;
    }
    assembled_[at] = kept->snapshot;
    serials_[at] = kept->serial;
    texts_[at] = kept->text;
  }
}

void DeckReadCache::place_listed(SlotAt found, const Slide& slide) {
  if (!list_kept_ || found == slots_.end()) return;
  const size_t at = slot_position(found->second);
  if (!slot_kept_[found->second]) --missing_;
  slot_kept_[found->second] = 1;
  note_changed(at);
  if (!positions_written_) return;
  assembled_[at] = slide.snapshot;
  serials_[at] = slide.serial;
  texts_[at] = slide.text;
}

void DeckReadCache::keep_slide(const std::string& id, Slide slide) {
  deck_make_read(slide);
  forget_slide(id);
  staged_reading_known_ = false;
  slide.serial = next_serial_++;
  by_shape_.link(slide.shapes, id);
  by_story_.link(slide.stories, id);
  place_listed(id, slide);
  slides_.emplace(id, std::move(slide));
}

bool DeckReadCache::holds_alone(SlotAt slot, const std::shared_ptr<const SlideSnapshot>& snapshot) const {
  // The kept entry holds it, and the listed slides in order where they are written.
  long held = 1;
  const std::optional<size_t> at = slot != slots_.end() ? std::optional<size_t>(slot_position(slot->second)) : std::nullopt;
  if (at && positions_written_ && *at < assembled_.size() && assembled_[*at] == snapshot) ++held;
  if (at && quiet_holder_ && (*quiet_holder_)(*at, snapshot.get())) ++held;
  return snapshot.use_count() == held;
}

void DeckReadCache::replace_slide(const std::string& id, Slide&& slide) {
  auto it = slides_.find(id);
  if (it == slides_.end() || it->second.shapes != slide.shapes || it->second.stories != slide.stories) {
    keep_slide(id, std::move(slide));
    return;
  }
  const SlotAt slot = slot_of(id);
  if (!slide.replaced.empty()) {
    // Brought up to date from the kept read: where nothing but the cache holds that (no value
    // handed out, no opening read, no stale record), the stories go into it in place; nobody can
    // see it change, and it was made as a mutable object, so writing through the cast is sound.
    if (slide.snapshot == it->second.snapshot) slide.snapshot.reset();
    if (!slide.snapshot) carry_derived(it->second, slide);
    if (!slide.snapshot && holds_alone(slot, it->second.snapshot)) {
      // What a holder that let go did before is seen here.
      std::atomic_thread_fence(std::memory_order_acquire);
      Slide& kept = it->second;
      deck_put_replaced_stories(const_cast<SlideSnapshot&>(*kept.snapshot), slide.replaced);
      // The kept entry stays, with its snapshot and keys (the same as the read's), and takes
      // what the read holds beside them.
      kept.text = std::move(slide.text);
      kept.derived = std::move(slide.derived);
      kept.story_paths = std::move(slide.story_paths);
      kept.carried = std::move(slide.carried);
      kept.serial = next_serial_++;
      place_listed(slot, kept);
      return;
    }
    if (!slide.snapshot) slide.snapshot = it->second.snapshot;
    deck_make_read(slide);
  }
  slide.serial = next_serial_++;
  place_listed(slot, slide);
  it->second = std::move(slide);
}

void DeckReadCache::carry_derived(Slide& kept, Slide& read) {
  // A value carried through more stories than this is built again instead.
  constexpr size_t kMostCarriedPlaces = 4096;
  read.carried.clear();
  if (!read.derived.empty()) return;
  const auto add_places = [&](std::vector<ReadStoryPlace>& places) {
    for (const StoryReplacement& one : read.replaced) places.push_back(ReadStoryPlace{one.shapes, one.depth, one.story});
  };
  if (kept.carried.size() + kept.derived.size() == 0 || read.replaced.size() > kMostCarriedPlaces) return;
  for (Slide::Carried& one : kept.carried) {
    if (one.places.size() + read.replaced.size() > kMostCarriedPlaces) continue;
    add_places(one.places);
    read.carried.push_back(std::move(one));
  }
  kept.carried.clear();
  for (const std::shared_ptr<const SlideDerived>& built : kept.derived) {
    if (!built->carried_across_stories()) continue;
    Slide::Carried& one = read.carried.emplace_back();
    one.built = built;
    one.places.reserve(read.replaced.size());
    add_places(one.places);
  }
}

void DeckReadCache::stage_slides(std::vector<std::pair<std::string, Slide>>&& slides) {
  // One slide read for a change, nothing staged yet (a keystroke's): the list is taken over
  // whole, and `slides` keeps the room the staged list had.
  if (staged_.empty() && slides.size() == 1) {
    staged_.swap(slides);
    return;
  }
  // A slide read twice is staged as read last.
  for (auto& entry : slides) {
    const std::string& id = entry.first;
    auto at = std::find_if(staged_.begin(), staged_.end(), [&](const auto& kept) { return kept.first == id; });
    if (at == staged_.end()) {
      staged_.push_back(std::move(entry));
    } else {
      at->second = std::move(entry.second);
    }
  }
}

void DeckReadCache::keep_staged() {
  staged_listed_ = {};
  // Nearly always empty here (the commit took the staged reads in): its room is kept.
  if (staged_.empty()) return;
  auto staged = std::exchange(staged_, {});
  for (auto& [id, slide] : staged) keep_slide(id, std::move(slide));
}

void DeckReadCache::keep_slide_text(const std::string& id, const SlideSnapshot* snapshot,
                                    std::shared_ptr<const std::string> text) {
  auto it = slides_.find(id);
  if (it == slides_.end() || it->second.snapshot.get() != snapshot) return;
  if (const std::optional<size_t> at = listed_position(id); at && positions_written_) texts_[*at] = text;
  it->second.text = std::move(text);
}

void DeckReadCache::keep_slide_derived(const std::string& id, const SlideSnapshot* snapshot,
                                       std::shared_ptr<const SlideDerived> derived) {
  auto it = slides_.find(id);
  if (it == slides_.end() || it->second.snapshot.get() != snapshot || !derived) return;
  std::vector<std::shared_ptr<const SlideDerived>>& kept = it->second.derived;
  const SlideDerived& made = *derived;
  const std::type_info& kind = typeid(made);
  // One of its kind carried from an earlier read is not needed beside it.
  std::vector<Slide::Carried>& carried = it->second.carried;
  carried.erase(std::remove_if(carried.begin(), carried.end(),
                               [&](const Slide::Carried& one) {
                                 const SlideDerived& held = *one.built;
                                 return typeid(held) == kind;
                               }),
                carried.end());
  for (std::shared_ptr<const SlideDerived>& one : kept) {
    const SlideDerived& held = *one;
    if (typeid(held) == kind) {
      one = std::move(derived);
      return;
    }
  }
  kept.push_back(std::move(derived));
}

bool SlideIdSet::insert(const std::string* id) {
  if (!first_) {
    first_ = id;
    return true;
  }
  if (first_ == id) return false;
  if (!more_) more_ = std::make_unique<std::vector<const std::string*>>();
  if (std::find(more_->begin(), more_->end(), id) != more_->end()) return false;
  more_->push_back(id);
  return true;
}

bool SlideIdSet::erase(const std::string* id) {
  if (!first_) return false;
  if (first_ == id) {
    if (more_ && !more_->empty()) {
      first_ = more_->front();
      more_->erase(more_->begin());
    } else {
      first_ = nullptr;
    }
  } else {
    if (!more_) return false;
    auto at = std::find(more_->begin(), more_->end(), id);
    if (at == more_->end()) return false;
    more_->erase(at);
  }
  if (more_ && more_->empty()) more_.reset();
  return true;
}

void KeyIndex::link(const SharedKeys& keys, const std::string& slide) {
  if (keys.size() == 0) return;
  auto name = names_.try_emplace(slide, 0).first;
  Text* held = nullptr;
  const void* text = keys.storage_id();
  for (const std::string_view key : keys) {
    auto [at, added] = entries_.try_emplace(key);
    if (added) {
      if (!held) {
        held = &texts_[text];
        if (!held->storage) held->storage = keys.storage();
      }
      ++held->entries;
      at->second.text = text;
    }
    if (at->second.slides.insert(&name->first)) ++name->second;
  }
  if (name->second == 0) names_.erase(name);
}

void KeyIndex::unlink(const SharedKeys& keys, const std::string& slide) {
  auto name = names_.find(slide);
  if (name == names_.end()) return;
  for (const std::string_view key : keys) {
    auto found = entries_.find(key);
    if (found == entries_.end()) continue;
    if (found->second.slides.erase(&name->first)) --name->second;
    if (!found->second.slides.empty()) continue;
    auto text = texts_.find(found->second.text);
    entries_.erase(found);
    if (text != texts_.end() && --text->second.entries == 0) texts_.erase(text);
  }
  if (name->second == 0) names_.erase(name);
}

const SlideIdSet* KeyIndex::find(std::string_view key) const {
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second.slides;
}

std::optional<DeckReadCache::Slide> DeckReadCache::drop_kept(const std::string& id) {
  auto it = slides_.find(id);
  if (it == slides_.end()) return std::nullopt;
  staged_reading_known_ = false;
  by_shape_.unlink(it->second.shapes, id);
  by_story_.unlink(it->second.stories, id);
  Slide dropped = std::move(it->second);
  slides_.erase(it);
  if (auto found = slots_.find(id); list_kept_ && found != slots_.end() && slot_kept_[found->second]) {
    const size_t at = slot_position(found->second);
    slot_kept_[found->second] = 0;
    note_changed(at);
    ++missing_;
    if (positions_written_) {
      assembled_[at] = nullptr;
      serials_[at] = 0;
      texts_[at] = nullptr;
      holes_.push_back(at);
    }
  }
  return dropped;
}

void DeckReadCache::drop_stale(const std::string& id) {
  auto it = stale_.find(id);
  if (it == stale_.end()) return;
  stale_by_shape_.unlink(it->second.last.shapes, id);
  stale_by_story_.unlink(it->second.last.stories, id);
  stale_.erase(it);
}

void DeckReadCache::forget_slide(const std::string& id) {
  drop_kept(id);
  drop_stale(id);
}

void DeckReadCache::keep_stale(const std::string& id, Slide slide, const ChangeReach& reach) {
  drop_stale(id);
  // What was written or built from the last read no longer tells of the slide.
  slide.text.reset();
  slide.derived.clear();
  slide.carried.clear();
  slide.serial = 0;
  StaleSlide entry;
  for (const std::string_view story : slide.stories) {
    if (reach.stories.count(story)) entry.stories.insert(story);
  }
  stale_by_story_.link(slide.stories, id);
  stale_by_shape_.link(slide.shapes, id);
  entry.last = std::move(slide);
  stale_.emplace(id, std::move(entry));
}

void DeckReadCache::forget_stale(const ChangeReach& reach) {
  if (stale_.empty()) return;
  std::unordered_set<std::string> dropped(reach.slides.begin(), reach.slides.end());
  for (const std::string& shape : reach.shapes) {
    if (const SlideIdSet* found = stale_by_shape_.find(shape)) dropped.insert(found->begin(), found->end());
  }
  for (const std::string& story : reach.stories) {
    const SlideIdSet* found = stale_by_story_.find(story);
    if (found == nullptr) continue;
    for (const std::string& id : *found) stale_[id].stories.insert(story);
  }
  for (const std::string& id : dropped) drop_stale(id);
}

std::optional<size_t> DeckReadCache::position(const std::string& id) const {
  return listed_position(id);
}

const std::string* DeckReadCache::first_slide_reading_story(std::string_view story) const {
  const SlideIdSet* found = by_story_.find(story);
  if (found == nullptr) return nullptr;
  const std::string* first = nullptr;
  size_t first_at = 0;
  for (const std::string& slide : *found) {
    auto at = position(slide);
    if (at && (!first || *at < first_at)) first = &slide, first_at = *at;
  }
  return first;
}

const RecordIds& DeckReadCache::slides_reading(const ChangeReach& reach) const {
  const bool staged = &reach == staged_reach_;
  if (staged && staged_reading_known_) return staged_reading_;
  RecordIds& out = staged ? staged_reading_ : other_reading_;
  out.clear();
  out.insert(reach.slides.begin(), reach.slides.end());
  auto add = [&](const RecordIds& keys, const KeyIndex& index) {
    for (const std::string& key : keys) {
      if (const SlideIdSet* found = index.find(key)) out.insert(found->begin(), found->end());
    }
  };
  add(reach.shapes, by_shape_);
  add(reach.stories, by_story_);
  if (staged) staged_reading_known_ = true;
  return out;
}

RecordIds DeckReadCache::take_slides_reading(const ChangeReach& reach) {
  if (&slides_reading(reach) == &other_reading_) return std::move(other_reading_);
  RecordIds out = std::move(staged_reading_);
  staged_reading_known_ = false;
  return out;
}

void DeckReadCache::give_back_slides_reading(RecordIds taken) {
  if (staged_reading_known_) return;
  taken.clear();
  staged_reading_ = std::move(taken);
}

void DeckReadCache::forget(const ChangeReach& reach) {
  if (reach.everything) {
    clear();
    return;
  }
  // The staged change's reach, known to be read by one slide alone, which the change staged (a
  // keystroke in a kept story), and nothing else to drop: that slide takes its staged read, as
  // the road below would give it, without the steps that find nothing to do.
  if (&reach == staged_reach_ && staged_reading_known_ && staged_.size() == 1 && staged_reading_.size() == 1 &&
      !staged_listed_ && stale_.empty() && !reach.order && !reach.comments && reach.slides.empty() &&
      *staged_reading_.begin() == staged_.front().first) [[likely]] {
    staged_reading_known_ = false;
    replace_slide(staged_.front().first, std::move(staged_.front().second));
    staged_.clear();
    staged_reading_.clear();
    return;
  }
  // A slide record that appears or goes changes the list too (it lists only existing records).
  // Where the change's proof found the list changed only by ids inserted, the kept list takes
  // them in place.
  RelistedSlides relisted;
  if (staged_listed_) relisted = std::exchange(staged_listed_, {});
  if (reach.order || !reach.slides.empty()) {
    if (relisted.by_insertion && list_kept_) {
      insert_listed(relisted.inserted);
    } else {
      forget_list();
    }
  }
  if (reach.comments) {
    comments_checked_ = false;
    frame_text_.reset();
  }
  forget_stale(reach);
  RecordIds reading = take_slides_reading(reach);
  for (const std::string& id : reading) {
    // Mostly one slide is staged: a plain scan, not the unrolled search of std::find_if.
    auto staged = staged_.begin();
    while (staged != staged_.end() && staged->first != id) ++staged;
    if (staged == staged_.end()) {
      // A slide whose record and shapes the change left alone keeps its last read, to be read
      // again in the stories the change reached.
      std::optional<Slide> kept = drop_kept(id);
      bool stories_only = kept && !reach.slides.count(id);
      for (size_t i = 0; stories_only && i < kept->shapes.size(); ++i) {
        stories_only = !reach.shapes.count(kept->shapes[i]);
      }
      if (stories_only) {
        keep_stale(id, std::move(*kept), reach);
      } else {
        drop_stale(id);
      }
      continue;
    }
    replace_slide(id, std::move(staged->second));
    staged_.erase(staged);
  }
  give_back_slides_reading(std::move(reading));
  if (!list_kept_ && relisted.whole) keep_listed(std::move(relisted.whole));
}

const StorySnapshot* deck_story_at(const SlideSnapshot& slide, const std::array<uint32_t, StoryReplacement::kDepth>& shapes,
                                   uint32_t depth, uint32_t story) {
  const ShapeList* list = &slide.shapes;
  const ShapeSnapshot* shape = nullptr;
  for (uint32_t level = 0; level < depth && level < StoryReplacement::kDepth; ++level) {
    if (shapes[level] >= list->size()) return nullptr;
    shape = &(*list)[shapes[level]];
    list = &shape->children;
  }
  if (!shape || story >= shape->textStories.size()) return nullptr;
  return &shape->textStories[story];
}

namespace {

// The room of the last list of replacements put in, kept for the next read on the thread.
[[gnu::noinline]] std::vector<StoryReplacement>& spare_replacements() {
  thread_local std::vector<StoryReplacement> spare;
  return spare;
}

// Lists holding more room than this are let go rather than kept.
constexpr size_t kKeptReplacements = 4;

}  // namespace

std::vector<StoryReplacement> deck_replacements_list() {
  std::vector<StoryReplacement> out = std::move(spare_replacements());
  if (out.capacity() == 0) out.reserve(1);
  return out;
}

void deck_put_replaced_stories(SlideSnapshot& slide, std::vector<StoryReplacement>& replaced) {
  for (StoryReplacement& one : replaced) {
    ShapeList* list = &slide.shapes;
    ShapeSnapshot* shape = nullptr;
    for (uint32_t level = 0; level < one.depth; ++level) {
      shape = &list->mut(one.shapes[level]);
      list = &shape->children;
    }
    if (!shape) continue;
    if (one.patch) {
      story_patch_in_place(shape->textStories.mut(one.story), std::move(*one.patch));
    } else {
      shape->textStories.set(one.story, std::move(one.now));
    }
  }
  replaced.clear();
  if (replaced.capacity() != 0 && replaced.capacity() <= kKeptReplacements) {
    std::vector<StoryReplacement>& spare = spare_replacements();
    if (spare.capacity() == 0) spare = std::move(replaced);
  }
}

void deck_make_read(DeckReadCache::Slide& read) {
  if (read.replaced.empty()) return;
  SlideSnapshot made = *read.snapshot;
  deck_put_replaced_stories(made, read.replaced);
  read.snapshot = std::make_shared<const SlideSnapshot>(std::move(made));
}

bool deck_txn_changed_nothing(crdt::Transaction& txn) {
  // A client's last struct made in the transaction and not collected is a change: found without
  // seeking the first struct made, which the walk below does for every client (a batch asks this
  // before each of its edits, long after its first write).
  const crdt::StructStore& store = txn.doc().store();
  for (const auto& entry : store.clients) {
    const crdt::StructList& structs = entry.second;
    auto it = txn.before_state().find(entry.first);
    const uint64_t before = it == txn.before_state().end() ? 0 : it->second;
    if (structs.end_clock() <= before || structs.empty()) continue;
    const crdt::Item* last = structs.back();
    if (!last->gc && last->id.clock >= before) return false;
  }
  bool nothing = true;
  for_each_changed_item(txn, txn.delete_set(), [&](const crdt::Item*, bool) { return nothing = false; });
  return nothing;
}

std::optional<std::vector<std::pair<size_t, std::string>>> deck_listed_insertions(const DeckReadCache& cache,
                                                                                   crdt::Transaction& txn,
                                                                                   const crdt::Branch* order,
                                                                                   const crdt::Branch* slides) {
  const std::optional<size_t> listed = cache.listed_count();
  if (!listed || order == nullptr || slides == nullptr) return std::nullopt;
  // The order's entries the change added; anything else it did to the order (a deletion, a
  // change inside a type held in it) needs the whole list read.
  std::vector<const crdt::Item*> added;
  uint64_t added_units = 0;
  bool whole = false;
  for_each_changed_item(txn, txn.delete_set(), [&](const crdt::Item* item, bool is_added) {
    if (item->parent != order) {
      whole = root_entry_of(item).root == order;
      return !whole;
    }
    if (!is_added || item->is_deleted()) {
      whole = true;
      return false;
    }
    added.push_back(item);
    if (item->countable) added_units += item->length;
    return true;
  });
  if (whole || order->length < added_units || order->length - added_units != *listed) return std::nullopt;
  std::vector<std::pair<size_t, std::string>> out;
  size_t found = 0;
  size_t before = 0;  // entries of the order before the change, passed so far
  for (const crdt::Item* item = order->start; item != nullptr && found < added.size(); item = item->right) {
    if (std::find(added.begin(), added.end(), item) == added.end()) {
      if (!item->is_deleted() && item->countable) before += item->length;
      continue;
    }
    ++found;
    if (!item->countable) continue;
    for (uint64_t j = 0; j < item->length; ++j) {
      crdt::Value v = crdt::item_value(*item, j);
      if (v.kind != crdt::Value::Kind::Any || v.any.kind() != crdt::Any::Kind::String) continue;
      const std::string& id = v.any.as_string();
      if (!deck_map_type(slides, id, crdt::TypeRef::Map)) continue;
      if (cache.position(id)) return std::nullopt;
      // A second entry of an id inserted here lists nothing: the first one lists the slide.
      if (std::find_if(out.begin(), out.end(), [&](const auto& entry) { return entry.second == id; }) != out.end()) continue;
      out.emplace_back(before, id);
    }
  }
  if (found != added.size()) return std::nullopt;
  return out;
}

DeckResult<std::shared_ptr<const std::vector<std::string>>> deck_listed_slide_ids(DeckState& deck) {
  const bool keep = no_open_transaction(deck);
  if (keep && deck.read_cache->listed()) return deck.read_cache->listed();
  QP_DECK_TRY(listed, deck_listed_slides(*deck.doc));
  std::vector<std::string> ids;
  ids.reserve(listed->size());
  for (ListedSlide& entry : *listed) ids.push_back(std::move(entry.id));
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(ids));
  if (keep) deck.read_cache->keep_listed(shared);
  return shared;
}

DeckResult<std::shared_ptr<const SlideSnapshot>> deck_shared_slide(DeckState& deck, const std::string& slide_id) {
  const bool keep = no_open_transaction(deck);
  const DeckReadCache::StaleSlide* stale = nullptr;
  if (keep) {
    if (const DeckReadCache::Slide* kept = deck.read_cache->slide(slide_id)) return kept->snapshot;
    stale = deck.read_cache->stale(slide_id);
  }
  QP_DECK_TRY(entry, stale ? deck_reread_slide_stories(deck, stale->last, stale->stories)
                           : deck_read_slide_entry(deck, slide_id));
  std::shared_ptr<const SlideSnapshot> out = entry->snapshot;
  if (keep) deck.read_cache->keep_slide(slide_id, std::move(*entry));
  return out;
}

std::shared_ptr<const SlideDerived> deck_kept_slide_derived(const DeckState& deck, const SlideSnapshot& snapshot,
                                                            const std::type_info& kind) {
  const DeckReadCache::Slide* kept = deck.read_cache->slide(snapshot.id);
  if (kept == nullptr || kept->snapshot.get() != &snapshot) return nullptr;
  for (const std::shared_ptr<const SlideDerived>& one : kept->derived) {
    const SlideDerived& held = *one;
    if (typeid(held) == kind) return one;
  }
  return nullptr;
}

std::optional<CarriedSlideDerived> deck_carried_slide_derived(const DeckState& deck, const SlideSnapshot& snapshot,
                                                              const std::type_info& kind) {
  const DeckReadCache::Slide* kept = deck.read_cache->slide(snapshot.id);
  if (kept == nullptr || kept->snapshot.get() != &snapshot) return std::nullopt;
  for (const DeckReadCache::Slide::Carried& one : kept->carried) {
    const SlideDerived& held = *one.built;
    if (typeid(held) == kind) return CarriedSlideDerived{one.built, one.places};
  }
  return std::nullopt;
}

void deck_keep_slide_derived(DeckState& deck, const SlideSnapshot& snapshot,
                             std::shared_ptr<const SlideDerived> derived) {
  if (no_open_transaction(deck)) deck.read_cache->keep_slide_derived(snapshot.id, &snapshot, std::move(derived));
}

DeckResult<SaveRead> deck_snapshot_for_save(const DeckState& deck) {
  SaveRead out;
  if (!no_open_transaction(deck)) {
    QP_DECK_TRY(whole, deck_snapshot(*deck.doc, *deck_source_as_held(deck)));
    out.deck = std::move(*whole);
    out.asOpened.assign(out.deck.slides.size(), false);
    out.openingReads.assign(out.deck.slides.size(), nullptr);
    return out;
  }
  // The roots the whole read looks for first, in its order.
  QP_DECK_TRY(meta, deck_root(*deck.doc, kRootMeta));
  QP_DECK_TRY(order, deck_slide_order(*deck.doc));
  for (const char* root : {kRootSlides, kRootShapes, kRootStories}) {
    QP_DECK_TRY(found, deck_root(*deck.doc, root));
  }
  const DeckReadCache& cache = *deck.read_cache;
  std::shared_ptr<const std::vector<std::string>> ids = cache.listed();
  if (!ids) {
    QP_DECK_TRY(listed, deck_listed_slides(*deck.doc));
    std::vector<std::string> read;
    read.reserve(listed->size());
    for (ListedSlide& entry : *listed) read.push_back(std::move(entry.id));
    ids = std::make_shared<const std::vector<std::string>>(std::move(read));
  }
  out.deck.slides.reserve(ids->size());
  out.asOpened.reserve(ids->size());
  out.openingReads.reserve(ids->size());
  // With the list kept, its kept slides stand in list order beside it: no lookup by id.
  const std::vector<std::shared_ptr<const SlideSnapshot>>* in_order = cache.listed() ? &cache.listed_slides() : nullptr;
  const std::vector<uint64_t>* serials = in_order ? &cache.listed_serials() : nullptr;
  for (size_t at = 0; at < ids->size(); ++at) {
    const std::string& id = (*ids)[at];
    if (in_order) {
      if (const std::shared_ptr<const SlideSnapshot>& kept = (*in_order)[at]) {
        out.deck.slides.push_back(*kept);
        out.asOpened.push_back(cache.opening_serial((*serials)[at]));
      }
    } else if (const DeckReadCache::Slide* kept = cache.slide(id)) {
      out.deck.slides.push_back(*kept->snapshot);
      out.asOpened.push_back(cache.kept_since_opening(id));
    }
    if (out.deck.slides.size() == at) {
      QP_DECK_TRY(slide, deck_read_slide_snapshot(*deck.doc, *deck_source_as_held(deck), id, &deck.read_cache->contexts()));
      out.deck.slides.push_back(std::move(*slide));
      out.asOpened.push_back(false);
    }
    const std::shared_ptr<const SlideSnapshot>* opening = out.asOpened.back() ? nullptr : cache.opening_read(id);
    out.openingReads.push_back(opening ? *opening : nullptr);
  }
  std::tie(out.deck.widthEmu, out.deck.heightEmu) = deck_read_slide_size(*meta, *deck_source_as_held(deck));
  QP_DECK_TRY(flavor, deck_comment_flavor(*deck.doc));
  out.deck.commentFlavor = *flavor;
  QP_DECK_TRY(comments, deck_comments_list(*deck.doc));
  out.deck.comments = std::move(*comments);
  return out;
}

DeckResult<SharedDeckSnapshot> deck_shared_snapshot(DeckState& deck) {
  const bool keep = no_open_transaction(deck);
  DeckReadCache& cache = *deck.read_cache;
  // Everything kept (the deck value after a keystroke): what the road below gives, without it.
  if (keep && cache.snapshot_kept()) [[likely]] {
    SharedDeckSnapshot out;
    out.slides = &cache.listed_slides();
    out.serials = &cache.listed_serials();
    out.cache = &cache;
    out.generation = cache.generation();
    out.widthEmu = cache.size()->first;
    out.heightEmu = cache.size()->second;
    return out;
  }
  QP_DECK_TRY(ids, deck_listed_slide_ids(deck));
  SharedDeckSnapshot out;
  if (keep) {
    // Reads the slides not kept, in list order, so that the first that fails is the first
    // listed one that does not read.
    std::vector<size_t> holes = cache.take_holes();
    std::sort(holes.begin(), holes.end());
    holes.erase(std::unique(holes.begin(), holes.end()), holes.end());
    for (size_t i = 0; i < holes.size(); ++i) {
      if (cache.listed_slides()[holes[i]]) continue;
      auto slide = deck_shared_slide(deck, (**ids)[holes[i]]);
      if (!slide) {
        // The positions not read yet stay to be filled.
        for (size_t j = i; j < holes.size(); ++j) cache.keep_hole(holes[j]);
        return err(std::move(slide.error()));
      }
    }
    out.slides = &cache.listed_slides();
    out.serials = &cache.listed_serials();
    out.cache = &cache;
    out.generation = cache.generation();
  } else {
    out.owned = std::make_unique<std::vector<std::shared_ptr<const SlideSnapshot>>>();
    out.owned->reserve((*ids)->size());
    for (const std::string& id : **ids) {
      QP_DECK_TRY(slide, deck_shared_slide(deck, id));
      out.owned->push_back(std::move(*slide));
    }
    out.slides = out.owned.get();
    out.owned_serials = std::make_unique<std::vector<uint64_t>>(out.owned->size(), 0);
    out.serials = out.owned_serials.get();
  }
  if (keep && cache.size()) {
    out.widthEmu = cache.size()->first;
    out.heightEmu = cache.size()->second;
  } else {
    QP_DECK_TRY(size, deck_slide_size(deck));
    out.widthEmu = size->first;
    out.heightEmu = size->second;
    if (keep) cache.keep_size(size->first, size->second);
  }
  if (!keep || !cache.comments_checked()) {
    QP_DECK_TRY(flavor, deck_comment_flavor(*deck.doc));
    QP_DECK_TRY(comments, deck_comments_list(*deck.doc));
    if (keep) cache.keep_comments_checked();
  }
  return out;
}

std::optional<DeckResult<std::vector<SlideSnapshot>>> deck_kept_slides_in_order(
    DeckState& deck, const std::vector<std::string>& ids) {
  if (!no_open_transaction(deck) || !deck_listed_slide_ids(deck)) return std::nullopt;
  std::vector<std::pair<size_t, const std::string*>> listed;
  for (const std::string& id : ids) {
    auto at = deck.read_cache->position(id);
    if (!at) return std::nullopt;
    listed.emplace_back(*at, &id);
  }
  std::sort(listed.begin(), listed.end());
  std::vector<SlideSnapshot> out;
  for (const auto& [at, id] : listed) {
    auto slide = deck_shared_slide(deck, *id);
    if (!slide) return DeckResult<std::vector<SlideSnapshot>>(err(std::move(slide.error())));
    out.push_back(**slide);
  }
  return DeckResult<std::vector<SlideSnapshot>>(std::move(out));
}

const DeckReadCache* deck_kept_reads(DeckState& deck, bool fill) {
  if (deck_transaction_open(deck)) return nullptr;
  if (fill && !deck.read_cache->complete() && !deck_shared_snapshot(deck)) return nullptr;
  return deck.read_cache->complete() ? deck.read_cache.get() : nullptr;
}

void deck_keep_frame_text(DeckState& deck, std::shared_ptr<const DeckFrameText> text) {
  if (no_open_transaction(deck)) deck.read_cache->keep_frame_text(std::move(text));
}

void deck_keep_slide_text(DeckState& deck, const std::string& id, const SlideSnapshot* snapshot,
                          std::shared_ptr<const std::string> text) {
  if (no_open_transaction(deck)) deck.read_cache->keep_slide_text(id, snapshot, std::move(text));
}

}  // namespace qp::deck
