#include "parse/child_order.h"

#include <algorithm>
#include <array>

namespace qp::parse {

namespace {

// Shape properties (spPr, grpSpPr): transform, geometry, fill, line, effects, 3-D, extensions.
const ChildRank kShapePropertiesOrder[] = {
    {"xfrm"},
    {"custGeom", "prstGeom"},
    {"noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"},
    {"ln"},
    {"effectLst", "effectDag"},
    {"scene3d"},
    {"sp3d"},
    {"extLst"},
};

// A 2-D transform: offset and extent, then a group's child offset and extent.
const ChildRank kTransformOrder[] = {{"off"}, {"ext"}, {"chOff"}, {"chExt"}};

// A graphic frame: its non-visual properties, transform, graphic, extensions.
const ChildRank kGraphicFrameOrder[] = {{"nvGraphicFramePr"}, {"xfrm"}, {"graphic"}, {"extLst"}};

// Shape elements: the non-visual properties, a picture's fill, the shape properties, the style,
// the text body (a group's shapes), extensions.
const ChildRank kShapeOrder[] = {{"nvSpPr"}, {"spPr"}, {"style"}, {"txBody"}, {"extLst"}};
const ChildRank kPictureOrder[] = {{"nvPicPr"}, {"blipFill"}, {"spPr"}, {"style"}, {"extLst"}};
const ChildRank kConnectorOrder[] = {{"nvCxnSpPr"}, {"spPr"}, {"style"}, {"extLst"}};
const ChildRank kGroupOrder[] = {
    {"nvGrpSpPr"}, {"grpSpPr"}, {"sp", "grpSp", "graphicFrame", "cxnSp", "pic", "contentPart"}, {"extLst"}};

// Preset and custom geometry: the adjust values come first; an extension list, which some
// writers put there, stays last.
const ChildRank kPresetGeometryOrder[] = {{"avLst"}, {"extLst"}};
const ChildRank kCustomGeometryOrder[] = {{"avLst"}, {"gdLst"}, {"ahLst"}, {"cxnLst"}, {"rect"}, {"pathLst"}, {"extLst"}};

// Line properties: fill, dash, join, ends, extensions.
const ChildRank kLineOrder[] = {
    {"noFill", "solidFill", "gradFill", "pattFill"},
    {"prstDash", "custDash"},
    {"round", "bevel", "miter"},
    {"headEnd"},
    {"tailEnd"},
    {"extLst"},
};

// Run properties (rPr, defRPr, endParaRPr).
const ChildRank kRunPropertiesOrder[] = {
    {"ln"},
    {"noFill", "solidFill", "gradFill", "blipFill", "pattFill", "grpFill"},
    {"effectLst", "effectDag"},
    {"highlight"},
    {"uLnTx", "uLn"},
    {"uFillTx", "uFill"},
    {"latin"},
    {"ea"},
    {"cs"},
    {"sym"},
    {"hlinkClick"},
    {"hlinkMouseOver"},
    {"rtl"},
    {"extLst"},
};

// Paragraph properties (pPr and the list-level properties).
const ChildRank kParagraphPropertiesOrder[] = {
    {"lnSpc"},
    {"spcBef"},
    {"spcAft"},
    {"buClrTx", "buClr"},
    {"buSzTx", "buSzPct", "buSzPts"},
    {"buFontTx", "buFont"},
    {"buNone", "buAutoNum", "buChar", "buBlip"},
    {"tabLst"},
    {"defRPr"},
    {"extLst"},
};

// A paragraph: its properties, its runs, breaks and fields, the end-of-paragraph properties.
const ChildRank kParagraphOrder[] = {{"pPr"}, {"r", "br", "fld"}, {"endParaRPr"}};

// A table cell: its text body, its properties, extensions.
const ChildRank kTableCellOrder[] = {{"txBody"}, {"tcPr"}, {"extLst"}};

// A text body: body properties, list styles, paragraphs.
const ChildRank kTextBodyOrder[] = {{"bodyPr"}, {"lstStyle"}, {"p"}};

// The presentation part's root.
const ChildRank kPresentationOrder[] = {
    {"sldMasterIdLst"}, {"notesMasterIdLst"}, {"handoutMasterIdLst"}, {"sldIdLst"}, {"sldSz"},
    {"notesSz"},        {"smartTags"},        {"embeddedFontLst"},    {"custShowLst"}, {"photoAlbum"},
    {"custDataLst"},    {"kinsoku"},          {"defaultTextStyle"},   {"modifyVerifier"}, {"extLst"},
};

struct NamedOrder {
  std::string_view parent;
  std::span<const ChildRank> ranks;
};

const std::array kOrders = {
    NamedOrder{"spPr", kShapePropertiesOrder},
    NamedOrder{"grpSpPr", kShapePropertiesOrder},
    NamedOrder{"xfrm", kTransformOrder},
    NamedOrder{"graphicFrame", kGraphicFrameOrder},
    NamedOrder{"sp", kShapeOrder},
    NamedOrder{"pic", kPictureOrder},
    NamedOrder{"cxnSp", kConnectorOrder},
    NamedOrder{"grpSp", kGroupOrder},
    NamedOrder{"prstGeom", kPresetGeometryOrder},
    NamedOrder{"custGeom", kCustomGeometryOrder},
    NamedOrder{"ln", kLineOrder},
    NamedOrder{"rPr", kRunPropertiesOrder},
    NamedOrder{"defRPr", kRunPropertiesOrder},
    NamedOrder{"endParaRPr", kRunPropertiesOrder},
    NamedOrder{"pPr", kParagraphPropertiesOrder},
    NamedOrder{"p", kParagraphOrder},
    NamedOrder{"tc", kTableCellOrder},
    NamedOrder{"txBody", kTextBodyOrder},
    NamedOrder{"presentation", kPresentationOrder},
};

}  // namespace

std::span<const ChildRank> child_order(std::string_view parent_local) {
  for (const NamedOrder& order : kOrders) {
    if (order.parent == parent_local) return order.ranks;
  }
  return {};
}

size_t child_rank_of(std::span<const ChildRank> ranks, std::string_view local) {
  for (size_t i = 0; i < ranks.size(); ++i) {
    if (std::find(ranks[i].begin(), ranks[i].end(), local) != ranks[i].end()) return i;
  }
  return ranks.size();
}

bool child_holds_place_of(std::string_view parent_local, std::string_view child_local, std::string_view of) {
  const std::span<const ChildRank> ranks = child_order(parent_local);
  const size_t own = child_rank_of(ranks, of);
  return own < ranks.size() && child_rank_of(ranks, child_local) == own;
}

}  // namespace qp::parse
