#include "deck/store/story_typing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <variant>

#include "base/pointer_index.h"
#include "base/utf.h"
#include "crdt/branch.h"
#include "crdt/delete_set.h"
#include "crdt/item.h"
#include "crdt/list_marker.h"
#include "deck/store/change_reach.h"
#include "deck/store/map_access.h"
#include "deck/store/story.h"

namespace qp::deck {

namespace {

// How far right of one added character a unit that was there before is looked for.
constexpr int kProofSteps = 1024;
// Items the walks that place one story's changes may pass, in all: beyond it, reading the
// story again costs about as much.
constexpr uint64_t kPlaceSteps = 16384;

struct StoryChange {
  crdt::Key key = nullptr;                 // the story entry's key
  const crdt::Branch* text = nullptr;      // the text its characters' changes were made in
  std::vector<const crdt::Item*> added;    // added characters still present
  std::vector<const crdt::Item*> removed;  // characters that were there before, removed
  // Formatting marks added (present now): each must lie beside added characters, bounding the
  // run of their own that a keystroke styled apart from the run it was typed in makes.
  size_t formats = 0;
  bool other = false;  // anything but characters (and such marks) changed
  bool passed_over = false;  // of a story the walk does not type (no candidate)
};

// The changes of the stories one transaction changed, by entry key, in the order first met. The
// changes and their lists are kept from one transaction to the next (a peer's update changes a
// few stories, each in an item or two): after the first, gathering them allocates nothing.
class StoryChanges {
 public:
  // The added characters one walk passes (the proof's list, kept with the changes).
  std::vector<const crdt::Item*> passed;
  // The change of a transaction that added one item and nothing else, made without the pool.
  StoryChange single;

  size_t size() const { return keys_.size(); }
  StoryChange& operator[](size_t i) { return pool_[i]; }

  // The index of the change of the entry of `key`, made empty where there was none (`made` then
  // says so).
  size_t of(crdt::Key key) {
    bool made = false;
    return of(key, made);
  }
  size_t of(crdt::Key key, bool& made) {
    const auto [at, added] = keys_.insert(key);
    made = added;
    if (!added) return at;
    if (at == pool_.size()) pool_.emplace_back();
    StoryChange& change = pool_[at];
    change.key = key;
    change.text = nullptr;
    change.added.clear();
    change.removed.clear();
    change.formats = 0;
    change.other = false;
    change.passed_over = false;
    return at;
  }

  // Forgets the changes; lists grown large by a large update are given back.
  void clear() {
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (pool_[i].added.capacity() > kKept) std::vector<const crdt::Item*>().swap(pool_[i].added);
      if (pool_[i].removed.capacity() > kKept) std::vector<const crdt::Item*>().swap(pool_[i].removed);
    }
    if (pool_.size() > kKept) pool_.resize(kKept);
    keys_.clear(kKept);
  }

 private:
  static constexpr size_t kKept = 1024;
  PointerIndex<const std::string> keys_;
  std::vector<StoryChange> pool_;  // pool_[i] is the change of keys_[i]; kept past size()
};

// The story changes kept on the thread; out of line, so that they are found there once a call.
[[gnu::noinline]] StoryChanges& story_changes() {
  thread_local StoryChanges changes;
  return changes;
}

// The story entry an item lies under, and whether the item is an element of the entry's text
// itself (not of something nested in it, nor the entry).
struct StoryPlace {
  const std::string* key = nullptr;
  bool element = false;
};

StoryPlace story_place(const crdt::Item* item, const crdt::Branch* stories) {
  const RootEntry entry = root_entry_of(item);
  if (entry.root != stories || entry.item->parent_sub == nullptr) return {};
  return {entry.item->parent_sub, entry.depth == 1};
}

// The text the story entry of `key` holds now, as deck_map_type finds it; the entry's own key
// (interned in the document) finds it without hashing the key's text.
const crdt::Branch* live_story_text(const crdt::Branch& stories, crdt::Key key) {
  const crdt::Item* entry = stories.doc ? stories.map.find(key) : nullptr;
  if (entry == nullptr || entry->is_deleted()) return nullptr;
  const auto* content = std::get_if<crdt::ContentType>(&entry->content);
  return content && content->type && content->type->type == crdt::TypeRef::Text ? content->type : nullptr;
}

bool is_characters(const crdt::Item* item) { return std::holds_alternative<crdt::ContentString>(item->content); }

bool is_format(const crdt::Item* item) { return std::holds_alternative<crdt::ContentFormat>(item->content); }

// Whether an item is a paragraph mark (a map embedded in the text, not removed).
bool is_paragraph_mark(const crdt::Item* item) {
  const auto* type = std::get_if<crdt::ContentType>(&item->content);
  return type && type->type && type->type->type == crdt::TypeRef::Map && !item->is_deleted();
}

// Whether the transaction that began at `before` added an item (or the part of a struct it is).
// Walks meet the items of few clients, often in turn (a walk to both sides passes the opening's
// items and a peer's): the clocks of the last few clients met are remembered.
class AddedSince {
 public:
  explicit AddedSince(const crdt::StateVector& before) : before_(before) {}
  bool operator()(const crdt::Item* item) {
    const uint64_t client = item->id.client;
    for (size_t i = 0; i < known_; ++i) {
      if (clients_[i].first == client) return item->id.clock >= clients_[i].second;
    }
    auto it = before_.find(client);
    const uint64_t clock = it == before_.end() ? 0 : it->second;
    // The oldest remembered client gives way once every slot is taken.
    clients_[known_ < kSlots ? known_++ : next_++ % kSlots] = {client, clock};
    return item->id.clock >= clock;
  }

 private:
  static constexpr size_t kSlots = 4;
  const crdt::StateVector& before_;
  std::pair<uint64_t, uint64_t> clients_[kSlots]{};
  size_t known_ = 0;
  size_t next_ = 0;
};

// Places the changes of one story in the story as it was before.
class Placer {
 public:
  Placer(const crdt::StateVector& before, const StoryChange& change, uint64_t old_length)
      : added_(before), removed_list_(change.removed), old_length_(old_length),
        changed_(change.added.size() + change.removed.size()) {
    // A few removed items are looked through in turn (a word replaced removes one); more are put
    // in a set (made from a range, even an empty one, it would take a bucket array).
    if (removed_list_.size() > kScannedRemoved) removed_.insert(change.removed.begin(), change.removed.end());
    // The text's search markers are read where the text keeps them: placing changes nothing.
    marks_ = crdt::list_markers_of(change.text);
    // With one item changed, the units now left of it are those there before: a long text's
    // units index tells them without a walk.
    if (changed_ == 1 && change.text->markers && change.text->markers->index) index_ = change.text->markers->index.get();
  }

  bool is_added(const crdt::Item* item) { return added_(item); }
  // Present before the transaction: not added, and not removed before it.
  bool was_present(const crdt::Item* item) {
    return !is_added(item) && (!item->is_deleted() || was_removed(item));
  }
  // Not present before: added (present now or not), or removed before.
  bool passed_over(const crdt::Item* item) { return !was_present(item); }

  // Whether the item is one of the change's: an added character present now, or one removed.
  bool is_changed(const crdt::Item* item) {
    if (is_added(item)) return is_characters(item) && !item->is_deleted();
    return was_removed(item);
  }

