/*
 * Builds the text ids of slides, comments and stories, and reads story ids back into the shape and
 * table cell they name. A shape's own text gets the form "story:7:0" and a table cell
 * "story:7:table:2:3". Builders and readers share the same head, tail and table mark, so a changed
 * constant moves both sides together. Apart from that, a GUID is derived from the hash of a text,
 * so equal texts give equal GUIDs.
 */
#include "deck/ids.h"

#include <span>

#include "base/number_readers.h"
#include "base/number_text.h"
#include "base/sha256.h"

namespace qp::deck {

namespace {

constexpr std::string_view kStoryHead = "story:";
constexpr std::string_view kBodyTail = ":0";
constexpr std::string_view kTableMark = ":table:";

// A number as the ids write it: decimal digits without sign, and no leading zero but in "0".
std::optional<uint64_t> id_number(std::string_view text) {
  // Refusing signs and leading zeros leaves one spelling per number: "07" or "+7" is no id, though
  // it would name the same cell as "7".
  if (text.empty() || text.front() < '0' || text.front() > '9' || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  return parse_u64(text);
}

// The cell of a table story's tail, "{row}:{column}".
std::optional<StoryCell> cell_of(std::string_view tail) {
  const size_t colon = tail.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<uint64_t> row = id_number(tail.substr(0, colon));
  const std::optional<uint64_t> column = id_number(tail.substr(colon + 1));
  if (!row || !column) return std::nullopt;
  return StoryCell{*row, *column};
}

}  // namespace

std::string slide_id_for(uint64_t position, uint32_t reference_id) {
  return "slide:" + u64_text(position) + ":" + u64_text(reference_id);
}

std::string comment_id_for(uint64_t position, std::string_view comment_id) {
  std::string out = "comment:" + u64_text(position) + ":";
  out += comment_id;
  return out;
}

// A story id is kept for the deck's life in the document and the reads: it is built at its exact
// size.
std::string shape_story_id(std::string_view shape_id) {
  std::string out;
  out.reserve(kStoryHead.size() + shape_id.size() + kBodyTail.size());
  out += kStoryHead;
  out += shape_id;
  out += kBodyTail;
  return out;
}

std::string table_cell_story_id(std::string_view shape_id, uint64_t row, uint64_t cell) {
  const std::string row_text = u64_text(row);
  const std::string cell_text = u64_text(cell);
  std::string out;
  // The 1 is the colon between row and cell.
  out.reserve(kStoryHead.size() + shape_id.size() + kTableMark.size() + row_text.size() + 1 + cell_text.size());
  out += kStoryHead;
  out += shape_id;
  out += kTableMark;
  out += row_text;
  out += ':';
  out += cell_text;
  return out;
}

std::optional<StoryInShape> story_in_shape(std::string_view story_id, std::string_view shape_id) {
  if (!story_id.starts_with(kStoryHead)) return std::nullopt;
  story_id.remove_prefix(kStoryHead.size());
  if (!story_id.starts_with(shape_id)) return std::nullopt;
  story_id.remove_prefix(shape_id.size());
  // What is left must match a whole tail, so shape "4" does not claim "story:42:0": the rest is
  // "2:0", which is neither form.
  if (story_id == kBodyTail) return StoryInShape{};
  if (!story_id.starts_with(kTableMark)) return std::nullopt;
  const std::optional<StoryCell> cell = cell_of(story_id.substr(kTableMark.size()));
  if (!cell) return std::nullopt;
  return StoryInShape{*cell};
}

std::optional<std::string_view> story_shape_id(std::string_view story_id) {
  if (!story_id.starts_with(kStoryHead)) return std::nullopt;
  story_id.remove_prefix(kStoryHead.size());
  // The table form is tested first because a cell in column 0 also ends in ":0":
  // "story:7:table:2:0" would otherwise give the shape id "7:table:2".
  if (const size_t table = story_id.find(kTableMark); table != std::string_view::npos) {
    if (!cell_of(story_id.substr(table + kTableMark.size()))) return std::nullopt;
    return story_id.substr(0, table);
  }
  if (!story_id.ends_with(kBodyTail)) return std::nullopt;
  // The result is a view into the caller's story id and must not outlive it.
  return story_id.substr(0, story_id.size() - kBodyTail.size());
}

std::string guid_from_text(std::string_view text) {
  std::string hex = sha256_hex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  std::string out = "{";
  // The groups add up to 32, so the first half of the 64 hex digits is used.
  static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
  size_t at = 0;
  for (size_t g = 0; g < 5; ++g) {
    if (g) out += '-';
    for (size_t i = 0; i < kGroups[g]; ++i) {
      char c = hex[at++];
      out += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  out += '}';
  return out;
}

}  // namespace qp::deck
