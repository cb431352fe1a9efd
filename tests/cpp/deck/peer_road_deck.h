// A small deck of two slides, each with one text shape ("ab" / "cd"), opened collaboratively,
// and the framing of a few peer updates in one byte string: each update is a two-byte
// little-endian length and its bytes, the last one takes whatever is left. The peer-road fuzz
// target reads its input this way and the seed tool writes its seeds this way.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "deck/front/open.h"

namespace qp::deck::peer_road {

inline constexpr size_t kMaxUpdates = 4;

inline std::unique_ptr<DeckState> open_deck(uint64_t client_id) {
  model::PptxPackage p;
  p.presentation.partPath = "/ppt/presentation.xml";
  const char* texts[2][2] = {{"ab", "cd"}, {"ef", "gh"}};
  for (uint32_t i = 0; i < 2; ++i) {
    const std::string part = "/ppt/slides/slide" + std::to_string(i + 1) + ".xml";
    p.presentation.slides.push_back(model::SlideReference{256 + i, "rId" + std::to_string(i + 2), part});
    model::Shape shape;
    shape.common.id = 2;
    shape.common.name = "Box";
    shape.common.transform.width = 100;
    shape.common.transform.height = 100;
    shape.geometry = model::ShapeGeometry::from_text("rect");
    shape.hasPresetGeometry = true;
    shape.text = model::TextBody{};
    for (const char* t : texts[i]) {
      model::TextParagraph para;
      para.runs.push_back(model::TextRun{});
      para.runs.back().text = t;
      shape.text->paragraphs.push_back(std::move(para));
    }
    model::Slide slide;
    slide.partPath = part;
    slide.shapes.push_back(model::ShapeNode(std::move(shape)));
    p.slides.push_back(std::move(slide));
  }
  auto opened = deck_open_from_package(std::move(p), "peer-road", client_id);
  if (!opened) std::abort();
  return std::move(*opened);
}

inline std::vector<std::string_view> split(std::string_view input) {
  std::vector<std::string_view> out;
  while (out.size() < kMaxUpdates && input.size() >= 2) {
    size_t n = static_cast<uint8_t>(input[0]) | (size_t{static_cast<uint8_t>(input[1])} << 8);
    input.remove_prefix(2);
    if (n > input.size()) n = input.size();
    out.push_back(input.substr(0, n));
    input.remove_prefix(n);
  }
  return out;
}

inline std::string frame(const std::vector<std::string>& updates) {
  std::string out;
  for (const std::string& update : updates) {
    out += static_cast<char>(update.size() & 0xFF);
    out += static_cast<char>((update.size() >> 8) & 0xFF);
    out += update;
  }
  return out;
}

}  // namespace qp::deck::peer_road
