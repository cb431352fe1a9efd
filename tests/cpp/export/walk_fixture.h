// A deck of one slide whose shape tree the test writes as XML, opened as a deck, and the walk
// state and source reference with which the shape walk exports that slide.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/map_access.h"
#include "deck/front/open.h"
#include "parse/package/package_open_with_charts.h"
#include "export/shape_walk.h"
#include "export/walk_state.h"
#include "opc/package_writer.h"
#include "save/small_deck.h"
#include "deck/store/source_shapes.h"

namespace qp::exporting::testing {

using save::testing::kNs;

inline constexpr const char* kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A text shape whose text body (the paragraphs' markup) the test gives.
inline std::string sp(int id, const std::string& paragraphs, const std::string& nv_extra = "",
                      const std::string& name = "") {
  // An empty name falls back to one made from the id, so id 7 becomes "Box 7". The extra
  // attributes land inside cNvPr and must begin with a space.
  const std::string n = name.empty() ? "Box " + std::to_string(id) : name;
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + n + "\"" + nv_extra +
         "/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/>"
         "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>" +
         paragraphs + "</p:txBody></p:sp>";
}

// Paragraph properties go before the runs, as the DrawingML schema orders them.
inline std::string para(const std::string& runs, const std::string& ppr = "") { return "<a:p>" + ppr + runs + "</a:p>"; }
inline std::string r(const std::string& text, const std::string& rpr_attrs = "", const std::string& rpr_children = "") {
  // Without children the rPr element closes itself; with children it is opened and closed around
  // them. Attributes follow lang directly, so they need a leading space.
  return "<a:r><a:rPr lang=\"en-US\"" + rpr_attrs + (rpr_children.empty() ? "/>" : ">" + rpr_children + "</a:rPr>") +
         "<a:t>" + text + "</a:t></a:r>";
}

// The child offset and extent equal the group's own, so members keep their position and size: the
// scale is 100 / 100 = 1.
inline std::string grp(int id, const std::string& members, const std::string& nv_extra = "") {
  return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Group " + std::to_string(id) +
         "\"" + nv_extra +
         "/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" "
         "cy=\"100\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"100\" cy=\"100\"/></a:xfrm></p:grpSpPr>" +
         members + "</p:grpSp>";
}

// Expects the complete graphicData element, including its uri, and adds only the frame and the
// graphic element around it.
inline std::string frame(int id, const std::string& graphic_data) {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Frame " +
         std::to_string(id) +
         "\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
         "cx=\"100\" cy=\"100\"/></p:xfrm><a:graphic>" +
         graphic_data + "</a:graphic></p:graphicFrame>";
}

using Rel = std::tuple<std::string, std::string, std::string>;

// Owns the deck and everything one walk needs. The state and source hold plain pointers into the
// deck, its package and the header member, so the object must stay where it is and outlive any use
// of them. Call open() first; walk() can then be repeated, each time from a clean state.
struct WalkDeck {
  std::unique_ptr<deck::DeckState> deck;
  std::string slideId;
  deck::SlideHeader header;
  ExportWalkState state;
  SlideSourceRef source;
  ShapeWalkScope scope;
  std::vector<ExportShape> shapes;
  std::string error;

  // Opens the deck; the slide's relationships get the layout's beside `rels`.
  bool open(const std::string& shapes_xml, std::vector<Rel> rels = {}) {
    // Starts from the small deck's parts and replaces just the slide and its relationships; a part
    // whose text stays empty keeps its bytes.
    std::vector<opc::PackagePart> parts = save::testing::small_deck_parts();
    rels.insert(rels.begin(), Rel{"rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml"});
    for (auto& part : parts) {
      std::string text;
      if (part.name == "ppt/slides/slide1.xml") text = save::testing::slide_part(shapes_xml);
      if (part.name == "ppt/slides/_rels/slide1.xml.rels") text = save::testing::rels(rels);
      if (!text.empty()) part.bytes.assign(text.begin(), text.end());
    }
    // The parts are written to package bytes and parsed back, so tests see what the reader makes
    // of the markup and not a model built by hand.
    auto bytes = opc::opc_write_fresh(parts);
    if (!bytes) return fail("write: " + bytes.error());
    auto package = parse::pptx_package_open(*bytes, xml::ParseLimits{});
    if (!package) return fail(package.error().message());
    auto opened = deck::deck_open_from_package(std::move(*package), "fingerprint", 3);
    if (!opened) return fail(opened.error().message());
    deck = std::move(*opened);
    return prepare();
  }

  // Reads the slide again and resets the walk, so a test can walk after editing the deck.
  bool prepare(ExportSettings settings = {}) {
    auto order = deck::deck_slide_order(*deck->doc);
    if (!order) return fail(order.error().message());
    // The deck has one slide, so the first id in the order is the one under test.
    slideId = deck::crdt_array_strings(*order).front();
    auto h = deck::deck_read_slide(*deck->doc, *qp::deck::deck_source(*deck), slideId);
    if (!h) return fail(h.error().message());
    header = std::move(*h);
    // Taken from the opened deck, because open() has moved the parsed package away.
    const model::PptxPackage& package = *qp::deck::deck_source(*deck);
    // Drops diagnostics, counters and the truncated flag of an earlier walk.
    state = ExportWalkState{};
    state.settings = settings;
    // 1 << 30 is 1,073,741,824 bytes, far more than these decks need. A test of the byte limit
    // lowers it after this call.
    state.byteLimit = 1u << 30;
    state.maxBlocks = settings.maxBlocks;
    state.deck = deck.get();
    state.package = &package;
    source = SlideSourceRef{};
    source.part = *header.slide.sourcePartPath;
    source.partSha256 = kDigest;
    source.sldId = 256;
    source.slide = &header;
    source.package = &package;
    // Slides are matched by part path. A match must exist, because packageSlide is dereferenced
    // below when the scope is filled.
    for (const auto& s : package.slides) {
      if (s.partPath == *header.slide.sourcePartPath) source.packageSlide = &s;
    }
    const auto context = deck::slide_layout_and_master(package, header.slide.sourcePartPath, header.slide.layoutPartPath);
    source.layout = context.layout;
    source.master = context.master;
    // at() throws if the package has no shape records for this part, so a slide without them stops
    // the test here.
    const model::SlideSourceRecords& records = package.slideShapeRecords.at(*header.slide.sourcePartPath);
    scope = ShapeWalkScope{};
    scope.parentId = "s0";
    // The same prefix that shape_id() uses, so position 0 names the first shape in both places.
    scope.sourcePrefix = slideId + ":shape:";
    scope.unrepresented = records.skipped;
    scope.sourceNodes = source.packageSlide->shapes;
    scope.sourceElements = records.shapes;
    // References a test took from an earlier walk's shapes are invalid from here on.
    shapes.clear();
    return true;
  }

  // Walks the slide's top level; false (with `error`) when the walk fails.
  bool walk(ExportSettings settings = {}) {
    // Resets the state with the given settings, so limits that a test set by hand do not survive
    // into this walk.
    if (!prepare(settings)) return false;
    auto done = structured_walk_shapes(state, shapes, header.shapeIds, 0, source, scope);
    if (!done) return fail(done.error().message());
    return true;
  }

  std::string shape_id(size_t position) const { return slideId + ":shape:" + std::to_string(position); }

  // The codes and messages of the diagnostics held, one line each.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : state.diagnostics) out.push_back(d.message);
    return out;
  }

 private:
  // Returns false so that callers can record the text and leave in one statement. The text stays
  // until the next failure; a later success does not clear it.
  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }
};

// The texts of a paragraph's runs, each prefixed by its kind's initial ("t", "b", "f", "u").
inline std::vector<std::string> run_texts(const ExportParagraph& p) {
  std::vector<std::string> out;
  for (const ExportRun& run : p.runs) {
    // The cases follow the order of alternatives in the run variant. If that order changes,
    // std::get throws bad_variant_access when it meets the wrong type. Kind 1 is reported as a
    // bare "b", with no text after it.
    switch (run.kind.value.index()) {
      case 0: out.push_back("t:" + std::get<TextRun>(run.kind.value).text); break;
      case 1: out.push_back("b"); break;
      case 2: out.push_back("f:" + std::get<FieldRun>(run.kind.value).text); break;
      default: out.push_back("u:" + std::get<UnsupportedRun>(run.kind.value).element); break;
    }
  }
  return out;
}

// Throws if the anchor is of another kind. The result refers into the anchor, which must outlive
// it.
inline const TextRange& range_of(const PptxAnchor& anchor) { return std::get<TextRange>(anchor.value); }

}  // namespace qp::exporting::testing
