/*
 * Exercises the JSON reader for exported presentation content through its results: accepted
 * values, exact error wording and the column where a failure is reported. Tables of Case rows go
 * through run_cases, which picks a target type by tag and compares one string per row, while
 * separate checks compare the values read. The round-trip tests print content, read it back, then
 * rewrite the same JSON into arrays with independently written member orders and read that too.
 * The last tests build deep group chains to find where the nesting limit falls. Shared text
 * fragments such as A are spliced into many inputs, so their lengths are part of the expected
 * columns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "content_fixtures.h"
#include "export/content_io.h"
#include "json/json.h"

namespace qp::exporting {
namespace {

using test::ContentGenerator;
using test::empty_content;
using test::notes_anchor;
using test::slide_anchor;

// ----- Reading failures with their positions -----

enum class R {
  // Tags let rows for different C++ types sit in one table. A new tag also needs its own case in
  // read_outcome; without one its rows yield "no reader" and fail on the comparison.
  Content, Options, Slide, Notes, Comment, Diagnostic, Provenance, Story, Paragraph,
  Shape, Placeholder, Table, Cell, Object, List, Anchor, Run
};

// Turns a read into one comparable string: "ok", or the error text with its line and column. The
// value itself is dropped, so a row marked "ok" proves acceptance and nothing about what was read;
// the checks after each table cover that.
template <class T>
std::string outcome(std::string_view text) {
  auto r = read_json<T>(text);
  return r.ok() ? "ok" : r.error().text();
}

// Maps the run-time tag to the compile-time type that outcome needs. The switch has no default, so
// compilers that warn about unhandled enumerators can point out a forgotten case.
std::string read_outcome(R reader, std::string_view text) {
  switch (reader) {
    case R::Content: return outcome<PptxStructuredContent>(text);
    case R::Options: return outcome<PptxMarkdownOptions>(text);
    case R::Slide: return outcome<ExportSlide>(text);
    case R::Notes: return outcome<ExportNotes>(text);
    case R::Comment: return outcome<ExportComment>(text);
    case R::Diagnostic: return outcome<ExportDiagnostic>(text);
    case R::Provenance: return outcome<SourceProvenance>(text);
    case R::Story: return outcome<ExportStory>(text);
    case R::Paragraph: return outcome<ExportParagraph>(text);
    case R::Shape: return outcome<ExportShape>(text);
    case R::Placeholder: return outcome<ExportPlaceholder>(text);
    case R::Table: return outcome<ExportTable>(text);
    case R::Cell: return outcome<ExportTableCell>(text);
    case R::Object: return outcome<ExportObject>(text);
    case R::List: return outcome<ExportList>(text);
    case R::Anchor: return outcome<PptxAnchor>(text);
    case R::Run: return outcome<ExportRun>(text);
  }
  // Reached for a tag without a case. The text matches no expected message, so such a row fails
  // visibly.
  return "no reader";
}

// kEnd stands for the end of the (one-line) text: just after the value's closing brace or
// bracket.
constexpr size_t kEnd = SIZE_MAX;
struct Case {
  R reader;
  std::string text;
  std::string message;  // "ok" when the text reads
  // Columns count from 1 and name the last character consumed or looked at. The default suits
  // failures found once the whole value has been read: {"kind":"slide"} has 16 characters, so its
  // missing slideId is expected at column 16.
  size_t column = kEnd;
};

// Builds the full expected text for each row and compares it with the reader's. EXPECT rather than
// ASSERT lets the remaining rows run after a mismatch, and the input is printed to identify the
// row.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // "ok" is a marker and carries no position; other messages get the suffix, with kEnd resolved
    // here to the length of that row's text.
    const std::string expected =
        c.message == "ok" ? "ok"
                          : c.message + " at line 1 column " +
                                std::to_string(c.column == kEnd ? c.text.size() : c.column);
    EXPECT_EQ(read_outcome(c.reader, c.text), expected) << c.text;
  }
}

// A valid anchor, and the members every run, story and paragraph needs.
const std::string A = R"({"kind":"slide","slideId":"s"})";
// The names are listed in the order the reader reports them, so reordering the variants in the
// library changes this message and fails the rows using it.
const std::string kAnchorNames = "expected one of `slide`, `shape`, `range`, `notes`, `comment`, `sourcePart`";
// All fourteen diagnostic codes in reporting order. The loop at the end of the slides and notes
// test counts to the same fourteen, so a new code affects both places.
const std::string kCodeNames =
    "expected one of `unsupported-content`, `image-data-omitted`, `unsupported-numbering`, "
    "`field-cached-result`, `provenance-unavailable`, `visibility-unknown`, `hidden-content-excluded`, "
    "`stories-omitted`, `formatting-omitted`, `inherited-content-omitted`, `notes-structure-omitted`, "
    "`merge-continuation-content-omitted`, `truncated`, `markdown-lossy`";
// The members of a range anchor without braces and without start and end, so that rows can leave
// out, repeat or overflow those two.
const std::string kRange = R"("kind":"range","slideId":"s","shapeId":"h","storyId":"t")";

// Covers the tagged anchor union in its object and array forms. The kind may stand anywhere in an
// object, so the other members are held back until the object closes, and their faults are
// reported at its end; faults in the tag itself are reported where the tag stands.
TEST(ContentRead, AnchorsAndSpans) {
  // In the array form the reported length leaves out the tag: ["range","s","h","t",0] counts as 4.
  // Too few elements name the struct or variant, too many name just the expected count. Numbers
  // for u32 members are refused as a value when out of range, such as -1 or 4294967296, but as a
  // type when written 1.0.
  run_cases({
      {R::Anchor, R"({"kind":"slide","slideId":"s1","note":1})", "ok"},
      {R::Anchor, R"({"kind":"slide"})", "missing field `slideId`"},
      {R::Anchor, R"({"kind":"slide","slideId":"a","slideId":"b"})", "duplicate field `slideId`"},
      // A second tag is refused as soon as its name has been read.
      {R::Anchor, R"({"kind":"slide","kind":"slide","slideId":"a"})", "duplicate field `kind`", 22},
      {R::Anchor, R"({"slideId":"a"})", "missing field `kind`"},
      {R::Anchor, "[]", "missing field `kind`"},
      {R::Anchor, R"({"kind":"Slide","slideId":"a"})", "unknown variant `Slide`, " + kAnchorNames, 15},
      {R::Anchor, R"({"kind":0,"slideId":"a"})", "invalid type: integer `0`, expected variant identifier", 9},
      {R::Anchor, R"([0,"a"])", "invalid type: integer `0`, expected variant identifier", 2},
      {R::Anchor, "null", "invalid type: null, expected internally tagged enum PptxAnchor"},
      {R::Anchor, R"("slide")", "invalid type: string \"slide\", expected internally tagged enum PptxAnchor"},
      // The range is a closed record; the notes anchor skips what it does not know.
      {R::Anchor, "{" + kRange + R"(,"start":0,"end":1,"x":2})",
       "unknown field `x`, expected one of `slideId`, `shapeId`, `storyId`, `start`, `end`"},
      {R::Anchor, "{" + kRange + R"(,"start":0,"start":0,"end":1})", "duplicate field `start`"},
      {R::Anchor, R"({"kind":"range","slideId":"s"})", "missing field `shapeId`"},
      {R::Anchor, "{" + kRange + R"(,"start":0})", "missing field `end`"},
      {R::Anchor, R"(["range","s","h","t",0])", "invalid length 4, expected struct TextRange with 5 elements"},
      {R::Anchor, R"(["range","s","h","t",0,1,2])", "invalid length 6, expected 5 elements in sequence"},
      {R::Anchor, "{" + kRange + R"(,"start":0,"end":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R::Anchor, R"({"kind":"notes","slideId":"s","range":{"start":0,"end":1},"x":2})", "ok"},
      {R::Anchor, R"({"kind":"notes","slideId":"s","range":{"start":-1,"end":2}})",
       "invalid value: integer `-1`, expected u32"},
      {R::Anchor, R"({"kind":"notes","slideId":"s","range":{"start":4294967296,"end":2}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R::Anchor, R"({"kind":"notes","slideId":"s","range":{"start":1.0,"end":2}})",
       "invalid type: floating point `1.0`, expected u32"},
      {R::Anchor, R"({"kind":"notes","slideId":"s","range":"0-4"})",
       "invalid type: string \"0-4\", expected struct TextSpan"},
      {R::Anchor, R"({"kind":"notes","slideId":"s","range":{"start":0}})", "missing field `end`"},
      {R::Anchor, R"(["notes","s1",[0,4]])", "ok"},
      {R::Anchor, R"(["notes","s1"])", "invalid length 1, expected struct variant PptxAnchor::Notes with 2 elements"},
      {R::Anchor, R"(["notes","s1",[0,4],9])", "invalid length 3, expected 2 elements in sequence"},
      {R::Anchor, R"(["notes","s1",[0,4,8]])", "invalid length 3, expected 2 elements in sequence"},
      {R::Anchor, R"(["comment","s","c"])", "invalid length 2, expected struct variant PptxAnchor::Comment with 3 elements"},
      {R::Anchor, R"(["comment","s",[0,1]])", "invalid type: sequence, expected a string"},
      {R::Anchor, R"({"kind":"comment","slideId":"s","range":[0,1]})", "missing field `commentId`"},
      {R::Anchor, R"(["slide"])", "invalid length 0, expected struct variant PptxAnchor::Slide with 1 element"},
      {R::Anchor, R"(["shape","s"])", "invalid length 1, expected struct variant PptxAnchor::Shape with 2 elements"},
      {R::Anchor, R"(["slide","s","x"])", "invalid length 2, expected 1 element in sequence"},
      {R::Anchor, R"({"kind":"sourcePart","part":"p","partSha256":"h","path":[]})", "ok"},
      {R::Anchor, R"({"kind":"sourcePart","part":"p","partSha256":"h","path":null})",
       "invalid type: null, expected a sequence"},
      {R::Anchor, R"({"kind":"sourcePart","part":"p","path":[]})", "missing field `partSha256`"},
      {R::Anchor, R"(["sourcePart","p","h"])",
       "invalid length 2, expected struct variant PptxAnchor::SourcePart with 3 elements"},
      // Inside a record the failure of a buffered member is reported where the union ended.
      {R::Story, R"({"id":"t","anchor":{"kind":"slide"},"paragraphs":[]})", "missing field `slideId`", 35},
      {R::Story, R"({"id":"t","anchor":null,"paragraphs":[]})",
       "invalid type: null, expected internally tagged enum PptxAnchor", 23},
  });

  // The same anchor in every accepted form; a reversed span is carried as given.
  for (const char* text : {R"({"kind":"slide","slideId":"s1"})", R"({"slideId":"s1","kind":"slide"})",
                           R"(["slide","s1"])", R"( { "kind" : "slide" , "slideId" : "s1" , "note" : [1] } )"}) {
    // Key order, whitespace, an unknown member and the array form must all lead to the same
    // anchor.
    auto r = read_json<PptxAnchor>(text);
    // The value may be used only after a successful read, so this stops the test before the
    // dereference below.
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().text();
    EXPECT_EQ(*r, slide_anchor("s1")) << text;
  }
  // Here range comes before kind, so the span has to be kept until the tag tells which variant it
  // belongs to.
  EXPECT_EQ(read_json<PptxAnchor>(R"({"range":{"start":7,"end":2},"kind":"notes","slideId":"s"})").value(),
            notes_anchor("s", 7, 2));
  EXPECT_EQ(read_json<PptxAnchor>(R"(["range","s","h","t",5,9])").value(),
            test::range_anchor("s", "h", "t", 5, 9));
}

// A run is a flat record with a kind beside its members. Its anchor, marks and link are checked as
// they are read, while kind and the members that depend on it are judged once the object has
// closed.
TEST(ContentRead, RunsMarksAndLinks) {
  // An open run object that already has its anchor, 41 characters long. Columns in the rows build
  // on that: a second "anchor" key adds 8 characters and is refused at column 49.
  const std::string at = R"({"anchor":)" + A + ",";
  // The anchor is demanded before the kind is interpreted, so {"kind":"bad","text":"a"} complains
  // about the anchor. For a lone faulty mark, column 96 is the closing bracket of marks; with ", "
  // and another mark after it, the position is 97, past the comma and the space. A link is read
  // straight from the text, so a third element is "trailing characters" at that element, whereas a
  // buffered mark reports an invalid length.
  run_cases({
      {R::Run, at + R"("kind":4,"text":"a"})", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R::Run, at + R"("kind":"Text","text":"a"})",
       "unknown variant `Text`, expected one of `text`, `lineBreak`, `field`, `unsupported`"},
      {R::Run, at + R"("kind":-1,"text":"a"})", "invalid type: integer `-1`, expected variant identifier"},
      {R::Run, at + R"("kind":1.0,"text":"a"})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R::Run, at + R"("kind":true,"text":"a"})", "invalid type: boolean `true`, expected variant identifier"},
      {R::Run, at + R"("kind":null})", "invalid type: null, expected variant identifier"},
      {R::Run, at + R"("kind":["text"]})", "invalid type: sequence, expected variant identifier"},
      {R::Run, R"({"text":"a"})", "missing field `anchor`"},
      {R::Run, R"({"kind":"bad","text":"a"})", "missing field `anchor`"},
      {R::Run, at + R"("text":"a"})", "missing field `kind`"},
      {R::Run, at + R"("kind":"text","text":"a","kind":"text"})", "duplicate field `kind`"},
      {R::Run, at + R"("kind":"text","text":"a","text":"b"})", "duplicate field `text`"},
      {R::Run, at + R"("kind":"text"})", "missing field `text`"},
      {R::Run, at + R"("anchor":)" + A + "}", "duplicate field `anchor`", 49},
      {R::Run, at + R"("kind":"text","text":"a","link":null,"link":null})", "duplicate field `link`", 84},
      {R::Run, "[" + A + R"(,"text","a"])", "invalid type: sequence, expected struct ExportRun", 1},
      {R::Run, at + R"("kind":"field"})", "missing field `text`"},
      {R::Run, at + R"("kind":"unsupported"})", "missing field `element`"},
      {R::Run, at + R"("kind":"lineBreak","text":"x"})", "ok"},
      {R::Run, at + R"("kind":"text","text":"a","marks":{}})", "invalid type: map, expected a sequence", 75},
      // A mark's buffered members fail where the list of marks stopped reading: after its
      // closing bracket.
      {R::Run, at + R"("kind":"text","text":"a","marks":[{"kind":"underline"}],"link":null})",
       "missing field `style`", 96},
      {R::Run, at + R"("kind":"text","text":"a","marks":[{"kind":"underline"}, {"kind":"bold"}]})",
       "missing field `style`", 97},
      {R::Run, at + R"("kind":"text","text":"a","marks":[["underline"]],"link":null})",
       "invalid length 0, expected struct variant ExportMark::Underline with 1 element", 89},
      {R::Run, at + R"("kind":"text","text":"a","marks":[["underline","sng",1]]})",
       "invalid length 2, expected 1 element in sequence", 97},
      {R::Run, at + R"("kind":"text","text":"a","marks":[["bold",1]],"link":null})",
       "invalid length 1, expected 0 elements in sequence", 86},
      {R::Run, at + R"("kind":"text","text":"a","marks":["bold"],"link":null})",
       "invalid type: string \"bold\", expected internally tagged enum ExportMark", 81},
      {R::Run, at + R"("kind":"text","text":"a","marks":[{"kind":"Bold"}],"link":null})",
       "unknown variant `Bold`, expected one of `bold`, `italic`, `underline`, `superscript`, `subscript`, "
       "`smallCaps`, `allCaps`", 89},
      {R::Run, at + R"("kind":"text","text":"a","link":{"href":"h"}})", "missing field `external`", 85},
      {R::Run, at + R"("kind":"text","text":"a","link":["h",true,1]})", "trailing characters", 84},
      {R::Run, at + R"("kind":"text","text":"a","link":"h"})", "invalid type: string \"h\", expected struct ExportLink", 76},
  });

  // Kinds by name or index; the members of other kinds are ignored.
  const ExportRun text = test::text_run(slide_anchor("s"), "a");
  // The name "text" and the index 0 must select the same kind; the error rows above fix the valid
  // indexes as 0 to 3.
  for (const std::string& k : {std::string(R"("text")"), std::string("0")}) {
    auto r = read_json<ExportRun>(at + R"("kind":)" + k + R"(,"text":"a"})");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, text);
  }
  // Index 1 is a line break, which has no text, so the supplied "x" must leave no trace in the
  // value.
  EXPECT_EQ(read_json<ExportRun>(at + R"("kind":1,"text":"x"})").value(), test::line_break(slide_anchor("s")));
  EXPECT_EQ(read_json<ExportRun>(at + R"("kind":"unsupported","element":"p:sp","text":"x"})").value(),
            test::unsupported_run(slide_anchor("s"), "p:sp"));
  // A null fieldType and an absent one both give nullopt, and index 2 stands for "field".
  for (const char* field : {R"("kind":"field","fieldType":null,"text":"3"})", R"("kind":2,"text":"3"})"}) {
    EXPECT_EQ(read_json<ExportRun>(at + field).value(), test::field_run(slide_anchor("s"), std::nullopt, "3"));
  }

  // Marks: null and missing give no list, [] an empty one; the list keeps repeats in order.
  EXPECT_FALSE(read_json<ExportRun>(at + R"("kind":0,"text":"a","marks":null})").value().marks);
  // An absent list and a null list are told apart from an empty one: the optional stays unset in
  // the first two cases and holds an empty vector in the next.
  EXPECT_FALSE(read_json<ExportRun>(at + R"("kind":0,"text":"a"})").value().marks);
  EXPECT_EQ(read_json<ExportRun>(at + R"("kind":0,"text":"a","marks":[]})").value().marks,
            std::vector<ExportMark>{});
  // Mixes array and object marks, puts style before kind, gives bold a style it does not use, and
  // places marks ahead of the run's own kind. The order of the marks must survive all of that.
  auto marked = read_json<ExportRun>(
      at + R"("marks":[["underline","sng"],{"kind":"bold","style":"x"},{"style":"dbl","kind":"underline"},)"
           R"(["bold"]],"kind":0,"text":"a","link":["h",true]})");
  ASSERT_TRUE(marked.ok()) << marked.error().text();
  // Bold appears twice because the reader neither merges nor sorts marks; the style given to the
  // first bold is gone.
  EXPECT_EQ(marked->marks, (std::vector<ExportMark>{ExportMark::underline("sng"), ExportMark::of(MarkKind::Bold),
                                                    ExportMark::underline("dbl"), ExportMark::of(MarkKind::Bold)}));
  // The link was written as an array, so this also fixes its member order: href, then external.
  EXPECT_EQ(marked->link, (ExportLink{"h", true}));
}

// Covers records read directly from the text. Their faults are reported at the offending token, so
// most rows need an explicit column, and surplus array elements end in "trailing characters"
// instead of an invalid length.
TEST(ContentRead, ShapesPlaceholdersTablesAndObjects) {
  // Holds the shape's required members after id and anchor, plus the closing brace. It is shared
  // so that the variant with explicit nulls further down differs from the plain shape only in
  // those nulls.
  const std::string shape_tail = R"("kind":"group","name":"","hidden":false,"stories":[],"children":[]})";
  const std::string shape = R"({"id":"7","anchor":)" + A + "," + shape_tail;
  // The positional shape, left without its closing bracket so rows can end it, shorten it or
  // extend it. It holds 13 elements; cutting the last 3 characters removes ",[]" and leaves 12.
  const std::string shape_array = R"(["7",)" + A + R"(,"group","",null,null,false,null,null,[],null,null,[])";
  const std::string kShapeKinds = "expected one of `shape`, `picture`, `graphicFrame`, `group`, `unknown`";
  const std::string kObjectKinds =
      "expected one of `picture`, `video`, `audio`, `chart`, `smartArt`, `embeddedObject`, `unknown`";
  const std::string cell_head = R"({"id":"c","anchor":)" + A + ",";
  // Drops the closing brace of the complete shape and adds one member. A name already present
  // therefore tests duplicates: adding "children" is refused at column 127, the end of the
  // repeated key, before its null value is looked at.
  auto with = [&](const std::string& member) { return shape.substr(0, shape.size() - 1) + "," + member + "}"; };
  // Supplies every required object member except parts, so each row decides whether parts is
  // absent, null or badly filled. The argument must bring its own leading comma.
  auto object = [](const std::string& rest) {
    return R"({"id":"o","kind":"picture","element":"p:pic","relationshipIds":[],"externalTargets":[])" + rest + "}";
  };
  // With several members absent, the first in declaration order is named: an object lacking parts
  // and externalTargets reports parts. A shape kind is a name or a one-key object with null, as in
  // {"group":null}; unlike a run's kind it takes no index, so 3 is refused. Array forms need every
  // element, optional ones included, which is why ["body"] fails for a placeholder although {} is
  // accepted.
  run_cases({
      {R::Shape, shape, "ok"},
      {R::Shape, shape_array + "]", "ok"},
      {R::Shape, shape_array.substr(0, shape_array.size() - 3) + "]",
       "invalid length 12, expected struct ExportShape with 13 elements"},
      {R::Shape, shape_array + ",1]", "trailing characters", shape_array.size() + 2},
      {R::Shape, R"({"id":"7","anchor":)" + A + R"(,"kind":"group","name":"","hidden":false,"stories":[]})",
       "missing field `children`"},
      {R::Shape, with(R"("children":null)"), "duplicate field `children`", 127},
      {R::Shape, R"({"children":null})", "invalid type: null, expected a sequence", 16},
      {R::Shape, R"({"id":"7","anchor":)" + A + R"(,"kind":"group","stories":[],"children":[]})",
       "missing field `name`"},
      {R::Shape, with(R"("hidden":true)"), "duplicate field `hidden`", 125},
      {R::Shape, with(R"("z":{"deep":[1]})"), "ok"},
      {R::Shape, R"({"kind":"Group"})", "unknown variant `Group`, " + kShapeKinds, 15},
      {R::Shape, R"({"kind":{"group":null}})", "missing field `id`"},
      {R::Shape, R"({"kind":null})", "expected value", 9},
      {R::Shape, R"({"kind":3})", "expected value", 9},
      {R::Shape, R"({"kind":["group"]})", "expected value", 9},
      {R::Shape, R"({"kind":{"group":null,"shape":null}})", "expected value", 21},
      {R::Shape, R"({"kind":{"group":0}})", "invalid type: integer `0`, expected unit", 18},
      {R::Shape, R"({"hidden":"false"})", "invalid type: string \"false\", expected a boolean", 17},
      {R::Shape, "\"7\"", "invalid type: string \"7\", expected struct ExportShape"},
      {R::Placeholder, "{}", "ok"},
      {R::Placeholder, R"({"index":4294967295})", "ok"},
      {R::Placeholder, R"({"index":4294967296})", "invalid value: integer `4294967296`, expected u32", 19},
      {R::Placeholder, R"(["body"])", "invalid length 1, expected struct ExportPlaceholder with 2 elements"},
      {R::Placeholder, R"(["body",1,2])", "trailing characters", 11},
      {R::Placeholder, R"("title")", "invalid type: string \"title\", expected struct ExportPlaceholder"},
      {R::Table, R"({"columns":2,"rows":[]})", "ok"},
      {R::Table, "[2,[]]", "ok"},
      {R::Table, R"({"rows":[]})", "missing field `columns`"},
      {R::Table, "{}", "missing field `columns`"},
      {R::Table, R"({"columns":2})", "missing field `rows`"},
      {R::Table, "[2]", "invalid length 1, expected struct ExportTable with 2 elements"},
      {R::Table, R"({"columns":-1,"rows":[]})", "invalid value: integer `-1`, expected u32", 13},
      {R::Table, R"({"columns":1,"rows":null})", "invalid type: null, expected a sequence", 24},
      {R::Table, R"({"columns":1,"rows":[{}]})", "missing field `cells`", 23},
      {R::Table, R"({"columns":1,"rows":[[]]})", "invalid length 0, expected struct ExportTableRow with 1 element", 23},
      {R::Table, R"({"columns":1,"rows":[5]})", "invalid type: integer `5`, expected struct ExportTableRow", 22},
      {R::Table, R"({"columns":1,"rows":[{"cells":[true]}]})",
       "invalid type: boolean `true`, expected struct ExportTableCell", 35},
      {R::Cell, cell_head + R"("row":0,"column":0,"gridSpan":1,"rowSpan":1,"merged":true})", "ok"},
      {R::Cell, cell_head + R"("row":0,"column":0,"merged":false})", "missing field `gridSpan`"},
      {R::Cell, cell_head + R"("row":0,"column":0,"gridSpan":0,"rowSpan":0,"merged":false,"mergeOrigin":{"row":0}})",
       "missing field `column`", 132},
      {R::Cell, cell_head + R"("row":0,"column":0,"gridSpan":0,"rowSpan":0,"merged":false,"mergeOrigin":[1]})",
       "invalid length 1, expected struct CellPosition with 2 elements", 126},
      {R::Cell, cell_head + R"("mergeOrigin":"a1"})", "invalid type: string \"a1\", expected struct CellPosition", 68},
      {R::Cell, "[\"c\"," + A + ",0,0,1,1,false,null]", "invalid length 8, expected struct ExportTableCell with 9 elements"},
      {R::Object, object(R"(,"parts":[])"), "ok"},
      {R::Object, object(R"(,"parts":null)"), "invalid type: null, expected a sequence", 99},
      {R::Object, object(R"(,"parts":["a",1])"), "invalid type: integer `1`, expected a string", 101},
      {R::Object, object(R"(,"uri":null)"), "missing field `parts`"},
      {R::Object, R"({"kind":"Chart"})", "unknown variant `Chart`, " + kObjectKinds, 15},
      {R::Object, R"({"id":"o","kind":"chart","element":"c","relationshipIds":[]})", "missing field `parts`"},
      {R::Object, R"(["o","chart","c",null,[],[]])", "invalid length 6, expected struct ExportObject with 7 elements"},
  });

  // Left out and null read alike, as does the positional form; no kind is compared with
  // what the shape carries.
  auto bare = read_json<ExportShape>(shape);
  // The plain shape is the reference for the comparisons below, so nothing further makes sense if
  // it does not read.
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->kind, ExportShapeKind::Group);
  // Every optional member written out as null. It must equal the shape that leaves them out.
  const std::string nulls = R"({"id":"7","anchor":)" + A +
                            R"(,"title":null,"description":null,"placeholder":null,"provenance":null,)"
                            R"("table":null,"object":null,)" + shape_tail;
  EXPECT_EQ(read_json<ExportShape>(nulls).value(), *bare);
  EXPECT_EQ(read_json<ExportShape>(shape_array + "]").value(), *bare);
  // The one-key object form of the kind must give the same shape as the plain name.
  auto kinds = read_json<ExportShape>(R"({"id":"7","anchor":)" + A +
                                      R"(,"kind":{"group":null},"name":"","hidden":false,"stories":[],"children":[]})");
  EXPECT_EQ(kinds.value(), *bare);
  // An empty object is not the same as null: the placeholder is present, with both of its members
  // unset.
  EXPECT_EQ(read_json<ExportShape>(with(R"("placeholder":{})")).value().placeholder, ExportPlaceholder{});
  // "unknown" is an ordinary kind name for the reader, not a fallback. A name it does not know,
  // such as "Group", is an error in the table above.
  auto unknown = read_json<ExportShape>(R"({"id":"7","anchor":)" + A +
                                        R"(,"kind":"unknown","name":"","hidden":true,"stories":[],"children":[]})");
  EXPECT_EQ(unknown.value().kind, ExportShapeKind::Unknown);

  // A table is read as written, however inconsistent.
  auto odd = read_json<ExportTable>(
      R"({"columns":2,"rows":[{"cells":[)" + cell_head +
      R"("row":9,"column":9,"gridSpan":0,"rowSpan":0,"merged":false,"mergeOrigin":[1,0],"story":null}]},)"
      R"({"cells":[]}]})");
  // The cell claims row 9 and column 9 with zero spans in a table of 2 columns, and the second row
  // is empty. Consumers of a read table must therefore check its geometry themselves.
  ASSERT_TRUE(odd.ok()) << odd.error().text();
  // The array form of a position is row first, so [1,0] means row 1, column 0.
  EXPECT_EQ(odd->rows[0].cells[0].mergeOrigin, (CellPosition{1, 0}));
  EXPECT_FALSE(odd->rows[0].cells[0].story);
  // An empty row is kept rather than dropped, so row indexes stay as written.
  EXPECT_TRUE(odd->rows[1].cells.empty());
}

// List markers are a tagged union like anchors, with the same buffering and the same lengths that
// leave out the tag. The paragraph row shows the position when the union is nested: column 88 is
// the end of the string "x", not the end of the paragraph.
TEST(ContentRead, ListMarkers) {
  run_cases({
      {R::List, R"(["bullet","-"])", "invalid length 1, expected struct variant ExportList::Bullet with 2 elements"},
      {R::List, R"(["bullet","-",null,1])", "invalid length 3, expected 2 elements in sequence"},
      {R::List, R"({"kind":"bullet"})", "missing field `character`"},
      {R::List, R"({"kind":"number","scheme":"arabicPeriod","startAt":1})", "missing field `value`"},
      {R::List, R"({"kind":"number"})", "missing field `scheme`"},
      {R::List, R"(["number","arabicPeriod",1,3])",
       "invalid length 3, expected struct variant ExportList::Number with 4 elements"},
      {R::List, R"(["number","arabicPeriod",1,3,null,null])", "invalid length 5, expected 4 elements in sequence"},
      {R::List, R"({"kind":"number","scheme":"a","startAt":-1,"value":1})", "invalid value: integer `-1`, expected u32"},
      {R::List, R"({"kind":"Bullet","character":"-"})", "unknown variant `Bullet`, expected `bullet` or `number`", 16},
      {R::List, R"({"character":"-"})", "missing field `kind`"},
      {R::List, R"("-")", "invalid type: string \"-\", expected internally tagged enum ExportList"},
      {R::Paragraph,
       R"({"id":"p","anchor":)" + A + R"(,"paragraphId":"q","level":0,"list":"x","runs":[]})",
       "invalid type: string \"x\", expected internally tagged enum ExportList", 88},
  });
  // A bullet without a font. The object form may omit font or set it to null, but the array form
  // must spell out the null, as the first row of the table above shows.
  const ExportList bullet{BulletMarker{"-", std::nullopt}};
  for (const char* text : {R"({"kind":"bullet","character":"-"})", R"({"character":"-","font":null,"kind":"bullet"})",
                           R"(["bullet","-",null])"}) {
    EXPECT_EQ(read_json<ExportList>(text).value(), bullet) << text;
  }
  // An empty character passes: the member has to be present, but its content is not checked.
  EXPECT_EQ(read_json<ExportList>(R"({"kind":"bullet","character":""})").value(), (ExportList{BulletMarker{}}));
  // A value of 0 below a startAt of 5 is accepted, so the reader does not relate the two numbers.
  EXPECT_EQ(read_json<ExportList>(R"({"kind":"number","scheme":"arabicPeriod","startAt":5,"value":0})").value(),
            (ExportList{NumberMarker{"arabicPeriod", 5, 0, std::nullopt}}));
}

// Covers the remaining records, chiefly which members are required, which may be null, and how an
// error inside a nested record is positioned.
TEST(ContentRead, SlidesNotesCommentsDiagnosticsProvenanceStoriesAndParagraphs) {
  // An open slide object lacking comments, the last required member. It is 71 characters long, so
  // a following ,"hidden":0 places the faulty value at column 82.
  const std::string slide_head = R"({"id":"s","index":0,"anchor":)" + A + R"(,"shapes":[])";
  // An open paragraph object lacking runs; callers append the rest along with the closing brace.
  const std::string para_head = R"({"id":"p","anchor":)" + A + R"(,"paragraphId":"q","level":0)";
  // The positional diagnostic has its code before its severity, although objects may use either
  // order. Swapping them makes "warning" be looked up as a code and fail at column 10, right after
  // the first element.
  run_cases({
      {R::Slide, slide_head + R"(,"comments":[]})", "ok"},
      {R::Slide, slide_head + R"(,"comments":[],"notes":null,"hidden":null,"name":null})", "ok"},
      {R::Slide, slide_head + "}", "missing field `comments`"},
      {R::Slide, R"(["s",0,)" + A + R"(,null,null,null,[],null])",
       "invalid length 8, expected struct ExportSlide with 9 elements"},
      {R::Slide, slide_head + R"(,"hidden":0})", "invalid type: integer `0`, expected a boolean", 82},
      {R::Slide, slide_head + R"(,"comments":null})", "invalid type: null, expected a sequence", 87},
      {R::Notes, R"({"id":"n","anchor":)" + A + "}", "missing field `text`"},
      {R::Notes, R"({"id":"n","anchor":)" + A + R"(,"text":"","provenance":null})", "ok"},
      {R::Comment, R"({"id":"c","anchor":)" + A + R"(,"commentId":"1","text":"t"})", "missing field `resolved`"},
      {R::Comment,
       R"({"id":"c","anchor":)" + A + R"(,"commentId":"1","author":null,"date":null,"parentId":null,"resolved":true,"text":"t"})",
       "ok"},
      {R::Diagnostic, R"({"severity":"warning","code":"truncated","message":"m"})", "ok"},
      {R::Diagnostic, R"(["truncated","warning",null,"m"])", "ok"},
      {R::Diagnostic, R"(["warning","truncated",null,"m"])", "unknown variant `warning`, " + kCodeNames, 10},
      {R::Diagnostic, R"(["truncated","warning",null])", "invalid length 3, expected struct ExportDiagnostic with 4 elements"},
      {R::Diagnostic, R"({"code":"Truncated"})", "unknown variant `Truncated`, " + kCodeNames, 19},
      {R::Diagnostic, R"({"severity":"info "})", "unknown variant `info `, expected one of `info`, `warning`, `error`", 19},
      {R::Diagnostic, R"({"severity":"fatal"})", "unknown variant `fatal`, expected one of `info`, `warning`, `error`", 19},
      {R::Diagnostic, R"({"code":"truncated","severity":"info","anchor":{"kind":"slide"},"message":"m"})",
       "missing field `slideId`", 63},
      {R::Provenance, R"({"part":"p","partSha256":"h","path":[],"sldId":null})", "ok"},
      {R::Provenance, R"({"part":"p","path":[]})", "missing field `partSha256`"},
      {R::Provenance, R"({"part":"p","partSha256":"h","path":[1,-2]})", "invalid value: integer `-2`, expected u32", 41},
      {R::Provenance, R"(["p","h",[],null])", "invalid length 4, expected struct SourceProvenance with 5 elements"},
      {R::Story, R"({"id":"t","anchor":)" + A + R"(,"paragraphs":[]})", "ok"},
      {R::Story, R"({"id":"t","paragraphs":[]})", "missing field `anchor`"},
      {R::Story, R"(["t",)" + A + "]", "invalid length 2, expected struct ExportStory with 3 elements"},
      {R::Paragraph, para_head + R"(,"bulletJson":"not json {","list":null,"runs":[]})", "ok"},
      {R::Paragraph, para_head + "}", "missing field `runs`"},
      {R::Paragraph, R"({"level":4294967296})", "invalid value: integer `4294967296`, expected u32", 19},
      {R::Paragraph, R"(["p",)" + A + R"(,"q",0,null,null,null])",
       "invalid length 7, expected struct ExportParagraph with 8 elements"},
  });

  auto para = read_json<ExportParagraph>(para_head + R"(,"bulletJson":"not json {","runs":[]})");
  ASSERT_TRUE(para.ok());
  // The member is carried as a plain string, so text that is not valid JSON must come through
  // unchanged.
  EXPECT_EQ(para->bulletJson, "not json {");
  EXPECT_FALSE(para->list);
  EXPECT_TRUE(para->runs.empty());

  auto comment = read_json<ExportComment>(R"({"id":"c","anchor":)" + A + R"(,"commentId":"1","resolved":true,"text":"t"})");
  ASSERT_TRUE(comment.ok());
  // Members left out of a comment give unset optionals rather than empty strings.
  EXPECT_FALSE(comment->author || comment->date || comment->parentId);

  // Every code and severity reads by its name.
  for (int code = 0; code < 14; ++code) {
    // Casts walk the fourteen codes by number, and the remainder spreads the three severities over
    // them: code 4 gets severity 1. Going through print_json checks that printed names and read
    // names agree. A new code needs a higher loop bound to be covered.
    ExportDiagnostic d{static_cast<DiagnosticCode>(code), static_cast<DiagnosticSeverity>(code % 3), std::nullopt, "m"};
    EXPECT_EQ(read_json<ExportDiagnostic>(print_json(d)).value(), d) << print_json(d);
  }
}

// Covers the top-level record: the version check, the enums, required members, skipping of unknown
// ones, and line counting over several lines.
TEST(ContentRead, ContentHeader) {
  // Everything except the version, without braces, so the version can be left out or placed first
  // with any value.
  const std::string rest =
      R"("anchorScope":"session","readingOrder":"shapeTree",)"
      R"("included":{"hiddenSlides":false,"hiddenShapes":false,"notes":false,"comments":false,"formatting":true},)"
      R"("slides":[],"diagnostics":[],"truncated":false)";
  const std::string body = "{" + rest + "}";  // no version
  auto with_version = [&](const std::string& v) { return R"({"schemaVersion":)" + v + "," + rest + "}"; };
  // Starts from a valid header and swaps the scope value for arbitrary JSON. The 9 characters
  // replaced are the word with its quotes, and the new value begins at column 34.
  auto with_scope = [&](const std::string& scope) {
    std::string t = with_version("1");
    t.replace(t.find(R"("session")"), 9, scope);
    return t;
  };
  const std::string kVersion = "structured content schema version ";
  // The version must first fit a u8, so 256 is a range error while 2 reaches the version check.
  // Cutting 19 characters removes ,"truncated":false} and the brace is put back, leaving just that
  // member out. Unknown members are skipped but must still be well formed, as the row with "x"
  // shows.
  run_cases({
      {R::Content, with_version("1"), "ok"},
      {R::Content, with_version("2"), kVersion + "2 is not supported; expected 1", 18},
      {R::Content, with_version("0"), kVersion + "0 is not supported; expected 1", 18},
      // Checked at once: the malformed text after the number is never reached.
      {R::Content, R"({"schemaVersion":2,"slides":[{]})", kVersion + "2 is not supported; expected 1", 18},
      {R::Content, R"([2,"session",{)", kVersion + "2 is not supported; expected 1", 2},
      {R::Content, with_version("256"), "invalid value: integer `256`, expected u8", 20},
      {R::Content, with_version("-1"), "invalid value: integer `-1`, expected u8", 19},
      {R::Content, with_version("\"1\""), "invalid type: string \"1\", expected u8", 20},
      {R::Content, with_version("1.0"), "invalid type: floating point `1.0`, expected u8", 20},
      {R::Content, body, "missing field `schemaVersion`"},
      {R::Content, "{}", "missing field `schemaVersion`"},
      {R::Content, R"({"schemaVersion":1,"anchorScope":"session","readingOrder":"shapeTree","included":[1]})",
       "invalid type: integer `1`, expected a boolean", 83},
      {R::Content,
       R"({"schemaVersion":1,"anchorScope":"session","readingOrder":"shapeTree","included":[true,true,true,true,true],"truncated":true})",
       "missing field `slides`"},
      {R::Content, with_version("1").substr(0, with_version("1").size() - 19) + "}", "missing field `truncated`"},
      {R::Content, R"([1,"session","shapeTree",[false,false,true,true,true],[],[]])",
       "invalid length 6, expected struct PptxStructuredContent with 7 elements"},
      {R::Content, with_version("1") + " x", "trailing characters", with_version("1").size() + 2},
      {R::Content, "true", "invalid type: boolean `true`, expected struct PptxStructuredContent"},
      {R::Content, with_scope(R"("Session")"), "unknown variant `Session`, expected `session` or `snapshot`", 42},
      {R::Content, with_scope("null"), "expected value", 34},
      {R::Content, with_scope(R"(["session"])"), "expected value", 34},
      {R::Content, with_scope(R"({"snapshot":0})"), "invalid type: integer `0`, expected unit", 46},
      {R::Content, with_scope(R"({"snapshot":null,"x":1})"), "expected value", 49},
      {R::Content, with_scope("{}"), "expected value", 35},
      {R::Content, R"({"readingOrder":"reading"})", "unknown variant `reading`, expected `shapeTree`", 25},
      {R::Content, R"({"slides":null})", "invalid type: null, expected a sequence", 14},
      {R::Content, R"({"truncated":false,"truncated":false})", "duplicate field `truncated`", 30},
      {R::Content, R"({"schemaVersion":1,"x":[1,2,{]})", "key must be a string", 30},
  });

  // Members in any order, unknown ones skipped; the same header as an array.
  auto keyed = read_structured_content(
      R"({"zzz":{"a":[null]},"truncated":false,"diagnostics":[],"slides":[],)"
      R"("included":{"formatting":true,"comments":true,"notes":true,"hiddenShapes":false,"hiddenSlides":false},)"
      R"("readingOrder":{"shapeTree":null},"anchorScope":{"session":null},"schemaVersion":1})");
  // The keyed text lists the members in reverse, spells both enums as one-key objects and starts
  // with an unknown nested member.
  ASSERT_TRUE(keyed.ok()) << keyed.error().text();
  auto positional = read_structured_content(
      R"([1, "session", "shapeTree", [false, false, true, true, true], [], [], false])");
  ASSERT_TRUE(positional.ok()) << positional.error().text();
  PptxStructuredContent expected = empty_content(AnchorScope::Session);
  // The flags are hiddenSlides, hiddenShapes, notes, comments and formatting, in that order. The
  // values differ between the first two and the rest, so mixing up the two groups would show.
  expected.included = IncludedContent{false, false, true, true, true};
  EXPECT_EQ(*keyed, expected);
  EXPECT_EQ(*positional, expected);
  // Comparing two reads shows that the object form and the plain name agree for the second scope
  // value as well.
  EXPECT_EQ(read_structured_content(with_scope(R"({"snapshot":null})")).value(),
            read_structured_content(with_scope(R"("snapshot")")).value());

  // Lines and columns count from the start of the failing line.
  EXPECT_EQ(read_structured_content("{\n  \"schemaVersion\": 2,\n  \"slides\": [\n").error().text(),
            kVersion + "2 is not supported; expected 1 at line 2 column 20");
  EXPECT_EQ(read_structured_content("{\r\n\"anchorScope\" :\n\t\"none\"}").error().text(),
            "unknown variant `none`, expected `session` or `snapshot` at line 3 column 7");
}

// The options are a closed record, so a misspelled or differently cased name is refused as soon as
// the key has been read instead of being ignored.
TEST(ContentRead, MarkdownOptions) {
  run_cases({
      {R::Options, R"({"MaxBytes":4096})", "unknown field `MaxBytes`, expected `maxBytes`", 11},
      {R::Options, R"({"maxBytes":1,"maxbytes":1})", "unknown field `maxbytes`, expected `maxBytes`", 24},
      {R::Options, R"({"maxBytes":1,"maxBytes":1})", "duplicate field `maxBytes`", 24},
      {R::Options, "[4096,1]", "trailing characters", 7},
      {R::Options, "null", "invalid type: null, expected struct PptxMarkdownOptions"},
      {R::Options, R"({"maxBytes":-1})", "invalid value: integer `-1`, expected u32", 14},
      {R::Options, R"({"maxBytes":"4096"})", "invalid type: string \"4096\", expected u32", 18},
  });
  // All of these mean no limit was given. The empty array is accepted here, unlike the short array
  // of ExportPlaceholder, whose members are optional too.
  for (const char* none : {"{}", "[]", "[null]", R"({"maxBytes":null})", " { } "}) {
    auto r = read_markdown_options(none);
    ASSERT_TRUE(r.ok()) << none << ": " << r.error().text();
    EXPECT_FALSE(r->maxBytes) << none;
  }
  EXPECT_EQ(read_markdown_options(R"({"maxBytes":4096})").value().maxBytes, 4096u);
  EXPECT_EQ(read_markdown_options("[4096]").value().maxBytes, 4096u);
  // The largest u32 value must pass without being cut or treated as a special case.
  EXPECT_EQ(read_markdown_options("[4294967295]").value().maxBytes, 4294967295u);
}

// ----- Round trips -----

// Rewrites printed content into the positional form: every record becomes the array of its
// member values in declaration order, every tagged record the array of its kind and its
// variant's members; a run stays an object (it has no array form) but names its kind by
// index. The declaration orders below are written out independently of the library's.
enum class Ty {
  // Leaf means the value is copied unchanged. That includes strings, numbers and enum names, and
  // also plain lists such as path, whose elements need no conversion.
  Leaf, Content, Included, Slide, Notes, Comment, Diagnostic, Provenance, Shape, Placeholder, Table,
  Row, Cell, CellPos, Object, Story, Paragraph, List, Run, Mark, Link, Anchor, Span
};
// One step of a conversion: which key to take and how to treat its value. The defaults describe a
// plain value, so a table entry can be just a key.
struct Member {
  const char* key;
  Ty type = Ty::Leaf;
  // When set, type describes the elements of the array rather than the array itself.
  bool list = false;
};

// Gives the member order for records without a tag, built once on first use. Anchors, lists and
// marks take their order from variant_orders, and runs are handled inside positional, so those
// types have no entry and must not be looked up here.
const std::map<Ty, std::vector<Member>>& record_orders() {
  static const std::map<Ty, std::vector<Member>> orders = {
      {Ty::Content, {{"schemaVersion"}, {"anchorScope"}, {"readingOrder"}, {"included", Ty::Included},
                     {"slides", Ty::Slide, true}, {"diagnostics", Ty::Diagnostic, true}, {"truncated"}}},
      {Ty::Included, {{"hiddenSlides"}, {"hiddenShapes"}, {"notes"}, {"comments"}, {"formatting"}}},
      {Ty::Slide, {{"id"}, {"index"}, {"anchor", Ty::Anchor}, {"name"}, {"hidden"}, {"provenance", Ty::Provenance},
                   {"shapes", Ty::Shape, true}, {"notes", Ty::Notes}, {"comments", Ty::Comment, true}}},
      {Ty::Notes, {{"id"}, {"anchor", Ty::Anchor}, {"text"}, {"provenance", Ty::Provenance}}},
      {Ty::Comment, {{"id"}, {"anchor", Ty::Anchor}, {"commentId"}, {"author"}, {"date"}, {"parentId"},
                     {"resolved"}, {"text"}}},
      {Ty::Diagnostic, {{"code"}, {"severity"}, {"anchor", Ty::Anchor}, {"message"}}},
      {Ty::Provenance, {{"part"}, {"partSha256"}, {"path"}, {"sldId"}, {"sourceId"}}},
      {Ty::Shape, {{"id"}, {"anchor", Ty::Anchor}, {"kind"}, {"name"}, {"title"}, {"description"}, {"hidden"},
                   {"placeholder", Ty::Placeholder}, {"provenance", Ty::Provenance}, {"stories", Ty::Story, true},
                   {"table", Ty::Table}, {"object", Ty::Object}, {"children", Ty::Shape, true}}},
      {Ty::Placeholder, {{"type"}, {"index"}}},
      {Ty::Table, {{"columns"}, {"rows", Ty::Row, true}}},
      {Ty::Row, {{"cells", Ty::Cell, true}}},
      {Ty::Cell, {{"id"}, {"anchor", Ty::Anchor}, {"row"}, {"column"}, {"gridSpan"}, {"rowSpan"}, {"merged"},
                  {"mergeOrigin", Ty::CellPos}, {"story", Ty::Story}}},
      {Ty::CellPos, {{"row"}, {"column"}}},
      {Ty::Object, {{"id"}, {"kind"}, {"element"}, {"uri"}, {"relationshipIds"}, {"parts"}, {"externalTargets"}}},
      {Ty::Story, {{"id"}, {"anchor", Ty::Anchor}, {"paragraphs", Ty::Paragraph, true}}},
      {Ty::Paragraph, {{"id"}, {"anchor", Ty::Anchor}, {"paragraphId"}, {"level"}, {"alignment"}, {"bulletJson"},
                       {"list", Ty::List}, {"runs", Ty::Run, true}}},
      {Ty::Link, {{"href"}, {"external"}}},
      {Ty::Span, {{"start"}, {"end"}}},
  };
  return orders;
}

// Gives the members that follow the tag, keyed by kind name. Anchors, list markers and marks share
// one map, which works because their names do not overlap. The "shape" entry is the anchor
// variant, not a shape record. A variant missing from this map is written as its tag alone, which
// is right for marks such as bold that have no members.
const std::map<std::string, std::vector<Member>>& variant_orders() {
  static const std::map<std::string, std::vector<Member>> orders = {
      {"slide", {{"slideId"}}},
      {"shape", {{"slideId"}, {"shapeId"}}},
      {"range", {{"slideId"}, {"shapeId"}, {"storyId"}, {"start"}, {"end"}}},
      {"notes", {{"slideId"}, {"range", Ty::Span}}},
      {"comment", {{"slideId"}, {"commentId"}, {"range", Ty::Span}}},
      {"sourcePart", {{"part"}, {"partSha256"}, {"path"}}},
      {"bullet", {{"character"}, {"font"}}},
      {"number", {{"scheme"}, {"startAt"}, {"value"}, {"marker"}}},
      {"underline", {{"style"}}},
  };
  return orders;
}

// Declared ahead because member_value and positional call each other while walking down the tree.
json::JsonValue positional(const json::JsonValue& v, Ty type);

// Converts one member, element by element for lists. A list member holding null instead of an
// array goes to positional, which hands the null back unchanged.
json::JsonValue member_value(const json::JsonValue& v, const Member& m) {
  if (!m.list || v.kind != json::JsonValue::Kind::Array) return positional(v, m.type);
  json::JsonValue out = json::JsonValue::make_array();
  for (const auto& item : v.items) out.items.push_back(positional(item, m.type));
  return out;
}

// Rewrites one printed value according to its type, recursing through member_value. The input is
// left untouched and a new value is returned.
json::JsonValue positional(const json::JsonValue& v, Ty type) {
  // A null must keep its place in the array, since dropping it would shift every later element to
  // the wrong member.
  if (type == Ty::Leaf || v.is_null()) return v;
  json::JsonValue out = json::JsonValue::make_array();
  // Runs stay objects because the reader refuses an array for them. The copy keeps its keys, and
  // just the nested records and the kind are replaced in place.
  if (type == Ty::Run) {
    static const std::map<std::string, uint64_t> kKinds = {{"text", 0}, {"lineBreak", 1}, {"field", 2}, {"unsupported", 3}};
    out = v;
    for (auto& m : out.members) {
      if (m.key == "anchor") m.value = positional(m.value, Ty::Anchor);
      if (m.key == "link") m.value = positional(m.value, Ty::Link);
      if (m.key == "marks") m.value = member_value(m.value, Member{"marks", Ty::Mark, true});
      // Writing the index exercises the numeric form of the kind, so "field" becomes 2. The lookup
      // throws for a name that is not in the map.
      if (m.key == "kind") m.value = json::JsonValue::make_u64(kKinds.at(m.value.str));
    }
    return out;
  }
  const std::vector<Member>* members;
  // These three unions carry their own tag, which becomes the first element and selects the
  // members that follow.
  if (type == Ty::Anchor || type == Ty::List || type == Ty::Mark) {
    const std::string kind = v.find("kind")->str;
    out.items.push_back(json::JsonValue::make_string(kind));
    // Static so that the pointer taken below stays valid after this block ends.
    static const std::vector<Member> kNone;
    auto it = variant_orders().find(kind);
    members = it == variant_orders().end() ? &kNone : &it->second;
  } else {
    members = &record_orders().at(type);
  }
  // Follows the declared order, not the order in the text. The lookup result is dereferenced
  // directly, so the printed text has to spell out every listed member, including those that are
  // null.
  for (const auto& m : *members) out.items.push_back(member_value(*v.find(m.key), m));
  return out;
}

// Takes text made by print_json, since positional relies on its layout; input that does not parse
// has no value to take here.
std::string positional_text(const std::string& printed) {
  return json::value_text(positional(json::parse_json(printed).value(), Ty::Content), false);
}

// Checks two independent paths to the same content: the printed text, and its array form built
// from the member orders above. An order that differs between printer, reader and tables shows up
// as a read error or an unequal value. ASSERT leaves only this helper, so callers that loop must
// test for failure themselves.
void expect_round_trip(const PptxStructuredContent& content) {
  const std::string printed = print_json(content);
  auto back = read_structured_content(printed);
  ASSERT_TRUE(back.ok()) << back.error().text() << "\n" << printed;
  ASSERT_EQ(*back, content) << printed;
  const std::string rewritten = positional_text(printed);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // confirms that the rewrite produced an array opening with version 1, without which the second
  // read would merely repeat the first.
  ASSERT_EQ(rewritten.rfind("[1,", 0), 0u) << rewritten;
  auto from_arrays = read_structured_content(rewritten);
  ASSERT_TRUE(from_arrays.ok()) << from_arrays.error().text() << "\n" << rewritten;
  ASSERT_EQ(*from_arrays, content) << rewritten;
}

TEST(ContentRoundTrip, PrintedAndPositionalTextsReadBackEqual) {
  expect_round_trip(test::golden_content());
  expect_round_trip(empty_content());
  // The extra condition ends the loop at the first fatal failure, because an ASSERT inside the
  // helper does not leave this test. Without it one fault could be reported for up to 150 seeds.
  for (uint32_t seed = 1; seed <= 150 && !HasFatalFailure(); ++seed) {
    ContentGenerator gen(seed);
    expect_round_trip(gen.content());
  }
}

// Picks values that are easy to damage in printing: the u32 maximum, escapes, control characters,
// non-ASCII text and empty records.
TEST(ContentRoundTrip, GoldenRecordsReadBackEqual) {
  // The end offset is the largest u32; the anchor table shows that one more is refused.
  const PptxAnchor a = test::range_anchor("s", "h", "t", 0, 4294967295u);
  // Quote, backslash, tab, newline and a control byte need escaping in JSON, while the last two
  // bytes form one UTF-8 character that must come back intact.
  ExportRun marked = test::text_run(a, "\"\\\t\n\x01\xc3\xa9");
  marked.marks = std::vector<ExportMark>{ExportMark::underline("sng"), ExportMark::of(MarkKind::SmallCaps)};
  marked.link = ExportLink{"#slide2", false};
  for (const ExportRun& run : {marked, test::line_break(a), test::field_run(a, std::nullopt, "3"),
                               test::unsupported_run(test::part_anchor("p", "h", {}), "m:oMath")}) {
    EXPECT_EQ(read_json<ExportRun>(print_json(run)).value(), run) << print_json(run);
  }
  // Apart from the anchor and the merged flag the cell keeps its defaults, so unset optionals and
  // empty strings make the trip as well.
  ExportTableCell cell;
  cell.anchor = test::comment_anchor("s", "c", 0, 2);
  cell.merged = true;
  EXPECT_EQ(read_json<ExportTableCell>(print_json(cell)).value(), cell);
  EXPECT_EQ(read_structured_content(print_json(empty_content())).value(), empty_content());
  EXPECT_EQ(read_structured_content(print_json(empty_content(AnchorScope::Session))).value(),
            empty_content(AnchorScope::Session));
}

// ----- Nesting depth -----

// A slide whose first shape heads a chain of groups down to generation `generations`; the
// deepest shape gets `leaf`.
PptxStructuredContent chain_of_groups(int generations, const std::function<void(ExportShape&)>& leaf) {
  // Builds from the inside out, wrapping the finished part in a new parent each time. With
  // generations 2, g2 is wrapped by g1 and then g0, giving three shapes with g0 on the slide; with
  // 0 the leaf itself is the slide's shape.
  ExportShape deepest;
  deepest.id = "g" + std::to_string(generations);
  deepest.anchor = slide_anchor("s");
  // Runs after the id and anchor are set and before any wrapping, so the callback may overwrite
  // them, as the test with the notes anchor does.
  leaf(deepest);
  for (int g = generations - 1; g >= 0; --g) {
    ExportShape parent;
    parent.id = "g" + std::to_string(g);
    parent.anchor = slide_anchor("s");
    parent.kind = ExportShapeKind::Group;
    parent.children.push_back(std::move(deepest));
    // The variable is reused as the current top of the chain. Its old content has already moved
    // into the parent, so assigning to it again is fine.
    deepest = std::move(parent);
  }
  PptxStructuredContent c = empty_content();
  ExportSlide slide;
  slide.anchor = slide_anchor("s");
  slide.shapes.push_back(std::move(deepest));
  c.slides.push_back(std::move(slide));
  return c;
}

// Reduces a print and read to one word or the bare error message. It uses message() rather than
// text(), so the depth tests need not state columns in very long lines.
std::string read_back(const PptxStructuredContent& c) {
  auto r = read_structured_content(print_json(c));
  if (!r.ok()) return r.error().message();
  return *r == c ? "equal" : "different";
}

// Finds the exact limit with brackets in an unknown member, which shows that skipped values count
// towards the depth too.
TEST(ContentRead, NestingStopsAtLevel128) {
  auto nested = [](int levels) {  // the content object is level 1
    return R"({"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') +
           R"(,"schemaVersion":1,"anchorScope":"session","readingOrder":"shapeTree",)"
           R"("included":[true,true,true,true,true],"slides":[],"diagnostics":[],"truncated":false})";
  };
  EXPECT_EQ(outcome<PptxStructuredContent>(nested(127)), "ok");
  // The failing bracket opens level 128: 5 characters for {"x": and then 127 brackets put it at
  // column 132.
  EXPECT_EQ(outcome<PptxStructuredContent>(nested(128)), "recursion limit exceeded at line 1 column 132");
}

// Generation n opens at level 5 + 2n: content, slides, slide, shapes and shape make five, and each
// generation adds a children array and an object. Generation 60 is at 125, which leaves two more
// levels up to 127. Generation 61 is at 127, so its own empty lists would need level 128.
TEST(ContentRead, ShapeTreesReadBackToGeneration60) {
  auto nothing = [](ExportShape&) {};
  EXPECT_EQ(read_back(chain_of_groups(60, nothing)), "equal");
  EXPECT_EQ(read_back(chain_of_groups(61, nothing)), "recursion limit exceeded");
  // A generation-60 shape may carry a placeholder, provenance, an object and an empty table,
  // but no story and no child.
  EXPECT_EQ(read_back(chain_of_groups(60, [](ExportShape& s) {
              // Each of these opens level 126 and holds at most one further array or object at
              // 127, for example the path inside provenance or the range inside the notes anchor.
              s.placeholder = ExportPlaceholder{"body", 1};
              s.provenance = SourceProvenance{"p", "h", {1, 2}, 3, 4};
              s.object = ExportObject{"o", ExportObjectKind::Chart, "c:chart", "u", {"rId1"}, {"/c"}, {}};
              s.table = ExportTable{1, {}};
              s.anchor = notes_anchor("s", 0, 1);
            })),
            "equal");
  // The stories array is level 126 and the story 127, so the story's paragraphs array would be
  // level 128.
  EXPECT_EQ(read_back(chain_of_groups(60, [](ExportShape& s) { s.stories.push_back(ExportStory{}); })),
            "recursion limit exceeded");
  // The same count applies to a child: the array takes 126, the shape 127, and the lists inside it
  // no longer fit.
  EXPECT_EQ(read_back(chain_of_groups(60, [](ExportShape& s) { s.children.push_back(ExportShape{}); })),
            "recursion limit exceeded");

  // Tables whose runs carry marks read back only to generation 55.
  auto marked_table = [](ExportShape& s) {
    // Builds the deepest path through a table: table, rows, row, cells, cell, story, paragraphs,
    // paragraph, runs, run, marks and mark are twelve levels below the shape.
    ExportParagraph p;
    ExportRun run = test::text_run(slide_anchor("s"), "x");
    run.marks = std::vector<ExportMark>{ExportMark::of(MarkKind::Bold)};
    p.runs.push_back(run);
    ExportTableCell cell;
    cell.story = ExportStory{"t", slide_anchor("s"), {p}};
    s.table = ExportTable{1, {ExportTableRow{{cell}}}};
  };
  // Generation 55 opens at level 115, and twelve more levels reach exactly 127. One generation
  // further starts at 117 and would need 129.
  EXPECT_EQ(read_back(chain_of_groups(55, marked_table)), "equal");
  EXPECT_EQ(read_back(chain_of_groups(56, marked_table)), "recursion limit exceeded");

  // The export itself admits shapes inside 63 groups: they print, and their value is built,
  // but the text does not read back.
  const PptxStructuredContent deep = chain_of_groups(63, nothing);
  // The built value and the directly printed text must be identical at a depth the reader refuses,
  // so the limit belongs to reading and not to writing.
  EXPECT_EQ(json::value_text(serialize_value(deep), false), print_json(deep));
  uint64_t counted = 0;
  serialize_counting(deep, counted);
  // The counting pass has to predict the printed size in bytes exactly, here for a deeply nested
  // document.
  EXPECT_EQ(counted, print_json(deep).size());
  EXPECT_EQ(read_back(deep), "recursion limit exceeded");
}

}  // namespace
}  // namespace qp::exporting
