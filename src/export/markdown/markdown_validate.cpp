/*
 * Checks structured content before it is rendered and returns the first broken rule, or nothing
 * when all hold. One pass goes through the slides with their shapes, stories, tables, notes and
 * comments, then through the content's diagnostics. Two pieces of state last for the whole pass:
 * the ids met so far, which may not repeat even between different kinds of record, and a capped
 * record count. A slide's anchor supplies the key that the text anchors beneath it must carry, and
 * a known shape's anchor supplies the second key for its stories. Text ranges count UTF-16 units
 * and must follow one another in order.
 */
#include "export/markdown/markdown_validate.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/utf.h"

namespace qp::exporting {

namespace {

// The outermost shapes are at depth 0, so depths 0 to 127 pass and 128 is rejected. This also
// bounds the recursion of shape_check.
constexpr uint32_t kMaxShapeLevels = 128;

void append_piece(std::string& out, std::string_view s) { out += s; }
void append_piece(std::string& out, uint64_t n) { out += std::to_string(n); }
void append_piece(std::string& out, uint32_t n) { out += std::to_string(n); }

// A message template with its "{}"s filled in order.
template <class... A>
std::string fill(std::string_view tmpl, const A&... args) {
  std::string out;
  auto put = [&](const auto& arg) {
    // The position is used unchecked, so a template needs one "{}" for each argument. Filled text
    // is never searched again, so an id that contains "{}" is copied as it is.
    const size_t at = tmpl.find("{}");
    out += tmpl.substr(0, at);
    append_piece(out, arg);
    tmpl.remove_prefix(at + 2);
  };
  (put(args), ...);
  out += tmpl;
  return out;
}

ExportFailure invalid(std::string message) {
  return ExportFailure{ExportFailureCode::InvalidContent, std::nullopt, std::move(message)};
}

uint32_t utf16_len(std::string_view text) { return static_cast<uint32_t>(utf16_length(text)); }

const TextRange* as_range(const PptxAnchor& a) { return std::get_if<TextRange>(&a.value); }

// The length a run covers in its story.
uint64_t run_length(const ExportRun& run) {
  // Text and field runs count their UTF-16 units and a line break counts one. Any other run covers
  // nothing, so its anchor must be an empty range, such as 5..5.
  switch (run.kind.value.index()) {
    case 0: return utf16_length(std::get<0>(run.kind.value).text);
    case 1: return 1;
    case 2: return utf16_length(std::get<2>(run.kind.value).text);
    default: return 0;
  }
}

bool marks_repeat(const std::vector<ExportMark>& marks) {
  // One bit per mark kind: for bold, italic, bold the third mark finds its bit already set. This
  // needs kind values below 32.
  uint32_t seen = 0;
  for (const ExportMark& m : marks) {
    const uint32_t bit = 1u << static_cast<uint32_t>(m.kind());
    if (seen & bit) return true;
    seen |= bit;
  }
  return false;
}

class Validator {
 public:
  explicit Validator(const PptxStructuredContent& content) : content_(content) {}

  std::optional<ExportFailure> run() {
    // Slides come first, so a fault in a slide is reported before one in the diagnostics.
    for (const ExportSlide& slide : content_.slides) {
      if (auto f = slide_check(slide)) return f;
    }
    for (const ExportDiagnostic& d : content_.diagnostics) {
      if (auto f = count(1)) return f;
      if (!d.anchor) continue;
      const auto& v = d.anchor->value;
      if (const auto* part = std::get_if<SourcePartAnchor>(&v)) {
        if (auto f = count(part->path.size())) return f;
        continue;
      }
      // Stays empty for anchors that carry no text range, which then pass. For the others only the
      // order of the ends is tested, not whether the range fits a text: 5..5 passes and 7..3
      // fails.
      std::optional<std::pair<uint32_t, uint32_t>> span;
      if (const auto* r = std::get_if<TextRange>(&v)) span = {r->start, r->end};
      else if (const auto* n = std::get_if<NotesAnchor>(&v)) span = {n->range.start, n->range.end};
      else if (const auto* c = std::get_if<CommentAnchor>(&v)) span = {c->range.start, c->range.end};
      if (span && span->second < span->first)
        return invalid(fill("anchor range {}..{} ends before it starts", span->first, span->second));
    }
    return std::nullopt;
  }

 private:
  std::optional<ExportFailure> count(uint64_t n) {
    // The sum sticks at the maximum instead of wrapping, because a wrapped total could fall back
    // under the limit.
    records_ = n > UINT64_MAX - records_ ? UINT64_MAX : records_ + n;
    if (records_ > MAX_CONTENT_RECORDS)
      return ExportFailure{ExportFailureCode::LimitExceeded, std::nullopt,
                           fill("content may hold at most {} records and metadata entries",
                                       MAX_CONTENT_RECORDS)};
    return std::nullopt;
  }

