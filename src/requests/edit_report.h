// EditReport: the refusal of an edit batch, one of its steps, or a find or read request. Every
// report is bounded: its message keeps at most 512 characters (then "…"), and a target whose
// compact JSON passes 65,536 bytes is left out, so a refusal stays small whatever the request
// held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "requests/limits.h"
#include "requests/targets.h"

namespace qp::requests {

enum class EditCode : uint8_t {
  StaleVersion = 0,
  MissingTarget = 1,
  AmbiguousTarget = 2,
  ContentMismatch = 3,
  OverlappingSteps = 4,
  Unsupported = 5,
  InvalidStep = 6,
  LimitExceeded = 7,
};

// "stale-version", "missing-target", … "limit-exceeded".
std::string_view edit_code_text(EditCode code);

struct EditReport {
  EditCode code = EditCode::InvalidStep;
  std::optional<uint32_t> stepIndex;
  std::optional<uint32_t> conflictingStepIndex;
  std::optional<EditTarget> target;
  std::string message;

  // Cuts the message and keeps a copy of the target only when its compact form fits.
  static EditReport make(EditCode code, std::string message, const EditTarget* target = nullptr);

  bool operator==(const EditReport&) const = default;
};

// An identifier or text for a message: escaped between quotation marks, cut after 64
// characters with "…" after the closing quotation mark.
std::string report_quote_text(std::string_view text);

// {"failure": {"code", "conflictingStepIndex"?, "message", "stepIndex"?, "target"?},
//  "version": token}; absent members are left out. Print it with sorted keys.
json::JsonValue edit_report_value(std::string_view version_token, const EditReport& report);

}  // namespace qp::requests
