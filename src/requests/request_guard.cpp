/*
 * Turns an edit report into a printed refusal, and uses that to stop oversized request texts by
 * their byte count alone, before any parsing. The size check builds a limit report, stamps it with
 * the deck's version token and prints it through the same path as other refusals.
 */
#include "requests/request_guard.h"

#include "json/value_writer.h"

namespace qp::requests {

json::JsonValue edit_report_refusal_value(std::string_view version_token, const EditReport& report) {
  json::JsonValue value = edit_report_value(version_token, report);
  value.members.push_back(json::JsonMember{"ok", json::JsonValue::make_bool(false)});
  return value;
}

std::string edit_report_refusal_text(std::string_view version_token, const EditReport& report) {
  return json::value_text(edit_report_refusal_value(version_token, report), true);
}

EditReport request_too_large_report() {
  return EditReport::make(EditCode::LimitExceeded,
                          "a request holds at most " + std::to_string(kRequestJsonBytes) + " bytes of JSON");
}

Result<std::optional<std::string>, json::JsonWriteError> check_request_size(const deck::DeckState& deck,
                                                                            uint64_t request_bytes) {
  // The limit is inclusive: exactly kRequestJsonBytes passes, one byte more is refused.
  if (request_bytes <= kRequestJsonBytes) return std::optional<std::string>{};
  return std::optional<std::string>{edit_report_refusal_text(deck::deck_version_token(deck), request_too_large_report())};
}

}  // namespace qp::requests
