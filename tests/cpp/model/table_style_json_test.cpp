/*
 * Covers the JSON form of table styles from the outside in: the style with its optional parts, a
 * part with its text and cell settings, a single cell border with its type tag, and the list that
 * holds the styles. Values must write the exact text and read back equal, from the object form and
 * in places from the array form. The recurring question is which members may be absent, null or
 * empty, and whether that difference survives.
 */
#include "model/json/table_style_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"

namespace qp::model {
namespace {

using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;

struct TableStyleCase {
  const char* text;
  const char* message;
};

// A part with nothing set still writes its text, cell and borders objects, each without members.
// This is what makes a present empty part visible in the text.
constexpr const char* kEmptyPart = R"({"text":{},"cell":{"borders":{}}})";

TEST(TableStyleJson, StyleWritesOnlyItsPresentParts) {
  // styleId is the one required member. The other eight are optional and are left out of the text,
  // and the array form may end right after the first element.
  const TableStyle id_only{"{ID}", {}, {}, {}, {}, {}, {}, {}, {}};
  expect_written(id_only, R"({"styleId":"{ID}"})");
  EXPECT_EQ(read_both<TableStyle>(R"({"styleId":"{ID}"})"), id_only);
  EXPECT_EQ(read_both<TableStyle>(R"(["{ID}"])"), id_only);
  // The other form: every part key written, null where absent.
  EXPECT_EQ(read_both<TableStyle>(
                R"({"styleId":"{ID}","styleName":null,"wholeTable":null,"band1Row":null,)"
                R"("band2Row":null,"firstRow":null,"lastRow":null,"firstColumn":null,"lastColumn":null})"),
            id_only);

  TableStyle s = id_only;
  s.styleName = "Medium Style 2";
  s.band2Row = TableStylePart{};
  s.lastColumn = TableStylePart{};
  // The expected text puts the parts in declaration order, and an empty part appears under its key
  // while the unset ones between do not.
  const std::string text = std::string(R"({"styleId":"{ID}","styleName":"Medium Style 2","band2Row":)") +
                           kEmptyPart + R"(,"lastColumn":)" + kEmptyPart + "}";
  expect_written(s, text);
  EXPECT_EQ(read_both<TableStyle>(text), s);
  // A present empty part is not an absent one.
  EXPECT_NE(read_both<TableStyle>(text), id_only);
  EXPECT_EQ(read_both<TableStylePart>("{}"), TableStylePart{});
  EXPECT_EQ(read_both<TableStylePart>("[]"), TableStylePart{});
}

TEST(TableStyleJson, PartMembersKeepFalseAndTheThreeBorderStates) {
  TableStylePart p;
  p.text.bold = false;
  p.text.color = ColorValue{};
  p.text.color->themeColor = "dk1";
  p.cell.fill = ShapeFill{FillType::Solid, ColorValue{}, {}};
  ShapeOutline line;
  line.width = 12700.0;
  // The three states are a border left unset, such as top, which is omitted; one that is
  // explicitly none; and one that is a line. A line without any outline members still writes its
  // tag, as insideVertical shows. The text lists left before right although they are set the other
  // way round.
  p.cell.borders.right = TableCellBorder{TableCellBorder::None{}};
  p.cell.borders.left = TableCellBorder{line};
  p.cell.borders.insideVertical = TableCellBorder{ShapeOutline{}};
  const char* text =
      R"({"text":{"bold":false,"color":{"themeColor":"dk1"}},)"
      R"("cell":{"fill":{"type":"solid","color":{}},"borders":{"left":{"type":"line","width":12700.0},)"
      R"("right":{"type":"none"},"insideVertical":{"type":"line"}}}})";
  expect_written(p, text);
  EXPECT_EQ(read_both<TableStylePart>(text), p);
  EXPECT_EQ(read_both<TableTextStyle>(R"({"bold":null})"), TableTextStyle{});
}

TEST(TableStyleJson, BorderTagMayStandAnywhere) {
  ShapeOutline line;
  line.width = 9525.0;
  EXPECT_EQ(read_both<TableCellBorder>(R"({"width":9525,"type":"line"})"), TableCellBorder{line});
  // In the array form the tag has to come first and is followed by the eight outline elements, of
  // which just the width is set.
  EXPECT_EQ(read_both<TableCellBorder>(R"(["line",9525,null,null,null,null,null,null,null])"), TableCellBorder{line});
  const TableCellBorder none{TableCellBorder::None{}};
  // For none, further members of an object are skipped, so the width is lost on reading.
  EXPECT_EQ(read_both<TableCellBorder>(R"({"type":"none","width":12700})"), none);
  EXPECT_EQ(read_both<TableCellBorder>(R"(["none"])"), none);
  expect_written(none, R"({"type":"none"})");
  EXPECT_EQ(read_both<TableCellBorders>(R"({"top":null})"), TableCellBorders{});
}

TEST(TableStyleJson, RefusesBadTagsNullRecordsAndMissingIds) {
  // The tag must be a known name given as a string: neither its index nor a bare "none" without an
  // object is accepted. A repeated tag is refused even if both values agree.
  const std::vector<TableStyleCase> borders = {
      {R"({"type":"dotted"})", "unknown variant `dotted`, expected `none` or `line`"},
      {R"({"width":1})", "missing field `type`"},
      {R"([])", "missing field `type`"},
      {R"({"type":"none","type":"none"})", "duplicate field `type`"},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"("none")", "invalid type: string \"none\", expected internally tagged enum TableCellBorder"},
  };
  for (const auto& c : borders) expect_refused<TableCellBorder>(c.text, c.message);
  // Unlike the object form, the array form allows nothing after none. The length counts the
  // elements after the tag, here 1 where 0 are expected.
  EXPECT_EQ(text_error<TableCellBorder>(R"(["none",1])"),
            "invalid length 1, expected 0 elements in sequence");