  // The units present before that lie left of `item` (one of the change's): where it is the
  // change's only item, from the text's units index when it keeps one; else by a walk to the
  // nearer end, to an item the text's search markers name once every changed item has been
  // passed (none then lies left of it, so the units a marker counts up to it are those before
  // the change), or to the nearest paragraph mark present before on its left (the offset then
  // counts from the unit after it); `own` is the units `item` itself held before.
  struct Placed {
    uint64_t units = 0;
    const crdt::Item* after_mark = nullptr;
  };
  std::optional<Placed> offset_of(const crdt::Item* item, uint64_t own) {
    const crdt::Item* l = item->left;
    const crdt::Item* r = item->right;
    // The index's walk to its block's start is shorter than one to a paragraph mark or a marker,
    // and the offset it gives counts from the story's start, with no paragraph to look up after.
    if (index_) return Placed{index_->place(item).before, nullptr};
    uint64_t left_units = 0, right_units = 0;
    size_t seen = 1;
    for (;;) {
      if (l == nullptr) return Placed{left_units, nullptr};
      if (is_paragraph_mark(l) && was_present(l)) return Placed{left_units, l};
      if (r == nullptr) {
        if (right_units + own > old_length_) return std::nullopt;
        return Placed{old_length_ - right_units - own, nullptr};
      }
      if (seen == changed_ && marks_ && !marks_->empty()) {
        for (const crdt::ListMarker& marker : *marks_) {
          if (marker.item == l && !l->is_deleted() && !is_added(l)) return Placed{marker.index + left_units, nullptr};
        }
      }
      if (!step(2)) return std::nullopt;
      if (was_present(l) && l->countable) left_units += l->length;
      if (was_present(r) && r->countable) right_units += r->length;
      if (is_changed(l)) ++seen;
      if (is_changed(r)) ++seen;
      l = l->left;
      r = r->right;
    }
  }

  // Where the style of a run of its own comes from: walking left from `left` (the first unit
  // present before, left of the characters) to the nearest characters present before, the
  // formatting marks passed over, each shown then, set in turn on the style of those characters'
  // run (none at the text's start). The units passed over count towards the characters' offset.
  bool find_style(const crdt::Item* left, TypedEdit& edit) {
    uint64_t passed = 0;
    for (const crdt::Item* n = left; n != nullptr; n = n->left) {
      if (!step(1)) return false;
      if (!was_present(n)) continue;
      if (is_characters(n)) {
        edit.style_back = passed + 1;
        break;
      }
      if (const auto* format = std::get_if<crdt::ContentFormat>(&n->content)) {
        // Formatting marks are never changed by a typed change: shown now as before.
        if (!n->is_deleted()) edit.formats.push_back(*format);
      } else if (n->countable) {
        passed += n->length;
      }
    }
    std::reverse(edit.formats.begin(), edit.formats.end());
    return true;
  }

  bool step(uint64_t n) {
    steps_ += n;
    return steps_ <= kPlaceSteps;
  }

  // Places the edits of the change in `typed`; false (and none placed) when one cannot be.
  // `alone`: the change's one added item is all the transaction changed (see place_alone).
  bool place(const StoryChange& change, TypedStory& typed, bool alone) {
    if (alone ? place_alone(change.added.front(), typed) : place_edits(change, typed)) return true;
    typed.edits.clear();
    typed.joined.reset();
    return false;
  }

 private:
  // place_edits for a transaction that added the characters of `x` and changed nothing else:
  // every other item was there before, so the items passed over beside `x` are those removed
  // before it, no formatting mark is met, and `x` is the edit's one piece.
  bool place_alone(const crdt::Item* x, TypedStory& typed) {
    const crdt::Item* left = x->left;
    for (; left != nullptr && left->is_deleted(); left = left->left) {
      if (!step(1)) return false;
    }
    if (!step(1)) return false;
    const crdt::Item* right = x->right;
    for (; right != nullptr && right->is_deleted(); right = right->right) {
      if (!step(1)) return false;
    }
    TypedEdit& edit = typed.edits.emplace_back();
    const crdt::Utf8Text& text = std::get<crdt::ContentString>(x->content).text;
    edit.added = text.view();
    edit.added_units = text.size();
    if (edit.added.size() > RunText::kFlatBytes) edit.held = text.hold();
    return join_and_place(left, right, x, edit);
  }

  // The run the edit's added characters join, told by their neighbours present before (`left`
  // and `right`, either may be null), where `first` of them lies and, for a run of their own, its
  // style; false where one cannot be told.
  bool join_and_place(const crdt::Item* left, const crdt::Item* right, const crdt::Item* first, TypedEdit& edit) {
    if (edit.splits) {
      edit.own_run = true;
      edit.style_back = 1;
    } else if (left != nullptr && is_characters(left)) {
      edit.joins_left = true;
    } else if (right != nullptr && is_characters(right)) {
      edit.joins_left = false;
    } else {
      edit.own_run = true;
    }
    auto offset = offset_of(first, 0);
    if (!offset) return false;
    edit.offset = offset->units;
    edit.after_mark = offset->after_mark;
    return !edit.own_run || edit.splits || find_style(left, edit);
  }

  bool place_edits(const StoryChange& change, TypedStory& typed) {
    std::vector<TypedEdit>& edits = typed.edits;
    edits.reserve(change.added.size() + change.removed.size());
    // Edits whose characters lie in several items: the edit, and where its characters begin in
    // `typed.joined`. Their views are taken once every one is in (the text may move as it grows).
    struct Joined {
      size_t edit = 0;
      size_t at = 0;
      uint64_t units = 0;
    };
    std::vector<Joined> joined;
    // A large insertion arrives in many items, each taken here: an open table, not a node each.
    PointerIndex<const crdt::Item> consumed;
    for (size_t i = 0; i < change.added.size(); ++i) {
      const crdt::Item* x = change.added[i];
      if (consumed.contains(x)) continue;
      // The added characters around `x` with nothing present before between them go in as one.
      const crdt::Item* first = x;
      const crdt::Item* left = x->left;
      for (; left != nullptr && passed_over(left); left = left->left) {
        if (!step(1)) return false;
        if (is_characters(left) && !left->is_deleted()) first = left;
      }
      TypedEdit edit;
      const crdt::Item* right = first;
      size_t pieces = 0;
      const crdt::Utf8Text* viewed = nullptr;
      for (; right != nullptr && passed_over(right); right = right->right) {
        if (!step(1)) return false;
        if (is_characters(right) && !right->is_deleted()) {
          // The characters of one item are viewed where the item holds them.
          viewed = &std::get<crdt::ContentString>(right->content).text;
          edit.added = viewed->view();
          edit.added_units = viewed->size();
          ++pieces;
        }
      }
      // A long text in one item (a peer's paste) is held, so that the read made of it views it
      // where the document keeps it.
      if (pieces == 1 && edit.added.size() > RunText::kFlatBytes) edit.held = viewed->hold();
      // Only later added characters ask whether they were taken.
      const bool more = i + 1 < change.added.size();
      if (pieces > 1 || more) {
        if (pieces > 1) {
          if (!typed.joined) typed.joined = std::make_shared<std::string>();
          // Room for all the pieces at once: a large insertion arrives in many items.
          size_t bytes = 0;
          uint64_t units = 0;
          for (const crdt::Item* n = first; n != right; n = n->right) {
            if (!is_characters(n) || n->is_deleted()) continue;
            bytes += std::get<crdt::ContentString>(n->content).text.bytes();
            units += n->length;
          }
          joined.push_back(Joined{edits.size(), typed.joined->size(), units});
          std::string& text = *typed.joined;
          if (text.capacity() < text.size() + bytes) text.reserve(std::max(text.size() + bytes, 2 * text.capacity()));
        }
        for (const crdt::Item* n = first; n != right; n = n->right) {
          if (!is_characters(n) || n->is_deleted()) continue;
          if (pieces > 1) typed.joined->append(std::get<crdt::ContentString>(n->content).text.view());
          if (more) consumed.insert(n);
        }
      }
      // Formatting marks added among the characters: those before the first set the style of a
      // run of their own, those after the last set it back. Marks are met only where characters
      // were typed inside a run, between two of its characters that were there before.
      bool after_characters = false;
      for (const crdt::Item* n = left ? left->right : first; n != right; n = n->right) {
        if (!is_added(n) || n->is_deleted()) continue;
        if (is_characters(n)) {
          if (after_characters && edit.splits) return false;  // marks between added characters
          after_characters = true;
        } else if (const auto* format = std::get_if<crdt::ContentFormat>(&n->content)) {
          edit.splits = true;
          (after_characters ? edit.closing : edit.formats).push_back(*format);
          ++typed_marks_;
        }
      }
      if (edit.splits && (left == nullptr || right == nullptr || !is_characters(left) || !is_characters(right) ||
                          !was_present(left) || !was_present(right) || left->is_deleted() ||
                          right->is_deleted())) {
        return false;
      }
      if (!join_and_place(left, right, first, edit)) return false;
      edits.push_back(std::move(edit));
    }
    for (size_t k = 0; k < joined.size(); ++k) {
      const size_t end = k + 1 < joined.size() ? joined[k + 1].at : typed.joined->size();
      TypedEdit& edit = edits[joined[k].edit];
      edit.added = std::string_view(*typed.joined).substr(joined[k].at, end - joined[k].at);
      edit.added_units = joined[k].units;
      // A long one is viewed there by the read made of it, which holds the joined text.
      if (edit.added.size() > RunText::kFlatBytes) edit.held = typed.joined;
    }
    // Every added mark bounds typed characters.
    if (typed_marks_ != change.formats) return false;
    for (const crdt::Item* gone : change.removed) {
      auto offset = offset_of(gone, gone->length);
      if (!offset) return false;
      TypedEdit edit;
      edit.offset = offset->units;
      edit.after_mark = offset->after_mark;
      edit.removed = gone->length;
      edits.push_back(std::move(edit));
    }
    return true;
  }

