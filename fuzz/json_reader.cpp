// Fuzzes the JSON reader: whole-text values, skipping, a declared record with every member
// rule, tagged and untagged enumerations, and Base64. Checks that a value read back from its
// own compact text is the same value, and that the counting writer agrees with the text.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_target.h"
#include "base/base64.h"
#include "json/json.h"

namespace fuzz_json_reader {

namespace {

struct Item {
  std::string name;
  std::optional<double> size;
  uint32_t count = 1;
  std::vector<int64_t> values;
  qp::json::Bytes data;
};

struct Choice {
  std::variant<qp::json::UnitVariant, Item, std::vector<Item>> value;
};

struct Loose {
  std::variant<double, std::string, Item> value;
};

}  // namespace
}  // namespace fuzz_json_reader

// The record declarations of the types above; they specialise the JSON library's templates, so
// they stand outside the target's namespace.
template <>
struct qp::json::Record<fuzz_json_reader::Item> {
  static constexpr std::string_view name = "Item";
  using Item = fuzz_json_reader::Item;
  static constexpr auto fields = std::make_tuple(
      field("name", &Item::name), field("size", &Item::size, Write::OmitWhenAbsent),
      defaulted("count", &Item::count, Write::Always, [] { return uint32_t{1}; }),
      defaulted("values", &Item::values, Write::OmitWhenEmpty), defaulted("data", &Item::data));
};

template <>
struct qp::json::TaggedEnum<fuzz_json_reader::Choice> {
  static constexpr std::string_view name = "Choice";
  static constexpr Tagging tagging = Tagging::Adjacent;
  static constexpr std::string_view tag = "type";
  static constexpr std::array<std::string_view, 3> names = {"none", "item", "items"};
  static constexpr auto value = &fuzz_json_reader::Choice::value;
};

template <>
struct qp::json::TaggedEnum<fuzz_json_reader::Loose> {
  static constexpr std::string_view name = "Loose";
  static constexpr Tagging tagging = Tagging::Untagged;
  static constexpr auto value = &fuzz_json_reader::Loose::value;
};

namespace fuzz_json_reader {
namespace {

template <class T>
void round_trip(std::string_view text) {
  auto r = qp::json::from_stored_json<T>(text);
  if (!r.ok()) {
    if (r.error().message().empty()) std::abort();
    return;
  }
  const std::string once = qp::json::serialize_view(r.value());
  if (qp::json::compact_length(r.value()) != once.size()) std::abort();
  auto again = qp::json::from_stored_json<T>(once);
  if (!again.ok()) std::abort();
  if (qp::json::serialize_view(again.value()) != once) std::abort();
}

}  // namespace

QP_FUZZ_TARGET(json_reader) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = qp::json::parse_json(text);
  if (value.ok()) {
    const std::string printed = qp::json::value_text(value.value(), false);
    auto back = qp::json::parse_json(printed);
    if (!back.ok() || !(back.value() == value.value())) std::abort();
    (void)qp::json::value_text(value.value(), true);
  }
  qp::json::JsonReader skipper(text);
  const bool skipped = skipper.skip_value() && skipper.finish();
  if (skipped != value.ok()) std::abort();

  round_trip<Item>(text);
  round_trip<std::vector<Item>>(text);
  round_trip<Choice>(text);
  round_trip<Loose>(text);

  auto decoded = qp::base64_decode(text);
  if (decoded.ok() && qp::base64_encode(decoded.value()) != text) std::abort();
  return 0;
}

}  // namespace fuzz_json_reader
