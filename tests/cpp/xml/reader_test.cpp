// The bounded reader: document shape, events, references, attributes, decoding and the exact
// offsets of its errors.
#include "xml/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "xml/serializer.h"
#include "xml/tokenizer.h"

namespace qp::xml {
namespace {

constexpr const char* kReaderPart = "ppt/slides/slide1.xml";

Result<XmlElement, PptxParseError> parse(std::string_view xml, const ParseLimits& limits = {}) {
  ParseBudget budget(limits);
  return xml_parse_part(xml, kReaderPart, budget);
}

// The texts of the children of `e`, with elements shown as "<name>".
std::vector<std::string> child_texts(const XmlElement& e) {
  std::vector<std::string> out;
  for (const XmlNode& n : e.children) out.push_back(n.is_text() ? *n.text() : "<" + n.element()->name + ">");
  return out;
}

TEST(Reader, ReadsNamesAttributesAndChildrenAsWritten) {
  auto r = parse(
      "<p:sld xmlns:p=\"urn:p\" xmlns:a='urn:a'><p:cSld name=\"T\"><a:t>Hi</a:t></p:cSld></p:sld>");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->name, "p:sld");
  EXPECT_EQ(r->attribute("xmlns:p"), "urn:p");
  EXPECT_EQ(r->attribute("xmlns:a"), "urn:a");
  const XmlElement& csld = r->child("cSld");
  EXPECT_EQ(csld.name, "p:cSld");
  EXPECT_EQ(csld.attribute("name"), "T");
  EXPECT_EQ(csld.child("t").text(), "Hi");
}

TEST(Reader, DropsProloguesCommentsAndInstructionsButKeepsIndentation) {
  auto r = parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<!-- c -->\n<?pi x?>"
      "<a>\n  <b/><!-- inner --><?pi?>\n</a>\n<!-- after -->\n  ");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(child_texts(*r), (std::vector<std::string>{"\n  ", "<b>", "\n"}));
}

TEST(Reader, KeepsEachTextReferenceAndCdataAsItsOwnNode) {
  struct Case {
    const char* xml;
    std::vector<std::string> children;
  };
  const Case cases[] = {
      {"<a>&lt;&#60;&#x3C;</a>", {"<", "<", "<"}},
      {"<a>a&amp;b</a>", {"a", "&", "b"}},
      {"<a>&apos;&quot;&gt;</a>", {"'", "\"", ">"}},
      {"<a>&#x1F600;&#233;</a>", {"\xF0\x9F\x98\x80", "\xC3\xA9"}},
      {"<a>x<![CDATA[<&>]]>y</a>", {"x", "<&>", "y"}},
      {"<a><![CDATA[]]></a>", {""}},
      {"<a>x\r\ny\rz</a>", {"x\r\ny\rz"}},  // line ends are not normalised in text
      {"<a>&#9;&#xA;&#xD;</a>", {"\t", "\n", "\r"}},
  };
  for (const Case& c : cases) {
    auto r = parse(c.xml);
    ASSERT_TRUE(r.ok()) << c.xml << ": " << r.error().message();
    EXPECT_EQ(child_texts(*r), c.children) << c.xml;
  }
}

TEST(Reader, NormalisesAndUnescapesAttributeValues) {
  struct Case {
    const char* xml;
    const char* value;
  };
  const Case cases[] = {
      {"<a v='x\ty\nz'/>", "x y z"},
      {"<a v='x\r\ny\rz'/>", "x y z"},  // CR LF is one space
      {"<a v='&#9;&#xA;&#xD;'/>", "\t\n\r"},  // references are not normalised
      {"<a v='&lt;&gt;&amp;&apos;&quot;'/>", "<>&'\""},
      {"<a v=\"it's\"/>", "it's"},
      {"<a v='say \"x\"'/>", "say \"x\""},
      {"<a v = 'spaced' />", "spaced"},
      {"<a v='&#x1;'/>", "\x01"},  // any scalar value but U+0000 in attribute values
      {"<a v='a>b'/>", "a>b"},
      {"<a v=''/>", ""},
  };
  for (const Case& c : cases) {
    auto r = parse(c.xml);
    ASSERT_TRUE(r.ok()) << c.xml << ": " << r.error().message();
    EXPECT_EQ(r->attribute("v"), c.value) << c.xml;
  }
}

