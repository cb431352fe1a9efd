// Helpers shared by the JSON layer's tests.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"

namespace qp::json::test {

// The text of the error that reading `text` as a T gives, or "ok".
template <class T>
std::string read_error(std::string_view text) {
  auto r = from_stored_json<T>(text);
  return r.ok() ? "ok" : r.error().text();
}

}  // namespace qp::json::test