  // Whether the item is one the change removed (there before).
  bool was_removed(const crdt::Item* item) const {
    if (removed_list_.size() <= kScannedRemoved) {
      return std::find(removed_list_.begin(), removed_list_.end(), item) != removed_list_.end();
    }
    return removed_.count(item) != 0;
  }

  static constexpr size_t kScannedRemoved = 8;
  AddedSince added_;
  const std::vector<const crdt::Item*>& removed_list_;
  std::unordered_set<const crdt::Item*> removed_;  // the removed items, where more than a few
  uint64_t old_length_;
  size_t changed_;  // the change's items: added characters present now and removed ones
  // The items the text's search markers name, with the units up to and including each.
  const std::vector<crdt::ListMarker>* marks_ = nullptr;
  const crdt::ListIndex* index_ = nullptr;  // the text's units index, where one item changed
  uint64_t steps_ = 0;
  size_t typed_marks_ = 0;  // added formatting marks met beside added characters
};

}  // namespace

namespace {

// The typing of one added item alone, with units that were there before on both sides and
// characters on one (a keystroke inside a run or at its end): what typed_story_of finds of it,
// without the walks and lists that typing of any other kind needs. None where it is of another
// kind: typed_story_of then works it out.
std::optional<TypedStory> typed_one(const StoryChange& change, const crdt::StateVector& before) {
  const crdt::Item* x = change.added[0];
  AddedSince is_added(before);
  // Nothing was removed: a unit there before is one neither added nor removed.
  const auto was_present = [&](const crdt::Item* n) { return !n->is_deleted() && !is_added(n); };
  const crdt::Item* left = x->left;
  const crdt::Item* right = x->right;
  if (right == nullptr || !right->countable || !was_present(right) || (left != nullptr && !was_present(left))) {
    return std::nullopt;
  }
  // Characters on neither side: a run of their own, which the general road styles.
  if (!(left != nullptr && is_characters(left)) && !is_characters(right)) return std::nullopt;
  TypedStory typed;
  typed.length_before = change.text->length - x->length;
  // Its neighbours were there before and no formatting mark was added: placed as a lone item.
  Placer placer(before, change, typed.length_before);
  typed.placed = placer.place(change, typed, true);
  return typed;
}

// The story `change` (characters only, in the text its entry holds now) as typed, when every added
// character is known to lie left of a unit that was there before (so the story stays well
// formed); `passed` and `placed` are room for the walks. `alone`: the change's one added item is
// all the transaction changed.
std::optional<TypedStory> typed_story_of(const StoryChange& change, const crdt::StateVector& before,
                                         std::vector<const crdt::Item*>& passed, PointerIndex<const crdt::Item>& placed,
                                         bool alone = false) {
  if (change.added.size() == 1 && change.removed.empty() && change.formats == 0) {
    if (std::optional<TypedStory> one = typed_one(change, before)) return one;
  }
  AddedSince is_added(before);
  // Added characters known to lie left of a unit that was there before.
  placed.clear();
  for (size_t i = 0; i < change.added.size(); ++i) {
    const crdt::Item* added = change.added[i];
    passed.assign(1, added);
    bool found = false;
    int steps = 0;
    for (const crdt::Item* n = added->right; n != nullptr && steps < kProofSteps; n = n->right, ++steps) {
      if ((!n->is_deleted() && n->countable && !is_added(n)) || placed.contains(n)) {
        found = true;
        break;
      }
      if (!n->is_deleted() && is_added(n)) passed.push_back(n);
    }
    if (!found) return std::nullopt;
    // Only later added characters' walks ask.
    if (i + 1 < change.added.size()) {
      for (const crdt::Item* n : passed) placed.insert(n);
    }
  }
  TypedStory typed;
  // The length before: the length now, less what was added, with what was removed.
  uint64_t length = change.text->length;
  for (const crdt::Item* x : change.added) length -= x->length;
  for (const crdt::Item* gone : change.removed) length += gone->length;
  typed.length_before = length;
  Placer placer(before, change, length);
  typed.placed = placer.place(change, typed, alone);
  return typed;
}

// `candidate(id)` says whether a story is one; it is asked once for each run of changed items
// under one story entry.
template <class Candidate>
std::unordered_map<std::string, TypedStory> typed_among(crdt::Transaction& txn, const crdt::Branch& stories,
                                                        const Candidate& candidate) {
  std::unordered_map<std::string, TypedStory> out;
  const crdt::StateVector& before = txn.before_state();
  AddedSince is_added(before);
  // Gathered anew for each transaction in lists kept on the thread (see StoryChanges).
  StoryChanges& changes = story_changes();
  changes.clear();
  // Changed items come story by story: the last entry's change is remembered (none where the
  // story is no candidate). Entries are told by their keys: interned in the document, one key
  // text has one address. A story is asked about once, when first met (its added items and its
  // removed ones come in two walks): one that is no candidate keeps a change passed over.
  constexpr size_t kNone = static_cast<size_t>(-1);
  const std::string* last_key = nullptr;
  size_t last_change = kNone;
  size_t candidates = 0;
  for_each_changed_item(txn, txn.delete_set(), [&](const crdt::Item* item, bool added) {
    StoryPlace place = story_place(item, &stories);
    if (place.key == nullptr) return true;
    if (place.key != last_key) {
      last_key = place.key;
      bool made = false;
      const size_t at = changes.of(place.key, made);
      if (made) {
        if (candidate(*place.key)) {
          ++candidates;
        } else {
          changes[at].passed_over = true;
        }
      }
      last_change = changes[at].passed_over ? kNone : at;
    }
    if (last_change == kNone) return true;
    StoryChange& change = changes[last_change];
    if (!place.element || item->parent_sub != nullptr || (change.text && change.text != item->parent)) {
      change.other = true;
      return true;
    }
    change.text = item->parent;
    // An added struct is characters (present or removed again) or content that arrived removed;
    // a removed one was characters.
    const bool arrived_removed = std::holds_alternative<crdt::ContentDeleted>(item->content);
    if (added && is_format(item) && !item->is_deleted()) {
      ++change.formats;
    } else if (!is_characters(item) && !(added && arrived_removed)) {
      change.other = true;
    } else if (added && is_characters(item) && !item->is_deleted()) {
      change.added.push_back(item);
    } else if (!added && !is_added(item)) {
      change.removed.push_back(item);
    }
    return true;
  });

  PointerIndex<const crdt::Item> placed;
  for (size_t c = 0; c < changes.size(); ++c) {
    const StoryChange& change = changes[c];
    if (change.passed_over) continue;
    // The candidates' changes from this one on (made room for at the first typed).
    const size_t candidates_on = candidates--;
    if (change.other || change.text != live_story_text(stories, change.key)) continue;
    std::optional<TypedStory> typed = typed_story_of(change, before, changes.passed, placed);
    if (!typed) continue;
    if (out.empty()) out.reserve(candidates_on);
    // Each entry's key is met once: the changes are gathered by key.
    out.try_emplace(*change.key, std::move(*typed));
  }
  changes.clear();
  return out;
}

}  // namespace