TEST(Reader, SortsAttributesByName) {
  auto r = parse("<a b='2' r:id='3' a='1' id='4'/>");
  ASSERT_TRUE(r.ok());
  std::vector<std::string> names;
  for (const XmlAttribute& a : r->attributes) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "id", "r:id"}));
}

TEST(Reader, DecodesDeclaredEncodingsAndSkipsTheByteOrderMark) {
  auto bom = parse("\xEF\xBB\xBF<a>\xC3\xA9</a>");
  ASSERT_TRUE(bom.ok()) << bom.error().message();
  EXPECT_EQ(bom->text(), "\xC3\xA9");

  auto latin = parse("<?xml version='1.0' encoding='ISO-8859-1'?><a v='\xE9'>\xE9\x80</a>");
  ASSERT_TRUE(latin.ok()) << latin.error().message();
  EXPECT_EQ(latin->text(), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(latin->attribute("v"), "\xC3\xA9");
}

// Attribute names sort byte by byte as unsigned values, also where they share their first byte.
TEST(Reader, SortsAttributesByEveryByteOfTheirNames) {
  auto r = parse("<e \xC3\xA9='1' ab='2' a:b='3' Z='4' aa='5' a='6' b='7'/>");
  ASSERT_TRUE(r.ok()) << r.error().message();
  std::vector<std::string> names;
  for (const XmlAttribute& a : r->attributes) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Z", "a", "a:b", "aa", "ab", "b", "\xC3\xA9"}));
  EXPECT_EQ(r->attribute("a:b"), "3");
  EXPECT_EQ(r->attribute("\xC3\xA9"), "1");
}

TEST(Reader, TellsPartsThatAreUtf8ByTheirOwnAccount) {
  struct Case {
    std::string_view bytes;
    bool utf8;
  } cases[] = {
      {"<a/>", true},
      {"\xEF\xBB\xBF<a>\xC3\xA9</a>", true},
      {"<?xml version=\"1.0\"?><a/>", true},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>", true},
      {"<?xml version='1.0' encoding=' utf8 '?><a/>", true},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>", false},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", false},  // the label does not describe the bytes
      {"<?xml version=\"1.0\" encoding=\"koi8-r\"?><a/>", false},
      {"\xFF\xFE<\0a\0/\0>\0", false},
      {std::string_view("<\0?\0x\0", 6), false},
      {"<?xml-stylesheet href=\"s\" encoding=\"latin1\"?><a/>", true},  // not a declaration
  };
  for (const Case& c : cases) EXPECT_EQ(xml_part_is_utf8(c.bytes), c.utf8) << c.bytes;
}

TEST(Reader, AcceptsNonAsciiNames) {
  auto r = parse("<\xC3\xA9l\xC3\xA9ment \xC3\xA0='1'/>");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->name, "\xC3\xA9l\xC3\xA9ment");
  EXPECT_EQ(r->attribute("\xC3\xA0"), "1");
}

struct ErrorCase {
  std::string xml;
  PptxParseError::Kind kind;
  std::string detail;
  uint64_t offset;  // malformed only
};

void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    auto r = parse(c.xml);
    ASSERT_FALSE(r.ok()) << c.xml;
    const PptxParseError& e = r.error();
    EXPECT_EQ(e.kind, c.kind) << c.xml << ": " << e.message();
    EXPECT_EQ(e.part, kReaderPart);
    EXPECT_EQ(e.detail, c.detail) << c.xml;
    if (c.kind == PptxParseError::Kind::MalformedXml) {
      EXPECT_EQ(e.offset, c.offset) << c.xml;
    }
  }
}

constexpr auto kMalformed = PptxParseError::Kind::MalformedXml;
constexpr auto kUnsafe = PptxParseError::Kind::UnsafeXml;

