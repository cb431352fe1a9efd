// Builders of structured content for the export tests: small named records for golden texts,
// and a seeded generator of random content that reaches every record, variant and optional
// member, with texts full of quotes, backslashes, control characters and non-ASCII letters.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "export/content.h"
#include "export/results.h"

namespace qp::exporting::test {

inline PptxAnchor slide_anchor(std::string slide) { return PptxAnchor{SlideAnchor{std::move(slide)}}; }

inline PptxAnchor shape_anchor(std::string slide, std::string shape) {
  return PptxAnchor{ShapeAnchor{std::move(slide), std::move(shape)}};
}

// The offsets lie flat in the TextRange, while the notes and comment builders wrap theirs in a
// TextSpan, and the printed forms differ the same way. Start and end are stored as given, without
// a check of their order.
inline PptxAnchor range_anchor(std::string slide, std::string shape, std::string story,
                               uint32_t start, uint32_t end) {
  return PptxAnchor{TextRange{std::move(slide), std::move(shape), std::move(story), start, end}};
}

inline PptxAnchor notes_anchor(std::string slide, uint32_t start, uint32_t end) {
  return PptxAnchor{NotesAnchor{std::move(slide), TextSpan{start, end}}};
}

inline PptxAnchor comment_anchor(std::string slide, std::string comment, uint32_t start, uint32_t end) {
  return PptxAnchor{CommentAnchor{std::move(slide), std::move(comment), TextSpan{start, end}}};
}

inline PptxAnchor part_anchor(std::string part, std::string sha, std::vector<uint32_t> path) {
  return PptxAnchor{SourcePartAnchor{std::move(part), std::move(sha), std::move(path)}};
}

// Marks and link keep their defaults, so a run straight from this builder prints both as null.
// Callers that want them set them on the returned run.
inline ExportRun text_run(PptxAnchor anchor, std::string text) {
  ExportRun r;
  r.anchor = std::move(anchor);
  r.kind.value = TextRun{std::move(text)};
  return r;
}

inline ExportRun line_break(PptxAnchor anchor) {
  ExportRun r;
  r.anchor = std::move(anchor);
  // Picks the line break by its position among the alternatives, so reordering them in the run
  // kind would make this build another kind of run or stop compiling.
  r.kind.value.emplace<1>();
  return r;
}

inline ExportRun field_run(PptxAnchor anchor, std::optional<std::string> type, std::string text) {
  ExportRun r;
  r.anchor = std::move(anchor);
  r.kind.value = FieldRun{std::move(type), std::move(text)};
  return r;
}

inline ExportRun unsupported_run(PptxAnchor anchor, std::string element) {
  ExportRun r;
  r.anchor = std::move(anchor);
  r.kind.value = UnsupportedRun{std::move(element)};
  return r;
}

// Content made from package bytes with default options: no slides, no diagnostics.
inline PptxStructuredContent empty_content(AnchorScope scope = AnchorScope::Snapshot) {
  PptxStructuredContent c;
  c.anchorScope = scope;
  return c;
}

// One content holding the edge cases the golden texts show: a slide of unknown visibility
// without name, notes or comments but with provenance; a comment without author, date and
// parent; a diagnostic without anchor; a plain shape, a group, an empty placeholder, a table
// with a covered cell, an object without URI; paragraphs without bullet or marker and with a
// numbered marker without text; every run kind, marks, a link, the largest integer.
inline PptxStructuredContent golden_content() {
  PptxStructuredContent c = empty_content(AnchorScope::Session);
  // Both paragraphs and all their runs share this anchor. Its end is the largest uint32_t, which
  // shows that offsets print unsigned and in full.
  const PptxAnchor a = range_anchor("s1", "7", "12", 0, 4294967295u);

  ExportParagraph plain;
  plain.id = "p0";
  plain.anchor = a;
  plain.paragraphId = "para:12:0";
  // Copied once id, anchor and paragraphId are set, so both paragraphs keep the paragraphId
  // para:12:0 and differ just by what is assigned below.
  ExportParagraph numbered = plain;
  numbered.id = "p1";
  numbered.level = 4294967295u;
  numbered.alignment = "ctr";
  numbered.bulletJson = R"({"type":"autoNumber","scheme":"arabicPeriod","startAt":1})";
  // The members are scheme, startAt, value and marker, so this prints as startAt 1, value 3 and a
  // null marker.
  numbered.list = ExportList{NumberMarker{"arabicPeriod", 1, 3, std::nullopt}};
  // A hex escape swallows every hex digit after it, so each one here is followed by a backslash, a
  // slash or the closing quote. A letter from a to f or a digit placed right after one would
  // change the byte.
  ExportRun marked = text_run(a, "\"\\\t\n\x01\xc3\xa9\x1f/\x7f");
  marked.marks = std::vector<ExportMark>{ExportMark::of(MarkKind::Bold), ExportMark::underline("sng")};
  marked.link = ExportLink{"https://example.com/", true};
  numbered.runs = {marked, line_break(a), field_run(a, std::nullopt, "3"), unsupported_run(a, "m:oMath")};

  ExportShape box;
  box.id = "7";
  box.anchor = shape_anchor("s1", "7");
  box.name = "Box";
  box.placeholder = ExportPlaceholder{};
  // The braces copy both paragraphs into the story, so they must be complete by this point; later
  // changes to the locals would not show up in the content.
  box.stories.push_back(ExportStory{"12", shape_anchor("s1", "7"), {plain, numbered}});

  ExportTableCell covered;
  covered.id = "c";
  covered.anchor = shape_anchor("s1", "8");
  covered.merged = true;
  // Starts from the covered cell to share its id and anchor, then clears merged. Here the origin
  // cell carries a mergeOrigin and a story, while the covered one leaves both unset.
  ExportTableCell origin = covered;
  origin.merged = false;
  origin.mergeOrigin = CellPosition{0, 0};
  origin.story = ExportStory{"cs", shape_anchor("s1", "8"), {}};
  ExportShape frame;
  frame.id = "8";
  frame.anchor = shape_anchor("s1", "8");
  frame.kind = ExportShapeKind::GraphicFrame;
  frame.name = "";
  // The column count is stored, not derived from the rows: the first row holds two cells and the
  // second none, yet the table still says 2.
  frame.table = ExportTable{2, {ExportTableRow{{origin, covered}}, ExportTableRow{}}};

  ExportShape picture;
  picture.id = "9";
  picture.anchor = shape_anchor("s1", "9");
  picture.kind = ExportShapeKind::Picture;
  picture.name = "Picture";
  picture.hidden = true;
  picture.object = ExportObject{"o", ExportObjectKind::Picture, "p:pic", std::nullopt, {}, {}, {}};
  picture.provenance = SourceProvenance{"/ppt/slides/slide1.xml", "ab", {2, 0}, 256, 9};

  ExportShape group;
  group.id = "10";
  group.anchor = shape_anchor("s1", "10");
  group.kind = ExportShapeKind::Group;
  group.name = "Group";
  // Box and picture reach the slide as copies inside the group, not as top-level shapes, so their
  // members must be set before this line.
  group.children = {box, picture};

  ExportSlide slide;
  slide.id = "s1";
  slide.anchor = slide_anchor("s1");
  slide.provenance = SourceProvenance{"/ppt/slides/slide1.xml", "ab", {}, 256, std::nullopt};
  slide.shapes = {group, frame};
  c.slides.push_back(slide);

  // A full copy of the first slide, so whatever is not assigned below stays the same. The shapes
  // have to be cleared, or the group and the frame would appear twice in the content.
  ExportSlide second = slide;
  second.id = "s2";
  second.index = 1;
  second.hidden = true;
  second.name = "Two";
  second.shapes.clear();
  // The text is 6 bytes and 3 code points but 4 UTF-16 units, because its last character needs a
  // surrogate pair. The anchor's end of 4 matches the UTF-16 count.
  second.notes = ExportNotes{"n", notes_anchor("s2", 0, 4), "ab\xf0\x9d\x84\x9e", std::nullopt};
  second.comments.push_back(ExportComment{"cm", comment_anchor("s2", "1", 0, 2), "1", std::nullopt,
                                          std::nullopt, std::nullopt, false, "hi"});
  c.slides.push_back(second);

  c.diagnostics.push_back(ExportDiagnostic{DiagnosticCode::Truncated, DiagnosticSeverity::Warning,
                                           std::nullopt, "stopped"});
  c.diagnostics.push_back(ExportDiagnostic{DiagnosticCode::InheritedContentOmitted, DiagnosticSeverity::Info,
                                           part_anchor("/ppt/slideLayouts/slideLayout1.xml", "cd", {}), "layout"});
  c.truncated = true;
  return c;
}

// Random content. Texts mix plain letters with the characters that printing escapes and
// with multi-byte UTF-8; lists are often empty; groups nest up to `max_depth` generations.
class ContentGenerator {
 public:
  // A seed repeats its content within one build, but not across standard libraries: std::mt19937
  // is fully specified, while the algorithm of uniform_int_distribution is left to the library.
  // Tests should therefore compare two results for the same content, not expect a fixed text for a
  // seed.
  explicit ContentGenerator(uint32_t seed, int max_depth = 3) : rng_(seed), max_depth_(max_depth) {}

