// Batch preparation: the request's limits, its expected version and the deck's pending updates
// first (cheapest first), then every step against one snapshot, each tested for conflicts with
// the steps before it.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "base/quote.h"
#include "base/utf.h"
#include "deck/front/deck.h"
#include "requests/batch.h"
#include "requests/request_json.h"

namespace qp::requests {

namespace {

// The accepted values are matched exactly and with case, so "ctr" passes and "CTR" is refused. A
// step that gives no alignment is not looked up here: it asks for the alignment to be removed.
constexpr std::array<std::string_view, 7> kAlignments = {"l", "ctr", "r", "just", "justLow", "dist", "thaiDist"};

using StepResult = Result<PreparedStep, EditReport>;

EditReport limit(std::string message) { return EditReport::make(EditCode::LimitExceeded, std::move(message)); }

// Leaves the enclosing function with the check's report when the check fails. The expression is
// evaluated once, and the do/while keeps `check_` local and lets the macro stand as one statement.
// It fits only functions whose return type takes an EditReport as its error.
#define QP_REPORT_TRY(expr)                             \
  do {                                                  \
    auto check_ = (expr);                               \
    if (!check_) return err(std::move(check_).error()); \
  } while (0)

// Copies the ids into strings in span order, so that a prepared step owns the paragraph list that
// steps_conflict compares later.
std::vector<std::string> paragraph_ids(const std::vector<const ParagraphSpan*>& spans) {
  std::vector<std::string> ids;
  ids.reserve(spans.size());
  for (const auto* s : spans) ids.emplace_back(s->paragraphId);
  return ids;
}

// The order of the checks decides which refusal is reported: the target is resolved first, then
// the expected text is compared, and only then is the patch itself checked. A stale expectation is
// therefore reported ahead of a bad patch.
StepResult prepare_format(const deck::DeckSnapshot& snap, const std::vector<model::Slide>& slides, uint32_t index,
                          const FormatTextStep& step, const xml::ParseLimits& limits, ShapeFinder& finder) {
  auto range = target_resolve_story_range(snap, slides, step.target, &finder);
  if (!range) return err(std::move(range).error());
  const EditTarget target = EditTarget::from(step.target);
  QP_REPORT_TRY(text_guard_check(step.expect, resolved_range_text(*range), target));
  auto values = run_format_check(step.patch);
  if (!values) return err(edit_error_report(values.error(), &target));
  auto fits = deck::deck_check_attribute_fits(limits, "font family", step.patch.fontFamily.value_or(""));
  if (!fits) return err(edit_error_report(fits.error(), &target));
  const auto touched = projection_paragraphs_touching(*range);
  auto change = format_step_plan(*range, touched, step.patch, target);
  if (!change) return err(std::move(change).error());
  // An empty range is recorded as a point, which ranges_overlap treats differently from a span:
  // 5..5 becomes a point at 5, while 5..8 becomes a span. The paragraphs are passed too, with the
  // whole-paragraph flag off, so they matter only against a step that has the flag on.
  const uint32_t s = range->start, e = range->end;
  return prepared_step_for_story(index, *range, {TouchedRange{s == e, s, e}}, paragraph_ids(touched), false,
                                 std::move(*change), ReportedRange::Resolved);
}

// Alignment belongs to whole paragraphs, so the step records no touched ranges and sets the
// whole-paragraph flag. Two steps on separate words of one paragraph then still conflict, through
// the shared paragraph id.
StepResult prepare_alignment(const deck::DeckSnapshot& snap, const std::vector<model::Slide>& slides,
                             uint32_t index, const SetParagraphAlignmentStep& step, ShapeFinder& finder) {
  auto range = target_resolve_story_range(snap, slides, step.target, &finder);
  if (!range) return err(std::move(range).error());
  const EditTarget target = EditTarget::from(step.target);
  QP_REPORT_TRY(text_guard_check(step.expect, resolved_range_text(*range), target));
  const auto& wanted = step.alignment.value;
  if (wanted && std::find(kAlignments.begin(), kAlignments.end(), *wanted) == kAlignments.end()) {
    return err(edit_error_report(
        deck::EditError::invalid_text("unrecognized paragraph alignment " + quote_identifier(*wanted)), &target));
  }
  const auto touched = projection_paragraphs_touching(*range);
  bool changes = false;
  for (const auto* span : touched) {
    // One differing paragraph is enough. With "ctr" wanted, paragraphs holding "ctr" and nothing
    // need a change because of the second; with no alignment wanted, a paragraph that has one set
    // needs a change.
    if (wanted ? span->alignment != wanted : span->alignment.has_value()) changes = true;
  }
  StepChange change;
  // Without a difference the change stays empty, but the step is still returned with its
  // paragraphs, so it takes part in the conflict tests like any other step.
  if (changes) change = deck::SetParagraphAlignmentEdit{range->projection.story->id, range->start, range->end, wanted};
  return prepared_step_for_story(index, *range, {}, paragraph_ids(touched), true, std::move(change),
                                 ReportedRange::Resolved);
}

// Notes are replaced as a whole, so the expected text is compared with the entire current notes.
// The step carries no shape id; aspect_key uses the slide id for this aspect instead.
StepResult prepare_notes(const deck::DeckSnapshot& snap, uint32_t index, const SetSlideNotesStep& step) {
  const EditTarget target{step.target};
  auto slide = edit_find_slide_by_id(snap.slides, step.target.slideId, &target);
  if (!slide) return err(std::move(slide).error());
  QP_REPORT_TRY(text_guard_check(step.expect, (*slide)->notes, target));
  auto chars = deck::text_check_xml_chars(step.text);
  if (!chars) return err(edit_error_report(chars.error(), &target));
  StepChange change;
  // Equal text leaves the change empty, which batch_has_changes counts as nothing to do. The
  // character check above has run by then, so bad text is refused in either case.
  if (step.text != (*slide)->notes) change = deck::SetSlideNotesEdit{step.target.slideId, step.text};
  return prepared_step_for_slide(index, target, step.target.slideId, std::nullopt, Aspect::Notes, std::move(change));
}

// The shared start of the three shape steps: the shape resolved, at the top of its slide.
Result<ResolvedShape, EditReport> top_level_shape(const deck::DeckSnapshot& snap, const ShapeTarget& shape,
                                                  const EditTarget& target, ShapeFinder& finder) {
  auto resolved = target_resolve_shape(snap, shape, &target, &finder);
  if (!resolved) return err(std::move(resolved).error());
  if (!resolved->topLevel) {
    return err(EditReport::make(EditCode::Unsupported,
                                "geometry, fill and outline steps address shapes at the top of a slide", &target));
  }
  return *resolved;
}

// The fill and stroke steps call this after comparing the expected value, so a mismatch is
// reported before an unsupported kind. The rectangle step does not call it and accepts top-level
// shapes of other kinds.
Check require_preset(const deck::ShapeSnapshot& shape, const EditTarget& target) {
  if (shape.kind == deck::ShapeKind::Shape) return Unit{};
  return err(EditReport::make(EditCode::Unsupported, "only preset shapes support shape styling", &target));
}

StepResult prepare_rect(const deck::DeckSnapshot& snap, uint32_t index, const SetShapeRectStep& step,
                        ShapeFinder& finder) {
  const EditTarget target{step.target};
  auto resolved = top_level_shape(snap, step.target, target, finder);
  if (!resolved) return err(std::move(resolved).error());
  const deck::ShapeSnapshot& shape = *resolved->shape;
  const ShapeRect current{shape.x, shape.y, shape.width, shape.height};
  // The comparison is exact on all of the rectangle, with no tolerance. Without an expectation the
  // step goes on whatever the current rectangle is.
  if (step.expect && step.expect->rect != current) {
    return err(EditReport::make(EditCode::ContentMismatch,
                                "the shape's rectangle is " + shape_rect_debug_text(current) + ", not the expected " +
                                    shape_rect_debug_text(step.expect->rect),
                                &target));
  }
  // The size is checked even when the wanted rectangle equals the current one, so a step that
  // would change nothing can still be refused here.
  auto size = deck::deck_check_shape_size(step.rect);
  if (!size) return err(edit_error_report(size.error(), &target));
  StepChange change;
  if (step.rect != current) change = deck::SetShapeRectEdit{step.target.slideId, shape.id, step.rect};
  return prepared_step_for_slide(index, target, step.target.slideId, shape.id, Aspect::Rect, std::move(change));
}

StepResult prepare_fill(const deck::DeckSnapshot& snap, uint32_t index, const SetShapeFillStep& step,
                        ShapeFinder& finder) {
  const EditTarget target{step.target};
  auto resolved = top_level_shape(snap, step.target, target, finder);
  if (!resolved) return err(std::move(resolved).error());
  const deck::ShapeSnapshot& shape = *resolved->shape;
  if (step.expect && step.expect->fill.value != shape.fill) {
    return err(EditReport::make(EditCode::ContentMismatch, "the shape's fill differs from the expected fill", &target));
  }
  QP_REPORT_TRY(require_preset(shape, target));
  // The colour is first turned into the fill it would produce, since the snapshot holds fills and
  // not colours. That fill serves only for the comparison below; the edit carries the colour as
  // requested.
  auto fill = deck::deck_solid_fill_from_color(step.color.value);
  if (!fill) return err(edit_error_report(fill.error(), &target));
  StepChange change;
  // A shape without a fill has nothing to compare, so it always gets a change. Only an existing
  // fill equal to the new one leaves the step empty.
  if (!(shape.fill && *shape.fill == *fill)) change = deck::SetShapeFillEdit{step.target.slideId, shape.id, step.color.value};
  return prepared_step_for_slide(index, target, step.target.slideId, shape.id, Aspect::Fill, std::move(change));
}

StepResult prepare_stroke(const deck::DeckSnapshot& snap, uint32_t index, const SetShapeStrokeStep& step,
                          ShapeFinder& finder) {
  const EditTarget target{step.target};
  auto resolved = top_level_shape(snap, step.target, target, finder);
  if (!resolved) return err(std::move(resolved).error());
  const deck::ShapeSnapshot& shape = *resolved->shape;
  if (step.expect && step.expect->outline.value != shape.outline) {
    return err(
        EditReport::make(EditCode::ContentMismatch, "the shape's outline differs from the expected outline", &target));
  }
  QP_REPORT_TRY(require_preset(shape, target));
  // The new outline is worked out from the current one together with the stroke, then compared as
  // a whole with the current one. The edit itself carries only the requested stroke.
  auto outline = deck::shape_outline_from_stroke(shape.outline.get(), step.stroke);
  if (!outline) return err(edit_error_report(outline.error(), &target));
  StepChange change;
  if (!(shape.outline && *shape.outline == *outline)) {
    change = deck::SetShapeStrokeEdit{step.target.slideId, shape.id, step.stroke};
  }
  return prepared_step_for_slide(index, target, step.target.slideId, shape.id, Aspect::Stroke, std::move(change));
}

// The step prepared into `out`, a fresh step kept in the batch: text steps are made there in
// place, the others are moved in.
Check prepare_step(PreparedStep& out, const deck::DeckSnapshot& snap, const std::vector<model::Slide>& slides,
                   uint32_t index, const EditStep& step, const xml::ParseLimits& limits, ShapeFinder& finder) {
  // Adapts the functions that return a finished step to this function's contract: a refusal is
  // passed on and `out` stays as it was, while a success is moved into `out`.
  const auto placed = [&](StepResult prepared) -> Check {
    if (!prepared) return err(std::move(prepared).error());
    out = std::move(*prepared);
    return Unit{};
  };
  return std::visit(
      [&](const auto& s) -> Check {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, InsertTextStep>) {
          return text_step_prepare_into(out, snap, slides, index, s.target, s.expect, InsertOp{s.text, s.at}, &finder);
        } else if constexpr (std::is_same_v<S, ReplaceTextStep>) {
          return text_step_prepare_into(out, snap, slides, index, s.target, s.expect, ReplaceOp{s.text}, &finder);
        } else if constexpr (std::is_same_v<S, DeleteTextStep>) {
          return text_step_prepare_into(out, snap, slides, index, s.target, s.expect, DeleteOp{}, &finder);
        } else if constexpr (std::is_same_v<S, FormatTextStep>) {
          return placed(prepare_format(snap, slides, index, s, limits, finder));
        } else if constexpr (std::is_same_v<S, SetParagraphAlignmentStep>) {
          return placed(prepare_alignment(snap, slides, index, s, finder));
        } else if constexpr (std::is_same_v<S, SetSlideNotesStep>) {
          return placed(prepare_notes(snap, index, s));
        } else if constexpr (std::is_same_v<S, SetShapeRectStep>) {
          return placed(prepare_rect(snap, index, s, finder));
        } else if constexpr (std::is_same_v<S, SetShapeFillStep>) {
          return placed(prepare_fill(snap, index, s, finder));
        } else {
          // The last branch takes whatever the tests above did not match. A new kind of step needs
          // its own branch before this one, or it is handed to the stroke function.
          return placed(prepare_stroke(snap, index, s, finder));
        }
      },
      step.value);
}

// Spans are half-open against each other but closed against a point. Spans 2..5 and 5..8 do not
// overlap, since 5 < 5 fails; a point at 5 overlaps both, because text put at a span's edge would
// make the result depend on the order of the steps. Two points overlap only at the same offset.
bool ranges_overlap(const TouchedRange& a, const TouchedRange& b) {
  if (a.point && b.point) return a.start == b.start;
  if (a.point) return b.start <= a.start && a.start <= b.end;
  if (b.point) return a.start <= b.start && b.start <= a.end;
  return a.start < b.end && b.start < a.end;
}

// Callers must rule out Aspect::None first: for aspects other than Notes the shape id is read
// without a test. The result refers into the step, so it is valid only while the step stays in
// place.
const std::string& aspect_key(const PreparedStep& s) { return s.aspect == Aspect::Notes ? s.slideId : s.shapeId->str(); }

// Steps with an aspect conflict only on the same aspect of the same slide or shape, so a rectangle
// step and a fill step on one shape can share a batch. Text steps must share a story, and then
// meet in a paragraph or a range.
bool steps_conflict(const PreparedStep& p, const PreparedStep& c) {
  if (p.aspect != Aspect::None) return p.aspect == c.aspect && aspect_key(p) == aspect_key(c);
  if (!p.storyId || !c.storyId || *p.storyId != *c.storyId) return false;
  // One whole-paragraph step is enough to compare by paragraph. Formatting 0..3 and aligning 6..9
  // conflict if both lie in one paragraph, though their offsets are apart.
  if (p.wholeParagraphs || c.wholeParagraphs) {
    for (const auto& a : p.touchedParagraphs) {
      if (std::find(c.touchedParagraphs.begin(), c.touchedParagraphs.end(), a) != c.touchedParagraphs.end()) return true;
    }
  }
  // A step that recorded no ranges, such as an alignment, finds nothing here; for it the paragraph
  // test above decides alone.
  for (const auto& a : p.touched) {
    for (const auto& b : c.touched) {
      if (ranges_overlap(a, b)) return true;
    }
  }
  return false;
}

// The group of steps a step can conflict with (steps_conflict): its story, or the slide or shape
// of its aspect; none for a step that conflicts with no other.
std::optional<std::string_view> conflict_key(const PreparedStep& s) {
  // The aspect is not part of the key, so different aspects of one shape land in the same group.
  // That only widens the set of candidates, as steps_conflict still compares the aspects.
  if (s.aspect != Aspect::None) return std::string_view(aspect_key(s));
  if (s.storyId) return std::string_view(*s.storyId);
  return std::nullopt;
}

// Counts the new text in full: text that a replacement removes is not subtracted, and notes count
// even if they equal the current ones. The unit is UTF-16, so a character outside the Basic
// Multilingual Plane counts as 2.
uint64_t inserted_units(const EditStep& step) {
  return std::visit(
      [](const auto& s) -> uint64_t {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, InsertTextStep> || std::is_same_v<S, ReplaceTextStep> ||
                      std::is_same_v<S, SetSlideNotesStep>) {
          return utf16_length(s.text);
        } else {
          return 0;
        }
      },
      step.value);
}