  std::optional<ExportFailure> register_id(const std::string& id) {
    if (auto f = count(1)) return f;
    // Insertion both records the id and tells whether it was there already, so slides, shapes,
    // stories, paragraphs, cells and the rest share one set of ids.
    if (!ids_.insert(id).second) return invalid(fill("id {} occurs more than once", id));
    return std::nullopt;
  }

  std::optional<ExportFailure> slide_check(const ExportSlide& slide) {
    if (auto f = register_id(slide.id)) return f;
    const auto* anchor = std::get_if<SlideAnchor>(&slide.anchor.value);
    if (!anchor) return invalid(fill("slide {} is not anchored to a slide", slide.id));
    // Anchors further down are compared with this key from the anchor, not with the slide's own
    // id.
    const std::string& key = anchor->slideId;
    for (const ExportShape& shape : slide.shapes) {
      if (auto f = shape_check(shape, key, 0)) return f;
    }
    if (slide.notes) {
      const ExportNotes& notes = *slide.notes;
      if (auto f = register_id(notes.id)) return f;
      // Comparing with a whole expected anchor tests its kind, slide and range at once. Notes of
      // five UTF-16 units must be anchored at exactly 0..5, and empty notes at 0..0.
      const PptxAnchor expected{NotesAnchor{key, TextSpan{0, utf16_len(notes.text)}}};
      if (!(notes.anchor == expected))
        return invalid(fill("notes {} are not anchored to their text", notes.id));
    }
    for (const ExportComment& c : slide.comments) {
      if (auto f = register_id(c.id)) return f;
      const PptxAnchor expected{CommentAnchor{key, c.commentId, TextSpan{0, utf16_len(c.text)}}};
      if (!(c.anchor == expected)) return invalid(fill("comment {} is not anchored to its text", c.id));
    }
    return std::nullopt;
  }

  std::optional<ExportFailure> shape_check(const ExportShape& shape, const std::string& slide_key,
                                           uint32_t depth) {
    if (auto f = register_id(shape.id)) return f;
    if (depth >= kMaxShapeLevels)
      return invalid(fill("shapes nest deeper than {} levels", kMaxShapeLevels));
    // Set only for a known shape anchored on this slide. An unknown shape is anchored to a source
    // part and leaves it empty, which makes story_check reject any story it holds, table cells
    // included.
    std::optional<std::string> shape_key;
    const auto* own = std::get_if<ShapeAnchor>(&shape.anchor.value);
    const auto* part = std::get_if<SourcePartAnchor>(&shape.anchor.value);
    if (shape.kind != ExportShapeKind::Unknown && own && own->slideId == slide_key) {
      shape_key = own->shapeId;
    } else if (shape.kind == ExportShapeKind::Unknown && part) {
      if (auto f = count(part->path.size())) return f;
    } else {
      return invalid(fill("shape {} is not anchored to itself on its slide", shape.id));
    }
    if (shape.object) {
      const ExportObject& o = *shape.object;
      if (auto f = register_id(o.id)) return f;
      // These lists have no ids of their own, but their entries still count towards the record
      // limit.
      if (auto f = count(o.relationshipIds.size() + o.parts.size() + o.externalTargets.size())) return f;
    }
    for (const ExportStory& story : shape.stories) {
      if (auto f = story_check(story, slide_key, shape_key)) return f;
    }
    if (shape.table) {
      if (auto f = table_check(*shape.table, slide_key, shape_key, shape.anchor)) return f;
    }
    for (const ExportShape& child : shape.children) {
      if (auto f = shape_check(child, slide_key, depth + 1)) return f;
    }
    return std::nullopt;
  }

  std::optional<ExportFailure> story_check(const ExportStory& story, const std::string& slide_key,
                                           const std::optional<std::string>& shape_key) {
    if (auto f = register_id(story.id)) return f;
    const TextRange* a = as_range(story.anchor);
    // The test for a missing shape key must stand before its dereference here, and in_story below
    // relies on it having passed.
    if (!a || !shape_key || a->slideId != slide_key || a->shapeId != *shape_key || a->start != 0)
      return invalid(fill("story {} is not anchored to its shape's text", story.id));
    const std::string& story_key = a->storyId;
    const uint64_t story_length = a->end;
    auto in_story = [&](const PptxAnchor& anchor) -> const TextRange* {
      const TextRange* r = as_range(anchor);
      if (!r || r->slideId != slide_key || r->shapeId != *shape_key || r->storyId != story_key) return nullptr;
      return r;
    };
    // Paragraphs stand one unit apart: with texts "ab" and "c" the ranges are 0..2 and 3..4, and
    // the story is 0..4. The 64-bit type keeps the end plus one from wrapping at the largest
    // 32-bit end.
    uint64_t expected = 0;
    uint64_t last_end = 0;
    for (const ExportParagraph& p : story.paragraphs) {
      if (auto f = register_id(p.id)) return f;
      const TextRange* pr = in_story(p.anchor);
      if (!pr) return invalid(fill("paragraph {} is not anchored in its story", p.id));
      if (pr->start != expected || pr->end < pr->start || pr->end > story_length)
        return invalid(fill("paragraph {} is out of order or outside its story", p.id));
      // The whole run list is counted before the loop, so an oversized one is refused without
      // being walked.
      if (auto f = count(p.runs.size())) return f;
      uint64_t position = pr->start;
      for (const ExportRun& run : p.runs) {
        if (run.marks && marks_repeat(*run.marks))
          return invalid(fill("a run of paragraph {} carries a formatting mark more than once", p.id));
        const TextRange* rr = in_story(run.anchor);
        if (!rr) return invalid(fill("a run of paragraph {} is not anchored in its story", p.id));
        // The end is compared with the start before the subtraction, which is unsigned and would
        // wrap on a reversed range.
        if (rr->start != position || rr->end < rr->start || rr->end - rr->start != run_length(run))
          return invalid(fill("a run of paragraph {} does not match its range", p.id));
        position = rr->end;
      }
      // A paragraph without runs passes only when its range is empty.
      if (position != pr->end) return invalid(fill("the runs of paragraph {} do not cover its range", p.id));
      expected = uint64_t{pr->end} + 1;
      last_end = pr->end;
    }
    // Truncated content may stop short of the story's end, since its last paragraphs can be
    // absent. A story without paragraphs otherwise needs length 0.
    if (last_end != story_length && !content_.truncated)
      return invalid(fill("the paragraphs of story {} do not cover its text", story.id));
    return std::nullopt;
  }

