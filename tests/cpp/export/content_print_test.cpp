/*
 * Pins the exact JSON text that the export records and their result envelopes print to. Most cases
 * build a record by hand or with the fixture builders, print it and compare the whole string, so a
 * changed key, order, default or escape shows up as a failure. Object keys are expected in sorted
 * byte order, lists in stored order, and unset optional members as null. The envelope tests wrap
 * the same content text with "ok" and an optional "version", then check that envelopes assembled
 * from JSON value trees match the directly printed ones.
 */
#include <gtest/gtest.h>

#include "content_fixtures.h"
#include "export/content_io.h"
#include "export/envelope.h"

namespace qp::exporting {
namespace {

using test::comment_anchor;
using test::empty_content;
using test::field_run;
using test::line_break;
using test::notes_anchor;
using test::part_anchor;
using test::range_anchor;
using test::shape_anchor;
using test::slide_anchor;
using test::text_run;
using test::unsupported_run;

// The fixture sets just the scope, so the rest of this text comes from defaults: formatting is
// included, while comments, notes and hidden items are not. The envelope tests embed the same
// text, so a new header member has to be added here once.
constexpr const char* kEmptySnapshot =
    R"({"anchorScope":"snapshot","diagnostics":[],"included":{"comments":false,"formatting":true,)"
    R"("hiddenShapes":false,"hiddenSlides":false,"notes":false},"readingOrder":"shapeTree",)"
    R"("schemaVersion":1,"slides":[],"truncated":false})";

// Treated as plain text that must come out unchanged; the tests compute no hash.
constexpr const char* kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(ContentPrint, EmptyContentPrintsEveryHeaderMemberInKeyOrder) {
  EXPECT_EQ(print_json(empty_content()), kEmptySnapshot);
  // An open deck's export differs only in its scope.
  std::string session = kEmptySnapshot;
  // Swaps the eight letters of the scope value, which is the sole place "snapshot" occurs in the
  // text. The remaining members must therefore be identical for both scopes.
  session.replace(session.find("snapshot"), 8, "session");
  EXPECT_EQ(print_json(empty_content(AnchorScope::Session)), session);
}

// "kind" is sorted among the other keys instead of leading, so a reader cannot count on seeing it
// first: it follows "commentId" in a comment anchor and "end" in a range. The expected text for
// the source part is joined from pieces, and the piece after the hash opens with the quote that
// closes it.
TEST(ContentPrint, AnchorsPrintEachVariantWithItsKind) {
  struct Case {
    PptxAnchor anchor;
    std::string text;
  } cases[] = {
      {slide_anchor("s1"), R"({"kind":"slide","slideId":"s1"})"},
      {shape_anchor("s1", "7"), R"({"kind":"shape","shapeId":"7","slideId":"s1"})"},
      // Six members; start and end integers, the story id a text.
      {range_anchor("s1", "7", "12", 0, 4294967295u),
       R"({"end":4294967295,"kind":"range","shapeId":"7","slideId":"s1","start":0,"storyId":"12"})"},
      {notes_anchor("s1", 0, 4), R"({"kind":"notes","range":{"end":4,"start":0},"slideId":"s1"})"},
      {comment_anchor("s1", "c9", 0, 2),
       R"({"commentId":"c9","kind":"comment","range":{"end":2,"start":0},"slideId":"s1"})"},
      {part_anchor("/ppt/slideLayouts/slideLayout1.xml", kSha, {}),
       std::string(R"({"kind":"sourcePart","part":"/ppt/slideLayouts/slideLayout1.xml","partSha256":")") +
           kSha + R"(","path":[]})"},
      {part_anchor("p", "h", {0, 3}), R"({"kind":"sourcePart","part":"p","partSha256":"h","path":[0,3]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(print_json(c.anchor), c.text);
}

TEST(ContentPrint, RunsPrintTheirCommonMembersAndTheirKindsMembers) {
  const PptxAnchor a = range_anchor("s", "h", "t", 1, 2);
  // "anchor" sorts before the other keys of a run, so all the kinds can share this prefix. Members
  // of one kind mix with the common ones after it: "element" and "fieldType" come before "kind",
  // and "text" comes last.
  const std::string at = R"({"anchor":{"end":2,"kind":"range","shapeId":"h","slideId":"s","start":1,"storyId":"t"},)";

  EXPECT_EQ(print_json(line_break(a)), at + R"("kind":"lineBreak","link":null,"marks":null})");
  EXPECT_EQ(print_json(field_run(a, std::nullopt, "3")),
            at + R"("fieldType":null,"kind":"field","link":null,"marks":null,"text":"3"})");
  EXPECT_EQ(print_json(field_run(a, "slidenum", "3")),
            at + R"("fieldType":"slidenum","kind":"field","link":null,"marks":null,"text":"3"})");
  EXPECT_EQ(print_json(unsupported_run(a, "mc:AlternateContent")),
            at + R"("element":"mc:AlternateContent","kind":"unsupported","link":null,"marks":null})");

  // Marks keep the order of the vector and are not sorted. Underline alone adds a "style" here,
  // and the ampersand in the link prints as it is, with no HTML escaping.
  ExportRun marked = text_run(a, "x");
  marked.marks = std::vector<ExportMark>{ExportMark::of(MarkKind::Bold), ExportMark::underline("sng"),
                                         ExportMark::of(MarkKind::AllCaps)};
  marked.link = ExportLink{"https://example.com/?a=1&b=2", true};
  EXPECT_EQ(print_json(marked),
            at + R"("kind":"text","link":{"external":true,"href":"https://example.com/?a=1&b=2"},)"
                 R"("marks":[{"kind":"bold"},{"kind":"underline","style":"sng"},{"kind":"allCaps"}],"text":"x"})");

  // An engaged but empty list must print as [], distinct from the null of a run whose marks were
  // never set.
  ExportRun empty_marks = text_run(a, "");
  empty_marks.marks.emplace();
  EXPECT_EQ(print_json(empty_marks), at + R"("kind":"text","link":null,"marks":[],"text":""})");
}

// The first expectation fixes the defaults of a paragraph: level 0, no runs, and null for
// alignment, bullet and list. The same object is then filled in, so the second one shows just the
// changed members.
TEST(ContentPrint, ParagraphsStoriesAndListMarkers) {
  ExportParagraph p;
  p.id = "p1";
  p.anchor = slide_anchor("s");
  p.paragraphId = "para:t:0";
  EXPECT_EQ(print_json(p),
            R"({"alignment":null,"anchor":{"kind":"slide","slideId":"s"},"bulletJson":null,"id":"p1",)"
            R"("level":0,"list":null,"paragraphId":"para:t:0","runs":[]})");

  // The stored bullet is a string holding JSON: its quotes are escaped like any other.
  p.alignment = "ctr";
  p.bulletJson = R"({"type":"none"})";
  p.level = 2;
  p.list = ExportList{NumberMarker{"arabicPeriod", 1, 3, std::nullopt}};
  EXPECT_EQ(print_json(p),
            R"({"alignment":"ctr","anchor":{"kind":"slide","slideId":"s"},"bulletJson":"{\"type\":\"none\"}",)"
            R"("id":"p1","level":2,"list":{"kind":"number","marker":null,"scheme":"arabicPeriod","startAt":1,)"
            R"("value":3},"paragraphId":"para:t:0","runs":[]})");

  // The expected text is an ordinary literal because a raw string would keep \xe2 as four
  // characters instead of one byte.
  EXPECT_EQ(print_json(ExportList{BulletMarker{"\xe2\x80\xa2", std::nullopt}}),
            "{\"character\":\"\xe2\x80\xa2\",\"font\":null,\"kind\":\"bullet\"}");
  // Here the marker text is present, and it prints next to the value 7 it stands for. Neither is
  // derived from the other during printing.
  EXPECT_EQ(print_json(ExportList{NumberMarker{"romanUcPeriod", 5, 7, "VII."}}),
            R"({"kind":"number","marker":"VII.","scheme":"romanUcPeriod","startAt":5,"value":7})");

  ExportStory s{"t", shape_anchor("s", "h"), {}};
  EXPECT_EQ(print_json(s), R"({"anchor":{"kind":"shape","shapeId":"h","slideId":"s"},"id":"t","paragraphs":[]})");
}

TEST(ContentPrint, ShapesTablesAndObjects) {
  ExportShape plain;
  plain.id = "7";
  plain.anchor = shape_anchor("s", "7");
  plain.name = "Box";
  EXPECT_EQ(print_json(plain),
            R"({"anchor":{"kind":"shape","shapeId":"7","slideId":"s"},"children":[],"description":null,)"
            R"("hidden":false,"id":"7","kind":"shape","name":"Box","object":null,"placeholder":null,)"
            R"("provenance":null,"stories":[],"table":null,"title":null})");

  // The copy shares id and name with its child, so searching for those could not tell the two
  // apart. The child prints the kind "shape", which means a match for "group" can come from the
  // outer shape alone.
  ExportShape group = plain;
  group.kind = ExportShapeKind::Group;
  group.children.push_back(plain);
  const std::string group_text = print_json(group);
  EXPECT_NE(group_text.find(R"("children":[{"anchor")"), std::string::npos);
  EXPECT_NE(group_text.find(R"("kind":"group")"), std::string::npos);

  EXPECT_EQ(print_json(ExportPlaceholder{}), R"({"index":null,"type":null})");
  // The initializer gives type before index, but the keys print sorted, with index first.
  EXPECT_EQ(print_json(ExportPlaceholder{"body", 4294967295u}), R"({"index":4294967295,"type":"body"})");

  // Row, gridSpan and rowSpan are left alone, so the expected text also pins their defaults of 0,
  // 1 and 1.
  ExportTableCell covered;
  covered.id = "c";
  covered.anchor = slide_anchor("s");
  covered.column = 1;
  covered.merged = true;
  // "mergeOrigin" prints before "merged": capitals sort first.
  EXPECT_EQ(print_json(covered),
            R"({"anchor":{"kind":"slide","slideId":"s"},"column":1,"gridSpan":1,"id":"c","mergeOrigin":null,)"
            R"("merged":true,"row":0,"rowSpan":1,"story":null})");
  // The position prints as an object with column before row. The search text includes "merged" to
  // show that the two keys stay adjacent in this order.
  covered.mergeOrigin = CellPosition{0, 0};
  EXPECT_NE(print_json(covered).find(R"("mergeOrigin":{"column":0,"row":0},"merged":true)"), std::string::npos);

  ExportTable table{2, {ExportTableRow{{covered}}, ExportTableRow{}}};
  const std::string table_text = print_json(table);
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  // The column count prints as stored: 2, although the first row has a single cell.
  EXPECT_EQ(table_text.rfind(R"({"columns":2,"rows":[{"cells":[{"anchor")", 0), 0u);
  // The tail closes the cell, its list and the first row, then shows that a row without cells
  // still prints an object with an empty list.
  EXPECT_TRUE(table_text.ends_with(R"("story":null}]},{"cells":[]}]})")) << table_text;

  ExportObject object{"o1", ExportObjectKind::Picture, "p:pic", std::nullopt, {}, {}, {}};
  EXPECT_EQ(print_json(object),
            R"({"element":"p:pic","externalTargets":[],"id":"o1","kind":"picture","parts":[],)"
            R"("relationshipIds":[],"uri":null})");
  // Reuses the object to show the filled lists and a present URI. Enumerator names print in camel
  // case here, whereas diagnostic codes use lower-case words joined by hyphens.
  object.kind = ExportObjectKind::EmbeddedObject;
  object.uri = "http://schemas.openxmlformats.org/presentationml/2006/ole";
  object.relationshipIds = {"rId2", "rId3"};
  object.parts = {"/ppt/embeddings/oleObject1.bin"};
  object.externalTargets = {"file:///C:/a.xlsx"};
  EXPECT_EQ(print_json(object),
            R"({"element":"p:pic","externalTargets":["file:///C:/a.xlsx"],"id":"o1","kind":"embeddedObject",)"
            R"("parts":["/ppt/embeddings/oleObject1.bin"],"relationshipIds":["rId2","rId3"],)"
            R"("uri":"http://schemas.openxmlformats.org/presentationml/2006/ole"})");
}

TEST(ContentPrint, SlidesNotesCommentsDiagnosticsAndProvenance) {
  ExportSlide slide;
  slide.id = "s1";
  slide.anchor = slide_anchor("s1");
  // The fourth member prints as sldId and the fifth as sourceId. Both are optional and print null
  // on their own, so one can be present without the other.
  slide.provenance = SourceProvenance{"/ppt/slides/slide1.xml", kSha, {}, 256, std::nullopt};
  EXPECT_EQ(print_json(slide),
            std::string(R"({"anchor":{"kind":"slide","slideId":"s1"},"comments":[],"hidden":null,"id":"s1",)"
                        R"("index":0,"name":null,"notes":null,"provenance":{"part":"/ppt/slides/slide1.xml",)"
                        R"("partSha256":")") +
                kSha + R"(","path":[],"sldId":256,"sourceId":null},"shapes":[]})");

  ExportNotes notes{"n1", notes_anchor("s1", 0, 4), "ab\xf0\x9d\x84\x9e", std::nullopt};
  EXPECT_EQ(print_json(notes),
            "{\"anchor\":{\"kind\":\"notes\",\"range\":{\"end\":4,\"start\":0},\"slideId\":\"s1\"},"
            "\"id\":\"n1\",\"provenance\":null,\"text\":\"ab\xf0\x9d\x84\x9e\"}");

  ExportComment comment{"cm1", comment_anchor("s1", "1", 0, 2), "1", std::nullopt, std::nullopt,
                        std::nullopt, false, "hi"};
  EXPECT_EQ(print_json(comment),
            R"({"anchor":{"commentId":"1","kind":"comment","range":{"end":2,"start":0},"slideId":"s1"},)"
            R"("author":null,"commentId":"1","date":null,"id":"cm1","parentId":null,"resolved":false,"text":"hi"})");

  ExportDiagnostic d{DiagnosticCode::MergeContinuationContentOmitted, DiagnosticSeverity::Warning,
                     std::nullopt, "m"};
  EXPECT_EQ(print_json(d),
            R"({"anchor":null,"code":"merge-continuation-content-omitted","message":"m","severity":"warning"})");
  // Changes the same diagnostic to cover a present anchor, which prints as a nested object in
  // place of null, along with a second code and severity.
  d.anchor = shape_anchor("s1", "7");
  d.code = DiagnosticCode::MarkdownLossy;
  d.severity = DiagnosticSeverity::Error;
  EXPECT_EQ(print_json(d),
            R"({"anchor":{"kind":"shape","shapeId":"7","slideId":"s1"},"code":"markdown-lossy","message":"m",)"
            R"("severity":"error"})");

  // "part" sorts before "partSha256", and the provenance's keys happen to be in declared order.
  EXPECT_EQ(print_json(SourceProvenance{"p", "h", {4, 0}, std::nullopt, 4294967295u}),
            R"({"part":"p","partSha256":"h","path":[4,0],"sldId":null,"sourceId":4294967295})");
}

TEST(ContentPrint, TextsAreEscapedOnlyWhereNeeded) {
  // Quote, backslash, the five short escapes, other controls in lower-case hex; the solidus,
  // DEL and non-ASCII letters unchanged.
  const std::string text = "\"\\\t\n\x01\xc3\xa9\b\f\r\x1f/\x7f";
  EXPECT_EQ(print_json(ExportLink{text, false}),
            "{\"external\":false,\"href\":\"\\\"\\\\\\t\\n\\u0001\xc3\xa9\\b\\f\\r\\u001f/\x7f\"}");
}

TEST(ContentPrint, ValuesKeepTheKeysInPrintedOrder) {
  const json::JsonValue v = serialize_value(empty_content());
  // Stops the test if the value is not an object, since the member list read below has meaning for
  // objects.
  ASSERT_EQ(v.kind, json::JsonValue::Kind::Object);
  std::vector<std::string> keys;
  // Members are a sequence, not a map, so this reads the order in which serialize_value stored
  // them. A lookup by key would not notice a wrong order.
  for (const auto& m : v.members) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"anchorScope", "diagnostics", "included", "readingOrder",
                                            "schemaVersion", "slides", "truncated"}));
}

