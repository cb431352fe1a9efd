// Geometry cost estimates: lengths in px, dash lists, path data and rounded outlines.
#include <gtest/gtest.h>

#include <string>

#include "svg/geometry_cost.h"

namespace qp::svg {
namespace {

// Turns a refusal into -10000, which none of the accepted lengths below equals.
double px(std::string_view text) {
  auto r = length_to_px(text);
  return std::holds_alternative<SvgRefusal>(r) ? -10000 : std::get<double>(r);
}

TEST(SvgGeometryCost, LengthsAndDashLists) {
  EXPECT_EQ(px("12"), 12);
  EXPECT_EQ(px("12px"), 12);
  EXPECT_EQ(px("1in"), 96);
  EXPECT_EQ(px("2em"), -10000);
  EXPECT_EQ(px("5%"), -10000);
  // Text that is not a length reads as 0 and is not refused; only a well-formed length in em or
  // percent is.
  EXPECT_EQ(px("12 px"), 0);
  EXPECT_EQ(px(""), 0);
  // Uses -1 for a refusal; the cast makes room for it, as the length itself is unsigned.
  auto dash = [](std::string_view t) {
    auto r = dash_list_length(t);
    return std::holds_alternative<SvgRefusal>(r) ? -1 : static_cast<int64_t>(std::get<uint64_t>(r));
  };
  // The result is the length of the text in bytes, not the sum of the dashes (10) or their number
  // (3). The same holds for "10% 20%", which is 7 bytes and, unlike a percentage in px(), is
  // accepted.
  EXPECT_EQ(dash("5 3 2"), 5);
  EXPECT_EQ(dash("5, 1em"), -1);
  EXPECT_EQ(dash("5 x 1em"), 7);  // reading stops before the em item
  EXPECT_EQ(dash("10% 20%"), 7);
}

// Reports a refusal as a failure and returns a default cost, so the remaining checks of the test
// still run.
SvgGeometryCost path_cost(std::string_view d) {
  auto r = path_data_cost(d);
  EXPECT_TRUE(std::holds_alternative<SvgGeometryCost>(r)) << d;
  return std::holds_alternative<SvgGeometryCost>(r) ? std::get<SvgGeometryCost>(r) : SvgGeometryCost{};
}

TEST(SvgGeometryCost, PathData) {
  SvgGeometryCost lines = path_cost("M0 0 L10 0 Z L5 5");
  // The Move is not a segment, while both Lines and the Z are. Drawing on after Z opens a second
  // subpath without a new Move.
  EXPECT_EQ(lines.subpaths, 2);
  EXPECT_EQ(lines.segments, 3);
  EXPECT_EQ(lines.curve_length, 0);
  EXPECT_EQ(lines.extent, 0);
  SvgGeometryCost broken = path_cost("M0 0 L1 1 L2 2 Q 3");
  // The incomplete curve is dropped without a refusal and the two lines before it still count.
  EXPECT_EQ(broken.segments, 2);
  SvgGeometryCost tiny_arc = path_cost("M0 0 A0.00001 5 0 0 1 10 0");
  // A radius this small turns the arc into a straight line: one segment and no arc pieces.
  EXPECT_EQ(tiny_arc.segments, 1);
  EXPECT_EQ(tiny_arc.arc_pieces, 0);
  SvgGeometryCost small = path_cost("M0 0 A1 1 0 0 1 1 0");
  // A chord of 1 on a circle of radius 1 spans 60 degrees. The large-arc flag below takes the
  // other 300 degrees and needs 4 pieces instead of 2.
  EXPECT_EQ(small.arc_pieces, 2);
  SvgGeometryCost large = path_cost("M0 0 A1 1 0 1 1 1 0");
  EXPECT_EQ(large.arc_pieces, 4);
  SvgGeometryCost cubic = path_cost("M0 0 C0 10 10 10 10 0");
  EXPECT_EQ(cubic.curve_pieces, 1);
  // This is the length of the control polygon, 10 + 10 + 10, which is never shorter than the
  // curve.
  EXPECT_EQ(cubic.curve_length, 30);
  EXPECT_EQ(cubic.extent, 20);
  EXPECT_TRUE(std::holds_alternative<SvgRefusal>(path_data_cost("M0 0 A1e300 1e300 0 0 1 1 0")));
}

SvgGeometryCost element_cost(const std::string& markup) {
  auto doc = xml::xml_parse_namespaced(markup);
  EXPECT_TRUE(doc) << markup;
  auto r = element_geometry_cost(*doc, doc->root());
  if (std::holds_alternative<SvgRefusal>(r)) {
    SvgGeometryCost refused;
    // A count cannot be negative, so -10 in the segments marks a refusal for the checks below.
    refused.segments = -10;
    return refused;
  }
  return std::get<SvgGeometryCost>(r);
}

TEST(SvgGeometryCost, Elements) {
  SvgGeometryCost circle = element_cost("<circle cx=\"5\" cy=\"-5\" r=\"1000\"/>");
  EXPECT_EQ(circle.arc_pieces, 12);  // n = 3 per quarter
  EXPECT_EQ(circle.segments, 13);
  EXPECT_EQ(circle.curve_pieces, 12);
  // 8 x the radius, the perimeter of the enclosing square, which is an upper bound for the true
  // 6283.
  EXPECT_EQ(circle.curve_length, 8000);
  // The absolute values of cx and cy, 5 + 5, plus twice the radius; a negative centre does not
  // reduce the extent.
  EXPECT_EQ(circle.extent, 10 + 2000);
  EXPECT_EQ(circle.subpaths, 1);
  EXPECT_EQ(element_cost("<circle r=\"1\"/>").arc_pieces, 8);  // the smallest n is 2
  EXPECT_EQ(element_cost("<circle r=\"2e11\"/>").segments, -10);
  // The number is beyond the range of a double and is refused like the merely huge radius above.
  EXPECT_EQ(element_cost("<circle r=\"1e400\"/>").segments, -10);
  EXPECT_EQ(element_cost("<circle r=\"1em\"/>").segments, -10);
  SvgGeometryCost plain = element_cost("<rect width=\"5\" height=\"5\"/>");
  EXPECT_EQ(plain.segments, 5);
  EXPECT_EQ(plain.subpaths, 1);
  EXPECT_EQ(plain.arc_pieces, 0);
  // A negative radius counts as not given, so the corners stay square.
  EXPECT_EQ(element_cost("<rect rx=\"-3\" width=\"5\" height=\"5\"/>").arc_pieces, 0);
  SvgGeometryCost rounded = element_cost("<rect x=\"-2\" width=\"5\" height=\"5\" ry=\"1\"/>");
  // Four corners of 2 pieces each; ry alone is enough to round them.
  EXPECT_EQ(rounded.arc_pieces, 8);
  EXPECT_EQ(rounded.extent, 12 + 2);
  EXPECT_EQ(element_cost("<ellipse rx=\"3\"/>").arc_pieces, 8);  // ry takes rx
  EXPECT_EQ(element_cost("<line/>").segments, 1);
  // The count comes from the 7 bytes of the points text and not from parsed points, so it may be a
  // fraction, here 4.5.
  EXPECT_EQ(element_cost("<polygon points=\"0,0 1,1\"/>").segments, 0.5 * 7 + 1);
  SvgGeometryCost two_d = element_cost("<path d=\"M0 0 L1 1\" xmlns:o=\"urn:o\" o:d=\"M0 0 L1 1 L2 2\"/>");
  EXPECT_EQ(two_d.segments, 1);  // the foreign d does not count
}

}  // namespace
}  // namespace qp::svg