TEST(Reader, RefusesBadDocumentShapesAtExactOffsets) {
  expect_errors({
      {"", kMalformed, "XML part must have exactly one root element", 0},
      {" \r\n\t", kMalformed, "XML part must have exactly one root element", 4},
      {"\xEF\xBB\xBF", kMalformed, "XML part must have exactly one root element", 3},
      {"<?xml version='1.0'?><!-- only -->", kMalformed,
       "XML part must have exactly one root element", 34},
      {"<a/><b/>", kMalformed, "multiple root elements", 0},
      {"<a></a>\n<b>x</b>", kMalformed, "multiple root elements", 0},
      {"<a>", kMalformed, "unclosed element", 3},
      {"<a><b></b>", kMalformed, "unclosed element", 10},
      {"x<a/>", kMalformed, "text outside root element", 1},
      {"<a/>  y ", kMalformed, "text outside root element", 8},
      {"<a/>&lt;", kMalformed, "text outside root element", 8},
      {"<![CDATA[x]]><a/>", kMalformed, "text outside root element", 13},
  });
  // White space outside the root is Unicode white space, references and CDATA included.
  EXPECT_TRUE(parse("\xC2\xA0<a/>\xE2\x80\xA8&#x20;<![CDATA[ ]]>").ok());
}

TEST(Reader, RefusesUnsafeMarkup) {
  const std::string dtd = kUnsafeDtd;
  const std::string entity = kUnsafeEntity;
  expect_errors({
      {"<!DOCTYPE a><a/>", kUnsafe, dtd, 0},
      {"<!doctype a SYSTEM 'x.dtd'><a/>", kUnsafe, dtd, 0},
      {"<!DOCTYPE a [<!ENTITY x 'y'>]><a>&x;</a>", kUnsafe, dtd, 0},
      {"<a/><!DOCTYPE a>", kUnsafe, dtd, 0},
      {"<a>&nbsp;</a>", kUnsafe, entity, 0},
      {"<a>&x;</a>", kUnsafe, entity, 0},
      {"<a>&#x1;</a>", kUnsafe, entity, 0},
      {"<a>&#8;</a>", kUnsafe, entity, 0},
      {"<a>&#xFFFE;</a>", kUnsafe, entity, 0},
      {"<a>&#xFFFF;</a>", kUnsafe, entity, 0},
  });
}

TEST(Reader, RefusesMalformedReferencesAndAttributesPastTheirMarkup) {
  expect_errors({
      // Character references that name no scalar value other than U+0000.
      {"<a>&#0;</a>", kMalformed, "invalid character reference &#0;", 7},
      {"<a>&#x0;</a>", kMalformed, "invalid character reference &#x0;", 8},
      {"<a>&#X41;</a>", kMalformed, "invalid character reference &#X41;", 9},
      {"<a>&#;</a>", kMalformed, "invalid character reference &#;", 6},
      {"<a>&#x;</a>", kMalformed, "invalid character reference &#x;", 7},
      {"<a>&#xD800;</a>", kMalformed, "invalid character reference &#xD800;", 11},
      {"<a>&#x110000;</a>", kMalformed, "invalid character reference &#x110000;", 13},
      {"<a>&#99999999999;</a>", kMalformed, "invalid character reference &#99999999999;", 17},
      // Attribute faults report the end of their tag.
      {"<a v='&nbsp;'/>", kMalformed, "unrecognized entity &nbsp; in attribute value", 15},
      {"<a v='&#0;'>x</a>", kMalformed, "invalid character reference &#0;", 12},
      {"<a v='a & b'/>", kMalformed, "'&' in attribute value does not start a reference", 14},
      {"<a x='1' x='2'/>", kMalformed, "duplicate attribute x", 16},
      {"<a x='1' y='2' x='3'></a>", kMalformed, "duplicate attribute x", 21},
      {"<a x/>", kMalformed, "attribute x has no value", 6},
      {"<a x=1/>", kMalformed, "value of attribute x is not quoted", 8},
      {"<a x='1'y='2'/>", kMalformed, "expected white space before an attribute", 15},
      {"<a / >", kMalformed, "invalid attribute name", 6},
  });
}

