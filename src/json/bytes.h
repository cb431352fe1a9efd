// Bytes: a byte string member (media content). Written as one Base64 string; read from a
// Base64 string (strictly decoded, its decoder's message on failure) or from an array of
// integers 0 to 255. Anything else fails with "data did not match any variant of untagged
// enum Bytes".
#pragma once

#include <cstdint>
#include <vector>

#include "json/types.h"

namespace qp::json {

struct Bytes {
  std::vector<uint8_t> data;
  bool operator==(const Bytes&) const = default;
};

template <>
struct JsonType<Bytes> {
  static std::string expecting() { return "untagged enum Bytes"; }
  static bool read(JsonReader& r, Bytes& out);
  static bool read_content(ContentReader& c, const JsonValue& v, Bytes& out);
  template <class S>
  static void write(JsonWriter<S>& w, const Bytes& v) {
    write_base64(w, v);
  }

 private:
  template <class S>
  static void write_base64(JsonWriter<S>& w, const Bytes& v);
};

}  // namespace qp::json

#include "base/base64.h"

template <class S>
void qp::json::JsonType<qp::json::Bytes>::write_base64(JsonWriter<S>& w, const Bytes& v) {
  // Base64 text needs no escaping.
  w.raw('"');
  w.raw(base64_encode(v.data));
  w.raw('"');
}
