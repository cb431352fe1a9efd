/*
 * Turns the counters of a budget into parse errors. The counting methods pass their own counter,
 * the matching limit and its reported name to one helper, which steps the counter and builds an
 * error only on failure.
 */
#include "xml/limits.h"

#include <string>

namespace qp::xml {
namespace {

Status<PptxParseError> step(uint64_t& counter, uint64_t limit, const char* name,
                            std::string_view part) {
  // With a limit of 2, the old values 0 and 1 pass; the third call sees 2 and fails, leaving the
  // counter at 3.
  if (budget_step(counter, limit)) return Unit{};
  return err(PptxParseError::resource_limit(std::string(part), name));
}

}  // namespace

const ParseLimitField* parse_limit_field(std::string_view key) {
  for (const ParseLimitField& f : kParseLimitFields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

Status<PptxParseError> ParseBudget::count_relationship(std::string_view part) {
  return step(relationships, limits_->max_relationships, "relationships", part);
}
Status<PptxParseError> ParseBudget::count_shape(std::string_view part) {
  return step(shapes, limits_->max_shapes, "shapes", part);
}
Status<PptxParseError> ParseBudget::count_paragraph(std::string_view part) {
  return step(paragraphs, limits_->max_paragraphs, "paragraphs", part);
}
Status<PptxParseError> ParseBudget::count_run(std::string_view part) {
  return step(runs, limits_->max_runs, "runs", part);
}
Status<PptxParseError> ParseBudget::count_comment(std::string_view part) {
  return step(comments, limits_->max_comments, "comments", part);
}

}  // namespace qp::xml
