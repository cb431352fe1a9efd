/*
 * Turns a tbl element into the table model in separate passes: first the rows with their cells,
 * then the grid columns, then the table-wide flags and style id. Each cell is built by one helper,
 * which reads the text body and then lays the cell's own properties over it. Rows and grid are
 * filled independently, and nothing here matches the number of cells to the number of columns. An
 * error from a cell's text ends the parse, and the partly built table is dropped.
 */
#include "parse/shapes/table_parse.h"

#include <string>

#include "parse/attr_readers.h"
#include "parse/drawing/line_parse.h"
#include "parse/shapes/shape_properties.h"
#include "parse/text/text_body_parse.h"

namespace qp::parse {

namespace {

// No value means the cell does not state this edge; an element that is present goes to
// drawing_parse_line even when it is empty.
std::optional<model::ShapeOutline> border(const xml::XmlElement& tc_pr, std::string_view name) {
  const xml::XmlElement* ln = tc_pr.first_child(name);
  if (!ln) return std::nullopt;
  return drawing_parse_line(*ln);
}

Result<model::TableCell, PptxParseError> parse_cell(const xml::XmlElement& tc,
                                                    std::string_view part,
                                                    xml::ParseBudget& budget) {
  model::TableCell cell;
  const xml::XmlElement& tc_pr = tc.child("tcPr");
  // The body must be read before the tcPr attributes: the assignment below replaces cell.text as a
  // whole and would wipe an anchor or inset set earlier.
  if (const xml::XmlElement* tx_body = tc.first_child("txBody")) {
    auto text = drawing_parse_text_body(tx_body->children, part, budget);
    if (!text) return err(std::move(text).error());
    cell.text = std::move(text).value();
  }
  // The cell's own properties override what its body says.
  if (auto v = tc_pr.attribute("anchor")) cell.text.anchor = std::string(*v);
  if (auto v = tc_pr.attribute("vert")) cell.text.vertical = std::string(*v);
  // When xml_attr_emu yields no value, the inset that came from the body stays.
  if (auto v = xml_attr_emu(tc_pr, "marL")) cell.text.insetLeft = v;
  if (auto v = xml_attr_emu(tc_pr, "marT")) cell.text.insetTop = v;
  if (auto v = xml_attr_emu(tc_pr, "marR")) cell.text.insetRight = v;
  if (auto v = xml_attr_emu(tc_pr, "marB")) cell.text.insetBottom = v;
  // A cell merged in either direction is only flagged. It still takes its place in the row, so the
  // cells after it keep their column positions.
  cell.merged = xml_attr_bool(tc, "hMerge") || xml_attr_bool(tc, "vMerge");
  cell.gridSpan = xml_attr_span(tc, "gridSpan");
  cell.rowSpan = xml_attr_span(tc, "rowSpan");
  cell.fill = drawing_first_fill(tc_pr);
  cell.borders.left = border(tc_pr, "lnL");
  cell.borders.top = border(tc_pr, "lnT");
  cell.borders.right = border(tc_pr, "lnR");
  cell.borders.bottom = border(tc_pr, "lnB");
  return cell;
}

}  // namespace

Result<model::Table, PptxParseError> drawing_parse_table(const xml::XmlElement& tbl,
                                                         std::string_view part,
                                                         xml::ParseBudget& budget) {
  model::Table table;
  for (const xml::XmlNode& node : tbl.children) {
    const xml::XmlElement* tr = node.element();
    if (!tr || tr->local_name() != "tr") continue;
    model::TableRow row;
    for (const xml::XmlNode& cell_node : tr->children) {
      const xml::XmlElement* tc = cell_node.element();
      if (!tc || tc->local_name() != "tc") continue;
      auto cell = parse_cell(*tc, part, budget);
      if (!cell) return err(std::move(cell).error());
      row.cells.push_back(std::move(cell).value());
    }
    if (auto h = xml_attr_emu(*tr, "h"); h && *h > 0) row.height = *h;
    table.rows.push_back(std::move(row));
  }
  for (const xml::XmlNode& node : tbl.child("tblGrid").children) {
    const xml::XmlElement* col = node.element();
    if (!col || col->local_name() != "gridCol") continue;
    auto w = xml_attr_emu(*col, "w");
    // A missing, unreadable or non-positive width becomes 0 instead of being skipped, so later
    // columns keep their index: widths 500, none, 700 give 500, 0, 700.
    table.grid.push_back(w && *w > 0 ? *w : 0);
  }
  const xml::XmlElement& pr = tbl.child("tblPr");
  model::TableProperties& p = table.properties;
  p.firstRow = xml_attr_bool(pr, "firstRow");
  p.lastRow = xml_attr_bool(pr, "lastRow");
  p.firstCol = xml_attr_bool(pr, "firstCol");
  p.lastCol = xml_attr_bool(pr, "lastCol");
  p.bandRow = xml_attr_bool(pr, "bandRow");
  p.bandCol = xml_attr_bool(pr, "bandCol");
  if (std::string id = pr.child("tableStyleId").text(); !id.empty()) p.styleId = std::move(id);
  return table;
}

bool table_row_is_plain(const model::TableRow& row) {
  if (row.height != 0) return false;
  // A cell is plain when every member besides its text holds the default.
  const model::CellBorders no_borders;
  for (const model::TableCell& cell : row.cells) {
    // Anchor, vertical direction and margins are stored in cell.text, so a cell whose tcPr sets
    // only those still counts as plain.
    if (cell.gridSpan != 1 || cell.rowSpan != 1 || cell.merged || cell.fill ||
        !(cell.borders == no_borders))
      return false;
  }
  return true;
}

}  // namespace qp::parse
