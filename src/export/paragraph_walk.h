// The paragraph and run walk of a structured export: one admitted story's paragraphs, each with
// its identifiers, anchor, level, alignment, stored bullet and list marker, and its text split
// into runs of four kinds (text, line break, field, unsupported) with formatting marks and
// hyperlinks.
//
// Hyperlinks and the inline elements the deck model does not keep come from the paragraph's
// source form. The source and current texts of a paragraph are compared once (their common
// prefix and suffix); every range of the source is then placed in the current text by
// arithmetic, and what falls inside edited text is reported instead of placed. Every
// paragraph is admitted under the export's budgets, and its notices are pushed only after it
// was admitted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deck/front/deck.h"
#include "export/content.h"
#include "export/walk_state.h"
#include "model/source_records.h"
#include "model/text.h"
#include "style/text_style.h"
#include "requests/story_text.h"

namespace qp::exporting {

// What the walk knows of one story besides its text index.
struct StoryWalkContext {
  std::string storyId;  // the story's export id
  // The inline elements located in this story's text, in source order.
  std::vector<const model::InlineElementRecord*> inlineElements;
  const deck::SlideSnapshot* slide = nullptr;  // deck slide id and source part
  const deck::ShapeSnapshot* shape = nullptr;  // deck shape id
  const deck::StorySnapshot* story = nullptr;  // the stored paragraphs and runs
  style::TextStyleContext styleSources;        // a table cell gives only its own body
  const model::TextBody* sourceBody = nullptr;  // the source form of the story's paragraphs
};

// Fills `story.paragraphs`. Stops quietly once the export is truncated.
void structured_walk_paragraphs(ExportWalkState& state, ExportStory& story, const requests::StoryProjection& index,
                                const StoryWalkContext& context);

// Counts a visit and builds a story's text index. None when the visits ran out (the export is
// then truncated) or when the index cannot be built; the builder's message is then pushed as a
// warning anchored at `shape_anchor`.
std::optional<requests::StoryProjection> structured_story_index(ExportWalkState& state,
                                                                const deck::SlideSnapshot& slide,
                                                                const deck::ShapeSnapshot& shape,
                                                                const deck::StorySnapshot& story,
                                                                const PptxAnchor& shape_anchor);

// ----- The pieces of the walk, open to tests -----

// Places byte ranges of a paragraph's source text in its current text: a range inside the
// common prefix stays, one inside the common suffix moves with the change of length, one that
// touches the edited middle cannot be placed.
class ParagraphTextMap {
 public:
  ParagraphTextMap(std::string_view source, std::string_view current);
  // The range [a, b) of the source as a range of the current text, or none.
  std::optional<std::pair<size_t, size_t>> map(size_t a, size_t b) const;

 private:
  size_t prefix_ = 0;
  size_t suffix_ = 0;
  size_t source_length_ = 0;
  size_t current_length_ = 0;
};

// The byte length of `text` written as the content of a JSON string, escapes included.
uint64_t json_string_content_length(std::string_view text);

// An inline element or a hyperlink located in the current text, in story offsets.
struct UnsupportedMarker {
  uint32_t offset = 0;
  std::string element;
};
struct LinkSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  ExportLink link;
};

// A stored run as the run splitter sees it: its length and the marks its text shows.
struct RunCover {
  uint32_t length = 0;  // UTF-16 units
  std::vector<ExportMark> marks;
};

// Everything the run splitter needs of one paragraph, in story offsets.
struct ParagraphPieces {
  uint32_t start = 0;
  uint32_t end = 0;
  std::vector<RunCover> runs;  // end to end from `start`
  std::vector<requests::FieldSpan> fields;
  std::vector<uint32_t> lineBreaks;
  std::vector<LinkSpan> links;
  std::vector<UnsupportedMarker> markers;  // in the order they were found
};

// Splits a paragraph into its export runs at every run, field, link, line-break and marker
// boundary, joining neighbouring text segments of equal marks and link. `text` is the whole
// story text; `with_marks` gives runs their marks (an empty list for breaks and markers),
// else no marks at all.
std::vector<ExportRun> paragraph_runs_split(const ParagraphPieces& pieces, std::u16string_view text,
                                            bool with_marks, std::string_view slide_id, std::string_view shape_id,
                                            std::string_view story_id);

// The marks of a stored run's style, members it leaves unset taken from `defaults`: bold,
// italic, underline (unless "none"), superscript or subscript, small or all caps.
std::vector<ExportMark> run_style_marks(const deck::TextStyle& style, const model::RunProperties* defaults);

}  // namespace qp::exporting
