// The table walk of a structured export: a graphic frame's stored table, read row by row, as
// the ExportTable of its shape. The walk grows the column count from the grid and the rows,
// finds where the merge covering a merged cell starts, admits rows and cells under the
// export's budgets and walks the text of every cell that has a story of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deck/front/deck.h"
#include "export/content.h"
#include "export/shape_walk.h"
#include "export/walk_state.h"
#include "model/source_records.h"
#include "model/table.h"

namespace qp::exporting {

// Merged-cell entries one table may examine while looking for merge origins; past it merged
// cells are left without one.
inline constexpr uint64_t kMaxMergeScan = 1000000;

// A cell spanning more than one row or column, still covering the rows being read.
struct MergeArea {
  uint64_t row = 0;
  uint64_t column = 0;
  uint32_t rowSpan = 1;
  uint32_t gridSpan = 1;
};

struct TableMergeState {
  std::vector<MergeArea> active;  // in the order they were added
  uint64_t scanned = 0;
  bool tooManyMerges = false;
};

// One table's walk, made by the shape walk.
struct TableWalkContext {
  ExportTable* table = nullptr;  // the admitted shape's table
  TableMergeState merge;
  ExportWalkState* state = nullptr;
  const deck::ShapeSnapshot* shape = nullptr;      // the shape record
  const std::vector<std::string>* storyIds = nullptr;  // the record's text stories
  std::string shapeId;                             // the shape's export id
  const model::ShapeSourceRecord* element = nullptr;  // the matched source element, if any
  const SlideSourceRef* source = nullptr;
  PptxAnchor shapeAnchor;
};

// Handles stored row `row_index` with `grid_columns` grid columns read before it. Gives true to
// go on, false once the export is truncated, or the error of a story that cannot be read.
deck::DeckResult<bool> structured_walk_table_row(TableWalkContext& ctx, uint64_t grid_columns, uint64_t row_index,
                                                 const model::TableRow& row);

// Streams a stored table payload through the row walk into `ctx.table`, then cuts every
// rowSpan to the rows admitted. A payload that does not read is an invalid deck state.
deck::DeckStatus structured_walk_table(TableWalkContext& ctx, std::string_view payload);

}  // namespace qp::exporting
