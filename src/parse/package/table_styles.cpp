/*
 * Reads the table style list into model records, from list to style to style part to border. Every
 * level keeps "not stated" apart from a stated value by returning an empty optional, so a reader
 * of the model can tell an explicit "off" or "no line" from silence. The functions share no state
 * and keep only copied or parsed values.
 */
#include "parse/package/table_styles.h"

#include <string>

#include "parse/drawing/color_parse.h"
#include "parse/drawing/line_parse.h"
#include "parse/shapes/shape_properties.h"

namespace qp::parse {
namespace {

// None means the style has no such element; an element that is present but empty gives a part
// whose settings are unstated.
std::optional<model::TableStylePart> style_part(const xml::XmlElement& style,
                                                std::string_view local) {
  const xml::XmlElement* el = style.first_child(local);
  if (!el) return std::nullopt;
  return parse_table_style_part(*el);
}

// Two absences fold into one here: a missing side element and a side element without ln both give
// none.
std::optional<model::TableCellBorder> cell_border(const xml::XmlElement& borders,
                                             std::string_view local) {
  const xml::XmlElement* el = borders.first_child(local);
  if (!el) return std::nullopt;
  return parse_table_cell_border(*el);
}

}  // namespace

std::optional<bool> parse_optional_bool(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  if (*value == "1" || *value == "on" || *value == "true") return true;
  if (*value == "0" || *value == "off" || *value == "false") return false;
  // An unknown word is treated as unstated, not as false, so b="maybe" leaves bold open.
  return std::nullopt;
}

std::optional<model::TableCellBorder> parse_table_cell_border(const xml::XmlElement& element) {
  const xml::XmlElement* ln = element.first_child("ln");
  if (!ln) return std::nullopt;
  // Tested before the line is parsed so that noFill becomes the explicit `None` border: it says
  // "draw nothing here", while an empty optional says nothing about the side.
  if (ln->first_child("noFill")) return model::TableCellBorder{model::TableCellBorder::None{}};
  return model::TableCellBorder{drawing_parse_line(*ln)};
}

model::TableStylePart parse_table_style_part(const xml::XmlElement& element) {
  model::TableStylePart part;
  if (const xml::XmlElement* text = element.first_child("tcTxStyle")) {
    part.text.bold = parse_optional_bool(text->attribute("b"));
    part.text.italic = parse_optional_bool(text->attribute("i"));
    // The colour is looked for among the children of tcTxStyle, while bold and italic are its
    // attributes.
    part.text.color = drawing_first_color(text->children);
  }
  if (const xml::XmlElement* cell = element.first_child("tcStyle")) {
    // Without a tcStyle element this block is skipped, and the fill and all six borders stay as
    // constructed.
    part.cell.fill = drawing_first_fill(cell->child("fill"));
    const xml::XmlElement& borders = cell->child("tcBdr");
    model::TableCellBorders& b = part.cell.borders;
    b.left = cell_border(borders, "left");
    b.right = cell_border(borders, "right");
    b.top = cell_border(borders, "top");
    b.bottom = cell_border(borders, "bottom");
    b.insideHorizontal = cell_border(borders, "insideH");
    b.insideVertical = cell_border(borders, "insideV");
  }
  return part;
}

model::TableStyle parse_table_style(const xml::XmlElement& element) {
  model::TableStyle style;
  // A style without a styleId is still kept, as nothing here rejects a style.
  style.styleId = std::string(element.attribute("styleId").value_or(""));
  if (auto name = element.attribute("styleName")) style.styleName = std::string(*name);
  style.wholeTable = style_part(element, "wholeTbl");
  style.band1Row = style_part(element, "band1H");
  style.band2Row = style_part(element, "band2H");
  style.firstRow = style_part(element, "firstRow");
  style.lastRow = style_part(element, "lastRow");
  style.firstColumn = style_part(element, "firstCol");
  style.lastColumn = style_part(element, "lastCol");
  return style;
}

model::TableStyleList parse_table_style_list(const xml::XmlElement& root) {
  model::TableStyleList list;
  // The default id is stored as written and isn't checked against the styles that follow.
  if (auto def = root.attribute("def")) list.defaultStyleId = std::string(*def);
  for (const xml::XmlNode& node : root.children) {
    const xml::XmlElement* el = node.element();
    // Styles keep document order, and two with the same id are both added.
    if (el && el->local_name() == "tblStyle") list.styles.push_back(parse_table_style(*el));
  }
  return list;
}

}  // namespace qp::parse
