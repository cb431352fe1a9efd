// Members of the compact view JSON that previews print for snapshot shapes: the gradient of a
// fill or an outline, and the head and tail ends of an outline. Each writes one member into an
// object the caller has open (the separating comma unless it is the object's first member,
// then name, colon and value), in the same form the model stores in its part JSON, so that a
// preview and the stored model agree member for member.
//
//   "gradient": {"type":…, "angle":… (only when present; null when not finite), "stops":[…]}
//   "headEnd"/"tailEnd": {"type":…, "width":… or null, "length":… or null}
//
// An absent value is written as null.
#pragma once

#include <string_view>

#include "json/writer.h"
#include "model/fill.h"
#include "model/json/fill_json.h"
#include "model/json/outline_json.h"
#include "model/outline.h"

namespace qp::model {

namespace detail {
template <class Sink>
void view_member_name(json::JsonWriter<Sink>& w, bool& first, std::string_view name) {
  if (!first) w.raw(',');
  first = false;
  w.key(name);
}
}  // namespace detail

// `first` says whether the open object has no member yet, and is cleared.
template <class Sink>
void gradient_fill_serialize_compact_view(json::JsonWriter<Sink>& w, bool& first, const GradientFill* gradient) {
  detail::view_member_name(w, first, "gradient");
  if (!gradient) return w.null();
  json::JsonType<GradientFill>::write(w, *gradient);
}

// `name` is "headEnd" or "tailEnd".
template <class Sink>
void line_end_serialize_compact_view(json::JsonWriter<Sink>& w, bool& first, std::string_view name,
                                     const LineEnd* end) {
  detail::view_member_name(w, first, name);
  if (!end) return w.null();
  json::JsonType<LineEnd>::write(w, *end);
}

}  // namespace qp::model
