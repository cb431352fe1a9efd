// Reading content: the committed deck, or chosen slides, as one JSON text for a host that reads
// before it edits. The slides come with their whole shape trees as the deck snapshot holds them;
// every story also comes as plain text with per-paragraph UTF-16 spans, line breaks and field
// spans, the same offsets that text targets of edit requests use.
//
// The read is measured before it is built: the request's compact form against the request
// budget, then each slide record and each story record, as the compact JSON the printer writes,
// against one output budget shared by the whole read. The first record that does not fit
// refuses the read and is named by the refusal's target. Brackets and commas between records and
// the result's own members ("ok", "version", …) are not counted.
//
// Printing: compact, the keys of every object in ascending byte order, strings escaped as the
// JSON writer does, doubles in the shortest form that reads back (plain between 1e-5 and 1e16,
// else an exponent without "+"), a non-finite double as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "deck/front/deck.h"
#include "json/budget_writer.h"
#include "json/json_error.h"
#include "model/slide_parts.h"
#include "requests/edit_report.h"
#include "requests/story_text.h"

namespace qp::exporting {

// Bytes of compact JSON that the records of one read may take together.
inline constexpr uint64_t kReadOutputBytes = 67108864;

// {"slideIds": [...] | null}, or the positional form [slideIds]; no other member.
struct ReadRequest {
  std::optional<std::vector<std::string>> slideIds;  // absent: every slide
  bool operator==(const ReadRequest&) const = default;
};

struct ReadContentField {
  uint32_t start = 0;  // UTF-16 offsets into the story text
  uint32_t end = 0;
  std::optional<std::string> fieldType;
  bool operator==(const ReadContentField&) const = default;
};

struct ReadContentParagraph {
  std::string paragraphId;
  uint32_t start = 0;
  uint32_t end = 0;
  std::vector<uint32_t> lineBreaks;
  std::vector<ReadContentField> fields;
  bool editable = true;
  bool operator==(const ReadContentParagraph&) const = default;
};

// One story as plain text: paragraphs joined by U+000A, an unpaired surrogate as U+FFFD.
struct ReadContentStory {
  std::string slideId;
  std::string shapeId;
  std::string storyId;
  std::string text;
  std::vector<ReadContentParagraph> paragraphs;
  bool operator==(const ReadContentStory&) const = default;
};

struct ReadContent {
  std::vector<deck::SlideSnapshot> slides;
  std::vector<ReadContentStory> stories;
};

// What the read returns: content or a refusal, both stamped with the version token.
struct ReadContentResult {
  std::string version;
  std::variant<ReadContent, requests::EditReport> value;
};

// A request that cannot be read (the caller raises it) or one refused by its size.
using ReadRequestError = std::variant<json::JsonError, requests::EditReport>;

// Measures the raw text, reads it, and measures its compact form again.
Result<ReadRequest, ReadRequestError> read_request_read(std::string_view text);

// Selects the slides and collects and measures their records. The snapshot's slides are moved
// into the result; `output_bytes` is the output budget.
Result<ReadContent, requests::EditReport> read_content_collect(deck::DeckSnapshot&& snap,
                                                               const std::vector<model::Slide>& source_slides,
                                                               const ReadRequest& request,
                                                               uint64_t output_bytes = kReadOutputBytes);

// The story record of a projection: its ids copied and its text converted to UTF-8.
ReadContentStory read_content_story_from_projection(const requests::StoryProjection& projection);

// The printed result.
std::string read_content_print(const ReadContentResult& result);

// Single records, printed as in the result and measured against a budget; a record fits when
// its measure succeeds.
std::string read_content_slide_text(const deck::SlideSnapshot& slide);
std::string read_content_shape_text(const deck::ShapeSnapshot& shape);
std::string read_content_story_text(const ReadContentStory& story);
bool read_content_slide_budget(json::BudgetWriter& budget, const deck::SlideSnapshot& slide);
bool read_content_story_budget(json::BudgetWriter& budget, const ReadContentStory& story);

}  // namespace qp::exporting
