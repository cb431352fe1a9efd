/*
 * Finds the presentation part through the package's relationships and turns its already parsed
 * tree into one `model::Presentation`. `presentation_parse` reads the size, slide list, master
 * list and default text style in turn. Sizes and numbers that can't be read fall back to defaults
 * and a master entry without a target is skipped, but a slide entry that can't be resolved, or
 * that repeats a part, ends the parse with an error.
 */
#include "parse/package/presentation_part.h"

#include "base/number_readers.h"
#include "parse/parts/package_parts.h"
#include "parse/parts/relationships.h"
#include "parse/text/paragraph_properties_parse.h"

namespace qp::parse {
namespace {

// Used for each side that sldSz doesn't give: 12192000 by 6858000 EMU is 13.333 by 7.5 inches at
// 914400 EMU to the inch, a 16:9 slide.
constexpr int64_t kDefaultWidthEmu = 12192000;
constexpr int64_t kDefaultHeightEmu = 6858000;
constexpr int64_t kMaxSlideSideEmu = 1000000000000000;

}  // namespace

std::string presentation_part_path(const model::RelationshipMap& relationships) {
  // The empty part name selects the relationships of the package itself rather than those of a
  // part.
  auto target = relationship_target_by_type_suffix(package_part_relationships(relationships, ""),
                                                   "/officeDocument");
  return std::string(target.value_or(kDefaultPresentationPart));
}

std::optional<int64_t> xml_attr_positive_emu(const xml::XmlElement& element,
                                             std::string_view name) {
  auto text = element.attribute(name);
  if (!text) return std::nullopt;
  auto value = parse_i64(*text);
  // Zero, negative and oversized values count as absent, so "0" and "-5" both lead the caller to
  // its default.
  if (!value || *value < 1 || *value > kMaxSlideSideEmu) return std::nullopt;
  return value;
}

Result<model::Presentation, PptxParseError> presentation_parse(
    std::string_view path, const xml::XmlElement& root,
    std::span<const model::Relationship> relationships) {
  model::Presentation p;
  p.partPath = std::string(path);

  const xml::XmlElement& size = root.child("sldSz");
  // Each side falls back on its own: cx="9144000" with no cy gives 9144000 by 6858000.
  p.widthEmu = xml_attr_positive_emu(size, "cx").value_or(kDefaultWidthEmu);
  p.heightEmu = xml_attr_positive_emu(size, "cy").value_or(kDefaultHeightEmu);

  if (auto first = root.attribute("firstSlideNum")) {
    p.firstSlideNum = parse_i32(*first).value_or(1);
  }

  for (const xml::XmlNode& node : root.child("sldIdLst").children) {
    const xml::XmlElement* entry = node.element();
    if (!entry || entry->local_name() != "sldId") continue;
    std::string rel_id(element_relationship_id(*entry).value_or(""));
    const model::Relationship* rel = relationship_by_id(relationships, rel_id);
    if (!rel || !rel->resolvedTarget) {
      return err(PptxParseError::missing_part("slide relationship " + rel_id));
    }
    // Two listings of one part would be two slides whose edits overwrite each other on save.
    for (const model::SlideReference& listed : p.slides) {
      if (listed.partPath == *rel->resolvedTarget) {
        return err(PptxParseError::invalid_relationship(p.partPath,
                                                        *rel->resolvedTarget + " (listed twice in the slide list)"));
      }
    }
    model::SlideReference ref;
    // An unreadable id becomes 0 and doesn't fail the open; the slide is found through its
    // relationship, not this number.
    if (auto id = entry->attribute("id")) ref.id = parse_u32(*id).value_or(0);
    ref.relationshipId = std::move(rel_id);
    ref.partPath = *rel->resolvedTarget;
    p.slides.push_back(std::move(ref));
  }

  for (const xml::XmlNode& node : root.child("sldMasterIdLst").children) {
    const xml::XmlElement* entry = node.element();
    if (!entry || entry->local_name() != "sldMasterId") continue;
    // Unlike a slide, a master entry whose target can't be resolved is dropped without an error.
    if (auto target = element_relationship_target(relationships, *entry)) {
      p.masterPartPaths.push_back(std::move(*target));
    }
  }

  const xml::XmlElement& style = root.child("defaultTextStyle");
  p.defaultTextStyle = drawing_parse_list_style(style);
  if (const xml::XmlElement* def = style.first_child("defPPr")) {
    p.defaultTextParagraph = drawing_parse_paragraph_properties(*def);
  }
  return p;
}

}  // namespace qp::parse