std::optional<TypedAlone> story_typed_alone(crdt::Transaction& txn, const crdt::Branch& stories,
                                            const crdt::Item* added) {
  // Nothing removed: the delete set holds no clock, so every changed item is an added one.
  if (!crdt::delete_set_empty(txn.delete_set())) return std::nullopt;
  StoryChanges& changes = story_changes();
  // Characters of the text a story entry holds, present, all under one entry and in one text.
  auto typed_place = [&](const crdt::Item* item) {
    const StoryPlace place = story_place(item, &stories);
    const bool typed = place.key != nullptr && place.element && item->parent_sub == nullptr && is_characters(item) &&
                       !item->is_deleted();
    return typed ? place.key : nullptr;
  };
  std::optional<TypedAlone> out;
  auto typed_alone = [&](const StoryChange& change) {
    if (change.text != live_story_text(stories, change.key)) return;
    PointerIndex<const crdt::Item> placed;
    if (std::optional<TypedStory> typed =
            typed_story_of(change, txn.before_state(), changes.passed, placed, added != nullptr)) {
      out.emplace(TypedAlone{change.key, std::move(*typed)});
    }
  };
  if (added) {
    // The one struct added (a collected one is no change).
    const crdt::Key key = added->gc ? nullptr : typed_place(added);
    if (key == nullptr) return std::nullopt;
    StoryChange& change = changes.single;
    change.key = key;
    change.text = added->parent;
    change.added.assign(1, added);
    typed_alone(change);
    return out;
  }
  changes.clear();
  StoryChange* change = nullptr;
  bool alone = true;
  for_each_changed_item(txn, txn.delete_set(), [&](const crdt::Item* item, bool is_added) {
    const crdt::Key key = is_added ? typed_place(item) : nullptr;
    if (key == nullptr || (change && (change->key != key || change->text != item->parent))) {
      alone = false;
      return false;
    }
    if (!change) {
      change = &changes[changes.of(key)];
      change->text = item->parent;
    }
    change->added.push_back(item);
    return true;
  });
  if (alone && change) typed_alone(*change);
  changes.clear();
  return out;
}

std::unordered_map<std::string, TypedStory> stories_typed_well_formed(
    crdt::Transaction& txn, const crdt::Branch& stories, const std::unordered_set<std::string>& candidates) {
  if (candidates.empty()) return {};
  return typed_among(txn, stories, [&](const std::string& id) { return candidates.count(id) != 0; });
}

std::unordered_map<std::string, TypedStory> kept_stories_typed(crdt::Transaction& txn, const crdt::Branch& stories,
                                                               const ChangeReach& reach, const DeckReadCache& cache) {
  // The walk meets only items of the transaction's changes, whose stories its reach holds: the
  // cache alone tells a candidate, and where the change reached one story (a keystroke), that
  // story is the only one the walk can meet.
  auto candidate = [&](const std::string& id) { return cache.reads_story(id); };
  if (std::none_of(reach.stories.begin(), reach.stories.end(), candidate)) return {};
  if (reach.stories.size() == 1) {
    const std::string& only = *reach.stories.begin();
    return typed_among(txn, stories, [&](const std::string& id) { return id == only; });
  }
  return typed_among(txn, stories, candidate);
}

