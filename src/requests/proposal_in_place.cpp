// The proposal lifecycle staged in place: a proposal's edits are made in a tentative change of
// the live deck and proved on the slides they name, then taken back or adopted. Every step that
// meets something it cannot prove takes the change back and leaves the decision to the
// scratch-copy road (proposal_store.cpp), so results and failures stay that road's.
#include <algorithm>
#include <unordered_set>

#include "crdt/apply_update.h"
#include "deck/deck_snapshot.h"
#include "deck/layout.h"
#include "deck/lookups.h"
#include "deck/map_access.h"
#include "deck/staging.h"
#include "deck/story.h"
#include "requests/proposal.h"

namespace qp::requests {

namespace {

// Whether the shape, or a shape below it, lists the story; none when the records cannot be
// walked as a snapshot would read them (missing, nested too deep, a cycle).
std::optional<bool> shape_tree_holds_story(const crdt::Branch* shapes, const std::string& shape_id,
                                           std::string_view story_id, std::unordered_set<std::string>& ancestors) {
  if (ancestors.size() >= deck::kMaxShapeNesting || !ancestors.insert(shape_id).second) return std::nullopt;
  const crdt::Branch* map = deck::deck_map_type(shapes, shape_id, crdt::TypeRef::Map);
  if (map == nullptr) return std::nullopt;
  auto stories = deck::deck_map_get_string_list(map, "textStories");
  auto children = deck::deck_map_get_string_list(map, "children");
  if (!stories || !children) return std::nullopt;
  if (std::find(stories->begin(), stories->end(), story_id) != stories->end()) return true;
  for (const auto& child : *children) {
    auto held = shape_tree_holds_story(shapes, child, story_id, ancestors);
    if (!held || *held) return held;
  }
  ancestors.erase(shape_id);
  return false;
}

// The first listed slide whose shapes hold the story, walking the records' id lists only.
std::optional<std::string> slide_holding_story(const crdt::Doc& doc, const std::vector<deck::ListedSlide>& listed,
                                               std::string_view story_id) {
  auto shapes = deck::deck_root(doc, deck::kRootShapes);
  if (!shapes) return std::nullopt;
  for (const auto& entry : listed) {
    auto slide = deck::deck_slide_map(doc, entry.id);
    if (!slide) return std::nullopt;
    auto order = deck::deck_slide_shape_order(*slide);
    if (!order) return std::nullopt;
    auto ids = deck::deck_live_shape_ids(doc, *order);
    if (!ids) return std::nullopt;
    for (const auto& id : *ids) {
      std::unordered_set<std::string> ancestors;
      auto held = shape_tree_holds_story(*shapes, id, story_id, ancestors);
      if (!held) return std::nullopt;
      if (*held) return entry.id;
    }
  }
  return std::nullopt;
}

const std::string* edit_slide_id(const ProposalEdit& edit) {
  return std::visit(
      [](const auto& x) -> const std::string* {
        if constexpr (requires { x.slideId; }) {
          return &x.slideId;
        } else {
          return nullptr;
        }
      },
      edit.value);
}

const std::string* edit_story_id(const ProposalEdit& edit) {
  return std::visit(
      [](const auto& x) -> const std::string* {
        if constexpr (requires { x.storyId; }) {
          return &x.storyId;
        } else {
          return nullptr;
        }
      },
      edit.value);
}

// The slides of the live deck as staged now, in deck order: the same slides `named` holds.
std::optional<deck::DeckSnapshot> read_slides_like(const deck::DeckState& deck, const deck::DeckSnapshot& named) {
  deck::DeckSnapshot out;
  for (const auto& slide : named.slides) {
    auto read = deck::deck_read_slide_snapshot(*deck.doc, *deck.source_package, slide.id);
    if (!read) return std::nullopt;
    out.slides.push_back(std::move(*read));
  }
  return out;
}

// A tentative change holding the edits, and the named slides read again within it.
struct InPlace {
  deck::DeckStaging staging;
  deck::DeckSnapshot staged;
};

// Checks every edit's target among the named slides, makes the edits in a tentative change and
// proves them: the named slides read again, every story an edit changed still text with
// well-formed marks, and (with `check_fields`) the touched paragraphs keep their fields. None,
// with the change taken back, on anything else.
std::optional<InPlace> stage_in_place(deck::DeckState& deck, const deck::DeckSnapshot& named,
                                      const std::vector<ProposalEdit>& edits, bool check_fields) {
  if (!proposal_edits_resolve(named.slides, edits)) return std::nullopt;
  // Updates waiting for others are the scratch-copy road's to carry.
  if (crdt::has_pending(*deck.doc) || !deck.held_updates.empty()) return std::nullopt;
  auto staging = deck::DeckStaging::begin(deck, deck::HistoryMode::Proposal);
  if (!staging) return std::nullopt;
  std::vector<TouchedParagraph> touched;
  for (const auto& edit : edits) {
    if (!proposal_replay_edit(deck, edit, check_fields ? &touched : nullptr)) return std::nullopt;
  }
  auto staged = read_slides_like(deck, named);
  if (!staged) return std::nullopt;
  auto stories = deck::deck_root(*deck.doc, deck::kRootStories);
  if (!stories) return std::nullopt;
  for (const auto& edit : edits) {
    const std::string* story = edit_story_id(edit);
    if (story == nullptr) continue;
    const crdt::Branch* text = deck::deck_map_type(*stories, *story, crdt::TypeRef::Text);
    if (text == nullptr || !deck::story_check_marks(text, *story)) return std::nullopt;
  }
  for (const auto& t : touched) {
    const auto place = snapshot_find_story(*staged, t.story);
    if (place && !paragraph_keeps_fields(deck.source_package->slides, *place, t.paragraph)) return std::nullopt;
  }
  return InPlace{std::move(*staging), std::move(*staged)};
}

}  // namespace

std::optional<deck::DeckSnapshot> proposal_named_slides(const deck::DeckState& deck,
                                                        const std::vector<const std::vector<ProposalEdit>*>& edits,
                                                        const std::vector<const std::vector<ProposalChange>*>& changes) {
  auto listed = deck::deck_listed_slides(*deck.doc);
  if (!listed) return std::nullopt;
  std::unordered_set<std::string> named;
  for (const auto* list : edits) {
    for (const auto& edit : *list) {
      if (const std::string* slide = edit_slide_id(edit)) {
        named.insert(*slide);
      } else if (auto holder = slide_holding_story(*deck.doc, *listed, *edit_story_id(edit))) {
        named.insert(std::move(*holder));
      } else {
        return std::nullopt;
      }
    }
  }
  for (const auto* list : changes) {
    for (const auto& change : *list) named.insert(change.slideId);
  }
  deck::DeckSnapshot out;
  size_t found = 0;
  for (const auto& entry : *listed) {
    if (!named.count(entry.id)) continue;
    auto slide = deck::deck_read_slide_snapshot(*deck.doc, *deck.source_package, entry.id);
    if (!slide) return std::nullopt;
    out.slides.push_back(std::move(*slide));
    ++found;
  }
  // A name without a slide fails somewhere; the whole snapshot tells where.
  if (found != named.size()) return std::nullopt;
  return out;
}

ProposalResult<Proposal> proposal_make(ProposalStore& store, deck::DeckState& deck, ProposalRequest request) {
  if (auto refused = proposal_request_check(store, request)) return err(std::move(*refused));
  auto base = proposal_named_slides(deck, {&request.edits}, {});
  if (!base) return proposal_make_on_fork(store, deck, std::move(request));
  auto staged = stage_in_place(deck, *base, request.edits, true);
  if (!staged) return proposal_make_on_fork(store, deck, std::move(request));
  staged->staging.roll_back();
  auto changes = proposal_changes_of(request.edits, *base, staged->staged);
  if (!changes) return proposal_make_on_fork(store, deck, std::move(request));
  return proposal_file(store, std::move(request), std::move(*changes), deck.changes(), std::nullopt);
}

namespace {

// The whole staged deck, as a preview shows it. The one place where a preview reads every slide.
deck::DeckResult<deck::DeckSnapshot> preview_deck_value(const deck::DeckState& staged) {
  return deck::deck_snapshot(*staged.doc, *staged.source_package);
}

}  // namespace

ProposalResult<std::string> proposal_preview_json(ProposalStore& store, deck::DeckState& deck, std::string_view id) {
  auto found = store.find_by_id(id);
  if (!found) return err(std::move(found).error());
  const uint64_t version = deck.changes();
  auto hit = store.cached_preview(id, version);
  if (hit && hit->staged) return proposal_preview_view(hit->proposal, *hit->staged);
  auto current = proposal_named_slides(deck, {&found->edits}, {&found->changes});
  if (!current) return proposal_preview_json_on_fork(store, deck, id);
  auto staged = stage_in_place(deck, *current, found->edits, false);
  if (!staged) return proposal_preview_json_on_fork(store, deck, id);
  auto whole = preview_deck_value(deck);
  staged->staging.roll_back();
  if (!whole) return proposal_preview_json_on_fork(store, deck, id);
  Proposal copy = std::move(*found);
  copy.staleTargets = proposal_stale_targets(copy.changes, *current);
  auto changes = proposal_changes_of(copy.edits, *current, staged->staged);
  if (!changes) return proposal_preview_json_on_fork(store, deck, id);
  copy.changes = std::move(*changes);
  if (!hit) ++store.preview_stagings;
  store.drop_preview(id);
  std::string text = proposal_preview_view(copy, *whole);
  store.put_preview(id, ProposalPreview{version, std::move(copy), std::move(*whole)});
  return text;
}

ProposalResult<bool> proposal_accept(ProposalStore& store, deck::DeckState& deck, std::string_view id, bool force) {
  auto found = store.find_by_id(id);
  if (!found) return err(std::move(found).error());
  auto current = proposal_named_slides(deck, {&found->edits}, {&found->changes});
  if (!current) return proposal_accept_on_fork(store, deck, id, force);
  auto stale = proposal_stale_targets(found->changes, *current);
  if (!force && !stale.empty()) return err(ProposalFailure::stale(std::move(stale)));
  auto staged = stage_in_place(deck, *current, found->edits, true);
  if (!staged) return proposal_accept_on_fork(store, deck, id, force);
  // Only the named slides can differ from the deck as it stood.
  const bool changed = !(staged->staged == *current);
  if (changed) {
    staged->staging.adopt();
  } else {
    staged->staging.roll_back();
  }
  store.remove(id);
  return changed;
}

ProposalResult<std::string> proposals_list_json(const ProposalStore& store, deck::DeckState& deck) {
  std::vector<const std::vector<ProposalChange>*> changes;
  for (const auto& p : store.pending()) changes.push_back(&p.changes);
  auto current = proposal_named_slides(deck, {}, changes);
  if (!current) {
    auto whole = deck::deck_snapshot(*deck.doc, *deck.source_package);
    if (!whole) return err(ProposalFailure::from_edit(std::move(whole).error()));
    current = std::move(*whole);
  }
  std::vector<Proposal> copies;
  copies.reserve(store.pending().size());
  for (const auto& p : store.pending()) {
    copies.push_back(p.clone());
    copies.back().staleTargets = proposal_stale_targets(p.changes, *current);
  }
  return proposals_list_view(copies);
}

}  // namespace qp::requests
