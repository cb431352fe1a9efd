// A small package built in code, opened as a deck: one master with a sized body placeholder,
// one layout with a title placeholder, and one slide holding a text box, a placeholder without
// a box of its own, a group of two text shapes and a picture.
#pragma once

#include "deck/door/change_front.h"
#include "deck/front/open.h"
#include "deck/store/deck_state.h"
#include "deck_test_util.h"
#include "model/package.h"

namespace qp::deck::test {

inline model::TextRun run(std::string text, std::optional<bool> bold = std::nullopt) {
  model::TextRun r;
  r.text = std::move(text);
  r.properties.bold = bold;
  return r;
}

inline model::TextBody body(std::vector<std::vector<model::TextRun>> paragraphs) {
  model::TextBody b;
  for (auto& runs : paragraphs) {
    model::TextParagraph p;
    p.runs = std::move(runs);
    b.paragraphs.push_back(std::move(p));
  }
  return b;
}

inline model::ShapeNode text_shape(uint32_t id, std::string name, int64_t x, int64_t w, std::string text) {
  model::Shape s;
  s.common.id = id;
  s.common.name = std::move(name);
  s.common.transform.x = x;
  s.common.transform.y = 10;
  s.common.transform.width = w;
  s.common.transform.height = 100;
  s.geometry = model::ShapeGeometry::from_text("rect");
  s.hasPresetGeometry = true;
  s.text = body({{run(std::move(text))}});
  return model::ShapeNode(std::move(s));
}

inline model::ShapeNode placeholder_node(uint32_t id, std::optional<std::string> type, std::optional<uint32_t> idx,
                                         model::ShapeTransform t) {
  model::Shape s;
  s.common.id = id;
  s.common.name = "ph";
  s.common.placeholder = model::Placeholder{std::move(type), idx, std::nullopt, std::nullopt};
  s.common.transform = t;
  s.hasPresetGeometry = true;
  return model::ShapeNode(std::move(s));
}

inline model::ShapeTransform box(int64_t x, int64_t y, int64_t w, int64_t h, double rot = 0) {
  model::ShapeTransform t;
  t.x = x;
  t.y = y;
  t.width = w;
  t.height = h;
  t.rotationDeg = rot;
  return t;
}

inline model::PptxPackage tiny_package() {
  model::PptxPackage p;
  p.presentation.partPath = "/ppt/presentation.xml";
  p.presentation.slides.push_back(model::SlideReference{256, "rId2", "/ppt/slides/slide1.xml"});
  model::SlideMaster master;
  master.partPath = "/ppt/slideMasters/slideMaster1.xml";
  master.layoutPartPaths = {"/ppt/slideLayouts/slideLayout1.xml"};
  master.shapes.push_back(placeholder_node(2, "body", 1, box(500, 600, 7000, 8000)));
  p.masters.push_back(std::move(master));
  model::SlideLayout layout;
  layout.partPath = "/ppt/slideLayouts/slideLayout1.xml";
  layout.masterPartPath = "/ppt/slideMasters/slideMaster1.xml";
  layout.shapes.push_back(placeholder_node(2, "title", 0, box(100, 200, 3000, 400, 90)));
  layout.shapes.push_back(placeholder_node(3, "body", 1, box(1, 2, 0, 0)));
  p.layouts.push_back(std::move(layout));
  model::Slide slide;
  slide.partPath = "/ppt/slides/slide1.xml";
  slide.layoutPartPath = "/ppt/slideLayouts/slideLayout1.xml";
  slide.notes = "source notes";
  slide.shapes.push_back(text_shape(2, "Text", 0, 1000, "ab"));
  slide.shapes.push_back(placeholder_node(3, "title", 5, model::ShapeTransform{}));
  model::GroupShape group;
  group.common.id = 4;
  group.common.name = "Group";
  group.children.push_back(text_shape(5, "A", 0, 10, "a"));
  group.children.push_back(text_shape(6, "B", 20, 10, "b"));
  slide.shapes.push_back(model::ShapeNode(std::move(group)));
  model::Picture pic;
  pic.common.id = 7;
  pic.common.name = "Pic";
  pic.common.transform = box(0, 0, 50, 50);
  pic.mediaPartPath = "/ppt/media/image1.png";
  slide.shapes.push_back(model::ShapeNode(std::move(pic)));
  p.slides.push_back(std::move(slide));
  return p;
}

inline constexpr const char* kSlide = "slide:0:256";
inline constexpr const char* kText = "slide:0:256:shape:0";
inline constexpr const char* kTitle = "slide:0:256:shape:1";
inline constexpr const char* kGroup = "slide:0:256:shape:2";
inline constexpr const char* kPic = "slide:0:256:shape:3";

inline std::unique_ptr<DeckState> open_tiny(uint64_t client = 1) {
  auto deck = deck_open_from_package(tiny_package(), "fp", client);
  EXPECT_TRUE(deck) << deck.error().message();
  return std::move(*deck);
}

// The tiny deck with its text shape holding `first` as its first paragraph and "Slide 12 of" as
// its second, the "12" a slide-number field in bold between plain runs.
inline std::unique_ptr<DeckState> open_tiny_with_field(std::vector<model::TextRun> first) {
  model::PptxPackage p = tiny_package();
  model::TextBody text = body({std::move(first), {run("Slide "), run("12", true), run(" of")}});
  text.paragraphs[1].runs[1].fieldId = std::string("{F}");
  text.paragraphs[1].runs[1].fieldType = std::string("slidenum");
  std::get<model::Shape>(p.slides[0].shapes[0].value).text = text;
  auto deck = deck_open_from_package(std::move(p), "fp", 1);
  EXPECT_TRUE(deck) << deck.error().message();
  return std::move(*deck);
}

// A change as an edit batch opens one: its own undo step under the local origin, proven on its
// reach.
inline ChangeSpec batch_spec() {
  ChangeSpec spec;
  spec.road = ChangeRoad::Batch;
  spec.history = HistoryMode::Separate;
  return spec;
}

// A raw transaction on a deck's document, for crafting damaged states.
inline crdt::Transaction raw(DeckState& deck, std::string origin = "test") {
  return std::move(deck.doc->transact(std::move(origin)).value());
}

}  // namespace qp::deck::test
