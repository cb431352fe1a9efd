/*
 * Converts a whole ChartSpace to and from JSON text through the compiled type instantiated here.
 */
#include "model/chart/chart_space_json.h"

#include "json/writer.h"
#include "json/compiled_impl.h"

template struct qp::json::CompiledJson<qp::model::ChartSpace>;

namespace qp::model {

// Appends to `out` without clearing it; a non-finite number goes out as null.
void chart_space_serialize_compact(const ChartSpace& chart, std::string& out) {
  json::StringSink sink{&out};
  json::JsonWriter<json::StringSink> w(sink, json::NonFinite::Null);
  json::JsonType<ChartSpace>::write(w, chart);
}

bool chart_space_deserialize_json(json::JsonReader& reader, ChartSpace& out) {
  return json::JsonType<ChartSpace>::read(reader, out);
}

Result<ChartSpace, json::JsonError> chart_space_from_json(std::string_view text) {
  json::JsonReader r(text);
  ChartSpace out;
  // finish() runs only after a successful read; either failure reports the reader's error.
  if (!json::JsonType<ChartSpace>::read(r, out) || !r.finish()) return err(r.take_error());
  return out;
}

}  // namespace qp::model
