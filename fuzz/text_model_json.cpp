// Fuzzes the readers of the text model's JSON: text bodies, text style sets, paragraph
// properties and stored bullet texts, from JSON text and from buffered values. Checks that
// whatever the text reader accepts the buffered reader accepts as the same value, and that a
// value read back from its own written text is the same value and writes the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "model/json/text_json.h"

namespace fuzz_text_model_json {

namespace {

template <class T>
void check(std::string_view text, const qp::json::JsonValue* parsed) {
  auto r = qp::json::from_stored_json<T>(text);
  if (parsed) {
    auto c = qp::json::deserialize_content<T>(*parsed);
    if (r.ok() && (!c.ok() || !(c.value() == r.value()))) std::abort();
    if (!c.ok() && c.error().message().empty()) std::abort();
  }
  if (!r.ok()) {
    if (r.error().message().empty()) std::abort();
    return;
  }
  const std::string once = qp::json::serialize_view(r.value());
  if (qp::json::compact_length(r.value()) != once.size()) std::abort();
  std::string stored;
  if (!qp::json::serialize_compact(r.value(), stored).ok() || stored != once) std::abort();
  auto again = qp::json::from_stored_json<T>(once);
  if (!again.ok() || !(again.value() == r.value())) std::abort();
  if (qp::json::serialize_view(again.value()) != once) std::abort();
  auto sorted = qp::json::from_stored_json<T>(qp::json::serialize_value(r.value()));
  if (!sorted.ok() || !(sorted.value() == r.value())) std::abort();
}

}  // namespace

QP_FUZZ_TARGET(text_model_json) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = qp::json::parse_json(text);
  const qp::json::JsonValue* value = parsed.ok() ? &parsed.value() : nullptr;
  check<qp::model::TextBody>(text, value);
  check<qp::model::TextStyleSet>(text, value);
  check<qp::model::ParagraphProperties>(text, value);
  check<qp::model::RunProperties>(text, value);
  check<qp::model::BulletSize>(text, value);
  auto bullet = qp::model::bullet_from_stored_json(text);
  if (bullet.ok()) {
    auto back = qp::model::bullet_from_stored_json(qp::model::bullet_stored_json(bullet.value()));
    if (!back.ok() || !(back.value() == bullet.value())) std::abort();
  }
  return 0;
}

}  // namespace fuzz_text_model_json
