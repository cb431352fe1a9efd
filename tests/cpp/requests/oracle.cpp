// The oracle: batches and proposals rehearsed on a copy of the whole deck.
#include "requests/oracle.h"

#include "base/utf.h"
#include "crdt/apply_update.h"
#include "crdt/struct_store.h"
#include "deck/front/open.h"
#include "deck/front/hydrate.h"
#include "deck/store/package_rebuild.h"
#include "deck/store/deck_snapshot.h"
#include "deck/door/updates.h"
#include "deck/oracle.h"
#include "deck/store/source_shapes.h"
#include "requests/story_text.h"

namespace qp::requests::oracle {

namespace {

using deck::DeckResult;
using deck::DeckStatus;
using deck::EditError;

// What the oracle checks of its own, on the copy: a batch's edits made in its replay order, the
// fields of the paragraphs its steps and a proposal's edits touch, and where stories stand.

// The range a deletion or a replacement deletes, noted as taking the fields it covers whole.
void note_fields_taken(const deck::DeckState& d, const deck::Edit& edit, std::vector<deck::FieldParagraph>& notes) {
  // Other kinds of edit match neither branch and leave the notes as they are.
  if (const auto* x = std::get_if<deck::DeleteTextEdit>(&edit)) {
    deck::deck_note_fields_taken(d, x->storyId, x->start, x->end, notes);
  } else if (const auto* r = std::get_if<deck::ReplaceTextEdit>(&edit)) {
    deck::deck_note_fields_taken(d, r->storyId, r->start, r->end, notes);
  }
}

// The index i picks both the edit and the step it came from, so a failure names the step's own
// index and not its position in the replay. The first failure ends the replay with the earlier
// edits still made on d, which is why it runs on a copy that rehearse_batch then drops.
DeckStatus batch_replay(deck::DeckState& d, const PreparedBatch& batch, std::vector<deck::FieldParagraph>& notes) {
  const BatchEdits edits = batch_edits(batch);
  for (size_t i : edits.order) {
    // The range is given in offsets of the text before this edit, so the note has to be taken
    // before the edit is made.
    note_fields_taken(d, edits.edits[i], notes);
    auto done = deck::deck_make_edit(d, deck::EditOrigin::Local, edits.edits[i]);
    if (!done) {
      return err(EditError::invalid_deck_state("staged step " + std::to_string(edits.steps[i]->stepIndex) +
                                               " failed: " + done.error().message()));
    }
  }
  return Unit{};
}

// Where a story stands in a snapshot: the first story with this id, slides in order, shapes in
// pre-order.
struct StoryPlace {
  // The pointers borrow from the snapshot that was searched, which must outlive the place and stay
  // unchanged while it is used.
  const deck::SlideSnapshot* slide = nullptr;
  const deck::ShapeSnapshot* shape = nullptr;
  const deck::StorySnapshot* story = nullptr;
};
using SlideRefs = std::vector<const deck::SlideSnapshot*>;

// The list of slide pointers may be a temporary, as it is for most callers here: the place found
// points at the slides themselves and not into the list.
std::optional<StoryPlace> slides_find_story(const SlideRefs& slides, std::string_view story_id) {
  for (const deck::SlideSnapshot* slide : slides) {
    for (const auto* shape : slide_shapes_flatten(slide->shapes)) {
      for (const auto& story : shape->textStories) {
        if (story.id == story_id) return StoryPlace{slide, shape, &story};
      }
    }
  }
  return std::nullopt;
}

// Holds addresses of the snapshot's own slides, so the snapshot must outlive the list.
SlideRefs slide_refs_of(const deck::DeckSnapshot& snap) {
  SlideRefs out;
  for (const auto& slide : snap.slides) out.push_back(&slide);
  return out;
}

// The text of the story's paragraph with that id (its runs' texts joined), or none.
std::optional<std::string> paragraph_text_of(const deck::StorySnapshot& story, std::string_view paragraph_id) {
  // A paragraph without runs gives an empty text, while an id that is not in the story gives none.
  // Callers tell the two apart when they decide whether to write a note.
  for (const auto& p : story.paragraphs) {
    if (p.id != paragraph_id) continue;
    std::string text;
    for (const auto& run : p.runs) text += run.text;
    return text;
  }
  return std::nullopt;
}

// The note of a paragraph (its text before the change and the fields the change took whole).
const deck::FieldParagraph* note_of(const std::vector<deck::FieldParagraph>& notes, std::string_view story,
                                    std::string_view paragraph) {
  // The first match wins, so a note written earlier hides a later one for the same paragraph. The
  // pointer goes into the vector and may dangle once a note is added, so it is meant for use at
  // once.
  for (const auto& n : notes) {
    if (n.story == story && n.paragraph == paragraph) return &n;
  }
  return nullptr;
}

// Whether saving keeps every field that the source package gives a paragraph of a staged story
// and that the paragraph still held before the change (its text then is the note's `before`;
// without a note, every source field counts), but for those the change deleted whole.
bool paragraph_keeps_fields(const std::vector<model::Slide>& source_slides, const StoryPlace& place,
                            std::string_view paragraph_id, const deck::FieldParagraph* note) {
  const model::TextBody* body = source_text_body_for_story(source_slides, *place.slide, *place.shape, place.story->id);
  // Without a source body, a matching source paragraph or a field in it, saving has nothing to
  // lose, and the paragraph passes.
  if (body == nullptr) return true;
  const model::TextParagraph* source = paragraph_id_parse(body->paragraphs, place.story->id, paragraph_id);
  if (source == nullptr || !paragraph_has_fields(source->runs)) return true;
  for (const auto& p : place.story->paragraphs) {
    if (p.id != paragraph_id) continue;
    std::string source_text;
    // With no note, the source's own text stands in for the text before the change, so the
    // paragraph counts as having held each source field until now.
    if (!note) {
      for (const auto& run : source->runs) source_text += run.text;
    }
    return note ? deck::paragraph_keeps_source_fields(*source, p, note->before, note->taken)
                : deck::paragraph_keeps_source_fields(*source, p, source_text);
  }
  // The paragraph is no longer in the staged story, so no field is left to keep and the removal is
  // not refused.
  return true;
}

// The first touched paragraph of a changing step whose fields saving would lose, as the refusal
// with that reason.
std::optional<EditReport> batch_field_check(const PreparedBatch& batch, const SlideRefs& staged,
                                            const std::vector<model::Slide>& source_slides,
                                            const std::vector<deck::FieldParagraph>& notes) {
  for (const auto& step : batch.steps) {
    // Steps that change nothing, name no story or touch no fields cannot lose one, so they are
    // skipped before the search.
    if (change_is_none(step.change) || !step.storyId || !step.touchesFields) continue;
    const auto place = slides_find_story(staged, *step.storyId);
    // A story that the staged deck no longer holds has no paragraphs to compare.
    if (!place) continue;
    for (const std::string& para : step.touchedParagraphs) {
      if (paragraph_keeps_fields(source_slides, *place, para, note_of(notes, *step.storyId, para))) continue;
      EditReport r = EditReport::make(EditCode::Unsupported, field_loss_reason(para), &step.target);
      r.stepIndex = step.stepIndex;
      return r;
    }
  }
  return std::nullopt;
}

// The ids of the paragraphs a UTF-16 range touches: those whose units, their mark included,
// meet the range (for an empty range, the paragraph holding its offset).
std::vector<std::string> touched_paragraphs(const deck::StorySnapshot& story, uint32_t start, uint32_t end) {
  // With paragraphs "abc" and "de", the first covers 0 to 3, its mark at 3, and the second 4 to 6.
  // The range 3 to 4 takes only the first paragraph's mark and so touches only that one; 3 to 5
  // touches both; the empty range at 4 touches only the second.
  std::vector<std::string> out;
  // The position is kept in 64 bits, so adding up long paragraphs cannot wrap round at the 32-bit
  // width of the offsets.
  uint64_t pos = 0;
  for (const auto& p : story.paragraphs) {
    uint64_t len = 0;
    for (const auto& run : p.runs) len += utf16_length(run.text);
    const uint64_t mark = pos + len;
    const bool touched = start == end ? (pos <= start && start <= mark) : (pos < end && start <= mark);
    if (touched) out.push_back(p.id);
    // The mark takes one unit, so the next paragraph starts one past it.
    pos = mark + 1;
  }
  return out;
}

// The paragraph whose field a story edit the deck refused would cut: a replacement's deletion,
// else its insertion, or a format.
std::optional<std::string> proposal_cut_field(const deck::DeckState& d, const ProposalEdit& edit) {
  using deck::TextEditKind;
  // The deletion is tried over the whole range first. Only if it cuts no field is the insertion
  // tried, as an empty range at the start, where the new text would go.
  if (const auto* r = std::get_if<ReplaceTextEdit>(&edit.value)) {
    auto cut = deck::deck_text_edit_cut_field(d, r->storyId, TextEditKind::Delete, r->start, r->end);
    return cut ? cut : deck::deck_text_edit_cut_field(d, r->storyId, TextEditKind::Insert, r->start, r->start);
  }
  if (const auto* f = std::get_if<FormatTextEdit>(&edit.value)) {
    return deck::deck_text_edit_cut_field(d, f->storyId, TextEditKind::Format, f->start, f->end);
  }
  // For other kinds of edit no paragraph can be named, and the caller falls back on the deck's own
  // error.
  return std::nullopt;
}

// Replays a proposal's edits on the copy in order, each a single edit under its local origin,
// and rebuilds it whole: the rebuilt snapshot. With `check_fields`, the paragraphs each
// replaceText and formatText edit touches (as they stood before that edit) must keep the fields
// they then held, but for those an edit deleted whole.
ProposalResult<deck::DeckSnapshot> proposal_replay_whole(deck::DeckState& d, const std::vector<ProposalEdit>& edits,
                                                         bool check_fields) {
  // A paragraph touched by two edits gets an entry for each, with its text as it stood before that
  // edit.
  std::vector<deck::FieldParagraph> touched;
  for (const auto& edit : edits) {
    if (check_fields) {
      if (const auto* range = std::get_if<ReplaceTextEdit>(&edit.value)) {
        if (auto story = deck::deck_read_story(d, range->storyId)) {
          for (auto& p : touched_paragraphs(*story, range->start, range->end)) {
            // The text is read before the edit is made, since afterwards the fields it held could
            // no longer be told from the copy.
            touched.push_back({range->storyId, p, paragraph_text_of(*story, p).value_or(""), {}});
          }
        }
      } else if (const auto* format = std::get_if<FormatTextEdit>(&edit.value)) {
        if (auto story = deck::deck_read_story(d, format->storyId)) {
          for (auto& p : touched_paragraphs(*story, format->start, format->end)) {
            touched.push_back({format->storyId, p, paragraph_text_of(*story, p).value_or(""), {}});
          }
        }
      }
    }
    // This comes after the edit's paragraphs are listed and before the edit is made, while its
    // range still fits the text.
    if (check_fields) note_fields_taken(d, proposal_deck_edit(edit), touched);
    auto done = deck::deck_make_edit(d, deck::EditOrigin::Local, proposal_deck_edit(edit));
    // A refusal over field text is reworded to name the paragraph whose field would be cut. If
    // none is found, the deck's error is passed on below.
    if (!done && done.error().kind == EditError::Kind::FieldText) {
      if (auto paragraph = proposal_cut_field(d, edit)) {
        return err(ProposalFailure::invalid(field_loss_reason(*paragraph)));
      }
    }
    if (!done) return err(ProposalFailure::from_edit(std::move(done).error()));
  }
  auto rebuilt = deck::deck_rebuilt_snapshot(d);
  if (!rebuilt) return err(ProposalFailure::from_edit(std::move(rebuilt).error()));
  // The check runs once, on the deck as it stands after the last edit, so a later edit can still
  // make an earlier entry fail. Stories that are gone from the rebuilt deck are passed over.
  for (const auto& t : touched) {
    const auto place = slides_find_story(slide_refs_of(*rebuilt), t.story);
    if (place && !paragraph_keeps_fields(deck::deck_package(d).slides, *place, t.paragraph, &t)) {
      return err(ProposalFailure::invalid(field_loss_reason(t.paragraph)));
    }
  }
  return std::move(*rebuilt);
}

// One error serves the three ways the rehearsal can differ: updates left pending, unequal state
// vectors and an unequal rebuilt deck.
EditError diverged() { return EditError::invalid_update("the rehearsed adoption diverged from the staged edits"); }

// The update rehearsed on a second copy of the live state: it must land exactly on the copy
// the batch was staged on.
DeckStatus rehearse_adoption(deck::DeckState& live, std::string_view encoded_state, std::string_view update_bytes,
                             deck::DeckState& copy, const deck::DeckSnapshot& staged, const BatchHooks* hooks) {
  // The document gets the live deck's client id and its limit on pending structs, so the update
  // meets the same settings here as it will on the live deck.
  auto doc = deck::deck_new_document(live.client_id, live.doc->options().max_pending_structs);
  if (!doc) return err(std::move(doc).error());
  crdt::Doc& rehearsal = **doc;
  auto hydrated = deck::deck_hydrate_from_update(rehearsal, encoded_state);
  if (!hydrated) return hydrated;
  // The update is decoded afresh from its bytes because applying it consumes the decoded form. The
  // one already decoded is left for the live deck.
  auto decoded = deck::deck_decode_update(update_bytes);
  if (!decoded) return err(EditError::invalid_update(std::move(decoded).error()));
  {
    // The inner block ends the transaction before the hook and the comparisons below look at the
    // document.
    auto txn = deck::deck_begin_txn(rehearsal, std::string());
    if (!txn) return err(std::move(txn).error());
    auto applied = crdt::apply_update(*txn, std::move(*decoded));
    if (!applied) return err(deck::format_block_parent_error(applied.error()));
  }
  // The hook runs before the checks, so whatever it changes in the rehearsal is seen by them.
  if (hooks && hooks->afterRehearsalUpdate) hooks->afterRehearsalUpdate(rehearsal);
  if (crdt::has_pending(rehearsal)) return err(diverged());
  // Matching vectors alone do not settle it: the deck is also rebuilt below and compared with the
  // staged one.
  if (crdt::store_state_vector(rehearsal.store()) != crdt::store_state_vector(copy.doc->store())) {
    return err(diverged());
  }
  // The staged snapshot was also built by package_from_meta, so the comparison sets like against
  // like.
  auto rebuilt = deck::package_from_meta(rehearsal, qp::deck::deck_source(live));
  if (!rebuilt) return err(std::move(rebuilt).error());
  if (!(rebuilt->snapshot == staged)) return err(diverged());
  return Unit{};
}

// The copy is kept for its id counter, which the live deck takes over along with the update.
struct RehearsedBatch {
  std::unique_ptr<deck::DeckState> copy;
  deck::UpdateSince update;
};
// The batch replayed without error but left the deck equal to the one it was prepared on. This is
// an outcome of its own and not a failure.
struct Unchanged {};
using Rehearsed = std::variant<RehearsedBatch, Unchanged>;

Result<Rehearsed, BatchFailure> rehearse_batch(deck::DeckState& live, const PreparedBatch& batch,
                                               const BatchLimits& limits, const BatchHooks* hooks) {
  // A refusal carries a report and the version the batch was based on; a failure carries the
  // deck's own error. Both travel as a BatchFailure.
  auto refuse = [&](EditReport report) { return err(BatchFailure{Refusal{batch.baseVersion, std::move(report)}}); };
  auto fail = [](EditError e) { return err(BatchFailure{std::move(e)}); };

  // The state is encoded once, and the same bytes serve for the size limit, the copy and the
  // second copy in rehearse_adoption, so both copies start alike. A state of exactly the limit
  // still passes.
  const auto state = deck::deck_encode_state(live);
  if (state->size() > limits.stateBytes) {
    return refuse(EditReport::make(EditCode::LimitExceeded,
                                   "batches stage decks of at most " + std::to_string(limits.stateBytes) + " bytes"));
  }
  // This marks where the live deck stands before the replay, so that the update taken from the
  // copy later holds just what the batch added.
  const crdt::StateVector live_vector = crdt::store_state_vector(live.doc->store());
  auto copied = deck_copy_from_state(live, *state);
  if (!copied) return fail(std::move(copied).error());
  std::unique_ptr<deck::DeckState> copy = std::move(*copied);

  // The touched paragraphs' texts as prepared, before the batch: a field one no longer held then
  // is not the batch's to keep.
  std::vector<deck::FieldParagraph> notes;
  // These notes go in before the replay adds its own, because note_of returns the first match and
  // the text before the batch is the one that counts.
  for (const auto& step : batch.steps) {
    if (change_is_none(step.change) || !step.storyId || !step.touchesFields) continue;
    const auto place = slides_find_story(slide_refs_of(batch.snapshot), *step.storyId);
    if (!place) continue;
    for (const std::string& para : step.touchedParagraphs) {
      // Two steps that touch the same paragraph share one note.
      if (note_of(notes, *step.storyId, para)) continue;
      if (auto text = paragraph_text_of(*place->story, para)) notes.push_back({*step.storyId, para, *text, {}});
    }
  }
  if (hooks && hooks->beforeReplay) hooks->beforeReplay(*copy);
  if (auto done = batch_replay(*copy, batch, notes); !done) return fail(std::move(done).error());
  auto rebuilt = deck::package_from_meta(*copy->doc, qp::deck::deck_source(*copy));
  // A deck that cannot be rebuilt after the replay is put down to the batch, so it is a refusal
  // with a reason and not an error.
  if (!rebuilt) {
    return refuse(EditReport::make(EditCode::Unsupported,
                                   "the batch would leave the deck invalid: " + rebuilt.error().message()));
  }
  const deck::DeckSnapshot staged = std::move(rebuilt->snapshot);
  // Snapshots are compared, not edits: a step that changes a word and another that changes it back
  // end here, and no update is made.
  if (staged == batch.snapshot) return Rehearsed{Unchanged{}};
  if (auto report = batch_field_check(batch, slide_refs_of(staged), qp::deck::deck_source(live)->slides, notes)) {
    return refuse(std::move(*report));
  }

  // Taken only once the fields have passed, and measured from the live deck's vector, so its size
  // reflects the batch and not the whole deck.
  auto update = deck::deck_update_since(*copy->doc, live_vector);
  if (!update) return fail(std::move(update).error());
  if (update->bytes.size() > limits.updateBytes) {
    return refuse(EditReport::make(EditCode::LimitExceeded, "a batch's update may not exceed " +
                                                                std::to_string(limits.updateBytes) + " bytes"));
  }
  auto rehearsed = rehearse_adoption(live, *state, update->bytes, *copy, staged, hooks);
  if (!rehearsed) return fail(std::move(rehearsed).error());
  return Rehearsed{RehearsedBatch{std::move(copy), std::move(*update)}};
}

}  // namespace

DeckResult<std::unique_ptr<deck::DeckState>> deck_copy_from_state(deck::DeckState& live,
                                                                  std::string_view encoded_state) {
  auto doc = deck::deck_new_document(live.client_id, live.doc->options().max_pending_structs);
  if (!doc) return err(std::move(doc).error());
  auto hydrated = deck::deck_hydrate_from_update(**doc, encoded_state);
  if (!hydrated) return err(std::move(hydrated).error());
  // The copy starts from the live id counter, so ids made on it carry on from the live deck's own.
  auto copy = deck::DeckState::build(std::move(*doc), live.client_id, live.id_counter.load(), live.held_package, 0);
  // The limits are not among the arguments of build, so they are set afterwards, and only if the
  // build succeeded. An error is returned as it is.
  if (copy) (*copy)->parse_limits = live.parse_limits;
  return copy;
}

// For callers that need no encoded state of their own; rehearse_batch calls deck_copy_from_state
// directly to reuse its bytes.
DeckResult<std::unique_ptr<deck::DeckState>> deck_copy(deck::DeckState& live) {
  const auto state = deck::deck_encode_state(live);
  return deck_copy_from_state(live, *state);
}

DeckResult<BatchRun> batch_apply(deck::DeckState& deck, const EditRequest& request, const BatchLimits& limits,
                                 const BatchHooks* hooks, const BeforeAdopt& before_adopt) {
  auto prepared = batch_prepare(deck, request, limits);
  if (!prepared) return batch_run_of_failure(std::move(prepared).error());
  const PreparedBatch& batch = *prepared;
  if (!batch_has_changes(batch)) return batch_not_applied(batch);
  auto rehearsed = rehearse_batch(deck, batch, limits, hooks);
  if (!rehearsed) return batch_run_of_failure(std::move(rehearsed).error());
  auto* ready = std::get_if<RehearsedBatch>(&*rehearsed);
  // The rehearsal came out as Unchanged, so the live deck is left alone.
  if (ready == nullptr) return batch_not_applied(batch);

  if (before_adopt) before_adopt(deck);
  // The callback above may have changed the deck, so the opening, the change counter and the id
  // counter are compared with those noted in the batch only after it has run. A batch prepared at
  // change 7 is refused if the deck now stands at 8. The refusal gives the deck's present version,
  // not the batch's.
  if (deck.opening_seed != batch.openingId || deck.changes() != batch.changeCounter ||
      deck.id_counter.load() != batch.idCounter) {
    return BatchRun{refusal_value(Refusal{deck.version_token(),
                                          EditReport::make(EditCode::StaleVersion,
                                                           "the deck changed while the batch was staged")}),
                    false};
  }
  // The rehearsal started from a document of its own, and adoption goes ahead only when the live
  // one has nothing pending or held back.
  if (crdt::has_pending(*deck.doc) || !deck.held_updates.empty()) {
    return BatchRun{refusal_value(Refusal{deck.version_token(),
                                          EditReport::make(EditCode::Unsupported,
                                                           "the deck holds updates that are not integrated yet")}),
                    false};
  }
  // The live deck takes the rehearsed update instead of making the edits again, so it receives
  // what the checks passed. The copy's id counter comes with it, which keeps ids used by the batch
  // from being given out twice.
  auto adopted = deck::deck_apply_update_as_host(deck, ready->copy->id_counter.load(),
                                                 std::move(ready->update.decoded), batch_adoption_mode(request.history));
  if (!adopted) return err(std::move(adopted).error());
  return BatchRun{batch_result_value(batch_rebase_applied_ranges(batch, true, deck.version_token())), true};
}

// Goes the same way as batch_apply up to the end of the rehearsal and then stops, so the refusals
// met there show up here too, but nothing is adopted.
DeckResult<BatchRun> batch_validate(deck::DeckState& deck, const EditRequest& request, const BatchLimits& limits,
                                    const BatchHooks* hooks) {
  auto prepared = batch_prepare(deck, request, limits);
  if (!prepared) return batch_run_of_failure(std::move(prepared).error());
  bool would_apply = false;
  if (batch_has_changes(*prepared)) {
    auto rehearsed = rehearse_batch(deck, *prepared, limits, hooks);
    if (!rehearsed) return batch_run_of_failure(std::move(rehearsed).error());
    // A batch that replays to an equal deck is reported as one that would not apply.
    would_apply = std::holds_alternative<RehearsedBatch>(*rehearsed);
  }
  return BatchRun{batch_validation_value(*prepared, would_apply), false};
}

ProposalResult<RehearsedProposal> proposal_rehearse(deck::DeckState& deck, const std::vector<deck::SlideSnapshot>& slides,
                                                    const std::vector<ProposalEdit>& edits, bool check_fields) {
  auto fail = [](EditError e) { return err(ProposalFailure::from_edit(std::move(e))); };
  // The edits are resolved against the given slides first, so a bad one fails before the deck is
  // copied.
  if (auto resolved = proposal_edits_resolve(slides, edits); !resolved) return fail(std::move(resolved).error());
  auto copied = deck_copy(deck);
  if (!copied) return fail(std::move(copied).error());
  std::unique_ptr<deck::DeckState> copy = std::move(*copied);
  auto rehearsed = proposal_replay_whole(*copy, edits, check_fields);
  if (!rehearsed) return err(std::move(rehearsed).error());
  // The copy goes back with the snapshot because proposal_accept takes its update from it.
  return RehearsedProposal{std::move(copy), std::move(*rehearsed)};
}

// The rehearsal includes the field check, so a proposal that would lose a field is turned down
// before it is filed. The deck itself is not edited, and proposal_file is reached only when each
// earlier step has passed.
ProposalResult<Proposal> proposal_make(ProposalStore& store, deck::DeckState& deck, ProposalRequest request) {
  if (auto refused = proposal_request_check(store, request)) return err(std::move(*refused));
  auto base = proposal_whole_snapshot(deck);
  if (!base) return err(std::move(base).error());
  auto rehearsed = proposal_rehearse(deck, base->slides, request.edits, true);
  if (!rehearsed) return err(std::move(rehearsed).error());
  auto changes = proposal_changes_of(request.edits, *base, rehearsed->snapshot);
  if (!changes) return err(std::move(changes).error());
  return proposal_file(store, std::move(request), std::move(*changes), deck.changes(),
                       preview_deck_text(rehearsed->snapshot));
}

ProposalResult<std::string> proposal_preview_json(ProposalStore& store, deck::DeckState& deck, std::string_view id) {
  auto found = store.find_by_id(id);
  if (!found) return err(std::move(found).error());
  // The preview is cached under this version, so a change to the deck makes the next call stage it
  // again.
  const uint64_t version = deck.changes();
  auto hit = store.cached_preview(id, version);
  if (hit && hit->staged) return proposal_preview_view(hit->proposal, *hit->staged);
  // A cached preview without staged text is staged again but not counted here; only a plain miss
  // is.
  if (!hit) ++store.preview_stagings;
  // The old entry goes before the staging starts, so a failure below does not leave it behind.
  store.drop_preview(id);
  auto current = proposal_whole_snapshot(deck);
  if (!current) return err(std::move(current).error());
  // Fields are not checked for a preview, so a proposal can be shown here and still be refused by
  // proposal_accept.
  auto rehearsed = proposal_rehearse(deck, current->slides, found->edits, false);
  if (!rehearsed) return err(std::move(rehearsed).error());
  auto copy = proposal_as_previewed(std::move(*found), *current, rehearsed->snapshot);
  if (!copy) return err(std::move(copy).error());
  PreviewDeckText written = preview_deck_text(rehearsed->snapshot);
  // The view is written before the proposal and its text are moved into the store.
  std::string text = proposal_preview_view(*copy, written);
  store.put_preview(id, ProposalPreview{version, std::move(*copy), std::move(written)});
  return text;
}

ProposalResult<bool> proposal_accept(ProposalStore& store, deck::DeckState& deck, std::string_view id, bool force) {
  auto found = store.find_by_id(id);
  if (!found) return err(std::move(found).error());
  auto current = proposal_whole_snapshot(deck);
  if (!current) return err(std::move(current).error());
  auto stale = proposal_stale_targets(found->changes, *current);
  // Forcing skips only this refusal: the edits must still resolve and pass the rehearsal with its
  // field check.
  if (!force && !stale.empty()) return err(ProposalFailure::stale(std::move(stale)));
  auto rehearsed = proposal_rehearse(deck, current->slides, found->edits, true);
  if (!rehearsed) return err(std::move(rehearsed).error());
  // If the edits leave the deck equal, nothing is adopted, but the proposal still counts as
  // accepted and is removed; the result is then false.
  const bool changed = !(rehearsed->snapshot == *current);
  if (changed) {
    const crdt::StateVector live_vector = crdt::store_state_vector(deck.doc->store());
    auto update = deck::deck_update_since(*rehearsed->copy->doc, live_vector);
    if (!update) return err(ProposalFailure::from_edit(std::move(update).error()));
    // The counter is read before the copy is released, and the update no longer needs the copy
    // from here on.
    const uint64_t ids = rehearsed->copy->id_counter.load();
    rehearsed->copy.reset();
    auto adopted =
        deck::deck_apply_update_as_host(deck, ids, std::move(update->decoded), deck::HistoryMode::Proposal);
    if (!adopted) return err(ProposalFailure::from_edit(std::move(adopted).error()));
  }
  // Reached only after adoption succeeded or was not needed, so a proposal that failed stays in
  // the store and can be tried again.
  store.remove(id);
  return changed;
}

}  // namespace qp::requests::oracle
