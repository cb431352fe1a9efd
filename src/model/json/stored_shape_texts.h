// The JSON texts that the deck store keeps per shape: "fillJson", "outlineJson",
// "placeholderJson", "blipEffectsJson", "graphicJson" and "adjustValuesJson".
//
// Each text is the compact JSON of its value. The readers take a whole text: white space may
// surround the value, anything else after it fails with "trailing characters", 127 nested
// arrays and objects read and the 128th fails with "recursion limit exceeded"; errors carry
// " at line {} column {}". A stored text always holds a value, so the text null is refused.
// In stored texts a tag must be a name (never a variant index).
//
// The writers refuse a value holding a non-finite number where a number is required (a
// gradient stop position, a tile scale, an adjust value, a picture-effect amount, a
// coordinate, a rotation), since null would not read back.
//
// For the structured export, two readers look into a stored "graphicJson" without reading it
// whole: the payload's tag alone, and a table's rows one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/json_error.h"
#include "json/writer.h"
#include "model/effects.h"
#include "model/fill.h"
#include "model/outline.h"
#include "model/shape_common.h"
#include "model/shape_tree.h"
#include "model/table.h"

namespace qp::model {

using StoredTextResult = Result<std::string, json::JsonWriteError>;

StoredTextResult fill_stored_json(const ShapeFill& fill);
Result<ShapeFill, json::JsonError> fill_from_stored_json(std::string_view text);

StoredTextResult outline_stored_json(const ShapeOutline& outline);
Result<ShapeOutline, json::JsonError> outline_from_stored_json(std::string_view text);

// A placeholder holds no number, so its text is always written.
std::string placeholder_stored_json(const Placeholder& placeholder);
Result<Placeholder, json::JsonError> placeholder_from_stored_json(std::string_view text);

// An array of effects ("[]" for none); reading needs an array.
StoredTextResult blip_effects_stored_json(const std::vector<BlipEffect>& effects);
Result<std::vector<BlipEffect>, json::JsonError> blip_effects_from_stored_json(
    std::string_view text);

StoredTextResult graphic_stored_json(const GraphicFrameData& graphic);
Result<GraphicFrameData, json::JsonError> graphic_from_stored_json(std::string_view text);

// An object of guide name to number; reading needs an object ("a map"), and a repeated name
// keeps its last value.
StoredTextResult adjust_values_stored_json(const AdjustValueMap& values);
Result<AdjustValueMap, json::JsonError> adjust_values_from_stored_json(std::string_view text);

// The "type" of a stored payload text, the rest skipped unread: an object whose "type" is a
// string, or a one-element array ("struct Tag").
Result<std::string, json::JsonError> graphic_tag_from_stored_json(std::string_view text);

// What a row handler answers: go on, stop reading rows (the walk still succeeds), or fail
// (its own error kept by the caller).
enum class RowVisit : uint8_t { Continue, Stop, Fail };

// A row handler: the column grid read so far, the row's index within its "rows" array, and the
// row (a text-only row becomes a full row of height 0 with default cells).
using StoredRowFn = RowVisit (*)(void* context, const std::vector<int64_t>& grid, size_t index,
                                 TableRow&& row);

// Walks a stored table payload: the top-level object's members in text order, "grid" (an array
// of i64; each one replaces the last) and "rows" (an array, "table rows" otherwise; each element
// a full row, else a text-only row, else "data did not match any variant of untagged enum
// StoredRow"); every other member is skipped unread, and nothing after the object is
// examined. `row_counter` goes up by one for every row read, before the handler sees it. A
// handler that fails ends the walk with "the row handler failed"; one that stops leaves the
// rest of that array unread. The value must be an object ("a stored table").
Status<json::JsonError> visit_stored_table_rows(std::string_view text, StoredRowFn handler,
                                                void* context, uint64_t& row_counter);

template <class Handler>
Status<json::JsonError> visit_stored_table(std::string_view text, Handler&& handler,
                                           uint64_t& row_counter) {
  using H = std::remove_reference_t<Handler>;
  return visit_stored_table_rows(
      text,
      [](void* ctx, const std::vector<int64_t>& grid, size_t index, TableRow&& row) {
        return (*static_cast<H*>(ctx))(grid, index, std::move(row));
      },
      const_cast<void*>(static_cast<const void*>(&handler)), row_counter);
}

}  // namespace qp::model
