// The proposal lifecycle: a proposal's edits are made once in a change of the live deck (through
// the deck's door, proven by its one proof, which decides on what the change reached or else on
// the whole deck), read back on the slides they name (or the whole deck, where those are not all
// kept), then taken back or adopted.
#include <algorithm>
#include <unordered_set>

#include "deck/front/deck.h"
#include "requests/batch.h"
#include "requests/proposal.h"

namespace qp::requests {

namespace {

// The slides of the live deck as staged now, in deck order: the same slides `named` holds.
deck::DeckResult<deck::DeckSnapshot> read_slides_like(const deck::DeckState& deck, const deck::DeckSnapshot& named) {
  deck::DeckSnapshot out;
  for (const auto& slide : named.slides) {
    auto read = deck::deck_read_slide_snapshot(deck, slide.id);
    if (!read) return err(std::move(read).error());
    out.slides.push_back(std::move(*read));
  }
  return out;
}

// What a proposal is staged over: the slides its edits name and its records hold, as the deck
// keeps them, or the whole deck where those are not all kept, a target is not among them (the
// whole deck then says what fails), or updates wait for others (the whole proof carries them).
struct ProposalBase {
  deck::DeckSnapshot slides;
  bool whole = false;
};

ProposalResult<ProposalBase> proposal_base(deck::DeckState& deck, const std::vector<ProposalEdit>& edits,
                                           const std::vector<ProposalChange>* changes) {
  if (!deck::deck_holds_waiting_updates(deck)) {
    std::vector<const std::vector<ProposalChange>*> recorded;
    if (changes) recorded.push_back(changes);
    if (auto named = proposal_named_slides(deck, {&edits}, recorded)) {
      if (proposal_edits_resolve(named->slides, edits)) return ProposalBase{std::move(*named), false};
    }
  }
  auto whole = proposal_whole_snapshot(deck);
  if (!whole) return err(std::move(whole).error());
  return ProposalBase{std::move(*whole), true};
}

// A change holding a proposal's edits, and the base's slides read again within it.
struct StagedProposal {
  deck::StagedChange change;
  deck::DeckSnapshot staged;
};

// Checks every edit's target on the base, makes the edits in one change of the live deck through
// its door (which proves the change and keeps the fields of the paragraphs the edits touch), and
// reads the base's slides as staged (the whole deck rebuilt inside the change for a whole base).
// Any failure takes the change back.
ProposalResult<StagedProposal> proposal_stage(deck::DeckState& deck, const ProposalBase& base,
                                              const std::vector<ProposalEdit>& edits) {
  auto fail = [](deck::EditError e) { return err(ProposalFailure::from_edit(std::move(e))); };
  if (auto resolved = proposal_edits_resolve(base.slides.slides, edits); !resolved) {
    return fail(std::move(resolved).error());
  }
  deck::EditRun run;
  run.spec.road = deck::ChangeRoad::Proposal;
  run.spec.history = deck::HistoryMode::Proposal;
  run.spec.scope = base.whole ? deck::ProofScope::Whole : deck::ProofScope::Reach;
  run.edits.reserve(edits.size());
  for (const auto& edit : edits) run.edits.push_back(proposal_deck_edit(edit));
  auto staged = deck::deck_stage_edits(deck, run);
  if (!staged) return fail(std::move(staged).error());
  if (!*staged) {
    deck::EditRefusal refusal = std::move(*staged).error();
    // A proposal names the paragraph whose field an edit would lose.
    const bool field = refusal.kind == deck::EditRefusal::Kind::FieldLost ||
                       (refusal.kind == deck::EditRefusal::Kind::Edit && !refusal.paragraph.empty());
    if (field) return err(ProposalFailure::invalid(field_loss_reason(refusal.paragraph)));
    return fail(std::move(refusal.error));
  }
  deck::StagedChange change = std::move(**staged);
  auto read = base.whole ? deck::deck_rebuilt_snapshot(deck) : read_slides_like(deck, base.slides);
  if (!read) return fail(std::move(read).error());
  return StagedProposal{std::move(change), std::move(*read)};
}

}  // namespace

namespace {

// The named slides and the first slides holding the unplaced stories, from the slides the deck
// keeps between changes (filled first when the deck holds no open transaction): none when the
// deck cannot keep them, or a name or story is on no kept slide.
std::optional<deck::DeckSnapshot> named_slides_from_kept(deck::DeckState& deck, std::unordered_set<std::string> named,
                                                         const std::unordered_set<std::string>& unplaced) {
  const deck::DeckReadCache* kept_reads = deck::deck_kept_reads(deck, true);
  if (!kept_reads) return std::nullopt;
  const deck::DeckReadCache& cache = *kept_reads;
  for (const std::string& story : unplaced) {
    auto slide = cache.first_slide_reading_story(story);
    if (!slide) return std::nullopt;
    named.insert(*slide);
  }
  auto kept = deck::deck_kept_slides_in_order(deck, std::vector<std::string>(named.begin(), named.end()));
  if (!kept || !*kept) return std::nullopt;
  deck::DeckSnapshot out;
  out.slides = std::move(**kept);
  return out;
}

}  // namespace

std::optional<deck::DeckSnapshot> proposal_named_slides(deck::DeckState& deck,
                                                        const std::vector<const std::vector<ProposalEdit>*>& edits,
                                                        const std::vector<const std::vector<ProposalChange>*>& changes) {
  std::unordered_set<std::string> named;
  std::unordered_set<std::string> unplaced;  // stories whose slide is not known yet
  for (const auto* list : edits) {
    for (const auto& edit : *list) {
      if (const std::string* slide = deck::edit_slide_id(edit.value)) {
        named.insert(*slide);
      } else {
        unplaced.insert(*deck::edit_story_id(edit.value));
      }
    }
  }
  for (const auto* list : changes) {
    for (const auto& change : *list) named.insert(change.slideId);
  }
  if (auto kept = named_slides_from_kept(deck, named, unplaced)) return kept;
  auto slides = deck::deck_read_slides_named_or_holding(deck, std::move(named), std::move(unplaced));
  if (!slides) return std::nullopt;
  deck::DeckSnapshot out;
  out.slides = std::move(*slides);
  return out;
}

ProposalResult<Proposal> proposal_make(ProposalStore& store, deck::DeckState& deck, ProposalRequest request) {
  if (auto refused = proposal_request_check(store, request)) return err(std::move(*refused));
  auto base = proposal_base(deck, request.edits, nullptr);
  if (!base) return err(std::move(base).error());
  auto staged = proposal_stage(deck, *base, request.edits);
  if (!staged) return err(std::move(staged).error());
  staged->change.take_back();
  auto changes = proposal_changes_of(request.edits, base->slides, staged->staged);
  if (!changes) return err(std::move(changes).error());
  // A record filed over the named slides says what its targets become, not the whole deck.
  std::optional<PreviewDeckText> written;
  if (base->whole) written = preview_deck_text(staged->staged);
  return proposal_file(store, std::move(request), std::move(*changes), deck::deck_changes(deck), std::move(written));
}

namespace {

// The whole staged deck, as a preview shows it: read whole where the kept slides cannot stand in
// for the slides the proposal leaves alone.
deck::DeckResult<deck::DeckSnapshot> preview_deck_value(const deck::DeckState& staged) {
  return deck::deck_snapshot(staged);
}

// Whether the deck keeps its slide list and every slide on it at its committed state, filling it
// when it does not (when a slide fails to read, it does not).
bool keeps_every_slide(deck::DeckState& deck) { return deck::deck_kept_reads(deck, true) != nullptr; }

// The ids of the snapshot's slides. A tentative change that reached only their records (and
// no slide the deck keeps besides them) leaves every other slide as kept: a kept slide reads
// again as it is kept unless a change reaches one of its records, the same rule that keeps it
// between committed changes.
std::unordered_set<std::string> snapshot_slide_ids(const deck::DeckSnapshot& snapshot) {
  std::unordered_set<std::string> ids;
  for (const auto& slide : snapshot.slides) ids.insert(slide.id);
  return ids;
}

// The staged deck written from the slides the deck keeps, with the staged named slides in place
// of their kept ones: only those are written afresh, the others' texts are taken from (or, the
// first time, kept beside) their kept slides. None when the deck's own members do not read, or a
// named slide is not on the list.
std::optional<PreviewDeckText> preview_text_from_kept(deck::DeckState& deck, const deck::DeckSnapshot& staged) {
  const deck::DeckReadCache* kept_reads = deck::deck_kept_reads(deck, false);
  if (!kept_reads) return std::nullopt;
  const deck::DeckReadCache& cache = *kept_reads;
  PreviewDeckText out;
  out.frame = cache.frame_text();
  if (!out.frame) {
    auto size = deck::deck_slide_size(deck);
    if (!size) return std::nullopt;
    auto flavor = deck::deck_comment_flavor(deck);
    auto comments = deck::deck_comments_list(deck);
    if (!flavor || !comments) return std::nullopt;
    out.frame = std::make_shared<const deck::DeckFrameText>(
        deck_frame_view(size->first, size->second, *flavor, std::move(*comments)));
    deck::deck_keep_frame_text(deck, out.frame);
  }
  // The staged slides by their position on the list.
  std::vector<std::pair<size_t, const deck::SlideSnapshot*>> changed;
  for (const auto& slide : staged.slides) {
    auto at = cache.position(slide.id);
    if (!at) return std::nullopt;
    changed.emplace_back(*at, &slide);
  }
  std::sort(changed.begin(), changed.end());
  const std::vector<std::string>& listed = *cache.listed();
  const auto& kept = cache.listed_slides();
  const auto& texts = cache.listed_texts();
  out.slides.reserve(listed.size());
  auto next = changed.begin();
  for (size_t i = 0; i < listed.size(); ++i) {
    if (next != changed.end() && next->first == i) {
      out.slides.push_back(std::make_shared<const std::string>(slide_snapshot_view(*next->second)));
      ++next;
    } else if (texts[i]) {
      out.slides.push_back(texts[i]);
    } else {
      auto text = std::make_shared<const std::string>(slide_snapshot_view(*kept[i]));
      deck::deck_keep_slide_text(deck, listed[i], kept[i].get(), text);
      out.slides.push_back(std::move(text));
    }
  }
  if (next != changed.end()) return std::nullopt;
  return out;
}

}  // namespace

namespace {

// A preview staged over `base`: the record worked out again, and the staged deck as written.
ProposalResult<std::pair<Proposal, PreviewDeckText>> preview_staged(deck::DeckState& deck, Proposal found,
                                                                    const ProposalBase& base) {
  const bool kept = !base.whole && keeps_every_slide(deck);
  auto staged = proposal_stage(deck, base, found.edits);
  if (!staged) return err(std::move(staged).error());
  // The staged deck is written from the kept slides where the change can reach no slide but the
  // named ones; otherwise it is read whole inside the change.
  const bool from_kept = kept && staged->change.reaches_only_slides(snapshot_slide_ids(base.slides));
  std::optional<PreviewDeckText> written;
  if (base.whole) {
    written = preview_deck_text(staged->staged);
  } else if (!from_kept) {
    auto whole = preview_deck_value(deck);
    if (!whole) return err(ProposalFailure::from_edit(std::move(whole).error()));
    written = preview_deck_text(*whole);
  }
  staged->change.take_back();
  if (from_kept) {
    written = preview_text_from_kept(deck, staged->staged);
    // The kept slides could not be written: the preview is staged over the whole deck.
    if (!written) {
      auto whole = proposal_whole_snapshot(deck);
      if (!whole) return err(std::move(whole).error());
      return preview_staged(deck, std::move(found), ProposalBase{std::move(*whole), true});
    }
  }
  auto copy = proposal_as_previewed(std::move(found), base.slides, staged->staged);
  if (!copy) return err(std::move(copy).error());
  return std::pair{std::move(*copy), std::move(*written)};
}

}  // namespace

ProposalResult<std::string> proposal_preview_json(ProposalStore& store, deck::DeckState& deck, std::string_view id) {
  auto found = store.find_by_id(id);
  if (!found) return err(std::move(found).error());
  const uint64_t version = deck::deck_changes(deck);
  auto hit = store.cached_preview(id, version);
  if (hit && hit->staged) return proposal_preview_view(hit->proposal, *hit->staged);
  if (!hit) ++store.preview_stagings;
  store.drop_preview(id);
  auto base = proposal_base(deck, found->edits, &found->changes);
  if (!base) return err(std::move(base).error());
  auto previewed = preview_staged(deck, std::move(*found), *base);
  if (!previewed) return err(std::move(previewed).error());
  std::string text = proposal_preview_view(previewed->first, previewed->second);
  store.put_preview(id, ProposalPreview{version, std::move(previewed->first), std::move(previewed->second)});
  return text;
}

ProposalResult<bool> proposal_accept(ProposalStore& store, deck::DeckState& deck, std::string_view id, bool force) {
  auto found = store.find_by_id(id);
  if (!found) return err(std::move(found).error());
  auto base = proposal_base(deck, found->edits, &found->changes);
  if (!base) return err(std::move(base).error());
  auto stale = proposal_stale_targets(found->changes, base->slides);
  if (!force && !stale.empty()) return err(ProposalFailure::stale(std::move(stale)));
  auto staged = proposal_stage(deck, *base, found->edits);
  if (!staged) return err(std::move(staged).error());
  // Only the base's slides can differ from the deck as it stood.
  return proposal_settle_accepted(store, id, staged->change, !(staged->staged == base->slides));
}

ProposalResult<StagedProposalView> proposal_stage_for_render(const ProposalStore& store, deck::DeckState& deck,
                                                           std::string_view id) {
  auto found = store.find_by_id(id);
  if (!found) return err(std::move(found).error());
  auto base = proposal_whole_snapshot(deck);
  if (!base) return err(std::move(base).error());
  auto staged = proposal_stage(deck, ProposalBase{std::move(*base), true}, found->edits);
  if (!staged) return err(std::move(staged).error());
  return StagedProposalView(std::move(staged->change));
}

ProposalResult<std::string> proposals_list_json(const ProposalStore& store, deck::DeckState& deck) {
  std::vector<const std::vector<ProposalChange>*> changes;
  for (const auto& p : store.pending()) changes.push_back(&p.changes);
  auto current = proposal_named_slides(deck, {}, changes);
  if (!current) {
    auto whole = deck::deck_snapshot(deck);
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
