// A small deck built part by part for the synchroniser tests: two slides (the second with a notes
// slide and a picture only it uses), a hyperlink from the first slide to the second, a custom
// show and a section list naming both slides, and a notes master.
#pragma once

#include <string>
#include <vector>

#include "parse/package/package_open_with_charts.h"
#include "opc/package_part.h"
#include "opc/package_writer.h"

namespace qp::save::testing {

// Starts with a space so it can follow an element name directly, as in "<p:sld" + kNs; the caller
// then supplies the closing ">". Declaring a, r and p on the root element lets the shapes and r:id
// attributes inside use the prefixes undeclared.
inline constexpr const char* kNs =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
inline constexpr const char* kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Keeps its trailing slash because rels() appends a short type straight to it: "slide" becomes
// ".../relationships/slide".
inline constexpr const char* kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Shared by the slide master and the notes master. It sends the background and text names to theme
// slots, bg1 to lt1 for example; slides from slide_part() carry masterClrMapping and so follow the
// master's map.
inline constexpr const char* kColorMap =
    "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
    "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
    "folHlink=\"folHlink\"/>";

// Takes (id, type suffix, target) triples and writes them in the order given. Values go into the
// attributes unescaped, so they must hold no quotes, ampersands or angle brackets. An empty list
// gives a root with no children.
inline std::string rels(std::vector<std::tuple<std::string, std::string, std::string>> items) {
  std::string out = std::string("<Relationships xmlns=\"") + kRelsNs + "\">";
  for (const auto& [id, type, target] : items) {
    out += "<Relationship Id=\"" + id + "\" Type=\"" + kRelType + type + "\" Target=\"" + target + "\"/>";
  }
  return out + "</Relationships>";
}

// The id also makes the name, so id 2 is "Box 2". It must be unique within its slide, and 1 is
// already taken by the root group in slide_part(). The text is inserted unescaped, so it must be
// valid XML content; x is in EMU, 914400 to the inch.
inline std::string text_shape(int id, const std::string& text, int x) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Box " + std::to_string(id) +
         "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" + std::to_string(x) +
         "\" y=\"100\"/><a:ext cx=\"3000000\" cy=\"500000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
         "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" +
         text + "</a:t></a:r></a:p></p:txBody></p:sp>";
}

