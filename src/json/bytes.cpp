#include "json/bytes.h"

#include <algorithm>

#include "base/base64.h"
#include "json/limits.h"

namespace qp::json {

bool JsonType<Bytes>::read(JsonReader& r, Bytes& out) {
  // An array of byte numbers is read element by element straight into the bytes: buffering it
  // as values first would take over a hundred bytes of memory per input byte. The result and
  // the error (reported after the whole value, as for any untagged form) are the same.
  if (r.peek_ws() == '[') {
    if (!r.enter()) return false;
    r.eat();
    std::vector<uint8_t> bytes;
    bool first = true, has = false, all_bytes = true, ok = true;
    while (ok) {
      ok = r.has_next_element(first, has);
      if (!ok || !has) break;
      const int c = r.peek_ws();
      if (all_bytes && c >= '0' && c <= '9') {
        JsonValue item;
        ok = r.read_value(item);
        if (ok && item.kind == JsonValue::Kind::U64 && item.u <= 255) {
          bytes.push_back(static_cast<uint8_t>(item.u));
          continue;
        }
        all_bytes = false;
      } else {
        all_bytes = false;
        ok = r.skip_value();
      }
    }
    r.leave();
    if (ok) {
      ok = r.end_seq();
    } else {
      r.end_seq_after_error();
    }
    if (!ok) {
      r.fix_position();
      return false;
    }
    if (!all_bytes) return r.fail_data(no_variant_match("Bytes"));
    out.data = std::move(bytes);
    return true;
  }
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