namespace {

// What a changed run gets: at a position inside it, units removed or characters added.
// Whether characters added are tested to save as they are where they lie in the text made of them
// (a text in pieces, each tested as it is made) rather than on their own.
bool is_long_addition(std::string_view added) { return added.size() > RunText::kFlatBytes; }

struct RunPatch {
  uint64_t position = 0;
  uint64_t removed = 0;
  const std::string_view* added = nullptr;  // UTF-8
  const std::shared_ptr<const void>* held = nullptr;  // what keeps the added bytes, where known
};

// Whether the patches can be told apart and lie inside a run of `length` units: two additions at
// one position cannot, nor a patch beyond the run.
bool patches_fit(const std::vector<RunPatch>& list, uint64_t length) {
  for (size_t i = 0; i < list.size(); ++i) {
    const RunPatch& patch = list[i];
    if (i > 0 && patch.added && list[i - 1].added && list[i - 1].position == patch.position) return false;
    if (patch.position > length || patch.removed > length - patch.position) return false;
  }
  return true;
}

// The run's text (well-formed UTF-8 of `length` units, as measured) with `list` (sorted by
// position) made in it, into `now`: what its UTF-16 units with the patches made give, written
// straight as UTF-8 (added characters are whole characters, so none pairs with a neighbour). A
// long run's pieces the patches do not reach are shared, not copied.
// False where the patches cannot be told apart or do not fit (patches_fit), or one falls between
// the halves of a surrogate pair (which turns both halves into U+FFFD: only a read tells what the
// characters became).
bool splice_run(const RunText& text, uint64_t length, const std::vector<RunPatch>& list, RunText& now) {
  if (!patches_fit(list, length)) return false;
  // Every addition is tested to save as it is (story_patch_typed): a short one before it becomes a
  // patch, a long one in the text made here.
  // Unit offsets where the text is cut, and their bytes; in ASCII text they are the same.
  const bool ascii = text.size() == length;
  if (list.size() == 1 && list[0].added && list[0].removed == 0 && !list[0].held && !text.in_pieces() &&
      text.size() + list[0].added->size() <= RunText::kFlatBytes) {
    // One addition into a short run held as one string (a keystroke): the text made is one string,
    // as the builder below would make it, without its cuts. In one-byte characters the unit is the
    // byte; else the walk to it finds it (none between the halves of a surrogate pair).
    const std::string& bytes = text.str();
    size_t position = static_cast<size_t>(list[0].position);
    if (!ascii) {
      uint64_t unit = 0;
      position = 0;
      utf8_advance_to_unit(bytes, position, unit, list[0].position);
      if (unit != list[0].position) return false;
    }
    std::string made;
    made.reserve(bytes.size() + list[0].added->size());
    made.append(bytes, 0, position);
    made.append(*list[0].added);
    made.append(bytes, position);
    now = RunText(std::move(made));
    return true;
  }
  size_t most = text.size();
  bool held = false;
  for (const RunPatch& patch : list) {
    most += patch.added ? patch.added->size() : 0;
    held = held || patch.held;
  }
  if (ascii && !held && !text.in_pieces() && most <= RunText::kFlatBytes) {
    // One-byte characters of a short run held as one string (a word replaced): units are bytes,
    // and the text made is one string, as the builder below would make it, without its cuts.
    const std::string& bytes = text.str();
    std::string made;
    made.reserve(most);
    uint64_t copied = 0;  // units of the run dealt with
    for (const RunPatch& patch : list) {
      // An addition inside a removed range lands where the removed units were.
      if (patch.position > copied) {
        made.append(bytes, static_cast<size_t>(copied), static_cast<size_t>(patch.position - copied));
        copied = patch.position;
      }
      if (patch.added) {
        made.append(*patch.added);
      } else {
        copied = std::max(copied, patch.position + patch.removed);
      }
    }
    made.append(bytes, static_cast<size_t>(copied));
    now = RunText(std::move(made));
    return true;
  }
  std::vector<uint64_t> at;
  std::vector<size_t> bytes;
  if (!ascii) {
    at.push_back(0);
    for (const RunPatch& patch : list) {
      at.push_back(patch.position);
      at.push_back(patch.position + patch.removed);
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    if (!text.byte_offsets(at, bytes)) return false;
  }
  auto byte = [&](uint64_t unit) -> size_t {
    if (ascii) return static_cast<size_t>(unit);
    return bytes[static_cast<size_t>(std::lower_bound(at.begin(), at.end(), unit) - at.begin())];
  };
  RunText::Builder made;
  made.reserve(most);
  uint64_t copied = 0;  // units of the run dealt with
  for (const RunPatch& patch : list) {
    // An addition inside a removed range lands where the removed units were.
    if (patch.position > copied) {
      made.append(text, byte(copied), byte(patch.position));
      copied = patch.position;
    }
    if (patch.added) {
      if (patch.held) {
        made.append_held(*patch.added, *patch.held);
      } else {
        made.append(*patch.added);
      }
    } else {
      copied = std::max(copied, patch.position + patch.removed);
    }
  }
  made.append(text, byte(copied), text.size());
  now = made.finish();
  return true;
}

}  // namespace

namespace {

// A run of the story read before: where it lies among the paragraphs, and in units.
struct RunAt {
  size_t paragraph = 0;
  size_t run = 0;
  uint64_t start = 0;
  uint64_t length = 0;
};

// A run of its own: it goes before the run of index `before_run` of its paragraph.
struct OwnRun {
  size_t paragraph = 0;
  size_t before_run = 0;
  uint64_t offset = 0;
  RunSnapshot run;
  // Where it splits a run: that run's index and the units of it left of the run of its own
  // (which goes between the two parts); none where it lies between runs.
  std::optional<std::pair<size_t, uint64_t>> splits{};
};

// The lists story_snapshot_typed makes for each story it brings up to date, one story after
// another: kept on the thread, they allocate only while growing.
struct TypedLists {
  std::vector<RunAt> runs;
  std::vector<size_t> reached;  // the paragraphs the edits reach
  std::vector<size_t> holding;  // the paragraph holding each edit's offset
  std::vector<std::pair<size_t, int64_t>> growth;  // units each edit adds to its paragraph
  // Patches by index into `runs`. Lists, not maps: a story typed in gets a patch or two.
  std::vector<std::pair<size_t, RunPatch>> patches;
  std::vector<OwnRun> own_runs;
  std::vector<RunPatch> list;  // one run's patches
  std::vector<TypedEdit> edits;  // the story's edits, counted from its start
  // The lists of patches put in kept reads, emptied, for the next patches to fill: a keystroke's
  // patch then allocates none of them, nor do a batch's, held until its reads are kept, once an
  // earlier batch gave theirs back.
  struct PatchLists {
    std::vector<std::pair<size_t, std::shared_ptr<ParagraphSnapshot>>> paragraphs;
    std::vector<std::pair<size_t, int64_t>> growth;
  };
  std::vector<PatchLists> spare;
  static constexpr size_t kSpare = 1024;
  static constexpr size_t kSpareEntries = 16;  // longer lists are let go
};

// Out of line, so that the lists are found on the thread once a call.
[[gnu::noinline]] TypedLists& typed_lists() {
  thread_local TypedLists lists;
  return lists;
}

// A patch's lists, taken from those given back where there are some.
void take_patch_lists(TypedLists& lists, StoryPatch& patch) {
  if (lists.spare.empty()) return;
  patch.paragraphs = std::move(lists.spare.back().paragraphs);
  patch.growth = std::move(lists.spare.back().growth);
  lists.spare.pop_back();
}

// The paragraph of `before` whose mark `mark` is (by the id the mark holds), into `p`; false
// where no one paragraph holds that id. A long story's paragraphs are numbered once, in `numbers`.
bool paragraph_of_mark(const StorySnapshot& before, const crdt::Item& mark,
                       std::shared_ptr<const ParagraphNumbers>& numbers, size_t& p) {
  const auto* embed = std::get_if<crdt::ContentType>(&mark.content);
  const auto id = embed ? nested_map_get_string(embed->type, "paraId") : std::nullopt;
  if (!id) return false;
  const size_t paragraph_count = before.paragraphs.size();
  p = paragraph_count;
  if (paragraph_count <= kScannedParagraphs) {
    // A few paragraphs are looked through: no index is built for them.
    for (size_t k = 0; k < paragraph_count; ++k) {
      if (before.paragraphs[k].id != *id) continue;
      if (p != paragraph_count) return false;  // an id several paragraphs hold
      p = k;
    }
  } else {
    if (!numbers) numbers = std::make_shared<const ParagraphNumbers>(before.paragraphs);
    if (const std::optional<uint32_t> found = numbers->find(*id)) p = *found;
  }
  return p < paragraph_count && before.paragraphs[p].id == *id;
}

// The runs of paragraph `p` of `before` where they lie in units, added to `runs`; false where
// they cannot fill the paragraph up to its mark (the starts do not describe it). The longest
// run's units are what the others leave of the paragraph's, so that typing in a long run does
// not measure it again. The others are measured and checked in one pass (a changed run is spliced
// as the UTF-8 it is; what a read holds is well-formed UTF-8 always).
bool measure_paragraph_runs(const StorySnapshot& before, const ParagraphStarts& starts, size_t p,
                            std::vector<RunAt>& runs) {
  const std::vector<RunSnapshot>& paragraph_runs = before.paragraphs[p].runs;
  if (starts[p + 1] <= starts[p]) return false;
  const uint64_t units = starts[p + 1] - starts[p] - 1;  // the paragraph's characters
  size_t longest = 0;
  for (size_t r = 1; r < paragraph_runs.size(); ++r) {
    if (paragraph_runs[r].text.size() > paragraph_runs[longest].text.size()) longest = r;
  }
  uint64_t others = 0;
  const size_t first = runs.size();
  for (size_t r = 0; r < paragraph_runs.size(); ++r) {
    uint64_t length = 0;
    if (r != longest && !paragraph_runs[r].text.valid_utf16_size(length)) return false;
    runs.push_back(RunAt{p, r, 0, length});
    others += length;
  }
  // A run of n bytes holds between n / 3 and n units (a four-byte character is two).
  if (!paragraph_runs.empty()) {
    const size_t bytes = paragraph_runs[longest].text.size();
    if (others > units || units - others > bytes || (units - others) * 3 < bytes) return false;
    runs[first + longest].length = units - others;
  } else if (units != 0) {
    return false;
  }
  uint64_t at = starts[p];
  for (size_t k = first; k < runs.size(); ++k) {
    runs[k].start = at;
    at += runs[k].length;
  }
  return true;
}

// Sets the formatting marks `formats` on `style`, in turn.
void set_text_formats(TextStyle& style, const std::vector<crdt::ContentFormat>& formats) {
  for (const crdt::ContentFormat& format : formats) {
    text_style_set_attribute(style, format.key(), format.value() ? *format.value() : crdt::Any::null());
  }
}

// Puts a run at the end of a paragraph being made anew: joined to the last one where their
// styles are one, as a read joins them. `text`, where given, is the run's text made anew.
void put_run(ParagraphSnapshot& now, const RunSnapshot& run, RunText* text) {
  if (!now.runs.empty() && now.runs.back().style == run.style) {
    now.runs.back().text += text ? *text : run.text;
  } else if (text) {
    now.runs.push_back(RunSnapshot{std::move(*text), run.style});
  } else {
    now.runs.push_back(run);
  }
}

// A paragraph made anew from `was`: its own members, its runs still to be put.
std::shared_ptr<ParagraphSnapshot> paragraph_made_from(const ParagraphSnapshot& was, size_t runs) {
  auto made = std::make_shared<ParagraphSnapshot>();
  made->id = was.id;
  made->alignment = was.alignment;
  made->level = was.level;
  made->bulletJson = was.bulletJson;
  made->runs.reserve(runs);
  return made;
}

// The patch of a story whose paragraph `p` alone the typing made anew (as `made`), adding `units`.
StoryPatch one_paragraph_patch(const StorySnapshot& before, size_t p, std::shared_ptr<ParagraphSnapshot> made,
                               uint64_t units, std::shared_ptr<const ParagraphStarts> starts,
                               std::shared_ptr<const ParagraphNumbers> numbers) {
  StoryPatch out;
  out.length = static_cast<uint32_t>(before.length + units);
  take_patch_lists(typed_lists(), out);
  out.paragraphs.emplace_back(p, std::move(made));
  out.growth.emplace_back(p, static_cast<int64_t>(units));
  out.starts_before = std::move(starts);
  out.numbers = std::move(numbers);
  return out;
}

// Whether `added`, put at byte `at` of a run's text, is plain (StoryPatch::plain_bytes): none of
// its characters is a control, a markup character or ']', it does not begin a stretch of its own
// between line feeds (or the text's ends), and it does not part a "]]>".
bool adds_plainly(std::string_view text, size_t at, std::string_view added) {
  for (const char c : added) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '&' || c == '<' || c == '>' || c == ']') {
      return false;
    }
  }
  const bool after_break = at == 0 || text[at - 1] == '\n';
  const bool before_break = at == text.size() || text[at] == '\n';
  return !(after_break && before_break) && (at == 0 || text[at - 1] != ']');
}

