/*
 * Checks how text steps and format patches are planned against a deck snapshot and the matching
 * source slides; nothing is applied. One fixture deck holds both views, and its story offsets are
 * the numbers used in the tables of cases. Refusals are compared by code, message and target,
 * accepted steps by the edit to make, the range touched in the old text and the span reported for
 * the new text. In the format test a field is taken whole or refused, and a patch that alters
 * nothing gives no edit.
 */
#include "requests/text_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "requests/snapshot_builders.h"

namespace qp::requests {
namespace {

using deck::ParagraphSnapshot;
using deck::RunSnapshot;

const std::string kStepSlide = "slide:0:256";
const std::string kStepShape = "slide:0:256:shape:0";
const std::string kStepStory = "story:slide:0:256:shape:0:0";
const std::string kBare = "slide:0:256:shape:1";
const std::string kBareStory = "story:slide:0:256:shape:1:0";

std::string para_id(int k) { return "para:" + kStepStory + ":" + std::to_string(k); }

TextStyle bold() {
  TextStyle s;
  s.bold = true;
  return s;
}
TextStyle italic() {
  TextStyle s;
  s.italic = true;
  return s;
}
TextStyle bad_underline() {
  TextStyle s;
  s.underline = "wavyFancy";
  return s;
}

// A run becomes a field through the id and type set here, in the source model. The snapshot's run
// for the same text is built from text and style alone, so the planner needs both views.
model::TextRun source_run(std::string text, bool field = false) {
  model::TextRun r;
  r.text = std::move(text);
  if (field) {
    r.fieldId = std::string("{F}");
    r.fieldType = std::string("slidenum");
  }
  return r;
}

// One story of six paragraphs, with the offsets the rows use:
//   p0 [0, 11)  "Slide " "12" " of"   the field "12" at [6, 8)
//   p1 [12, 19) "x\ny" "bold"          a line break at 13; the last run bold
//   p2 [20, 20) no runs
//   p3 [21, 22) "u" italic
//   p4 [23, 25) "zz"                   its source field holds no text, which no change can keep:
//                                      not editable
//   p5 [26, 27) "w" with an underline the store refuses
// and a second shape whose story starts with a paragraph without runs.
struct Deck {
  // The two views are tied by equal values, which must change together: the part path on both
  // slides, and the shape id 7, stored as common.id in one and sourceId in the other.
  deck::DeckSnapshot snap;
  std::vector<model::Slide> source;

