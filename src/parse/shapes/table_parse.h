// DrawingML tables (tbl) into the table model: properties, grid, rows and cells with spans,
// merges, margins, fills, borders and text. The grid is kept as written.
#pragma once

#include <string_view>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/table.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::parse {

// Fails only with the text budgets of the cells' bodies.
Result<model::Table, PptxParseError> drawing_parse_table(const xml::XmlElement& tbl,
                                                         std::string_view part,
                                                         xml::ParseBudget& budget);

// True when the row has no height and every cell is plain: spans of 1, not merged, no fill and
// no border (the cell's text plays no part). A row without cells is plain.
bool table_row_is_plain(const model::TableRow& row);

}  // namespace qp::parse
