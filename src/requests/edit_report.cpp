/*
 * Builds the bounded refusal that a request gets back and turns it into a JSON value. Message and
 * quoted text are both cut by one UTF-8 walk that counts characters but answers in bytes, so a cut
 * never splits a well-formed character. The size limits are applied when a report is made; turning
 * it into JSON copies what it holds without measuring again.
 */
#include "requests/edit_report.h"

#include "base/quote.h"
#include "requests/targets_json.h"

namespace qp::requests {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The byte length of the first `chars` characters of UTF-8 text, or npos when it has no more
// than that many. A stray byte counts as one character.
size_t prefix_bytes(std::string_view s, size_t chars) {
  size_t i = 0;
  for (size_t n = 0; n < chars; ++n) {
    if (i >= s.size()) return std::string_view::npos;
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    ++i;
    // Takes only continuation bytes that are really there, so a broken sequence does not swallow
    // its neighbour: E2 followed by "A" counts as two characters.
    for (size_t k = 1; k < len && i < s.size() &&
                       (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
         ++k) {
      ++i;
    }
  }
  // Text that ends exactly at the limit needs no cut: with `chars` 3, "abc" gives npos and "abcd"
  // gives 3.
  return i >= s.size() ? std::string_view::npos : i;
}

json::JsonValue text_value(std::string_view s) { return json::JsonValue::make_string(std::string(s)); }

}  // namespace

std::string_view edit_code_text(EditCode code) {
  switch (code) {
    case EditCode::StaleVersion: return "stale-version";
    case EditCode::MissingTarget: return "missing-target";
    case EditCode::AmbiguousTarget: return "ambiguous-target";
    case EditCode::ContentMismatch: return "content-mismatch";
    case EditCode::OverlappingSteps: return "overlapping-steps";
    case EditCode::Unsupported: return "unsupported";
    case EditCode::InvalidStep: return "invalid-step";
    case EditCode::LimitExceeded: return "limit-exceeded";
  }
  // Reached only by a value outside the enumerators.
  return "invalid-step";
}

// Both step indexes stay unset here.
EditReport EditReport::make(EditCode code, std::string message, const EditTarget* target) {
  EditReport r;
  r.code = code;
  const size_t cut = prefix_bytes(message, kReportMessageChars);
  if (cut != std::string_view::npos) {
    message.resize(cut);
    message += kEllipsis;
  }
  r.message = std::move(message);
  if (target != nullptr) {
    json::BudgetWriter budget(kReportTargetBytes);
    // Measured before it is copied; a target over the budget is dropped and the report still
    // stands.
    if (edit_target_budget(budget, *target)) r.target = *target;
  }
  return r;
}

std::string report_quote_text(std::string_view text) {
  const size_t cut = prefix_bytes(text, kQuotedChars);
  if (cut == std::string_view::npos) return quote_identifier(text);
  // Cut before quoting, so the limit counts unescaped characters and no escape is split.
  std::string out = quote_identifier(text.substr(0, cut));
  out += kEllipsis;
  return out;
}

// Members in ascending key order, the order the report is printed in.
json::JsonValue edit_report_value(std::string_view version_token, const EditReport& report) {
  using json::JsonMember;
  using json::JsonValue;
  JsonValue failure = JsonValue::make_object();
  failure.members.reserve(5);
  failure.members.push_back(JsonMember{"code", text_value(edit_code_text(report.code))});
  // Tests presence, not value, so step 0 is still written.
  if (report.conflictingStepIndex) {
    failure.members.push_back(
        JsonMember{"conflictingStepIndex", JsonValue::make_u64(*report.conflictingStepIndex)});
  }
  failure.members.push_back(JsonMember{"message", text_value(report.message)});
  if (report.stepIndex) {
    failure.members.push_back(JsonMember{"stepIndex", JsonValue::make_u64(*report.stepIndex)});
  }
  if (report.target) failure.members.push_back(JsonMember{"target", edit_target_value(*report.target)});
  JsonValue out = JsonValue::make_object();
  out.members.reserve(3);
  out.members.push_back(JsonMember{"failure", std::move(failure)});
  out.members.push_back(JsonMember{"version", text_value(version_token)});
  return out;
}

}  // namespace qp::requests