// The version is left out when absent, not printed as null, unlike the optional members of the
// records. Keys stay sorted: content or failure, then ok, then version.
TEST(Envelope, ModuleEnvelopesHaveNoVersionAndDeckEnvelopesEndWithIt) {
  const PptxStructuredContent content = empty_content();
  EXPECT_EQ(structured_envelope(content, std::nullopt),
            std::string(R"({"content":)") + kEmptySnapshot + R"(,"ok":true})");

  std::string session = kEmptySnapshot;
  session.replace(session.find("snapshot"), 8, "session");
  EXPECT_EQ(structured_envelope(empty_content(AnchorScope::Session), "7:3"),
            R"({"content":)" + session + R"(,"ok":true,"version":"7:3"})");

  // A refusal made from the options has no target.
  const ExportFailure refusal{ExportFailureCode::InvalidOptions, std::nullopt, "maxBlocks must be at least 1"};
  EXPECT_EQ(failure_envelope(refusal, std::nullopt),
            R"({"failure":{"code":"invalid-options","message":"maxBlocks must be at least 1","target":null},"ok":false})");
  EXPECT_EQ(failure_envelope(refusal, "7:3"),
            R"({"failure":{"code":"invalid-options","message":"maxBlocks must be at least 1","target":null},)"
            R"("ok":false,"version":"7:3"})");

  // The quote in the slide id and the backslash in the message check that escaping also applies
  // inside the failure and its nested target.
  const ExportFailure targeted{ExportFailureCode::InvalidContent, slide_anchor("s\"1"), "no \\ way"};
  EXPECT_EQ(failure_envelope(targeted, std::nullopt),
            R"({"failure":{"code":"invalid-content","message":"no \\ way","target":{"kind":"slide","slideId":"s\"1"}},"ok":false})");

  MarkdownExport md;
  // The Markdown travels as one JSON string, so its newlines, quotes, tab and control character
  // are escaped while the two-byte letter stays as it is.
  md.markdown = "# Slide 1\n\n\"q\"\t\x02\xc3\xa9";
  EXPECT_EQ(markdown_envelope(md, std::nullopt),
            "{\"content\":{\"anchors\":[],\"diagnostics\":[],\"markdown\":\"# Slide 1\\n\\n\\\"q\\\"\\t\\u0002\xc3\xa9\","
            "\"truncated\":false},\"ok\":true}");
  md.anchors.push_back(MarkdownAnchor{"[^a1]", shape_anchor("s1", "7")});
  EXPECT_EQ(print_json(md.anchors[0]), R"({"anchor":{"kind":"shape","shapeId":"7","slideId":"s1"},"marker":"[^a1]"})");
}

