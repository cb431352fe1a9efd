/*
 * Supplies table styles from a document compiled into the program. The first call to
 * builtin_table_styles, direct or through builtin_table_style_lookup, runs parse_builtin on
 * kDocument and keeps the list in a local static. Later calls share that list, so pointers into it
 * stay valid until statics are destroyed at exit.
 */
#include "parse/package/builtin_table_styles.h"

#include "parse/package/table_styles.h"
#include "xml/limits.h"
#include "xml/reader.h"

namespace qp::parse {
namespace {

// The raw literal holds the XML with its quotes unescaped; a closing parenthesis directly followed
// by a double quote would end it early. Line widths are in EMU, 12700 to a point: the ordinary
// borders are 1 point, and the 38100 below the first row and above the last is 3 points. Tints are
// in thousandths of a percent, so 20000 is 20% for the whole table and 40000 is 40% for the first
// bands. The second bands carry an empty tcBdr and no fill, so they set nothing themselves.
constexpr std::string_view kDocument = R"(<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">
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

// The element tree lives only until this returns; the style list built from it is what remains.
model::TableStyleList parse_builtin() {
  const xml::ParseLimits limits;
  // This budget is separate and uses the default limits, so the parse does not draw on the
  // allowance of a package being loaded. An enlarged kDocument still has to fit within those
  // defaults.
  xml::ParseBudget budget(limits);
  auto root = xml::xml_parse_part(kDocument, "builtin/tableStyles.xml", budget);
  // A failed parse is not reported. The static then keeps the empty list, so each lookup returns
  // null for the rest of the process without a retry; a slip made while editing kDocument shows up
  // this way.
  if (!root) return {};
  return parse_table_style_list(*root);
}

}  // namespace

// The view refers to static storage and so stays valid for the whole process. Calling this does
// not start the parse.
std::string_view builtin_table_styles_document() { return kDocument; }

const model::TableStyleList& builtin_table_styles() {
  // Created once, behind the language's thread-safe initialisation of local statics.
  static const model::TableStyleList styles = parse_builtin();
  return styles;
}

// Compares whole strings, without trimming or adding braces, so the identifier must have exactly
// the form the parser stored. The result points into the shared list, and the caller must not
// delete it.
const model::TableStyle* builtin_table_style_lookup(std::string_view style_id) {
  for (const model::TableStyle& style : builtin_table_styles().styles) {
    if (style.styleId == style_id) return &style;
  }
  return nullptr;
}

}  // namespace qp::parse
