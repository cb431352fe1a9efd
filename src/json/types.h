// JsonType<T>: how one C++ type reads from JSON text, reads from a buffered JsonValue, and
// writes itself. This header covers the primitives and containers; json/record.h adds
// declared records and json/enums.h the enumerations.
//
// Every JsonType<T> has:
//   static std::string expecting();                       // "u32", "a string", "struct X", ...
//   static bool read(JsonReader&, T&);                    // at the reader's position
//   static bool read_content(ContentReader&, const JsonValue&, T&);
//   template <class S> static void write(JsonWriter<S>&, const T&);
// Readers return false with the error kept in the reader; they fill `out`, which the caller
// discards on failure.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/box.h"
#include "json/json_error.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace qp::json {

// Keeps the first error met while reading a buffered value; such errors have no position.
class ContentReader {
 public:
  // True while the buffered value is only lent to the reader, as when a parent tries several
  // forms on the same value; the value-taking readers accept a little more (a unit variant's
  // value given as an empty object).
  bool lent = false;

  bool fail(JsonError e) {
    error_ = std::move(e);
    return false;
  }
  const JsonError& error() const { return error_; }
  JsonError take_error() { return std::move(error_); }

 private:
  JsonError error_;
};

template <class T, class Enable = void>
struct JsonType;

// A map from text keys that keeps the insertion order; reading a repeated key keeps its first
// position and takes the last value.
template <class T>
struct OrderedMap {
  std::vector<std::pair<std::string, T>> entries;

  void set(std::string key, T value) {
    for (auto& e : entries) {
      if (e.first == key) {
        e.second = std::move(value);
        return;
      }
    }
    entries.emplace_back(std::move(key), std::move(value));
  }
  const T* find(std::string_view key) const {
    for (const auto& e : entries) {
      if (e.first == key) return &e.second;
    }
    return nullptr;
  }
  bool empty() const { return entries.empty(); }
  bool operator==(const OrderedMap&) const = default;
};

