/*
 * Turns single parts of a shape into compact JSON text and back, and walks the rows of a stored
 * table one at a time. Writers pass through one shared helper, apart from the placeholder's, and
 * readers hand the whole text to the JSON layer's stored-text reader. The table walk instead
 * drives a reader by hand, so that only one row is held at once while a callback consumes them.
 * Failures of reading come back as the JSON layer's error value.
 */
#include "model/json/stored_shape_texts.h"

#include "json/json.h"
#include "model/json/shape_json.h"

namespace qp::model {
namespace {

// Text written before a failure is dropped with the local string, so a caller gets either the
// complete text or the error.
template <class T>
StoredTextResult stored_text(const T& value) {
  std::string out;
  auto written = json::serialize_compact(value, out);
  if (!written) return err(std::move(written.error()));
  return out;
}

// Just the tag of a stored payload.
struct StoredTag {
  std::string type;
};

}  // namespace
}  // namespace qp::model

// The specialization must stand in an enclosing namespace of the template and ahead of the first
// read of a StoredTag, which is why the model namespace is closed and opened again around it.
template <>
struct qp::json::Record<qp::model::StoredTag> {
  static constexpr std::string_view name = "Tag";
  static constexpr auto fields = std::make_tuple(field("type", &qp::model::StoredTag::type));
};

namespace qp::model {

StoredTextResult fill_stored_json(const ShapeFill& fill) { return stored_text(fill); }
Result<ShapeFill, json::JsonError> fill_from_stored_json(std::string_view text) {
  return json::from_stored_json<ShapeFill>(text);
}

StoredTextResult outline_stored_json(const ShapeOutline& outline) { return stored_text(outline); }
Result<ShapeOutline, json::JsonError> outline_from_stored_json(std::string_view text) {
  return json::from_stored_json<ShapeOutline>(text);
}

// Returns plain text where its siblings return a result: all four members are optional and "index"
// is an unsigned integer, so there is no required number that could be non-finite.
std::string placeholder_stored_json(const Placeholder& placeholder) {
  std::string out;
  (void)json::serialize_compact(placeholder, out);
  return out;
}
Result<Placeholder, json::JsonError> placeholder_from_stored_json(std::string_view text) {
  return json::from_stored_json<Placeholder>(text);
}

StoredTextResult blip_effects_stored_json(const std::vector<BlipEffect>& effects) {
  return stored_text(effects);
}
Result<std::vector<BlipEffect>, json::JsonError> blip_effects_from_stored_json(
    std::string_view text) {
  return json::from_stored_json<std::vector<BlipEffect>>(text);
}

StoredTextResult graphic_stored_json(const GraphicFrameData& graphic) { return stored_text(graphic); }
Result<GraphicFrameData, json::JsonError> graphic_from_stored_json(std::string_view text) {
  return json::from_stored_json<GraphicFrameData>(text);
}

StoredTextResult adjust_values_stored_json(const AdjustValueMap& values) {
  return stored_text(values);
}
Result<AdjustValueMap, json::JsonError> adjust_values_from_stored_json(std::string_view text) {
  // Most shapes hold no adjust values: the empty object, as opening writes it, reads as none
  // without the reader.
  if (text == "{}") return AdjustValueMap{};
  // Only the exact two characters take the shortcut; "{ }" with a space is parsed here.
  return json::from_stored_json<AdjustValueMap>(text);
}

Result<std::string, json::JsonError> graphic_tag_from_stored_json(std::string_view text) {
  auto tag = json::from_stored_json<StoredTag>(text);
  if (!tag) return err(std::move(tag.error()));
  return std::move(tag.value().type);
}

namespace {

// The elements of one "rows" array, each handed to the handler until it stops or fails.
bool walk_rows(json::JsonReader& r, const std::vector<int64_t>& grid, StoredRowFn handler,
               void* context, uint64_t& row_counter) {
  bool first = true, has = false, stopped = false;
  // Restarts at 0 for each array, while row_counter belongs to the caller and keeps adding up
  // across calls.
  size_t index = 0;
  for (;;) {
    if (!r.has_next_element(first, has)) return false;
    if (!has) return true;
    // After a stop the remaining elements are still passed over, so the reader reaches the closing
    // bracket and can go on with the table's later keys. With five rows and a stop on the second,
    // the handler sees indexes 0 and 1, the counter grows by 2 and three rows are skipped.
    if (stopped) {
      if (!r.skip_value()) return false;
      continue;
    }
    json::JsonValue element;
    if (!r.read_value(element)) return false;
    TableRow row;
    if (!jsonio::read_row_either_form(element, row)) {
      return r.fail_data(json::no_variant_match("StoredRow"));
    }
    // Counted before the handler runs, so a row that it stops or fails on is included, but one
    // that cannot be read is not.
    ++row_counter;
    switch (handler(context, grid, index++, std::move(row))) {
      case RowVisit::Continue: break;
      case RowVisit::Stop: stopped = true; break;
      case RowVisit::Fail: return r.fail_data(json::custom_error("the row handler failed"));
    }
  }
}

}  // namespace

Status<json::JsonError> visit_stored_table_rows(std::string_view text, StoredRowFn handler,
                                                void* context, uint64_t& row_counter) {
  json::JsonReader r(text);
  std::vector<int64_t> grid;
  int c = r.peek_ws();
  if (c < 0) {
    r.fail_peek(json::JsonErrorCode::EofWhileParsingValue);
    return err(r.take_error());
  }
  if (c != '{') {
    r.peek_invalid_type("a stored table");
    return err(r.take_error());
  }
  const bool ok = json::detail::read_container(r, '{', "a stored table", [&] {
    bool first = true, has = false;
    std::string_view key;
    for (;;) {
      if (!r.next_key(first, has, key)) return false;
      if (!has) return true;
      // Compared before the reader moves on, because the key is a view that does not own its
      // characters.
      const bool is_grid = key == "grid";
      const bool is_rows = key == "rows";
      if (!r.parse_colon()) return false;
      if (is_grid) {
        // The handler receives the grid as read so far: if "rows" precedes "grid" in the text, it
        // gets an empty one.
        if (!json::JsonType<std::vector<int64_t>>::read(r, grid)) return false;
      } else if (is_rows) {
        const int next = r.peek_ws();
        if (next != '[') {
          if (next < 0) return r.fail_peek(json::JsonErrorCode::EofWhileParsingValue);
          return r.peek_invalid_type("table rows");
        }
        if (!json::detail::read_container(r, '[', "table rows", [&] {
              return walk_rows(r, grid, handler, context, row_counter);
            })) {
          return false;
        }
      } else if (!r.skip_value()) {
        return false;
      }
    }
  });
  // An error can surface after rows were already handed over; nothing here takes them back, so the
  // caller must discard what its handler gathered.
  if (!ok) return err(r.take_error());
  return Unit{};
}

}  // namespace qp::model
