/*
 * Checks the parser that turns a shape's custom geometry into path commands, with coordinates
 * given as fractions of the path's box. Small helpers wrap path markup in a complete spPr element,
 * so a test spells out only the part it is about. The box comes from the path's own w and h, with
 * the shape's extent filling in a missing side, and arcs become cubic curves. The result is all or
 * nothing: one bad path, or more than 2048 units over the whole shape, leaves it empty.
 */
#include "parse/shapes/custom_path_parse.h"

#include <gtest/gtest.h>

#include <string>

#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using model::CustomGeometryPath;
using model::GeometryPathCommand;
using Cmd = GeometryPathCommand;
using testing::fragment;

// The paths of an spPr with the given pathLst content and optional extent.
std::vector<CustomGeometryPath> paths(const std::string& path_lst, const char* xfrm = "") {
  // The transform goes beside custGeom, not inside it, which is where the parser looks for the
  // extent when a path lacks w or h.
  auto sp_pr = fragment("<p:spPr>" + std::string(xfrm) + "<a:custGeom><a:pathLst>" + path_lst +
                        "</a:pathLst></a:custGeom></p:spPr>");
  return drawing_parse_custom_paths(sp_pr);
}

// Writes whole numbers only; tests that need a malformed point spell out the markup themselves.
std::string pt(int x, int y) {
  return "<a:pt x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
}

TEST(CustomPath, Commands) {
  auto got = paths(R"(<a:path w="100" h="50"><a:moveTo>)" + pt(0, 0) + "</a:moveTo><a:lnTo>" +
                   pt(100, 50) + "</a:lnTo><a:quadBezTo>" + pt(50, 0) + pt(0, 25) +
                   "</a:quadBezTo><a:cubicBezTo>" + pt(10, 10) + pt(20, 20) + pt(30, 30) +
                   "</a:cubicBezTo><a:close/><a:lnTo>" + pt(50, 50) + "</a:lnTo></a:path>");
  ASSERT_EQ(got.size(), 1u);
  // Each x is divided by w = 100 and each y by h = 50, so the cubic's first point (10, 10) becomes
  // 0.1, 0.2. Control points come before the end point. The line after close shows that a closed
  // path can go on without another moveTo.
  std::vector<GeometryPathCommand> expected = {
      {Cmd::Move{0, 0}},        {Cmd::Line{1, 1}}, {Cmd::Quad{0.5, 0, 0, 0.5}},
      {Cmd::Cubic{0.1, 0.2, 0.2, 0.4, 0.3, 0.6}}, {Cmd::Close{}}, {Cmd::Line{0.5, 1}},
  };
  EXPECT_EQ(got[0].commands, expected);
  EXPECT_FALSE(got[0].noFill);
  EXPECT_FALSE(got[0].noStroke);
}

TEST(CustomPath, PathBoxAndFlags) {
  const char* ext = R"(<a:xfrm><a:off x="0" y="0"/><a:ext cx="200" cy="100"/></a:xfrm>)";
  const std::string body = "<a:moveTo>" + pt(0, 0) + "</a:moveTo><a:lnTo>" + pt(100, 50) + "</a:lnTo>";
  auto from_extent = paths("<a:path>" + body + "</a:path>", ext);
  ASSERT_EQ(from_extent.size(), 1u);
  // Neither w nor h is given, so the extent of 200 by 100 is the box: 100 / 200 and 50 / 100.
  EXPECT_EQ(from_extent[0].commands[1], (Cmd{Cmd::Line{0.5, 0.5}}));
  // Only the missing side comes from the extent.
  auto mixed = paths(R"(<a:path w="100">)" + body + "</a:path>", ext);
  ASSERT_EQ(mixed.size(), 1u);
  // Here x is 100 / 100 by the path's own w, and y is 50 / 100 by the extent's cy.
  EXPECT_EQ(mixed[0].commands[1], (Cmd{Cmd::Line{1, 0.5}}));

  // Of these values only "none" turns the fill off. The stroke goes for "off", "0" and "false" in
  // exactly that case; "False" is not recognised and leaves it on.
  struct Flags {
    const char* attrs;
    bool no_fill, no_stroke;
  } flags[] = {
      {R"(fill="none")", true, false},  {R"(fill="norm")", false, false},
      {R"(stroke="off")", false, true}, {R"(stroke="0")", false, true},
      {R"(stroke="false")", false, true}, {R"(stroke="true")", false, false},
      {R"(stroke="False")", false, false},
  };
  for (const auto& f : flags) {
    auto got = paths(R"(<a:path w="1" h="1" )" + std::string(f.attrs) + ">" + body + "</a:path>");
    // Stops the test before got[0] would index an empty vector.
    ASSERT_EQ(got.size(), 1u) << f.attrs;
    EXPECT_EQ(got[0].noFill, f.no_fill) << f.attrs;
    EXPECT_EQ(got[0].noStroke, f.no_stroke) << f.attrs;
  }
  // A path without commands is dropped alone.
  auto dropped = paths(R"(<a:path w="1" h="1"/><a:path w="1" h="1">)" + body + "</a:path>");
  EXPECT_EQ(dropped.size(), 1u);
}