namespace detail {

// The start of a value: whitespace skipped, the text must not end here.
inline bool peek_value(JsonReader& r, int& c) {
  c = r.peek_ws();
  if (c < 0) return r.fail_peek(JsonErrorCode::EofWhileParsingValue);
  return true;
}

// Reads a number at the reader's position, or fails "invalid type" naming `expected`.
inline bool read_number(JsonReader& r, Number& n, std::string_view expected) {
  int c;
  if (!peek_value(r, c)) return false;
  if (c == '-') {
    r.eat();
    return r.parse_number(false, n);
  }
  if (c >= '0' && c <= '9') return r.parse_number(true, n);
  return r.peek_invalid_type(expected);
}

inline bool number_of(const JsonValue& v, Number& n) {
  switch (v.kind) {
    case JsonValue::Kind::U64: n.kind = Number::Kind::U64; n.u = v.u; return true;
    case JsonValue::Kind::I64: n.kind = Number::Kind::I64; n.i = v.i; return true;
    case JsonValue::Kind::F64:
      n.kind = Number::Kind::F64;
      n.f = v.f;
      n.integer_text = v.str;
      return true;
    default: return false;
  }
}

template <class Int>
constexpr std::string_view int_name() {
  constexpr bool s = std::is_signed_v<Int>;
  switch (sizeof(Int)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class Int>
bool int_from_number(const Number& n, Int& out, JsonError& e) {
  constexpr auto name = int_name<Int>();
  using Lim = std::numeric_limits<Int>;
  switch (n.kind) {
    case Number::Kind::U64:
      if (n.u <= static_cast<uint64_t>(Lim::max())) {
        out = static_cast<Int>(n.u);
        return true;
      }
      e = invalid_value(unexpected_unsigned(n.u), name);
      return false;
    case Number::Kind::I64:
      if constexpr (std::is_signed_v<Int>) {
        if (n.i >= static_cast<int64_t>(Lim::min())) {
          out = static_cast<Int>(n.i);
          return true;
        }
      }
      e = invalid_value(unexpected_signed(n.i), name);
      return false;
    case Number::Kind::F64:
      if (!n.integer_text.empty()) {
        // An integer that only the double could hold: -0 is 0, anything else is out of range.
        if (n.f == 0) {
          out = 0;
          return true;
        }
        e = invalid_value(n.describe(), name);
        return false;
      }
      e = invalid_type(unexpected_float(n.f), name);
      return false;
  }
  return false;
}

inline double double_of(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return static_cast<double>(n.u);
    case Number::Kind::I64: return static_cast<double>(n.i);
    case Number::Kind::F64: return n.f;
  }
  return 0;
}

// Reads a container at the reader's position: `open` is '[' or '{', `visit` reads its
// inside, up to but not including the closing bracket. Keeps the depth count and gives data
// errors from inside the position at which reading stopped.
template <class Visit>
bool read_container(JsonReader& r, char open, std::string_view expected, Visit&& visit) {
  int c;
  if (!peek_value(r, c)) return false;
  if (c != open) return r.peek_invalid_type(expected);
  if (!r.enter()) return false;
  r.eat();
  bool ok = visit();
  r.leave();
  if (open == '[') {
    if (ok) {
      ok = r.end_seq();
    } else {
      r.end_seq_after_error();
    }
  } else {
    if (ok) {
      ok = r.end_map();
    } else {
      r.end_map_after_error();
    }
  }
  if (!ok) r.fix_position();
  return ok;
}

}  // namespace detail

template <class Int>
struct JsonType<Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>>> {
  static std::string expecting() { return std::string(detail::int_name<Int>()); }
  static bool read(JsonReader& r, Int& out) {
    Number n;
    if (!detail::read_number(r, n, detail::int_name<Int>())) return false;
    JsonError e;
    if (detail::int_from_number(n, out, e)) return true;
    r.fail_data(std::move(e));
    r.fix_position();
    return false;
  }
  static bool read_content(ContentReader& c, const JsonValue& v, Int& out) {
    Number n;
    if (!detail::number_of(v, n)) return c.fail(invalid_type(describe(v), detail::int_name<Int>()));
    JsonError e;
    if (detail::int_from_number(n, out, e)) return true;
    return c.fail(std::move(e));
  }
  template <class S>
  static void write(JsonWriter<S>& w, Int v) {
    if constexpr (std::is_signed_v<Int>) {
      w.i64(v);
    } else {
      w.u64(v);
    }
  }
};

template <>
struct JsonType<double> {
  static std::string expecting() { return "f64"; }
  static bool read(JsonReader& r, double& out) {
    Number n;
    if (!detail::read_number(r, n, "f64")) return false;
    out = detail::double_of(n);
    return true;
  }
  static bool read_content(ContentReader& c, const JsonValue& v, double& out) {
    Number n;
    if (!detail::number_of(v, n)) return c.fail(invalid_type(describe(v), "f64"));
    out = detail::double_of(n);
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, double v) {
    w.f64(v);
  }
};

// 32-bit floats are written in the display-list notation.
template <>
struct JsonType<float> {
  static std::string expecting() { return "f32"; }
  static bool read(JsonReader& r, float& out) {
    double d;
    if (!JsonType<double>::read(r, d)) return false;
    out = static_cast<float>(d);
    return true;
  }
  static bool read_content(ContentReader& c, const JsonValue& v, float& out) {
    double d;
    if (!JsonType<double>::read_content(c, v, d)) return false;
    out = static_cast<float>(d);
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, float v) {
    w.f32(v);
  }
};

template <>
struct JsonType<bool> {
  static std::string expecting() { return "a boolean"; }
  static bool read(JsonReader& r, bool& out) {
    int c;
    if (!detail::peek_value(r, c)) return false;
    if (c == 't') {
      r.eat();
      out = true;
      return r.parse_ident("rue");
    }
    if (c == 'f') {
      r.eat();
      out = false;
      return r.parse_ident("alse");
    }
    return r.peek_invalid_type("a boolean");
  }
  static bool read_content(ContentReader& c, const JsonValue& v, bool& out) {
    if (v.kind != JsonValue::Kind::Bool) return c.fail(invalid_type(describe(v), "a boolean"));
    out = v.b;
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, bool v) {
    w.boolean(v);
  }
};

template <>
struct JsonType<std::string> {
  static std::string expecting() { return "a string"; }
  static bool read(JsonReader& r, std::string& out) {
    int c;
    if (!detail::peek_value(r, c)) return false;
    if (c != '"') return r.peek_invalid_type("a string");
    r.eat();
    std::string_view s;
    if (!r.parse_string(s)) return false;
    out.assign(s.data(), s.size());
    return true;
  }
  static bool read_content(ContentReader& c, const JsonValue& v, std::string& out) {
    if (v.kind != JsonValue::Kind::String) return c.fail(invalid_type(describe(v), "a string"));
    out = v.str;
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, const std::string& v) {
    w.string(v);
  }
};

// Optional values: null reads as absent; absent is written as null.
template <class T>
struct JsonType<std::optional<T>> {
  static std::string expecting() { return JsonType<T>::expecting(); }
  static bool read(JsonReader& r, std::optional<T>& out) {
    if (r.peek_ws() == 'n') {
      r.eat();
      out.reset();
      return r.parse_ident("ull");
    }
    return JsonType<T>::read(r, out.emplace());
  }
  static bool read_content(ContentReader& c, const JsonValue& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return JsonType<T>::read_content(c, v, out.emplace());
  }
  template <class S>
  static void write(JsonWriter<S>& w, const std::optional<T>& v) {
    if (!v) return w.null();
    if constexpr (std::is_same_v<T, double>) {
      w.optional_f64(*v);
    } else {
      JsonType<T>::write(w, *v);
    }
  }
};

// Boxed optional values read and write as optional ones.
template <class T>
struct JsonType<Box<T>> {
  static std::string expecting() { return JsonType<T>::expecting(); }
  static bool read(JsonReader& r, Box<T>& out) {
    if (r.peek_ws() == 'n') {
      r.eat();
      out.reset();
      return r.parse_ident("ull");
    }
    return JsonType<T>::read(r, out.emplace());
  }
  static bool read_content(ContentReader& c, const JsonValue& v, Box<T>& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return JsonType<T>::read_content(c, v, out.emplace());
  }
  template <class S>
  static void write(JsonWriter<S>& w, const Box<T>& v) {
    if (!v) return w.null();
    JsonType<T>::write(w, *v);
  }
};

template <class T>
struct JsonType<std::vector<T>> {
  static std::string expecting() { return "a sequence"; }
  static bool read(JsonReader& r, std::vector<T>& out) {
    out.clear();
    return detail::read_container(r, '[', "a sequence", [&] {
      bool first = true, has = false;
      for (;;) {
        if (!r.has_next_element(first, has)) return false;
        if (!has) return true;
        if constexpr (std::is_same_v<T, bool>) {  // no reference into std::vector<bool>
          bool b = false;
          if (!JsonType<bool>::read(r, b)) return false;
          out.push_back(b);
        } else {
          if (!JsonType<T>::read(r, out.emplace_back())) return false;
        }
      }
    });
  }
  static bool read_content(ContentReader& c, const JsonValue& v, std::vector<T>& out) {
    if (v.kind != JsonValue::Kind::Array) return c.fail(invalid_type(describe(v), "a sequence"));
    out.clear();
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
      if constexpr (std::is_same_v<T, bool>) {
        bool b = false;
        if (!JsonType<bool>::read_content(c, item, b)) return false;
        out.push_back(b);
      } else {
        if (!JsonType<T>::read_content(c, item, out.emplace_back())) return false;
      }
    }
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, const std::vector<T>& v) {
    w.raw('[');
    for (size_t k = 0; k < v.size() && w.ok(); ++k) {
      if (k) w.raw(',');
      JsonType<T>::write(w, v[k]);
    }
    w.raw(']');
  }
};