TEST(Reader, RefusesSyntaxFaultsWhereTheyAreFound) {
  expect_errors({
      {"<", kMalformed, "tag not closed", 1},
      {"<a", kMalformed, "tag not closed", 2},
      {"<a x='>", kMalformed, "tag not closed", 7},
      {"<1a/>", kMalformed, "expected a tag name after '<'", 1},
      {"< a/>", kMalformed, "expected a tag name after '<'", 1},
      {"<a\"b/>", kMalformed, "invalid character after a name", 2},
      {"<a></b>", kMalformed, "expected `</a>`, but `</b>` was found", 7},
      {"<a><b></a></b>", kMalformed, "expected `</b>`, but `</a>` was found", 10},
      {"</a>", kMalformed, "closing tag `</a>` does not match any open tag", 4},
      {"<a/></a>", kMalformed, "closing tag `</a>` does not match any open tag", 8},
      {"<a></a x>", kMalformed, "unexpected content in closing tag", 7},
      {"<a></a", kMalformed, "closing tag not closed", 6},
      {"<a><!-- x </a>", kMalformed, "comment not closed", 14},
      {"<a><![CDATA[x</a>", kMalformed, "CDATA section not closed", 17},
      {"<!DOCTYPE a [ <a/>", kMalformed, "DOCTYPE not closed", 18},
      {"<?xml version='1.0'", kMalformed, "processing instruction not closed", 19},
      {"<a><!ENTITY x 'y'></a>", kMalformed, "unknown markup after '<!'", 5},
      {"<a>a & b</a>", kMalformed, "'&' does not start a reference", 6},
      {"<a>&amp</a>", kMalformed, "'&' does not start a reference", 7},
  });
  // An end tag may carry white space after its name.
  EXPECT_TRUE(parse("<a><b></b \n\t></a >").ok());
}

TEST(Reader, RefusesUndecodableBytesWithTheDecoderDescription) {
  expect_errors({
      {"<a>x\xFFy</a>", kMalformed,
       "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 1", 6},
      {"<a>\xE2\x82z</a>", kMalformed,
       "cannot decode input using UTF-8: invalid utf-8 sequence of 2 bytes from index 0", 6},
      {"<a>\xE2\x82<b/></a>", kMalformed,
       "cannot decode input using UTF-8: incomplete utf-8 byte sequence from index 0", 5},
      {"<a v='\xC0\x80'/>", kMalformed,
       "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 0", 11},
      {"<a\xED\xA0\x80/>", kMalformed,
       "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 1", 7},
      {"<?xml version='1.0' encoding='Shift_JIS'?><a>\x82\xA0</a>", kMalformed,
       "cannot decode input using Shift_JIS", 47},
      {"<a\xC3\x97/>", kMalformed, "invalid character in name a\xC3\x97", 6},
  });
}

// A part is decoded as it declares, whether or not its bytes would also pass as UTF-8, and bytes
// that are not UTF-8 only matter where they are decoded (not in comments or instructions).
TEST(Reader, DecodesWhatThePartDeclaresWhereverItsBytesLie) {
  // "\xC3\x8A" and "\xC3\xA9" are valid UTF-8 but stand for two characters each in windows-1252.
  auto latin = parse("<?xml version='1.0' encoding='windows-1252'?><a\xC3\x8A v='\xC3\xA9'>\xC3\xA9</a\xC3\x8A>");
  ASSERT_TRUE(latin.ok()) << latin.error().message();
  EXPECT_EQ(latin->name, "a\xC3\x83\xC5\xA0");
  EXPECT_EQ(latin->attribute("v"), "\xC3\x83\xC2\xA9");
  EXPECT_EQ(latin->text(), "\xC3\x83\xC2\xA9");

  auto comment = parse("<a><!-- \xFF --><?pi \xFE?>t\xC3\xA9<b c='\xC3\xA9'/></a>");
  ASSERT_TRUE(comment.ok()) << comment.error().message();
  EXPECT_EQ(comment->text(), "t\xC3\xA9");
  EXPECT_EQ(comment->child("b").attribute("c"), "\xC3\xA9");

  expect_errors({
      {"<a><!-- \xFF -->ok<b>x\xFFy</b></a>", kMalformed,
       "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 1", 21},
      {"<a><!-- \xFF --><b v='\xC0'/></a>", kMalformed,
       "cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 0", 23},
  });
}

