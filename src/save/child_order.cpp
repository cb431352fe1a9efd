#include "save/child_order.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qp::save {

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

// The rank of `local` in `ranks`, or ranks.size() when it has none.
size_t rank_of(std::span<const ChildRank> ranks, std::string_view local) {
  for (size_t i = 0; i < ranks.size(); ++i) {
    if (std::find(ranks[i].begin(), ranks[i].end(), local) != ranks[i].end()) return i;
  }
  return ranks.size();
}

}  // namespace

std::span<const ChildRank> child_order(std::string_view parent_local) {
  for (const NamedOrder& order : kOrders) {
    if (order.parent == parent_local) return order.ranks;
  }
  return {};
}

xml::XmlElement& insert_child_in_order(std::vector<xml::XmlNode>& children, std::string_view parent_local,
                                       xml::XmlElement child) {
  std::span<const ChildRank> ranks = child_order(parent_local);
  const size_t own = rank_of(ranks, child.local_name());
  size_t at = children.size();
  if (own < ranks.size()) {
    for (size_t i = 0; i < children.size(); ++i) {
      const xml::XmlElement* e = children[i].element();
      if (!e) continue;
      const size_t rank = rank_of(ranks, e->local_name());
      if (rank > own && rank < ranks.size()) {
        at = i;
        break;
      }
    }
  }
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), xml::XmlNode(std::move(child)));
  return *children[at].element();
}

std::optional<size_t> child_in_place_of(const xml::XmlElement& parent, std::string_view child_local) {
  std::span<const ChildRank> ranks = child_order(parent.local_name());
  const size_t own = rank_of(ranks, child_local);
  for (size_t i = 0; i < parent.children.size(); ++i) {
    const xml::XmlElement* e = parent.children[i].element();
    if (!e) continue;
    std::string_view local = e->local_name();
    if (own < ranks.size() ? rank_of(ranks, local) == own : local == child_local) return i;
  }
  return std::nullopt;
}

}  // namespace qp::save