// Where each paragraph of `before` starts: kept beside the read, or measured once here. None where
// an embed that is not a mark holds a unit the read does not show.
std::shared_ptr<const ParagraphStarts> paragraph_starts_of(const StorySnapshot& before) {
  std::shared_ptr<const ParagraphStarts> starts = before.paragraphStarts;
  if (!starts || starts->size() != before.paragraphs.size() + 1 || starts->back() != before.length) {
    starts = story_measured_starts(before);
  }
  return starts;
}

// The edit's offset counted from the story's start, into `offset` (one placed after a mark counts
// from the start of the paragraph after it); false where no one paragraph holds that mark.
bool offset_from_start(const StorySnapshot& before, const TypedEdit& edit, const ParagraphStarts& starts,
                       std::shared_ptr<const ParagraphNumbers>& numbers, uint64_t& offset) {
  offset = edit.offset;
  if (!edit.after_mark) return true;
  size_t mark = 0;
  if (!paragraph_of_mark(before, *edit.after_mark, numbers, mark)) return false;
  offset += starts[mark + 1];
  return true;
}

// A story's typing that is one addition of a few characters into the run they join, inside one
// paragraph (a keystroke), made as story_patch_typed makes it, without its lists: the paragraph
// measured, its run spliced, the paragraph made anew. None where the typing is of another kind or
// these rules do not place it: story_patch_typed then works it out (or finds that it cannot).
std::optional<StoryPatch> patch_one_addition(const StorySnapshot& before, const TypedEdit& edit,
                                             std::vector<RunAt>& runs, std::vector<RunPatch>& list) {
  if (edit.removed != 0 || edit.splits || edit.style_back || edit.added.empty() || edit.held ||
      is_long_addition(edit.added)) {
    return std::nullopt;
  }
  std::shared_ptr<const ParagraphStarts> starts = paragraph_starts_of(before);
  if (!starts) return std::nullopt;
  std::shared_ptr<const ParagraphNumbers> numbers = before.paragraphNumbers;
  uint64_t offset = 0;
  if (!offset_from_start(before, edit, *starts, numbers, offset) || offset >= before.length) return std::nullopt;
  const size_t p = starts->paragraph_of(offset);
  runs.clear();
  if (edit.own_run) {
    // Characters typed into an empty paragraph with no characters before them in the story: a run
    // of their own, styled by the formatting marks before them alone.
    const ParagraphSnapshot& was = before.paragraphs[p];
    if (!was.runs.empty() || !measure_paragraph_runs(before, *starts, p, runs) ||
        !story_text_saves_as_is(edit.added)) {
      return std::nullopt;
    }
    RunSnapshot typed;
    typed.text = RunText(std::string(edit.added));
    set_text_formats(typed.style, edit.formats);
    std::shared_ptr<ParagraphSnapshot> made = paragraph_made_from(was, 1);
    put_run(*made, typed, &typed.text);
    return one_paragraph_patch(before, p, std::move(made), edit.added_units, std::move(starts), std::move(numbers));
  }
  // At a paragraph's start the unit before it is the mark of the paragraph before (or none, at the
  // story's start): characters there join the run on their right.
  if (edit.joins_left && offset == (*starts)[p]) return std::nullopt;
  if (!measure_paragraph_runs(before, *starts, p, runs)) return std::nullopt;
  const uint64_t unit = edit.joins_left ? offset - 1 : offset;
  const RunAt* run = nullptr;
  for (const RunAt& at : runs) {
    if (at.start <= unit && unit < at.start + at.length) run = &at;
  }
  if (run == nullptr || !story_text_saves_as_is(edit.added)) return std::nullopt;
  const ParagraphSnapshot& was = before.paragraphs[p];
  const RunText& joined = was.runs[run->run].text;
  const uint64_t position = offset - run->start;
  RunText spliced;
  list.assign(1, RunPatch{position, 0, &edit.added, nullptr});
  if (!splice_run(joined, run->length, list, spliced)) return std::nullopt;
  std::shared_ptr<ParagraphSnapshot> made = paragraph_made_from(was, was.runs.size());
  for (size_t r = 0; r < was.runs.size(); ++r) put_run(*made, was.runs[r], r == run->run ? &spliced : nullptr);
  // Told where the run's bytes are its units (one-byte characters, held as one string).
  const bool plain = made->runs.size() == was.runs.size() && joined.size() == run->length && !joined.in_pieces() &&
                     adds_plainly(joined.str(), static_cast<size_t>(position), edit.added);
  StoryPatch out = one_paragraph_patch(before, p, std::move(made), edit.added_units, std::move(starts), std::move(numbers));
  if (plain) out.plain_bytes = edit.added.size();
  return out;
}

// A story's typing that replaces characters inside one run of one paragraph (a word replaced):
// an addition of a few characters that joins the run and a removal from it, made as
// story_patch_typed makes them, without its lists: the paragraph measured, the run spliced with
// both, the paragraph made anew, the growth of each edit. None where the typing is of another
// kind or these rules do not place it: story_patch_typed then works it out (or finds that it
// cannot).
std::optional<StoryPatch> patch_one_replacement(const StorySnapshot& before, const TypedEdit& add,
                                                const TypedEdit& gone, std::vector<RunAt>& runs,
                                                std::vector<RunPatch>& list) {
  if (add.removed != 0 || add.added.empty() || add.own_run || add.splits || add.style_back || add.held ||
      is_long_addition(add.added) || gone.removed == 0 || !gone.added.empty() || gone.own_run || gone.splits ||
      gone.style_back) {
    return std::nullopt;
  }
  std::shared_ptr<const ParagraphStarts> starts = paragraph_starts_of(before);
  if (!starts) return std::nullopt;
  std::shared_ptr<const ParagraphNumbers> numbers = before.paragraphNumbers;
  uint64_t added_at = 0;
  uint64_t removed_at = 0;
  if (!offset_from_start(before, add, *starts, numbers, added_at) ||
      !offset_from_start(before, gone, *starts, numbers, removed_at)) {
    return std::nullopt;
  }
  if (added_at >= before.length || removed_at >= before.length) return std::nullopt;
  // Both inside one paragraph, neither at its start (the unit before each is in it too).
  const size_t p = starts->paragraph_of(added_at);
  if (starts->paragraph_of(removed_at) != p || added_at <= (*starts)[p] || removed_at <= (*starts)[p]) {
    return std::nullopt;
  }
  runs.clear();
  if (!measure_paragraph_runs(before, *starts, p, runs)) return std::nullopt;
  auto run_holding = [&](uint64_t unit) -> const RunAt* {
    for (const RunAt& at : runs) {
      if (at.start <= unit && unit < at.start + at.length) return &at;
    }
    return nullptr;
  };
  // The removal lies in one run, the one the addition joins.
  const RunAt* run = run_holding(removed_at);
  if (run == nullptr || removed_at + gone.removed > run->start + run->length ||
      run_holding(add.joins_left ? added_at - 1 : added_at) != run || !story_text_saves_as_is(add.added)) {
    return std::nullopt;
  }
  // In order of position; at one position the addition goes before the removal.
  const RunPatch adding{added_at - run->start, 0, &add.added, nullptr};
  const RunPatch removing{removed_at - run->start, gone.removed, nullptr};
  if (adding.position <= removing.position) {
    list.assign({adding, removing});
  } else {
    list.assign({removing, adding});
  }
  const ParagraphSnapshot& was = before.paragraphs[p];
  RunText spliced;
  if (!splice_run(was.runs[run->run].text, run->length, list, spliced)) return std::nullopt;
  const int64_t length = static_cast<int64_t>(before.length) + static_cast<int64_t>(add.added_units) -
                         static_cast<int64_t>(gone.removed);
  if (length < 0) return std::nullopt;
  std::shared_ptr<ParagraphSnapshot> made = paragraph_made_from(was, was.runs.size());
  for (size_t r = 0; r < was.runs.size(); ++r) {
    if (r != run->run) {
      put_run(*made, was.runs[r], nullptr);
    } else if (!spliced.empty()) {
      put_run(*made, was.runs[r], &spliced);
    }
  }
  StoryPatch out;
  out.length = static_cast<uint32_t>(length);
  take_patch_lists(typed_lists(), out);
  out.paragraphs.emplace_back(p, std::move(made));
  // Each edit's growth of the paragraph, in order (the removal's first): room for both at once
  // where the thread's list was not given back (a patch held until its read is kept).
  out.growth.reserve(2);
  out.growth.emplace_back(p, -static_cast<int64_t>(gone.removed));
  out.growth.emplace_back(p, static_cast<int64_t>(add.added_units));
  out.starts_before = std::move(starts);
  out.numbers = std::move(numbers);
  return out;
}

}  // namespace