namespace detail {

template <class Map, class T, class Insert>
bool read_map_text(JsonReader& r, Insert&& insert) {
  return read_container(r, '{', "a map", [&] {
    bool first = true, has = false;
    std::string_view key;
    for (;;) {
      if (!r.next_key(first, has, key)) return false;
      if (!has) return true;
      std::string k(key);
      if (!r.parse_colon()) return false;
      T value{};
      if (!JsonType<T>::read(r, value)) return false;
      insert(std::move(k), std::move(value));
    }
  });
}

template <class T, class Insert>
bool read_map_content(ContentReader& c, const JsonValue& v, Insert&& insert) {
  if (v.kind != JsonValue::Kind::Object) return c.fail(invalid_type(describe(v), "a map"));
  for (const auto& m : v.members) {
    T value{};
    if (!JsonType<T>::read_content(c, m.value, value)) return false;
    insert(m.key, std::move(value));
  }
  return true;
}

template <class S, class Entries>
void write_map(JsonWriter<S>& w, const Entries& entries) {
  using T = std::decay_t<decltype(entries.begin()->second)>;
  w.raw('{');
  bool first = true;
  for (const auto& [k, v] : entries) {
    if (!w.ok()) return;
    if (!first) w.raw(',');
    first = false;
    w.string(k);
    w.raw(':');
    JsonType<T>::write(w, v);
  }
  w.raw('}');
}

}  // namespace detail

