// Shared JSON pieces of the model records:
//
//   RecordJson<R>    JsonType base of a declared record written with one rule of its own: a
//                    `defaulted` member declared Write::OmitWhenAbsent is left out whenever it
//                    equals its default (as Write::OmitWhenDefault does), not only when it is an
//                    absent optional. Kept for the package records that are declared that way;
//                    other records declare Write::OmitWhenDefault and need no base.
//   AdjustValueMap   its JsonType: an object of name to number, written in name order.
#pragma once

#include <map>
#include <string>

#include "json/enums.h"
#include "json/record.h"
#include "json/types.h"
#include "model/shape_tree.h"

namespace qp::model::jsonio {

template <json::DeclaredRecord R>
struct RecordJson {
  static std::string expecting() { return json::RecordIO<R>::expecting(); }
  static bool read(json::JsonReader& r, R& out) { return json::RecordIO<R>::read(r, out); }
  static bool read_content(json::ContentReader& c, const json::JsonValue& v, R& out) {
    return json::RecordIO<R>::read_content(c, v, out);
  }
  template <class S>
  static void write(json::JsonWriter<S>& w, const R& v) {
    w.raw('{');
    bool first = true;
    json::RecordIO<R>::write_members_if(w, v, first, [](const auto& f, const auto& x) {
      if (f.defaulted && f.write == json::Write::OmitWhenAbsent) return json::detail::holds_default(f, x);
      return json::detail::leave_out(f, x);
    });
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
