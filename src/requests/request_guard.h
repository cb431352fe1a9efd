// The guard that every method taking a JSON request text runs before reading it, and the
// printed form of a refusal that such a method returns instead of a result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "deck/front/deck.h"
#include "json/value.h"
#include "json/writer.h"
#include "requests/edit_report.h"

namespace qp::requests {

// {"failure":{…},"ok":false,"version":token}: as a value, and printed compact with its keys in
// ascending byte order.
json::JsonValue edit_report_refusal_value(std::string_view version_token, const EditReport& report);
std::string edit_report_refusal_text(std::string_view version_token, const EditReport& report);

// The refusal of a request text longer than kRequestJsonBytes.
EditReport request_too_large_report();

// Empty when a request of `request_bytes` UTF-8 bytes may be read; otherwise the printed
// "limit-exceeded" refusal, stamped with the deck's version token, to be returned unread. The
// error is a failure to print that refusal.
Result<std::optional<std::string>, json::JsonWriteError> check_request_size(const deck::DeckState& deck,
                                                                            uint64_t request_bytes);

}  // namespace qp::requests
