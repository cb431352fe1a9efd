// Writes and reads the JSON of many text bodies, as the deck store does for the text of every
// shape on every rebuild: compact writing, reading the whole text, reading a buffered value
// (the shape-record path), and the sorted value form. Prints the text size and the time per
// pass of each operation, one "name value" per line.
//
//   text_json_bench [--bodies N] [--iterations N] [--write-text PATH]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "model/json/text_json.h"

namespace {

using namespace qp::model;

// A deterministic body of the shape the slide parser gives: a list style on some bodies,
// several paragraphs with bullets and spacing, runs with formatting and colours.
TextBody make_body(size_t seed) {
  TextBody b;
  b.anchor = seed % 3 ? "t" : "ctr";
  b.autofit = TextAutofit{TextAutofit::Type::Normal, 0.925, 0.1};
  b.wrap = true;
  b.insetLeft = 91440;
  b.insetTop = 45720;
  b.insetRight = 91440;
  b.insetBottom = 45720;
  if (seed % 4 == 0) {
    b.listStyle.resize(9);
    for (uint32_t k = 0; k < 9; ++k) {
      b.listStyle[k].level = k;
      b.listStyle[k].marginLeft = 228600 * (k + 1);
      b.listStyle[k].indent = -228600;
    }
  }
  for (size_t p = 0; p < 6; ++p) {
    TextParagraph para;
    para.properties.level = static_cast<uint32_t>(p % 3);
    para.properties.alignment = "l";
    if (p % 2) para.properties.bullet = Bullet{Bullet::Character{"•"}};
    else para.properties.bullet = Bullet{Bullet::AutoNumber{"arabicPeriod", 1, false}};
    para.properties.lineSpacing = LineSpacing{LineSpacing::Type::Percent, 0.9};
    para.properties.spaceBefore = LineSpacing{LineSpacing::Type::Points, 6};
    for (size_t r = 0; r < 4; ++r) {
      TextRun run;
      run.text = "Quarterly results for region " + std::to_string(seed * 31 + r) + ", \"draft\"";
      run.properties.fontSizePt = 18 + static_cast<double>(r);
      run.properties.bold = r == 0;
      run.properties.language = "en-US";
      ColorValue c;
      c.themeColor = "tx1";
      c.luminanceModulation = 0.75;
      run.properties.color = c;
      para.runs.push_back(std::move(run));
    }
    para.endProperties = RunProperties{};
    para.endProperties->fontSizePt = 18;
    b.paragraphs.push_back(std::move(para));
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  size_t bodies = 2000;
  int iterations = 10;
  const char* write_text = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--bodies")) bodies = std::strtoul(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--iterations")) iterations = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--write-text")) write_text = argv[i + 1];
  }
  std::vector<TextBody> values;
  values.reserve(bodies);
  for (size_t k = 0; k < bodies; ++k) values.push_back(make_body(k));

  std::string text;
  if (!qp::json::serialize_compact(values, text).ok()) return 1;
  if (write_text) std::ofstream(write_text, std::ios::binary) << text;
  std::printf("text_bytes %zu\n", text.size());

  std::printf("write_compact_ms %.3f\n", qp::bench::ms_per_pass(iterations, [&] {
                std::string out;
                out.reserve(text.size());
                (void)qp::json::serialize_compact(values, out);
              }));
  std::printf("read_text_ms %.3f\n", qp::bench::ms_per_pass(iterations, [&] {
                auto r = qp::json::from_stored_json<std::vector<TextBody>>(text);
                if (!r.ok() || r.value().size() != bodies) std::exit(1);
              }));
  const auto parsed = qp::json::parse_json(text);
  if (!parsed.ok()) return 1;
  std::printf("read_buffered_ms %.3f\n", qp::bench::ms_per_pass(iterations, [&] {
                auto r = qp::json::deserialize_content<std::vector<TextBody>>(parsed.value());
                if (!r.ok()) std::exit(1);
              }));
  std::printf("write_value_ms %.3f\n", qp::bench::ms_per_pass(iterations, [&] {
                if (qp::json::serialize_value(values).empty()) std::exit(1);
              }));
  return 0;
}