#undef QP_REPORT_TRY

}  // namespace

// False also for a batch without steps, and for one whose steps all ask for what the deck already
// holds.
bool batch_has_changes(const PreparedBatch& batch) {
  return std::any_of(batch.steps.begin(), batch.steps.end(),
                     [](const PreparedStep& s) { return !change_is_none(s.change); });
}

namespace {

// Returns a reference into the step, not a copy. A text target is either a range, which names its
// slide itself, or a search, whose slide comes from the scope it searches within.
const std::string& step_slide_id(const EditStep& step) {
  return std::visit(
      [](const auto& s) -> const std::string& {
        const auto& t = s.target;
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, TextTarget>) {
          if (const auto* r = std::get_if<TextRange>(&t.value)) return r->slideId;
          return std::get<SearchTarget>(t.value).within.slideId;
        } else {
          return t.slideId;
        }
      },
      step.value);
}

// The slides that the steps name, in deck order, each read as the whole snapshot reads it; the
// slide size and comments are left out (no step reads or changes them).
deck::DeckResult<deck::DeckSnapshot> named_slides_snapshot(deck::DeckState& deck, const EditRequest& request) {
  // The set holds views into the request's steps, so the request must outlive this function's
  // work. Several steps on one slide collapse into one entry.
  std::unordered_set<std::string_view> named;
  for (const auto& step : request.steps) named.insert(step_slide_id(step));
  // Outside a transaction, the named slides come from those the deck keeps between changes.
  if (auto kept = deck::deck_kept_slides_in_order(deck, std::vector<std::string>(named.begin(), named.end()))) {
    // Two layers are opened here: an empty outer value means that no kept slides are on offer and
    // the walk below is used, while an inner error is a real failure and is returned.
    if (!*kept) return err(std::move(kept->error()));
    deck::DeckSnapshot out;
    out.slides = std::move(**kept);
    return out;
  }
  deck::DeckSnapshot out;
  std::unordered_set<std::string_view> seen;
  // The walk's callback can only answer whether to go on, so a failed slide read is stored here,
  // the walk is stopped, and the error is returned afterwards.
  std::optional<deck::EditError> failed;
  // The walk ends once every named slide is read: later entries could only repeat one.
  QP_DECK_TRY(walked, deck::deck_visit_slide_order(deck, [&](const std::string& id) {
    auto it = named.find(id);
    // The view put into `seen` is the one from `named`, which points into the request; a view of
    // `id` could dangle once the callback returns. Slides not named, and repeats, are passed over
    // and the walk goes on.
    if (it == named.end() || !seen.insert(*it).second) return true;
    auto slide = deck::deck_read_slide_snapshot(deck, id);
    if (!slide) {
      failed = std::move(slide).error();
      return false;
    }
    out.slides.push_back(std::move(*slide));
    // With two slides named, the first read gives 1 < 2 and the walk continues; the second gives 2
    // < 2 and it stops.
    return seen.size() < named.size();
  }));
  if (failed) return err(std::move(*failed));
  // A named slide that the deck's order does not list is simply absent from the result. The step
  // that names it is then refused in preparation, which makes batch_prepare start again on the
  // whole snapshot.
  return out;
}

}  // namespace

