#include "json/bytes.h"

#include <algorithm>

#include "base/base64.h"
#include "json/limits.h"

namespace qp::json {

bool JsonType<Bytes>::read(JsonReader& r, Bytes& out) {
  // The value is read whole before its form is chosen.
  JsonValue v;
  if (!r.read_value(v)) return false;
  ContentReader c;
  if (!read_content(c, v, out)) return r.fail_data(c.take_error());
  return true;
}

bool JsonType<Bytes>::read_content(ContentReader& c, const JsonValue& v, Bytes& out) {
  if (v.kind == JsonValue::Kind::String) {
    auto decoded = base64_decode(v.str);
    if (!decoded) return c.fail(custom_error(decoded.error().message()));
    out.data = std::move(decoded.value());
    return true;
  }
  if (v.kind == JsonValue::Kind::Array) {
    std::vector<uint8_t> bytes;
    bytes.reserve(std::min(v.items.size(), kByteArrayReserveMax));
    for (const auto& item : v.items) {
      if (item.kind == JsonValue::Kind::U64 && item.u <= 255) {
        bytes.push_back(static_cast<uint8_t>(item.u));
      } else {
        return c.fail(no_variant_match("Bytes"));
      }
    }
    out.data = std::move(bytes);
    return true;
  }
  return c.fail(no_variant_match("Bytes"));
}

}  // namespace qp::json