// The UTF-16 bytes of `text` (UTF-8), in either byte order, after `prefix`.
std::string utf16(std::string_view prefix, std::u16string_view units, bool big_endian) {
  std::string out(prefix);
  for (char16_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

TEST(Reader, DecodesUtf16PartsByTheirByteOrderMarkOrFirstCharacters) {
  const std::u16string doc = u"<?xml version='1.0' encoding='UTF-16'?><p:a v='\u00e9'>x\U0001F600</p:a>";
  const std::string parts[] = {
      utf16("\xFF\xFE", doc, false),
      utf16("\xFE\xFF", doc, true),
      utf16("", doc, false),  // no mark: "<?" in little-endian order
      utf16("", doc, true),
  };
  for (const std::string& part : parts) {
    auto r = parse(part);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->name, "p:a");
    EXPECT_EQ(r->attribute("v"), "\xC3\xA9");
    EXPECT_EQ(r->text(), "x\xF0\x9F\x98\x80");
  }
}

TEST(Reader, ReportsUtf16FaultsAtByteOffsetsOfThePart) {
  struct Case {
    std::string xml;
    std::string detail;
    uint64_t offset;
  };
  const Case cases[] = {
      // The unclosed element is found at the end of input: the part's length.
      {utf16("\xFF\xFE", u"<a>", false), "unclosed element", 8},
      // Past the end tag "</c>": the mark, then 12 code units (the emoji is two of them).
      {utf16("\xFE\xFF", u"<a>\U0001F600<b></c>", true), "expected `</b>`, but `</c>` was found", 2 + 2 * 12},
      {utf16("\xFF\xFE", u"<a>\xD800</a>", false), "cannot decode input using UTF-16LE", 8},
      {utf16("\xFE\xFF", u"<a/>", true) + "x", "cannot decode input using UTF-16BE", 10},
  };
  for (const Case& c : cases) {
    auto r = parse(c.xml);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "malformed XML in ppt/slides/slide1.xml at byte " +
                                       std::to_string(c.offset) + ": " + c.detail);
  }
}

// Names are read as written whatever their length: the reader finds names of up to 16 bytes
// again by their bytes, so names that share their first 8 or 16 bytes, names beside the 16-byte
// boundaries, a longer name, and names near the end of the input all keep their own text.
TEST(Reader, ReadsNamesOfEveryLengthAsWritten) {
  const std::vector<std::string> names = {
      "a",        "ab",        "abcdefg",          "abcdefgh",          "abcdefghi",
      "p:abcdefgh", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnopq",
      "abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnoq", "abcdefgi"};
  std::string xml = "<root>";
  for (const std::string& n : names) xml += "<" + n + " " + n + "=\"" + n + "\"/>";
  // Each name again, now found among the names already met (an element without children is
  // written back as an empty-element tag).
  std::string written = xml;
  for (const std::string& n : names) {
    xml += "<" + n + " " + n + "=\"2\"></" + n + ">";
    written += "<" + n + " " + n + "=\"2\"/>";
  }
  xml += "<z x=\"1\"/></root>";
  written += "<z x=\"1\"/></root>";
  auto r = parse(xml);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->children.size(), 2 * names.size() + 1);
  for (std::size_t i = 0; i < r->children.size() - 1; ++i) {
    const XmlElement& e = *r->children[i].element();
    const std::string& n = names[i % names.size()];
    EXPECT_EQ(e.name, n);
    ASSERT_EQ(e.attributes.size(), 1u);
    EXPECT_EQ(e.attributes[0].name, n);
    EXPECT_EQ(e.attribute(n), i < names.size() ? n : "2");
  }
  EXPECT_EQ(r->to_bytes(), written);
  // The last names of a part, with fewer than 16 bytes after them.
  for (const char* tail : {"<a/>", "<ab x=\"1\"/>", "<abcdefghij/>", "<a><b/></a>"}) {
    auto t = parse(tail);
    ASSERT_TRUE(t.ok()) << tail;
    EXPECT_EQ(t->to_bytes(), tail);
  }
}

