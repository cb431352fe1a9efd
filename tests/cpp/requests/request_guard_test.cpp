/*
 * Pins the exact JSON in which a refused edit is reported: keys sorted at each level, next to "ok"
 * set to false and the version that was passed in.
 */
#include "requests/request_guard.h"

#include <gtest/gtest.h>

namespace qp::requests {
namespace {

TEST(RefusalText, PrintsTheReportWithOkFalseAndSortedMembers) {
  const EditTarget target{StoryTarget{"s", "p", "t"}};
  EditReport report = EditReport::make(EditCode::Unsupported, "story \"t\" is odd", &target);
  report.stepIndex = 2;
  report.conflictingStepIndex = 1;
  EXPECT_EQ(edit_report_refusal_text("v-3", report),
            "{\"failure\":{\"code\":\"unsupported\",\"conflictingStepIndex\":1,\"message\":\"story \\\"t\\\" is odd\","
            "\"stepIndex\":2,\"target\":{\"kind\":\"story\",\"shapeId\":\"p\",\"slideId\":\"s\",\"storyId\":\"t\"}},"
            "\"ok\":false,\"version\":\"v-3\"}");
  // This report has no target and no step index, and those members are left out, not written as
  // null.
  EXPECT_EQ(edit_report_refusal_text("v", request_too_large_report()),
            "{\"failure\":{\"code\":\"limit-exceeded\",\"message\":\"a request holds at most 16777216 bytes of JSON\"},"
            "\"ok\":false,\"version\":\"v\"}");
}

}  // namespace
}  // namespace qp::requests