template <class T>
struct JsonType<OrderedMap<T>> {
  static std::string expecting() { return "a map"; }
  static bool read(JsonReader& r, OrderedMap<T>& out) {
    out.entries.clear();
    return detail::read_map_text<OrderedMap<T>, T>(
        r, [&](std::string k, T v) { out.set(std::move(k), std::move(v)); });
  }
  static bool read_content(ContentReader& c, const JsonValue& v, OrderedMap<T>& out) {
    out.entries.clear();
    return detail::read_map_content<T>(
        c, v, [&](const std::string& k, T val) { out.set(k, std::move(val)); });
  }
  template <class S>
  static void write(JsonWriter<S>& w, const OrderedMap<T>& v) {
    detail::write_map(w, v.entries);
  }
};

// A map kept in ascending byte order of its keys; a repeated key takes the last value.
template <class T>
struct JsonType<std::map<std::string, T>> {
  static std::string expecting() { return "a map"; }
  static bool read(JsonReader& r, std::map<std::string, T>& out) {
    out.clear();
    return detail::read_map_text<std::map<std::string, T>, T>(
        r, [&](std::string k, T v) { out.insert_or_assign(std::move(k), std::move(v)); });
  }
  static bool read_content(ContentReader& c, const JsonValue& v, std::map<std::string, T>& out) {
    out.clear();
    return detail::read_map_content<T>(
        c, v, [&](const std::string& k, T val) { out.insert_or_assign(k, std::move(val)); });
  }
  template <class S>
  static void write(JsonWriter<S>& w, const std::map<std::string, T>& v) {
    detail::write_map(w, v);
  }
};

// A buffered value reads and writes itself unchanged.
template <>
struct JsonType<JsonValue> {
  static std::string expecting() { return "any valid JSON value"; }
  static bool read(JsonReader& r, JsonValue& out) { return r.read_value(out); }
  static bool read_content(ContentReader&, const JsonValue& v, JsonValue& out) {
    out = v;
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, const JsonValue& v);
};

}  // namespace qp::json

#include "json/value_writer.h"

template <class S>
void qp::json::JsonType<qp::json::JsonValue>::write(JsonWriter<S>& w, const JsonValue& v) {
  write_value(w, v, false);
}