std::optional<StoryPatch> story_patch_typed(const StorySnapshot& before, const TypedStory& typed) {
  if (!typed.placed || typed.length_before != before.length) return std::nullopt;
  using Patch = RunPatch;
  TypedLists& lists = typed_lists();
  if (typed.edits.size() == 1) {
    if (std::optional<StoryPatch> one = patch_one_addition(before, typed.edits[0], lists.runs, lists.list)) return one;
  } else if (typed.edits.size() == 2) {
    if (std::optional<StoryPatch> one =
            patch_one_replacement(before, typed.edits[0], typed.edits[1], lists.runs, lists.list)) {
      return one;
    }
  }
  std::vector<RunAt>& runs = lists.runs;
  std::vector<std::pair<size_t, Patch>>& patches = lists.patches;
  std::vector<OwnRun>& own_runs = lists.own_runs;
  std::vector<Patch>& list = lists.list;
  runs.clear();
  patches.clear();
  own_runs.clear();
  // Where each paragraph starts: kept beside the read before, or measured once here.
  const size_t paragraph_count = before.paragraphs.size();
  std::shared_ptr<const ParagraphStarts> kept_starts = before.paragraphStarts;
  if (!kept_starts || kept_starts->size() != paragraph_count + 1 || kept_starts->back() != before.length) {
    kept_starts = story_measured_starts(before);
    // An embed that is not a mark holds a unit the read does not show.
    if (!kept_starts) return std::nullopt;
  }
  const ParagraphStarts& starts = *kept_starts;
  // The paragraph holding a unit of the story before (the last one for a unit past its end).
  auto paragraph_of = [&](uint64_t unit) -> size_t { return starts.paragraph_of(unit); };
  // Edits placed after a paragraph mark count from the unit after it: the mark of the paragraph
  // its id names, which ends where the next paragraph starts. Each edit's offset from the start,
  // and the unit its own run takes its style from.
  std::vector<TypedEdit>& edits = lists.edits;
  edits.assign(typed.edits.begin(), typed.edits.end());
  // The kept list lets go of the edits' holds on the document's bytes as the call ends.
  struct LetGo {
    std::vector<TypedEdit>& edits;
    ~LetGo() { edits.clear(); }
  } let_go{edits};
  std::shared_ptr<const ParagraphNumbers> numbers = before.paragraphNumbers;
  for (TypedEdit& edit : edits) {
    if (edit.after_mark) {
      size_t p = 0;
      if (!paragraph_of_mark(before, *edit.after_mark, numbers, p)) return std::nullopt;
      edit.offset += starts[p + 1];
      edit.after_mark = nullptr;
    }
    if (edit.style_back && *edit.style_back > edit.offset) return std::nullopt;
  }
  auto style_from = [](const TypedEdit& edit) -> std::optional<uint64_t> {
    if (!edit.style_back) return std::nullopt;
    return edit.offset - *edit.style_back;
  };
  // Only the runs of the paragraphs the edits reach are measured, in story order.
  std::vector<size_t>& reached = lists.reached;
  reached.clear();
  std::vector<std::pair<size_t, int64_t>>& growth = lists.growth;
  growth.clear();
  // The paragraph holding each edit's offset, found once.
  std::vector<size_t>& holding = lists.holding;
  holding.clear();
  for (const TypedEdit& edit : edits) {
    if (edit.offset >= before.length) return std::nullopt;
    const size_t p = paragraph_of(edit.offset);
    holding.push_back(p);
    reached.push_back(p);
    // The unit before lies in the same paragraph unless the offset begins it (every paragraph
    // holds at least its mark, so starts ascend).
    if (edit.offset > 0) reached.push_back(edit.offset > starts[p] ? p : paragraph_of(edit.offset - 1));
    if (const auto from = style_from(edit)) {
      if (*from >= before.length) return std::nullopt;
      reached.push_back(paragraph_of(*from));
    }
  }
  std::sort(reached.begin(), reached.end());
  reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
  for (const size_t p : reached) {
    if (!measure_paragraph_runs(before, starts, p, runs)) return std::nullopt;
  }
  auto run_holding = [&](uint64_t unit) -> const RunAt* {
    auto it = std::upper_bound(runs.begin(), runs.end(), unit, [](uint64_t u, const RunAt& r) { return u < r.start; });
    if (it == runs.begin()) return nullptr;
    --it;
    return unit < it->start + it->length ? &*it : nullptr;
  };

  int64_t grown = 0;
  for (size_t e = 0; e < edits.size(); ++e) {
    const TypedEdit& edit = edits[e];
    if (edit.removed > 0) {
      uint64_t covered = 0;
      for (uint64_t unit = edit.offset; unit < edit.offset + edit.removed;) {
        const RunAt* run = run_holding(unit);
        if (run == nullptr) return std::nullopt;
        const uint64_t end = std::min(edit.offset + edit.removed, run->start + run->length);
        patches.emplace_back(static_cast<size_t>(run - runs.data()), Patch{unit - run->start, end - unit, nullptr});
        covered += end - unit;
        unit = end;
      }
      grown -= static_cast<int64_t>(covered);
      growth.emplace_back(holding[e], -static_cast<int64_t>(covered));
    }
    if (edit.added.empty()) continue;
    // A long addition (a peer's pasted megabyte) is tested in the pieces of the text made of it,
    // in the pass that measures them, rather than read once more here.
    if (!is_long_addition(edit.added) && !story_text_saves_as_is(edit.added)) return std::nullopt;
    grown += static_cast<int64_t>(edit.added_units);
    growth.emplace_back(holding[e], static_cast<int64_t>(edit.added_units));
    if (edit.own_run) {
      const size_t paragraph = holding[e];
      RunSnapshot run;
      if (edit.held) {
        RunText::Builder made;
        made.append_held(edit.added, edit.held);
        run.text = made.finish();
      } else {
        run.text = RunText(std::string(edit.added));
      }
      if (is_long_addition(edit.added) && !run.text.saves_as_is()) return std::nullopt;
      if (const auto unit = style_from(edit)) {
        const RunAt* from = run_holding(*unit);
        if (from == nullptr) return std::nullopt;
        run.style = before.paragraphs[from->paragraph].runs[from->run].style;
      }
      set_text_formats(run.style, edit.formats);
      if (edit.splits) {
        // Alone in its story's change, inside one run (its characters on both sides were there
        // before), the run's style set back after it.
        const RunAt* inside = run_holding(edit.offset);
        if (edits.size() != 1 || inside == nullptr || inside->start == edit.offset || inside != run_holding(edit.offset - 1)) {
          return std::nullopt;
        }
        const RunSnapshot& split = before.paragraphs[inside->paragraph].runs[inside->run];
        TextStyle after = run.style;
        set_text_formats(after, edit.closing);
        if (!(after == split.style)) return std::nullopt;
        own_runs.push_back(OwnRun{paragraph, inside->run + 1, edit.offset, std::move(run),
                                  std::make_pair(inside->run, edit.offset - inside->start)});
        continue;
      }
      // It lies between runs: after those that end by `offset`, before those that start there.
      if (const RunAt* inside = run_holding(edit.offset); inside != nullptr && inside->start != edit.offset) {
        return std::nullopt;
      }
      size_t index = 0;
      const auto first = std::lower_bound(runs.begin(), runs.end(), edit.offset,
                                          [](const RunAt& r, uint64_t u) { return r.start < u; });
      for (auto it = first; it != runs.begin();) {
        --it;
        if (it->paragraph != paragraph) break;
        ++index;
      }
      own_runs.push_back(OwnRun{paragraph, index, edit.offset, std::move(run)});
      continue;
    }
    if (edit.joins_left && edit.offset == 0) return std::nullopt;
    const RunAt* run = run_holding(edit.joins_left ? edit.offset - 1 : edit.offset);
    if (run == nullptr) return std::nullopt;
    patches.emplace_back(static_cast<size_t>(run - runs.data()),
                         Patch{edit.offset - run->start, 0, &edit.added, edit.held ? &edit.held : nullptr});
  }
  // Two runs of their own at one offset cannot be told apart.
  if (own_runs.size() > 1) {
    std::vector<uint64_t> own_offsets;
    own_offsets.reserve(own_runs.size());
    for (const OwnRun& own : own_runs) own_offsets.push_back(own.offset);
    std::sort(own_offsets.begin(), own_offsets.end());
    if (std::adjacent_find(own_offsets.begin(), own_offsets.end()) != own_offsets.end()) return std::nullopt;
  }

  // Each run's patches in order of position; at one position the addition goes before a
  // removal, and two additions there cannot be told apart.
  if (patches.size() > 1) {
    std::sort(patches.begin(), patches.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      if (a.second.position != b.second.position) return a.second.position < b.second.position;
      return a.second.added != nullptr && b.second.added == nullptr;
    });
  }
  if (own_runs.size() > 1) {
    std::stable_sort(own_runs.begin(), own_runs.end(), [](const OwnRun& a, const OwnRun& b) {
      return a.paragraph != b.paragraph ? a.paragraph < b.paragraph : a.before_run < b.before_run;
    });
  }
  // The paragraphs the edits reach, made anew: the others stay shared with the read before.
  // These get their runs again, a changed run spliced, one left without characters dropped (it
  // is no run), runs of their own put in, and neighbouring runs of one style joined, as a read
  // joins them.
  StoryPatch out;
  auto next_patch = patches.begin();
  auto next_own = own_runs.begin();
  RunText spliced;
  for (const size_t p : reached) {
    const ParagraphSnapshot& was = before.paragraphs[p];
    const bool patched = next_patch != patches.end() && runs[next_patch->first].paragraph == p;
    const bool owns = next_own != own_runs.end() && next_own->paragraph == p;
    if (!patched && !owns) continue;
    std::shared_ptr<ParagraphSnapshot> made =
        paragraph_made_from(was, was.runs.size() + static_cast<size_t>(own_runs.end() - next_own));
    auto put = [&](const RunSnapshot& run, RunText* text) { put_run(*made, run, text); };
    for (size_t r = 0; r <= was.runs.size(); ++r) {
      for (; next_own != own_runs.end() && next_own->paragraph == p && next_own->before_run == r; ++next_own) {
        put(next_own->run, &next_own->run.text);
      }
      if (r == was.runs.size()) break;
      const RunSnapshot& run = was.runs[r];
      if (next_own != own_runs.end() && next_own->paragraph == p && next_own->splits && next_own->splits->first == r) {
        // The run's units up to the run of its own, that run, and the rest (as the run's style).
        const uint64_t left = next_own->splits->second;
        const RunAt& where = *std::find_if(runs.begin(), runs.end(),
                                           [&](const RunAt& at) { return at.paragraph == p && at.run == r; });
        for (const bool prefix : {true, false}) {
          list.assign(1, prefix ? Patch{left, where.length - left, nullptr} : Patch{0, left, nullptr});
          if (!splice_run(run.text, where.length, list, spliced)) return std::nullopt;
          put(run, &spliced);
          if (prefix) put(next_own->run, &next_own->run.text);
        }
        ++next_own;
        continue;
      }
      if (next_patch == patches.end() || runs[next_patch->first].paragraph != p || runs[next_patch->first].run != r) {
        put(run, nullptr);
        continue;
      }
      const RunAt& where = runs[next_patch->first];
      list.clear();
      for (; next_patch != patches.end() && &runs[next_patch->first] == &where; ++next_patch) {
        list.push_back(next_patch->second);
      }
      if (!splice_run(run.text, where.length, list, spliced)) return std::nullopt;
      // The text made holds the run's characters beside the long additions: where it does not
      // save as it is, the additions themselves are tested.
      for (const Patch& patch : list) {
        if (patch.added && is_long_addition(*patch.added) && !spliced.saves_as_is() &&
            !story_text_saves_as_is(*patch.added)) {
          return std::nullopt;
        }
      }
      if (!spliced.empty()) put(run, &spliced);
    }
    out.paragraphs.emplace_back(p, std::move(made));
  }
  const int64_t length = static_cast<int64_t>(before.length) + grown;
  if (length < 0) return std::nullopt;
  out.length = static_cast<uint32_t>(length);
  // The starts move by what the edits added to the paragraphs before each.
  std::sort(growth.begin(), growth.end());
  out.growth.assign(growth.begin(), growth.end());
  out.starts_before = std::move(kept_starts);
  out.numbers = std::move(numbers);
  return out;
}

