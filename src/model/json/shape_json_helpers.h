// Writing rules and forms that the shape-model records share, on top of the JSON layer's record
// and enumeration declarations:
//
//   write_fields / write_record   the members of a declared record, by the layer's write rules
//                                 plus one: a `defaulted` member declared with
//                                 Write::OmitWhenAbsent is left out whenever it equals its
//                                 default (for an optional whose default is absent this is the
//                                 layer's own rule; for other members it means "left out at the
//                                 stated default", e.g. a span of 1 or a geometry of "rect").
//   RecordJson<R>                 JsonType base of such a record: the layer's readers, the
//                                 writer above.
//   TaggedJson<T>                 JsonType base of an internally tagged type holding
//                                 `Variant value`: read through the layer's tagged reader on
//                                 the mirror Tagged<T> (declare TaggedEnum<Tagged<T>>), written
//                                 as the tag followed by the variant's members by write_fields.
//   AdjustValueMap                its JsonType: an object of name to number, written in name order.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "json/enums.h"
#include "json/record.h"
#include "json/types.h"
#include "model/shape_tree.h"

namespace qp::model::jsonio {

// The default a `defaulted` member takes (through a parameter, so that a stated default known
// at compile time is not tested in place).
template <class T>
T stated_default(T (*make)()) {
  return make ? make() : T{};
}

template <class F, class T>
bool left_out(const F& f, const T& x) {
  if (f.defaulted && f.write == json::Write::OmitWhenAbsent) return x == stated_default<T>(f.make_default);
  return json::detail::leave_out(f.write, x);
}

template <json::DeclaredRecord R, class S>
void write_fields(json::JsonWriter<S>& w, const R& v, bool& first) {
  using IO = json::RecordIO<R>;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          const auto& f = std::get<I>(IO::fields);
          const auto& x = v.*f.member;
          if (!w.ok() || left_out(f, x)) return;
          if (!first) w.raw(',');
          first = false;
          w.key(f.name);
          w.set_field(f.name);
          json::JsonType<typename IO::template FieldType<I>>::write(w, x);
        }(),
        ...);
  }(std::make_index_sequence<IO::N>{});
}

template <json::DeclaredRecord R, class S>
void write_record(json::JsonWriter<S>& w, const R& v) {
  w.raw('{');
  bool first = true;
  write_fields(w, v, first);
  w.raw('}');
}

template <json::DeclaredRecord R>
struct RecordJson {
  static std::string expecting() { return json::RecordIO<R>::expecting(); }
  static bool read(json::JsonReader& r, R& out) { return json::RecordIO<R>::read(r, out); }
  static bool read_content(json::ContentReader& c, const json::JsonValue& v, R& out) {
    return json::RecordIO<R>::read_content(c, v, out);
  }
  template <class S>
  static void write(json::JsonWriter<S>& w, const R& v) {
    write_record(w, v);
  }
};

// The variant of T under its own type, so that the layer's tagged reader can be declared for
// it while T keeps a writer of its own.
template <class T>
struct Tagged {
  typename T::Variant value = T().value;
};

template <class T>
struct TaggedJson {
  using M = Tagged<T>;
  using Spec = json::TaggedEnum<M>;

  static std::string expecting() { return json::JsonType<M>::expecting(); }
  static bool read(json::JsonReader& r, T& out) {
    M m;
    if (!json::JsonType<M>::read(r, m)) return false;
    out.value = std::move(m.value);
    return true;
  }
  static bool read_content(json::ContentReader& c, const json::JsonValue& v, T& out) {
    M m;
    if (!json::JsonType<M>::read_content(c, v, m)) return false;
    out.value = std::move(m.value);
    return true;
  }
  template <class S>
  static void write(json::JsonWriter<S>& w, const T& v) {
    w.raw('{');
    w.key(Spec::tag);
    w.string(Spec::names[v.value.index()]);
    std::visit(
        [&](const auto& alt) {
          bool first = false;
          write_fields(w, alt, first);
        },
        v.value);
    w.raw('}');
  }
};

}  // namespace qp::model::jsonio

// Adjust values: an object of guide name to number. Read in any order (a repeated name keeps
// its last value; every value must be a number, "f64" otherwise); written in ascending byte
// order of the names. In stored model text a non-finite value is refused; output text writes
// null.
template <>
struct qp::json::JsonType<qp::model::AdjustValueMap> {
  using M = qp::model::AdjustValueMap;
  static std::string expecting() { return "a map"; }
  static bool read(JsonReader& r, M& out) {
    out.clear();
    return detail::read_map_text<M, double>(
        r, [&](std::string k, double v) { out.insert_or_assign(std::move(k), v); });
  }
  static bool read_content(ContentReader& c, const JsonValue& v, M& out) {
    out.clear();
    return detail::read_map_content<double>(
        c, v, [&](const std::string& k, double val) { out.insert_or_assign(k, val); });
  }
  template <class S>
  static void write(JsonWriter<S>& w, const M& v) {
    detail::write_map(w, v);
  }
};
