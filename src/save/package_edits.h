// Edits of a package's bookkeeping during a save, and the tree tools around them.
//
// Content types and relationships: the Override of a part in "[Content_Types].xml", the
// relationships of a part (set the target of a type, remove by type or by id), each read through
// the save's PartStore and written back whole, so that several edits of one save build on each
// other. Relationship ids that a save creates are "rId{n}", one above the largest "rId"+digits of
// the part as it stands and as the source package had it, so that no new relationship takes the
// id of one the save removes.
//
// Slide removal: which parts the package still reaches once some parts are excluded, the number
// of a slide part, and the removal of the elements that name removed slides from the
// presentation's custom shows and extension lists.
//
// Notes slides: the body placeholder shape, a text body and its paragraphs built from plain text,
// and the next free shape id of a shape tree.
//
// Element trees are walked with explicit stacks: parsed parts are outside input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/parse_error.h"
#include "base/result.h"
#include "model/package.h"
#include "save/save_services.h"
#include "xml/tree.h"

namespace qp::save {

using NameSet = std::unordered_set<std::string>;

using model::kNotesSlideRelationshipType;
using xml::kDrawingMlNamespace;
using xml::kPresentationMlNamespace;

inline constexpr std::string_view kSlideRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
inline constexpr std::string_view kSlideLayoutRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
inline constexpr std::string_view kNotesMasterRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesMaster";
inline constexpr std::string_view kSlideContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
inline constexpr std::string_view kRelationshipsContentType =
    "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr std::string_view kNotesSlideContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml";

// --- content types and relationships ----------------------------------------------------------------

// The relationships from `part` in the source package; none when it has none.
std::span<const model::Relationship> source_relationships_of(const model::PptxPackage& package, std::string_view part);
// The resolved target of the first relationship of `type` from `part` in the source package.
std::optional<std::string> source_related_part(const model::PptxPackage& package, std::string_view part,
                                               std::string_view type);
// The names a new part reached by relationships of `type` must not take: every source part's,
// and every target of such a relationship in the source package.
NameSet part_names_taken(const PartStore& store, const model::PptxPackage& package, std::string_view type);

// Removes every Override of "/{part_name}" and writes the part back (also when none went). No
// "[Content_Types].xml" is no error.
Status<PptxParseError> content_types_remove_override(PartStore& store, std::string_view part_name,
                                                     xml::ParseBudget& budget);
// Removes the direct Override children whose PartName is in `part_names` (values with the "/").
void content_types_remove_overrides(xml::XmlNodes& children, const NameSet& part_names);

// Brings "[Content_Types].xml" in line with the package a save writes: the Overrides of the parts
// in `dropped` go, and when an added relationship part has no content type (no Override, no
// Default for "rels") a Default for "rels" is added. The part is written back only when it
// changed; no "[Content_Types].xml" is no error.
Status<PptxParseError> content_types_settle(PartStore& store, const NameSet& dropped, xml::ParseBudget& budget);

// Sets the Target of the first relationship of `type` in the relationship part `rels_part`, or
// appends a relationship with a new id (above every "rId" number of the part now and in the
// source package); a missing part is created.
Status<PptxParseError> rels_set_target(PartStore& store, std::string_view rels_part, std::string_view type,
                                       std::string_view target, xml::ParseBudget& budget);
// Removes every relationship of `type` and writes the part back; a missing part is no error.
Status<PptxParseError> rels_remove_type(PartStore& store, std::string_view rels_part, std::string_view type,
                                        xml::ParseBudget& budget);
// Removes the direct Relationship children whose Id is in `ids`.
void rels_remove_ids(xml::XmlNodes& children, const NameSet& ids);
// The number n of an id "rId{n}" ("+" allowed after "rId", 64-bit); none for any other id.
std::optional<uint64_t> relationship_id_number(std::string_view id);

// --- slide removal ------------------------------------------------------------------------------------

// The number after the last "/slide" when it is digits (one leading "+") followed by ".xml" and
// fits 64 bits; 1 otherwise. "ppt/slides/slide12.xml" gives 12, "ppt/slides/slideLayout2.xml" 1.
uint64_t slide_part_number(std::string_view part_name);

// Every part reachable from the package's own relationships (under "") over internal targets,
// never entering or reporting a part of `excluded`.
NameSet reachable_parts(const model::RelationshipMap& relationships, const NameSet& excluded);

// Removes from `element`, at any depth below it, every element for which `matches` holds; the
// subtree of a removed element is not visited, and `element` itself is never tested.
template <class Predicate>
void xml_remove_elements_where(xml::XmlElement& element, Predicate matches) {
  std::vector<xml::XmlElement*> pending{&element};
  while (!pending.empty()) {
    xml::XmlElement* at = pending.back();
    pending.pop_back();
    std::erase_if(at->children, [&](const xml::XmlNode& node) {
      const xml::XmlElement* child = node.element();
      return child && matches(*child);
    });
    for (xml::XmlNode& node : at->children) {
      if (xml::XmlElement* child = node.element()) pending.push_back(child);
    }
  }
}

// An extension-list entry of a removed slide: local name "sldId" and an attribute named exactly
// "id" whose value is in `slide_ids` (decimal slide ids).
bool slide_id_entry_listed(const NameSet& slide_ids, const xml::XmlElement& element);
// A custom-show entry of a removed slide: local name "sld" and an attribute, in name order, whose
// name ends with ":id" (three characters at least) and whose value is in `relationship_ids`.
bool custom_show_slide_listed(const NameSet& relationship_ids, const xml::XmlElement& element);

// --- notes slides ----------------------------------------------------------------------------------------

// The body placeholder "p:sp" holding `text`, with cNvPr `id` and the fixed notes-page box.
xml::XmlElement notes_slide_create_tree(std::string_view text, uint64_t id);
// "p:txBody" with an empty bodyPr and lstStyle and one paragraph per line of `text` (split at
// every line feed; a carriage return stays in its line).
xml::XmlElement notes_text_body(std::string_view text);
// "a:p" with one run holding `line` (also when it is empty).
xml::XmlElement notes_paragraph(std::string_view line);
// Removes the direct children whose local name is "p".
void text_body_clear_paragraphs(xml::XmlNodes& children);
// The readable cNvPr ids (unsigned 32-bit decimals, one leading "+") at and below `element`,
// ascending, each once.
std::vector<uint32_t> shape_ids_taken(const xml::XmlElement& element);
// The largest of them; none when no id reads.
std::optional<uint32_t> largest_shape_id(const xml::XmlElement& element);
// One more than the largest readable cNvPr id; 1 when there is none.
uint64_t shape_tree_next_id(const xml::XmlElement& element);

// --- namespace prefixes -------------------------------------------------------------------------------

// The prefix under which `root` binds `uri` (attributes in name order: "xmlns:{p}" gives p,
// "xmlns" or "xmlns:" the empty prefix). When none binds it, declares it on the root under
// `preferred`, or, when the root already binds `preferred` to another namespace, under the first
// free "{preferred}{n}" (n = 1, 2, ...), and returns that.
std::string xml_namespace_prefix(xml::XmlElement& root, std::string_view uri, std::string_view preferred);

}  // namespace qp::save
