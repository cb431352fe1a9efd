/*
 * Flattens model paragraphs into scene paragraphs whose runs carry display text and a resolved
 * style. Each run is styled from its own properties, with hyperlink defaults filling in a missing
 * colour and underline.
 */
#include "text/scene_runs.h"

#include "style/color_resolve.h"
#include "style/default_theme.h"

namespace qp::text {

SceneRunStyle scene_run_style(const model::RunProperties& p, const model::Theme* theme) {
  SceneRunStyle s;
  const bool hyperlink = p.hyperlinkRelationshipId.has_value();
  if (p.color) s.color = style::color_value_resolve(&*p.color, theme);
  // The hyperlink colour also steps in when an explicit colour is present but does not resolve.
  // Without a theme it comes from the default one.
  if (!s.color && hyperlink) {
    s.color = "#" + style::theme_scheme_color_hex(theme ? *theme : style::theme_default(), "hlink");
  }
  s.font_family = p.fontFamily;
  s.underline = p.underline;
  if (!s.underline && hyperlink) s.underline = "sng";
  s.font_size_pt = p.fontSizePt;
  s.spacing_pt = p.spacingPt;
  s.baseline_pct = p.baselinePct;
  s.bold = p.bold;
  s.italic = p.italic;
  s.caps = p.caps;
  return s;
}

std::vector<SceneParagraph> layout_resolve_runs(std::span<const model::TextParagraph> paragraphs,
                                                int64_t slide_number, const model::Theme* theme) {
  std::vector<SceneParagraph> out;
  out.reserve(paragraphs.size());
  for (const model::TextParagraph& para : paragraphs) {
    SceneParagraph sp;
    sp.alignment = para.properties.alignment;
    sp.bullet = para.properties.bullet;
    sp.level = static_cast<int32_t>(para.properties.level);
    sp.runs.reserve(para.runs.size());
    for (const model::TextRun& run : para.runs) {
      SceneRun r;
      // A slide number field shows the number passed in, not its stored text; other fields keep
      // theirs.
      r.text = run.fieldType && *run.fieldType == "slidenum" ? std::to_string(slide_number) : run.text;
      r.style = scene_run_style(run.properties, theme);
      sp.runs.push_back(std::move(r));
    }
    out.push_back(std::move(sp));
  }
  return out;
}

}  // namespace qp::text