TEST(CustomPath, FailuresDropEveryPath) {
  const std::string move = "<a:moveTo>" + pt(0, 0) + "</a:moveTo>";
  // Placed ahead of a broken path in some rows, to show that the failure also removes a good path
  // already read.
  const std::string valid = R"(<a:path w="10" h="10">)" + move + "</a:path>";
  const char* ext = R"(<a:xfrm><a:ext cx="200" cy="100"/></a:xfrm>)";
  const char* zero_ext = R"(<a:xfrm><a:ext cx="0" cy="100"/></a:xfrm>)";
  struct Case {
    // The rows cover, in turn, an unusable box, drawing before any moveTo, wrong point counts,
    // unexpected children, unusable coordinates and bad arcs. Each coordinate must be finite after
    // scaling too: 1e300 / 1e-310 exceeds the range of a double although both inputs fit.
    std::string path_lst;
    // The extent replaces only an absent side. A w that is zero, negative, infinite or not a
    // number drops the paths even though a usable extent is supplied.
    const char* xfrm;
  } cases[] = {
      {"<a:path>" + move + "</a:path>", ""},                 // no size and no extent
      {"<a:path>" + move + "</a:path>", zero_ext},           // an extent below 1 is no box
      {R"(<a:path w="0" h="10">)" + move + "</a:path>", ext},
      {R"(<a:path w="-5" h="10">)" + move + "</a:path>", ext},
      {R"(<a:path w="abc" h="10">)" + move + "</a:path>", ext},
      {R"(<a:path w="inf" h="10">)" + move + "</a:path>", ext},
      {valid + R"(<a:path w="10" h="10"><a:lnTo>)" + pt(1, 1) + "</a:lnTo></a:path>", ""},
      {valid + R"(<a:path w="10" h="10"><a:close/></a:path>)", ""},
      {R"(<a:path w="10" h="10"><a:moveTo/></a:path>)", ""},
      {R"(<a:path w="10" h="10"><a:moveTo>)" + pt(0, 0) + pt(1, 1) + "</a:moveTo></a:path>", ""},
      {R"(<a:path w="10" h="10">)" + move + "<a:cubicBezTo>" + pt(1, 1) + pt(1, 1) + pt(1, 1) + pt(1, 1) + "</a:cubicBezTo></a:path>", ""},
      {R"(<a:path w="10" h="10">)" + move + "<a:quadBezTo>" + pt(1, 1) + "</a:quadBezTo></a:path>", ""},
      {R"(<a:path w="10" h="10">)" + move + "<a:extLst/></a:path>", ""},
      {R"(<a:path w="10" h="10">)" + move + "<a:close>" + pt(1, 1) + "</a:close></a:path>", ""},
      {R"(<a:path w="10" h="10"><a:moveTo><a:pt x="1e400" y="0"/></a:moveTo></a:path>)", ""},
      {R"(<a:path w="10" h="10"><a:moveTo><a:pt x="w" y="0"/></a:moveTo></a:path>)", ""},
      {R"(<a:path w="10" h="10"><a:moveTo><a:pt x="1"/></a:moveTo></a:path>)", ""},
      {R"(<a:path w="1e-310" h="10"><a:moveTo><a:pt x="1e300" y="0"/></a:moveTo></a:path>)", ""},
      {R"(<a:path w="10" h="10"><a:arcTo wR="1" hR="1" stAng="0" swAng="0"/></a:path>)", ""},
      {R"(<a:path w="10" h="10">)" + move + R"(<a:arcTo wR="0" hR="1" stAng="0" swAng="5400000"/></a:path>)", ""},
      {R"(<a:path w="10" h="10">)" + move + R"(<a:arcTo wR="1" stAng="0" swAng="5400000"/></a:path>)", ""},
      {R"(<a:path w="10" h="10">)" + move + R"(<a:arcTo wR="1" hR="1" stAng="x" swAng="5400000"/></a:path>)", ""},
      {R"(<a:path w="10" h="10">)" + move + R"(<a:arcTo wR="1" hR="1" stAng="0" swAng="5400000">)" + pt(1, 1) + "</a:arcTo></a:path>", ""},
  };
  for (const auto& c : cases) EXPECT_TRUE(paths(c.path_lst, c.xfrm).empty()) << c.path_lst;

  // A preset geometry beside the custom one, or no pathLst, gives no paths either.
  auto both = fragment(R"(<p:spPr><a:prstGeom prst="rect"/><a:custGeom><a:pathLst>)" + valid +
                       "</a:pathLst></a:custGeom></p:spPr>");
  EXPECT_TRUE(drawing_parse_custom_paths(both).empty());
  auto no_list = fragment("<p:spPr><a:custGeom/></p:spPr>");
  EXPECT_TRUE(drawing_parse_custom_paths(no_list).empty());
  EXPECT_TRUE(drawing_parse_custom_paths(xml::XmlElement::empty()).empty());
  // The same path alone gives one result, so the empty results above come from what was added to
  // it and not from the wrapping markup.
  EXPECT_EQ(paths(valid).size(), 1u);
}

