/*
 * Checks the loading of the drawing parts that diagram frames on slides refer to. Each test fills
 * a fixture with XML parts and slides, then compares the paths that load returns. A drawing that
 * cannot be used is left out without failing the others, but all of them draw on one shared parse
 * budget.
 */
#include "parse/package/diagram_loading.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "package_fixture.h"

namespace qp::parse {
namespace {

// With nullopt the frame is a diagram that names no drawing, which the loader must pass over.
model::ShapeNode diagram_node(std::optional<std::string> drawing) {
  model::GraphicFrame frame;
  frame.data.value = model::GraphicFrameData::DiagramRef{{}, std::move(drawing)};
  return model::ShapeNode(std::move(frame));
}

std::string drawing_xml(std::string_view tree_children) {
  return "<dsp:drawing xmlns:dsp=\"d\" xmlns:a=\"a\" xmlns:p=\"p\"><dsp:spTree>" +
         std::string(tree_children) + "</dsp:spTree></dsp:drawing>";
}

struct DiagramFixture {
  std::map<std::string, std::string, std::less<>> content;
  std::vector<model::Slide> slides;
  xml::ParseLimits limits;

  // Just the shape count is copied to budget_out; the limits that apply are those of the fixture.
  std::vector<std::string> load(xml::ParseBudget* budget_out = nullptr) {
    PartMap map;
    for (const auto& [name, text] : content) {
      map[name] = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    xml::ParseBudget budget(limits);
    auto drawings = package_load_diagram_drawings(map, slides, {}, budget);
    if (budget_out) budget_out->shapes = budget.shapes;
    std::vector<std::string> paths;
    for (const auto& d : drawings) {
      // Every returned drawing must have at least one shape, so this is checked for all callers
      // here.
      EXPECT_FALSE(d.shapes.empty());
      paths.push_back(d.partPath);
    }
    return paths;
  }
};

TEST(DiagramLoading, EachDrawingOnceInPathOrder) {
  DiagramFixture f;
  const std::string one_shape = drawing_xml(testing::text_shape(2, "x"));
  f.content["ppt/diagrams/drawing10.xml"] = one_shape;
  f.content["ppt/diagrams/drawing2.xml"] = one_shape;
  model::GroupShape group;
  // The reference sits inside a group, so groups have to be searched as well. The other drawing is
  // used on both slides but is expected once.
  group.children.push_back(diagram_node("ppt/diagrams/drawing10.xml"));
  f.slides.resize(2);
  f.slides[0].shapes.push_back(diagram_node("ppt/diagrams/drawing2.xml"));
  f.slides[0].shapes.push_back(model::ShapeNode(std::move(group)));
  f.slides[1].shapes.push_back(diagram_node("ppt/diagrams/drawing2.xml"));
  f.slides[1].shapes.push_back(diagram_node(std::nullopt));
  // Paths sort as text, so drawing10 precedes drawing2 although the slide mentions it later.
  EXPECT_EQ(f.load(), (std::vector<std::string>{"ppt/diagrams/drawing10.xml", "ppt/diagrams/drawing2.xml"}));
}

TEST(DiagramLoading, BrokenDrawingsAreLeftOut) {
  DiagramFixture f;
  f.content["d/good.xml"] = drawing_xml(testing::text_shape(2, "x"));
  f.content["d/malformed.xml"] = "<dsp:drawing>";
  f.content["d/empty.xml"] = drawing_xml("");
  f.content["d/notree.xml"] = "<dsp:drawing/>";
  f.content["d/z_big.xml"] = drawing_xml(testing::text_shape(2, "a") + testing::text_shape(3, "b") +
                                       testing::text_shape(4, "c"));
  f.slides.resize(1);
  for (const char* p : {"d/good.xml", "d/malformed.xml", "d/empty.xml", "d/notree.xml", "d/z_big.xml",
                        "d/absent.xml"}) {
    f.slides[0].shapes.push_back(diagram_node(p));
  }
  // Parts load in path order, so good.xml counts one shape and z_big.xml continues from there. Its
  // first shape makes two, and its second makes three, which exceeds the limit and drops the whole
  // drawing.
  f.limits.max_shapes = 2;
  xml::ParseLimits seen;
  // This budget merely receives the count, so its default limits play no part in the load.
  xml::ParseBudget counted(seen);
  EXPECT_EQ(f.load(&counted), (std::vector<std::string>{"d/good.xml"}));
  EXPECT_EQ(counted.shapes, 3u);  // what the refused drawing counted stays counted
}

}  // namespace
}  // namespace qp::parse
