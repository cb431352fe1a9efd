/*
 * Pins down how a failed edit is reported: EditReport::make bounds the message and the target,
 * report_quote_text renders a text for quoting, and edit_report_value turns a report and a version
 * into JSON. The size tests sit on each side of a limit, such as 512 and 513 characters or 65536
 * and 65537 bytes, so an off-by-one shows.
 */
#include "requests/edit_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value_writer.h"
#include "requests/targets_json.h"

namespace qp::requests {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) out += s;
  return out;
}

// U+2026 in UTF-8: one character of three bytes, added on top of the limit rather than counted in
// it.
const std::string kEllipsis = "\xE2\x80\xA6";

TEST(EditReport, CutsMessagesAfter512Characters) {
  EXPECT_EQ(EditReport::make(EditCode::InvalidStep, repeat("a", 512)).message, repeat("a", 512));
  EXPECT_EQ(EditReport::make(EditCode::InvalidStep, repeat("a", 513)).message, repeat("a", 512) + kEllipsis);
  // 600 two-byte characters: cut after byte 1024.
  const auto r = EditReport::make(EditCode::InvalidStep, repeat("\xC3\xA9", 600));
  EXPECT_EQ(r.message, repeat("\xC3\xA9", 512) + kEllipsis);
  EXPECT_EQ(r.message.size(), 1024u + 3);
}

TEST(EditReport, KeepsATargetOnlyWhenItsCompactFormFits) {
  // {"kind":"slide","slideId":"…"} is 29 bytes around the identifier.
  const auto slide_of_size = [](size_t bytes) { return EditTarget{SlideTarget{std::string(bytes - 29, 'x')}}; };
  const EditTarget fits = slide_of_size(65536), too_big = slide_of_size(65537);
  // The bytes taken from a 1 MiB budget give the target's real size, which proves the 29 above: 29
  // + 65507 letters = 65536.
  json::BudgetWriter probe(1u << 20);
  ASSERT_TRUE(edit_target_budget(probe, fits).ok());
  ASSERT_EQ((1u << 20) - probe.remaining, 65536u);

  const auto kept = EditReport::make(EditCode::MissingTarget, "m", &fits);
  ASSERT_TRUE(kept.target.has_value());
  EXPECT_EQ(*kept.target, fits);
  // One byte over drops the whole target instead of cutting its identifier; message and code stay.
  const auto dropped = EditReport::make(EditCode::MissingTarget, "m", &too_big);
  EXPECT_FALSE(dropped.target.has_value());
  EXPECT_EQ(dropped.message, "m");
  EXPECT_EQ(dropped.code, EditCode::MissingTarget);
}

TEST(EditReport, QuotesTextsEscapedAndCutAt64Characters) {
  struct Case {
    std::string text, want;
  };
  const std::vector<Case> cases = {
      {"s1", "\"s1\""},
      {"", "\"\""},
      {repeat("a", 64), "\"" + repeat("a", 64) + "\""},
      {repeat("a", 65), "\"" + repeat("a", 64) + "\"" + kEllipsis},
      {repeat("a", 70), "\"" + repeat("a", 64) + "\"" + kEllipsis},
      {std::string("\"\\\t\n") + '\0' + "\xE2\x80\x8B", R"("\"\\\t\n\0\u{200b}")"},
      {"it's caf\xC3\xA9", "\"it's caf\xC3\xA9\""},
      {"\xC2\xA0|e\xCC\x81|\r", R"("\u{a0}|e\u{301}|\r")"},
      // The cut counts characters of the text, not of its rendering.
      {repeat("\t", 65), "\"" + repeat("\\t", 64) + "\"" + kEllipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(report_quote_text(c.text), c.want) << c.text;
}

// Members come out sorted by name, whatever order they were set in, and an unset index or target
// has no member at all rather than a null.
TEST(EditReport, RefusalJsonLeavesAbsentMembersOut) {
  const auto bare = EditReport::make(EditCode::LimitExceeded, "too big");
  EXPECT_EQ(json::value_text(edit_report_value("000000000000002a-7", bare), true),
            R"({"failure":{"code":"limit-exceeded","message":"too big"},"version":"000000000000002a-7"})");

  const EditTarget target{TextRange{"s", "p", "t", 1, 2}};
  auto full = EditReport::make(EditCode::OverlappingSteps, "clash", &target);
  full.stepIndex = 3;
  full.conflictingStepIndex = 1;
  EXPECT_EQ(json::value_text(edit_report_value("v", full), true),
            R"({"failure":{"code":"overlapping-steps","conflictingStepIndex":1,"message":"clash",)"
            R"("stepIndex":3,"target":{"end":2,"kind":"range","shapeId":"p","slideId":"s",)"
            R"("start":1,"storyId":"t"}},"version":"v"})");
}

TEST(EditReport, CodeTexts) {
  const std::vector<std::string> want = {"stale-version",  "missing-target",    "ambiguous-target",
                                         "content-mismatch", "overlapping-steps", "unsupported",
                                         "invalid-step",   "limit-exceeded"};
  // The place in the list is the enumerator's number, so reordering EditCode or adding a code in
  // its middle fails here.
  for (uint8_t c = 0; c < want.size(); ++c) EXPECT_EQ(edit_code_text(static_cast<EditCode>(c)), want[c]);
}

}  // namespace
}  // namespace qp::requests