  std::string text() {
    static const char* const kPieces[] = {"a", "Zq", " ", "\"", "\\", "\t", "\n", "\r", "\b",
                                          "\f", "\x01", "\x1f", "/", "\x7f", "\xc3\xa9",
                                          "\xe2\x80\xa2", "\xf0\x9d\x84\x9e", "0", "{}", "[,]"};
    std::string s;
    const int n = pick(0, 6);
    // The upper bound is the last index of the 20 pieces and must move with the table. Multi-byte
    // characters are whole pieces, so any mix stays valid UTF-8. Appending stops at a NUL, so a
    // piece could not carry one.
    for (int k = 0; k < n; ++k) s += kPieces[pick(0, 19)];
    return s;
  }
  // A present text may itself be empty, so both null and an empty string turn up for optional
  // members.
  std::optional<std::string> maybe_text() {
    if (coin()) return std::nullopt;
    return text();
  }
  // Zero and the largest value each come up a quarter of the time, which covers the shortest and
  // longest printed forms, 1 and 10 digits. The cast is there because the engine's result type may
  // be wider than 32 bits.
  uint32_t number() {
    switch (pick(0, 3)) {
      case 0: return 0;
      case 1: return 4294967295u;
      default: return static_cast<uint32_t>(rng_());
    }
  }
  std::optional<uint32_t> maybe_number() {
    if (coin()) return std::nullopt;
    return number();
  }
  bool coin() { return pick(0, 1) == 1; }

