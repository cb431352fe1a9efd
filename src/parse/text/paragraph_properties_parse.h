// Paragraph formatting (pPr, defPPr, lvlNpPr) into ParagraphProperties, and list styles (lstStyle,
// titleStyle, bodyStyle, otherStyle, defaultTextStyle) into their per-level records. Only what an
// element states is stored; inheritance between levels and sources comes later.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/text.h"
#include "xml/tree.h"

namespace qp::parse {

// Number of levels of a list style.
inline constexpr size_t kListStyleLevels = 9;
// Tab stops kept per paragraph (the smallest positions).
inline constexpr size_t kMaxTabStops = 64;

// A paragraph-properties element; the inert element of a missing child gives the all-absent
// record (level 0). Never fails.
model::ParagraphProperties drawing_parse_paragraph_properties(const xml::XmlElement& element);

// A list-style element (or a missing child's inert element): the empty list, or nine records
// (index 0 for level 1) when at least one lvl1pPr..lvl9pPr child was taken. defPPr is left to the
// callers.
std::vector<model::ParagraphProperties> drawing_parse_list_style(const xml::XmlElement& element);

// The children of lnSpc, spcBef or spcAft: spcPct (percent, 0..13200 %) wins over spcPts (0 to
// 1584 points); values out of range give none.
std::optional<model::LineSpacing> drawing_parse_spacing(const xml::XmlNodes& children);

// The children of tabLst: positions of the left-aligned tabs with a usable, non-negative pos,
// sorted, unique, at most 64.
std::vector<int64_t> drawing_collect_tab_stops(const xml::XmlNodes& children);

}  // namespace qp::parse
