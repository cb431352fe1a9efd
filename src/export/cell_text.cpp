/*
 * Refills a table's cells from the shape's stories: graphic_with_story_cells copies the graphic
 * and matches stories to cells by id, then paragraph_from_story rebuilds each paragraph, with
 * run_properties supplying the formatting its runs share. The shape is only read; changes go to
 * the returned copy.
 */
#include "export/cell_text.h"

#include <string_view>
#include <unordered_map>

#include "model/json/text_json.h"

namespace qp::exporting {

namespace {

model::RunProperties run_properties(const deck::TextStyle& s) {
  model::RunProperties p;
  p.fontSizePt = s.fontSizePt;
  p.spacingPt = s.spacingPt;
  p.baselinePct = s.baselinePct;
  p.bold = s.bold;
  p.italic = s.italic;
  if (s.underline) p.underline = *s.underline;
  p.caps = s.caps;
  if (s.fontFamily) p.fontFamily = *s.fontFamily;
  if (s.color) {
    model::ColorValue color;
    // The model's rgb gets the digits without a leading '#': "#1A2B3C" is stored as "1A2B3C".
    std::string_view digits = *s.color;
    if (digits.starts_with('#')) digits.remove_prefix(1);
    color.rgb = std::string(digits);
    p.color = std::move(color);
  }
  return p;
}

model::TextParagraph paragraph_from_story(const deck::ParagraphSnapshot& para) {
  model::TextParagraph out;
  if (para.alignment) out.properties.alignment = *para.alignment;
  out.properties.level = para.level;
  if (para.bulletJson) {
    // A bullet that yields no value leaves the paragraph's default one in place.
    if (auto bullet = model::bullet_from_stored_json(*para.bulletJson)) out.properties.bullet = std::move(*bullet);
  }
  for (const deck::RunSnapshot& run : para.runs) {
    const model::RunProperties properties = run_properties(run.style);
    std::string_view rest = run.text;
    // Splits at line feeds without making empty runs: "a\n\nb" gives "a", break, break, "b", and
    // "a\n" ends with its break.
    while (!rest.empty()) {
      const size_t feed = rest.find('\n');
      if (feed != 0) {
        out.runs.push_back(model::TextRun{std::string(rest.substr(0, feed)), properties, {}, {}, false});
      }
      if (feed == std::string_view::npos) break;
      out.runs.push_back(model::TextRun{"\n", properties, {}, {}, true});
      rest.remove_prefix(feed + 1);
    }
  }
  return out;
}

}  // namespace

std::optional<model::GraphicFrameData> graphic_with_story_cells(const deck::ShapeSnapshot& shape) {
  if (!shape.graphic || !std::holds_alternative<model::Table>(shape.graphic->value)) return std::nullopt;
  // The keys view ids owned by shape.textStories, so the map must not outlive the shape. Of
  // stories sharing an id, the first is kept.
  std::unordered_map<std::string_view, const deck::StorySnapshot*> stories;
  for (const deck::StorySnapshot& story : shape.textStories) stories.emplace(story.id, &story);
  model::GraphicFrameData out = *shape.graphic;
  std::vector<model::TableRow>& rows = std::get<model::Table>(out.value).rows;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].cells.size(); ++c) {
      auto found = stories.find(deck::table_cell_story_id(shape.id, r, c));
      // A cell without a story keeps the paragraphs copied from the record, while a story with no
      // paragraphs empties its cell.
      if (found == stories.end()) continue;
      std::vector<model::TextParagraph>& paragraphs = rows[r].cells[c].text.paragraphs;
      paragraphs.clear();
      for (const deck::ParagraphSnapshot& para : found->second->paragraphs) {
        paragraphs.push_back(paragraph_from_story(para));
      }
    }
  }
  return out;
}

}  // namespace qp::exporting