// Wraps shapes that are already serialised. They go after the group's own properties, as the
// schema orders them, and their order in the string is their stacking order, later ones on top.
inline std::string slide_part(const std::string& shapes) {
  return std::string("<p:sld") + kNs +
         "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" +
         shapes + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

// Parts refer to each other by text alone: an r:id in a part must match an Id in that part's
// .rels, whose target must match a part name here. Renaming or adding a part therefore means
// changing the content types and the relationships along with it.
inline std::vector<opc::PackagePart> small_deck_parts() {
  // Copies exactly the characters of the text, with no terminating zero, since the bytes become
  // the content of the part.
  auto part = [](std::string name, std::string text) {
    return opc::PackagePart{std::move(name), std::vector<uint8_t>(text.begin(), text.end())};
  };
  // Ends in a dot so that a suffix completes it: ct + "slide+xml" is the content type of a slide.
  const std::string ct = "application/vnd.openxmlformats-officedocument.presentationml.";
  std::vector<opc::PackagePart> parts;
  // Override names begin with a slash, while the part names in this list do not. The .rels parts
  // and the picture get their type from the extension defaults; an XML part with no override would
  // count as plain application/xml.
  parts.push_back(part(
      "[Content_Types].xml",
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
      "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"" + ct + "presentation.main+xml\"/>"
      "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"" + ct + "slideMaster+xml\"/>"
      "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"" + ct + "slideLayout+xml\"/>"
      "<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"" + ct + "slide+xml\"/>"
      "<Override PartName=\"/ppt/slides/slide2.xml\" ContentType=\"" + ct + "slide+xml\"/>"
      "<Override PartName=\"/ppt/notesSlides/notesSlide1.xml\" ContentType=\"" + ct + "notesSlide+xml\"/>"
      "<Override PartName=\"/ppt/notesMasters/notesMaster1.xml\" ContentType=\"" + ct + "notesMaster+xml\"/>"
      "<Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
      "</Types>"));
  parts.push_back(part("_rels/.rels", rels({{"rId1", "officeDocument", "ppt/presentation.xml"}})));
  // The slides are named in two ways: the slide list and custom show use relationship ids, the
  // section list uses the numeric ids 256 and 300. The show runs rId3 then rId2, the reverse of
  // the deck order, so the two orders can be told apart. The gap between 256 and 300 likewise
  // keeps an id from passing for a position.
  parts.push_back(part(
      "ppt/presentation.xml",
      std::string("<p:presentation") + kNs +
          "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
          "<p:notesMasterIdLst><p:notesMasterId r:id=\"rId4\"/></p:notesMasterIdLst>"
          "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"300\" r:id=\"rId3\"/></p:sldIdLst>"
          "<p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
          "<p:custShowLst><p:custShow name=\"Show\" id=\"0\"><p:sldLst><p:sld r:id=\"rId3\"/><p:sld r:id=\"rId2\"/>"
          "</p:sldLst></p:custShow></p:custShowLst>"
          "<p:extLst><p:ext uri=\"{521415D9-36F7-43E2-AB2F-B90AF26B5E84}\"><p14:sectionLst "
          "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\"><p14:section name=\"S\" "
          "id=\"{00000000-0000-0000-0000-000000000001}\"><p14:sldIdLst><p14:sldId id=\"256\"/><p14:sldId id=\"300\"/>"
          "</p14:sldIdLst></p14:section></p14:sectionLst></p:ext></p:extLst></p:presentation>"));
  // Targets are relative to ppt/, the folder of presentation.xml. rId1 to rId4 are used in its
  // XML; rId5 ties in the theme through the relationship alone.
  parts.push_back(part("ppt/_rels/presentation.xml.rels",
                       rels({{"rId1", "slideMaster", "slideMasters/slideMaster1.xml"},
                             {"rId2", "slide", "slides/slide1.xml"},
                             {"rId3", "slide", "slides/slide2.xml"},
                             {"rId4", "notesMaster", "notesMasters/notesMaster1.xml"},
                             {"rId5", "theme", "theme/theme1.xml"}})));
  // The shape ids start at 2 because slide_part() uses 1 for the root group.
  parts.push_back(part("ppt/slides/slide1.xml", slide_part(text_shape(2, "First", 100) + text_shape(3, "Link", 200))));
  // "slide2.xml" needs no "../" because both slides lie in ppt/slides. This relationship makes the
  // second slide reachable from the first as well as from the presentation, so removing that slide
  // touches this part too.
  parts.push_back(part("ppt/slides/_rels/slide1.xml.rels",
                       rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                             {"rId2", "slide", "slide2.xml"}})));
  // The picture's r:embed="rId3" is resolved in this slide's own .rels, where it means the image;
  // in presentation.xml the same id means this slide. Shape ids are also local, so id 2 can occur
  // on both slides.
  parts.push_back(part("ppt/slides/slide2.xml",
                       slide_part(text_shape(2, "Second", 100) +
                                  "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Pic\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
                                  "<p:blipFill><a:blip r:embed=\"rId3\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
                                  "<p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"10\" cy=\"10\"/></a:xfrm>"
                                  "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>")));
  // These are the only relationships that lead to the notes slide and to image1.png, so both
  // become unreachable once this slide goes. The layout stays in use through the first slide.
  parts.push_back(part("ppt/slides/_rels/slide2.xml.rels",
                       rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                             {"rId2", "notesSlide", "../notesSlides/notesSlide1.xml"},
                             {"rId3", "image", "../media/image1.png"}})));
  // The text sits in a body placeholder, which is how the notes text is told from other shapes on
  // a notes page. "Old notes" gives a test a known value to find or replace.
  parts.push_back(part("ppt/notesSlides/notesSlide1.xml",
                       std::string("<p:notes") + kNs +
                           "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                           "</p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"Notes\"/><p:cNvSpPr/>"
                           "<p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>"
                           "<a:p><a:r><a:t>Old notes</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:notes>"));
  // rId2 points back to the slide that owns these notes, which makes a cycle; a walk along
  // relationships has to remember the parts it has visited.
  parts.push_back(part("ppt/notesSlides/_rels/notesSlide1.xml.rels",
                       rels({{"rId1", "notesMaster", "../notesMasters/notesMaster1.xml"},
                             {"rId2", "slide", "../slides/slide2.xml"}})));
  // Plain text under a PNG name: enough where the bytes are only carried along or compared, but no
  // image decoder would accept it.
  parts.push_back(part("ppt/media/image1.png", "not really a png"));
  parts.push_back(part("ppt/slideLayouts/slideLayout1.xml",
                       std::string("<p:sldLayout") + kNs +
                           "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                           "</p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld></p:sldLayout>"));
  // The layout points to its master and the master lists the layout, a second cycle among the
  // relationships.
  parts.push_back(part("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                       rels({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}})));
  // The layout id 2147483649 is one above the master id in presentation.xml because masters and
  // layouts share one id range and must not collide. The colour map stands between the shape tree
  // and the layout list, as the schema orders them.
  parts.push_back(part("ppt/slideMasters/slideMaster1.xml",
                       std::string("<p:sldMaster") + kNs +
                           "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                           "</p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>" + kColorMap +
                           "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
                           "</p:sldMaster>"));
  // rId1 is the id that the master's layout list uses, so the two must change together.
  parts.push_back(part("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                       rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                             {"rId2", "theme", "../theme/theme1.xml"}})));
  parts.push_back(part("ppt/notesMasters/notesMaster1.xml",
                       std::string("<p:notesMaster") + kNs +
                           "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                           "</p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>" + kColorMap + "</p:notesMaster>"));
  // Fills all twelve colour slots, so every target in kColorMap exists. Only the a prefix is
  // declared, as nothing here uses r or p.
  parts.push_back(part("ppt/theme/theme1.xml",
                       "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\">"
                       "<a:themeElements><a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1>"
                       "<a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2>"
                       "<a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1>"
                       "<a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2><a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3>"
                       "<a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4><a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5>"
                       "<a:accent6><a:srgbClr val=\"F79646\"/></a:accent6><a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink>"
                       "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme><a:fontScheme name=\"F\">"
                       "<a:majorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
                       "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
                       "</a:fontScheme><a:fmtScheme name=\"M\"><a:fillStyleLst/><a:lnStyleLst/><a:effectStyleLst/>"
                       "<a:bgFillStyleLst/></a:fmtScheme></a:themeElements></a:theme>"));
  return parts;
}

// The small deck as archive bytes.
inline std::vector<uint8_t> small_deck_bytes() {
  // A failed write gives an empty vector and no error, so a caller sees the failure only by
  // checking for emptiness.
  auto bytes = opc::opc_write_fresh(small_deck_parts());
  return bytes ? std::move(*bytes) : std::vector<uint8_t>();
}

}  // namespace qp::save::testing
