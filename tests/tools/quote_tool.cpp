// Test-only driver of the quoting of texts in report messages, for the Python tests.
//   quote_tool
// Prints the code points (surrogates excluded) that the quoting escapes, one range per line as
// "FIRST LAST" in hexadecimal.
#include <cstdio>
#include <string>

#include "test_tool.h"
#include "base/utf.h"
#include "requests/edit_report.h"

namespace tool_quote_tool {

QP_TEST_TOOL(quote_tool) {
  long first = -1;
  long last = -1;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text;
    qp::append_utf8(text, c);
    const bool escaped = qp::requests::report_quote_text(text) != "\"" + text + "\"";
    if (!escaped) continue;
    if (first >= 0 && static_cast<long>(c) == last + 1) {
      last = static_cast<long>(c);
      continue;
    }
    if (first >= 0) std::printf("%lx %lx\n", first, last);
    first = last = static_cast<long>(c);
  }
  if (first >= 0) std::printf("%lx %lx\n", first, last);
  return 0;
}

}  // namespace tool_quote_tool
