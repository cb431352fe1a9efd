// The `limits` dict of the deck openers, as the binding reads it: which of the twelve named
// limits the caller set, and to what. Unset limits keep their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qp::python {

// Key names: the package reader's limit fields in their order, then the collaborative
// document's cap on structs and deletions waiting for missing updates.
inline constexpr std::array<std::string_view, 12> kParseLimitNames = {
    "max_xml_bytes",    "max_xml_events",    "max_xml_text_bytes", "max_xml_depth",
    "max_attributes_per_element", "max_attribute_bytes", "max_relationships", "max_shapes",
    "max_paragraphs",   "max_runs",          "max_comments",       "max_pending_structs",
};
inline constexpr size_t kPendingStructsLimit = 11;

struct LimitsArg {
  std::array<std::optional<uint64_t>, kParseLimitNames.size()> values{};
};

// Index of a limit name, matched exactly (case included).
inline std::optional<size_t> parse_limit_index(std::string_view name) {
  for (size_t i = 0; i < kParseLimitNames.size(); ++i) {
    if (kParseLimitNames[i] == name) return i;
  }
  return std::nullopt;
}

inline constexpr const char* kLimitNamesMustBeStrings = "parse limit names must be strings";
inline constexpr const char* kUnknownParseLimitPrefix = "unknown parse limit ";

}  // namespace qp::python
