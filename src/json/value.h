// JsonValue: a JSON value read ahead into memory. Objects keep their members in text order,
// repeated keys included, so that a record reader can still refuse them; integers stay apart
// from floats and unsigned from signed, as the text wrote them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qp::json {

struct JsonMember;

struct JsonValue {
  enum class Kind : uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

  Kind kind = Kind::Null;
  bool b = false;     // Bool
  uint64_t u = 0;     // U64
  int64_t i = 0;      // I64 (always negative when read from text)
  double f = 0;       // F64
  std::string str;    // String; for an F64 written as an integer (-0, beyond 64 bits), its text
  std::vector<JsonValue> items;     // Array
  std::vector<JsonMember> members;  // Object, in text order

  static JsonValue make_bool(bool v);
  static JsonValue make_u64(uint64_t v);
  static JsonValue make_i64(int64_t v);
  static JsonValue make_f64(double v);
  static JsonValue make_string(std::string v);
  static JsonValue make_array();
  static JsonValue make_object();

  bool is_null() const { return kind == Kind::Null; }
  bool is_number() const { return kind == Kind::U64 || kind == Kind::I64 || kind == Kind::F64; }
  // The first member with this key, or null.
  const JsonValue* find(std::string_view key) const;

  bool operator==(const JsonValue&) const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  bool operator==(const JsonMember&) const = default;
};

// The description of a value in "invalid type" messages: "integer `5`", "string \"a\"",
// "sequence", "map", "null".
std::string describe(const JsonValue& v);

}  // namespace qp::json