// Two routes must give the same bytes: printing an envelope directly, and inserting "ok" into a
// value tree before printing it. A change to one route has to be matched in the other.
TEST(Envelope, AssembledValuesPrintAsTheDirectEnvelopes) {
  const ExportFailure refusal{ExportFailureCode::LimitExceeded, std::nullopt, "maxBytes above 67108864"};
  EXPECT_EQ(export_result_insert_ok(export_result_failure_to_value("v1", refusal), false),
            failure_envelope(refusal, "v1"));

  // The seed is arbitrary, because both sides print the same content and no fixed text is
  // expected.
  test::ContentGenerator gen(7);
  const PptxStructuredContent content = gen.content();
  json::JsonValue deck = json::JsonValue::make_object();
  // Version is pushed before content on purpose of the comparison: the direct envelope has
  // content, ok, version, so equality requires key order rather than insertion order.
  deck.members.push_back({"version", json::JsonValue::make_string("v2")});
  deck.members.push_back({"content", serialize_value(content)});
  EXPECT_EQ(export_result_insert_ok(deck, true), structured_envelope(content, "v2"));

  json::JsonValue module = json::JsonValue::make_object();
  module.members.push_back({"content", serialize_value(content)});
  module.members.push_back({"ok", json::JsonValue::make_bool(false)});  // replaced, not repeated
  EXPECT_EQ(export_result_insert_ok(module, true), structured_envelope(content, std::nullopt));

  // Anything but an object prints unchanged.
  EXPECT_EQ(export_result_insert_ok(json::JsonValue::make_string("x"), true), R"("x")");
}

}  // namespace
}  // namespace qp::exporting