  // A whole part may be null, but text and cell inside it, and borders inside cell, may only be
  // left out. Their null is refused with the name of the record expected there.
  const std::vector<TableStyleCase> styles = {
      {R"({"styleName":"x"})", "missing field `styleId`"},
      {R"({"styleId":null})", "invalid type: null, expected a string"},
      {R"([])", "invalid length 0, expected struct TableStyle with 9 elements"},
      {R"({"styleId":"s","wholeTable":"x"})", "invalid type: string \"x\", expected struct TableStylePart"},
      {R"({"styleId":"s","wholeTable":{"text":null}})", "invalid type: null, expected struct TableTextStyle"},
      {R"({"styleId":"s","wholeTable":{"cell":null}})", "invalid type: null, expected struct TableCellStyle"},
      {R"({"styleId":"s","wholeTable":{"cell":{"borders":null}}})",
       "invalid type: null, expected struct TableCellBorders"},
      {R"({"styleId":"s","band1Row":{"cell":{},"cell":{}}})", "duplicate field `cell`"},
  };
  for (const auto& c : styles) expect_refused<TableStyle>(c.text, c.message);

  // styles may be missing but not null, and a second defaultStyleId is refused even with the same
  // value.
  const std::vector<TableStyleCase> lists = {
      {R"({"styles":null})", "invalid type: null, expected a sequence"},
      {R"("x")", "invalid type: string \"x\", expected struct TableStyleList"},
      {R"({"defaultStyleId":"a","defaultStyleId":"a"})", "duplicate field `defaultStyleId`"},
  };
  for (const auto& c : lists) expect_refused<TableStyleList>(c.text, c.message);
}

TEST(TableStyleJson, ListWritesOnlyWhatItHolds) {
  // Neither member of the list is required, so an empty list is written as an empty object.
  expect_written(TableStyleList{}, "{}");
  EXPECT_EQ(read_both<TableStyleList>("[]"), TableStyleList{});
  const TableStyleList id_only{"{D}", {}};
  expect_written(id_only, R"({"defaultStyleId":"{D}"})");
  EXPECT_EQ(read_both<TableStyleList>(R"(["{D}"])"), id_only);
  // An explicit empty styles array equals a missing one, so it is not written back.
  EXPECT_EQ(read_both<TableStyleList>(R"({"defaultStyleId":"{D}","styles":[]})"), id_only);
  const TableStyleList both{"{D}", {TableStyle{"{D}", {}, {}, {}, {}, {}, {}, {}, {}}}};
  expect_written(both, R"({"defaultStyleId":"{D}","styles":[{"styleId":"{D}"}]})");
}

}  // namespace
}  // namespace qp::model
