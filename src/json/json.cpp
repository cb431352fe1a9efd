/*
 * Reads one whole text as a JsonValue; anything but trailing whitespace after it fails.
 */
#include "json/json.h"

namespace qp::json {

Result<JsonValue, JsonError> parse_json(std::string_view text) {
  JsonReader r(text);
  JsonValue v;
  if (!r.read_value(v) || !r.finish()) return err(r.take_error());
  return v;
}

}  // namespace qp::json
