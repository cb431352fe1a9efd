// Batch results: receipts rebased past the whole batch, the JSON values of an applied,
// unchanged or validated batch and of a refusal, and the runs that stage and adopt a batch.
#include <algorithm>
#include <iterator>
#include <string_view>
#include <variant>

#include "base/utf.h"
#include "json/value_writer.h"
#include "requests/batch.h"
#include "requests/request_guard.h"
#include "requests/targets_json.h"

namespace qp::requests {

namespace {

using json::JsonValue;

JsonValue text_array(const std::vector<std::string>& items) {
  JsonValue a = JsonValue::make_array();
  a.items.reserve(items.size());
  for (const auto& s : items) a.items.push_back(JsonValue::make_string(s));
  return a;
}

// An id named by a step: a view of it, and the step's own string it views where the batch is
// done with (else none).
struct NamedId {
  std::string_view id;
  std::string* owner;
};

// The ids sorted, each once (one string for each id however many steps name it). With `take`,
// each string is moved from one step naming it, which the batch no longer needs; else copied.
std::vector<std::string> sorted_unique(std::vector<NamedId> v, bool take) {
  const auto same = [](const NamedId& a, const NamedId& b) { return a.id == b.id; };
  // The steps of one slide or story mostly follow one another: their repeats go before the sort.
  v.erase(std::unique(v.begin(), v.end(), same), v.end());
  std::sort(v.begin(), v.end(), [](const NamedId& a, const NamedId& b) { return a.id < b.id; });
  v.erase(std::unique(v.begin(), v.end(), same), v.end());
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const NamedId& n : v) {
    if (take) {
      out.push_back(std::move(*n.owner));
    } else {
      out.emplace_back(n.id);
    }
  }
  return out;
}

// The text deltas of a batch's applied steps, by story and position, each with the sum of its
// story's deltas up to and including it: a shift is one search, however many steps the batch has.
// The stories are ordered by a hash of their ids first, so that telling two stories apart
// rarely compares their ids (which share long prefixes); only the order of one story's entries
// matters to a shift.
class StoryShifts {
 public:
  void add(std::string_view story, uint32_t position, int64_t delta) {
    entries_.push_back(Entry{Key{std::hash<std::string_view>{}(story), story}, position, delta, 0});
  }
  void finish() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.story != b.story ? a.story < b.story : a.position < b.position;
    });
    for (size_t k = 0; k < entries_.size(); ++k) {
      const bool same = k > 0 && entries_[k - 1].story == entries_[k].story;
      entries_[k].upto = (same ? entries_[k - 1].upto : 0) + entries_[k].delta;
    }
  }
  // `x` moved by the deltas of the story's steps placed before it, never below 0.
  uint32_t shift(uint32_t x, std::string_view story) const {
    if (entries_.empty()) return x;
    const Key key{std::hash<std::string_view>{}(story), story};
    auto at = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(key, x),
                               [](const Entry& e, const std::pair<Key, uint32_t>& k) {
                                 return e.story != k.first ? e.story < k.first : e.position < k.second;
                               });
    int64_t d = 0;
    if (at != entries_.begin() && std::prev(at)->story == key) d = std::prev(at)->upto;
    return static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(x) + d));
  }

 private:
  struct Key {
    size_t hash;
    std::string_view id;
    bool operator==(const Key& o) const { return hash == o.hash && id == o.id; }
    bool operator<(const Key& o) const { return hash != o.hash ? hash < o.hash : id < o.id; }
  };
  struct Entry {
    Key story;
    uint32_t position;
    int64_t delta;
    int64_t upto;
  };
  std::vector<Entry> entries_;
};

}  // namespace

deck::HistoryMode batch_adoption_mode(EditHistory history) {
  return history == EditHistory::None ? deck::HistoryMode::None : deck::HistoryMode::Separate;
}

