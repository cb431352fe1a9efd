/*
 * Builds structured slide content in memory, renders it to Markdown and compares the text, the
 * anchors and the diagnostics with exact expectations. Builder hands out the ids and computes the
 * text ranges, so that its content passes the validation that rendering depends on; tests then
 * fill in shapes, lists, tables and comments. Each marker comment in the expected text carries a
 * running number that is also an index into the returned anchors. The validation tests go the
 * other way: they start from valid content, break one rule at a time and expect both the validator
 * and the renderer to refuse it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/utf.h"
#include "content_fixtures.h"
#include "export/markdown/markdown_render.h"
#include "export/markdown/markdown_validate.h"

namespace qp::exporting {
namespace {

using test::comment_anchor;
using test::line_break;
using test::notes_anchor;
using test::part_anchor;
using test::range_anchor;
using test::shape_anchor;
using test::slide_anchor;
using test::text_run;
using test::unsupported_run;

// Throws std::bad_variant_access if the slide's anchor is not a slide anchor, so it must be called
// before a test replaces that anchor.
std::string key(const ExportSlide& s) { return std::get<SlideAnchor>(s.anchor.value).slideId; }

// Builds content whose ids are unique and whose anchors all fit: paragraphs and runs get their
// ranges from their texts when a story is finished.
class Builder {
 public:
  // Holds the slides made by slide(). Shapes get in only when a test assigns them to a slide,
  // while notes() and comment() store their results on the slide themselves.
  PptxStructuredContent content;

  // The returned reference points into content.slides, and adding another slide can reallocate
  // that vector. Finish one slide before asking for the next.
  ExportSlide& slide(std::optional<std::string> name = std::nullopt) {
    ExportSlide s;
    s.index = static_cast<uint32_t>(content.slides.size());
    s.id = "s" + std::to_string(s.index);
    s.anchor = slide_anchor(s.id);
    s.name = std::move(name);
    s.hidden = false;
    content.slides.push_back(std::move(s));
    return content.slides.back();
  }

  // The shape is returned by value and is not yet part of the slide; the caller completes it and
  // puts it into s.shapes. Without paragraphs it gets no story, which is how table frames and
  // objects are made.
  ExportShape shape(const ExportSlide& s, std::vector<ExportParagraph> paragraphs = {}) {
    ExportShape sh;
    sh.id = next_id("sh");
    sh.anchor = shape_anchor(key(s), sh.id);
    if (!paragraphs.empty()) sh.stories.push_back(story(key(s), sh.id, std::move(paragraphs)));
    return sh;
  }

  // Lays the paragraphs out on one line of UTF-16 positions and overwrites the anchors of their
  // runs. For "abc" followed by a paragraph of "d", a line break and an unsupported run, the first
  // paragraph is 0..3, the second 4..6 and the story 0..6.
  ExportStory story(const std::string& slide, const std::string& shape, std::vector<ExportParagraph> paragraphs) {
    ExportStory st;
    st.id = next_id("st");
    uint32_t pos = 0;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
      ExportParagraph& p = paragraphs[i];
      // The break between two paragraphs takes one position that belongs to neither of them;
      // without this step the second paragraph above would start at 3.
      if (i) ++pos;
      p.id = next_id("p");
      const uint32_t start = pos;
      for (ExportRun& r : p.runs) {
        uint32_t len = 0;
        if (const auto* t = std::get_if<TextRun>(&r.kind.value)) len = static_cast<uint32_t>(utf16_length(t->text));
        if (const auto* f = std::get_if<FieldRun>(&r.kind.value)) len = static_cast<uint32_t>(utf16_length(f->text));
        // A line break counts as one position. It is recognised by its place in the variant, so
        // reordering the run kinds would change the ranges without a compile error. An unsupported
        // run keeps length 0.
        if (r.kind.value.index() == 1) len = 1;
        r.anchor = range_anchor(slide, shape, st.id, pos, pos + len);
        pos += len;
      }
      p.anchor = range_anchor(slide, shape, st.id, start, pos);
    }
    st.anchor = range_anchor(slide, shape, st.id, 0, pos);
    st.paragraphs = std::move(paragraphs);
    return st;
  }

  void notes(ExportSlide& s, std::string text) {
    ExportNotes n;
    n.id = next_id("n");
    // The length must be taken here, before the text is moved into the notes below.
    n.anchor = notes_anchor(key(s), 0, static_cast<uint32_t>(utf16_length(text)));
    n.text = std::move(text);
    s.notes = std::move(n);
  }

  // The comment's id doubles as its commentId, which the anchor must name. The returned reference
  // points into s.comments, so adding another comment to the slide can invalidate it.
  ExportComment& comment(ExportSlide& s, std::string text) {
    ExportComment c;
    c.id = next_id("c");
    c.commentId = c.id;
    c.anchor = comment_anchor(key(s), c.commentId, 0, static_cast<uint32_t>(utf16_length(text)));
    c.text = std::move(text);
    s.comments.push_back(std::move(c));
    return s.comments.back();
  }

  // One counter serves every prefix, so an id's number tells its place in the whole build: a shape
  // sh1 with one paragraph yields st2 and p3. The messages expected by the validation tests depend
  // on this order.
  std::string next_id(const char* prefix) { return prefix + std::to_string(++ids_); }

 private:
  int ids_ = 0;
};

// The runs may carry empty anchors here, since Builder::story() assigns the real ranges once the
// position of the paragraph is known.
ExportParagraph md_para(std::vector<ExportRun> runs) {
  ExportParagraph p;
  p.runs = std::move(runs);
  return p;
}
ExportParagraph md_para(std::string text) { return md_para({text_run(PptxAnchor{}, std::move(text))}); }

ExportRun marked(std::string text, std::vector<ExportMark> marks) {
  ExportRun r = text_run(PptxAnchor{}, std::move(text));
  r.marks = std::move(marks);
  return r;
}
ExportRun linked(std::string text, std::string href, bool external = true) {
  ExportRun r = text_run(PptxAnchor{}, std::move(text));
  r.link = ExportLink{std::move(href), external};
  return r;
}

// A failed render is recorded as a test failure and yields an empty export, so the calling test
// goes on to its own checks instead of reading a value that is not there.
MarkdownExport render(const PptxStructuredContent& c, std::optional<uint32_t> max = std::nullopt) {
  auto r = render_markdown(c, max);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : MarkdownExport{};
}

std::vector<std::string> messages(const MarkdownExport& m) {
  std::vector<std::string> out;
  for (const auto& d : m.diagnostics) out.push_back(d.message);
  return out;
}

std::string marker_line(int n) { return "<!-- pptx-export:" + std::to_string(n) + " -->\n"; }

// Both bounds are inclusive: 1024 and 67108864 (64 MiB) pass, while 1023 and 67108865 fail. The
// two sides report different codes, InvalidOptions below and LimitExceeded above.
TEST(MarkdownRender, Options) {
  const PptxStructuredContent empty;
  EXPECT_FALSE(render_markdown(empty, 1023).ok());
  EXPECT_EQ(render_markdown(empty, 1023).error().message, "maxBytes must be at least 1024");
  EXPECT_EQ(render_markdown(empty, 1023).error().code, ExportFailureCode::InvalidOptions);
  EXPECT_TRUE(render_markdown(empty, 1024).ok());
  EXPECT_TRUE(render_markdown(empty, 67108864).ok());
  EXPECT_EQ(render_markdown(empty, 67108865).error().code, ExportFailureCode::LimitExceeded);
  EXPECT_EQ(render_markdown(empty, 67108865).error().message, "maxBytes may be at most 67108864");
  PptxStructuredContent v2;
  v2.schemaVersion.value = 2;
  EXPECT_EQ(render_markdown(v2, std::nullopt).error().message,
            "structured content schema version 2 is not supported; expected 1");

  // Diagnostics and the truncated flag of the input must reach the output even when there is no
  // slide to write.
  PptxStructuredContent only_diagnostics;
  only_diagnostics.diagnostics.push_back(ExportDiagnostic{DiagnosticCode::StoriesOmitted,
                                                          DiagnosticSeverity::Info, std::nullopt, "d"});
  only_diagnostics.truncated = true;
  const MarkdownExport m = render(only_diagnostics);
  EXPECT_EQ(m.markdown, "");
  EXPECT_TRUE(m.anchors.empty());
  EXPECT_EQ(messages(m), std::vector<std::string>{"d"});
  EXPECT_TRUE(m.truncated);
}

TEST(MarkdownRender, SlideLayout) {
  Builder b;
  ExportSlide& s0 = b.slide("Quarterly results");
  // The heading drops the two leading spaces and escapes the last hash, which Markdown would
  // otherwise take for a closing hash and remove.
  ExportShape title = b.shape(s0, {md_para("  Revenue #")});
  title.placeholder = ExportPlaceholder{std::string("title"), std::nullopt};
  // The middle paragraph has two runs but no text, so it writes no block and uses up no marker
  // number: "- two" follows "1. first" directly as marker 3.
  ExportShape body = b.shape(s0, {md_para("1. first"), md_para({text_run({}, ""), text_run({}, "")}), md_para("- two")});
  // The shapes are copied into the slide, which leaves body usable for the anchor comparison at
  // the end.
  s0.shapes = {title, body};
  // The line feed at the end opens a second, empty notes line, which shows up as a bare ">".
  b.notes(s0, "a\n");
  ExportComment& c0 = b.comment(s0, "one\ntwo");
  c0.author = "Ana";
  c0.date = "2024-05-02";
  c0.resolved = true;
  ExportComment& c1 = b.comment(s0, "reply");
  c1.author = "Ben";
  // No comment has the id x, yet the reply is still written one level below the comment before it.
  c1.parentId = "x";
  // A name made up of spaces counts as no name, so the heading ends after the slide number and the
  // hidden note.
  ExportSlide& s1 = b.slide("   ");
  s1.hidden = true;
  b.comment(s1, "  indented");

  const MarkdownExport m = render(b.content);
  const std::string expected = marker_line(0) + "## Slide 1: Quarterly results\n\n" +
                               marker_line(1) + "### Revenue \\#\n\n" +
                               marker_line(2) + "1\\. first\n\n" +
                               marker_line(3) + "\\- two\n\n" +
                               "**Notes**\n\n" + marker_line(4) + "> a\n>\n\n" +
                               "**Comments**\n\n" + marker_line(5) +
                               "- **Ana** (2024-05-02, resolved): one<br>two\n" +
                               "    " + marker_line(6) + "    - **Ben**: reply\n\n" +
                               marker_line(7) + "## Slide 2 (hidden)\n\n" +
                               "**Comments**\n\n" + marker_line(8) + "- \u00a0\u00a0indented\n";
  EXPECT_EQ(m.markdown, expected);
  // The nine anchors are two slides, the title, two paragraphs with text, one notes block and
  // three comments.
  ASSERT_EQ(m.anchors.size(), 9u);
  EXPECT_EQ(m.anchors[0].marker, "pptx-export:0");
  EXPECT_EQ(m.anchors[0].anchor, b.content.slides[0].anchor);
  EXPECT_EQ(m.anchors[2].anchor, body.stories[0].paragraphs[0].anchor);
  EXPECT_FALSE(m.truncated);
}

TEST(MarkdownRender, ListsAndNotices) {
  Builder b;
  ExportSlide& s = b.slide();
  // A std::nullopt list makes an ordinary paragraph, which ends the open list; f uses this to
  // force the blank lines around itself.
  auto item = [](std::string text, uint32_t level, std::optional<ExportList> list) {
    ExportParagraph p = md_para(std::move(text));
    p.level = level;
    p.list = std::move(list);
    return p;
  };
  auto number = [](std::optional<std::string> marker) {
    return ExportList{NumberMarker{"arabicPeriod", 1, 1, std::move(marker)}};
  };
  const ExportList bullet{BulletMarker{"\u2022", std::nullopt}};
  // Markers of up to nine digits with a period or parenthesis stay real list numbers, as 2. and
  // 10) do. Ten digits, a letter or a hash cannot number a Markdown list, so the item becomes a
  // bullet with the marker as text. Without a marker the bullet stands alone, and "1. g" needs its
  // own escape.
  ExportShape list = b.shape(s, {item("a", 0, bullet), item("b", 12, number("2.")), item("c", 1, number("10)")),
                                 item("d", 0, number("1234567890.")), item("e", 0, number("a.")),
                                 item("f", 0, std::nullopt), item("1. g", 0, number(std::nullopt)),
                                 item("h", 0, number("#"))});
  s.shapes = {list};
  const MarkdownExport m = render(b.content);
  // An item nests at most one level below the item before it, so b (level 12) stands one level
  // below a.
  const std::string expected = marker_line(0) + "## Slide 1\n\n" +
                               marker_line(1) + "- a\n" +
                               "    " + marker_line(2) + "    2. b\n" +
                               "    " + marker_line(3) + "    10) c\n" +
                               marker_line(4) + "- 1234567890. d\n" +
                               marker_line(5) + "- a. e\n" +
                               "\n" + marker_line(6) + "f\n\n" +
                               marker_line(7) + "- 1\\. g\n" +
                               marker_line(8) + "- \\# h\n";
  EXPECT_EQ(m.markdown, expected);
  // Both 1234567890. and a. fall back to literal text, yet the notice appears once: a repeated
  // cause does not repeat its message.
  EXPECT_EQ(messages(m), (std::vector<std::string>{"List markers Markdown cannot number are kept as literal text.",
                                                   "Unresolved list numbers are rendered as bullets."}));
}

TEST(MarkdownRender, ListDepthFollowsTheOpenList) {
  Builder b;
  ExportSlide& s = b.slide();
  const ExportList bullet{BulletMarker{"\u2022", std::nullopt}};
  auto item = [&](std::string text, uint32_t level) {
    ExportParagraph p = md_para(std::move(text));
    p.level = level;
    p.list = bullet;
    return p;
  };
  // A list that opens at level 2 after a paragraph starts at the margin; levels then step down
  // one at a time, at most eight; a long number marker pushes its children past its text.
  ExportParagraph numbered = item("n", 1);
  numbered.list = ExportList{NumberMarker{"arabicPeriod", 1, 1, std::string("123456.")}};
  // The depth is the smaller of the item's level and one more than the depth before it. So a
  // (level 2) gets 0, b (level 3) gets 1, c (level 1) stays at 1, and l (level 12) gets 8 after
  // the 7 of k.
  s.shapes = {b.shape(s, {md_para("intro"), item("a", 2), item("b", 3), item("c", 1), item("d", 0), item("e", 1),
                          item("f", 2), item("g", 3), item("h", 4), item("i", 5), item("j", 6), item("k", 7),
                          item("l", 12), numbered, item("m", 2)})};
  const MarkdownExport m = render(b.content);
  std::string expected = marker_line(0) + "## Slide 1\n\n" + marker_line(1) + "intro\n\n";
  // Each pair is the indentation in spaces and the text after it. A level normally adds four, but
  // the marker of n is eight characters wide with its space, so m stands at 4 + 8 = 12 instead of
  // 8.
  const std::pair<size_t, std::string> lines[] = {{0, "- a"},  {4, "- b"},  {4, "- c"},  {0, "- d"},
                                                  {4, "- e"},  {8, "- f"},  {12, "- g"}, {16, "- h"},
                                                  {20, "- i"}, {24, "- j"}, {28, "- k"}, {32, "- l"},
                                                  {4, "123456. n"}, {12, "- m"}};
  for (size_t i = 0; i < std::size(lines); ++i) {
    const std::string pad(lines[i].first, ' ');
    // The marker comment needs the same indentation as its item to stay inside the list. Numbers
    // start at 2 because the slide has 0 and the intro paragraph 1.
    expected += pad + marker_line(static_cast<int>(i) + 2) + pad + lines[i].second + "\n";
  }
  EXPECT_EQ(m.markdown, expected);
}

TEST(MarkdownRender, InlineRuns) {
  Builder b;
  ExportSlide& s = b.slide();
  const ExportMark bold = ExportMark::of(MarkKind::Bold), italic = ExportMark::of(MarkKind::Italic);
  // The first paragraph covers whitespace at the edge of a marked run: the space after "word" must
  // end up outside the asterisks, as Markdown does not close emphasis after a space. The run of
  // three bold spaces gets no asterisks at all.
  ExportShape sh = b.shape(s, {
      md_para({marked("  word ", {bold, italic}), marked("   ", {bold}), marked("x", {ExportMark::of(MarkKind::AllCaps)})}),
      md_para({linked("site", "https://e.com/a b)"), linked(" ", "ftp://x"), linked("t", "ftp://y"), linked("s", "s2", false)}),
      md_para({line_break({}), text_run({}, "  - item"), line_break({}), line_break({}), text_run({}, " 2) x")}),
      md_para({unsupported_run({}, "a:x--><b>")}),
  });
  s.shapes = {sh};
  const MarkdownExport m = render(b.content);
  // Leading whitespace of the paragraph is dropped; marks wrap the core, first mark innermost.
  EXPECT_NE(m.markdown.find(marker_line(1) + "***word*** " + "   x\n\n"), std::string::npos) << m.markdown;
  // Only the https link survives. The ftp links and the internal one leave their text behind,
  // which runs together as " ts".
  EXPECT_NE(m.markdown.find(marker_line(2) + "[site](https://e.com/a%20b%29) ts\n\n"), std::string::npos)
      << m.markdown;
  // Text after a hard line break stands at a line start again, so its leading spaces go and "-
  // item" and "2) x" are escaped as they would be at the start of a paragraph.
  EXPECT_NE(m.markdown.find(marker_line(3) + "\\\n\\- item\\\n\\\n2\\) x\n\n"), std::string::npos) << m.markdown;
  EXPECT_NE(m.markdown.find(marker_line(4) + "<!-- pptx-unsupported: a:x- -&gt;&lt;b&gt; -->\n"), std::string::npos)
      << m.markdown;
  // Two runs have an ftp target, but their notice is given once. The notices stand in the order in
  // which their causes first occur.
  EXPECT_EQ(messages(m), (std::vector<std::string>{"Capitalization is rendered as authored.",
                                                   "Link targets whose scheme is not http, https or mailto are not linked.",
                                                   "Links within the presentation are rendered as plain text."}));
}

TEST(MarkdownRender, TablesPipeAndHtml) {
  Builder b;
  ExportSlide& s = b.slide();
  // The frame must already have its id and anchor, because the story's ranges name the shape they
  // lie in. A cell without paragraphs has no story and is anchored to the frame itself.
  auto cell = [&](ExportShape& frame, uint32_t row, uint32_t col, std::vector<ExportParagraph> paragraphs) {
    ExportTableCell c;
    c.id = b.next_id("cell");
    c.row = row;
    c.column = col;
    if (paragraphs.empty()) {
      c.anchor = frame.anchor;
    } else {
      c.story = b.story(key(s), std::get<ShapeAnchor>(frame.anchor.value).shapeId, std::move(paragraphs));
      c.anchor = c.story->anchor;
    }
    return c;
  };
  ExportShape pipe = b.shape(s);
  // The empty cell gets no marker, so a|b, c and d take the numbers 2, 3 and 4. The bar inside a|b
  // must be escaped or it would start another column.
  pipe.table = ExportTable{2, {ExportTableRow{{cell(pipe, 0, 0, {md_para("a|b")}), cell(pipe, 0, 1, {})}},
                               ExportTableRow{{cell(pipe, 1, 0, {md_para("c")}), cell(pipe, 1, 1, {md_para("d")})}}}};
  ExportShape html = b.shape(s);
  // A pipe table cannot express a cell that spans columns, so the span of 2 set below forces the
  // HTML form. There the paragraphs become p elements and the text is escaped for HTML instead of
  // Markdown.
  ExportTableCell wide = cell(html, 0, 0, {md_para("<x>"), md_para("y")});
  wide.gridSpan = 2;
  ExportTableCell gone = cell(html, 0, 1, {md_para("hidden text")});
  // The cell is covered by the one at 0, 0 and has no place of its own in the output. Its text is
  // left out, and a diagnostic anchored at the cell reports the loss.
  gone.merged = true;
  gone.mergeOrigin = CellPosition{0, 0};
  html.table = ExportTable{2, {ExportTableRow{{wide, gone}}}};
  ExportShape none = b.shape(s);
  // A table without rows cannot have the header line a pipe table needs and is written as an empty
  // HTML table.
  none.table = ExportTable{3, {}};
  s.shapes = {pipe, html, none};

  const MarkdownExport m = render(b.content);
  const std::string expected = marker_line(0) + "## Slide 1\n\n" +
                               marker_line(1) + "| " + "<!-- pptx-export:2 -->a\\|b |  |\n| --- | --- |\n" +
                               "| <!-- pptx-export:3 -->c | <!-- pptx-export:4 -->d |\n\n" +
                               marker_line(5) + "<table>\n<tr><td colspan=\"2\">" +
                               "<!-- pptx-export:6 --><p>&lt;x&gt;</p><!-- pptx-export:7 --><p>y</p></td></tr>\n</table>\n\n" +
                               marker_line(8) + "<table>\n</table>\n";
  EXPECT_EQ(m.markdown, expected);
  ASSERT_EQ(m.diagnostics.size(), 1u);
  EXPECT_EQ(m.diagnostics[0].code, DiagnosticCode::MergeContinuationContentOmitted);
  EXPECT_EQ(m.diagnostics[0].anchor, gone.anchor);
  EXPECT_EQ(m.markdown.find("hidden text"), std::string::npos);
}

TEST(MarkdownRender, Objects) {
  Builder b;
  ExportSlide& s = b.slide();
  auto object = [&](ExportObjectKind kind, std::optional<std::string> description, std::optional<std::string> title) {
    ExportShape sh = b.shape(s);
    // All objects carry the element name p:pic, but it shows only for the Unknown kind, where the
    // output names the element it could not represent.
    sh.object = ExportObject{b.next_id("o"), kind, "p:pic", std::nullopt, {}, {}, {}};
    sh.description = std::move(description);
    sh.title = std::move(title);
    return sh;
  };
  // A blank description counts as missing, so the second picture takes its title, with the
  // brackets escaped. Without either text a picture falls back to the word "picture" and an
  // embedded object to the name of its kind.
  s.shapes = {object(ExportObjectKind::Picture, std::nullopt, std::nullopt),
              object(ExportObjectKind::Picture, " ", "A [logo]"),
              object(ExportObjectKind::Chart, std::nullopt, "Sales"),
              object(ExportObjectKind::EmbeddedObject, std::nullopt, std::nullopt),
              object(ExportObjectKind::Unknown, "d", std::nullopt)};
  const MarkdownExport m = render(b.content);
  const std::string expected = marker_line(0) + "## Slide 1\n\n" + marker_line(1) + "![picture]()\n\n" +
                               marker_line(2) + "![A \\[logo\\]]()\n\n" + marker_line(3) + "\\[Chart: Sales\\]\n\n" +
                               marker_line(4) + "\\[Embedded object\\]\n\n" + marker_line(5) +
                               "<!-- pptx-unsupported: p:pic -->\n\\[d\\]\n";
  EXPECT_EQ(m.markdown, expected);
}

// Every limit from the smallest to the full size: the text fits, a truncated text less its
// last line feed is a prefix of the full one, its anchors are a prefix of the full list, and
// a block that ends exactly at the limit is kept.
TEST(MarkdownRender, ByteLimitSweep) {
  Builder b;
  for (int i = 0; i < 6; ++i) {
    ExportSlide& s = b.slide("Slide name " + std::to_string(i));
    std::vector<ExportParagraph> ps;
    for (int k = 0; k < 40; ++k) ps.push_back(md_para("paragraph " + std::to_string(k) + " of slide *" + std::to_string(i)));
    s.shapes = {b.shape(s, std::move(ps))};
    b.notes(s, "notes line\nsecond");
    b.comment(s, "a comment");
  }
  // Rendered at the highest limit allowed, this is the reference that the shorter outputs are
  // compared with.
  const MarkdownExport full = render(b.content, 67108864);
  ASSERT_GT(full.markdown.size(), 8000u);
  for (uint32_t limit = 1024; limit <= full.markdown.size() + 2; limit += 7) {
    const MarkdownExport m = render(b.content, limit);
    ASSERT_LE(m.markdown.size(), limit);
    // A cut text ends with one line feed where the full text may go on differently, so that last
    // character is left out of the prefix comparison.
    const std::string body = m.markdown.empty() ? "" : m.markdown.substr(0, m.markdown.size() - 1);
    ASSERT_EQ(full.markdown.compare(0, body.size(), body), 0) << limit;
    ASSERT_LE(m.anchors.size(), full.anchors.size());
    for (size_t i = 0; i < m.anchors.size(); ++i) ASSERT_EQ(m.anchors[i], full.anchors[i]);
    // The flag must be set exactly when something is missing; a limit that happens to fit
    // everything must not set it.
    ASSERT_EQ(m.truncated, m.markdown != full.markdown) << limit;
    if (m.truncated) {
      // The truncation notice comes after the other diagnostics, which is why the last entry is
      // examined.
      ASSERT_EQ(m.diagnostics.back().code, DiagnosticCode::Truncated);
      ASSERT_EQ(m.diagnostics.back().message,
                "The Markdown stopped at its byte limit; content after this point is not included.");
    }
  }
  // The last block (a comment line) ends exactly at the smallest limit that keeps it.
  EXPECT_FALSE(render(b.content, static_cast<uint32_t>(full.markdown.size())).truncated);
  EXPECT_TRUE(render(b.content, static_cast<uint32_t>(full.markdown.size() - 1)).truncated);
}

// One way to break valid content: spoil changes a fresh copy, and the message and code are what
// the validator must then return.
struct ValidationCase {
  const char* name;
  std::function<void(PptxStructuredContent&)> spoil;
  std::string message;
  ExportFailureCode code = ExportFailureCode::InvalidContent;
};

// The messages in the tests below name these ids, which follow from the build order: slide s0,
// shape sh1, story st2, paragraphs p3 and p4, frame sh5, notes n6 and comment c7. Adding an
// element in the middle renumbers all that come after it.
PptxStructuredContent valid_content() {
  Builder b;
  ExportSlide& s = b.slide("s");
  ExportShape sh = b.shape(s, {md_para("abc"), md_para({text_run({}, "d"), line_break({}), unsupported_run({}, "m")})});
  ExportShape frame = b.shape(s);
  ExportTableCell c;
  c.id = "cell";
  c.anchor = frame.anchor;
  frame.table = ExportTable{1, {ExportTableRow{{c}}}};
  s.shapes = {sh, frame};
  // This character is a surrogate pair in UTF-16, so the notes range is 0..2. The range 0..1 set
  // by a case below would fit if characters were counted instead.
  b.notes(s, "\U0001F600");
  b.comment(s, "");
  return b.content;
}

TEST(MarkdownValidate, Rules) {
  ASSERT_EQ(markdown_validate_content(valid_content()), std::nullopt);
  // The values sit just past what the content allows. Paragraph p3 ends at 3 and the break takes
  // one position, so p4 cannot start at 3; the last run of p4 is empty at 6..6, so an end of 7
  // gives it a length; and the story ends at 6, so 7 leaves one position uncovered.
  const std::vector<ValidationCase> cases = {
      {"shared id", [](auto& c) { c.slides[0].shapes[0].id = c.slides[0].id; }, "id s0 occurs more than once"},
      {"slide anchor", [](auto& c) { c.slides[0].anchor = shape_anchor("s0", "x"); }, "slide s0 is not anchored to a slide"},
      {"notes range", [](auto& c) { c.slides[0].notes->anchor = notes_anchor("s0", 0, 1); },
       "notes n6 are not anchored to their text"},
      {"comment range", [](auto& c) { c.slides[0].comments[0].anchor = comment_anchor("s0", "c7", 0, 1); },
       "comment c7 is not anchored to its text"},
      {"diagnostic range",
       [](auto& c) {
         c.diagnostics.push_back(ExportDiagnostic{DiagnosticCode::Truncated, DiagnosticSeverity::Info,
                                                  range_anchor("s0", "a", "b", 5, 4), ""});
       },
       "anchor range 5..4 ends before it starts"},
      {"shape on another slide", [](auto& c) { c.slides[0].shapes[0].anchor = shape_anchor("s9", "sh1"); },
       "shape sh1 is not anchored to itself on its slide"},
      {"story under unknown shape",
       [](auto& c) {
         // An unknown shape may be anchored to a document part, so the shape itself passes and the
         // failure comes from the story, whose anchor still names a shape.
         c.slides[0].shapes[0].kind = ExportShapeKind::Unknown;
         c.slides[0].shapes[0].anchor = part_anchor("p", "h", {1, 2});
       },
       "story st2 is not anchored to its shape's text"},
      {"paragraph order",
       [](auto& c) { std::get<TextRange>(c.slides[0].shapes[0].stories[0].paragraphs[1].anchor.value).start = 3; },
       "paragraph p4 is out of order or outside its story"},
      {"repeated mark",
       [](auto& c) {
         // The two underlines differ in style but are the same kind of mark, and the kind is what
         // may not repeat.
         c.slides[0].shapes[0].stories[0].paragraphs[0].runs[0].marks =
             std::vector<ExportMark>{ExportMark::underline("sng"), ExportMark::underline("dbl")};
       },
       "a run of paragraph p3 carries a formatting mark more than once"},
      {"run range",
       [](auto& c) { std::get<TextRange>(c.slides[0].shapes[0].stories[0].paragraphs[1].runs[2].anchor.value).end = 7; },
       "a run of paragraph p4 does not match its range"},
      {"story coverage",
       [](auto& c) { std::get<TextRange>(c.slides[0].shapes[0].stories[0].anchor.value).end = 7; },
       "the paragraphs of story st2 do not cover its text"},
      {"grid span 0", [](auto& c) { c.slides[0].shapes[1].table->rows[0].cells[0].gridSpan = 0; },
       "table cell cell does not fit its table's grid"},
      {"origin of an unmerged cell",
       [](auto& c) { c.slides[0].shapes[1].table->rows[0].cells[0].mergeOrigin = CellPosition{0, 0}; },
       "table cell cell does not fit its table's grid"},
      {"cell anchor", [](auto& c) { c.slides[0].shapes[1].table->rows[0].cells[0].anchor = slide_anchor("s0"); },
       "table cell cell is not anchored to its table"},
  };
  for (const ValidationCase& vc : cases) {
    // Each case starts from new content, so one case's damage cannot cause the failure expected of
    // the next.
    PptxStructuredContent c = valid_content();
    vc.spoil(c);
    const auto failure = markdown_validate_content(c);
    ASSERT_TRUE(failure.has_value()) << vc.name;
    EXPECT_EQ(failure->message, vc.message) << vc.name;
    EXPECT_EQ(failure->code, vc.code) << vc.name;
    EXPECT_FALSE(render_markdown(c, std::nullopt).ok()) << vc.name;
  }

  // A story that falls short passes when the content says it was cut.
  PptxStructuredContent cut = valid_content();
  // This is the same change as in the story coverage case above; only the truncated flag makes it
  // acceptable.
  std::get<TextRange>(cut.slides[0].shapes[0].stories[0].anchor.value).end = 7;
  cut.truncated = true;
  EXPECT_EQ(markdown_validate_content(cut), std::nullopt);
}

TEST(MarkdownValidate, NestingDepth) {
  // The root counts as the first level, so the loop adds levels - 1 shapes below it and
  // nested(128) is exactly as deep as allowed.
  auto nested = [](int levels) {
    Builder b;
    ExportSlide& s = b.slide();
    ExportShape root = b.shape(s);
    ExportShape* at = &root;
    for (int i = 1; i < levels; ++i) {
      at->children.push_back(b.shape(s));
      // Each children vector receives a single shape, so no later push_back moves the one this
      // pointer refers to. The root is moved into the slide only once the loop is done with the
      // pointer.
      at = &at->children.back();
    }
    s.shapes = {std::move(root)};
    return b.content;
  };
  EXPECT_EQ(markdown_validate_content(nested(128)), std::nullopt);
  ASSERT_TRUE(markdown_validate_content(nested(129)).has_value());
  EXPECT_EQ(markdown_validate_content(nested(129))->message, "shapes nest deeper than 128 levels");
}

}  // namespace
}  // namespace qp::exporting
