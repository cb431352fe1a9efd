// Test helper: small PPTX packages built part by part, so that each fixture carries exactly the
// fault it shows. The minimal package has one slide, one layout, one master and one theme, all
// linked by relationships, and opens cleanly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "opc/package_part.h"
#include "opc/package_writer.h"

namespace qp::parse::testing {

// Builds the XML text of package parts and collects the parts in a builder that writes them out as
// package bytes for the open tests. The string helpers nest: shapes go into groups, both go into a
// slide-like root, and the result is stored under a part name. Arguments are inserted unescaped,
// so markup passed in stays markup and can be malformed on purpose. The builder keeps parts in
// insertion order and does not check that they fit together, so a relationship may name an absent
// part.
inline constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One Relationship element.
inline std::string rel(std::string_view id, std::string_view type_suffix, std::string_view target,
                       bool external = false) {
  // The suffix becomes the last path segment of the type, so "slide" gives kRelNs, a slash and
  // "slide". A type outside that namespace has to be written by hand.
  std::string out = "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + std::string(kRelNs) +
                    "/" + std::string(type_suffix) + "\" Target=\"" + std::string(target) + "\"";
  // Without the attribute the target counts as internal and is resolved against the folder of the
  // source part.
  if (external) out += " TargetMode=\"External\"";
  return out + "/>";
}

inline std::string rels(std::string_view body) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         std::string(body) + "</Relationships>";
}

// A slide-like root with the given shape-tree children.
inline std::string slide_xml(std::string_view root, std::string_view tree_children,
                             std::string_view root_attrs = "", std::string_view after_csld = "") {
  // The prefixes are bound to the short URIs p, a and r, not to the real namespaces, so a reader
  // that matched on full URIs would find nothing in these fixtures.
  return "<p:" + std::string(root) + " xmlns:p=\"p\" xmlns:a=\"a\" xmlns:r=\"r\"" +
         (root_attrs.empty() ? "" : " " + std::string(root_attrs)) +
         "><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" + std::string(tree_children) +
         "</p:spTree></p:cSld>" + std::string(after_csld) + "</p:" + std::string(root) + ">";
}

// A text shape, optionally a placeholder of `ph_type`, with paragraphs of single runs.
inline std::string text_shape(uint32_t id, std::string_view text, std::string_view ph_type = "") {
  std::string ph = ph_type.empty() ? "" : "<p:ph type=\"" + std::string(ph_type) + "\"/>";
  // Each shape holds exactly one paragraph with one run. The limit tests rely on this: two shapes
  // give two paragraphs and two runs.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr/>" +
         "<p:txBody><a:bodyPr/><a:p><a:r><a:t>" + std::string(text) +
         "</a:t></a:r></a:p></p:txBody></p:sp>";
}

inline std::string connector_shape(uint32_t id) {
  return "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"c\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr/></p:cxnSp>";
}

inline std::string chart_frame(uint32_t id, std::string_view rel_id) {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"g\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm/>"
         "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
         "<c:chart xmlns:c=\"c\" r:id=\"" +
         std::string(rel_id) + "\"/></a:graphicData></a:graphic></p:graphicFrame>";
}

inline std::string group_of(uint32_t id, std::string_view members) {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"grp\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         std::string(members) + "</p:grpSp>";
}

// There are no Override entries, so a part's type follows from its extension alone: a .png part
// gets image/png, and slides are plain application/xml.
inline constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "</Types>";

inline std::string presentation_xml(std::string_view extra_slides = "") {
  // rId1 and rId2 are fixed here, so a test that replaces the presentation's relationships must
  // still supply both. The first slide takes id 256; extra entries need another id.
  return "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldMasterIdLst><p:sldMasterId "
         "id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst><p:sldIdLst><p:sldId id=\"256\" "
         "r:id=\"rId2\"/>" +
         std::string(extra_slides) +
         "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/></p:presentation>";
}

inline constexpr std::string_view kTheme =
    "<a:theme xmlns:a=\"a\" name=\"T\"><a:themeElements><a:clrScheme name=\"c\">"
    "<a:dk1><a:srgbClr val=\"111111\"/></a:dk1></a:clrScheme></a:themeElements></a:theme>";

class PackageBuilder {
 public:
  // The minimal package.
  static PackageBuilder minimal() {
    // The relationship parts hold 1 + 3 + 1 + 1 + 2 = 8 relationships, with the master's part
    // last. The relationship limit test depends on both the total and that order.
    PackageBuilder b;
    b.set("[Content_Types].xml", kContentTypes);
    b.set("_rels/.rels", rels(rel("rId1", "officeDocument", "ppt/presentation.xml")));
    b.set("ppt/presentation.xml", presentation_xml());
    b.set("ppt/_rels/presentation.xml.rels",
          rels(rel("rId1", "slideMaster", "slideMasters/slideMaster1.xml") +
               rel("rId2", "slide", "slides/slide1.xml") +
               rel("rId3", "theme", "theme/theme1.xml")));
    b.set("ppt/slides/slide1.xml", slide_xml("sld", text_shape(2, "hello")));
    b.set("ppt/slides/_rels/slide1.xml.rels",
          rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml")));
    b.set("ppt/slideLayouts/slideLayout1.xml", slide_xml("sldLayout", ""));
    b.set("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
          rels(rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml")));
    b.set("ppt/slideMasters/slideMaster1.xml", slide_xml("sldMaster", ""));
    b.set("ppt/slideMasters/_rels/slideMaster1.xml.rels",
          rels(rel("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml") +
               rel("rId2", "theme", "../theme/theme1.xml")));
    b.set("ppt/theme/theme1.xml", kTheme);
    return b;
  }

  // Replaces the part's content, or appends the part.
  PackageBuilder& set(std::string_view name, std::string_view content) {
    std::vector<uint8_t> bytes(content.begin(), content.end());
    // A replaced part keeps its place, so changing content leaves the archive order alone. Names
    // are compared exactly, including case.
    for (opc::PackagePart& p : parts_) {
      if (p.name == name) {
        p.bytes = std::move(bytes);
        return *this;
      }
    }
    parts_.push_back({std::string(name), std::move(bytes)});
    return *this;
  }

  PackageBuilder& remove(std::string_view name) {
    // Relationships that point at the part stay behind, which is how tests make dangling targets.
    // An unknown name changes nothing.
    std::erase_if(parts_, [&](const opc::PackagePart& p) { return p.name == name; });
    return *this;
  }

  const std::vector<opc::PackagePart>& parts() const { return parts_; }

  std::vector<uint8_t> bytes() const {
    auto written = opc::opc_write_fresh(parts_);
    if (!written.ok()) {
      // ADD_FAILURE marks the test as failed but does not leave it, so the caller goes on with an
      // empty vector.
      ADD_FAILURE() << "fixture not written: " << written.error();
      return {};
    }
    return std::move(written).value();
  }

 private:
  std::vector<opc::PackagePart> parts_;
};

}  // namespace qp::parse::testing
