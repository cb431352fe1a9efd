// Test-only driver of the edit-request reader and its measure, for the Python tests.
//   request_tool < requests
// Reads one request text per input line and prints one line for each: "ok LENGTH" with the
// length of the compact form as the byte-budget sink measures it (checked to fit a budget of
// exactly LENGTH and to fail one of LENGTH - 1, else "bad budget"), or "error " and the reader's
// message with its position.
#include <cstdio>
#include <iostream>
#include <string>

#include "test_tool.h"
#include "requests/request_json.h"

namespace tool_request_tool {

QP_TEST_TOOL(request_tool) {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto request = qp::requests::edit_request_read(line);
    if (!request) {
      std::printf("error %s\n", request.error().text().c_str());
      continue;
    }
    const uint64_t length = qp::requests::edit_request_compact_length(*request);
    qp::json::BudgetWriter exact(length);
    qp::json::BudgetWriter short_by_one(length - 1);
    const bool fits = qp::requests::edit_request_budget(exact, *request).ok() && exact.remaining == 0;
    const bool refused = !qp::requests::edit_request_budget(short_by_one, *request).ok();
    if (!fits || !refused) {
      std::printf("bad budget\n");
      continue;
    }
    std::printf("ok %llu\n", static_cast<unsigned long long>(length));
  }
  return 0;
}

}  // namespace tool_request_tool
