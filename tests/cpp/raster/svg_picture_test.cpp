// The SVG picture pipeline end to end: refusal codes in step order, the raster size choice,
// rendering and un-premultiplying.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "svg/estimate.h"
#include "raster/svg/picture.h"
#include "xml/ns_document.h"

namespace qp::raster::svg {

using namespace qp::svg;
namespace {

// The span borrows the string's bytes. Made from a temporary, as in several tests below, it is
// valid only until the end of the full expression.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The refusal of a whole picture, or 255 when it is prepared.
int prepare_code(const std::string& svg, uint64_t budget = kSvgPictureWorkLimit) {
  // 255 stands apart from the refusal values these tests expect, which run from 0 to 12, so one
  // integer can tell acceptance from each refusal.
  auto r = svg_prepare_picture(bytes_of(svg), budget);
  if (auto* refusal = std::get_if<SvgRefusal>(&r)) return static_cast<int>(*refusal);
  return 255;
}

std::string svg_doc(const std::string& body, const std::string& attrs = "width=\"100\" height=\"50\"") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attrs + ">" + body + "</svg>";
}

std::string nested_opacity(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "<g opacity=\"0.5\">";
  out += "<rect width=\"10\" height=\"10\"/>";
  for (int i = 0; i < n; ++i) out += "</g>";
  return out;
}

TEST(SvgPicture, RefusesInputsInStepOrder) {
  struct Case {
    const char* name;
    std::string svg;
    int code;
  };
  const std::string ok = svg_doc("<rect width=\"10\" height=\"10\"/>");
  // Several rows come in pairs that bracket a rule: a width of 8191 passes and 8191.2 does not,
  // eight nested opacity groups pass and nine do not. foreignObject is refused inside text but
  // ignored inside metadata, and an http image is dropped while other outside references are
  // refused with 4.
  const Case cases[] = {
      {"accepted", ok, 255},
      {"invalid UTF-8", svg_doc("<title>\xff</title>"), 0},
      {"g root", "<g xmlns=\"http://www.w3.org/2000/svg\"/>", 0},
      {"capital SVG root", "<SVG xmlns=\"http://www.w3.org/2000/svg\"/>", 0},
      {"foreign root namespace", "<svg xmlns=\"urn:other\"/>", 0},
      {"document type", "<!DOCTYPE svg [<!ENTITY a \"b\">]>" + ok, 2},
      {"unclosed comment", ok + "<!-- x", 5},
      {"not well formed", "<svg xmlns=\"http://www.w3.org/2000/svg\"><g></svg>", 5},
      {"foreignObject", svg_doc("<text><foreignObject/></text>"), 7},
      {"foreignObject in metadata is ignored", svg_doc("<metadata><foreignObject/></metadata>"), 255},
      {"external href on use", svg_doc("<use href=\"other.svg#a\"/>"), 4},
      {"file reference in fill", svg_doc("<rect width=\"1\" height=\"1\" fill=\"url(file:///etc/passwd#a)\"/>"), 4},
      {"data reference on a gradient", svg_doc("<linearGradient href=\"data:image/svg+xml,x\"/>"), 4},
      {"http image vanishes", svg_doc("<image href=\"http://example.com/a.png\" width=\"5\" height=\"5\"/>"), 255},
      {"zero width", svg_doc("", "width=\"0\" height=\"10\""), 5},
      {"negative height", svg_doc("", "width=\"10\" height=\"-1\""), 5},
      {"raster too big", svg_doc("", "width=\"8191.2\" height=\"10\""), 6},
      {"raster at the limit", svg_doc("", "width=\"8191\" height=\"10\""), 255},
      {"filter attribute", svg_doc("<g filter=\"url(#f)\"/>"), 8},
      {"use cycle", svg_doc("<g id=\"a\"><use href=\"#a\"/></g>"), 9},
      {"nine nested opacity groups", svg_doc(nested_opacity(9)), 11},
      {"eight nested opacity groups", svg_doc(nested_opacity(8)), 255},
      {"stroke under rotation", svg_doc("<rect width=\"5\" height=\"5\" stroke=\"red\" transform=\"rotate(30)\"/>"), 10},
  };
  for (const Case& c : cases) EXPECT_EQ(prepare_code(c.svg), c.code) << c.name;
}

TEST(SvgPicture, InputLengthLimit) {
  std::string base = svg_doc("<rect width=\"10\" height=\"10\"/>");
  // The 7 bytes taken off are the comment's own marks, 4 to open and 3 to close, so the document
  // lands exactly on the limit. A comment may follow the root element in XML, so only the length
  // is under test; one more space then gives code 1.
  std::string comment = "<!--" + std::string(kSvgInputLimit - base.size() - 7, 'x') + "-->";
  std::string exact = base + comment;
  ASSERT_EQ(exact.size(), kSvgInputLimit);
  EXPECT_EQ(prepare_code(exact), 255);
  EXPECT_EQ(prepare_code(exact + " "), 1);
}

TEST(SvgPicture, ChoosesTheLargestFactorThatFits) {
  const std::string svg = svg_doc("<rect width=\"100\" height=\"50\" fill=\"red\"/>");
  auto big = svg_prepare_picture(bytes_of(svg), kSvgPictureWorkLimit);
  ASSERT_TRUE(std::holds_alternative<PreparedSvgPicture>(big));
  // The factor 4 turns 100 x 50 into 400 x 200.
  EXPECT_EQ(std::get<PreparedSvgPicture>(big).raster_width, 400u);
  EXPECT_EQ(std::get<PreparedSvgPicture>(big).raster_height, 200u);
  // A budget too small for factors 4, 3 and 2 leaves factor 1.
  auto small = svg_prepare_picture(bytes_of(svg), 100 * 50 + 10);
  ASSERT_TRUE(std::holds_alternative<PreparedSvgPicture>(small));
  EXPECT_EQ(std::get<PreparedSvgPicture>(small).raster_width, 100u);
  EXPECT_EQ(std::get<PreparedSvgPicture>(small).raster_height, 50u);
  // 8191 units wide: only factor 1 is a candidate.
  auto wide = svg_prepare_picture(bytes_of(svg_doc("", "width=\"8191\" height=\"10\"")), kSvgPictureWorkLimit);
  ASSERT_TRUE(std::holds_alternative<PreparedSvgPicture>(wide));
  EXPECT_EQ(std::get<PreparedSvgPicture>(wide).raster_width, 8191u);
}

// A path of n cubic curves whose points all lie at `at` or twice it on both axes ("2" is put before the text of `at`).
std::string far_curves(int n, const std::string& at) {
  std::string d = "M" + at + " " + at;
  // The digit is joined as text, so "1" gives 21 and "1e12" gives 21e12. With "1" each curve is
  // the 15 characters " C1 1 21 1 1 21".
  for (int i = 0; i < n; ++i) d += " C" + at + " " + at + " 2" + at + " " + at + " " + at + " 2" + at;
  return "<path d=\"" + d + "\" fill=\"black\"/>";
}

TEST(SvgPicture, HugePathsAreRefusedOrCheap) {
  // 6000 curves of 15 bytes make about 90000 bytes of path data, over the limit; the 3000 on the
  // next line make about 45000 and pass.
  EXPECT_EQ(prepare_code(svg_doc(far_curves(6000, "1"))), 10);  // path data over 65536 bytes
  EXPECT_EQ(prepare_code(svg_doc(far_curves(3000, "1"))), 255);
  // A number too large for a double is written as no number: the path ends before it.
  EXPECT_EQ(prepare_code(svg_doc(far_curves(10, "1e400"))), 255);
  EXPECT_EQ(prepare_code(svg_doc(far_curves(500, "1e12"))), 255);
  // Curves far outside the raster are accepted and cost nothing to draw.
  auto prepared = svg_prepare_picture(bytes_of(svg_doc(far_curves(500, "1e12"))), kSvgPictureWorkLimit);
  ASSERT_TRUE(std::holds_alternative<PreparedSvgPicture>(prepared));
  auto pixels = svg_render_picture(std::get<PreparedSvgPicture>(prepared));
  ASSERT_TRUE(std::holds_alternative<SvgPixels>(pixels));
}

// The rendered pixels of an accepted picture.
std::vector<uint8_t> render_rgba(const std::string& svg) {
  // Refusal and failed rendering both return an empty vector, so a caller comparing two results
  // must first check that one is not empty, or two failures would count as equal.
  auto prepared = svg_prepare_picture(bytes_of(svg), kSvgPictureWorkLimit);
  if (!std::holds_alternative<PreparedSvgPicture>(prepared)) return {};
  auto pixels = svg_render_picture(std::get<PreparedSvgPicture>(prepared));
  if (!std::holds_alternative<SvgPixels>(pixels)) return {};
  return std::get<SvgPixels>(pixels).rgba;
}

TEST(SvgPicture, DashOffsetsActModuloTheDashPeriod) {
  // The dash converter walks to its start one dash at a time: offsets this large once took as
  // long as they are large. A period of 20 starting 5 in, however far away the offset lies.
  auto dashed = [](const std::string& offset) {
    return svg_doc("<path d=\"M0 25 H100\" stroke=\"black\" stroke-width=\"10\" stroke-dasharray=\"10 10\" "
                   "stroke-dashoffset=\"" + offset + "\"/>");
  };
  const std::vector<uint8_t> expected = render_rgba(dashed("5"));
  ASSERT_FALSE(expected.empty());
  // All four reduce to 5 modulo 20: 25 - 20, -15 + 20, and the long ones after 200000000000000,
  // itself a multiple of 20, is taken off or added. The reduction has to happen in double
  // precision, since a float of that size cannot hold the final 5.
  for (const char* offset : {"200000000000005", "-199999999999995", "25", "-15"}) {
    EXPECT_EQ(render_rgba(dashed(offset)), expected) << offset;
  }
  // Here only the finishing of the render is checked, not where the dashes fall.
  EXPECT_FALSE(render_rgba(dashed("1e300")).empty());
  // Guards against an offset that is simply ignored, which would make the comparisons above pass
  // as well.
  EXPECT_NE(render_rgba(dashed("0")), expected);
}

TEST(SvgPicture, CoverageOverBudget) {
  auto covered = [](int n) {
    std::string body;
    for (int i = 0; i < n; ++i) body += "<rect width=\"1000\" height=\"1000\"/>";
    return svg_doc(body, "width=\"1000\" height=\"1000\"");
  };
  // Overlapping rectangles count each time: 64 of them cover 64 million pixels at factor 1, which
  // is accepted, and one more million goes over the budget.
  EXPECT_EQ(prepare_code(covered(64)), 255);
  EXPECT_EQ(prepare_code(covered(65)), 12);
}

TEST(SvgPicture, TinyPicturesRoundUpToOnePixel) {
  RtTree tree;
  tree.width = 0.3f;
  tree.height = 0.3f;
  auto size = svg_choose_raster_size(tree, kSvgPictureWorkLimit);
  ASSERT_TRUE(std::holds_alternative<SvgRasterSize>(size));
  // The side is rounded up before the factor is applied: 0.3 becomes 1, then 1 · 4 = 4. Scaling
  // first would give 1.2 and a side of 2.
  EXPECT_EQ(std::get<SvgRasterSize>(size).width, 4u);
  EXPECT_EQ(std::get<SvgRasterSize>(size).height, 4u);
  // The height stays valid, so the width alone causes the refusal. NaN needs care, because a plain
  // `width <= 0` is false for it.
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    tree.width = bad;
    auto r = svg_choose_raster_size(tree, kSvgPictureWorkLimit);
    ASSERT_TRUE(std::holds_alternative<SvgRefusal>(r));
    EXPECT_EQ(std::get<SvgRefusal>(r), SvgRefusal::Malformed);
  }
}