std::optional<std::pair<uint32_t, int64_t>> prepared_step_text_delta(const PreparedStep& step) {
  if (!step.change) return std::nullopt;
  return std::visit(
      [](const auto& c) -> std::optional<std::pair<uint32_t, int64_t>> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, deck::InsertTextEdit>) {
          return std::pair<uint32_t, int64_t>{c.at, static_cast<int64_t>(utf16_length(c.text))};
        } else if constexpr (std::is_same_v<C, deck::ReplaceTextEdit>) {
          return std::pair<uint32_t, int64_t>{
              c.start, static_cast<int64_t>(utf16_length(c.text)) - (int64_t{c.end} - c.start)};
        } else if constexpr (std::is_same_v<C, deck::DeleteTextEdit>) {
          return std::pair<uint32_t, int64_t>{c.start, -(int64_t{c.end} - c.start)};
        } else {
          return std::nullopt;
        }
      },
      *step.change);
}

namespace {

// `Batch` is a PreparedBatch, const or not: from one that is not, the base version and the
// targets are moved (the ids the shifts look at stay where they are).
template <class Batch>
BatchOutcome rebase_applied_ranges(Batch& batch, bool applied, std::string version) {
  constexpr bool kTake = !std::is_const_v<Batch>;
  auto taken = [](auto& v) -> std::decay_t<decltype(v)> {
    if constexpr (kTake) {
      return std::move(v);
    } else {
      return v;
    }
  };
  BatchOutcome out;
  out.baseVersion = taken(batch.baseVersion);
  out.version = std::move(version);
  out.applied = applied;
  out.source = batch.source;
  StoryShifts shifts;
  // Views of the steps' own ids; with kTake the ids are moved out once the shifts are done.
  std::vector<NamedId> slides, stories;
  auto owner = [](auto& id) -> std::string* {
    if constexpr (kTake) {
      return &id;
    } else {
      return nullptr;
    }
  };
  // A story's only step moves its own range by nothing: a step's delta counts for the steps of
  // its story placed after it.
  if (applied && !batch.storiesStepOnce) {
    for (const auto& s : batch.steps) {
      if (!s.storyId) continue;
      if (auto delta = prepared_step_text_delta(s)) shifts.add(*s.storyId, delta->first, delta->second);
    }
  }
  shifts.finish();
  out.steps.reserve(batch.steps.size());
  if (applied) {
    slides.reserve(batch.steps.size());
    stories.reserve(batch.steps.size());
  }
  for (auto& s : batch.steps) {
    const bool changed = applied && !change_is_none(s.change);
    if (changed) {
      slides.push_back(NamedId{s.slideId, owner(s.slideId)});
      if (s.storyId) stories.push_back(NamedId{*s.storyId, owner(*s.storyId)});
    }
    StepOutcome o{taken(s.target), s.stepIndex, changed};
    auto* range = std::get_if<TextRange>(&o.target.value);
    if (range != nullptr && s.storyId) {
      if (s.reported == ReportedRange::StartLength) {
        range->start = shifts.shift(s.reportedStart, *s.storyId);
        range->end = range->start + s.reportedLength;
      } else if (s.reported == ReportedRange::Resolved) {
        range->start = shifts.shift(range->start, *s.storyId);
        range->end = shifts.shift(range->end, *s.storyId);
      }
    }
    out.steps.push_back(std::move(o));
  }
  out.changedSlides = sorted_unique(std::move(slides), kTake);
  out.changedStories = sorted_unique(std::move(stories), kTake);
  return out;
}

}  // namespace

BatchOutcome batch_rebase_applied_ranges(const PreparedBatch& batch, bool applied, std::string version) {
  return rebase_applied_ranges(batch, applied, std::move(version));
}

BatchOutcome batch_rebase_applied_ranges(PreparedBatch&& batch, bool applied, std::string version) {
  return rebase_applied_ranges(batch, applied, std::move(version));
}