void story_patch_in_place(StorySnapshot& story, StoryPatch patch) {
  for (auto& [p, paragraph] : patch.paragraphs) story.paragraphs.set_shared(p, std::move(paragraph));
  story.length = patch.length;
  // The starts before are moved where the patch held the only other hold on them (the story's
  // own, or measured for the patch), else in a copy sharing their chunks.
  std::shared_ptr<const ParagraphStarts> starts = std::move(patch.starts_before);
  story.paragraphStarts.reset();
  if (starts) {
    if (starts.use_count() == 1) {
      // What a holder that let go did before is seen here; both places that make starts make
      // them as mutable objects, so writing them is sound.
      std::atomic_thread_fence(std::memory_order_acquire);
      const_cast<ParagraphStarts&>(*starts).grow(patch.growth);
    } else {
      starts = std::make_shared<ParagraphStarts>(starts->grown(patch.growth));
    }
    if (starts->back() == story.length) story.paragraphStarts = std::move(starts);
  }
  story.paragraphNumbers = std::move(patch.numbers);
  // The patch's lists go back to the thread for the next patch.
  TypedLists& lists = typed_lists();
  patch.paragraphs.clear();
  patch.growth.clear();
  if (lists.spare.size() < TypedLists::kSpare && patch.paragraphs.capacity() <= TypedLists::kSpareEntries &&
      patch.growth.capacity() <= TypedLists::kSpareEntries &&
      (patch.paragraphs.capacity() != 0 || patch.growth.capacity() != 0)) {
    lists.spare.push_back({std::move(patch.paragraphs), std::move(patch.growth)});
  }
}

StorySnapshot story_patched(const StorySnapshot& before, StoryPatch patch) {
  StorySnapshot out;
  out.id = before.id;
  out.length = before.length;
  out.paragraphs = before.paragraphs;
  story_patch_in_place(out, std::move(patch));
  return out;
}

std::optional<StorySnapshot> story_snapshot_typed(const StorySnapshot& before, const TypedStory& typed) {
  std::optional<StoryPatch> patch = story_patch_typed(before, typed);
  if (!patch) return std::nullopt;
  return story_patched(before, std::move(*patch));
}

}  // namespace qp::deck
