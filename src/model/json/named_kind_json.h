// The JSON form of a kind kept as text (model/named_kind.h): a string, the kind's stored text.
// Any string reads, exactly as a text member would; only the value names its kind.
#pragma once

#include <string>
#include <utility>

#include "json/types.h"
#include "model/named_kind.h"

template <class E>
struct qp::json::JsonType<qp::model::NamedKind<E>> {
  using K = qp::model::NamedKind<E>;
  static std::string expecting() { return JsonType<std::string>::expecting(); }
  static bool read(JsonReader& r, K& out) {
    std::string text;
    if (!JsonType<std::string>::read(r, text)) return false;
    out = K::from_text(std::move(text));
    return true;
  }
  static bool read_content(ContentReader& c, const JsonValue& v, K& out) {
    std::string text;
    if (!JsonType<std::string>::read_content(c, v, text)) return false;
    out = K::from_text(std::move(text));
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, const K& v) {
    w.string(v.text());
  }
};