  std::optional<ExportFailure> table_check(const ExportTable& table, const std::string& slide_key,
                                           const std::optional<std::string>& shape_key,
                                           const PptxAnchor& shape_anchor) {
    const uint64_t row_count = table.rows.size();
    for (uint64_t i = 0; i < row_count; ++i) {
      const auto& cells = table.rows[i].cells;
      for (size_t j = 0; j < cells.size(); ++j) {
        const ExportTableCell& cell = cells[j];
        if (auto f = register_id(cell.id)) return f;
        // Columns must rise strictly within a row but may skip places; the binary search in
        // origin_holds depends on that order. Spans are added in 64 bits so a huge one cannot
        // wrap. In a table of 3 columns, a cell at column 1 may span 2 (1 + 2 = 3) but not 3.
        const bool fits = cell.row == i && (j == 0 || cells[j - 1].column < cell.column) &&
                          cell.column < table.columns && cell.gridSpan != 0 && cell.rowSpan != 0 &&
                          uint64_t{cell.column} + cell.gridSpan <= table.columns &&
                          i + cell.rowSpan <= row_count;
        bool ok = fits;
        if (cell.mergeOrigin) ok = fits && origin_holds(table, cell, i);
        if (!ok) return invalid(fill("table cell {} does not fit its table's grid", cell.id));
        if (cell.story) {
          // A cell with a story repeats that story's anchor, while a cell without one borrows the
          // anchor of the shape that holds the table.
          if (!(cell.anchor == cell.story->anchor))
            return invalid(fill("table cell {} is not anchored to its story", cell.id));
          if (auto f = story_check(*cell.story, slide_key, shape_key)) return f;
        } else if (!(cell.anchor == shape_anchor)) {
          return invalid(fill("table cell {} is not anchored to its table", cell.id));
        }
      }
    }
    return std::nullopt;
  }

  // A covered cell's origin: a real cell of the grid, itself not covered, above and left of
  // the cell (at another place), whose spans reach over it.
  static bool origin_holds(const ExportTable& table, const ExportTableCell& cell, uint64_t row) {
    // Only a covered cell may name an origin.
    if (!cell.merged) return false;
    const CellPosition& o = *cell.mergeOrigin;
    if (o.row >= table.rows.size()) return false;
    const auto& cells = table.rows[o.row].cells;
    // Finds the first cell at or after the wanted column. As rows may skip columns, the next test
    // makes sure it is an exact match.
    const auto it = std::lower_bound(cells.begin(), cells.end(), o.column,
                                     [](const ExportTableCell& c, uint32_t col) { return c.column < col; });
    if (it == cells.end() || it->column != o.column) return false;
    const ExportTableCell& origin = *it;
    if (origin.merged) return false;
    if (origin.row > row || origin.column > cell.column) return false;
    if (origin.row == row && origin.column == cell.column) return false;
    // The ends are exclusive. An origin at row 1, column 0 with rowSpan 2 and gridSpan 3 reaches
    // over rows 1 to 2 and columns 0 to 2, so a cell at row 2, column 2 holds and one at row 3
    // does not.
    return row < uint64_t{origin.row} + origin.rowSpan && cell.column < uint64_t{origin.column} + origin.gridSpan;
  }

  // Held by reference, so the content must outlive the validator.
  const PptxStructuredContent& content_;
  std::unordered_set<std::string> ids_;
  uint64_t records_ = 0;
};

}  // namespace

std::optional<ExportFailure> markdown_validate_content(const PptxStructuredContent& content) {
  // A new validator for each call starts with no ids and a count of zero, so nothing carries over
  // between contents.
  return Validator(content).run();
}

}  // namespace qp::exporting
