// Fuzzes the readers of the per-shape JSON texts that collaboration peers send: "fillJson",
// "outlineJson", "blipEffectsJson", "placeholderJson", "graphicJson", "adjustValuesJson", and a
// part's list of shape nodes. The first byte picks the reader ('0' fill, '1' outline, '2'
// effects, '3' placeholder, '4' graphic payload, '5' adjust values, '6' shape list, and on
// modulo 7); the rest is the text.
//
// Whatever a reader accepts must write back (the stored writer may not refuse it), read back
// from that text as the same value, and write the same text again; the output, counting,
// budget and sorted-key writers must agree with the stored writer. A text the text reader
// accepts must also read from its buffered value as the same value. Refusals carry a message.
// For "graphicJson" the tag reader and the streaming table-row visitor run on the same text and
// must agree with the whole reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz_target.h"
#include "json/json.h"
#include "model/json/shape_json.h"
#include "model/json/stored_shape_texts.h"

namespace fuzz_shape_model_json {

namespace {

using namespace qp;

// The stored writer's text, or nothing after a refusal.
template <class R>
const std::string* written(const R& r) {
  return r.ok() ? &r.value() : nullptr;
}
const std::string* written(const std::string& s) { return &s; }

// Checks one reader/writer pair over `text`; returns the value read, if any.
template <class T, class Read, class Write>
std::optional<T> round_trip(std::string_view text, Read read, Write write) {
  auto r = read(text);
  auto parsed = json::parse_json(text);
  if (parsed.ok()) {
    auto buffered = json::deserialize_content<T>(parsed.value());
    if (r.ok() && (!buffered.ok() || !(buffered.value() == r.value()))) std::abort();
    if (!buffered.ok() && buffered.error().message().empty()) std::abort();
  }
  if (!r.ok()) {
    if (r.error().message().empty()) std::abort();
    return std::nullopt;
  }
  const T& value = r.value();
  const auto once_result = write(value);
  const std::string* once = written(once_result);
  if (!once) std::abort();  // a value that was read holds only finite numbers

  if (json::serialize_view(value) != *once) std::abort();
  if (json::compact_length(value) != once->size()) std::abort();
  json::BudgetWriter exact(once->size());
  if (!json::serialize_budget(value, exact).ok() || exact.remaining != 0) std::abort();

  auto again = read(*once);
  if (!again.ok() || !(again.value() == value)) std::abort();
  const auto twice_result = write(again.value());
  const std::string* twice = written(twice_result);
  if (!twice || *twice != *once) std::abort();

  auto sorted = read(json::serialize_value(value));
  if (!sorted.ok() || !(sorted.value() == value)) std::abort();
  return std::move(r.value());
}

// The first non-white-space byte of a text, or -1.
int first_byte(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
  }
  return -1;
}

// Takes rows until it has `stop_after` of them, then stops or fails.
struct RowCollector {
  std::vector<model::TableRow> rows;
  size_t stop_after;       // SIZE_MAX for every row
  bool fail;               // fail instead of stopping
  size_t array_start = 0;  // rows taken before the current "rows" array

  model::RowVisit operator()(const std::vector<int64_t>&, size_t index, model::TableRow&& row) {
    // An index counts the rows of its own array; a repeated "rows" member starts again at 0.
    if (index == 0) array_start = rows.size();
    if (index != rows.size() - array_start) std::abort();
    rows.push_back(std::move(row));
    if (rows.size() < stop_after) return model::RowVisit::Continue;
    return fail ? model::RowVisit::Fail : model::RowVisit::Stop;
  }
};

void check_graphic(std::string_view text, uint8_t selector) {
  auto graphic = round_trip<model::GraphicFrameData>(text, model::graphic_from_stored_json,
                                                     model::graphic_stored_json);
  auto tag = model::graphic_tag_from_stored_json(text);
  if (!tag.ok() && tag.error().message().empty()) std::abort();

  // Every row; then a handler that stops or fails after a few, where a failing handler must
  // end the walk with its own error.
  RowCollector all{{}, SIZE_MAX, false};
  uint64_t counter = 0;
  auto walked = model::visit_stored_table(text, all, counter);
  if (walked.ok() && counter != all.rows.size()) std::abort();
  if (!walked.ok() && walked.error().message().empty()) std::abort();

  RowCollector few{{}, static_cast<size_t>(selector >> 4) + 1, (selector & 8) != 0};
  uint64_t few_counter = 0;
  auto partial = model::visit_stored_table(text, few, few_counter);
  if (!partial.ok() && partial.error().message().empty()) std::abort();
  if (few.fail && few.rows.size() == few.stop_after &&
      (partial.ok() || partial.error().message() != "the row handler failed")) {
    std::abort();
  }

  if (!graphic || first_byte(text) != '{') return;
  // An object the whole reader accepts: its tag is the payload's kind, and a table's rows are
  // the rows the visitor hands out.
  static constexpr std::string_view kTags[] = {"table", "chart", "diagram", "unknown"};
  if (!tag.ok() || tag.value() != kTags[graphic->value.index()]) std::abort();
  if (const auto* table = std::get_if<model::Table>(&graphic->value)) {
    if (!walked.ok() || !(all.rows == table->rows)) std::abort();
  }
}

}  // namespace

QP_FUZZ_TARGET(shape_model_json) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (static_cast<uint8_t>(selector - '0') % 7) {
    case 0:
      round_trip<model::ShapeFill>(text, model::fill_from_stored_json, model::fill_stored_json);
      break;
    case 1:
      round_trip<model::ShapeOutline>(text, model::outline_from_stored_json,
                                      model::outline_stored_json);
      break;
    case 2:
      round_trip<std::vector<model::BlipEffect>>(text, model::blip_effects_from_stored_json,
                                                 model::blip_effects_stored_json);
      break;
    case 3:
      round_trip<model::Placeholder>(text, model::placeholder_from_stored_json,
                                     model::placeholder_stored_json);
      break;
    case 4:
      check_graphic(text, selector);
      break;
    case 5:
      round_trip<model::AdjustValueMap>(text, model::adjust_values_from_stored_json,
                                        model::adjust_values_stored_json);
      break;
    case 6: {
      auto read = [](std::string_view t) {
        return json::from_stored_json<std::vector<model::ShapeNode>>(t);
      };
      auto write = [](const std::vector<model::ShapeNode>& shapes) {
        std::string out;
        auto s = json::serialize_compact(shapes, out);
        return s.ok() ? model::StoredTextResult(std::move(out))
                      : model::StoredTextResult(err(std::move(s.error())));
      };
      round_trip<std::vector<model::ShapeNode>>(text, read, write);
      break;
    }
  }
  return 0;
}

}  // namespace fuzz_shape_model_json
