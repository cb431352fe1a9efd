#include "style/builtin_table_styles.h"

#include <optional>
#include <string>
#include <utility>

namespace qp::style {
namespace {

model::ColorValue scheme_color(std::string name, std::optional<std::string> tint = std::nullopt) {
  model::ColorValue color;
  color.themeColor = std::move(name);
  color.themeTint = std::move(tint);
  return color;
}

model::ShapeFill solid_fill(model::ColorValue color) {
  model::ShapeFill fill;
  fill.type = model::FillType::Solid;
  fill.color = std::move(color);
  return fill;
}

model::ShapeFill no_fill() {
  model::ShapeFill fill;
  fill.type = model::FillType::None;
  return fill;
}

// A single solid line of `width` EMU.
model::TableCellBorder line_border(double width, const std::string& color) {
  model::ShapeOutline line;
  line.width = width;
  line.color = scheme_color(color);
  return model::TableCellBorder{std::move(line)};
}

model::TableCellBorder no_border() { return model::TableCellBorder{model::TableCellBorder::None{}}; }

// All six borders of a whole-table part alike.
model::TableCellBorders all_borders(const model::TableCellBorder& border) {
  return {border, border, border, border, border, border};
}

model::TableStylePart part(std::optional<bool> bold, std::optional<model::ColorValue> text_color,
                           std::optional<model::ShapeFill> fill, model::TableCellBorders borders = {}) {
  model::TableStylePart p;
  p.text.bold = bold;
  p.text.color = std::move(text_color);
  p.cell.fill = std::move(fill);
  p.cell.borders = std::move(borders);
  return p;
}

// "Medium Style 2 - Accent 1": white grid lines over accent-1 tints, first and last row and
// column in solid accent 1 with bold white text, thick white lines below the header row and
// above the total row.
model::TableStyle medium_style_2_accent_1() {
  model::TableStyle style;
  style.styleId = "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}";
  style.styleName = "Medium Style 2 - Accent 1";
  constexpr double kThin = 12700;
  constexpr double kThick = 38100;
  style.wholeTable = part(std::nullopt, scheme_color("dk1"), solid_fill(scheme_color("accent1", "33")),
                          all_borders(line_border(kThin, "lt1")));
  style.band1Row = part(std::nullopt, std::nullopt, solid_fill(scheme_color("accent1", "66")));
  style.band2Row = model::TableStylePart{};
  const model::TableStylePart edge = part(true, scheme_color("lt1"), solid_fill(scheme_color("accent1")));
  style.lastColumn = edge;
  style.firstColumn = edge;
  style.lastRow = edge;
  style.lastRow->cell.borders.top = line_border(kThick, "lt1");
  style.firstRow = edge;
  style.firstRow->cell.borders.bottom = line_border(kThick, "lt1");
  return style;
}

// The two plain styles: text in text 1, no fill, and either no lines or thin text-1 grid lines.
model::TableStyle plain_style(std::string id, std::string name, std::optional<model::TableCellBorder> grid) {
  model::TableStyle style;
  style.styleId = std::move(id);
  style.styleName = std::move(name);
  style.wholeTable = part(std::nullopt, scheme_color("text1"), no_fill(), all_borders(grid ? *grid : no_border()));
  return style;
}

model::TableStyleList make_builtin() {
  model::TableStyleList list;
  list.styles.push_back(medium_style_2_accent_1());
  list.styles.push_back(plain_style("{2D5ABB26-0587-4C30-8999-92F81FD0307C}", "No Style, No Grid", std::nullopt));
  list.styles.push_back(
      plain_style("{5940675A-B579-460E-94D1-54222C63F5DA}", "No Style, Table Grid", line_border(12700, "text1")));
  return list;
}

}  // namespace

const model::TableStyleList& builtin_table_styles() {
  // Created once, behind the language's thread-safe initialisation of local statics.
  static const model::TableStyleList styles = make_builtin();
  return styles;
}

const model::TableStyle* builtin_table_style_lookup(std::string_view style_id) {
  for (const model::TableStyle& style : builtin_table_styles().styles) {
    if (style.styleId == style_id) return &style;
  }
  return nullptr;
}

}  // namespace qp::style
