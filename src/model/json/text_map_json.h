// The JSON form of an insertion-ordered map of text to text (a colour map, a colour-map
// override, the per-script fonts of a theme font), held in the model as a vector of pairs.
//
// An object whose values are all strings. Entries are read in the order of the text; a key
// that occurs again keeps the position of its first occurrence and takes its last value.
// Written in stored order, never sorted. Any value other than an object, null included, fails
// with "invalid type: …, expected a map"; a value that is not a string with "expected a
// string".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "json/types.h"

namespace qp::model::jsonio {

using TextMap = std::vector<std::pair<std::string, std::string>>;

// Inserts or replaces without moving the entry. Maps are a handful of entries long, so a
// linear search is cheaper than an index.
inline void text_map_set(TextMap& map, std::string key, std::string value) {
  for (auto& entry : map) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  map.emplace_back(std::move(key), std::move(value));
}

}  // namespace qp::model::jsonio

template <>
struct qp::json::JsonType<qp::model::jsonio::TextMap> {
  using M = qp::model::jsonio::TextMap;
  static std::string expecting() { return "a map"; }
  static bool read(JsonReader& r, M& out) {
    out.clear();
    return detail::read_map_text<M, std::string>(r, [&](std::string k, std::string v) {
      qp::model::jsonio::text_map_set(out, std::move(k), std::move(v));
    });
  }
  static bool read_content(ContentReader& c, const JsonValue& v, M& out) {
    out.clear();
    return detail::read_map_content<std::string>(c, v, [&](const std::string& k, std::string val) {
      qp::model::jsonio::text_map_set(out, k, std::move(val));
    });
  }
  template <class S>
  static void write(JsonWriter<S>& w, const M& v) {
    detail::write_map(w, v);
  }
};
