#include "deck/door/change_proof.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <unordered_set>

#include "crdt/apply_update.h"
#include "crdt/map.h"
#include "deck/store/change_reach.h"
#include "deck/store/comments_read.h"
#include "deck/store/deck_snapshot.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/store/package_rebuild.h"
#include "deck/door/save_proof.h"
#include "deck/door/shape_boxes.h"
#include "deck/store/slide_reads.h"
#include "deck/store/source_shapes.h"
#include "deck/door/staging.h"
#include "deck/store/story.h"
#include "deck/store/story_typing.h"

namespace qp::deck {

namespace {

constexpr const char* kPendingSourceMembers[] = {"baselinesPendingSource", "spacingPendingSource"};

// What the whole proof asks of the deck before the change.
struct WholeBefore {
  // The shapes held before; its slide is set from `kept` for each slide proven.
  HeldBefore held;
  // The slides the deck kept before the change, where they stand for it.
  const DeckReadCache* kept = nullptr;
  // The meta's two lists of restored items before.
  const std::optional<std::string>* pending = nullptr;
  // Whether a shape record read whole before, where the road knows it (undo keeps an index of
  // them); else read from `held.records`, or, without those, a record the change reached counts
  // as one.
  std::function<bool(const std::string& id)> read_whole_before;

  bool was_whole(const std::string& id) const {
    if (held.records) {
      auto was = held.records->find(id);
      return was != held.records->end() && was->second.has_value();
    }
    if (read_whole_before) return read_whole_before(id);
    return held.reach && (held.reach->everything || held.reach->shapes.count(id) != 0);
  }
};

DeckStatus prove_whole(const DeckState& deck, const WholeBefore& before, const crdt::Doc& result,
                       const DeckSnapshot& snapshot, DeckWriteCounts* counts = nullptr) {
  // What the save relies on over the whole snapshot; values the deck held before pass, so a
  // deck's own opening content never fails.
  QP_DECK_TRY(shapes, deck_root(result, kRootShapes));
  SaveProof proof = deck_save_proof(deck, *shapes, counts);
  proof.before = before.held;
  const auto slide_before = [&](const SlideSnapshot& slide) -> const SlideSnapshot* {
    const DeckReadCache::Slide* kept = before.kept ? before.kept->slide(slide.id) : nullptr;
    return kept ? kept->snapshot.get() : nullptr;
  };
  for (const SlideSnapshot& slide : snapshot.slides) {
    proof.before.slide = slide_before(slide);
    QP_DECK_TRY(proven, deck_prove_slide_saveable(proof, slide));
  }
  // A slide record the order does not list (a peer's move of it whose deletion of the old entry
  // arrived before the new entry) is read by the same rules: the rest of the move lists it again,
  // so what reaches it meets the verdict it meets with the slide listed.
  QP_DECK_TRY(slides, deck_root(result, kRootSlides));
  if (crdt::map_size(*slides) != snapshot.slides.size()) {
    std::unordered_set<std::string> listed;
    for (const SlideSnapshot& slide : snapshot.slides) listed.insert(slide.id);
    for (const auto& entry : crdt::map_entries(*slides)) {
      if (listed.count(entry.first)) continue;
      QP_DECK_TRY(unlisted, deck_read_slide_snapshot(result, *deck_source(deck), entry.first));
      proof.before.slide = slide_before(*unlisted);
      QP_DECK_TRY(proven, deck_prove_slide_saveable(proof, *unlisted));
    }
  }
  // A list of restored items in the meta must read, unless the deck held it so before.
  QP_DECK_TRY(meta, deck_root(result, kRootMeta));
  for (size_t i = 0; i < 2; ++i) {
    const char* member = kPendingSourceMembers[i];
    std::optional<std::string> text = deck_map_get_string(*meta, member);
    if (!text || deck_pending_source_ids(*text)) continue;
    if (before.pending[i] == text) continue;
    return err(EditError::invalid_deck_state(std::string(kRootMeta) + " member " + member +
                                             ": not a readable list of restored items"));
  }
  // Shape records that no listed slide reaches are not part of the snapshot, but a later change
  // (a slide moved or brought back) can list them again. A record that read whole before must
  // still read whole: otherwise the change takes away members whose new values are in an update
  // that has not arrived (an update carries every deletion its sender knows of), and the slide
  // that lists the record again would be refused for good.
  std::unordered_set<std::string> shown;
  for (const SlideSnapshot& slide : snapshot.slides) {
    snapshot_shapes_for_each(slide.shapes, [&](const ShapeSnapshot& shape) { shown.insert(shape.id); });
  }
  proof.before.slide = nullptr;
  for (const auto& entry : crdt::map_entries(*shapes)) {
    const std::string& id = entry.first;
    if (shown.count(id)) continue;
    auto read = deck_read_shape_record(*shapes, id, nullptr);
    if (read) {
      // Counted as a listed shape is: a later change may list it again as it is.
      QP_DECK_TRY(counted, deck_count_shape_properties(proof, read->snapshot));
      continue;
    }
    if (!before.was_whole(id)) continue;
    return err(EditError::invalid_deck_state("shape " + id + ": " + read.error().text));
  }
  return Unit{};
}

// The story of `slide` that a replacement takes the place of.
const StorySnapshot* replaced_story_before(const SlideSnapshot& slide, const StoryReplacement& one) {
  return deck_story_at(slide, one.shapes, one.depth, one.story);
}

// The live slide records of the staged document: those of the document as committed, counted
// once and carried from change to change, with the records the change reached added or taken
// away.
size_t slide_record_count(DeckState& deck, const crdt::Transaction& txn, const crdt::Branch& slides_root,
                          const ChangeReach& reach) {
  if (!deck.slide_records || deck.slide_records->change_count != deck.changes()) {
    // Counted on the document as committed: the staged change may have reached some.
    const std::optional<int64_t> added = deck_records_added(txn, slides_root, reach.slides);
    const size_t now = crdt::map_size(&slides_root);
    if (!added) return now;
    deck.slide_records = DeckState::RecordCount{deck.changes(), static_cast<size_t>(static_cast<int64_t>(now) - *added)};
    return now;
  }
  if (reach.slides.empty()) return deck.slide_records->records;
  const std::optional<int64_t> added = deck_records_added(txn, slides_root, reach.slides);
  if (!added) return crdt::map_size(&slides_root);
  return static_cast<size_t>(static_cast<int64_t>(deck.slide_records->records) + *added);
}

}  // namespace

ReachFinding<ReachBasis> reach_basis(DeckStaging& staging) {
  DeckState& deck = staging.deck();
  if (crdt::has_pending(*deck.doc)) return kCannotDecide;
  const DeckReadCache& cache = *deck.read_cache;
  if (!cache.complete()) return kCannotDecide;
  ReachBasis basis;
  basis.reach = staging.reach();
  const ChangeReach& reach = *basis.reach;
  if (reach.everything || reach.comments) return kCannotDecide;
  const std::optional<size_t> listed = cache.listed_count();
  basis.slides = deck.roots.slides;
  basis.shapes = deck.roots.shapes;
  basis.stories = deck.roots.stories;
  if (!basis.slides || !basis.shapes || !basis.stories || !listed) return kCannotDecide;
  basis.listed = *listed;
  // A listed slide record that goes changes the list by taking a slide away: the whole proof
  // decides. One that appears, or a change of the order, may only add slides to it.
  for (const std::string& id : reach.slides) {
    const bool was_listed = cache.position(id).has_value();
    if (was_listed && !deck_map_type(basis.slides, id, crdt::TypeRef::Map)) return kCannotDecide;
    basis.unlistedRecord = basis.unlistedRecord || !was_listed;
  }
  return basis;
}

ReachFinding<std::vector<std::string>> reach_listed_anew(DeckStaging& staging, const ReachBasis& basis,
                                                         RelistedSlides& relisted) {
  DeckState& deck = staging.deck();
  const DeckReadCache& cache = *deck.read_cache;
  const ChangeReach& reach = *basis.reach;
  // The slides listed anew, when the list can have changed. Every slide listed before must stay
  // listed; those listed anew are read whole and proven, as the whole proof reads every listed
  // slide (the others read as they did, or on the reach).
  std::vector<std::string> listed_anew;
  const crdt::Branch* order_root = deck.roots.order;
  const bool relists = reach.order || basis.unlistedRecord;
  std::optional<std::vector<std::pair<size_t, std::string>>> inserted;
  if (relists) inserted = deck_listed_insertions(cache, staging.txn(), order_root, basis.slides);
  if (inserted) {
    // Entries inserted into an order that listed every entry: the list is the kept one with the
    // slides they name.
    for (const auto& entry : *inserted) listed_anew.push_back(entry.second);
    relisted.by_insertion = true;
    relisted.inserted = std::move(*inserted);
  } else if (relists) {
    auto now = deck_listed_slides(*deck.doc);
    if (!now) return kCannotDecide;
    size_t kept_listed = 0;
    for (const ListedSlide& slide : *now) {
      if (cache.position(slide.id)) {
        ++kept_listed;
      } else {
        listed_anew.push_back(slide.id);
      }
    }
    if (kept_listed != basis.listed) return kCannotDecide;
    std::vector<std::string> ids;
    ids.reserve(now->size());
    for (ListedSlide& slide : *now) ids.push_back(std::move(slide.id));
    relisted.whole = std::make_shared<const std::vector<std::string>>(std::move(ids));
  }
  // Slide records the order does not list are read by the whole proof, by the rules of listed
  // ones.
  size_t listed_now = basis.listed;
  if (relisted.whole) {
    listed_now = relisted.whole->size();
  } else if (relisted.by_insertion) {
    for (const auto& entry : relisted.inserted) listed_now += cache.position(entry.second) ? 0 : 1;
  }
  if (slide_record_count(deck, staging.txn(), *basis.slides, reach) != listed_now) return kCannotDecide;
  // A comment names its slide by record: one naming a slide record that was not listed (made by
  // the change, say) may read now where it did not, so the comments are read as the whole proof
  // reads them.
  if (basis.unlistedRecord && !deck_comments_list(*deck.doc)) return kCannotDecide;
  return listed_anew;
}

std::vector<std::string> reach_slides_to_read(const DeckReadCache& cache, const ChangeReach& reach,
                                              const std::vector<std::string>& listed_anew) {
  // The kept ones that read a reached record, and those listed anew. (A record the change leaves
  // unlisted sent the change to the whole proof before.)
  std::vector<std::string> to_read;
  for (const std::string& id : cache.slides_reading(reach)) {
    const bool listed_now = cache.position(id) || std::find(listed_anew.begin(), listed_anew.end(), id) != listed_anew.end();
    if (listed_now) to_read.push_back(id);
  }
  for (const std::string& id : listed_anew) {
    if (std::find(to_read.begin(), to_read.end(), id) == to_read.end()) to_read.push_back(id);
  }
  return to_read;
}

ReachFinding<ReachProven> reach_prove_slides(DeckStaging& staging, const ReachBasis& basis,
                                             const std::vector<std::string>& to_read,
                                             const std::vector<std::string>& listed_anew) {
  DeckState& deck = staging.deck();
  const DeckReadCache& cache = *deck.read_cache;
  const ChangeReach& reach = *basis.reach;
  // Stories a kept slide reads (so well formed before) that the change changed only in their
  // characters, their marks proven without reading them: kept reads are brought up to date.
  // Every story typed is a reached one: the reached stories read again are the others, none
  // when all of them were typed.
  // What the edit that made the change knew of it, while the change is as it was then; else the
  // typed walk finds it.
  const DeckState::KnownReach* known =
      deck.known_reach && deck.known_reach->reach == basis.reach && deck.known_reach->typed ? &*deck.known_reach : nullptr;
  std::unordered_map<std::string, TypedStory> walked;
  if (!known) walked = kept_stories_typed(staging.txn(), *basis.stories, reach, cache);
  const std::unordered_map<std::string, TypedStory>& typed = known ? *known->typed : walked;
  RecordIds reread_stories;
  if (typed.size() != reach.stories.size()) {
    for (const std::string& id : reach.stories) {
      if (!typed.count(id)) reread_stories.insert(id);
    }
  }
  ReachProven out;
  const DeckReadCache::Slide* before = nullptr;
  SaveProof proof = deck_save_proof(deck, basis.shapes, &deck.write_counts);
  proof.reach = &reach;
  proof.before.reach = &reach;
  std::optional<ShapeBoxChanges> boxes;  // worked out for the first slide that asks
  // Slides proven only in what the change reached (their records' places, kinds and stories as
  // they were), and the slides read here that share a record with a slide read whole: the
  // places a slide read whole lists must be proven against those of every slide sharing one.
  // (The ids proven in part are those of `to_read`, which outlives the loop: viewed, not copied.)
  std::vector<std::string_view> proven_in_part;
  RecordIds sharing;
  for (const std::string& id : to_read) {
    before = cache.slide(id);
    const bool anew = std::find(listed_anew.begin(), listed_anew.end(), id) != listed_anew.end();
    // A slide whose record and shape records the change left alone changes only in the stories
    // it reached: those are read again into the kept snapshot, or brought up to date there.
    bool stories_only = before && !anew && !reach.slides.count(id);
    for (size_t i = 0; stories_only && i < before->shapes.size(); ++i) stories_only = !reach.shapes.count(before->shapes[i]);
    if (anew) before = nullptr;
    proof.before.slide = before ? before->snapshot.get() : nullptr;
    bool moved_only = false;  // its shapes changed only in box members
    // Where the change altered only characters of the slide's stories, only those stories can
    // fail the proof.
    bool typed_only = stories_only;
    for (size_t i = 0; typed_only && !reread_stories.empty() && i < before->stories.size(); ++i) {
      typed_only = !reread_stories.count(before->stories[i]);
    }
    if (typed_only) {
      // The typed stories are proven against those they replace, and the slide's read is left to
      // be made as the cache keeps it.
      auto replaced = deck_slide_stories_replaced(deck, *before, reread_stories, &typed);
      if (!replaced) return kCannotDecide;
      if (*replaced) {
        for (const StoryReplacement& one : (*replaced)->replaced) {
          const StorySnapshot* was = replaced_story_before(*before->snapshot, one);
          if (!was) return kCannotDecide;
          if (one.patch ? !deck_prove_story_patch_saveable(proof, *was, *one.patch)
                        : !deck_prove_story_saveable(proof, one.now, was)) {
            return kCannotDecide;
          }
        }
        proven_in_part.push_back(id);
        out.reads.emplace_back(id, std::move(**replaced));
        continue;
      }
    }
    auto entry = [&]() -> DeckResult<DeckReadCache::Slide> {
      if (stories_only) return deck_reread_slide_stories(deck, *before, reread_stories, &typed);
      if (before) {
        // Its record left alone, only the box members the change set are read again where it
        // changed nothing else of what the slide reads; else the shape trees it reached.
        if (!boxes) boxes = shape_box_changes(staging.txn(), *basis.shapes);
        if (auto moved = deck_reread_slide_boxes(deck, *before, reach, *boxes)) {
          moved_only = true;
          return std::move(*moved);
        }
        if (auto partly = deck_reread_slide_shapes(deck, *before, reach)) return std::move(*partly);
      }
      return deck_read_slide_entry(deck, id);
    }();
    if (!entry) return kCannotDecide;
    if (!stories_only && !moved_only) {
      // A slide read whole may list shapes and stories anew: none of them may be one that a
      // slide not read here shows (the save would write it twice).
      ChangeReach listed_by_it;
      listed_by_it.shapes.insert(entry->shapes.begin(), entry->shapes.end());
      listed_by_it.stories.insert(entry->stories.begin(), entry->stories.end());
      for (const std::string& other : cache.slides_reading(listed_by_it)) {
        if (std::find(to_read.begin(), to_read.end(), other) == to_read.end() && cache.position(other)) {
          return kCannotDecide;
        }
        if (other != id) sharing.insert(other);
      }
    }
    if (moved_only) {
      // Its slide record and its shapes' places, kinds, sources and stories are as they were:
      // only the values of the shapes moved can fail the proof.
      proven_in_part.push_back(id);
      for (const auto& [shape_id, bits] : boxes->records) {
        if (!cache.slide_reads_shape(id, shape_id)) continue;
        const ShapeSnapshot* shape = snapshot_shape_find_by_id(entry->snapshot->shapes, shape_id);
        if (!shape || !deck_prove_shape_values_saveable(proof, *shape)) return kCannotDecide;
        proof.shown_shapes.emplace(shape_id);
      }
      out.reads.emplace_back(id, std::move(*entry));
      continue;
    }
    if (typed_only ? !deck_prove_slide_stories_saveable(proof, *entry->snapshot, before->snapshot.get())
                   : !deck_prove_slide_saveable(proof, *entry->snapshot)) {
      return kCannotDecide;
    }
    if (typed_only) proven_in_part.push_back(id);
    out.reads.emplace_back(id, std::move(*entry));
  }
  for (const std::string_view id : proven_in_part) {
    if (sharing.count(id)) return kCannotDecide;
  }
  out.shownShapes = std::move(proof.shown_shapes);
  return out;
}

ReachFinding<Unit> reach_unshown_shapes_read(const ChangeReach& reach, const crdt::Branch* shapes,
                                             const std::unordered_set<std::string>& shown, const SaveProof* proof) {
  for (const std::string& id : reach.shapes) {
    if (shown.count(id) || !crdt::map_has(shapes, id)) continue;
    auto read = deck_read_shape_record(shapes, id, nullptr);
    if (!read || (proof && !deck_count_shape_properties(*proof, read->snapshot))) return kCannotDecide;
  }
  return Unit{};
}

namespace {

// The proof on the reach, inside the change, stage by stage (change_proof.h).
ReachFinding<ProofReads> prove_on_reach(DeckStaging& staging, RelistedSlides& relisted) {
  ReachFinding<ReachBasis> basis = reach_basis(staging);
  if (!basis.decided()) return kCannotDecide;
  ReachFinding<std::vector<std::string>> listed_anew = reach_listed_anew(staging, *basis, relisted);
  if (!listed_anew.decided()) return kCannotDecide;
  const std::vector<std::string> to_read = reach_slides_to_read(*staging.deck().read_cache, *basis->reach, *listed_anew);
  ReachFinding<ReachProven> proven = reach_prove_slides(staging, *basis, to_read, *listed_anew);
  if (!proven.decided()) return kCannotDecide;
  // A change that reached no shape record (typing, mostly) has none unshown to read.
  if (!basis->reach->shapes.empty()) {
    SaveProof proof = deck_save_proof(staging.deck(), basis->shapes, &staging.deck().write_counts);
    proof.reach = basis->reach.get();
    if (!reach_unshown_shapes_read(*basis->reach, basis->shapes, proven->shownShapes, &proof).decided()) {
      return kCannotDecide;
    }
  }
  return std::move(proven->reads);
}

// The proof on the reach of a change that typed characters into one story alone, read by one
// listed slide the deck keeps with the places of its stories: the same reads and counts as
// prove_on_reach gives such a change (its stages find no slide listed anew, that one slide to
// read again, in that story alone, brought up to date by a patch of the paragraphs typed in, and
// no shape reached), found without building the sets they go through. Cannot decide wherever
// prove_on_reach would go another way, or refuse: it then decides.
ReachFinding<ProofReads> prove_typed_alone(DeckStaging& staging, const TypedAlone& alone) {
  DeckState& deck = staging.deck();
  if (crdt::has_pending(*deck.doc)) return kCannotDecide;
  const DeckReadCache& cache = *deck.read_cache;
  if (!cache.complete()) return kCannotDecide;
  // The reach the deck's counts were given as the proof began (the change has not moved since),
  // else the staging's.
  std::shared_ptr<const ChangeReach> staged_reach;
  const ChangeReach* reached = deck.write_counts.reach.get();
  if (!reached) {
    staged_reach = staging.reach();
    reached = staged_reach.get();
  }
  const ChangeReach& reach = *reached;
  const std::string& story_id = *alone.key;
  if (reach.everything || reach.order || reach.comments || !reach.slides.empty() || !reach.shapes.empty() ||
      reach.stories.size() != 1 || !record_id_equal(*reach.stories.begin(), story_id)) {
    return kCannotDecide;
  }
  const std::optional<size_t> listed = cache.listed_count();
  if (!deck.roots.slides || !deck.roots.shapes || !deck.roots.stories || !listed) return kCannotDecide;
  if (slide_record_count(deck, staging.txn(), *deck.roots.slides, reach) != *listed) return kCannotDecide;
  // The one slide that reads the story (the reach holds no slide record, so the slides reading it
  // are those whose reads touched the story), listed and kept.
  const RecordIds& reading = cache.slides_reading(reach);
  if (reading.size() != 1) return kCannotDecide;
  const std::string& slide_id = *reading.begin();
  const DeckReadCache::Slide* kept = cache.slide(slide_id);
  if (!kept || !record_id_equal(kept->snapshot->id, slide_id) || !cache.position(slide_id)) return kCannotDecide;
  // The places of the slide's stories, worked out at the first change that asks (as the proof on
  // the reach works them out then for the read it brings up to date).
  std::shared_ptr<const StoryPaths> paths = kept->story_paths ? kept->story_paths : deck_story_paths_of(*kept->snapshot);
  if (!paths) return kCannotDecide;
  const auto path = paths->by_id.find(story_id);
  if (path == paths->by_id.end() || !path->second.placed) return kCannotDecide;
  StoryReplacement one;
  one.shapes = path->second.shapes;
  one.depth = path->second.depth;
  one.story = path->second.story;
  const StorySnapshot* was = deck_story_at(*kept->snapshot, one.shapes, one.depth, one.story);
  if (!was || !record_id_equal(was->id, story_id)) return kCannotDecide;
  one.patch = story_patch_typed(*was, alone.typed);
  if (!one.patch) return kCannotDecide;
  // The change reached that story alone: only its count and its paragraphs' marks can fail.
  if (!deck_prove_story_patch_saveable(&deck.parse_limits, &deck.write_counts, *was, *one.patch)) {
    // What the proof staged goes: the proof on the reach counts the change again.
    std::shared_ptr<const ChangeReach> counted = std::move(deck.write_counts.reach);
    deck.write_counts.drop_staged();
    deck.write_counts.reach = std::move(counted);
    return kCannotDecide;
  }
  // The one read made where it is kept.
  ProofReads reads;
  reads.reserve(1);
  DeckReadCache::Slide& read = reads.emplace_back(std::piecewise_construct, std::forward_as_tuple(slide_id),
                                                  std::forward_as_tuple())
                                   .second;
  read.snapshot = kept->snapshot;
  read.shapes = kept->shapes;
  read.stories = kept->stories;
  read.story_paths = std::move(paths);
  read.replaced = deck_replacements_list();
  read.replaced.push_back(std::move(one));
  return reads;
}

}  // namespace

PeerProofBase deck_peer_proof_base(const DeckState& deck) {
  PeerProofBase out;
  if (const crdt::Branch* shapes = deck.doc->find_root(kRootShapes)) {
    for (const auto& entry : crdt::map_entries(shapes)) {
      const std::string& id = entry.first;
      if (!deck_map_type(shapes, id, crdt::TypeRef::Map)) continue;
      std::optional<ShapeSnapshot>& shape = out.shapes[id];
      if (auto read = deck_read_shape_record(shapes, id, nullptr)) shape = std::move(read->snapshot);
    }
  }
  if (const crdt::Branch* meta = deck.doc->find_root(kRootMeta)) {
    for (size_t i = 0; i < 2; ++i) out.pendingSources[i] = deck_map_get_string(meta, kPendingSourceMembers[i]);
  }
  return out;
}

namespace {

WholeBefore before_of_base(const PeerProofBase& base) {
  WholeBefore out;
  out.held.records = &base.shapes;
  out.pending = base.pendingSources;
  return out;
}

}  // namespace

DeckStatus deck_prove_peer_result(const DeckState& deck, const PeerProofBase& base, const crdt::Doc& result,
                                  const DeckSnapshot& snapshot) {
  return prove_whole(deck, before_of_base(base), result, snapshot);
}

DeckStatus deck_prove_named(DeckStaging& staging, NamedProof& named) {
  DeckState& live = staging.deck();
  std::vector<SlideSnapshot>& prepared = *named.prepared;
  // Each slide as it read before the change, for the members the save proof lets stand because
  // they did not change: the deck's kept read where it has one (a prepared slide read in part is
  // taken over as the base of its read), else the prepared slide, which is then read whole.
  std::vector<const SlideSnapshot*> befores;
  befores.reserve(prepared.size());
  for (const SlideSnapshot& slide : prepared) {
    const DeckReadCache::Slide* kept = live.read_cache->slide(slide.id);
    befores.push_back(kept && kept->snapshot ? kept->snapshot.get() : &slide);
  }
  DeckStaging::TypedReads typed;
  QP_DECK_TRY(reads, staging.read_slides(named.ids, prepared, named.take, named.changed, &typed));
  named.reads = std::move(*reads);
  std::vector<DeckStaging::SlideChange> to_prove;
  for (size_t i = 0; i < named.reads.size(); ++i) {
    // A slide that reads as it did before the change is as saveable as it was.
    if (i < named.changed.size() && !named.changed[i]) continue;
    // Where the change typed characters only, only the stories it reached can fail the proof.
    const DeckReadCache::Slide& read = named.reads[i].second;
    to_prove.push_back({read.snapshot.get(), befores[i], i < typed.slides.size() && typed.slides[i] != 0,
                        read.replaced.empty() ? nullptr : &read.replaced});
  }
  QP_DECK_TRY(saveable, staging.prove_slides_saveable(to_prove, typed.reach.get()));
  named.decides = staging.reaches_only_slides(std::unordered_set<std::string>(named.ids.begin(), named.ids.end()));
  return Unit{};
}

ProofBefore deck_proof_before(DeckState& deck) {
  ProofBefore out;
  out.kept_complete = deck.read_cache->complete();
  // As the deck noted them, while no change since reached the meta map.
  const bool open = deck_transaction_open(deck);
  if (!open && deck.pending_sources && deck.pending_sources->change_count == deck.changes()) {
    for (size_t i = 0; i < 2; ++i) out.pendingSources[i] = deck.pending_sources->lists[i];
    return out;
  }
  if (const crdt::Branch* meta = deck.doc->find_root(kRootMeta)) {
    for (size_t i = 0; i < 2; ++i) out.pendingSources[i] = deck_map_get_string(meta, kPendingSourceMembers[i]);
  }
  if (!open) {
    DeckState::PendingSources noted{deck.changes(), {out.pendingSources[0], out.pendingSources[1]}};
    deck.pending_sources = std::move(noted);
  }
  return out;
}

DeckResult<ProofOutcome> deck_prove_change(DeckStaging& staging, ProofScope scope, const ProofBefore& before,
                                           const ProofInput& input) {
  ProofOutcome out;
  if (scope == ProofScope::Reach && before.kept_complete) {
    if (input.typed_alone) {
      if (ReachFinding<ProofReads> reads = prove_typed_alone(staging, *input.typed_alone); reads.decided()) {
        ++staging.deck().typed_road_proofs;
        out.reads = std::move(*reads);
        return out;
      }
      // The proof on the reach takes the typing as found, rather than walking for it again.
      DeckState& deck = staging.deck();
      if (deck.known_reach && deck.known_reach->reach == staging.reach() && !deck.known_reach->typed) {
        auto typed = std::make_shared<std::unordered_map<std::string, TypedStory>>();
        typed->emplace(*input.typed_alone->key, std::move(input.typed_alone->typed));
        deck.known_reach->typed = std::move(typed);
      }
    }
    if (ReachFinding<ProofReads> reads = prove_on_reach(staging, out.listed); reads.decided()) {
      out.reads = std::move(*reads);
      return out;
    }
  }
  if (input.reach_only) {
    out.decided = false;
    return out;
  }
  DeckState& deck = staging.deck();
  QP_DECK_TRY(rebuilt, package_from_meta(*deck.doc, deck_source(deck)));
  if (input.base) {
    QP_DECK_TRY(proven, prove_whole(deck, before_of_base(*input.base), *deck.doc, rebuilt->snapshot, &deck.write_counts));
  } else {
    // The slides the deck kept before the change stand for it: the cache keeps them until the
    // change commits. A record the change did not reach reads as it did.
    const std::shared_ptr<const ChangeReach> reach = staging.reach();
    WholeBefore was;
    was.held.reach = reach.get();
    was.kept = deck.read_cache.get();
    was.pending = before.pendingSources;
    was.read_whole_before = input.read_whole_before;
    QP_DECK_TRY(proven, prove_whole(deck, was, *deck.doc, rebuilt->snapshot, &deck.write_counts));
  }
  out.whole = true;
  return out;
}

}  // namespace qp::deck
