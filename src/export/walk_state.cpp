/*
 * Charges visits, bytes and blocks against the export's limits. Both admission functions adjust
 * the item's size and pass it to one shared check, and any refusal sets the flag that makes later
 * admissions fail.
 */
#include "export/walk_state.h"

namespace qp::exporting {

bool structured_count_visit(ExportWalkState& state) {
  state.visits += 1;
  // Visit number kMaxExportVisits still passes; the next one truncates.
  if (state.visits > kMaxExportVisits) {
    state.truncated = true;
    return false;
  }
  return true;
}

namespace {

bool admit_bytes(ExportWalkState& state, uint64_t bytes, Block block) {
  const uint64_t blocks = block == Block::Counted ? 1 : 0;
  // Both budgets are tested before either is charged, so a refused item uses up nothing.
  if (state.truncated || state.bytesUsed + bytes > state.byteLimit || state.blocksUsed + blocks > state.maxBlocks) {
    state.truncated = true;
    return false;
  }
  state.bytesUsed += bytes;
  state.blocksUsed += blocks;
  return true;
}

}  // namespace

bool structured_admit(ExportWalkState& state, uint64_t size, size_t list_size, Block block) {
  return admit_bytes(state, size + (list_size == 0 ? 0 : 1), block);
}

bool structured_admit_in_place_of_null(ExportWalkState& state, uint64_t size, Block block) {
  // The parent was measured with "null" standing where the item goes.
  return admit_bytes(state, size >= 4 ? size - 4 : 0, block);
}

TextRange structured_text_range(std::string_view slide_id, std::string_view shape_id, std::string_view story_id,
                                uint32_t start, uint32_t end) {
  return TextRange{std::string(slide_id), std::string(shape_id), std::string(story_id), start, end};
}

}  // namespace qp::exporting
