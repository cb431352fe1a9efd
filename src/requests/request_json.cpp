#include "requests/request_json.h"

#include "base/number_text.h"
#include "json/json.h"

namespace qp::requests {

namespace {

// Output writers of this subsystem: non-finite floats as null, the short float notation.
template <class S>
json::JsonWriter<S> output_writer(S& sink) {
  return json::JsonWriter<S>(sink, json::NonFinite::Null, &write_f64_short);
}

template <class T>
std::string view_text(const T& v) {
  std::string out;
  json::StringSink sink{&out};
  auto w = output_writer(sink);
  json::JsonType<T>::write(w, v);
  return out;
}

}  // namespace

Result<EditRequest, json::JsonError> edit_request_read(std::string_view text) {
  return json::from_stored_json<EditRequest>(text);
}

Status<json::JsonWriteError> edit_request_budget(json::BudgetWriter& sink, const EditRequest& request) {
  json::BudgetSink s{&sink};
  auto w = output_writer(s);
  json::JsonType<EditRequest>::write(w, request);
  return w.finish();
}

uint64_t edit_request_compact_length(const EditRequest& request) {
  json::CountingSink s;
  auto w = output_writer(s);
  json::JsonType<EditRequest>::write(w, request);
  return s.count;
}

namespace {

// A string written compact takes its quotes and at most six bytes per byte (\u00xx).
uint64_t string_bound(std::string_view s) { return 2 + 6 * static_cast<uint64_t>(s.size()); }

uint64_t text_target_bound(const TextTarget& t) {
  if (const auto* r = std::get_if<TextRange>(&t.value)) {
    return string_bound(r->slideId) + string_bound(r->shapeId) + string_bound(r->storyId);
  }
  const auto& s = std::get<SearchTarget>(t.value);
  return string_bound(s.within.slideId) + string_bound(s.within.shapeId) + string_bound(s.within.storyId) +
         string_bound(s.text);
}

// Everything of a text step but its strings: "op" and its name, the target's keys, kind and
// brackets, two 32-bit offsets, the insert position, the guard's keys; under 200 bytes.
constexpr uint64_t kTextStepFrame = 256;
// The envelope but its version: keys, source, history, brackets; under 80 bytes.
constexpr uint64_t kRequestFrame = 128;

}  // namespace

std::optional<uint64_t> edit_request_length_bound(const EditRequest& request) {
  uint64_t bound = kRequestFrame + string_bound(request.expectVersion);
  for (const auto& step : request.steps) {
    const auto add = [&](const TextTarget& target, std::string_view text, const std::optional<TextGuard>& expect) {
      bound += kTextStepFrame + 1 + text_target_bound(target) + string_bound(text) +
               (expect ? string_bound(expect->text) : 0);
    };
    if (const auto* s = std::get_if<InsertTextStep>(&step.value)) {
      add(s->target, s->text, s->expect);
    } else if (const auto* s = std::get_if<ReplaceTextStep>(&step.value)) {
      add(s->target, s->text, s->expect);
    } else if (const auto* s = std::get_if<DeleteTextStep>(&step.value)) {
      add(s->target, {}, s->expect);
    } else {
      return std::nullopt;
    }
  }
  return bound;
}

std::string edit_request_compact_text(const EditRequest& request) { return view_text(request); }
std::string edit_step_compact_text(const EditStep& step) { return view_text(step); }
std::string text_style_view(const TextStyle& style) { return view_text(style); }
std::string story_snapshot_view(const deck::StorySnapshot& story) { return view_text(story); }

std::string shape_rect_debug_text(const ShapeRect& r) {
  return "ShapeRect { x: " + i64_text(r.x) + ", y: " + i64_text(r.y) + ", width: " + i64_text(r.width) +
         ", height: " + i64_text(r.height) + " }";
}

std::string_view step_kind_name(StepKind kind) {
  return json::TaggedEnum<EditStep>::names[static_cast<size_t>(kind)];
}

}  // namespace qp::requests
