// The second walk of a slide's shape tree: where each node came from (element path and name,
// cNvPr title and description, media, graphic-data URI, referenced relationships), the elements
// the model walk skipped, and the inline elements of paragraphs that the text model drops.
//
// The walk makes exactly the choices of the model walk (local names, the same AlternateContent
// branch, the same kinds), so the n-th record at any level describes the n-th model node at that
// level. It uses an explicit stack and never fails.
#pragma once

#include <initializer_list>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/relationship.h"
#include "model/source_records.h"
#include "xml/tree.h"

namespace qp::parse {

// The records of a slide's root element: empty when it has no cSld or no spTree.
model::SlideSourceRecords drawing_collect_slide_sources(
    const xml::XmlElement& root, std::span<const model::Relationship> relationships);

// Walks the children of the shape-tree element `sp_tree` at `path`, appending to the two lists.
void drawing_collect_shape_sources(std::span<const model::Relationship> relationships,
                                   const xml::XmlElement& sp_tree, const model::ElementPath& path,
                                   std::vector<model::ShapeSourceRecord>& shapes,
                                   std::vector<model::SkippedElementRecord>& skipped);

// The paragraph scan of a text body at `path` followed by `steps`: one record per element of a
// paragraph that is not a run (r, br, fld) or the paragraph's own properties (pPr, endParaRPr).
// The body's own path is made with its first record: most bodies have none.
void drawing_collect_inline_elements(
    const xml::XmlElement& tx_body, const model::ElementPath& path, std::initializer_list<uint32_t> steps,
    const decltype(model::InlineElementRecord::location)& location,
    std::vector<model::InlineElementRecord>& out);

// The relationship ids that the element's subtree refers to, once each, in order of first
// appearance: values of prefixed attributes (namespace declarations excepted) that equal the id
// of one of `relationships`.
std::vector<std::string> xml_collect_relationship_refs(
    const xml::XmlElement& element, std::span<const model::Relationship> relationships);

// The record of a skipped element at `path`, standing after `position` shape records.
model::SkippedElementRecord drawing_skipped_element_record(
    const xml::XmlElement& element, const model::ElementPath& path,
    std::span<const model::Relationship> relationships, uint64_t position);

// The bytes the records hold: every record and list slot, the text of every string that does not
// fit in its own object, and every path link once however many paths share it. Walks nested
// groups with an explicit stack.
uint64_t source_records_bytes(const model::SlideSourceRecords& records);

// The name a record gives an element: its own name, except for an AlternateContent, which is
// named after the first element of its first branch that has an element child (its own name
// when none has).
std::string drawing_record_element_name(const xml::XmlElement& element);

}  // namespace qp::parse
