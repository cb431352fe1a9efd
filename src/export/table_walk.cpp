/*
 * Turns a stored table into export rows and cells, one row at a time, under the export's shared
 * budgets. The table entry point streams the payload through a handler that calls the row walk,
 * which resolves merges, reads cell stories, admits each cell and then has its paragraphs walked.
 * Merge areas carry over from row to row, so rows must arrive in ascending order. Running out of
 * budget ends the walk early but still succeeds with the rows admitted so far; an unreadable story
 * or payload is an error.
 */
#include "export/table_walk.h"

#include <algorithm>

#include "deck/front/deck.h"
#include "export/diagnostics.h"
#include "export/paragraph_walk.h"
#include "model/json/stored_shape_texts.h"

namespace qp::exporting {

deck::DeckResult<bool> structured_walk_table_row(TableWalkContext& ctx, uint64_t grid_columns, uint64_t r,
                                                 const model::TableRow& row) {
  ExportWalkState& state = *ctx.state;
  ExportTable& table = *ctx.table;
  const uint64_t c = row.cells.size();
  // The count only grows, so a cell's span is cut to the widest row known when that cell is read,
  // not to the final width.
  table.columns = static_cast<uint32_t>(std::min<uint64_t>(
      UINT32_MAX, std::max<uint64_t>({table.columns, grid_columns, c})));
  // An area at row 2 with rowSpan 2 covers rows 2 and 3, so it goes when row 4 starts.
  std::erase_if(ctx.merge.active, [&](const MergeArea& a) { return a.row + a.rowSpan <= r; });

  // The row is admitted empty and its cells are charged one by one, so truncation can leave a
  // partly filled row.
  if (structured_admit_into(state, table.rows, ExportTableRow{}, Block::Free) == nullptr) return false;
  ExportTableRow& out_row = table.rows.back();

  for (uint64_t j = 0; j < c; ++j) {
    const model::TableCell& cell = row.cells[j];
    uint32_t grid_span = cell.gridSpan == 0 ? 1 : cell.gridSpan;
    // With 4 columns, a span of 3 at column 3 becomes 1.
    grid_span = static_cast<uint32_t>(std::min<uint64_t>(grid_span, table.columns - j));
    const uint32_t row_span = cell.rowSpan == 0 ? 1 : cell.rowSpan;
    std::optional<CellPosition> origin;
    if (cell.merged) {
      // The whole list is charged even if the search stops early. The total never falls, so once
      // past the limit later merged cells get no origin either.
      ctx.merge.scanned += ctx.merge.active.size();
      if (ctx.merge.scanned > kMaxMergeScan) {
        ctx.merge.tooManyMerges = true;
      } else {
        for (const MergeArea& a : ctx.merge.active) {
          // A 2 by 2 area at row 2, column 1 gives the merged cell at row 3, column 2 the origin
          // (2, 1).
          if (a.row + a.rowSpan > r && a.column <= j && j < a.column + a.gridSpan) {
            origin = CellPosition{static_cast<uint32_t>(a.row), static_cast<uint32_t>(a.column)};
            break;
          }
        }
      }
    } else if (row_span > 1 || grid_span > 1) {
      // An area added here can cover later cells of the same row.
      ctx.merge.active.push_back(MergeArea{r, j, row_span, grid_span});
    }
    if (state.truncated || !structured_count_visit(state)) return false;

    const std::string story_id = deck::table_cell_story_id(ctx.shape->id, r, j);
    std::optional<deck::StorySnapshot> content;
    if (std::find(ctx.storyIds->begin(), ctx.storyIds->end(), story_id) != ctx.storyIds->end()) {
      QP_DECK_TRY(length, deck::deck_story_length(*state.deck, story_id));
      // Checking the length first avoids reading a story that cannot fit. Nothing is charged here.
      if (state.bytesUsed + *length > state.byteLimit) {
        state.truncated = true;
        return false;
      }
      QP_DECK_TRY(read, deck::deck_read_story(*state.deck, story_id));
      content = std::move(*read);
    }

    ExportTableCell out;
    out.id = ctx.shapeId + ".r" + std::to_string(r) + "c" + std::to_string(j);
    out.anchor = ctx.shapeAnchor;
    out.row = static_cast<uint32_t>(r);
    out.column = static_cast<uint32_t>(j);
    out.gridSpan = grid_span;
    out.rowSpan = row_span;
    out.merged = cell.merged;
    out.mergeOrigin = origin;
    std::optional<requests::StoryProjection> index;
    StoryWalkContext story_ctx;
    if (content) {
      story_ctx.storyId = out.id + ".t0";
      if (ctx.element != nullptr) {
        for (const auto& e : ctx.element->inlineElements) {
          const auto* at = std::get_if<model::InlineElementRecord::TableCell>(&e.location);
          if (at != nullptr && at->row == r && at->cell == j) story_ctx.inlineElements.push_back(&e);
        }
      }
      index = structured_story_index(state, ctx.source->slide->slide, *ctx.shape, *content, ctx.shapeAnchor);
      if (index) {
        const uint32_t end = static_cast<uint32_t>(index->text.size());
        PptxAnchor range{structured_text_range(ctx.source->slide->slide.id, ctx.shape->id, story_id, 0, end)};
        out.anchor = range;
        // The story goes in without paragraphs, so the cell is measured without them; the
        // paragraph walk fills it after admission.
        out.story = ExportStory{story_ctx.storyId, std::move(range), {}};
      }
    }
    ExportTableCell* admitted = structured_admit_into(state, out_row.cells, std::move(out), Block::Free);
    if (admitted == nullptr) return false;
    // `admitted` points into the row's cell list, so it is used only before the next cell is
    // appended.
    if (admitted->story) {
      story_ctx.slide = &ctx.source->slide->slide;
      story_ctx.shape = ctx.shape;
      story_ctx.story = &*content;
      story_ctx.styleSources.own_body = &cell.text;
      story_ctx.sourceBody = &cell.text;
      structured_walk_paragraphs(state, *admitted->story, *index, story_ctx);
    }
  }
  // The paragraph walk returns nothing here, so its truncation is picked up from the shared state.
  return !state.truncated;
}

deck::DeckStatus structured_walk_table(TableWalkContext& ctx, std::string_view payload) {
  std::optional<deck::EditError> failure;
  uint64_t rows_read = 0;
  auto handler = [&](const std::vector<int64_t>& grid, size_t index, model::TableRow&& row) {
    auto go_on = structured_walk_table_row(ctx, grid.size(), index, row);
    if (!go_on) {
      failure = std::move(go_on.error());
      return model::RowVisit::Fail;
    }
    return *go_on ? model::RowVisit::Continue : model::RowVisit::Stop;
  };
  auto read = model::visit_stored_table(payload, handler, rows_read);
  // Tested before `read`, so that a story's own error is not reported as an invalid payload.
  if (failure) return err(std::move(*failure));
  if (!read) return err(deck::EditError::invalid_deck_state(read.error().text()));
  // Spans are cut to the rows that made it into the export.
  const uint64_t admitted = ctx.table->rows.size();
  for (ExportTableRow& row : ctx.table->rows) {
    for (ExportTableCell& cell : row.cells) {
      // With 3 rows admitted, a rowSpan of 4 at row 1 becomes 2.
      cell.rowSpan = static_cast<uint32_t>(std::min<uint64_t>(cell.rowSpan, admitted - cell.row));
    }
  }
  if (ctx.merge.tooManyMerges) {
    structured_push_diagnostic_text(*ctx.state, DiagnosticCode::UnsupportedContent, DiagnosticSeverity::Warning,
                                    ctx.shapeAnchor,
                                    "The table has too many merged cells to resolve; some merge origins are left out.");
  }
  return Unit{};
}

}  // namespace qp::exporting
