#include "deck/door/staging.h"

#include <new>
#include <unordered_set>

#include "crdt/update_encoder.h"
#include "deck/store/change_reach.h"
#include "deck/store/deck_snapshot.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/door/save_proof.h"
#include "deck/store/slide_reads.h"
#include "deck/store/source_shapes.h"
#include "deck/store/story.h"
#include "deck/store/story_typing.h"

namespace qp::deck {

DeckStaging::DeckStaging(DeckState& deck, std::unique_ptr<crdt::Transaction> txn)
    : deck_(&deck), txn_(std::move(txn)), point_(crdt::txn_checkpoint(*txn_)), id_counter_(deck.id_counter.load()) {
  deck.staging = &*txn_;
  deck.known_reach.reset();
}

DeckStaging::DeckStaging(DeckStaging&& other) noexcept
    : deck_(other.deck_),
      txn_(std::move(other.txn_)),
      point_(std::move(other.point_)),
      id_counter_(other.id_counter_),
      reach_(std::move(other.reach_)),
      reach_stamp_(other.reach_stamp_) {
  other.txn_.reset();
  if (txn_) deck_->staging = &*txn_;
}

DeckStaging::~DeckStaging() {
  try {
    roll_back();
  } catch (...) {
    // Only an allocation can fail here, while another failure unwinds (the module's reserve of
    // room, let go on the first failed allocation, makes that rare); roll_back has closed the
    // transaction however far the taking back went.
  }
}

void DeckStaging::roll_back() {
  if (!txn_) return;
  // One attempt, however it ends: the transaction is closed when it leaves this scope.
  std::unique_ptr<crdt::Transaction> txn = std::move(txn_);
  // An adoption whose commit failed part-way keeps its change: nothing is left to take back.
  if (!txn->active()) {
    forget_reach();
    return;
  }
  // What cannot fail goes first: the id counter, the deck's note of the staging, the reach.
  deck_->id_counter.store(id_counter_);
  deck_->staging = nullptr;
  forget_reach();
  crdt::txn_roll_back(*txn, point_);
  txn->commit();  // a transaction that changed nothing
}

void DeckStaging::forget_reach() {
  if (reach_) deck_->read_cache->note_staged_reach(nullptr);
  reach_.reset();
  deck_->known_reach.reset();
}

void DeckStaging::stage_reads(std::vector<std::pair<std::string, DeckReadCache::Slide>>&& reads) {
  // The commit would drop these slides, to have them read again: the reads take their place.
  try {
    deck_->read_cache->stage_slides(std::move(reads));
  } catch (const std::bad_alloc&) {
    deck_->read_cache->drop_staged();
    throw;
  }
}

void DeckStaging::adopt(ChangeRoad road) {
  if (!txn_) return;
  // What the road decides: an undo step of its own (undo barriers around the change), and
  // whether it commits as an update applied to the deck (deck documents make no formatting
  // clean-up after it); an undo step's stays local, as the undo manager's own transactions are.
  const bool barriers = road == ChangeRoad::Batch || road == ChangeRoad::Proposal;
  const bool remote = !(road == ChangeRoad::Edit || road == ChangeRoad::Undo || road == ChangeRoad::Redo);
  deck_->staging = nullptr;
  if (barriers) deck_add_undo_barrier(*deck_);
  crdt::txn_keep(*txn_);
  if (remote) txn_->mark_remote();
  {
    // The reach, when one was computed at the change as it stands, goes to the change observer.
    if (reach_ && change_stamp(*txn_) == reach_stamp_) {
      deck_->committing = &*txn_;
      deck_->committing_reach = reach_.get();
    }
    struct Clear {
      DeckState& deck;
      ~Clear() {
        deck.committing = nullptr;
        deck.committing_reach = nullptr;
      }
    } clear{*deck_};
    const uint64_t changes_before = deck_->changes();
    try {
      txn_->commit();
    } catch (const std::bad_alloc&) {
      // The change is in the document however far the commit's observers went, so it is adopted
      // whole: what they keep up to date is dropped, to be made again from the document, and the
      // version moves if the deck's own observer did not move it.
      drop_reads_after_failed_commit();
      if (deck_->changes() == changes_before) deck_->change_count->fetch_add(1);
    }
  }
  txn_.reset();
  forget_reach();
  if (barriers) deck_add_undo_barrier(*deck_);
  try {
    deck_->read_cache->keep_staged();
  } catch (const std::bad_alloc&) {
    // The change is committed: the reads that could not be kept are made again from the document.
    drop_reads_after_failed_commit();
  }
}

void DeckStaging::drop_reads_after_failed_commit() noexcept {
  deck_->read_cache->clear();
  deck_->slide_records.reset();
  deck_->pending_sources.reset();
  deck_->undo_index.reset();
}

std::shared_ptr<const ChangeReach> DeckStaging::reach() {
  const ChangeStamp stamp = change_stamp(*txn_);
  if (!reach_ || !(stamp == reach_stamp_)) {
    if (deck_->known_reach && deck_->known_reach->stamp == stamp) {
      reach_ = deck_->known_reach->reach;
    } else {
      reach_ = std::make_shared<const ChangeReach>(deck_change_reach(*txn_, txn_->delete_set()));
    }
    reach_stamp_ = stamp;
    deck_->read_cache->note_staged_reach(reach_.get());
  }
  return reach_;
}

DeckResult<std::vector<std::pair<std::string, DeckReadCache::Slide>>> DeckStaging::read_slides(
    const std::vector<std::string>& ids, std::vector<SlideSnapshot>& before, bool take,
    std::vector<uint8_t>& changed, TypedReads* typed_out) {
  const std::shared_ptr<const ChangeReach> reached = reach();
  const ChangeReach& reach = *reached;
  const DeckReadCache& cache = *deck_->read_cache;
  std::unordered_map<std::string, TypedStory> typed;
  RecordIds reread;
  if (!reach.everything) {
    // Stories a kept slide reads were well formed before the change.
    QP_DECK_TRY(stories, deck_root(*deck_->doc, kRootStories));
    typed = kept_stories_typed(*txn_, **stories, reach, cache);
    // Every story typed is a reached one: none is read again when all of them were typed.
    if (typed.size() != reach.stories.size()) {
      for (const std::string& id : reach.stories) {
        if (!typed.count(id)) reread.insert(id);
      }
    }
  }
  std::vector<std::pair<std::string, DeckReadCache::Slide>> out;
  out.reserve(ids.size());
  changed.assign(ids.size(), 0);
  if (typed_out) typed_out->slides.assign(ids.size(), 0);
  for (size_t k = 0; k < ids.size(); ++k) {
    const std::string& id = ids[k];
    const DeckReadCache::Slide* kept = cache.slide(id);
    bool stories_only = kept && !reach.everything && !reach.slides.count(id);
    for (size_t i = 0; stories_only && i < kept->shapes.size(); ++i) stories_only = !reach.shapes.count(kept->shapes[i]);
    if (stories_only) {
      // Every reached story the slide reads was typed: none of them is to be read again (the
      // reached stories less the typed ones).
      bool typed_only = typed_out != nullptr;
      for (size_t i = 0; typed_only && !reread.empty() && i < kept->stories.size(); ++i) {
        typed_only = !reread.count(kept->stories[i]);
      }
      if (typed_out) typed_out->slides[k] = typed_only;
      if (typed_only) {
        // The typed stories beside the kept snapshot: no shape on the way to them is copied here,
        // and the cache puts them into its snapshot in place as it keeps the read.
        auto replaced = deck_slide_stories_replaced_in_order(*deck_, *kept, reread, &typed);
        if (!replaced) return err(std::move(replaced.error()));
        if (*replaced) {
          const SlideSnapshot& was = *kept->snapshot;
          bool differs = false;
          for (size_t i = 0; !differs && i < (*replaced)->replaced.size(); ++i) {
            const StoryReplacement& one = (*replaced)->replaced[i];
            const StorySnapshot* story = deck_story_at(was, one.shapes, one.depth, one.story);
            differs = story == nullptr || deck_replacement_differs(*story, one);
          }
          changed[k] = differs;
          // The prepared slide is not needed as a base: what it shares with the kept read is let
          // go, so that the cache can write the stories into that read in place.
          if (take) before[k] = SlideSnapshot{};
          out.emplace_back(id, std::move(**replaced));
          continue;
        }
      }
      bool differs = false;
      auto entry = deck_reread_slide_stories(*deck_, *kept, reread, &typed, take ? &before[k] : nullptr, &differs);
      if (!entry) return err(std::move(entry.error()));
      changed[k] = differs;
      out.emplace_back(id, std::move(*entry));
      continue;
    }
    auto entry = deck_read_slide_entry(*deck_, id);
    if (!entry) return err(std::move(entry.error()));
    // The slide as read before: the kept read where there is one (`before` may be taken over).
    changed[k] = !(*entry->snapshot == (kept ? *kept->snapshot : before[k]));
    out.emplace_back(id, std::move(*entry));
  }
  if (typed_out) typed_out->reach = reached;
  return out;
}

bool DeckStaging::reaches_only_slides(const std::unordered_set<std::string>& slide_ids) {
  const std::shared_ptr<const ChangeReach> reached = reach();
  const ChangeReach& reach = *reached;
  if (reach.everything || reach.order || reach.comments) return false;
  auto slides = deck_root(*deck_->doc, kRootSlides);
  if (!slides) return false;
  // A reached slide's record is still a slide record, so the list stays as it is.
  for (const std::string& id : reach.slides) {
    if (!slide_ids.count(id) || !deck_map_type(*slides, id, crdt::TypeRef::Map)) return false;
  }
  for (const std::string& id : deck_->read_cache->slides_reading(reach)) {
    if (!slide_ids.count(id)) return false;
  }
  return true;
}

DeckStatus DeckStaging::prove_slides_saveable(const std::vector<SlideChange>& slides, const ChangeReach* reach) {
  QP_DECK_TRY(shapes, deck_root(*deck_->doc, kRootShapes));
  SaveProof proof = deck_save_proof(*deck_, *shapes, &deck_->write_counts);
  for (const SlideChange& slide : slides) {
    proof.before.slide = slide.before;
    if (slide.stories_only && reach) {
      proof.reach = reach;
      if (slide.replaced) {
        // Each story against the one it replaces, in the order the shapes show them.
        for (const StoryReplacement& one : *slide.replaced) {
          const StorySnapshot* was = deck_story_at(*slide.after, one.shapes, one.depth, one.story);
          if (!was) return err(EditError::invalid_deck_state("a replaced story has no place in its slide"));
          QP_DECK_TRY(story, one.patch ? deck_prove_story_patch_saveable(proof, *was, *one.patch)
                                       : deck_prove_story_saveable(proof, one.now, was));
        }
      } else {
        QP_DECK_TRY(stories, deck_prove_slide_stories_saveable(proof, *slide.after, slide.before));
      }
      proof.reach = nullptr;
      continue;
    }
    QP_DECK_TRY(proven, deck_prove_slide_saveable(proof, *slide.after));
  }
  return Unit{};
}

}  // namespace qp::deck
