// The entry points of the JSON layer, for any type with a JsonType (primitives, containers,
// declared records and enumerations).
//
// Readers:
//   from_stored_json<T>(text)   a whole stored text: nesting limit, only whitespace after
//                               the value; the error carries " at line {} column {}"
//   deserialize_json(reader, x) one value at a text reader's position
//   deserialize_content<T>(v)   a value already buffered in a JsonValue (errors without
//                               position)
//   parse_json(text)            a whole text into a JsonValue
// Writers (all write the same compact text):
//   serialize_compact(x, out)   stored model text: appends to `out`; refuses a non-finite
//                               required float instead of writing null
//   serialize_view(x)           output text: a non-finite float is written as null
//   serialize_budget(x, budget) the output text measured through a BudgetWriter
//   compact_length(x)           the length of the output text, counted without building it
//   serialize_value(x)          the output text with object keys in ascending byte order
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/budget_writer.h"
#include "json/bytes.h"
#include "json/enums.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/types.h"
#include "json/value.h"
#include "json/value_writer.h"
#include "json/writer.h"

namespace qp::json {

// The value is read in place: it is not moved again on the way out.
template <class T>
Result<T, JsonError> from_stored_json(std::string_view text) {
  JsonReader r(text);
  Result<T, JsonError> out{T{}};
  if (!JsonType<T>::read(r, *out) || !r.finish()) return err(r.take_error());
  return out;
}

template <class T>
bool deserialize_json(JsonReader& r, T& out) {
  return JsonType<T>::read(r, out);
}

// Read in place, as above.
template <class T>
Result<T, JsonError> deserialize_content(const JsonValue& v) {
  ContentReader c;
  Result<T, JsonError> out{T{}};
  if (!JsonType<T>::read_content(c, v, *out)) return err(c.take_error());
  return out;
}

Result<JsonValue, JsonError> parse_json(std::string_view text);

template <class T>
Status<JsonWriteError> serialize_compact(const T& v, std::string& out) {
  StringSink sink{&out};
  JsonWriter<StringSink> w(sink, NonFinite::Refuse);
  JsonType<T>::write(w, v);
  return w.finish();
}

template <class T>
std::string serialize_view(const T& v) {
  std::string out;
  StringSink sink{&out};
  JsonWriter<StringSink> w(sink, NonFinite::Null);
  JsonType<T>::write(w, v);
  return out;
}

template <class T>
Status<JsonWriteError> serialize_budget(const T& v, BudgetWriter& budget) {
  BudgetSink sink{&budget};
  JsonWriter<BudgetSink> w(sink, NonFinite::Null);
  JsonType<T>::write(w, v);
  return w.finish();
}

template <class T>
uint64_t compact_length(const T& v) {
  CountingSink sink;
  JsonWriter<CountingSink> w(sink, NonFinite::Null);
  JsonType<T>::write(w, v);
  return sink.count;
}

// The value as a JsonValue: its output text read back.
template <class T>
JsonValue to_value(const T& v) {
  auto parsed = parse_json(serialize_view(v));
  return parsed ? std::move(parsed.value()) : JsonValue{};
}

template <class T>
std::string serialize_value(const T& v) {
  return value_text(to_value(v), true);
}

}  // namespace qp::json
