/*
 * Tests how shape_element_patch applies a ShapePatch to one shape element of presentation markup:
 * transform, fill, outline, geometry and text. Each test builds its patches, lists them in a table
 * of Case rows and hands the table to run_cases, which parses the starting markup, applies the
 * patch and checks the resulting markup or the error. A fill, outline or offset the patch does not
 * set leaves that markup as read. Rows share no fixture and no parsed element, so their order does
 * not matter. Expected strings list attributes alphabetically, whatever their order in the
 * starting markup.
 */
#include <gtest/gtest.h>

#include "save/shape_patch.h"
#include "save_fixture.h"

namespace qp::save {
namespace {

using model::FillType;
using model::ShapeFill;
using model::ShapeOutline;
using testing::canonical;
using testing::fragment;
using testing::markup;
using testing::WriterFixture;

// An offset alone is half a transform. An element that already has an xfrm takes it and keeps its
// ext; one without an xfrm is an error, unless the patch also carries a completion and a current
// size to fill in the extent.
ShapePatch moved(int64_t x, int64_t y) {
  ShapePatch p;
  p.offset = ShapePatch::Point{x, y};
  return p;
}

// The hex digits come back unchanged in the expected markup, as the val of an a:srgbClr inside
// a:solidFill.
ShapeFill solid(const char* rgb) { return ShapeFill{FillType::Solid, testing::rgb(rgb), std::nullopt}; }

// With no transform part, a missing properties element has to be created for the fill's sake
// alone, and a graphic frame, which has no place for one, must refuse the patch.
ShapePatch fill_only() {
  ShapePatch p;
  p.fill = solid("FF0000");
  return p;
}

// The runs stay empty, so text in the expected output can have come only from the source paragraph
// at this index. If that source was already taken, there is nothing to build from and an empty a:p
// results.
SavedParagraph kept_paragraph(uint64_t index) {
  SavedParagraph p;
  p.sourceIndex = index;
  p.changed = false;
  return p;
}

// The index decides how the text is written: without one, or with one past the last source
// paragraph, a new a:p is built; with a valid one, the text is written over that source paragraph.
SavedParagraph text_paragraph(const char* text, std::optional<uint64_t> index = std::nullopt) {
  SavedParagraph p;
  p.sourceIndex = index;
  p.runs = {SavedRun{{}, text}};
  return p;
}

struct Case {
  const char* name;
  // A borrowed pointer: markup assembled in a std::string must stay alive until run_cases returns,
  // which is why the tests keep such strings as named locals.
  const char* before;
  ShapePatch patch;
  const char* after;  // expected markup, or the error message after "could not write ...: "
  // Comes last with a default, so rows that expect markup can leave it out; a row that expects an
  // error must end in true, or its message would be taken for markup.
  bool fails = false;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Built anew for each row, so nothing the writer records in the context during one patch can
    // affect the next.
    WriterFixture fx;
    xml::XmlElement shape = fragment(c.before);
    // Both the call's result and the element go to the check, because a row may expect either an
    // error message or patched markup.
    testing::expect_outcome(shape_element_patch(shape, c.patch, fx.context), shape, c.name, c.after, c.fails);
  }
}

TEST(ShapeElementPatch, Transforms) {
  ShapePatch offset_and_size = moved(1, 2);
  // Offset and size together make a whole transform, so this patch can also create an xfrm where
  // there is none. Several patches below start as copies of it.
  offset_and_size.size = ShapePatch::Extent{30, 40};
  ShapePatch completed = moved(5, 6);
  // The members are rotation in degrees, then horizontal and vertical flip. Rotation is written in
  // 60000ths of a degree: 90 becomes rot="5400000" and 0.5 becomes rot="30000".
  completed.completion = ShapePatch::TransformCompletion{90, true, false};
  // Stands in for the size the patch does not set: the new xfrm gets ext 70 by 80 from here, next
  // to the patched offset 5, 6.
  completed.currentSize = ShapePatch::Extent{70, 80};
  ShapePatch half_degree = offset_and_size;
  half_degree.completion = ShapePatch::TransformCompletion{0.5, false, true};
  ShapePatch tiny = offset_and_size;
  // -0.000001 degrees is -0.06 in file units, which must come out as "0" and not "-0". The
  // attribute is still written because the rotation itself is not zero.
  tiny.completion = ShapePatch::TransformCompletion{-0.000001, false, false};
  ShapePatch sized_only;
  sized_only.size = ShapePatch::Extent{7, 8};
  sized_only.completion = ShapePatch::TransformCompletion{0, false, false};
  // The mirror of currentSize: the row's xfrm has an ext but no off, so resizing it to 7 by 8 also
  // adds an off of 3, 4, placed before the ext.
  sized_only.currentOffset = ShapePatch::Point{3, 4};
  ShapePatch rewrite = moved(1, 1);
  rewrite.completion = ShapePatch::TransformCompletion{0, false, true};
  // Makes the completion apply to an existing xfrm as well. With rotation 0 and a vertical flip,
  // the row's rot="120" and flipH are removed and flipV="1" is added.
  rewrite.rewriteRotation = true;
  ShapePatch no_rewrite = rewrite;
  // The same completion is now ignored on an existing xfrm: rot="120" stays and no flipV appears,
  // although the offset still changes.
  no_rewrite.rewriteRotation = false;
  ShapePatch completion_only;
  // A completion only adds to a transform being written. With neither offset nor size set, not
  // even an empty xfrm may appear, despite the 45 degrees and both flips.
  completion_only.completion = ShapePatch::TransformCompletion{45, true, true};

  run_cases({
      {"a move changes only x and y",
       R"(<p:sp><p:spPr><a:xfrm rot="60000" flipH="1"><a:off x="0" y="0"/><a:ext cx="5" cy="6"/></a:xfrm></p:spPr></p:sp>)",
       moved(100, -200),
       R"(<p:sp><p:spPr><a:xfrm flipH="1" rot="60000"><a:off x="100" y="-200"/><a:ext cx="5" cy="6"/></a:xfrm></p:spPr></p:sp>)"},
      {"half a transform onto a shape without one", R"(<p:sp><p:spPr/></p:sp>)", moved(1, 2),
       "cannot write half a transform onto a shape without one", true},
      {"offset and size create the transform first in spPr",
       R"(<p:sp><p:spPr><a:prstGeom prst="rect"/></p:spPr></p:sp>)", offset_and_size,
       R"(<p:sp><p:spPr><a:xfrm><a:off x="1" y="2"/><a:ext cx="30" cy="40"/></a:xfrm><a:prstGeom prst="rect"/></p:spPr></p:sp>)"},
      {"a completion on a new transform writes rotation and flips, extent from the current size",
       R"(<p:sp><p:spPr/></p:sp>)", completed,
       R"(<p:sp><p:spPr><a:xfrm flipH="1" rot="5400000"><a:off x="5" y="6"/><a:ext cx="70" cy="80"/></a:xfrm></p:spPr></p:sp>)"},
      {"half a degree", R"(<p:sp><p:spPr/></p:sp>)", half_degree,
       R"(<p:sp><p:spPr><a:xfrm flipV="1" rot="30000"><a:off x="1" y="2"/><a:ext cx="30" cy="40"/></a:xfrm></p:spPr></p:sp>)"},
      {"a tiny negative rotation writes 0", R"(<p:sp><p:spPr/></p:sp>)", tiny,
       R"(<p:sp><p:spPr><a:xfrm rot="0"><a:off x="1" y="2"/><a:ext cx="30" cy="40"/></a:xfrm></p:spPr></p:sp>)"},
      {"a resize of a transform without off fills a new off from the current offset",
       R"(<p:sp><p:spPr><a:xfrm><a:ext cx="1" cy="1"/></a:xfrm></p:spPr></p:sp>)", sized_only,
       R"(<p:sp><p:spPr><a:xfrm><a:off x="3" y="4"/><a:ext cx="7" cy="8"/></a:xfrm></p:spPr></p:sp>)"},
      {"rewriting the rotation of an existing transform clears what the deck no longer has",
       R"(<p:sp><p:spPr><a:xfrm rot="120" flipH="1"><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></a:xfrm></p:spPr></p:sp>)",
       rewrite,
       R"(<p:sp><p:spPr><a:xfrm flipV="1"><a:off x="1" y="1"/><a:ext cx="1" cy="1"/></a:xfrm></p:spPr></p:sp>)"},
      {"without rewrite an existing transform keeps its rotation",
       R"(<p:sp><p:spPr><a:xfrm rot="120"><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></a:xfrm></p:spPr></p:sp>)",
       no_rewrite,
       R"(<p:sp><p:spPr><a:xfrm rot="120"><a:off x="1" y="1"/><a:ext cx="1" cy="1"/></a:xfrm></p:spPr></p:sp>)"},
      {"a completion alone does nothing", R"(<p:sp><p:spPr/></p:sp>)", completion_only, R"(<p:sp><p:spPr/></p:sp>)"},
      {"a graphic frame gets p:xfrm after nvGraphicFramePr",
       R"(<p:graphicFrame><p:nvGraphicFramePr/><a:graphic/></p:graphicFrame>)", offset_and_size,
       R"(<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x="1" y="2"/><a:ext cx="30" cy="40"/></p:xfrm><a:graphic/></p:graphicFrame>)"},
      {"a group moves its own transform, child offsets untouched",
       R"(<p:grpSp><p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="9" cy="9"/><a:chOff x="0" y="0"/><a:chExt cx="9" cy="9"/></a:xfrm></p:grpSpPr></p:grpSp>)",
       moved(4, 4),
       R"(<p:grpSp><p:grpSpPr><a:xfrm><a:off x="4" y="4"/><a:ext cx="9" cy="9"/><a:chOff x="0" y="0"/><a:chExt cx="9" cy="9"/></a:xfrm></p:grpSpPr></p:grpSp>)"},
      {"a graphic frame takes no properties element", R"(<p:graphicFrame><p:nvGraphicFramePr/><a:graphic/></p:graphicFrame>)",
       fill_only(), "shape has no properties element", true},
  });
}

TEST(ShapeElementPatch, ElementsWithoutPropertiesAreGivenThemInPlace) {
  // A file's shape element that left out its properties takes them where its schema puts them;
  // a move alone onto it still needs the whole transform.
  ShapePatch offset_and_size = moved(1, 2);
  // The size is what lets the picture and group rows succeed: their new properties element starts
  // without an xfrm, so an offset alone would fail as it does in the last row.
  offset_and_size.size = ShapePatch::Extent{30, 40};
  run_cases({
      {"a shape's after its non-visual properties", R"(<p:sp><p:nvSpPr/><p:txBody/></p:sp>)", fill_only(),
       R"(<p:sp><p:nvSpPr/><p:spPr><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></p:spPr><p:txBody/></p:sp>)"},
      {"a picture's after its fill", R"(<p:pic><p:nvPicPr/><p:blipFill/></p:pic>)", offset_and_size,
       R"(<p:pic><p:nvPicPr/><p:blipFill/><p:spPr><a:xfrm><a:off x="1" y="2"/><a:ext cx="30" cy="40"/></a:xfrm></p:spPr></p:pic>)"},
      {"a group's before its shapes", R"(<p:grpSp><p:nvGrpSpPr/><p:sp/></p:grpSp>)", offset_and_size,
       R"(<p:grpSp><p:nvGrpSpPr/><p:grpSpPr><a:xfrm><a:off x="1" y="2"/><a:ext cx="30" cy="40"/></a:xfrm></p:grpSpPr><p:sp/></p:grpSp>)"},
      {"a move alone", R"(<p:sp><p:nvSpPr/></p:sp>)", moved(1, 1), "cannot write half a transform onto a shape without one", true},
  });
}

TEST(ShapeElementPatch, FillsOutlinesAndAdjustments) {
  ShapePatch fill;
  fill.fill = solid("FF0000");
  ShapePatch picture_fill;
  // Only the type is set, with no picture to write. The patch must report an error, since dropping
  // the old fill and writing nothing would lose it silently.
  picture_fill.fill = ShapeFill{FillType::Picture, std::nullopt, std::nullopt};

  ShapePatch width_only;
  ShapeOutline w;
  // Colour and dash below match the line in the markup, so the width, 12700 to 25400, is the sole
  // difference. That lets the writer edit the existing a:ln and keep cmpd and extLst.
  w.width = 25400;
  w.color = model::ColorValue{};
  w.color->rgb = "000000";
  w.style = "dash";
  width_only.outline = w;
  ShapePatch no_width = width_only;
  // The outline describes the whole line rather than a list of changes, so a missing width means
  // the w attribute goes. std::get would throw if the variant held OutlineRemoval, but here it was
  // copied from an outline.
  std::get<ShapeOutline>(*no_width.outline).width.reset();
  ShapePatch recolour;
  ShapeOutline red = w;
  // Starts from w, so the rewritten line also gets w="25400". Since the colour differs, the a:ln
  // is built again in its old position, and cmpd and extLst are gone from the result.
  red.color->rgb = "FF0000";
  recolour.outline = red;
  ShapePatch new_line;
  ShapeOutline thin;
  thin.width = 100;
  new_line.outline = thin;
  ShapePatch removal;
  // Removal needs its own value because an unset outline already means leaving the line alone; the
  // fill works the same way.
  removal.outline = ShapePatch::OutlineRemoval{};
  ShapePatch fill_removal;
  fill_removal.fill = ShapePatch::FillRemoval{};
  ShapePatch dash_on_pattern;
  ShapeOutline dashed;
  // No colour is set, so the pattern fill already in the a:ln must stay and the dash is added
  // after it.
  dashed.style = "sysDot";
  dash_on_pattern.outline = dashed;

  ShapePatch adjust;
  // Values are scaled by 100000, so 0.25 becomes "val 25000" and 0.5 becomes "val 50000". The
  // std::map sorts its keys, so adj1 is written before adj2 although it is listed second here.
  adjust.adjustValues = std::map<std::string, double>{{"adj2", 0.25}, {"adj1", 0.5}};
  ShapePatch preset;
  // Changing the preset replaces the guide list too: the old guide x belongs to the rect and must
  // not carry over to the roundRect.
  preset.geometry = "roundRect";
  preset.adjustValues = std::map<std::string, double>{{"adj", 0.16667}};

  // The cmpd attribute and the extLst show which path the writer took: they survive an edit of the
  // existing line and vanish when the line is rebuilt.
  const char* line = R"(<a:ln w="12700" cmpd="sng"><a:solidFill><a:srgbClr val="000000"/></a:solidFill>)"
                     R"(<a:prstDash val="dash"/><a:extLst/></a:ln>)";
  std::string with_line = std::string(R"(<p:sp><p:spPr><a:prstGeom prst="rect"/>)") + line + "</p:spPr></p:sp>";
  std::string with_fill = R"(<p:sp><p:spPr><a:xfrm/><a:prstGeom prst="rect"/><a:solidFill><a:srgbClr val="2CB731"/>)"
                          R"(</a:solidFill><a:ln w="1"/><a:extLst/></p:spPr><p:style/></p:sp>)";

  // The fill rows fix three placements: an existing fill is replaced where it stands, even ahead
  // of prstGeom; otherwise the new one goes before the ln; with nothing to precede, it is
  // appended. Removal looks at direct children of spPr, so the solidFill inside an a:ln stays.
  run_cases({
      {"a new fill goes between prstGeom and ln",
       R"(<p:sp><p:spPr><a:prstGeom prst="rect"/><a:ln/><a:extLst/></p:spPr></p:sp>)", fill,
       R"(<p:sp><p:spPr><a:prstGeom prst="rect"/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill><a:ln/><a:extLst/></p:spPr></p:sp>)"},
      {"an existing fill is replaced in place",
       R"(<p:sp><p:spPr><a:xfrm/><a:gradFill/><a:prstGeom prst="rect"/></p:spPr></p:sp>)", fill,
       R"(<p:sp><p:spPr><a:xfrm/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill><a:prstGeom prst="rect"/></p:spPr></p:sp>)"},
      {"a fill appended when nothing follows it", R"(<p:sp><p:spPr><a:xfrm/></p:spPr></p:sp>)", fill,
       R"(<p:sp><p:spPr><a:xfrm/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></p:spPr></p:sp>)"},
      {"a picture fill the patch does not name stays as read",
       R"(<p:pic><p:blipFill><a:blip r:embed="rId2"/></p:blipFill><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1" cy="1"/></a:xfrm><a:grpFill/></p:spPr></p:pic>)",
       moved(3, 3),
       R"(<p:pic><p:blipFill><a:blip r:embed="rId2"/></p:blipFill><p:spPr><a:xfrm><a:off x="3" y="3"/><a:ext cx="1" cy="1"/></a:xfrm><a:grpFill/></p:spPr></p:pic>)"},
      {"removing the fill removes the shape's own fill and nothing beside it", with_fill.c_str(), fill_removal,
       R"(<p:sp><p:spPr><a:xfrm/><a:prstGeom prst="rect"/><a:ln w="1"/><a:extLst/></p:spPr><p:style/></p:sp>)"},
      {"removing the fill removes every fill choice, so none reads back",
       R"(<p:sp><p:spPr><a:pattFill prst="pct5"/><a:gradFill/><a:blipFill/><a:noFill/></p:spPr></p:sp>)",
       fill_removal, R"(<p:sp><p:spPr/></p:sp>)"},
      {"removing the fill of a shape without one changes nothing",
       R"(<p:sp><p:spPr><a:prstGeom prst="rect"/><a:ln><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln></p:spPr></p:sp>)",
       fill_removal,
       R"(<p:sp><p:spPr><a:prstGeom prst="rect"/><a:ln><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln></p:spPr></p:sp>)"},
      {"a fill that cannot be written fails rather than vanishing",
       R"(<p:sp><p:spPr><a:blipFill/></p:spPr></p:sp>)", picture_fill, "unsupported fill type \"picture\"", true},
      {"a width-only change keeps the line and its unknown children", with_line.c_str(), width_only,
       R"(<p:sp><p:spPr><a:prstGeom prst="rect"/><a:ln cmpd="sng" w="25400"><a:solidFill><a:srgbClr val="000000"/></a:solidFill>)"
       R"(<a:prstDash val="dash"/><a:extLst/></a:ln></p:spPr></p:sp>)"},
      {"an outline without width removes w", with_line.c_str(), no_width,
       R"(<p:sp><p:spPr><a:prstGeom prst="rect"/><a:ln cmpd="sng"><a:solidFill><a:srgbClr val="000000"/></a:solidFill>)"
       R"(<a:prstDash val="dash"/><a:extLst/></a:ln></p:spPr></p:sp>)"},
      {"a colour change rewrites the line in place", with_line.c_str(), recolour,
       R"(<p:sp><p:spPr><a:prstGeom prst="rect"/><a:ln w="25400"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)"
       R"(<a:prstDash val="dash"/></a:ln></p:spPr></p:sp>)"},
      {"a new line goes before effects", R"(<p:sp><p:spPr><a:noFill/><a:effectLst/><a:scene3d/></p:spPr></p:sp>)",
       new_line, R"(<p:sp><p:spPr><a:noFill/><a:ln w="100"/><a:effectLst/><a:scene3d/></p:spPr></p:sp>)"},
      {"removing the outline removes the shape's own line", with_line.c_str(), removal,
       R"(<p:sp><p:spPr><a:prstGeom prst="rect"/></p:spPr></p:sp>)"},
      {"a pattern line fill the model cannot express survives a dash change",
       R"(<p:sp><p:spPr><a:ln><a:pattFill prst="pct5"/></a:ln></p:spPr></p:sp>)", dash_on_pattern,
       R"(<p:sp><p:spPr><a:ln><a:pattFill prst="pct5"/><a:prstDash val="sysDot"/></a:ln></p:spPr></p:sp>)"},
      // The patch holds the whole map: a guide it does not name goes, or a reopening would read it.
      {"adjust values update one guide, drop one the map lacks and append another",
       R"(<p:sp><p:spPr><a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj1" fmla="val 1"/><a:gd name="x" fmla="val 9"/></a:avLst></a:prstGeom></p:spPr></p:sp>)",
       adjust,
       R"(<p:sp><p:spPr><a:prstGeom prst="roundRect"><a:avLst><a:gd fmla="val 50000" name="adj1"/>)"
       R"(<a:gd fmla="val 25000" name="adj2"/></a:avLst></a:prstGeom></p:spPr></p:sp>)"},
      {"adjust values create avLst", R"(<p:sp><p:spPr><a:prstGeom prst="rect"><a:extLst/></a:prstGeom></p:spPr></p:sp>)", adjust,
       R"(<p:sp><p:spPr><a:prstGeom prst="rect"><a:avLst><a:gd fmla="val 50000" name="adj1"/><a:gd fmla="val 25000" name="adj2"/></a:avLst><a:extLst/></a:prstGeom></p:spPr></p:sp>)"},
      {"adjustments without preset geometry", R"(<p:sp><p:spPr><a:custGeom/></p:spPr></p:sp>)", adjust,
       "cannot write adjustments onto a shape without preset geometry", true},
      {"a new preset is written with the whole list of its adjust values",
       R"(<p:sp><p:spPr><a:prstGeom prst="rect"><a:avLst><a:gd name="x" fmla="val 9"/></a:avLst></a:prstGeom></p:spPr></p:sp>)",
       preset,
       R"(<p:sp><p:spPr><a:prstGeom prst="roundRect"><a:avLst><a:gd fmla="val 16667" name="adj"/></a:avLst></a:prstGeom></p:spPr></p:sp>)"},
  });
}