TEST(SvgPicture, UnpremultipliesPixels) {
  struct Case {
    uint8_t in[4];
    uint8_t out[4];
  };
  // Valid pixels scale by 255 / alpha, as in 1 · 255 / 3 = 85. The last case differs from
  // unpremultiply in the PNG encoder tests, which turns the same input into 255.
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{128, 0, 0, 128}, {255, 0, 0, 128}},
      {{1, 1, 1, 3}, {85, 85, 85, 3}},
      {{10, 20, 30, 255}, {10, 20, 30, 255}},
      {{200, 0, 0, 100}, {200, 0, 0, 100}},  // not a valid premultiplied pixel: left alone
  };
  for (const Case& c : cases) {
    // svg_unpremultiply works in place, so it gets a copy and the constant case stays usable in
    // the failure message.
    uint8_t px[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    svg_unpremultiply(px);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i], c.out[i]) << int(c.in[0]) << "," << int(c.in[3]);
  }
}

TEST(SvgPicture, RendersStraightAlphaAtTheRasterSize) {
  const std::string svg = svg_doc("<rect width=\"50\" height=\"50\" fill=\"#ff0000\" fill-opacity=\"0.5\"/>");
  // This budget holds the raster at factor 1: at factor 2 the rectangle alone would cover 100 ·
  // 100 = 10000 pixels against 5000 allowed. The pixel indices below depend on the resulting row
  // length of 100.
  auto prepared = svg_prepare_picture(bytes_of(svg), 100 * 50);
  ASSERT_TRUE(std::holds_alternative<PreparedSvgPicture>(prepared));
  auto pixels = svg_render_picture(std::get<PreparedSvgPicture>(prepared));
  ASSERT_TRUE(std::holds_alternative<SvgPixels>(pixels));
  const SvgPixels& px = std::get<SvgPixels>(pixels);
  ASSERT_EQ(px.width, 100u);
  ASSERT_EQ(px.rgba.size(), 100u * 50 * 4);
  const uint8_t* inside = &px.rgba[(10 * 100 + 10) * 4];
  // Full red shows that the pixels are straight; premultiplied, it would be about 128, like the
  // alpha. The alpha itself may be off by one, as 0.5 · 255 = 127.5 can round either way.
  EXPECT_EQ(inside[0], 255);
  EXPECT_NEAR(inside[3], 128, 1);
  // x = 80 lies beyond the rectangle's right edge at 50, so nothing is painted there.
  const uint8_t* outside = &px.rgba[(10 * 100 + 80) * 4];
  EXPECT_EQ(outside[3], 0);
}

}  // namespace
}  // namespace qp::raster::svg
