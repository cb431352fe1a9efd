// The work estimate over render trees built directly: work and peak figures, and the refusals
// for nodes, layers, strokes and coverage.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "svg/estimate.h"

namespace qp::svg {
namespace {

// Builds a closed, filled rectangle as Move, three Lines and Close; the fourth side exists only
// through Close. Both boxes are set to the bare geometry, so a test that adds a stroke afterwards
// keeps a stroke box that is not widened by it.
RtPath rect_path(double x, double y, double w, double h) {
  RtPath p;
  auto seg = [&](SegmentVerb v, double px, double py) {
    RtSegment s;
    s.verb = v;
    s.p[0] = px;
    s.p[1] = py;
    p.data.segments.push_back(s);
  };
  seg(SegmentVerb::Move, x, y);
  seg(SegmentVerb::Line, x + w, y);
  seg(SegmentVerb::Line, x + w, y + h);
  seg(SegmentVerb::Line, x, y + h);
  // Close has no end point of its own; the zeros only fill the arguments.
  seg(SegmentVerb::Close, 0, 0);
  p.bbox = p.stroke_bbox = {x, y, x + w, y + h};
  p.fill = RtFill{};
  return p;
}

// This is the size of the document, not of the raster. The raster size goes to the estimate
// separately, so a 100 x 50 tree on a 400 x 200 raster is scaled by 4.
RtTree tree_of(float w, float h) {
  RtTree t;
  t.width = w;
  t.height = h;
  return t;
}

std::variant<SvgWorkEstimate, SvgRefusal> estimate(const RtTree& t, uint32_t w, uint32_t h, double* allowance = nullptr) {
  return svg_estimate_work(t, w, h, allowance);
}

// Maps an estimate to 255, so that one comparison covers both outcomes. Tests assert 255 before
// std::get, which would throw if the variant held a refusal.
int refusal(const std::variant<SvgWorkEstimate, SvgRefusal>& r) {
  return std::holds_alternative<SvgRefusal>(r) ? static_cast<int>(std::get<SvgRefusal>(r)) : 255;
}

TEST(SvgEstimate, OneRectangleCoveringTheRaster) {
  RtTree t = tree_of(100, 50);
  t.root.children.emplace_back(rect_path(0, 0, 100, 50));
  auto r = estimate(t, 400, 200);
  ASSERT_EQ(refusal(r), 255);
  const SvgWorkEstimate& e = std::get<SvgWorkEstimate>(r);
  // Scaled by 4, the rectangle covers the raster exactly: 400 x 200 = 80000 pixels of work.
  EXPECT_EQ(e.work, 400u * 200);
  // 128 + the area, plus the edges: four lines crossing the clip edges and the outline length.
  EXPECT_GE(e.peak, 128u + 400 * 200);
  // The edge part is only bounded, not fixed: the peak may lie anywhere from 80128 up to, but not
  // including, 90128.
  EXPECT_LT(e.peak, 128u + 400 * 200 + 10000);
}

TEST(SvgEstimate, NodeAndLayerLimits) {
  RtTree many = tree_of(10, 10);
  // Each square covers a ten-thousandth of a pixel, about 3.3 pixels for all of them, so the
  // coverage budget plays no part. 32768 children pass here, one more than in the audit, where the
  // root takes up a record.
  for (int i = 0; i < 32769; ++i) many.root.children.emplace_back(rect_path(0, 0, 0.01, 0.01));
  EXPECT_EQ(refusal(estimate(many, 10, 10)), 10);
  many.root.children.pop_back();
  EXPECT_EQ(refusal(estimate(many, 10, 10)), 255);

  // Puts one rectangle inside the given number of half-transparent groups, each with bounds over
  // the whole raster so that none is skipped as empty. Eight such layers pass and the ninth
  // refuses with 11.
  auto nested = [](int depth) {
    RtTree t = tree_of(10, 10);
    RtGroup* g = &t.root;
    for (int i = 0; i < depth; ++i) {
      auto child = std::make_unique<RtGroup>();
      child->opacity = 0.5;
      child->layer_bounds = {0, 0, 10, 10};
      // The pointer has to be taken before the move, which leaves child null. It stays valid
      // afterwards because the group lives on the heap and only its owner moves into the vector.
      RtGroup* next = child.get();
      g->children.emplace_back(std::move(child));
      g = next;
    }
    g->children.emplace_back(rect_path(0, 0, 10, 10));
    return t;
  };
  EXPECT_EQ(refusal(estimate(nested(8), 10, 10)), 255);
  EXPECT_EQ(refusal(estimate(nested(9), 10, 10)), 11);
}

TEST(SvgEstimate, UnsupportedNodesAndEmptyLayers) {
  RtTree other = tree_of(10, 10);
  other.root.children.emplace_back(RtOther{});
  EXPECT_EQ(refusal(estimate(other, 10, 10)), 7);

  RtTree pattern = tree_of(10, 10);
  RtPath p = rect_path(0, 0, 5, 5);
  // Only the kind of paint changes; the path is otherwise the plain rectangle the other tests
  // accept.
  p.fill->paint.kind = RtPaint::Kind::Pattern;
  pattern.root.children.emplace_back(p);
  EXPECT_EQ(refusal(estimate(pattern, 10, 10)), 7);

  // A layer far outside the raster is clamped to nothing and skipped with its content.
  RtTree far = tree_of(10, 10);
  auto g = std::make_unique<RtGroup>();
  g->opacity = 0.5;
  g->layer_bounds = {1e6, 1e6, 1e6 + 5, 1e6 + 5};
  // The path still carries the pattern paint that was refused with 7 just above. A result of 255
  // therefore shows that the content of the clamped layer is never looked at.
  g->children.emplace_back(p);
  far.root.children.emplace_back(std::move(g));
  EXPECT_EQ(refusal(estimate(far, 10, 10)), 255);

  RtTree masked = tree_of(10, 10);
  auto m = std::make_unique<RtGroup>();
  // The group has no children and keeps its other defaults, so the mask flag alone causes the
  // refusal.
  m->has_mask = true;
  masked.root.children.emplace_back(std::move(m));
  EXPECT_EQ(refusal(estimate(masked, 10, 10)), 7);
}

TEST(SvgEstimate, CoverageBudget) {
  auto covered = [](int n) {
    RtTree t = tree_of(1000, 1000);
    // Each rectangle covers the full raster, and overlaps are added up rather than merged: 64 of
    // them make 64000000 pixels and pass, 65000000 do not.
    for (int i = 0; i < n; ++i) t.root.children.emplace_back(rect_path(0, 0, 1000, 1000));
    return t;
  };
  EXPECT_EQ(refusal(estimate(covered(64), 1000, 1000)), 255);
  EXPECT_EQ(refusal(estimate(covered(65), 1000, 1000)), 12);
}

TEST(SvgEstimate, Strokes) {
  auto stroked = [](double width, LineJoin join, double scale) {
    RtTree t = tree_of(10, 10);
    RtPath p = rect_path(0, 0, 1, 1);
    // Dropping the fill leaves the stroke as the only thing to cost. The scale goes into the
    // absolute transform, while the boxes from rect_path stay at 1 x 1.
    p.fill.reset();
    RtStroke s;
    s.width = width;
    s.join = join;
    p.stroke = s;
    p.abs_transform = {scale, 0, 0, scale, 0, 0};
    t.root.children.emplace_back(p);
    return t;
  };
  // 10000 x 5 x sqrt(2) + 1 > 65536.
  EXPECT_EQ(refusal(estimate(stroked(10, LineJoin::Round, 10000), 10, 10)), 12);
  // The default miter join with limit 4: 3000 x 5 x 4 + 1 passes, 4000 x 5 x 4 + 1 does not.
  EXPECT_NE(refusal(estimate(stroked(10, LineJoin::Miter, 3000), 10, 10)), 12);
  EXPECT_EQ(refusal(estimate(stroked(10, LineJoin::Miter, 4000), 10, 10)), 12);

  // A hairline adds its stroke box (1 pixel) and 16 times its length, and no stroke outline.
  RtTree hair = stroked(0.5, LineJoin::Miter, 1);
  auto e = estimate(hair, 10, 10);
  ASSERT_EQ(refusal(e), 255);
  // The unit square has an outline of length 4, so the sum is 128 + 1 + 64 = 193.
  EXPECT_EQ(std::get<SvgWorkEstimate>(e).peak, 128u + 1 + 16 * 4);

  // With an allowance smaller than the stroke's estimate the walk gives up.
  RtTree wide = stroked(4, LineJoin::Miter, 1);
  double allowance = 10;
  auto given_up = estimate(wide, 10, 10, &allowance);
  ASSERT_EQ(refusal(given_up), 255);
  // Giving up is not a refusal: the variant still holds an estimate, with the largest possible
  // peak, so a check for refusals alone does not notice it.
  EXPECT_EQ(std::get<SvgWorkEstimate>(given_up).peak, UINT64_MAX);
  auto costed = estimate(wide, 10, 10);
  ASSERT_EQ(refusal(costed), 255);
  EXPECT_LT(std::get<SvgWorkEstimate>(costed).peak, UINT64_MAX);
  // The allowance is read and written by the call, so it is set anew here instead of reusing what
  // the call above left.
  allowance = 786432;
  auto measured = estimate(wide, 10, 10, &allowance);
  ASSERT_EQ(refusal(measured), 255);
  EXPECT_LT(allowance, 786432);  // the outline's verbs were spent
}

TEST(SvgEstimate, ClosedSegmentsAndLength) {
  RtPath p = rect_path(0, 0, 3, 4);
  p.data.segments.pop_back();  // open
  RtPathData closed = svg_closed_segments(p.data);
  // Removing Close left four segments; the fifth is the Close that the function adds back.
  ASSERT_EQ(closed.segments.size(), 5u);
  EXPECT_EQ(closed.segments.back().verb, SegmentVerb::Close);
  // 3 + 4 + 3 + 4 = 14, so the side drawn by Close is included. The default matrix leaves lengths
  // as they are, and a scale of 2 doubles them to 28.
  EXPECT_EQ(svg_path_length(closed, SvgMatrix{}), 14);
  EXPECT_EQ(svg_path_length(closed, SvgMatrix{2, 0, 0, 2, 0, 0}), 28);
}

}  // namespace
}  // namespace qp::svg