TEST(CustomPath, Arcs) {
  // Angles are in 1/60000 degree and a quarter turn takes one cubic: 21600000 is 360 degrees and
  // gives four. A negative sweep needs as many as a positive one. A zero sweep adds no command,
  // but the path stays valid.
  struct Case {
    const char* sweep;
    size_t cubics;
  } cases[] = {{"5400000", 1}, {"21600000", 4}, {"-5400000", 1}, {"0", 0}};
  for (const auto& c : cases) {
    auto got = paths(R"(<a:path w="100" h="100"><a:moveTo>)" + pt(100, 50) +
                     R"(</a:moveTo><a:arcTo wR="50" hR="50" stAng="0" swAng=")" + c.sweep +
                     R"("/><a:lnTo>)" + pt(0, 0) + "</a:lnTo></a:path>");
    ASSERT_EQ(got.size(), 1u) << c.sweep;
    // The two extra commands are the opening move and the closing line.
    EXPECT_EQ(got[0].commands.size(), c.cubics + 2) << c.sweep;
    for (size_t i = 1; i <= c.cubics; ++i)
      EXPECT_TRUE(std::holds_alternative<Cmd::Cubic>(got[0].commands[i].value));
  }
  // The arc continues from the current point, which it moves to its end.
  auto quarter = paths(R"(<a:path w="100" h="100"><a:moveTo>)" + pt(100, 50) +
                       R"(</a:moveTo><a:arcTo wR="50" hR="50" stAng="0" swAng="5400000"/></a:path>)");
  // The start (100, 50) lies at angle 0 on a radius of 50, which puts the centre at (50, 50). With
  // y growing downwards, a quarter turn ends at (50, 100), scaled to 0.5 and 1.0.
  const auto& cubic = std::get<Cmd::Cubic>(quarter.at(0).commands.at(1).value);
  // The tolerance allows for rounding in the sine and cosine of the end angle.
  EXPECT_NEAR(cubic.x, 0.5, 1e-12);
  EXPECT_NEAR(cubic.y, 1.0, 1e-12);
}

TEST(CustomPath, Budget) {
  // Builds a path of one move and count lines, which costs count + 1 units.
  auto lines = [](int count) {
    std::string s = R"(<a:path w="10" h="10"><a:moveTo>)" + pt(0, 0) + "</a:moveTo>";
    for (int i = 0; i < count; ++i) s += "<a:lnTo>" + pt(1, 1) + "</a:lnTo>";
    return s + "</a:path>";
  };
  // 1 move + 2047 lines = 2048 units, exactly the limit; one more line is refused.
  EXPECT_EQ(paths(lines(2047)).size(), 1u);
  EXPECT_TRUE(paths(lines(2048)).empty());
  // The budget is shared by all paths of the shape.
  EXPECT_TRUE(paths(lines(1000) + lines(1047)).empty());
  // Each path pays for its own move: 1001 + 1047 = 2048 fits, while the case above comes to 2049.
  EXPECT_EQ(paths(lines(1000) + lines(1046)).size(), 2u);

  // An arc of four segments uses four units: 1 move + 2043 lines + 4 = 2048 fits.
  const std::string arc = R"(<a:arcTo wR="1" hR="1" stAng="0" swAng="21600000"/>)";
  auto with_arc = [&](int count) {
    std::string s = R"(<a:path w="10" h="10"><a:moveTo>)" + pt(0, 0) + "</a:moveTo>";
    for (int i = 0; i < count; ++i) s += "<a:lnTo>" + pt(1, 1) + "</a:lnTo>";
    return s + arc + "</a:path>";
  };
  EXPECT_EQ(paths(with_arc(2043)).size(), 1u);
  // 1 + 2044 + 4 = 2049. The move and lines alone would fit, so it is the arc's cost that breaks
  // the limit.
  EXPECT_TRUE(paths(with_arc(2044)).empty());
  // A sweep of many turns is refused by the budget before any conversion.
  EXPECT_TRUE(paths(R"(<a:path w="10" h="10"><a:moveTo>)" + pt(0, 0) +
                    R"(</a:moveTo><a:arcTo wR="1" hR="1" stAng="0" swAng="1e15"/></a:path>)")
                  .empty());
}

}  // namespace
}  // namespace qp::parse
