/*
 * Checks how the children of a text body element become a model::TextBody: body properties,
 * autofit, paragraphs, runs, list style, resource budgets and write figures. Most tests hand
 * markup to read_body, which parses it with fragment and passes the children to
 * drawing_parse_text_body, then compare single fields. The budget test calls the parser directly,
 * because it needs its own limits and the error text. The last test has no fixed numbers: it
 * recounts each paragraph with the serializer and expects the parser's figures to agree.
 */
#include "parse/text/text_body_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "parse/xml_fragment.h"
#include "xml/serializer.h"

namespace qp::parse {
namespace {

using model::TextAutofit;
using model::TextBody;
using model::TextOverflow;
using testing::fragment;

// Wraps the markup in a p:txBody root and parses it under a fresh default budget, so counts don't
// carry over from one call to the next. A failed parse is recorded with EXPECT and yields an empty
// body, which lets the calling test run on to its own comparisons.
TextBody read_body(const std::string& inner) {
  xml::XmlElement e = fragment("<p:txBody>" + inner + "</p:txBody>");
  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  auto body = drawing_parse_text_body(e.children, "ppt/slides/slide1.xml", budget);
  EXPECT_TRUE(body.ok());
  return body.ok() ? std::move(body).value() : TextBody{};
}

TEST(TextBodyParse, WithoutBodyPropertiesEverythingIsAbsent) {
  TextBody body = read_body("<a:p><a:r><a:t>Hi</a:t></a:r></a:p>");
  TextBody expected;
  // Comparing the whole body, not single fields, means a default value filled in for a missing
  // bodyPr would show up here.
  expected.paragraphs.resize(1);
  expected.paragraphs[0].runs.push_back(model::TextRun{"Hi", {}, {}, {}, false});
  EXPECT_EQ(body, expected);
}

TEST(TextBodyParse, BodyProperties) {
  TextBody body = read_body(R"(<a:bodyPr anchor="ctr" vert="vert270" compatLnSpc="on" spcFirstLastPara="yes"
      wrap="square" vertOverflow="clip" horzOverflow="Clip" lIns="-12700" tIns="1.5" rIns="0" bIns="45720">
      <a:normAutofit fontScale="62500" lnSpcReduction="20000"/></a:bodyPr>)");
  // The attribute values mix accepted and refused spellings. "on" reads as true, while "yes" gives
  // false, not an absent value. "Clip" with a capital matches no overflow name and stays absent.
  // An inset must be a whole number: "1.5" is dropped, but "0" is kept as a present zero and
  // negative values are allowed.
  EXPECT_EQ(body.anchor, "ctr");
  EXPECT_EQ(body.vertical, "vert270");
  EXPECT_EQ(body.compatLineSpacing, true);
  EXPECT_EQ(body.spaceFirstLastPara, false);
  EXPECT_EQ(body.wrap, true);
  EXPECT_EQ(body.verticalOverflow, TextOverflow::Clip);
  EXPECT_EQ(body.horizontalOverflow, std::nullopt);
  EXPECT_EQ(body.insetLeft, -12700);
  EXPECT_EQ(body.insetTop, std::nullopt);
  EXPECT_EQ(body.insetRight, 0);
  EXPECT_EQ(body.insetBottom, 45720);
  // Scales are written in thousandths of a percent, so 62500 / 100000 gives 0.625 and 20000 /
  // 100000 gives 0.2.
  EXPECT_EQ(body.autofit, (TextAutofit{TextAutofit::Type::Normal, 0.625, 0.2}));

  // "none" turns wrapping off, whereas an empty value still counts as wrapping, as "square" does.
  EXPECT_EQ(read_body(R"(<a:bodyPr wrap="none"/>)").wrap, false);
  EXPECT_EQ(read_body(R"(<a:bodyPr wrap=""/>)").wrap, true);
  EXPECT_EQ(read_body(R"(<a:bodyPr vertOverflow="ellipsis"/>)").verticalOverflow, TextOverflow::Ellipsis);
}

TEST(TextBodyParse, Autofit) {
  // A bad scale loses only itself: "62.5%" and 100001 leave the field absent while the type stays
  // Normal, and 100000 is the highest accepted value, read as 1.0. Where two autofit children are
  // present, the later one decides in both orders tried here.
  struct Case {
    const char* body_pr;
    std::optional<TextAutofit> expected;
  } cases[] = {
      {"<a:bodyPr/>", std::nullopt},
      {"<a:bodyPr><a:normAutofit/></a:bodyPr>", TextAutofit{TextAutofit::Type::Normal, {}, {}}},
      {R"(<a:bodyPr><a:normAutofit fontScale="62.5%"/></a:bodyPr>)", TextAutofit{TextAutofit::Type::Normal, {}, {}}},
      {R"(<a:bodyPr><a:normAutofit fontScale="100001" lnSpcReduction="100000"/></a:bodyPr>)",
       TextAutofit{TextAutofit::Type::Normal, {}, 1.0}},
      {"<a:bodyPr><a:spAutoFit/><a:noAutofit/></a:bodyPr>", TextAutofit{TextAutofit::Type::None, {}, {}}},
      {"<a:bodyPr><a:normAutofit/><a:spAutoFit/></a:bodyPr>", TextAutofit{TextAutofit::Type::Shape, {}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_body(c.body_pr).autofit, c.expected) << c.body_pr;
}

TEST(TextBodyParse, RunsFieldsAndBreaks) {
  TextBody body = read_body(R"(<a:p>
      <a:r><a:rPr b="1"/><a:t>A</a:t></a:r>
      <a:br><a:rPr sz="1200"/></a:br>
      <a:fld id="{1D2}" type="slidenum"><a:t>7</a:t></a:fld>
      <a:fld><a:t>x</a:t></a:fld>
      <a:r/>
      <a:r><a:t>a&amp;b</a:t></a:r>
      <mc:AlternateContent/>
    </a:p>)");
  ASSERT_EQ(body.paragraphs.size(), 1u);
  const auto& runs = body.paragraphs[0].runs;
  // Six of the seven children become runs, in document order: r, br, two fld, and two more r. The
  // mc:AlternateContent element adds none.
  ASSERT_EQ(runs.size(), 6u);
  EXPECT_EQ(runs[0].text, "A");
  EXPECT_EQ(runs[0].properties.bold, true);
  // A break is stored as a run with the text "\n" plus the lineBreak flag, and it keeps its own
  // run properties.
  EXPECT_EQ(runs[1].text, "\n");
  EXPECT_TRUE(runs[1].lineBreak);
  // Font sizes are written in hundredths of a point: 1200 / 100 = 12.0.
  EXPECT_EQ(runs[1].properties.fontSizePt, 12.0);
  EXPECT_EQ(runs[2].text, "7");
  EXPECT_EQ(runs[2].fieldId, "{1D2}");
  EXPECT_EQ(runs[2].fieldType, "slidenum");
  EXPECT_FALSE(runs[2].lineBreak);
  // A field without an id attribute has no id at all, as opposed to an empty one.
  EXPECT_EQ(runs[3].fieldId, std::nullopt);
  // A run without a "t" element still takes its place in the list, with empty text, so run
  // positions match the markup.
  EXPECT_EQ(runs[4].text, "");
  EXPECT_EQ(runs[5].text, "a&b");
}

TEST(TextBodyParse, ParagraphPropertiesAnywhereFirstWins) {
  TextBody body = read_body(R"(<a:p><a:r><a:t>x</a:t></a:r><a:pPr algn="r"/><a:pPr algn="l"/>
      <a:endParaRPr lang="de-DE"/></a:p><a:p><a:endParaRPr sz="900"/></a:p><a:p/>)");
  ASSERT_EQ(body.paragraphs.size(), 3u);
  // The pPr is honoured even after a run, and of the two given the first one, "r", is kept.
  EXPECT_EQ(body.paragraphs[0].properties.alignment, "r");
  EXPECT_EQ(body.paragraphs[0].endProperties->language, "de-DE");
  EXPECT_TRUE(body.paragraphs[1].runs.empty());
  // A paragraph can have end properties without any runs; 900 / 100 gives 9.0 points.
  EXPECT_EQ(body.paragraphs[1].endProperties->fontSizePt, 9.0);
  EXPECT_EQ(body.paragraphs[2].endProperties, std::nullopt);
}

TEST(TextBodyParse, ListStyleOfTheBody) {
  TextBody body = read_body(R"(<a:lstStyle><a:defPPr algn="just"/><a:lvl2pPr marL="5"/></a:lstStyle>)");
  // One lvl2pPr is enough to make the list nine levels long. Level n sits at index n - 1, so level
  // 2 is entry 1, and defPPr is held apart in defaultListStyle.
  ASSERT_EQ(body.listStyle.size(), 9u);
  EXPECT_EQ(body.listStyle[1].marginLeft, 5);
  EXPECT_EQ(body.defaultListStyle->alignment, "just");
  // An empty lstStyle leaves the list empty; it doesn't create nine blank levels.
  EXPECT_TRUE(read_body("<a:lstStyle/>").listStyle.empty());
  EXPECT_EQ(read_body("<a:lstStyle/>").defaultListStyle, std::nullopt);
}

TEST(TextBodyParse, ParagraphAndRunBudgets) {
  xml::ParseLimits limits;
  // With a limit of 2 the third paragraph is refused, and the whole parse returns an error, not a
  // shortened body.
  limits.max_paragraphs = 2;
  xml::ParseBudget budget(limits);
  xml::XmlElement three = fragment("<p:txBody><a:p/><a:p/><a:p/></p:txBody>");
  auto r = drawing_parse_text_body(three.children, "ppt/slides/slide3.xml", budget);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "PPTX resource limit paragraphs exceeded in ppt/slides/slide3.xml");

  // Runs count across bodies of the whole open: r, r and br fit a limit of 3, a fourth run fails.
  xml::ParseLimits run_limits;
  run_limits.max_runs = 3;
  xml::ParseBudget run_budget(run_limits);
  xml::XmlElement first = fragment("<p:txBody><a:p><a:r/><a:r/><a:br/></a:p></p:txBody>");
  EXPECT_TRUE(drawing_parse_text_body(first.children, "a.xml", run_budget).ok());
  xml::XmlElement second = fragment("<p:txBody><a:p><a:fld/></a:p></p:txBody>");
  // Uses the same run_budget as the first body, whose r, r and br already took all 3 runs, so one
  // fld is too many. The message names b.xml, the part being read when the limit was passed.
  auto fail = drawing_parse_text_body(second.children, "b.xml", run_budget);
  ASSERT_FALSE(fail.ok());
  EXPECT_EQ(fail.error().message(), "PPTX resource limit runs exceeded in b.xml");
}

TEST(TextBodyParse, SpanReader) {
  struct Case {
    const char* value;
    uint32_t expected;
  } cases[] = {{"0", 1}, {"", 1}, {"+", 1}, {"-2", 1}, {"4294967296", 1}, {"+3", 3},
               {"4294967295", 4294967295u}, {" 2", 1}, {"2", 2}};
  // A span is a decimal 32-bit number with an optional plus sign, and whatever doesn't fit that
  // falls back to 1, as does 0. The top value 4294967295 is kept as it is; 4294967296 becomes 1
  // where a wrapped value would be 0. A leading space is refused, not skipped.
  for (const auto& c : cases) {
    xml::XmlElement e("a:tc");
    e.set_attribute("gridSpan", c.value);
    EXPECT_EQ(xml_attr_span(e, "gridSpan"), c.expected) << '"' << c.value << '"';
  }
  // A missing attribute gives a span of 1 too.
  EXPECT_EQ(xml_attr_span(xml::XmlElement::empty(), "gridSpan"), 1u);
  EXPECT_EQ(xml_attr_span(xml::XmlElement::empty(), "rowSpan"), 1u);
}

// Matches on the local name, so the prefix plays no part. Text nodes have no element and give
// false.
bool is_run(const xml::XmlNode& node) {
  const xml::XmlElement* e = node.element();
  return e && (e->local_name() == "r" || e->local_name() == "br" || e->local_name() == "fld");
}

// Empty text counts as blank too, because find_first_not_of then finds nothing. Elements have no
// text and give false.
bool is_blank_text(const xml::XmlNode& node) {
  const std::string* t = node.text();
  return t && t->find_first_not_of(" \t\r\n") == std::string::npos;
}

// Each paragraph's figures against what the serializer counts of copies cut the way a rewrite
// cuts them: the whole paragraph; the paragraph without its runs and white space; and each run
// with the text of its "t" elements taken out (their start and end tags stay in the bytes).
TEST(TextBodyParse, ParagraphFiguresAreWhatTheSerializerWrites) {
  // Forty copies of "a&amp;" are 240 bytes of markup that decode to 80 characters, which keeps
  // escaped and decoded lengths well apart.
  const std::string many_refs = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "a&amp;";
    return s;
  }();
  const std::string paragraphs[] = {
      "<a:p/>",
      "<a:p><a:r><a:t>Body text of slide 1</a:t></a:r></a:p>",
      "<a:p lvl=\"1\" x=\"a&amp;b&quot;\"><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"en-US\"/>"
      "<a:t>Hello &lt;world&gt;</a:t></a:r>\n  <a:br/> <a:fld id=\"{1}\" type=\"slidenum\">"
      "<a:t>&#13;3</a:t></a:fld><a:endParaRPr/></a:p>",
      "<a:p>stray&amp;text<a:r><a:t>" + many_refs + "</a:t><a:t/><a:t></a:t></a:r>  </a:p>",
      "<a:p>\n <a:r><a:t>caf\xC3\xA9</a:t></a:r>\n</a:p>",
  };
  for (const std::string& markup : paragraphs) {
    const xml::XmlElement p = fragment(markup);
    TextBody body = read_body(markup);
    // The figures are optional, so their presence and the count of one are asserted before front()
    // is used.
    ASSERT_TRUE(body.writeFigures.paragraphs) << markup;
    ASSERT_EQ(body.writeFigures.paragraphs->size(), 1u) << markup;
    const model::ParagraphWriteFigure& figure = body.writeFigures.paragraphs->front();

    const xml::XmlWrittenCounts whole = xml::xml_written_counts(p);
    EXPECT_EQ(figure.events, whole.events) << markup;
    EXPECT_EQ(figure.textBytes, whole.text_bytes) << markup;
    EXPECT_EQ(figure.bytes, whole.bytes) << markup;

    // Works on a copy, since the loop over the runs below still needs the full paragraph.
    xml::XmlElement kept = p;
    // Only blank text goes. Other text outside the runs, such as "stray&text", belongs to the
    // fixed part and is counted there.
    std::erase_if(kept.children, [](const xml::XmlNode& n) { return is_run(n) || is_blank_text(n); });
    xml::XmlWrittenCounts fixed = xml::xml_written_counts(kept);
    // An element without children is written as one empty tag, but a paragraph that gets its runs
    // back needs both tags. For a:p that is 6 bytes for the empty tag against 5 + 6 = 11 for the
    // pair: one event and 3 + 2 = 5 bytes more. The paragraph that is empty from the start gets
    // this addition too, so its fixedBytes exceeds its bytes.
    if (kept.children.empty()) fixed += {1, 0, p.name.view().size() + 2};  // start and end tags kept
    EXPECT_EQ(figure.fixedEvents, fixed.events) << markup;
    EXPECT_EQ(figure.fixedTextBytes, fixed.text_bytes) << markup;
    EXPECT_EQ(figure.fixedBytes, fixed.bytes) << markup;

    // Each counter keeps its own maximum, so the events, text bytes and bytes may come from
    // different runs of the paragraph.
    xml::XmlWrittenCounts largest;
    uint32_t runs = 0;
    for (const xml::XmlNode& node : p.children) {
      if (!is_run(node)) continue;
      ++runs;
      xml::XmlElement run = *node.element();
      uint64_t tags_kept = 0;
      for (xml::XmlNode& part : run.children) {
        xml::XmlElement* t = part.element();
        // A "t" without children is skipped because it is already written as one empty tag, so
        // removing text changes nothing there.
        if (!t || t->local_name() != "t" || t->children.empty()) continue;
        t->children.clear();
        // Clearing the text shrinks the element to an empty tag; the name length plus 2 restores
        // the bytes of the separate start and end tags, 5 for a:t. Only bytes are corrected, not
        // events.
        tags_kept += t->name.view().size() + 2;
      }
      xml::XmlWrittenCounts counts = xml::xml_written_counts(run);
      counts.bytes += tags_kept;
      largest.events = std::max(largest.events, counts.events);
      largest.text_bytes = std::max(largest.text_bytes, counts.text_bytes);
      largest.bytes = std::max(largest.bytes, counts.bytes);
    }
    EXPECT_EQ(figure.runs, runs) << markup;
    EXPECT_EQ(figure.runEvents, largest.events) << markup;
    EXPECT_EQ(figure.runTextBytes, largest.text_bytes) << markup;
    EXPECT_EQ(figure.runBytes, largest.bytes) << markup;
  }
}

}  // namespace
}  // namespace qp::parse
