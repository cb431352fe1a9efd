// Fuzzes the reader of the stored package document (the deck store's "packageJson", which a
// peer's update can carry) and of its member records. Checks that the reader never accepts a
// text without giving a package, that an error always has a message, and that a package read
// from any text writes a document that reads back and writes the same text again. Texts are
// compared rather than packages, since chart values read from null are NaN.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "model/json/package_json.h"

namespace fuzz_package_json {

namespace {

template <class T>
void check_member(std::string_view text) {
  auto r = qp::json::from_stored_json<T>(text);
  if (!r.ok()) {
    if (r.error().message().empty()) std::abort();
    return;
  }
  std::string once;
  if (!qp::json::serialize_compact(r.value(), once).ok()) std::abort();
  auto again = qp::json::from_stored_json<T>(once);
  if (!again.ok()) std::abort();
  std::string twice;
  if (!qp::json::serialize_compact(again.value(), twice).ok() || twice != once) std::abort();
}

}  // namespace

QP_FUZZ_TARGET(package_json) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto package = qp::model::package_from_stored_json(text);
  if (package.ok()) {
    std::string once;
    if (!qp::model::package_serialize_compact(package.value(), once).ok()) std::abort();
    auto again = qp::model::package_from_stored_json(once);
    if (!again.ok()) std::abort();
    std::string twice;
    if (!qp::model::package_serialize_compact(again.value(), twice).ok() || twice != once) {
      std::abort();
    }
  } else if (package.error().message().empty()) {
    std::abort();
  }
  check_member<qp::model::ThemePart>(text);
  check_member<qp::model::TableStyle>(text);
  check_member<qp::model::RelationshipMap>(text);
  check_member<qp::model::Comment>(text);
  return 0;
}

}  // namespace fuzz_package_json
