// Prints, counts and reads back a large synthetic structured content: slides of text boxes
// whose paragraphs carry runs with marks and links, a table, a picture, notes and comments,
// in the shape the export walk builds. Prints the text size and the time per pass of each
// operation, one "name value" per line, for bench/export_json_bench.py to compare with
// Python's json module on the same text.
//
//   export_json_bench [--slides N] [--iterations N] [--write-text PATH]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "export/content_io.h"

namespace {

using namespace qp::exporting;

// Builds one fixed document in memory and measures three operations on it: printing, counting and
// reading back. The text helper feeds the story builder, which fills both the text boxes and the
// table cells of each slide. No random source is involved, so equal slide counts give equal
// content. The main function prints the content once before any timing, and that text is both the
// input of the read pass and the length the count pass must match.
const char* const kWords[] = {"Quarterly", "results", "for", "région", "Nord", "show", "growth",
                              "of", "12.5%", "—", "see", "the", "\"appendix\"", "and", "notes\t"};

// Starts at word seed * 7 and steps by 3 through the 15 words, so a sentence cycles through only
// five of them and repeats from the sixth word on. Seed 0 with 4 words picks indexes 0, 3, 6 and
// 9. The remainder of seed by 3 decides the group: 0 brings the quotes and non-ASCII words, 2
// brings the tab, 1 is plain ASCII.
std::string sentence(size_t seed, size_t words) {
  std::string s;
  for (size_t k = 0; k < words; ++k) {
    if (k) s += ' ';
    s += kWords[(seed * 7 + k * 3) % std::size(kWords)];
  }
  return s;
}

PptxAnchor range(const std::string& slide, const std::string& shape, const std::string& story,
                 uint32_t start, uint32_t end) {
  return PptxAnchor{TextRange{slide, shape, story, start, end}};
}

// Run offsets count bytes of the text, not characters, and run on through the whole story without
// a gap between paragraphs. The shape argument may also be a table cell's id, which then prefixes
// the story, paragraph and run ids.
ExportStory story(const std::string& slide, const std::string& shape, size_t seed, int paragraphs) {
  const std::string story_id = shape + ":body";
  ExportStory st{story_id, PptxAnchor{ShapeAnchor{slide, shape}}, {}};
  uint32_t at = 0;
  for (int p = 0; p < paragraphs; ++p) {
    ExportParagraph para;
    para.id = story_id + ":p" + std::to_string(p);
    para.paragraphId = "para:" + story_id + ":" + std::to_string(p);
    para.level = static_cast<uint32_t>(p % 3);
    para.alignment = p == 0 ? std::optional<std::string>("ctr") : std::nullopt;
    // Odd paragraphs carry the bullet twice, as raw JSON text and as a typed list. One-paragraph
    // stories, such as table cells, never reach this branch.
    if (p % 2) {
      para.bulletJson = R"({"type":"character","value":"•"})";
      para.list = ExportList{BulletMarker{"•", "Arial"}};
    }
    for (int r = 0; r < 3; ++r) {
      ExportRun run;
      const std::string text = sentence(seed + p * 3 + r, 4 + r);
      // The anchor must be taken before the offset advances: a first run of 20 bytes gets 0 to 20
      // and the next one starts at 20.
      run.anchor = range(slide, shape, story_id, at, at + static_cast<uint32_t>(text.size()));
      at += static_cast<uint32_t>(text.size());
      run.kind.value = TextRun{text};
      if (r == 1) run.marks = std::vector<ExportMark>{ExportMark::of(MarkKind::Bold), ExportMark::underline("sng")};
      // With four paragraphs or fewer only the first one gets a link, on its third run.
      if (r == 2 && p % 4 == 0) run.link = ExportLink{"https://example.com/report?q=" + std::to_string(seed), true};
      para.runs.push_back(std::move(run));
    }
    para.anchor = range(slide, shape, story_id, 0, at);
    st.paragraphs.push_back(std::move(para));
  }
  return st;
}

// Each slide holds six text boxes of four paragraphs, one 3 by 3 table and one picture. At three
// runs a paragraph that makes 72 + 27 = 99 runs a slide, or 49,500 for the default 500 slides.
PptxStructuredContent make_content(int slides) {
  PptxStructuredContent c;
  c.anchorScope = AnchorScope::Session;
  c.included = IncludedContent{false, false, true, true, true};
  for (int s = 0; s < slides; ++s) {
    ExportSlide slide;
    slide.id = "slide:" + std::to_string(256 + s);
    slide.index = static_cast<uint32_t>(s);
    slide.anchor = PptxAnchor{SlideAnchor{slide.id}};
    // Slides 0, 5, 10 and so on are named; the others leave the optional empty, so both forms
    // occur.
    slide.name = s % 5 ? std::nullopt : std::optional<std::string>("Section " + std::to_string(s));
    slide.hidden = false;
    slide.provenance = SourceProvenance{"/ppt/slides/slide" + std::to_string(s + 1) + ".xml",
                                        "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", {},
                                        static_cast<uint32_t>(256 + s), std::nullopt};
    for (int k = 0; k < 8; ++k) {
      ExportShape sh;
      sh.id = slide.id + ":shape:" + std::to_string(k + 2);
      sh.anchor = PptxAnchor{ShapeAnchor{slide.id, sh.id}};
      sh.name = "TextBox " + std::to_string(k + 1);
      // Copies the slide's record, so the two overrides below change the shape's path and source
      // id and leave the slide's own values alone.
      sh.provenance = SourceProvenance{*slide.provenance};
      sh.provenance->path = {static_cast<uint32_t>(k)};
      sh.provenance->sourceId = static_cast<uint32_t>(k + 2);
      if (k == 0) sh.placeholder = ExportPlaceholder{"title", std::nullopt};
      if (k == 6) {
        sh.kind = ExportShapeKind::GraphicFrame;
        ExportTable table{3, {}};
        for (uint32_t r = 0; r < 3; ++r) {
          ExportTableRow row;
          for (uint32_t col = 0; col < 3; ++col) {
            ExportTableCell cell;
            // The first slide's frame has k = 6 and id slide:256:shape:8, so its row 1, column 2
            // is slide:256:shape:8:cell:1:2. The cell's own anchor names the frame, while the
            // anchors inside its story name this cell id.
            cell.id = sh.id + ":cell:" + std::to_string(r) + ":" + std::to_string(col);
            cell.anchor = PptxAnchor{ShapeAnchor{slide.id, sh.id}};
            cell.row = r;
            cell.column = col;
            cell.story = story(slide.id, cell.id, s + r + col, 1);
            row.cells.push_back(std::move(cell));
          }
          table.rows.push_back(std::move(row));
        }
        sh.table = std::move(table);
      } else if (k == 7) {
        sh.kind = ExportShapeKind::Picture;
        sh.description = "A chart of the quarter";
        sh.object = ExportObject{sh.id + ":object", ExportObjectKind::Picture, "p:pic", std::nullopt,
                                 {"rId2"}, {"/ppt/media/image1.png"}, {}};
      } else {
        sh.stories.push_back(story(slide.id, sh.id, s * 8 + k, 4));
      }
      slide.shapes.push_back(std::move(sh));
    }
    // Notes and comment take their ids from the slide, so they must be built before the slide is
    // moved into the content. Their anchor spans are constants, unlike the measured run offsets.
    slide.notes = ExportNotes{slide.id + ":notes", PptxAnchor{NotesAnchor{slide.id, {0, 60}}},
                              sentence(s, 12), std::nullopt};
    slide.comments.push_back(ExportComment{slide.id + ":comment:1",
                                           PptxAnchor{CommentAnchor{slide.id, "1", {0, 20}}}, "1", "Ana",
                                           "2024-05-01T10:00:00Z", std::nullopt, false, sentence(s + 1, 5)});
    c.slides.push_back(std::move(slide));
  }
  c.diagnostics.push_back(ExportDiagnostic{DiagnosticCode::ImageDataOmitted, DiagnosticSeverity::Info,
                                           std::nullopt, "image data is not exported"});
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  qp::bench::TextBenchArgs args{500, 5};
  if (!qp::bench::read_text_bench_args(argc, argv, "export_json_bench", "--slides", args)) return 2;
  const int iterations = args.iterations;
  const PptxStructuredContent content = make_content(args.size);
  const std::string text = print_json(content);
  if (args.write_path) std::ofstream(args.write_path, std::ios::binary) << text;

  // Every pass adds to this sum and it is printed at the end, which keeps the measured results in
  // use so that the work cannot be dropped as dead code.
  size_t sink = 0;
  const double print = qp::bench::ms_per_pass(iterations, [&] { sink += print_json(content).size(); });
  const double count = qp::bench::ms_per_pass(iterations, [&] {
    uint64_t n = 0;
    serialize_counting(content, n);
    // A count that differs from the printed length stops the program, so no timing is reported for
    // a counter that disagrees with the printer. Unlike an assert, this check stays in release
    // builds.
    if (n != text.size()) std::abort();
    sink += n;
  });
  const double read = qp::bench::ms_per_pass(iterations, [&] {
    // The content read back is destroyed at the end of the lambda, so releasing it is part of each
    // pass.
    auto back = read_structured_content(text);
    if (!back.ok()) std::abort();
    sink += back->slides.size();
  });
  std::printf("bytes %zu\n", text.size());
  std::printf("print_ms %.3f\n", print);
  std::printf("count_ms %.3f\n", count);
  std::printf("read_ms %.3f\n", read);
  std::printf("sink %zu\n", sink);
  return 0;
}
