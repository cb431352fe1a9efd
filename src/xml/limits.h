// Resource limits of one package open, and the budget that counts against them.
//
// One `ParseBudget` is created per open and handed to every parse and counting step of that open,
// so the limits bound the whole package, not each part: a package cannot escape them by spreading
// its content over many parts. A caller may make a budget of its own for work that must not count
// against the open's (chart parts, the built-in table styles).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/parse_error.h"
#include "base/result.h"

namespace qp::xml {

// Every limit, with its default. The names of the fields are also the keys of the Python
// `limits` dict; the names in quotes are the limit names that errors report.
struct ParseLimits {
  uint64_t max_xml_bytes = 134217728;         // "xmlBytes": bytes of all XML parts parsed
  uint64_t max_xml_events = 4000000;          // "xmlEvents": parser events of all parts
  uint64_t max_xml_text_bytes = 134217728;    // "xmlTextBytes": decoded text, attribute names
                                              //   and attribute values of all parts
  uint64_t max_xml_depth = 256;               // "xmlDepth": element nesting within one part
  uint64_t max_attributes_per_element = 1024; // "attributesPerElement": attributes of one element
  uint64_t max_attribute_bytes = 4194304;     // "attributeBytes": names plus values of the
                                              //   attributes of one element
  uint64_t max_relationships = 250000;        // "relationships": of all relationship parts
  uint64_t max_shapes = 100000;               // "shapes": of all shape trees
  uint64_t max_paragraphs = 500000;           // "paragraphs": text paragraphs
  uint64_t max_runs = 2000000;                // "runs": text runs
  uint64_t max_comments = 100000;             // "comments": comments

  bool operator==(const ParseLimits&) const = default;
};

// One field of `ParseLimits`: its key in the `limits` dict, its limit name in errors, and the
// member. The table lists all eleven fields in declaration order.
struct ParseLimitField {
  std::string_view key;
  std::string_view limit_name;
  uint64_t ParseLimits::*member;
};
inline constexpr std::array<ParseLimitField, 11> kParseLimitFields{{
    {"max_xml_bytes", "xmlBytes", &ParseLimits::max_xml_bytes},
    {"max_xml_events", "xmlEvents", &ParseLimits::max_xml_events},
    {"max_xml_text_bytes", "xmlTextBytes", &ParseLimits::max_xml_text_bytes},
    {"max_xml_depth", "xmlDepth", &ParseLimits::max_xml_depth},
    {"max_attributes_per_element", "attributesPerElement", &ParseLimits::max_attributes_per_element},
    {"max_attribute_bytes", "attributeBytes", &ParseLimits::max_attribute_bytes},
    {"max_relationships", "relationships", &ParseLimits::max_relationships},
    {"max_shapes", "shapes", &ParseLimits::max_shapes},
    {"max_paragraphs", "paragraphs", &ParseLimits::max_paragraphs},
    {"max_runs", "runs", &ParseLimits::max_runs},
    {"max_comments", "comments", &ParseLimits::max_comments},
}};

// The field whose dict key is `key`, or nullptr for an unknown key.
const ParseLimitField* parse_limit_field(std::string_view key);

// The running counters of one open. Nothing resets a counter; a failed step leaves the counters
// as they were at the failure.
class ParseBudget {
 public:
  explicit ParseBudget(const ParseLimits& limits) : limits_(&limits) {}
  ParseBudget(ParseLimits&&) = delete;  // the limits must outlive the budget

  const ParseLimits& limits() const { return *limits_; }

  uint64_t xml_bytes = 0;
  uint64_t xml_events = 0;
  uint64_t xml_text_bytes = 0;
  uint64_t relationships = 0;
  uint64_t shapes = 0;
  uint64_t paragraphs = 0;
  uint64_t runs = 0;
  uint64_t comments = 0;
  // What the serializer's writing of the parsed trees again would count beyond what was counted
  // reading them: a text's markup characters and carriage returns that the part held raw or in
  // CDATA become references, a control character becomes U+FFFD (three bytes), and a part gets
  // its declaration line; in bytes, a part's as written beyond its bytes as read. Counted, not
  // limited: whoever writes a part read here whole adds these.
  uint64_t rewritten_events = 0;
  uint64_t rewritten_text_bytes = 0;
  uint64_t rewritten_bytes = 0;
  // The longest namespace prefix a part's root declares.
  uint64_t prefix_bytes = 0;

  // Counting steps: one item each. At most as many items as the limit are accepted; the next one
  // fails with the resource-limit error naming the limit and `part`.
  Status<PptxParseError> count_relationship(std::string_view part);
  Status<PptxParseError> count_shape(std::string_view part);
  Status<PptxParseError> count_paragraph(std::string_view part);
  Status<PptxParseError> count_run(std::string_view part);
  Status<PptxParseError> count_comment(std::string_view part);

 private:
  const ParseLimits* limits_;
};

// The counting step over any counter: fails when the counter already holds the largest value;
// otherwise stores counter + 1 and fails when the old value was at or above `limit`.
inline bool budget_step(uint64_t& counter, uint64_t limit) {
  if (counter == UINT64_MAX) return false;
  uint64_t old = counter++;
  return old < limit;
}

// Adds `amount` to `counter`; fails when the sum overflows or exceeds `limit`. The sum is stored
// only when it fits in 64 bits.
inline bool budget_add(uint64_t& counter, uint64_t amount, uint64_t limit) {
  uint64_t sum;
  if (__builtin_add_overflow(counter, amount, &sum)) return false;
  counter = sum;
  return sum <= limit;
}

}  // namespace qp::xml