// The members of each object go in ascending key order, the order the result is printed in, so
// that printing it sorts nothing.
JsonValue batch_result_value(const BatchOutcome& outcome) {
  JsonValue receipts = JsonValue::make_array();
  receipts.items.reserve(outcome.steps.size());
  for (const auto& s : outcome.steps) {
    JsonValue r = JsonValue::make_object();
    add_member(r, "changed", JsonValue::make_bool(s.changed));
    add_member(r, "stepIndex", JsonValue::make_u64(s.stepIndex));
    add_member(r, "target", edit_target_value(s.target));
    receipts.items.push_back(std::move(r));
  }
  JsonValue o = JsonValue::make_object();
  o.members.reserve(8);
  add_member(o, "applied", JsonValue::make_bool(outcome.applied));
  add_member(o, "baseVersion", JsonValue::make_string(outcome.baseVersion));
  add_member(o, "changedSlides", text_array(outcome.changedSlides));
  add_member(o, "changedStories", text_array(outcome.changedStories));
  add_member(o, "ok", JsonValue::make_bool(true));
  add_member(o, "receipts", std::move(receipts));
  add_member(o, "source", JsonValue::make_string(outcome.source == EditSource::Agent ? "agent" : "host"));
  add_member(o, "version", JsonValue::make_string(outcome.version));
  return o;
}

std::string batch_result_text(const BatchOutcome& outcome) {
  // Room for the whole text at once: the fixed members, the ids and a receipt per step.
  size_t room = 160 + outcome.baseVersion.size() + outcome.version.size();
  for (const auto& id : outcome.changedSlides) room += id.size() + 3;
  for (const auto& id : outcome.changedStories) room += id.size() + 3;
  room += outcome.steps.size() * 224;
  std::string out;
  out.reserve(room);
  // Keys and punctuation go straight into the text; strings, booleans and numbers through the
  // writer, which puts them into the same text.
  json::StringSink sink{&out};
  json::JsonWriter<json::StringSink> w(sink);
  auto strings = [&](const std::vector<std::string>& items) {
    out += '[';
    for (size_t k = 0; k < items.size(); ++k) {
      if (k > 0) out += ',';
      json_string_write(w, items[k]);
    }
    out += ']';
  };
  out += "{\"applied\":", w.boolean(outcome.applied);
  out += ",\"baseVersion\":", w.string(outcome.baseVersion);
  out += ",\"changedSlides\":", strings(outcome.changedSlides);
  out += ",\"changedStories\":", strings(outcome.changedStories);
  out += ",\"ok\":true,\"receipts\":[";
  for (size_t k = 0; k < outcome.steps.size(); ++k) {
    const StepOutcome& s = outcome.steps[k];
    out += k > 0 ? ",{\"changed\":" : "{\"changed\":", w.boolean(s.changed);
    out += ",\"stepIndex\":", w.u64(s.stepIndex);
    out += ",\"target\":", edit_target_write_sorted(w, s.target);
    out += '}';
  }
  out += "],\"source\":", w.string(outcome.source == EditSource::Agent ? "agent" : "host");
  out += ",\"version\":", w.string(outcome.version);
  out += '}';
  return out;
}

JsonValue batch_validation_value(const PreparedBatch& batch, bool would_apply) {
  JsonValue previews = JsonValue::make_array();
  previews.items.reserve(batch.steps.size());
  for (const auto& s : batch.steps) {
    JsonValue p = JsonValue::make_object();
    add_member(p, "stepIndex", JsonValue::make_u64(s.stepIndex));
    add_member(p, "target", edit_target_value(s.target));
    add_member(p, "wouldChange", JsonValue::make_bool(would_apply && !change_is_none(s.change)));
    previews.items.push_back(std::move(p));
  }
  JsonValue o = JsonValue::make_object();
  add_member(o, "baseVersion", JsonValue::make_string(batch.baseVersion));
  add_member(o, "ok", JsonValue::make_bool(true));
  add_member(o, "previews", std::move(previews));
  add_member(o, "wouldApply", JsonValue::make_bool(would_apply));
  return o;
}

JsonValue refusal_value(const Refusal& refusal) { return edit_report_refusal_value(refusal.version, refusal.report); }

deck::DeckResult<BatchRun> batch_run_of_failure(BatchFailure&& failure) {
  if (auto* r = std::get_if<Refusal>(&failure)) return BatchRun{refusal_value(*r), false};
  return err(std::get<deck::EditError>(std::move(failure)));
}

BatchRun batch_not_applied(const PreparedBatch& batch) {
  return BatchRun{batch_result_value(batch_rebase_applied_ranges(batch, false, batch.baseVersion)), false};
}