// Values and texts are looked at eight bytes a step and searched for their end a word at a time:
// a character that needs a look (normalised, escaped when written, a control, a non-ASCII byte)
// counts wherever it lies, in the first word, across a word's end, or past two words, and in a
// value shorter than a word.
TEST(Reader, FindsWhatValuesAndTextsHoldWhereverItLies) {
  struct Mark {
    const char* raw;         // as written in the part, in a single-quoted value and in text
    const char* value;       // as read into the value
    const char* text;        // as read into the text
    uint64_t control_bytes;  // what writing both again adds: each control becomes U+FFFD
  };
  const Mark marks[] = {{"&amp;", "&", "&", 0},  {"\t", " ", "\t", 0},  {">", ">", ">", 0},
                        {"\x01", "\x01", "\x01", 4}, {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9", 0},
                        {"\"", "\"", "\"", 0},  {"x", "x", "x", 0}};
  for (const std::string pad : {"0123456789abcdefghijklmn", "0123"}) {
    for (const Mark& m : marks) {
      for (std::size_t at = 0; at <= pad.size(); ++at) {
        const std::string before = pad.substr(0, at), after = pad.substr(at);
        const std::string xml = "<a v='" + before + m.raw + after + "'>" + before + m.raw + after + "</a>";
        ParseLimits limits;
        ParseBudget budget(limits);
        auto r = xml_parse_part(xml, kReaderPart, budget);
        ASSERT_TRUE(r.ok()) << xml << ": " << r.error().message();
        EXPECT_EQ(r->attribute("v"), before + m.value + after) << xml;
        EXPECT_EQ(r->text(), before + m.text + after) << xml;
        EXPECT_EQ(budget.rewritten_text_bytes, 2 + m.control_bytes) << xml;  // 2: the line end after the declaration
        // The part as the serializer writes it grows by what the reading counted.
        const uint64_t again = xml_serialize_part(*r).size();
        EXPECT_EQ(budget.rewritten_bytes, again > xml.size() ? again - xml.size() : 0) << xml;
      }
    }
  }
}

// What the reader counts of a part written again is what the serializer writes, for trees whose
// writing differs from their reading: references, non-ASCII text and a non-character, carriage
// returns, controls reached through references, CDATA, an element written with an empty tag.
TEST(Reader, CountsWhatWritingAPartAddsAsTheSerializerWritesIt) {
  const char* parts[] = {
      "<a>x</a>",
      "<a></a>",
      "<a x='&#x1;&#9;&#xD;' y='&lt;&quot;'/>",
      "<a>\xC3\xA9\xEF\xBF\xBE\xF0\x9F\x98\x80 long enough text here</a>",
      "<a>line\r\nnext\rend &#xD; &#x1F600;</a>",
      "<a><![CDATA[<b>&amp;</b> and ]]]]><![CDATA[>]]></a>",
      "<?xml version='1.0' encoding='windows-1252'?><a v='\x80\xE9'>\x93quoted\x94</a>",
      "<a xmlns:p='urn:p'><p:b q=\"it's\" r='say \"hi\"'>text with > and ]]></p:b><c/><d></d></a>",
  };
  for (const char* part : parts) {
    ParseLimits limits;
    ParseBudget budget(limits);
    auto r = xml_parse_part(part, kReaderPart, budget);
    ASSERT_TRUE(r.ok()) << part << ": " << r.error().message();
    const uint64_t written = xml_serialize_part(*r).size();
    EXPECT_EQ(written, kXmlPartDeclaration.size() + xml_written_counts(*r).bytes) << part;
    const std::string_view bytes(part);
    EXPECT_EQ(budget.rewritten_bytes, written > bytes.size() ? written - bytes.size() : 0) << part;
  }
}

// Every element at `depth` of `part` read from the part's own events, as the element reader reads
// them, against each element's bytes read alone by the reader under the part's limits less that
// depth: the same tree and text bytes, or a fault on both roads. The elements' events are counted
// as the part's reading counts them, the end of input of each reading alone included.
struct FedElements {
  bool ok = true;
  std::vector<XmlElement> elements;
  uint64_t text_bytes = 0;
};

FedElements fed_elements(std::string_view part, std::size_t depth, const ParseLimits& limits) {
  FedElements out;
  XmlElementReader reader(part, kReaderPart, limits);
  XmlTokenizer tokenizer(part, 0);
  XmlEvent ev;
  std::size_t open = 0;
  while (tokenizer.next(ev) && ev.kind != XmlEventKind::EndOfInput) {
    const bool starts = ev.kind == XmlEventKind::StartTag || ev.kind == XmlEventKind::EmptyTag;
    if (starts && open == depth) {
      reader.begin(depth, out.text_bytes);
      bool ok = reader.add(ev);
      while (ok && !reader.complete()) ok = tokenizer.next(ev) && reader.add(ev);
      if (!ok) {
        out.ok = false;
        return out;
      }
      out.elements.push_back(reader.take(out.text_bytes));
      continue;
    }
    if (ev.kind == XmlEventKind::StartTag) ++open;
    if (ev.kind == XmlEventKind::EndTag) --open;
  }
  return out;
}

FedElements alone_elements(std::string_view part, std::size_t depth, const ParseLimits& limits) {
  FedElements out;
  ParseLimits own = limits;
  own.max_xml_depth -= depth;
  XmlTokenizer tokenizer(part, 0);
  XmlEvent ev;
  std::size_t open = 0;
  std::size_t at = 0;
  while (tokenizer.next(ev) && ev.kind != XmlEventKind::EndOfInput) {
    const bool starts = ev.kind == XmlEventKind::StartTag || ev.kind == XmlEventKind::EmptyTag;
    if (starts && open == depth) {
      std::size_t inner = ev.kind == XmlEventKind::StartTag ? 1 : 0;
      while (inner > 0 && tokenizer.next(ev)) {
        if (ev.kind == XmlEventKind::StartTag) ++inner;
        if (ev.kind == XmlEventKind::EndTag) --inner;
      }
      ParseBudget budget(own);
      budget.xml_text_bytes = out.text_bytes;
      auto element = xml_parse_part(part.substr(at, ev.end - at), kReaderPart, budget);
      if (!element) {
        out.ok = false;
        return out;
      }
      out.elements.push_back(std::move(*element));
      out.text_bytes = budget.xml_text_bytes;
    } else {
      if (ev.kind == XmlEventKind::StartTag) ++open;
      if (ev.kind == XmlEventKind::EndTag) --open;
    }
    at = tokenizer.position();
  }
  return out;
}

TEST(Reader, ElementsFedFromTheirPartsEventsReadAsTheirBytesAlone) {
  const std::string part =
      "<r xmlns:a=\"urn:a\"><b><a:p z='1' a=\"&#x9;x\"><a:r><a:rPr lang=\"fr-FR\"/>"
      "<a:t>caf\xC3\xA9 R&amp;D &#233;\r\n<![CDATA[<x>]]></a:t></a:r><!-- c --><?pi d?></a:p>"
      "<a:p/>\n<a:p><a:br/><a:r><a:t>a>b</a:t></a:r></a:p></b></r>";
  for (std::size_t depth : {1u, 2u, 3u}) {
    SCOPED_TRACE(depth);
    const FedElements fed = fed_elements(part, depth, {});
    const FedElements alone = alone_elements(part, depth, {});
    ASSERT_TRUE(fed.ok);
    ASSERT_TRUE(alone.ok);
    EXPECT_FALSE(fed.elements.empty());
    EXPECT_EQ(fed.elements, alone.elements);
    EXPECT_EQ(fed.text_bytes, alone.text_bytes);
  }
  // Limits met inside an element: the depth below it, its attributes, the text bytes so far.
  struct Case {
    const char* name;
    uint64_t ParseLimits::*member;
    uint64_t value;
  };
  for (const Case& c : {Case{"depth", &ParseLimits::max_xml_depth, 4}, Case{"depth", &ParseLimits::max_xml_depth, 5},
                        Case{"attributes", &ParseLimits::max_attributes_per_element, 1},
                        Case{"attributes", &ParseLimits::max_attributes_per_element, 2},
                        Case{"text", &ParseLimits::max_xml_text_bytes, 20}, Case{"text", &ParseLimits::max_xml_text_bytes, 200}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
    ParseLimits limits;
    limits.*c.member = c.value;
    const FedElements fed = fed_elements(part, 2, limits);
    const FedElements alone = alone_elements(part, 2, limits);
    EXPECT_EQ(fed.ok, alone.ok);
    if (fed.ok && alone.ok) {
      EXPECT_EQ(fed.elements, alone.elements);
    }
  }
  // What the reader refuses inside an element it refuses fed.
  for (const char* inner : {"<a:p><!DOCTYPE x></a:p>", "<a:p>&unknown;</a:p>", "<a:p a='1' a='2'/>", "<a:p>&#1;</a:p>"}) {
    SCOPED_TRACE(inner);
    const std::string bad = std::string("<r><b>") + inner + "</b></r>";
    EXPECT_FALSE(fed_elements(bad, 2, {}).ok);
    EXPECT_FALSE(alone_elements(bad, 2, {}).ok);
  }
}

TEST(Reader, ErrorDisplaysPartOffsetAndDetail) {
  auto r = parse("<a/><b/>");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "malformed XML in ppt/slides/slide1.xml at byte 0: multiple root elements");
}

TEST(Reader, PartsReadInARowGiveWhatEachGivesAlone) {
  // The reader keeps its working lists and the names it met from one part to the next on a
  // thread. A part read after others, some of them failing half-way with elements open, must
  // give the tree, budget and errors it gives read first on a thread of its own.
  std::string attributes;
  for (int i = 0; i < 40; ++i) attributes += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  const std::string wide = "<r" + attributes + "><x><y><z>deep</z></y></x></r>";
  const std::vector<std::string> parts = {
      wide,
      "<a:p><a:r><a:t>unclosed</a:t>",
      "<p:sp><p:nvSpPr><p:cNvPr id='1' name='One'/></p:nvSpPr><a:t>text</a:t></p:sp>",
      "<r" + attributes + " a0='again'/>",
      "<q><p:cNvPr name='1' id='2'/><p:cNvPr/></q>",
      wide,
  };
  const auto outcome = [](const std::string& xml) {
    ParseLimits limits;
    ParseBudget budget(limits);
    auto r = xml_parse_part(xml, kReaderPart, budget);
    std::string out = r ? r->to_bytes() : r.error().message();
    return out + " events " + std::to_string(budget.xml_events) + " text " +
           std::to_string(budget.xml_text_bytes) + " rewritten " + std::to_string(budget.rewritten_bytes);
  };
  std::vector<std::string> in_a_row;
  for (const std::string& xml : parts) in_a_row.push_back(outcome(xml));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string alone;
    std::thread([&] { alone = outcome(parts[i]); }).join();
    EXPECT_EQ(in_a_row[i], alone) << "part " << i;
  }
  EXPECT_NE(in_a_row[1].find("unclosed element"), std::string::npos) << in_a_row[1];
  EXPECT_NE(in_a_row[3].find("duplicate attribute a0"), std::string::npos) << in_a_row[3];
}

}  // namespace
}  // namespace qp::xml