  Deck() {
    std::vector<model::TextParagraph> paras(6);
    paras[0].runs = {source_run("Slide "), source_run("12", true), source_run(" of")};
    paras[1].runs = {source_run("x\ny"), source_run("bold")};
    paras[3].runs = {source_run("u")};
    paras[4].runs = {source_run("zz"), source_run("", true)};
    paras[5].runs = {source_run("w")};
    model::Shape sh;
    sh.common.id = 7;
    sh.text = model::TextBody{};
    sh.text->paragraphs = paras;
    model::Slide src;
    src.partPath = "/ppt/slides/slide1.xml";
    src.shapes.push_back(model::ShapeNode(std::move(sh)));
    source.push_back(std::move(src));

    // The length counts one extra position after each paragraph: 11 + 7 + 0 + 1 + 2 + 1 characters
    // and 6 separators make 28. Changing a text here moves the later offsets in the tables.
    deck::StorySnapshot story{kStepStory, 28, {}};
    // Appends, so the calls must run in order from 0 to 5; k only goes into the id and does not
    // choose the place.
    auto para = [&](int k, std::vector<RunSnapshot> runs) {
      story.paragraphs.push_back(ParagraphSnapshot{para_id(k), {}, 0, {}, std::move(runs)});
    };
    para(0, {{"Slide ", {}}, {"12", {}}, {" of", {}}});
    para(1, {{"x\ny", {}}, {"bold", bold()}});
    para(2, {});
    para(3, {{"u", italic()}});
    para(4, {{"zz", {}}});
    para(5, {{"w", bad_underline()}});
    deck::SlideSnapshot slide;
    slide.id = kStepSlide;
    slide.sourcePartPath = "/ppt/slides/slide1.xml";
    auto holder = fixtures::shape(kStepShape, {story});
    holder.sourceId = 7;
    slide.shapes.push_back(holder);
    // Length 3 is one position for the empty paragraph, then "k" and its own separator. The bold
    // run lies after offset 0, so text inserted there finds no earlier run and stays plain.
    deck::StorySnapshot bare{kBareStory, 3, {}};
    bare.paragraphs.push_back(ParagraphSnapshot{"", {}, 0, {}, {}});
    bare.paragraphs.push_back(ParagraphSnapshot{"", {}, 0, {}, {{"k", bold()}}});
    slide.shapes.push_back(fixtures::shape(kBare, {bare}));
    snap.slides.push_back(std::move(slide));
  }
};

TextTarget at(uint32_t s, uint32_t e, const std::string& story = kStepStory, const std::string& shape = kStepShape) {
  return TextTarget{TextRange{kStepSlide, shape, story, s, e}};
}

struct Row {
  std::string name;
  TextTarget target;
  TextOp op;
  std::optional<TextGuard> guard;
  // Refusal: code and message; success: code unset.
  std::optional<EditCode> code;
  std::string message;
};

TEST(TextStepPrepare, EachRuleRefusesWithCodeMessageAndTarget) {
  const Deck d;
  // The range 21 to 23 starts in "u" and ends where "zz" begins, so it crosses the separator at
  // 22. Offset 7 lies between the two digits of the field at [6, 8), and 6 to 7, 5 to 7 and 7 to 9
  // cover one digit each. An empty delete at 23 and empty text at 7 are refused although they
  // would change nothing, so doing nothing does not excuse a step from these rules.
  const std::vector<Row> rows = {
      {"guard", at(0, 5), DeleteOp{}, TextGuard{"slide"}, EditCode::ContentMismatch,
       R"(the target reads "Slide", not the expected "slide")"},
      {"across paragraphs", at(21, 23), DeleteOp{}, {}, EditCode::Unsupported,
       "a text range must stay within one paragraph"},
      {"not editable, even empty", at(23, 23), DeleteOp{}, {}, EditCode::Unsupported,
       "saving could not keep the fields of paragraph \"" + para_id(4) + "\" once it changes"},
      {"vertical tab", at(0, 0), InsertOp{"\v"}, {}, EditCode::InvalidStep,
       "invalid text: character U+000B cannot be stored in a PPTX file"},
      {"control character", at(0, 0), InsertOp{"a\x01"}, {}, EditCode::InvalidStep,
       "invalid text: character U+0001 cannot be stored in a PPTX file"},
      {"inside a field", at(7, 7), InsertOp{"x"}, {}, EditCode::Unsupported, "text cannot be inserted inside a field"},
      {"empty text inside a field", at(7, 7), InsertOp{""}, {}, EditCode::Unsupported,
       "text cannot be inserted inside a field"},
      {"replace at a point inside a field", at(7, 7), ReplaceOp{"x"}, {}, EditCode::Unsupported,
       "text cannot be inserted inside a field"},
      {"one field character", at(6, 7), DeleteOp{}, {}, EditCode::Unsupported,
       "text steps cannot change a field's text"},
      {"replace into a field", at(5, 7), ReplaceOp{" 1"}, {}, EditCode::Unsupported,
       "text steps cannot change a field's text"},
      {"delete out of a field", at(7, 9), DeleteOp{}, {}, EditCode::Unsupported,
       "text steps cannot change a field's text"},
      {"surrounding formatting", at(26, 26), InsertOp{"v"}, {}, EditCode::Unsupported,
       "the surrounding formatting cannot be written: invalid text: unrecognized underline type \"wavyFancy\""},
  };
  for (const auto& r : rows) {
    auto p = text_step_prepare(d.snap, d.source, 4, r.target, r.guard, r.op);
    ASSERT_FALSE(p.ok()) << r.name;
    // Each row has to set code, since it is dereferenced here.
    EXPECT_EQ(p.error().code, *r.code) << r.name;
    EXPECT_EQ(p.error().message, r.message) << r.name;
    EXPECT_EQ(p.error().target, EditTarget::from(r.target)) << r.name;
  }
}

TEST(TextStepPrepare, PlansChangesTouchedRangesAndReportedLengths) {
  const Deck d;
  struct Case {
    std::string name;
    TextTarget target;
    TextOp op;
    // Empty braces stand for a step that succeeds without an edit, as when "Slide" is replaced by
    // "Slide".
    StepChange want;
    // The flag is true in the rows where the touched range is a point. An insert at the end of 1
    // to 3 touches only point 3, not the whole target.
    TouchedRange touched;
    // Lengths count UTF-16 code units, so U+1D11E, four bytes in UTF-8, is reported as 2. They
    // measure the new text: 4 for "Page" put over the five characters of "Slide".
    uint32_t reportedStart, reportedLength;
  };
  // At 19 inserted text joins the bold run that ends there. At 20 the paragraph has no runs, so
  // bold carries over from the paragraph before. At 21 the italic run that starts there decides,
  // not the earlier text. Points 6 and 8 are the field's edges and accept text, unlike 7.
  // Replacing 5 to 8 by " 12" repeats what is there, so it gives no edit.
  const std::vector<Case> cases = {
      {"tab", at(0, 0), InsertOp{"\t"}, deck::InsertTextEdit{kStepStory, 0, "\t", {}}, {true, 0, 0}, 0, 1},
      // A line feed is a line break inside the paragraph; the other break characters are text.
      {"line feed", at(0, 0), InsertOp{"a\nb"}, deck::InsertTextEdit{kStepStory, 0, "a\nb", {}}, {true, 0, 0}, 0, 3},
      {"carriage return and separators", at(0, 0), ReplaceOp{"\r\u2028\u2029"},
       deck::ReplaceTextEdit{kStepStory, 0, 0, "\r\u2028\u2029", TextStyle{}}, {true, 0, 0}, 0, 3},
      // A field the range covers whole goes with it.
      {"delete a whole field", at(6, 8), DeleteOp{}, deck::DeleteTextEdit{kStepStory, 6, 8}, {false, 6, 8}, 6, 0},
      {"replace across a whole field", at(5, 9), ReplaceOp{"-"}, deck::ReplaceTextEdit{kStepStory, 5, 9, "-", TextStyle{}}, {false, 5, 9}, 5,
       1},
      {"same text over a field", at(5, 8), ReplaceOp{" 12"}, {}, {false, 5, 8}, 5, 3},
      {"empty insert", at(1, 3), InsertOp{"", InsertPosition::End}, {}, {true, 3, 3}, 3, 0},
      {"at a field's start", at(6, 6), InsertOp{"x"}, deck::InsertTextEdit{kStepStory, 6, "x", {}}, {true, 6, 6}, 6, 1},
      {"at a field's end", at(8, 8), InsertOp{"x"}, deck::InsertTextEdit{kStepStory, 8, "x", {}}, {true, 8, 8}, 8, 1},
      {"non-BMP", at(0, 2), InsertOp{"\xF0\x9D\x84\x9E", InsertPosition::End},
       deck::InsertTextEdit{kStepStory, 2, "\xF0\x9D\x84\x9E", {}}, {true, 2, 2}, 2, 2},
      {"replace by the same text", at(0, 5), ReplaceOp{"Slide"}, {}, {false, 0, 5}, 0, 5},
      {"replace", at(0, 5), ReplaceOp{"Page"}, deck::ReplaceTextEdit{kStepStory, 0, 5, "Page", TextStyle{}}, {false, 0, 5}, 0, 4},
      {"delete up to a field", at(0, 6), DeleteOp{}, deck::DeleteTextEdit{kStepStory, 0, 6}, {false, 0, 6}, 0, 0},
      {"delete to the paragraph end", at(21, 22), DeleteOp{}, deck::DeleteTextEdit{kStepStory, 21, 22}, {false, 21, 22}, 21, 0},
      {"empty delete", at(9, 9), DeleteOp{}, {}, {true, 9, 9}, 9, 0},
      {"bold run's end", at(19, 19), InsertOp{"b"}, deck::InsertTextEdit{kStepStory, 19, "b", bold()}, {true, 19, 19}, 19, 1},
      {"paragraph without runs", at(20, 20), InsertOp{"b"}, deck::InsertTextEdit{kStepStory, 20, "b", bold()}, {true, 20, 20}, 20, 1},
      {"next paragraph's start", at(21, 21), InsertOp{"i"}, deck::InsertTextEdit{kStepStory, 21, "i", italic()}, {true, 21, 21}, 21,
       1},
      {"before any run", at(0, 0, kBareStory, kBare), InsertOp{"n"}, deck::InsertTextEdit{kBareStory, 0, "n", {}}, {true, 0, 0}, 0, 1},
  };
  for (const auto& c : cases) {
    auto p = text_step_prepare(d.snap, d.source, 2, c.target, {}, c.op);
    ASSERT_TRUE(p.ok()) << c.name << ": " << p.error().message;
    EXPECT_TRUE(p->change == c.want) << c.name;
    ASSERT_EQ(p->touched.size(), 1u);
    EXPECT_EQ(p->touched[0], c.touched) << c.name;
    EXPECT_EQ(p->reportedStart, c.reportedStart) << c.name;
    EXPECT_EQ(p->reportedLength, c.reportedLength) << c.name;
    EXPECT_EQ(p->stepIndex, 2u);
    EXPECT_EQ(p->storyId, std::get<TextRange>(c.target.value).storyId);
    EXPECT_EQ(p->aspect, Aspect::None);
  }
}

TEST(FormatStepRules, FieldsWholeOrUntouchedAndOnlyRealChanges) {
  const Deck d;
  // Resolves the offsets and gathers the paragraphs they touch, both inputs of the plan. EXPECT is
  // used because a fatal ASSERT returns no value, which a lambda with a result cannot do.
  auto plan = [&](uint32_t s, uint32_t e, TextStylePatch patch) {
    auto range = target_resolve_story_range(d.snap, d.source, at(s, e));
    EXPECT_TRUE(range.ok());
    return format_step_plan(*range, projection_paragraphs_touching(*range), patch, EditTarget::from(at(s, e)));
  };
  TextStylePatch make_bold;
  make_bold.bold = true;
  // 7 to 9 takes the "2" and the space after it, half of the field "12"; 6 to 8 below takes
  // exactly the field and is allowed.
  auto partial = plan(7, 9, make_bold);
  ASSERT_FALSE(partial.ok());
  EXPECT_EQ(partial.error().message, "formatting part of a field would unbind it");
  auto whole = plan(6, 8, make_bold);
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(*whole && std::holds_alternative<deck::FormatTextEdit>(**whole));
  // 15 to 19 is the run that is bold already, so planning succeeds with no edit.
  auto already = plan(15, 19, make_bold);
  ASSERT_TRUE(already.ok());
  EXPECT_TRUE(change_is_none(*already));
  // 21 to 24 starts in "u" and reaches into "zz", whose paragraph cannot be edited.
  auto touching_locked = plan(21, 24, make_bold);
  ASSERT_FALSE(touching_locked.ok());
  EXPECT_EQ(touching_locked.error().code, EditCode::Unsupported);

  // NaN is never equal, so a NaN size always changes a run, even one holding NaN.
  deck::StorySnapshot story{"s", 2, {ParagraphSnapshot{"", {}, 0, {}, {{"a", {}}}}}};
  story.paragraphs.mut(0).runs[0].style.fontSizePt = std::nan("");
  TextStylePatch nan_size;
  nan_size.fontSizePt = std::nan("");
  EXPECT_TRUE(format_patch_would_change(story, 0, 1, nan_size));
  // With no property set there is nothing to compare, so even the run holding NaN stays unchanged.
  TextStylePatch empty;
  EXPECT_FALSE(format_patch_would_change(story, 0, 1, empty));
}

}  // namespace
}  // namespace qp::requests
