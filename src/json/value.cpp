/*
 * Builds, compares and describes JSON values held as a kind tag plus a field for each kind that
 * carries data. The factories set the tag and at most one such field, and comparison and
 * description switch on the tag to choose what to read.
 */
#include "json/value.h"

#include "json/json_error.h"

namespace qp::json {

JsonValue JsonValue::make_bool(bool v) {
  JsonValue x;
  x.kind = Kind::Bool;
  x.b = v;
  return x;
}
JsonValue JsonValue::make_u64(uint64_t v) {
  JsonValue x;
  x.kind = Kind::U64;
  x.u = v;
  return x;
}
JsonValue JsonValue::make_i64(int64_t v) {
  JsonValue x;
  x.kind = Kind::I64;
  x.i = v;
  return x;
}
// Leaves str empty, which is how describe() tells a float from an integer held as a double.
JsonValue JsonValue::make_f64(double v) {
  JsonValue x;
  x.kind = Kind::F64;
  x.f = v;
  return x;
}
JsonValue JsonValue::make_string(std::string v) {
  JsonValue x;
  x.kind = Kind::String;
  x.str = std::move(v);
  return x;
}
JsonValue JsonValue::make_array() {
  JsonValue x;
  x.kind = Kind::Array;
  return x;
}
JsonValue JsonValue::make_object() {
  JsonValue x;
  x.kind = Kind::Object;
  return x;
}

// The pointer leads into members, so changing that vector can leave it dangling.
const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// Kinds must match first: U64 5 and F64 5.0 differ.
bool JsonValue::operator==(const JsonValue& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Null: return true;
    case Kind::Bool: return b == o.b;
    case Kind::U64: return u == o.u;
    case Kind::I64: return i == o.i;
    // NaN equals NaN, so a copy equals its source; str is ignored, so an integer -0 equals 0.0.
    case Kind::F64: return f == o.f || (f != f && o.f != o.f);
    case Kind::String: return str == o.str;
    case Kind::Array: return items == o.items;
    // Member order counts, as do repeated keys.
    case Kind::Object: return members == o.members;
  }
  return false;
}

std::string describe(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::Null: return std::string(kUnexpectedNull);
    case JsonValue::Kind::Bool: return unexpected_bool(v.b);
    case JsonValue::Kind::U64: return unexpected_unsigned(v.u);
    case JsonValue::Kind::I64: return unexpected_signed(v.i);
    case JsonValue::Kind::F64:
      if (!v.str.empty()) return "integer `" + v.str + "`";  // written as an integer
      return unexpected_float(v.f);
    case JsonValue::Kind::String: return unexpected_string(v.str);
    case JsonValue::Kind::Array: return std::string(kUnexpectedSeq);
    case JsonValue::Kind::Object: return std::string(kUnexpectedMap);
  }
  return {};
}

}  // namespace qp::json