// Makes no edits: it only reads the deck and returns the steps ready for staging. The Named scope
// may call this function once more with Whole, and Whole never does so, so the recursion is at
// most one level deep.
Result<PreparedBatch, BatchFailure> batch_prepare(deck::DeckState& deck, const EditRequest& request,
                                                  const BatchLimits& limits, SnapshotScope scope) {
  PreparedBatch batch;
  const deck::DeckCounters counters = deck::deck_counters(deck);
  batch.openingId = counters.openingSeed;
  batch.changeCounter = counters.changes;
  batch.idCounter = counters.idCounter;
  batch.source = request.source;
  // The token is built before any check because each refusal made through `refuse` carries it,
  // including the refusal for a stale version.
  batch.baseVersion = deck::deck_format_version_token(batch.openingId, batch.changeCounter);
  auto refuse = [&](EditReport report) { return err(BatchFailure{Refusal{batch.baseVersion, std::move(report)}}); };

  if (request.steps.size() > limits.maxSteps) {
    return refuse(limit("a batch holds at most " + std::to_string(limits.maxSteps) + " steps"));
  }
  // The compact form fits the budget exactly when its whole length does (a write only fails
  // once the bytes written so far pass the budget), so it is counted, not written; and not even
  // counted where a bound of it fits.
  const auto bound = edit_request_length_bound(request);
  // With a limit of 1000, a bound of 900 passes at once. A bound of 1200 proves nothing, so the
  // exact length is counted: 950 passes and 1001 is refused.
  if (!(bound && *bound <= limits.requestBytes) && edit_request_compact_length(request) > limits.requestBytes) {
    return refuse(limit("a request holds at most " + std::to_string(limits.requestBytes) + " bytes of JSON"));
  }
  uint64_t units = 0;
  for (const auto& step : request.steps) units += inserted_units(step);
  // The limit applies to the sum over the batch, not to each step, and a total equal to the limit
  // passes.
  if (units > limits.insertedUnits) {
    return refuse(limit("a batch inserts at most " + std::to_string(limits.insertedUnits) + " UTF-16 units"));
  }
  if (request.expectVersion != batch.baseVersion) {
    return refuse(EditReport::make(EditCode::StaleVersion, "the deck changed since the expected version was read"));
  }
  if (deck::deck_holds_waiting_updates(deck)) {
    return refuse(EditReport::make(EditCode::Unsupported, "the deck holds updates that are not integrated yet"));
  }
  auto snap = scope == SnapshotScope::Whole ? deck::deck_snapshot(deck)
                                            : named_slides_snapshot(deck, request);
  if (!snap) {
    // A failure while reading only the named slides is not reported as it stands; the whole read
    // is tried, and its outcome is the one returned.
    if (scope == SnapshotScope::Named) return batch_prepare(deck, request, limits, SnapshotScope::Whole);
    return err(BatchFailure{std::move(snap).error()});
  }
  // The snapshot is moved to its final place before any step is prepared, so that the steps are
  // resolved against the copy that the batch keeps.
  batch.snapshot = std::move(*snap);

  const auto& slides = deck::deck_package(deck).slides;
  // Room for every step at once: the conflict groups below view the ids of the steps in place.
  batch.steps.reserve(request.steps.size());
  // One finder serves all steps of the batch, which fits because they are resolved against the
  // same snapshot.
  ShapeFinder finder;
  // The earlier steps that may conflict with a step, in request order: a story step conflicts
  // only with steps of its story, a slide or shape step only with steps of the same aspect of
  // its slide or shape, so each step is tested against its own group alone.
  // Each group is a chain through `next_in_group`, from its first step to its last.
  constexpr uint32_t kEnd = UINT32_MAX;
  // The pair holds the first and last step index of a group. The keys are views of ids inside
  // batch.steps, so that vector must not reallocate while the map is in use.
  std::unordered_map<std::string_view, std::pair<uint32_t, uint32_t>, IdHash> groups;
  groups.reserve(request.steps.size());
  // Runs parallel to batch.steps: entry i is the next step in the group of step i, or kEnd.
  std::vector<uint32_t> next_in_group;
  next_in_group.reserve(request.steps.size());
  bool grouped_again = false;
  for (size_t k = 0; k < request.steps.size(); ++k) {
    const auto index = static_cast<uint32_t>(k);
    // Made in its place among the batch's steps (the room reserved above keeps it there).
    PreparedStep& made = batch.steps.emplace_back();
    auto prepared =
        prepare_step(made, batch.snapshot, slides, index, request.steps[k], deck::deck_parse_limits(deck), finder);
    if (!prepared) {
      // A refusal may name what other slides hold: the whole snapshot tells.
      if (scope == SnapshotScope::Named) return batch_prepare(deck, request, limits, SnapshotScope::Whole);
      EditReport report = std::move(prepared).error();
      // The preparing functions do not set the step index in the reports they make, so it is added
      // here for all of them.
      report.stepIndex = index;
      return refuse(std::move(report));
    }
    const std::optional<std::string_view> key = conflict_key(made);
    uint32_t first = kEnd;
    if (key) {
      if (auto it = groups.find(*key); it != groups.end()) first = it->second.first;
    }
    // The chain runs from the group's first step, so the earliest conflicting step is the one
    // named. If steps 0 and 2 both conflict with step 3, the report names step 0.
    for (uint32_t e = first; e != kEnd; e = next_in_group[e]) {
      const PreparedStep& earlier = batch.steps[e];
      if (!steps_conflict(earlier, made)) continue;
      EditReport report = EditReport::make(
          EditCode::OverlappingSteps,
          "step " + std::to_string(index) + " conflicts with step " + std::to_string(earlier.stepIndex),
          &made.target);
      report.stepIndex = index;
      report.conflictingStepIndex = earlier.stepIndex;
      return refuse(std::move(report));
    }
    const auto placed = static_cast<uint32_t>(batch.steps.size() - 1);
    // Added for steps without a key too; skipping them would shift the indices against
    // batch.steps.
    next_in_group.push_back(kEnd);
    if (key) {
      // For steps 0, 1 and 4 of one story the pair goes from (0, 0) to (0, 1) to (0, 4), with
      // links 0 to 1 and 1 to 4. Keeping the last index makes appending a constant-time step.
      auto [it, fresh] = groups.try_emplace(*conflict_key(batch.steps.back()), placed, placed);
      if (!fresh) {
        // Set for shape and slide groups as well, so a rectangle and a fill on one shape also
        // clear storiesStepOnce. True is thus a proof that no story repeats, while false only
        // means it was not shown.
        grouped_again = true;
        next_in_group[it->second.second] = placed;
        it->second.second = placed;
      }
    }
  }
  // Each story step is grouped by its story: where no group took a second step, no story has two.
  batch.storiesStepOnce = !grouped_again;
  return batch;
}

}  // namespace qp::requests
