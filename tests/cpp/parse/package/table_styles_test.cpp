/*
 * Checks the reader for table style markup and the table styles that ship with the program. The
 * first tests feed fragments to the boolean, list and style parsers and look at which values are
 * set, explicitly none, or left unset. The later ones look at the built-in list, directly and
 * through its lookup by id. The last test ties the two halves together by parsing the same three
 * styles from markup and requiring equality with the built-in values, so a change to either side
 * alone makes it fail.
 */
#include "parse/package/table_styles.h"

#include <gtest/gtest.h>

#include <string>

#include "parse/xml_fragment.h"
#include "style/builtin_table_styles.h"

namespace qp::parse {
namespace {

using testing::fragment;

// The result has three states, because a style may leave a property open. Only the six exact
// lower-case words and digits give a value; unknown text, empty text, "True" and a missing
// attribute all give nullopt, not false.
TEST(TableStyles, OptionalBooleans) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<bool> value;
  } cases[] = {{"on", true},     {"1", true},           {"true", true},  {"off", false},
               {"0", false},     {"false", false},      {"yes", std::nullopt}, {"", std::nullopt},
               {"True", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_optional_bool(c.text), c.value) << c.text.value_or("<none>");
}

TEST(TableStyles, ListAndStyleAttributes) {
  auto list = parse_table_style_list(fragment(R"(<a:tblStyleLst def="{D}">
      <a:tblStyle styleId="{A}" styleName="Alpha"/><a:other/><a:tblStyle/></a:tblStyleLst>)"));
  EXPECT_EQ(list.defaultStyleId, "{D}");
  // The unknown a:other element is skipped, but a tblStyle without attributes still makes an
  // entry. Its id becomes an empty string, while its name stays unset, so a missing name can be
  // told from an empty one.
  ASSERT_EQ(list.styles.size(), 2u);
  EXPECT_EQ(list.styles[0].styleId, "{A}");
  EXPECT_EQ(list.styles[0].styleName, "Alpha");
  EXPECT_EQ(list.styles[1].styleId, "");
  EXPECT_FALSE(list.styles[1].styleName.has_value());
  EXPECT_FALSE(parse_table_style_list(fragment("<a:tblStyleLst/>")).defaultStyleId.has_value());
}

TEST(TableStyles, PartsTextCellAndBorders) {
  // The markup mixes usable elements with ones the reader must pass over. Column bands come before
  // wholeTbl, a colour sits inside fontRef ahead of the real one, a pattern fill stands before the
  // solid fill, a fillRef follows the fill, and a second wholeTbl contradicts the first. The
  // checks below show which of each pair wins.
  auto style = parse_table_style(fragment(R"(<a:tblStyle styleId="s">
      <a:band1V><a:tcStyle><a:fill><a:noFill/></a:fill></a:tcStyle></a:band1V>
      <a:wholeTbl>
        <a:tcTxStyle b="on" i="yes"><a:fontRef idx="minor"><a:schemeClr val="accent2"/></a:fontRef>
          <a:schemeClr val="dk1"/></a:tcTxStyle>
        <a:tcStyle><a:tcBdr><a:left><a:ln w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln></a:left>
          <a:right><a:ln><a:noFill/></a:ln></a:right><a:top/></a:tcBdr>
          <a:fill><a:pattFill/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:fill>
          <a:fillRef idx="2"/></a:tcStyle>
      </a:wholeTbl>
      <a:wholeTbl><a:tcTxStyle b="off"/></a:wholeTbl>
      <a:firstRow><a:tcTxStyle><a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></a:tcTxStyle>
        <a:tcStyle/></a:firstRow>
    </a:tblStyle>)"));
  ASSERT_TRUE(style.wholeTable.has_value());
  const model::TableStylePart& whole = *style.wholeTable;
  // The first wholeTbl is the one that counts: the later one says b="off" and would make this
  // false. The value i="yes" is not a recognised boolean, so italic stays unset.
  EXPECT_EQ(whole.text.bold, true);
  EXPECT_FALSE(whole.text.italic.has_value());
  ASSERT_TRUE(whole.text.color.has_value());
  // The colour is the direct child of tcTxStyle. The accent2 inside fontRef is not used, even
  // though it comes first in the markup.
  EXPECT_EQ(whole.text.color->themeColor, "dk1");
  ASSERT_TRUE(whole.cell.fill.has_value());
  // The pattern fill ahead of it is passed over, and the fillRef after it does not replace the
  // solid fill.
  EXPECT_EQ(whole.cell.fill->type.text(), "solid");
  // Borders have three states. Left has a line, right has an a:ln with noFill and is explicitly
  // none, and top has no a:ln at all and is unset, just like the inside border that the markup
  // never mentions.
  ASSERT_TRUE(whole.cell.borders.left.has_value());
  EXPECT_NE(whole.cell.borders.left->line(), nullptr);
  ASSERT_TRUE(whole.cell.borders.right.has_value());
  EXPECT_TRUE(whole.cell.borders.right->is_none());
  EXPECT_FALSE(whole.cell.borders.top.has_value());
  EXPECT_FALSE(whole.cell.borders.insideHorizontal.has_value());

  ASSERT_TRUE(style.firstRow.has_value());
  EXPECT_FALSE(style.firstRow->text.color.has_value());  // only inside fontRef
  EXPECT_FALSE(style.firstRow->cell.fill.has_value());
  // An empty tcStyle leaves the cell at its defaults, while firstRow itself is still present.
  EXPECT_EQ(style.firstRow->cell.borders, model::TableCellBorders{});
  // The band1V in the markup must not be taken for a row band.
  EXPECT_FALSE(style.band1Row.has_value());
  EXPECT_FALSE(style.lastColumn.has_value());
}

TEST(TableStyles, ColumnBandsNeverReachTheModel) {
  auto style = parse_table_style(fragment(
      R"(<a:tblStyle styleId="s"><a:band1V><a:tcStyle/></a:band1V><a:band2V/></a:tblStyle>)"));
  // Comparing with a style that has only its id set covers every member that equality covers, so
  // column band data stored anywhere among them would make this fail.
  model::TableStyle expected;
  expected.styleId = "s";
  EXPECT_EQ(style, expected);
}

TEST(BuiltinTableStyles, ThreeStylesBuiltOnce) {
  const model::TableStyleList& list = style::builtin_table_styles();
  // Equal addresses show that both calls return the same object and that the list is not built
  // anew.
  EXPECT_EQ(&list, &style::builtin_table_styles());
  EXPECT_FALSE(list.defaultStyleId.has_value());
  ASSERT_EQ(list.styles.size(), 3u);

  const model::TableStyle* medium = style::builtin_table_style_lookup("{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}");
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(medium->styleName, "Medium Style 2 - Accent 1");
  // The loop goes over pointers to the optional members, so the parts are not copied. All seven
  // must be present in this style.
  for (const auto* part : {&medium->wholeTable, &medium->band1Row, &medium->band2Row, &medium->firstRow,
                           &medium->lastRow, &medium->firstColumn, &medium->lastColumn}) {
    EXPECT_TRUE(part->has_value());
  }
  // The second row band is present but holds nothing. That is different from an absent part, and
  // the markup further down has the same empty band2H element.
  EXPECT_EQ(*medium->band2Row, model::TableStylePart{});
  EXPECT_EQ(medium->band1Row->cell.borders, model::TableCellBorders{});
  EXPECT_EQ(medium->wholeTable->text.color->themeColor, "dk1");
  ASSERT_TRUE(medium->wholeTable->cell.borders.insideVertical.has_value());
  const model::ShapeOutline* line = medium->wholeTable->cell.borders.insideVertical->line();
  ASSERT_NE(line, nullptr);
  // Widths are in EMU, with 12700 to the point, so the inner vertical line is one point wide.
  EXPECT_EQ(line->width, 12700);
  EXPECT_EQ(medium->firstRow->text.bold, true);
  // The header row sets only its bottom border and leaves the top unset.
  EXPECT_TRUE(medium->firstRow->cell.borders.bottom.has_value());
  EXPECT_FALSE(medium->firstRow->cell.borders.top.has_value());

  const model::TableStyle* no_grid = style::builtin_table_style_lookup("{2D5ABB26-0587-4C30-8999-92F81FD0307C}");
  ASSERT_NE(no_grid, nullptr);
  EXPECT_EQ(no_grid->wholeTable->cell.fill->type.text(), "none");
  // The style without a grid states its borders as none instead of leaving them unset, and the
  // same goes for its fill. It defines the whole table only, so firstRow is absent.
  EXPECT_TRUE(no_grid->wholeTable->cell.borders.left->is_none());
  EXPECT_FALSE(no_grid->firstRow.has_value());

  const model::TableStyle* grid = style::builtin_table_style_lookup("{5940675A-B579-460E-94D1-54222C63F5DA}");
  ASSERT_NE(grid, nullptr);
  // The markup name tx1 is stored as "text1", whereas dk1 in the style above keeps its short name.
  EXPECT_EQ(grid->wholeTable->text.color->themeColor, "text1");
  EXPECT_NE(grid->wholeTable->cell.borders.top->line(), nullptr);

  // The lookup is case-sensitive: the same id in lower case finds nothing and gives a null
  // pointer, so callers have to check the result.
  EXPECT_EQ(style::builtin_table_style_lookup("{5c22544a-7ee6-4342-b048-85bdc9fd1c3a}"), nullptr);
}

// The three styles as a deck would define them: the built-in values must be exactly what the
// reader makes of this markup, member by member.
constexpr std::string_view kBuiltinStylesMarkup = R"(<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">
<a:tblStyle styleId="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}" styleName="Medium Style 2 - Accent 1">
<a:wholeTbl>
<a:tcTxStyle><a:fontRef idx="minor"><a:prstClr val="black"/></a:fontRef><a:schemeClr val="dk1"/></a:tcTxStyle>
<a:tcStyle><a:tcBdr>
<a:left><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:left>
<a:right><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:right>
<a:top><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:top>
<a:bottom><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:bottom>
<a:insideH><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:insideH>
<a:insideV><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:insideV>
</a:tcBdr><a:fill><a:solidFill><a:schemeClr val="accent1"><a:tint val="20000"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle>
</a:wholeTbl>
<a:band1H><a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val="accent1"><a:tint val="40000"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle></a:band1H>
<a:band2H><a:tcStyle><a:tcBdr/></a:tcStyle></a:band2H>
<a:band1V><a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val="accent1"><a:tint val="40000"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle></a:band1V>
<a:band2V><a:tcStyle><a:tcBdr/></a:tcStyle></a:band2V>
<a:lastCol><a:tcTxStyle b="on"><a:fontRef idx="minor"><a:prstClr val="black"/></a:fontRef><a:schemeClr val="lt1"/></a:tcTxStyle><a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:lastCol>
<a:firstCol><a:tcTxStyle b="on"><a:fontRef idx="minor"><a:prstClr val="black"/></a:fontRef><a:schemeClr val="lt1"/></a:tcTxStyle><a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:firstCol>
<a:lastRow><a:tcTxStyle b="on"><a:fontRef idx="minor"><a:prstClr val="black"/></a:fontRef><a:schemeClr val="lt1"/></a:tcTxStyle><a:tcStyle><a:tcBdr><a:top><a:ln w="38100" cmpd="sng"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:top></a:tcBdr><a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:lastRow>
<a:firstRow><a:tcTxStyle b="on"><a:fontRef idx="minor"><a:prstClr val="black"/></a:fontRef><a:schemeClr val="lt1"/></a:tcTxStyle><a:tcStyle><a:tcBdr><a:bottom><a:ln w="38100" cmpd="sng"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:bottom></a:tcBdr><a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:firstRow>
</a:tblStyle>
<a:tblStyle styleId="{2D5ABB26-0587-4C30-8999-92F81FD0307C}" styleName="No Style, No Grid">
<a:wholeTbl>
<a:tcTxStyle><a:fontRef idx="minor"><a:scrgbClr r="0" g="0" b="0"/></a:fontRef><a:schemeClr val="tx1"/></a:tcTxStyle>
<a:tcStyle><a:tcBdr>
<a:left><a:ln><a:noFill/></a:ln></a:left>
<a:right><a:ln><a:noFill/></a:ln></a:right>
<a:top><a:ln><a:noFill/></a:ln></a:top>
<a:bottom><a:ln><a:noFill/></a:ln></a:bottom>
<a:insideH><a:ln><a:noFill/></a:ln></a:insideH>
<a:insideV><a:ln><a:noFill/></a:ln></a:insideV>
</a:tcBdr><a:fill><a:noFill/></a:fill></a:tcStyle>
</a:wholeTbl>
</a:tblStyle>
<a:tblStyle styleId="{5940675A-B579-460E-94D1-54222C63F5DA}" styleName="No Style, Table Grid">
<a:wholeTbl>
<a:tcTxStyle><a:fontRef idx="minor"><a:scrgbClr r="0" g="0" b="0"/></a:fontRef><a:schemeClr val="tx1"/></a:tcTxStyle>
<a:tcStyle><a:tcBdr>
<a:left><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:ln></a:left>
<a:right><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:ln></a:right>
<a:top><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:ln></a:top>
<a:bottom><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:ln></a:bottom>
<a:insideH><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:ln></a:insideH>
<a:insideV><a:ln w="12700" cmpd="sng"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:ln></a:insideV>
</a:tcBdr><a:fill><a:noFill/></a:fill></a:tcStyle>
</a:wholeTbl>
</a:tblStyle>
</a:tblStyleLst>
)";

// The order of the styles matters, since the two lists are compared index by index. The markup
// also contains the band1V and band2V parts of the first style, which the reader drops, so the
// built-in style must not have them either.
TEST(BuiltinTableStyles, EqualWhatTheReaderMakesOfTheirMarkup) {
  const model::TableStyleList parsed = parse_table_style_list(fragment(kBuiltinStylesMarkup));
  const model::TableStyleList& built = style::builtin_table_styles();
  // Must be an ASSERT: with fewer built-in styles than parsed ones, the loop would index past the
  // end of built.styles.
  ASSERT_EQ(parsed.styles.size(), built.styles.size());
  for (size_t i = 0; i < parsed.styles.size(); ++i) {
    const model::TableStyle& a = parsed.styles[i];
    const model::TableStyle& b = built.styles[i];
    EXPECT_EQ(a.styleId, b.styleId);
    // These checks are covered again by the full comparison at the end. They are here so that a
    // failure points to the part that differs and prints the style id.
    EXPECT_EQ(a.wholeTable, b.wholeTable) << a.styleId;
    EXPECT_EQ(a.band1Row, b.band1Row) << a.styleId;
    EXPECT_EQ(a.band2Row, b.band2Row) << a.styleId;
    EXPECT_EQ(a.firstRow, b.firstRow) << a.styleId;
    EXPECT_EQ(a.lastRow, b.lastRow) << a.styleId;
    EXPECT_EQ(a.firstColumn, b.firstColumn) << a.styleId;
    EXPECT_EQ(a.lastColumn, b.lastColumn) << a.styleId;
  }
  // Catches what the loop leaves out, such as the style names and the default style id of the
  // list.
  EXPECT_EQ(parsed, built);
}

}  // namespace
}  // namespace qp::parse