TEST(ShapeElementPatch, TextBodies) {
  ShapePatch unchanged_and_new;
  // An empty first member targets the shape's own text body. The list is the complete new content
  // in order: source paragraph 1 comes first, and paragraph 0, which is not named, is dropped.
  unchanged_and_new.textTargets = {SavedTextTarget{std::nullopt, {kept_paragraph(1), text_paragraph("new")}}};
  ShapePatch emptied;
  // The text body must still hold a paragraph, so an empty list yields a single a:p rather than
  // none.
  emptied.textTargets = {SavedTextTarget{std::nullopt, {}}};
  ShapePatch twice;
  // The first entry takes source paragraph 0. The second finds it used and has no runs, so it
  // gives an empty a:p. Index 7 lies beyond the two source paragraphs, so the third is built from
  // its text.
  twice.textTargets = {SavedTextTarget{std::nullopt, {kept_paragraph(0), kept_paragraph(0), text_paragraph("x", 7)}}};
  ShapePatch edited;
  edited.textTargets = {SavedTextTarget{std::nullopt, {text_paragraph("Hello there", 0)}}};
  ShapePatch cell;
  // Row and column, both counted from zero, so this is the first cell of the second row.
  cell.textTargets = {SavedTextTarget{SavedTextTarget::Cell{1, 0}, {text_paragraph("B1")}}};
  ShapePatch missing_row;
  // The table has two rows, so row 5 does not exist. The patch must fail even though there is no
  // text to write.
  missing_row.textTargets = {SavedTextTarget{SavedTextTarget::Cell{5, 0}, {}}};

  // Ordinary string literals make \n a real line break between bodyPr and lstStyle; the expected
  // strings show no whitespace there.
  const char* body = "<p:sp><p:spPr/><p:txBody b=\"1\"><a:bodyPr/>\n<a:lstStyle/><a:p><a:r><a:t>zero</a:t></a:r></a:p>"
                     "<a:p><a:pPr lvl=\"1\"/><a:r><a:rPr lang=\"en\"/><a:t>one</a:t></a:r></a:p></p:txBody></p:sp>";
  // The tblGrid and the extLst are there to upset a plain child count: counting all children,
  // index 1 in the tbl would be the first tr, and index 0 in the second tr would be the extLst.
  const char* table =
      R"(<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tblGrid/>)"
      R"(<a:tr><a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody></a:tc></a:tr>)"
      R"(<a:tr><a:extLst/><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>old</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc></a:tr>)"
      R"(</a:tbl></a:graphicData></a:graphic></p:graphicFrame>)";
  // Unlike a missing properties element, a missing text body is not created: the last row expects
  // an error even for an empty paragraph list.
  run_cases({
      {"an unchanged paragraph is written as read, a new one built", body, unchanged_and_new,
       R"(<p:sp><p:spPr/><p:txBody b="1"><a:bodyPr/><a:lstStyle/><a:p><a:pPr lvl="1"/><a:r><a:rPr lang="en"/><a:t>one</a:t></a:r></a:p>)"
       R"(<a:p><a:r><a:t>new</a:t></a:r></a:p></p:txBody></p:sp>)"},
      {"zero paragraphs leave one empty paragraph", body, emptied,
       R"(<p:sp><p:spPr/><p:txBody b="1"><a:bodyPr/><a:lstStyle/><a:p/></p:txBody></p:sp>)"},
      {"a source paragraph is taken once; an index out of range builds new", body, twice,
       R"(<p:sp><p:spPr/><p:txBody b="1"><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>zero</a:t></a:r></a:p>)"
       R"(<a:p/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>)"},
      {"an edited paragraph is written over its source", body, edited,
       R"(<p:sp><p:spPr/><p:txBody b="1"><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Hello there</a:t></a:r></a:p></p:txBody></p:sp>)"},
      {"a table cell counts tr and tc elements only", table, cell,
       R"(<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tblGrid/>)"
       R"(<a:tr><a:tc><a:txBody><a:bodyPr/><a:p/></a:txBody></a:tc></a:tr>)"
       R"(<a:tr><a:extLst/><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>B1</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc></a:tr>)"
       R"(</a:tbl></a:graphicData></a:graphic></p:graphicFrame>)"},
      {"a row beyond the table", table, missing_row, "text target has no body", true},
      {"a shape without a text body", R"(<p:sp><p:spPr/></p:sp>)", emptied, "text target has no body", true},
  });
}

}  // namespace
}  // namespace qp::save