namespace {

// Prepares over the named slides and stages the batch. Returns the run when it ends before
// adoption (refusal, failure, or nothing to adopt), else the open change, with
// the proof's reads of the named slides in `reads`.
deck::DeckResult<std::variant<BatchRun, deck::StagedChange>> stage_batch(deck::DeckState& deck,
                                                                       const EditRequest& request,
                                                                       const BatchLimits& limits,
                                                                       const StageHooks* hooks,
                                                                       PreparedBatch& batch, StagedReads& reads) {
  using Out = std::variant<BatchRun, deck::StagedChange>;
  auto prepared = batch_prepare(deck, request, limits, SnapshotScope::Named);
  if (!prepared) {
    auto run = batch_run_of_failure(std::move(prepared).error());
    if (!run) return err(std::move(run).error());
    return Out{std::move(*run)};
  }
  batch = std::move(*prepared);
  if (!batch_has_changes(batch)) return Out{batch_not_applied(batch)};
  deck::ChangeSpec spec;
  spec.road = deck::ChangeRoad::Batch;
  spec.history = batch_adoption_mode(request.history);
  auto staged = batch_stage(deck, spec, batch, limits, hooks, &reads);
  if (!staged) {
    auto run = batch_run_of_failure(std::move(staged).error());
    if (!run) return err(std::move(run).error());
    return Out{std::move(*run)};
  }
  if (!*staged) return Out{batch_not_applied(batch)};
  return Out{std::move(**staged)};
}

}  // namespace

namespace {

// Stages and adopts the batch: the run where it ends before adoption, else the adopted batch's
// outcome.
deck::DeckResult<std::variant<BatchRun, BatchOutcome>> apply_batch(deck::DeckState& deck, const EditRequest& request,
                                                                   const BatchLimits& limits,
                                                                   const StageHooks* hooks) {
  using Out = std::variant<BatchRun, BatchOutcome>;
  PreparedBatch batch;
  StagedReads reads;
  auto staged = stage_batch(deck, request, limits, hooks, batch, reads);
  if (!staged) return err(std::move(staged).error());
  if (auto* run = std::get_if<BatchRun>(&*staged)) return Out{std::move(*run)};
  auto& change = std::get<deck::StagedChange>(*staged);
  // Preparation refused pending updates already, and nothing can integrate them while the
  // change holds the deck's transaction. The proof read the named slides as the change stands,
  // which is how the committed deck reads them: the deck keeps those reads.
  change.keep_reads(std::move(reads));
  change.adopt();
  return Out{batch_rebase_applied_ranges(std::move(batch), true, deck::deck_version_token(deck))};
}

}  // namespace

deck::DeckResult<BatchRun> batch_apply(deck::DeckState& deck, const EditRequest& request, const BatchLimits& limits,
                                       const StageHooks* hooks) {
  QP_DECK_TRY(done, apply_batch(deck, request, limits, hooks));
  if (auto* run = std::get_if<BatchRun>(&*done)) return std::move(*run);
  return BatchRun{batch_result_value(std::get<BatchOutcome>(*done)), true};
}

deck::DeckResult<BatchRunText> batch_apply_text(deck::DeckState& deck, const EditRequest& request,
                                                const BatchLimits& limits) {
  QP_DECK_TRY(done, apply_batch(deck, request, limits, nullptr));
  if (auto* run = std::get_if<BatchRun>(&*done)) return BatchRunText{json::value_text(run->result, true), run->applied};
  return BatchRunText{batch_result_text(std::get<BatchOutcome>(*done)), true};
}

deck::DeckResult<BatchRun> batch_validate(deck::DeckState& deck, const EditRequest& request,
                                          const BatchLimits& limits, const StageHooks* hooks) {
  PreparedBatch batch;
  StagedReads reads;
  auto staged = stage_batch(deck, request, limits, hooks, batch, reads);
  if (!staged) return err(std::move(staged).error());
  bool would_apply = false;
  if (auto* run = std::get_if<BatchRun>(&*staged)) {
    // A refusal is the result; an unchanged batch validates as not applying.
    if (run->result.find("failure")) return std::move(*run);
  } else {
    std::get<deck::StagedChange>(*staged).take_back();
    would_apply = true;
  }
  return BatchRun{batch_validation_value(batch, would_apply), false};
}

}  // namespace qp::requests
