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
