/*
 * Tests how a paragraph's source runs are rewritten to carry saved runs while keeping as much of
 * the source markup as possible. The stages run in a fixed order: `run_frame` finds the runs kept
 * at both ends, `middle_spans` attributes the new text between them to source runs,
 * `give_fields_their_twins` adjusts those spans in place, and `settled_spans` feeds
 * `written_middle`. Some tests pin the final markup, some look at one stage, and one compares the
 * full call with the stages run by hand. The last makes random edits to real paragraphs and checks
 * the text and the untouched runs.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "corpus.h"
#include "parse/package/package_open.h"
#include "parse/text/run_properties_parse.h"
#include "parse/text/text_body_parse.h"
#include "save/run_reconcile.h"
#include "save_fixture.h"
#include "xml/reader.h"

namespace qp::save {
namespace {

using testing::canonical;
using testing::fragment;
using testing::markup;

// Without a size the property stays unset, which is what a source run without `sz` has to match;
// it is not the same as some default size.
SavedRun saved(const char* text, std::optional<double> size = std::nullopt) {
  SavedRun run{{}, text};
  run.properties.fontSizePt = size;
  return run;
}

// The runs of a paragraph fixture, taken out of it.
std::vector<xml::XmlElement> runs_of(const char* paragraph) {
  std::vector<xml::XmlElement> runs;
  for (xml::XmlNode& node : fragment(paragraph).children) {
    // Every child element is taken as a run whatever its name, so a paragraph fixture may hold
    // nothing but runs, breaks and fields. Moving them out is fine because the parsed tree is not
    // used again.
    if (xml::XmlElement* e = node.element()) runs.push_back(std::move(*e));
  }
  return runs;
}

std::string joined(const std::vector<xml::XmlElement>& runs) {
  std::string out;
  for (const xml::XmlElement& r : runs) out += markup(r);
  return out;
}

// Markup of the rewritten runs, without the paragraph around them, so an empty string means that
// no run came out.
std::string reconciled(const char* paragraph, const std::vector<SavedRun>& runs) {
  return joined(paragraph_reconcile_runs(runs_of(paragraph), runs, nullptr, NamespacePrefixes{}));
}

// A cut falls at each line feed and also at each border between saved runs, so "y" and "end" stay
// two segments with no break between them. "\n\n" gives two breaks and no empty text around them,
// and the empty run gives nothing.
TEST(RunSegments, CutAtLineFeeds) {
  std::vector<SavedRun> runs = {saved("x\ny"), saved("end\n"), saved("\n\n"), saved("")};
  std::string shape;
  for (const RunSegment& s : run_segments(runs)) shape += s.lineBreak ? std::string("|BR|") : "[" + std::string(s.text) + "]";
  EXPECT_EQ(shape, "[x]|BR|[y][end]|BR||BR||BR|");
}

TEST(RunMatchesSegment, ComparesTextAndFormattingButNotLanguageLinksOrEffects) {
  // Sizes are points here and hundredths of a point in the markup, so 20 matches `sz="2000"` and
  // 2100 is a mismatch. The segments point at `big` for their formatting, so it has to outlive
  // them.
  SavedRun big = saved("a", 20);
  RunSegment segment{"a", &big, false};
  RunSegment brk{"", &big, true};
  EXPECT_TRUE(run_matches_segment(
      fragment(R"(<a:r><a:rPr sz="2000" lang="fr"><a:effectLst><a:glow/></a:effectLst><a:hlinkClick r:id="rId9"/></a:rPr><a:t>a</a:t></a:r>)"),
      segment, nullptr));
  EXPECT_FALSE(run_matches_segment(fragment(R"(<a:r><a:rPr sz="2100"/><a:t>a</a:t></a:r>)"), segment, nullptr));
  EXPECT_FALSE(run_matches_segment(fragment(R"(<a:r><a:rPr sz="2000" b="1"/><a:t>a</a:t></a:r>)"), segment, nullptr));
  EXPECT_FALSE(run_matches_segment(fragment(R"(<a:r><a:rPr sz="2000"/><a:t>b</a:t></a:r>)"), segment, nullptr));
  // A break matches a break of its own formatting only.
  EXPECT_TRUE(run_matches_segment(fragment(R"(<a:br><a:rPr sz="2000" lang="fr"/></a:br>)"), brk, nullptr));
  EXPECT_FALSE(run_matches_segment(fragment(R"(<a:br><a:rPr sz="900"/></a:br>)"), brk, nullptr));
  EXPECT_FALSE(run_matches_segment(fragment(R"(<a:br/>)"), segment, nullptr));
  EXPECT_FALSE(run_matches_segment(fragment(R"(<a:r><a:t>&#10;</a:t></a:r>)"), brk, nullptr));
  // Colours compare as resolved: accent1 of the built-in scheme is 4472C4... whatever it is, the
  // same scheme name on both sides matches and an RGB of another value does not.
  SavedRun themed = saved("c");
  themed.properties.color = model::ColorValue{};
  themed.properties.color->themeColor = "accent1";
  RunSegment themed_segment{"c", &themed, false};
  EXPECT_TRUE(run_matches_segment(
      fragment(R"(<a:r><a:rPr><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:rPr><a:t>c</a:t></a:r>)"),
      themed_segment, nullptr));
  EXPECT_FALSE(run_matches_segment(
      fragment(R"(<a:r><a:rPr><a:solidFill><a:srgbClr val="010203"/></a:solidFill></a:rPr><a:t>c</a:t></a:r>)"),
      themed_segment, nullptr));
}

TEST(ParagraphReconcileRuns, Fixtures) {
  // The languages serve as markers: a saved run states none, so the `lang` in the output shows
  // which source run served as the template for each piece.
  const char* two_sizes =
      R"(<a:p><a:r><a:rPr lang="en-US" sz="1000"/><a:t>Hello </a:t></a:r>)"
      R"(<a:r><a:rPr lang="fr-FR" sz="2000"/><a:t>world</a:t></a:r></a:p>)";
  // In the replaced word case the old text is "ab cdef gh" and the new "ab XYZ gh". The shared
  // head is "ab " and the shared tail " gh", so "XYZ" replaces "cdef", which began in the first
  // run. "ab XYZ" is therefore written with `lang="aa"` and " gh" with `lang="bb"`. Where text is
  // inserted and nothing is replaced, formatting decides: "big " in the size of "world" takes that
  // run's template, but in a size of its own it takes the run before.
  struct Case {
    const char* name;
    const char* paragraph;
    // A kept field is not necessarily copied as read. For "Page 3 of 9" the element, its id and
    // its `a:pPr` survive, but the saved run is not bold, so `b="1"` goes from the field's
    // properties. The field lying in the matched suffix is returned untouched instead.
    std::vector<SavedRun> runs;
    // Compared character for character with the serialised runs, so attributes have to stand in
    // the order in which `markup` gives them: `dirty` comes before `lang` here even where the
    // source has them the other way round.
    const char* expected;
  } cases[] = {
      {"equal runs stay, whatever their language, link or effects",
       R"(<a:p><a:r><a:rPr lang="de" sz="1000"><a:hlinkClick r:id="rId1"/></a:rPr><a:t>a</a:t></a:r><a:br/>)"
       R"(<a:r><a:rPr sz="1000"><a:effectLst/></a:rPr><a:t>b</a:t></a:r></a:p>)",
       {saved("a", 10), saved("\n"), saved("b", 10)},
       R"(<a:r><a:rPr lang="de" sz="1000"><a:hlinkClick r:id="rId1"/></a:rPr><a:t>a</a:t></a:r><a:br/>)"
       R"(<a:r><a:rPr sz="1000"><a:effectLst/></a:rPr><a:t>b</a:t></a:r>)"},
      {"no saved runs drop every source run", two_sizes, {}, ""},
      {"the whole text of the second run replaced", two_sizes, {saved("Hello ", 10), saved("there", 20)},
       R"(<a:r><a:rPr lang="en-US" sz="1000"/><a:t>Hello </a:t></a:r>)"
       R"(<a:r><a:rPr lang="fr-FR" sz="2000"/><a:t>there</a:t></a:r>)"},
      {"a run added after matching runs takes the last run's template", two_sizes,
       {saved("Hello ", 10), saved("world", 20), saved("!", 30)},
       R"(<a:r><a:rPr lang="en-US" sz="1000"/><a:t>Hello </a:t></a:r>)"
       R"(<a:r><a:rPr lang="fr-FR" sz="2000"/><a:t>world</a:t></a:r>)"
       R"(<a:r><a:rPr lang="fr-FR" sz="3000"/><a:t>!</a:t></a:r>)"},
      {"text typed at the very start takes the first run's template",
       R"(<a:p><a:r><a:rPr lang="en-US"/><a:t>world</a:t></a:r></a:p>)", {saved("Hello world")},
       R"(<a:r><a:rPr lang="en-US"/><a:t>Hello world</a:t></a:r>)"},
      {"text typed at the start of a run in that run's formatting takes that run's template", two_sizes,
       {saved("Hello ", 10), saved("big world", 20)},
       R"(<a:r><a:rPr lang="en-US" sz="1000"/><a:t>Hello </a:t></a:r>)"
       R"(<a:r><a:rPr lang="fr-FR" sz="2000"/><a:t>big </a:t></a:r>)"
       R"(<a:r><a:rPr lang="fr-FR" sz="2000"/><a:t>world</a:t></a:r>)"},
      {"text typed between runs in neither's formatting takes the run before it", two_sizes,
       {saved("Hello ", 10), saved("big ", 30), saved("world", 20)},
       R"(<a:r><a:rPr lang="en-US" sz="1000"/><a:t>Hello </a:t></a:r>)"
       R"(<a:r><a:rPr lang="en-US" sz="3000"/><a:t>big </a:t></a:r>)"
       R"(<a:r><a:rPr lang="fr-FR" sz="2000"/><a:t>world</a:t></a:r>)"},
      {"a replaced word takes the template of the run where the old word began",
       R"(<a:p><a:r><a:rPr lang="aa"/><a:t>ab cd</a:t></a:r><a:r><a:rPr lang="bb"/><a:t>ef gh</a:t></a:r></a:p>)",
       {saved("ab XYZ gh")},
       R"(<a:r><a:rPr lang="aa"/><a:t>ab XYZ</a:t></a:r><a:r><a:rPr lang="bb"/><a:t> gh</a:t></a:r>)"},
      {"a field whose text survives whole stays a field",
       R"(<a:p><a:r><a:t>Slide </a:t></a:r><a:fld id="{F1}" type="slidenum"><a:rPr lang="en-US" b="1"/>)"
       R"(<a:pPr/><a:t>3</a:t></a:fld><a:r><a:t> of 9</a:t></a:r></a:p>)",
       {saved("Page 3 of 9")},
       R"(<a:r><a:t>Page </a:t></a:r><a:fld id="{F1}" type="slidenum"><a:rPr lang="en-US"/><a:pPr/>)"
       R"(<a:t>3</a:t></a:fld><a:r><a:t> of 9</a:t></a:r>)"},
      {"a field inside the matched suffix stays as read",
       R"(<a:p><a:r><a:t>Slide </a:t></a:r><a:fld id="{F1}" type="slidenum"><a:t>3</a:t></a:fld></a:p>)",
       {saved("Page "), saved("3")},
       R"(<a:r><a:t>Page </a:t></a:r><a:fld id="{F1}" type="slidenum"><a:t>3</a:t></a:fld>)"},
      {"a field whose text was edited becomes a plain run",
       R"(<a:p><a:r><a:t>No </a:t></a:r><a:fld id="{F1}" type="slidenum"><a:rPr lang="en-US"/><a:t>3</a:t></a:fld></a:p>)",
       {saved("No 4")},
       R"(<a:r><a:t>No </a:t></a:r><a:r><a:rPr lang="en-US"/><a:t>4</a:t></a:r>)"},
      {"an unclaimed field takes over the kept text of its plain twin",
       R"(<a:p><a:r><a:rPr lang="aa"/><a:t>S</a:t></a:r><a:fld id="{F2}" type="slidenum"><a:t>7</a:t></a:fld>)"
       R"(<a:r><a:rPr lang="cc"/><a:t>7</a:t></a:r></a:p>)",
       {saved("T7")},
       R"(<a:r><a:rPr lang="aa"/><a:t>T</a:t></a:r><a:fld id="{F2}" type="slidenum"><a:t>7</a:t></a:fld>)"},
      {"twin runs: the prefix stops before them when the rest is shorter",
       R"(<a:p><a:r><a:rPr lang="en"/><a:t>ab</a:t></a:r><a:r><a:rPr lang="fr"/><a:t>ab</a:t></a:r>)"
       R"(<a:r><a:t>cd</a:t></a:r></a:p>)",
       {saved("ab"), saved("cd")},
       R"(<a:r><a:rPr lang="en"/><a:t>ab</a:t></a:r><a:r><a:t>cd</a:t></a:r>)"},
      {"a saved line break of the same formatting matches a source br",
       R"(<a:p><a:r><a:t>a</a:t></a:r><a:br><a:rPr sz="900"/></a:br><a:r><a:t>b</a:t></a:r></a:p>)",
       {saved("a"), saved("\n", 9), saved("b")},
       R"(<a:r><a:t>a</a:t></a:r><a:br><a:rPr sz="900"/></a:br><a:r><a:t>b</a:t></a:r>)"},
      {"a source br whose formatting changed is written with the new formatting",
       R"(<a:p><a:r><a:t>a</a:t></a:r><a:br><a:rPr sz="900"/></a:br><a:r><a:t>b</a:t></a:r></a:p>)",
       {saved("a\nb")},
       R"(<a:r><a:t>a</a:t></a:r><a:br><a:rPr/></a:br><a:r><a:t>b</a:t></a:r>)"},
      {"text typed on both sides of a field is plain text beside it, the field stays whole",
       R"(<a:p><a:r><a:t>Date: </a:t></a:r><a:fld id="{F3}" type="datetime1"><a:rPr lang="en-US"/><a:t>8/20/2024</a:t></a:fld>)"
       R"(<a:r><a:t>.</a:t></a:r></a:p>)",
       {saved("Date: 08/20/2024Q.")},
       R"(<a:r><a:t>Date: 0</a:t></a:r><a:fld id="{F3}" type="datetime1"><a:rPr lang="en-US"/><a:t>8/20/2024</a:t></a:fld>)"
       R"(<a:r><a:rPr lang="en-US"/><a:t>Q</a:t></a:r><a:r><a:t>.</a:t></a:r>)"},
      {"a deleted character equal to the field's first does not cut the field",
       R"(<a:p><a:r><a:t>x1</a:t></a:r><a:fld id="{F4}" type="slidenum"><a:t>12</a:t></a:fld><a:r><a:t>y</a:t></a:r></a:p>)",
       {saved("x12z")},
       R"(<a:r><a:t>x</a:t></a:r><a:fld id="{F4}" type="slidenum"><a:t>12</a:t></a:fld><a:r><a:t>z</a:t></a:r>)"},
      {"a kept break between edits keeps its own properties",
       R"(<a:p><a:r><a:t>ab</a:t></a:r><a:br><a:rPr lang="en-US" dirty="0"/></a:br><a:r><a:t>cd</a:t></a:r></a:p>)",
       {saved("aXb\ncYd")},
       R"(<a:r><a:t>aXb</a:t></a:r><a:br><a:rPr dirty="0" lang="en-US"/></a:br><a:r><a:t>cYd</a:t></a:r>)"},
      {"a new break in the middle takes the properties of the run its line feed belongs to, language included",
       R"(<a:p><a:r><a:rPr sz="1000" lang="en"/><a:t>ab</a:t></a:r></a:p>)", {saved("a\nb", 10)},
       R"(<a:r><a:rPr lang="en" sz="1000"/><a:t>a</a:t></a:r><a:br><a:rPr lang="en" sz="1000"/></a:br>)"
       R"(<a:r><a:rPr lang="en" sz="1000"/><a:t>b</a:t></a:r>)"},
      {"a break keeps a gradient source rPr",
       R"(<a:p><a:r><a:rPr lang="en"><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs></a:gsLst></a:gradFill></a:rPr><a:t>ab</a:t></a:r></a:p>)",
       {saved("ab\n")},
       R"(<a:r><a:rPr lang="en"><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs></a:gsLst></a:gradFill></a:rPr><a:t>ab</a:t></a:r>)"
       R"(<a:br><a:rPr lang="en"><a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="FF0000"/></a:gs></a:gsLst></a:gradFill></a:rPr></a:br>)"},
      {"head and tail compare whole characters",
       R"(<a:p><a:r><a:rPr lang="aa"/><a:t>aé</a:t></a:r><a:r><a:rPr lang="bb"/><a:t>éb</a:t></a:r></a:p>)",
       {saved("aéb")}, R"(<a:r><a:rPr lang="aa"/><a:t>aé</a:t></a:r><a:r><a:rPr lang="bb"/><a:t>b</a:t></a:r>)"},
      {"a changed accent is one character", R"(<a:p><a:r><a:t>héllo</a:t></a:r></a:p>)", {saved("hèllo")},
       R"(<a:r><a:t>hèllo</a:t></a:r>)"},
      {"no source runs: every segment written new", "<a:p/>", {saved("x\n", 12)},
       R"(<a:r><a:rPr sz="1200"/><a:t>x</a:t></a:r><a:br><a:rPr sz="1200"/></a:br>)"},
  };
  // Two cases guard the borders of the diff. From "x1" + field "12" + "y" to "x12z", a plain
  // shared head "x1" would use up the first run's "1" and leave the field with only its "2"; the
  // field must come back whole after "x" instead. From "héllo" to "hèllo", the two accented
  // letters share their first UTF-8 byte, so a comparison by bytes would cut a character in half.
  for (const Case& c : cases) {
    EXPECT_EQ(reconciled(c.paragraph, c.runs), c.expected) << c.name;
  }
}

// The stages on their own: where the kept runs end, what the new middle is attributed to, and
// which field comes back whole.
TEST(ReconcileStages, FrameKeepsMatchingRunsAtBothEnds) {
  // The three runs have no formatting, so a saved run matches by text alone unless it is given a
  // size, as in the fourth case, where "two" at 20 points ends the prefix.
  const char* three = "<a:p><a:r><a:t>one </a:t></a:r><a:r><a:t>two</a:t></a:r><a:r><a:t> three</a:t></a:r></a:p>";
  struct Case {
    const char* paragraph;
    std::vector<SavedRun> runs;
    // The suffix counts only runs the prefix has not already taken. When all three match, the
    // result is 3 and 0, not 3 and 3, so no run is kept twice.
    size_t prefix, suffix;
  } cases[] = {
      {three, {saved("one "), saved("two"), saved(" three")}, 3, 0},
      {three, {saved("one "), saved("TWO"), saved(" three")}, 1, 1},
      {three, {saved("one "), saved("two"), saved(" three!")}, 2, 0},
      {three, {saved("one "), saved("two", 20), saved(" three")}, 1, 1},
      // One of two twin runs goes: the first is not taken as kept when the new text has no room
      // for both, so the diff decides which one stays.
      {"<a:p><a:r><a:t>a</a:t></a:r><a:r><a:t>a</a:t></a:r><a:r><a:t>b</a:t></a:r></a:p>",
       {saved("a"), saved("b")}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paragraph);
    const std::vector<xml::XmlElement> source = runs_of(c.paragraph);
    const ReconcileRuns in(source, c.runs, nullptr);
    const RunFrame frame = run_frame(in);
    EXPECT_EQ(frame.prefix, c.prefix);
    EXPECT_EQ(frame.suffix, c.suffix);
  }
}

TEST(ReconcileStages, NewTextTakesTheRunWhereTheTextItReplacesBegan) {
  // "one two three" in three runs; "two three" becomes "2 three": the new "2" replaces text of
  // run 1 and is attributed to it, the kept " three" to run 2.
  const std::vector<xml::XmlElement> source =
      runs_of("<a:p><a:r><a:t>one </a:t></a:r><a:r><a:t>two</a:t></a:r><a:r><a:t> three</a:t></a:r></a:p>");
  const std::vector<SavedRun> runs = {saved("one "), saved("2 three")};
  const ReconcileRuns in(source, runs, nullptr);
  const RunFrame frame = run_frame(in);
  // Asserted rather than expected, because the offsets below count from the end of the kept
  // prefix: with another frame they would describe a different text.
  ASSERT_EQ(frame.prefix, 1u);
  ASSERT_EQ(frame.suffix, 0u);
  const std::vector<RunSpan> spans = middle_spans(in, frame);
  // Each span gives the offset where it ends in the new middle text, the index of its source run,
  // and whether its text was kept. "2" ends at 1, and the six characters of " three" take the
  // second span to 7. The index counts from the paragraph's first run, not from the start of the
  // middle.
  EXPECT_EQ(spans, (std::vector<RunSpan>{{1, 1, false}, {7, 2, true}}));
  // Only the middle is written here. "one " belongs to the frame's prefix, so it does not show up
  // in the result.
  const std::vector<xml::XmlElement> middle = written_middle(in, frame, settled_spans(in, spans), NamespacePrefixes{});
  EXPECT_EQ(joined(middle), "<a:r><a:t>2</a:t></a:r><a:r><a:t> three</a:t></a:r>");
}

TEST(ReconcileStages, AFieldTakesOverTheKeptTextOfItsPlainTwin) {
  // A field and a plain run beside it with the same text "12"; the new text "1" keeps part of
  // one of them, which the diff (keeping a field whole or not at all) finds in the plain run. The
  // field takes the kept text over, whichever side the twin is on; being part of its text, it
  // is not written as the field.
  struct Case {
    const char* paragraph;
    size_t plain, field;
  } cases[] = {
      {R"(<a:p><a:fld id="{F1}" type="slidenum"><a:t>12</a:t></a:fld><a:r><a:t>12</a:t></a:r></a:p>)", 1, 0},
      {R"(<a:p><a:r><a:t>12</a:t></a:r><a:fld id="{F1}" type="slidenum"><a:t>12</a:t></a:fld></a:p>)", 0, 1},
  };
  // "1" equals neither source run as a whole, so nothing is framed and both runs reach the diff.
  const std::vector<SavedRun> runs = {saved("1")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paragraph);
    const std::vector<xml::XmlElement> source = runs_of(c.paragraph);
    const ReconcileRuns in(source, runs, nullptr);
    const RunFrame frame = run_frame(in);
    std::vector<RunSpan> spans = middle_spans(in, frame);
    EXPECT_EQ(spans, (std::vector<RunSpan>{{1, c.plain, true}}));
    // Changes the spans in place: the run index moves from the plain run to the field, while the
    // end offset and the kept flag stay as they were.
    give_fields_their_twins(in, frame, spans);
    EXPECT_EQ(spans, (std::vector<RunSpan>{{1, c.field, true}}));
    // The span covers one character of the field's "12", so it is not `whole`, even though its
    // text still counts as kept.
    EXPECT_FALSE(settled_spans(in, spans).front().whole);
  }
}

// The runs the stages give, run one after another as the general road runs them.
std::string staged(const char* paragraph, const std::vector<SavedRun>& runs) {
  // Kept in a variable of its own because the kept runs at both ends are copied from it after the
  // middle is written; the stages return nothing for them.
  std::vector<xml::XmlElement> source = runs_of(paragraph);
  const ReconcileRuns in(source, runs, nullptr);
  const RunFrame frame = run_frame(in);
  std::vector<RunSpan> spans = middle_spans(in, frame);
  give_fields_their_twins(in, frame, spans);
  const std::vector<xml::XmlElement> middle = written_middle(in, frame, settled_spans(in, spans), NamespacePrefixes{});
  std::string out;
  for (size_t i = 0; i < frame.prefix; ++i) out += markup(source[i]);
  out += joined(middle);
  // Prefix and suffix must not overlap, or the runs in both would come out twice.
  for (size_t i = source.size() - frame.suffix; i < source.size(); ++i) out += markup(source[i]);
  return out;
}

// No expected markup is listed: each case requires the full call to give exactly what the stages
// give. What that markup should be is pinned by the fixtures above, so a rule changed on purpose
// has to be updated there.
TEST(ParagraphReconcileRuns, OneRunAndOnePieceOfTextComeOutAsTheStagesWriteThem) {
  const char* plain = R"(<a:p><a:r><a:rPr lang="en-US" sz="1800" b="1"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:rPr><a:t>Old text</a:t></a:r></a:p>)";
  const char* bare = "<a:p><a:r><a:t>Old text</a:t></a:r></a:p>";
  // Matches `plain` in full: 18 points for `sz="1800"`, bold, and the same red. The copies below
  // each change one thing, either the colour or the text, so a case differs from the source in
  // just that respect.
  SavedRun bold = saved("Old text", 18);
  bold.properties.bold = true;
  bold.properties.color = testing::rgb("FF0000");
  SavedRun other_colour = bold;
  other_colour.properties.color = testing::rgb("00FF00");
  SavedRun renamed = bold;
  renamed.text = "New words";
  // The colour is present but holds no value, unlike a run with no colour set. "New" therefore
  // cannot simply be put in place as though the formatting were unchanged.
  SavedRun unwritable = saved("New");
  unwritable.properties.color = model::ColorValue{};
  struct Case {
    const char* paragraph;
    std::vector<SavedRun> runs;
  } cases[] = {
      {plain, {bold}},                      // the same text and formatting: kept
      {plain, {renamed}},                   // a new text over the run's properties
      {plain, {other_colour}},              // the same text in another colour
      {plain, {saved("Old text")}},         // formatting taken away
      {bare, {saved("Old")}},               // a run without properties, text cut
      {bare, {saved("Old text"), saved("")}},  // an empty saved run gives no piece
      {bare, {saved("")}},                  // no text left at all
      {bare, {saved("Old\ntext")}},        // a line break: more than one piece
      {bare, {saved("Old "), saved("text", 20)}},  // two pieces
      {R"(<a:p><a:fld id="{F1}" type="slidenum"><a:t>3</a:t></a:fld></a:p>)", {saved("4")}},  // a field
      {"<a:p><a:br/></a:p>", {saved("x")}},  // a break
      // A run whose formatting stands takes the new text in its own text element, unless writing
      // it again would change more than that.
      {R"(<a:p><a:r><a:rPr lang="en-US" dirty="0"/><a:t>Text of slide 1</a:t></a:r></a:p>)", {saved("Text of page 1")}},
      {"<a:p><a:r><a:rPr/><a:t/></a:r></a:p>", {saved("x")}},                          // an empty text element
      {R"(<a:p><a:r xml:lang="x"><a:rPr/><a:t>Old</a:t></a:r></a:p>)", {saved("New")}},  // the run's own attribute
      {"<a:p><a:r><a:rPr/><a:t>Old</a:t><a:extLst/></a:r></a:p>", {saved("New")}},     // a child after the text
      {"<a:p><a:r><a:t>Old</a:t><a:rPr/></a:r></a:p>", {saved("New")}},                // properties after the text
      {"<a:p><a:r><a:rPr/> <a:t>Old</a:t></a:r></a:p>", {saved("New")}},               // white space between them
      {R"(<a:p><a:r><a:rPr/><a:t xml:space="preserve">Old</a:t></a:r></a:p>)", {saved("New")}},  // the text's attribute
      {R"(<d:p xmlns:d="urn:d"><d:r><d:rPr/><d:t>Old</d:t></d:r></d:p>)", {saved("New")}},      // another prefix
      {"<a:p><a:r><a:rPr/><a:t>Old</a:t></a:r></a:p>", {unwritable}},                    // a colour the writer cannot state
      {"<a:p><a:r><a:rPr/><a:t>Old</a:t></a:r></a:p>", {saved("New", 12)}},              // formatting that differs
  };
  for (const Case& c : cases) {
    // The trace reads the first saved run, so every case needs at least one. A paragraph with no
    // text left is given as one empty run, not as an empty list.
    SCOPED_TRACE(c.paragraph + std::string(" / ") + c.runs.front().text);
    EXPECT_EQ(reconciled(c.paragraph, c.runs), staged(c.paragraph, c.runs));
  }
}

TEST(ParagraphReconcileRuns, TheCharacterDiffIsBoundedByPairs) {
  // Old middle "M" + c… + "E" over two runs, new "N" + c… + "F". Within the bound the kept c's keep
  // their run, so two runs come out; beyond it the middle is replaced whole and takes the
  // template of the run where it began.
  auto run_count = [](size_t old_cs, size_t new_cs) {
    // First and last characters differ between old and new (M and N, E and F), so no shared head
    // or tail shortens the middle, and the lengths given to the diff are exactly `old_cs + 2` and
    // `new_cs + 2`.
    std::string paragraph = R"(<a:p><a:r><a:rPr lang="aa"/><a:t>M</a:t></a:r><a:r><a:rPr lang="bb"/><a:t>)" +
                            std::string(old_cs, 'c') + R"(E</a:t></a:r></a:p>)";
    std::string text = "N" + std::string(new_cs, 'c') + "F";
    std::vector<SavedRun> runs = {SavedRun{{}, text}};
    auto out = paragraph_reconcile_runs(runs_of(paragraph.c_str()), runs, nullptr, NamespacePrefixes{});
    std::string all;
    for (const auto& r : out) all += run_element_text(r);
    // The new text must come out complete on both sides of the bound; just the split into runs may
    // differ.
    EXPECT_EQ(all, text);
    return out.size();
  };
  // "N" replaces "M" and takes the first run. The c's are kept from the second, and "F" replaces
  // "E" there, so the output is two runs. The product is 1,048,576 pairs, which is still within
  // the bound.
  EXPECT_EQ(run_count(1022, 1022), 2u);  // 1024 x 1024 characters: diffed
  // One more old character gives 1,049,600 pairs. The whole middle is then one replacement that
  // began at "M", so a single run comes out.
  EXPECT_EQ(run_count(1023, 1022), 1u);  // 1025 x 1024: replaced whole
}

// --- a property over real paragraphs ----------------------------------------------------------------

// The saved runs that stand for a source paragraph unchanged: one per run, breaks as "\n".
std::vector<SavedRun> saved_runs_of(const std::vector<xml::XmlElement>& runs) {
  std::vector<SavedRun> out;
  for (const xml::XmlElement& r : runs) {
    out.push_back(SavedRun{parse::drawing_parse_run_properties(r.first_child("rPr")), run_element_text(r)});
  }
  return out;
}

// Moves a byte offset back to the start of the UTF-8 character it falls in, so that edits do not
// split one. Continuation bytes have the bit pattern 10xxxxxx, which the 0xC0 mask tests: in "aé"
// offset 2 is the second byte of "é" and becomes 1. An offset at the end of the string is already
// a border and is left alone.
size_t char_start(const std::string& s, size_t i) {
  while (i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  // An offset past the end skips the loop and is cut to the length, so the result can be used as a
  // position in the string.
  return std::min(i, s.size());
}

// The text our reader finds in a paragraph: run texts, "\n" for breaks.
std::string reader_text(const xml::XmlElement& paragraph) {
  // The parser takes the children of a text body, so the paragraph is wrapped in one before it is
  // read.
  xml::XmlElement body("a:txBody");
  body.children.emplace_back(paragraph);
  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  auto parsed = parse::drawing_parse_text_body(body.children, "test", budget);
  std::string text;
  // A failed parse returns a marker text instead of an empty string, which could pass as correct
  // for a paragraph whose text was deleted.
  if (!parsed.ok() || parsed->paragraphs.empty()) return "<unreadable>";
  for (const model::TextRun& run : parsed->paragraphs.front().runs) text += run.text;
  return text;
}

TEST(ParagraphReconcileRuns, RandomEditsOfCorpusParagraphs) {
  const auto decks = qp::testing::corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "no corpus";
  // A fixed seed makes a failing edit repeatable for the same decks. Values are reduced with `%`
  // because the generator's sequence is set by the C++ standard, while the results of the
  // library's distributions may differ between implementations.
  std::mt19937 random(20261216);
  size_t checked = 0;
  for (const auto& path : decks) {
    std::vector<uint8_t> bytes = qp::testing::read_file(path);
    xml::ParseLimits limits;
    auto package = parse::package_open(bytes, limits, nullptr);
    // A deck that cannot be opened is passed over, as is a part that cannot be parsed below; the
    // count at the end keeps the test from passing with next to nothing checked.
    if (!package.ok()) continue;
    for (const opc::PackagePart& part : package->sourceParts) {
      // `rfind` with position 0 tests whether the name begins with the given text.
      if (part.name.rfind("ppt/slides/slide", 0) != 0 || part.name.find("/_rels/") != std::string::npos) continue;
      xml::ParseBudget budget(limits);
      auto root = xml::xml_parse_part(std::span<const uint8_t>(part.bytes), part.name, budget);
      if (!root.ok()) continue;
      for (const xml::XmlElement* p : root->find_descendants("p")) {
        std::vector<xml::XmlElement> runs;
        for (const xml::XmlNode& node : p->children) {
          const xml::XmlElement* e = node.element();
          // Other children, such as paragraph properties, are not runs and would shift the indexes
          // used below. The elements are copied, as the tree is still being walked.
          if (e && (e->local_name() == "r" || e->local_name() == "br" || e->local_name() == "fld")) runs.push_back(*e);
        }
        if (runs.empty()) continue;
        for (int round = 0; round < 4; ++round) {
          // Each round starts again from the unedited paragraph, so edits do not pile up and
          // exactly one run, `k`, differs from the source.
          std::vector<SavedRun> edited = saved_runs_of(runs);
          size_t k = random() % edited.size();
          std::string& text = edited[k].text;
          // The `+ 1` allows a position after the last character, so text can also be added at the
          // end of a run.
          size_t at = char_start(text, text.empty() ? 0 : random() % (text.size() + 1));
          // At most three bytes further on, then moved back to a character start. As `at` is one
          // itself, `to` cannot fall before it, but it can equal it: one byte into "é" goes back
          // to `at`, and then the erase removes nothing and the replace only inserts.
          size_t to = char_start(text, std::min(text.size(), at + random() % 4));
          switch (random() % 4) {
            case 0: text.insert(at, "ins"); break;
            case 1: text.erase(at, to - at); break;
            // Combines a two-byte character with a line feed, so one edit covers both character
            // borders and a new break in the middle of a run.
            case 2: text.replace(at, to - at, "é\n"); break;
            // Changes formatting and leaves the text alone; a run with no bold setting becomes
            // bold.
            default: edited[k].properties.bold = !edited[k].properties.bold.value_or(false); break;
          }
          std::string expected;
          // Only the joined text is predicted, since the rewrite may split or merge runs.
          for (const SavedRun& r : edited) expected += r.text;

          auto out = paragraph_reconcile_runs(runs, edited, nullptr, NamespacePrefixes{});
          std::string written;
          for (const auto& r : out) written += run_element_text(r);
          ASSERT_EQ(written, expected) << path << " " << part.name;
          xml::XmlElement paragraph("a:p");
          for (const auto& r : out) paragraph.children.emplace_back(r);
          // Reads the result through the real text parser as well, so markup that
          // `run_element_text` accepts but the reader takes differently is caught.
          std::string reread = reader_text(paragraph);
          ASSERT_EQ(reread, expected) << path << " " << part.name;

          // Source runs before the edited one stay byte for byte while each is told apart from
          // its successor and has text; likewise the runs after it from the end.
          std::vector<SavedRun> original = saved_runs_of(runs);
          // Tells whether a run stands for exactly one segment, and so can be matched as a unit:
          // an empty text gives no segment, and a line feed among other characters gives several.
          // A lone "\n" is one break.
          auto plain = [&](size_t i) {
            const std::string t = run_element_text(runs[i]);
            return !t.empty() && (t == "\n" || t.find('\n') == std::string::npos);
          };
          // Asks whether source run `i` would also match the segment made from run `j`. With two
          // neighbours "a" and "a" either could be the one kept, so the check for unchanged markup
          // stops there.
          auto twins = [&](size_t i, size_t j) {
            RunSegment s{original[j].text, &original[j], runs[j].local_name() == "br"};
            return run_matches_segment(runs[i], s, nullptr);
          };
          // Counts the runs before `k` that must come back unchanged. As `lead` stays below `k`,
          // the neighbour at `lead + 1` is at most `k` and so exists.
          size_t lead = 0;
          while (lead < k && plain(lead) && !twins(lead + 1, lead)) ++lead;
          for (size_t i = 0; i < lead && i < out.size(); ++i) {
            EXPECT_EQ(markup(out[i]), markup(runs[i])) << path << " " << part.name << " run " << i;
          }
          size_t trail = 0;
          // The bound keeps the index `runs.size() - 2 - trail` at `k` or above, so the unsigned
          // subtraction cannot wrap. With five runs and `k` = 2, `trail` reaches at most 2, for
          // the last two runs.
          while (trail + k + 1 < runs.size() && plain(runs.size() - 1 - trail) &&
                 !twins(runs.size() - 2 - trail, runs.size() - 1 - trail)) {
            ++trail;
          }
          for (size_t i = 0; i < trail && i < out.size(); ++i) {
            // Pairs runs from the end, because the edit may have changed how many runs come before
            // them.
            EXPECT_EQ(markup(out[out.size() - 1 - i]), markup(runs[runs.size() - 1 - i]))
                << path << " " << part.name << " run from end " << i;
          }
          ++checked;
        }
      }
    }
  }
  // Counts rounds, not paragraphs: with four for each paragraph, at least 26 paragraphs must have
  // been checked.
  EXPECT_GT(checked, 100u);
}

}  // namespace
}  // namespace qp::save