  // Start and end are drawn independently, so a range may end before it begins. Function arguments
  // are evaluated in an unspecified order, so which draw lands in which member can vary between
  // compilers.
  PptxAnchor anchor() {
    switch (pick(0, 5)) {
      case 0: return slide_anchor(text());
      case 1: return shape_anchor(text(), text());
      case 2: return range_anchor(text(), text(), text(), number(), number());
      case 3: return notes_anchor(text(), number(), number());
      case 4: return comment_anchor(text(), text(), number(), number());
      default: return part_anchor(text(), text(), numbers());
    }
  }

  std::vector<uint32_t> numbers() {
    std::vector<uint32_t> v(static_cast<size_t>(pick(0, 3)));
    for (auto& n : v) n = number();
    return v;
  }

  std::vector<std::string> texts() {
    std::vector<std::string> v(static_cast<size_t>(pick(0, 2)));
    for (auto& t : v) t = text();
    return v;
  }

  // The cast reaches the enumerators numbered 0 to 6; one added beyond them needs a larger bound.
  // Underline has its own factory because it carries a style text.
  ExportMark mark() {
    const auto kind = static_cast<MarkKind>(pick(0, 6));
    return kind == MarkKind::Underline ? ExportMark::underline(text()) : ExportMark::of(kind);
  }

  // The switch replaces the whole run, so marks and link must be added after it. An engaged but
  // empty mark list is possible and prints as [] rather than null.
  ExportRun run() {
    ExportRun r;
    switch (pick(0, 3)) {
      case 0: r = text_run(anchor(), text()); break;
      case 1: r = line_break(anchor()); break;
      case 2: r = field_run(anchor(), maybe_text(), text()); break;
      default: r = unsupported_run(anchor(), text()); break;
    }
    if (coin()) {
      r.marks.emplace();
      // The count is drawn once, in the loop's initializer, and counted down. Drawing it in the
      // condition would pick a new limit on each pass.
      for (int k = pick(0, 3); k > 0; --k) r.marks->push_back(mark());
    }
    if (coin()) r.link = ExportLink{text(), coin()};
    return r;
  }

  ExportParagraph paragraph() {
    ExportParagraph p;
    p.id = text();
    p.anchor = anchor();
    p.paragraphId = text();
    p.level = number();
    p.alignment = maybe_text();
    p.bulletJson = coin() ? std::optional<std::string>(R"({"type":"character","value":"\u2022"})")
                          : std::nullopt;
    switch (pick(0, 2)) {
      case 0: break;
      case 1: p.list = ExportList{BulletMarker{text(), maybe_text()}}; break;
      default: p.list = ExportList{NumberMarker{text(), number(), number(), maybe_text()}}; break;
    }
    for (int k = pick(0, 4); k > 0; --k) p.runs.push_back(run());
    return p;
  }

