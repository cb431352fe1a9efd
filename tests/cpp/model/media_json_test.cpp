#include "model/json/media_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"

namespace qp::model {
namespace {

using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;

struct MediaCase {
  const char* text;
  const char* message;
};

MediaPart media(std::vector<uint8_t> bytes) {
  return MediaPart{"ppt/media/image1.png", "image/png", std::move(bytes)};
}

std::string media_text(const char* bytes) {
  return std::string(R"({"partPath":"ppt/media/image1.png","contentType":"image/png","bytes":)") +
         bytes + "}";
}

TEST(MediaPartJson, BytesAreWrittenAsPaddedBase64) {
  struct Sample {
    std::vector<uint8_t> bytes;
    const char* text;
  };
  const std::vector<Sample> samples = {
      {{}, R"("")"},
      {{0xFF}, R"("/w==")"},
      {{0xFB, 0xEF}, R"("++8=")"},
      {{'P', 'N', 'G'}, R"("UE5H")"},
  };
  for (const auto& s : samples) {
    expect_written(media(s.bytes), media_text(s.text));
    EXPECT_EQ(read_both<MediaPart>(media_text(s.text)), media(s.bytes)) << s.text;
  }
  // An array of byte numbers reads too, and is written back as Base64.
  const MediaPart from_array = read_both<MediaPart>(media_text("[0,255]"));
  EXPECT_EQ(from_array, media({0, 255}));
  EXPECT_EQ(testing::compact(from_array), media_text(R"("AP8=")"));
  EXPECT_EQ(read_both<MediaPart>(R"(["ppt/media/image1.png","image/png",[]])"), media({}));
}

TEST(MediaPartJson, RefusesBadBytesAndMissingMembers) {
  const std::vector<MediaCase> bytes = {
      {"[256]", "data did not match any variant of untagged enum Bytes"},
      {"[-1]", "data did not match any variant of untagged enum Bytes"},
      {"[1.5]", "data did not match any variant of untagged enum Bytes"},
      {"null", "data did not match any variant of untagged enum Bytes"},
      {"5", "data did not match any variant of untagged enum Bytes"},
      {R"("/w")", "Invalid padding"},
      {R"("AP\n8=")", "Invalid symbol 10, offset 2."},
      {R"("-_8=")", "Invalid symbol 45, offset 0."},
      {R"("AP9=")", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : bytes) expect_refused<MediaPart>(media_text(c.text), c.message);
  const std::vector<MediaCase> records = {
      {R"({"partPath":"p","bytes":""})", "missing field `contentType`"},
      {R"({"partPath":"p","contentType":"c"})", "missing field `bytes`"},
      {R"({"bytes":"","bytes":""})", "duplicate field `bytes`"},
      {R"(["p","c"])", "invalid length 2, expected struct MediaPart with 3 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct MediaPart"},
  };
  for (const auto& c : records) expect_refused<MediaPart>(c.text, c.message);
  EXPECT_EQ(text_error<std::vector<MediaPart>>(R"({})"), "invalid type: map, expected a sequence");
  EXPECT_EQ(text_error<std::vector<MediaPart>>(R"([[]])"),
            "invalid length 0, expected struct MediaPart with 3 elements");
}

TEST(ChartPartJson, ThemePathIsWrittenAsNullWhenAbsent) {
  ChartPart c;
  c.partPath = "ppt/charts/chart1.xml";
  c.chart.chartType = "bar";
  const std::string chart = R"({"chartType":"bar","series":[],"plotGroups":[]})";
  const std::string text = R"({"partPath":"ppt/charts/chart1.xml","themePartPath":null,"chart":)" + chart + "}";
  expect_written(c, text);
  EXPECT_EQ(read_both<ChartPart>(R"({"chart":)" + chart + R"(,"partPath":"ppt/charts/chart1.xml","x":0})"), c);
  c.themePartPath = "ppt/theme/theme1.xml";
  EXPECT_EQ(read_both<ChartPart>(R"(["ppt/charts/chart1.xml","ppt/theme/theme1.xml",)" + chart + "]"), c);
  const std::vector<MediaCase> cases = {
      {R"(["ppt/charts/chart1.xml",null])", "invalid length 2, expected struct ChartPart with 3 elements"},
      {R"({"partPath":"p"})", "missing field `chart`"},
      {R"({"themePartPath":null})", "missing field `partPath`"},
      {R"({"partPath":"p","partPath":"p"})", "duplicate field `partPath`"},
  };
  for (const auto& k : cases) expect_refused<ChartPart>(k.text, k.message);
}

TEST(DiagramDrawingJson, ShapesAreRequiredAndWrittenWhenEmpty) {
  const DiagramDrawing d{"ppt/diagrams/drawing1.xml", {}};
  const char* text = R"({"partPath":"ppt/diagrams/drawing1.xml","shapes":[]})";
  expect_written(d, text);
  EXPECT_EQ(read_both<DiagramDrawing>(text), d);
  expect_refused<DiagramDrawing>(R"({"partPath":"p"})", "missing field `shapes`");
  expect_refused<DiagramDrawing>(R"(["p"])", "invalid length 1, expected struct DiagramDrawing with 2 elements");
  EXPECT_EQ(text_error<std::vector<DiagramDrawing>>(R"([null])"),
            "invalid type: null, expected struct DiagramDrawing");
}

}  // namespace
}  // namespace qp::model
