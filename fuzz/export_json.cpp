// Fuzzes the readers of structured content and of the Markdown options, and the records they
// read: every failure carries a message and a position; whatever reads prints as text that
// reads back as the same value, prints the same again, and whose length the counting writer
// gives exactly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "export/content_io.h"

namespace fuzz_export_json {

namespace {

using namespace qp::exporting;

template <class T>
void check(std::string_view text) {
  auto r = read_json<T>(text);
  if (!r.ok()) {
    if (r.error().message().empty() || !r.error().has_position()) std::abort();
    return;
  }
  const std::string once = print_json(r.value());
  uint64_t counted = 0;
  serialize_counting(r.value(), counted);
  if (counted != once.size()) std::abort();
  auto again = read_json<T>(once);
  if (!again.ok() || !(again.value() == r.value())) std::abort();
  if (print_json(again.value()) != once) std::abort();
}

}  // namespace

QP_FUZZ_TARGET(export_json) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check<PptxStructuredContent>(text);
  check<PptxMarkdownOptions>(text);
  check<ExportSlide>(text);
  check<ExportShape>(text);
  check<ExportParagraph>(text);
  check<ExportRun>(text);
  check<PptxAnchor>(text);
  check<ExportList>(text);
  return 0;
}

}  // namespace fuzz_export_json
