// The running state of one structured export, shared by the driver and the shape, table and
// paragraph walks, and the admission rules every exported item passes.
//
// Three budgets bound an export: blocks (slides, notes, comments, and the walks' shapes and
// paragraphs), bytes (the compact JSON length of the content) and visits (items looked at).
// An item is measured with its counting writer before it is admitted; a refusal sets
// `truncated`, which never clears, and from then on nothing is admitted and no diagnostic is
// held. Room for the closing limit notice is taken off `byteLimit` at the start, so that the
// content as written never exceeds maxBytes. Budgets never make an export fail.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "deck/front/deck.h"
#include "export/content.h"
#include "export/content_io.h"
#include "export/export_options.h"
#include "model/package.h"

namespace qp::exporting {

// ----- Limits of one export -----

// Items looked at per export (slides, notes, comments and the walks' items).
inline constexpr uint64_t kMaxExportVisits = 4000000;
// Diagnostics held per export, the limit notice aside.
inline constexpr size_t kMaxExportDiagnostics = 1000;
// Diagnostics held per code; the next one becomes the omission notice.
inline constexpr uint64_t kMaxDiagnosticsPerCode = 100;
// Deepest exported shape nesting.
inline constexpr uint32_t kMaxShapeNesting = 64;

struct ExportWalkState {
  std::vector<ExportDiagnostic> diagnostics;
  uint64_t byteLimit = 0;  // maxBytes less the limit notice's reserve
  uint64_t bytesUsed = 0;  // everything admitted so far, the header included
  uint64_t maxBlocks = 0;
  uint64_t blocksUsed = 0;
  uint64_t visits = 0;
  bool truncated = false;

  // What the walks read, through the deck's reads.
  const deck::DeckState* deck = nullptr;
  const model::PptxPackage* package = nullptr;
  ExportSettings settings;

  std::unordered_map<uint8_t, uint64_t> codeCounts;  // by DiagnosticCode
  std::unordered_map<std::string, std::optional<std::string>> digestCache;  // part -> digest
  std::unordered_set<std::string> inheritedNoticeParts;
  std::set<DiagnosticCode> onceNotices;
  uint64_t hiddenShapesOnSlide = 0;
};

// Counts one visit; past kMaxExportVisits sets `truncated` and gives false (the item is then
// not built).
bool structured_count_visit(ExportWalkState& state);

// Whether an admitted item takes one of the export's blocks: slides, notes, comments, shapes
// and paragraphs do; stories, tables, rows, cells and objects do not.
enum class Block : uint8_t { Counted, Free };

// Admits an item of `size` bytes (its counting writer's figure) into a list that holds
// `list_size` items already (a comma is counted unless it is the first). Gives false, and sets
// `truncated`, when the export is already truncated, the bytes would pass `byteLimit` or a
// counted block would pass `maxBlocks`; the caller then drops the item.
bool structured_admit(ExportWalkState& state, uint64_t size, size_t list_size, Block block = Block::Counted);

// The same for an item that takes the place of a "null" its parent was measured with (notes, a
// shape's table or object): `size` less 4 bytes, no comma.
bool structured_admit_in_place_of_null(ExportWalkState& state, uint64_t size, Block block);

// Measures `item` with its counting writer and admits it as structured_admit does; on
// admission appends it to `list` and gives a pointer to the appended item, else null.
template <class T>
T* structured_admit_into(ExportWalkState& state, std::vector<T>& list, T item, Block block = Block::Counted) {
  uint64_t size = 0;
  serialize_counting(item, size);
  if (!structured_admit(state, size, list.size(), block)) return nullptr;
  list.push_back(std::move(item));
  return &list.back();
}

// The payload of a range anchor, with its own copies of the three identifiers.
TextRange structured_text_range(std::string_view slide_id, std::string_view shape_id, std::string_view story_id,
                                uint32_t start, uint32_t end);

}  // namespace qp::exporting