  ExportStory story() {
    ExportStory s;
    s.id = text();
    s.anchor = anchor();
    for (int k = pick(0, 2); k > 0; --k) s.paragraphs.push_back(paragraph());
    return s;
  }

  std::optional<SourceProvenance> provenance() {
    if (coin()) return std::nullopt;
    return SourceProvenance{text(), text(), numbers(), maybe_number(), maybe_number()};
  }

  // Position, spans, merged and mergeOrigin are independent draws and need not fit the table
  // around the cell. That suits printing and counting, but not code that expects a consistent
  // grid.
  ExportTableCell cell() {
    ExportTableCell c;
    c.id = text();
    c.anchor = anchor();
    c.row = number();
    c.column = number();
    c.gridSpan = number();
    c.rowSpan = number();
    c.merged = coin();
    if (coin()) c.mergeOrigin = CellPosition{number(), number()};
    if (coin()) c.story = story();
    return c;
  }

  ExportTable table() {
    ExportTable t;
    t.columns = number();
    for (int r = pick(0, 2); r > 0; --r) {
      ExportTableRow row;
      for (int k = pick(0, 2); k > 0; --k) row.cells.push_back(cell());
      t.rows.push_back(std::move(row));
    }
    return t;
  }

  ExportObject object() {
    return ExportObject{text(), static_cast<ExportObjectKind>(pick(0, 6)), text(), maybe_text(),
                        texts(), texts(), texts()};
  }

  // Kind, table, object and children are drawn separately, so a shape that is not a group can
  // still have children.
  ExportShape shape(int depth) {
    ExportShape s;
    s.id = text();
    s.anchor = anchor();
    s.kind = static_cast<ExportShapeKind>(pick(0, 4));
    s.name = text();
    s.title = maybe_text();
    s.description = maybe_text();
    s.hidden = coin();
    if (coin()) s.placeholder = ExportPlaceholder{maybe_text(), maybe_number()};
    s.provenance = provenance();
    for (int k = pick(0, 2); k > 0; --k) s.stories.push_back(story());
    if (pick(0, 3) == 0) s.table = table();
    if (pick(0, 3) == 0) s.object = object();
    // This bound ends the recursion. With the default of 3, shapes exist at depths 0 to 3, and
    // with at most two children each, one top-level shape grows to at most 1 + 2 + 4 + 8 = 15
    // shapes.
    if (depth < max_depth_) {
      for (int k = pick(0, 2); k > 0; --k) s.children.push_back(shape(depth + 1));
    }
    return s;
  }

  ExportDiagnostic diagnostic() {
    ExportDiagnostic d;
    d.code = static_cast<DiagnosticCode>(pick(0, 13));
    d.severity = static_cast<DiagnosticSeverity>(pick(0, 2));
    if (coin()) d.anchor = anchor();
    d.message = text();
    return d;
  }

  ExportComment comment() {
    return ExportComment{text(),       anchor(),      text(), maybe_text(), maybe_text(),
                         maybe_text(), coin(),        text()};
  }

  ExportSlide slide() {
    ExportSlide s;
    s.id = text();
    s.index = number();
    s.anchor = anchor();
    s.name = maybe_text();
    // Two draws give the three states: unknown half of the time, true and false a quarter each.
    if (coin()) s.hidden = coin();
    s.provenance = provenance();
    for (int k = pick(0, 3); k > 0; --k) s.shapes.push_back(shape(0));
    if (coin()) s.notes = ExportNotes{text(), anchor(), text(), provenance()};
    for (int k = pick(0, 2); k > 0; --k) s.comments.push_back(comment());
    return s;
  }

  PptxStructuredContent content() {
    PptxStructuredContent c;
    c.anchorScope = coin() ? AnchorScope::Session : AnchorScope::Snapshot;
    c.included = IncludedContent{coin(), coin(), coin(), coin(), coin()};
    for (int k = pick(0, 3); k > 0; --k) c.slides.push_back(slide());
    for (int k = pick(0, 3); k > 0; --k) c.diagnostics.push_back(diagnostic());
    c.truncated = coin();
    return c;
  }

 private:
  // Both ends are inclusive and lo must not exceed hi. Each call advances the shared engine, so
  // adding, removing or moving a draw changes everything generated after it for the same seed.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::mt19937 rng_;
  int max_depth_;
};

}  // namespace qp::exporting::test
