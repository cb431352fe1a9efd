/*
 * Builds the element for a shape or picture being added to a slide, and for a picture also
 * prepares the package. The presence of media bytes picks the road. The picture road stores the
 * image part, registers its content type and links it from the slide, then builds an element that
 * refers to the image by the relationship id it got back. The other road touches no part and
 * assembles geometry, fill, outline and text. Both draw ids from the allocator in the shared
 * context, which moves forward with each id given out, so one context must serve all additions to
 * a slide.
 */
#include "save/new_shape.h"

#include <algorithm>

#include <unordered_set>

#include "base/number_text.h"
#include "base/quote.h"
#include "model/media_bytes.h"
#include "save/element_edit.h"
#include "save/fill_writer.h"
#include "save/number_write.h"
#include "save/paragraph_writer.h"

namespace qp::save {

namespace {

// Folds only A to Z, independent of the locale: "PNG" equals "png", while bytes outside ASCII must
// match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The shape's transform, stating only what differs from the default.
xml::XmlElement transform(std::string_view a, const NewShape& shape) {
  xml::XmlElement xfrm(qualified_name(a, "xfrm"));
  if (shape.rotationDeg != 0) xfrm.set_attribute_string("rot", scaled_integer_text(shape.rotationDeg, kAngleScale));
  if (shape.flipH) xfrm.set_attribute("flipH", "1");
  if (shape.flipV) xfrm.set_attribute("flipV", "1");
  // Offset and extent are written even when zero, and the schema wants off before ext. They go out
  // as plain integers, while the rotation above is scaled from degrees.
  return std::move(xfrm)
      .with_child(xml::XmlElement(qualified_name(a, "off"))
                      .with_attribute_string("x", integer_text(shape.x))
                      .with_attribute_string("y", integer_text(shape.y)))
      .with_child(xml::XmlElement(qualified_name(a, "ext"))
                      .with_attribute_string("cx", integer_text(shape.cx))
                      .with_attribute_string("cy", integer_text(shape.cy)));
}

xml::XmlElement non_visual_id(std::string_view p, uint32_t id, const std::string& name) {
  return xml::XmlElement(qualified_name(p, "cNvPr"))
      .with_attribute_string("id", u64_text(id))
      .with_attribute("name", name);
}

// Makes "[Content_Types].xml" know the picture's type: nothing when a Default for the extension
// (ASCII case ignored) already gives it; an Override for the part when that Default gives another
// type; else a new Default at the end.
Status<PptxParseError> register_content_type(PartStore& parts, std::string_view media_name,
                                             std::string_view extension, std::string_view content_type,
                                             xml::ParseBudget& budget) {
  auto parsed = part_store_parse(parts, kContentTypesPartName, budget);
  if (!parsed.ok()) return err(std::move(parsed).error());
  // The content types part is required in a package, so its absence is an error and no new one is
  // started, unlike a missing relationships part.
  if (!*parsed) return err(PptxParseError::missing_part(std::string(kContentTypesPartName)));
  xml::XmlElement root = std::move(**parsed);
  // The first Default whose extension matches decides, and the search ends there either way.
  for (const xml::XmlNode& node : root.children) {
    const xml::XmlElement* child = node.element();
    if (!child || child->local_name() != "Default") continue;
    auto ext = child->attribute("Extension");
    if (!ext || !ascii_iequal(*ext, extension)) continue;
    // Both sides are optionals, so a Default lacking its ContentType compares unequal and leads to
    // the Override.
    if (child->attribute("ContentType") == std::optional<std::string_view>(content_type)) return Unit{};
    // The Default itself stays as it is because other parts with the same extension may depend on
    // it. The override function edits the stored part, and the root parsed here is dropped
    // unmodified.
    return content_types_set_override(parts, media_name, content_type, budget);
  }
  // Taking the root's own prefix puts the new element in the same namespace as its siblings,
  // whether the part uses a prefix or a default namespace.
  root.children.emplace_back(xml::XmlElement(qualified_name(element_prefix(root), "Default"))
                                 .with_attribute("ContentType", content_type)
                                 .with_attribute("Extension", extension));
  part_store_put(parts, kContentTypesPartName, xml_part_bytes(root));
  return Unit{};
}

// Adds an image relationship from the slide to the media part under the lowest free "rId{n}".
Result<std::string, PptxParseError> add_image_relationship(PartStore& parts, std::string_view slide,
                                                           std::string_view media_name,
                                                           xml::ParseBudget& budget) {
  std::string rels_name = rels_part_name(slide);
  std::string target = relative_target(slide, media_name);
  auto parsed = part_store_parse(parts, rels_name, budget);
  if (!parsed.ok()) return err(std::move(parsed).error());
  // A slide may have no relationships part yet. A fresh root is then started, and the put at the
  // end creates the part.
  xml::XmlElement root = *parsed ? std::move(**parsed)
                                 : xml::XmlElement("Relationships").with_attribute("xmlns", kPackageRelationshipsNamespace);
  // The set holds views into root's attributes, so it must not be consulted once a child has been
  // appended to root.
  std::unordered_set<std::string_view> taken;
  for (const xml::XmlNode& node : root.children) {
    const xml::XmlElement* child = node.element();
    if (!child || child->local_name() != "Relationship") continue;
    if (auto id = child->attribute("Id")) taken.insert(*id);
  }
  std::string id;
  // Gaps are filled first: with rId1, rId2 and rId4 taken the result is rId3. Ids are compared
  // exactly, so "RID3" would not count as taken.
  for (uint64_t n = 1;; ++n) {
    id = "rId" + u64_text(n);
    if (!taken.count(id)) break;
  }
  root.children.emplace_back(xml::XmlElement(qualified_name(element_prefix(root), "Relationship"))
                                 .with_attribute("Id", id)
                                 .with_attribute_string("Target", std::move(target))
                                 .with_attribute("Type", kImageRelationshipType));
  part_store_put(parts, rels_name, xml_part_bytes(root));
  return id;
}

Result<xml::XmlElement, PptxParseError> create_picture(const NewShape& shape, ShapeWriteContext& context) {
  // The type is checked before anything is stored, so an unsupported image leaves the package
  // untouched.
  auto extension = model::image_extension_for(shape.mediaContentType);
  if (!extension) {
    return err(pptx_write_error("media", "unsupported image type " + quote_identifier(shape.mediaContentType)));
  }
  std::string media_name;
  // The number is searched per extension: with image1.png and image2.png present, a new png
  // becomes image3.png, while a first jpeg could still be image1.jpeg.
  for (uint64_t n = 1;; ++n) {
    media_name = "ppt/media/image" + u64_text(n) + "." + std::string(*extension);
    if (!part_store_contains(context.parts, media_name)) break;
  }
  // Storing the bytes at once claims the name, so the search for the next picture moves past it.
  part_store_put(context.parts, media_name, *shape.mediaBytes);
  auto registered = register_content_type(context.parts, media_name, *extension, shape.mediaContentType, context.budget);
  if (!registered.ok()) return err(std::move(registered).error());
  // This must come before the element is built, because blip's embed attribute carries the id
  // returned here.
  auto relationship = add_image_relationship(context.parts, context.partName, media_name, context.budget);
  if (!relationship.ok()) return err(std::move(relationship).error());
  auto id = shape_id_allocate(context.ids, context.partName);
  if (!id.ok()) return err(std::move(id).error());

  const std::string_view p = context.prefixes.presentation;
  const std::string_view a = context.prefixes.drawing;
  const std::string embed = qualified_name(context.prefixes.relationships, "embed");
  // A picture is framed as a plain rectangle, and stretch with an empty fillRect spreads the image
  // over the whole frame. Of the shape, only the name and the transform are read here; its
  // geometry, adjustments, fill, outline and paragraphs play no part.
  return xml::XmlElement(qualified_name(p, "pic"))
      .with_child(xml::XmlElement(qualified_name(p, "nvPicPr"))
                      .with_child(non_visual_id(p, *id, shape.name))
                      .with_child(xml::XmlElement(qualified_name(p, "cNvPicPr"))
                                      .with_child(xml::XmlElement(qualified_name(a, "picLocks"))
                                                      .with_attribute("noChangeAspect", "1")))
                      .with_child(xml::XmlElement(qualified_name(p, "nvPr"))))
      .with_child(xml::XmlElement(qualified_name(p, "blipFill"))
                      .with_child(xml::XmlElement(qualified_name(a, "blip"))
                                      .with_attribute_string(embed, std::move(relationship).value()))
                      .with_child(xml::XmlElement(qualified_name(a, "stretch"))
                                      .with_child(xml::XmlElement(qualified_name(a, "fillRect")))))
      .with_child(xml::XmlElement(qualified_name(p, "spPr"))
                      .with_child(transform(a, shape))
                      .with_child(xml::XmlElement(qualified_name(a, "prstGeom"))
                                      .with_attribute("prst", "rect")
                                      .with_child(xml::XmlElement(qualified_name(a, "avLst")))));
}

Result<xml::XmlElement, PptxParseError> create_shape(const NewShape& shape, ShapeWriteContext& context) {
  // Neither kind names a preset, which prstGeom below needs. The check precedes the allocation, so
  // a refused geometry uses up no id.
  if (shape.geometry == model::GeometryKind::Group || shape.geometry == model::GeometryKind::Custom) {
    return err(pptx_write_error(
        context.partName, "unsupported geometry " + quote_identifier(shape.geometry.text()) + " for a new shape"));
  }
  auto id = shape_id_allocate(context.ids, context.partName);
  if (!id.ok()) return err(std::move(id).error());

  const std::string_view p = context.prefixes.presentation;
  const std::string_view a = context.prefixes.drawing;
  xml::XmlElement guides(qualified_name(a, "avLst"));
  // Each adjustment becomes a guide whose formula is a constant, "val" and the scaled number, in
  // the order of adjustValues. With no adjustments the avLst stays empty, which leaves the
  // preset's own defaults in force.
  for (const auto& [name, value] : shape.adjustValues) {
    guides.children.emplace_back(xml::XmlElement(qualified_name(a, "gd"))
                                     .with_attribute("name", name)
                                     .with_attribute_string("fmla", "val " + scaled_integer_text(value, kFractionScale)));
  }
  xml::XmlElement properties = xml::XmlElement(qualified_name(p, "spPr"))
                                   .with_child(transform(a, shape))
                                   .with_child(xml::XmlElement(qualified_name(a, "prstGeom"))
                                                   .with_attribute("prst", shape.geometry.text())
                                                   .with_child(std::move(guides)));
  // An absent fill writes nothing and leaves the choice to inheritance, whereas a fill of type
  // None writes an explicit noFill. The schema puts the fill after the geometry and before ln.
  if (shape.fill) {
    auto fill = fill_write_element(*shape.fill, a, context.partName);
    if (!fill.ok()) return err(std::move(fill).error());
    properties.children.emplace_back(std::move(fill).value());
  }
  if (shape.outline) properties.children.emplace_back(outline_write_element(*shape.outline, a));

  xml::XmlElement out = xml::XmlElement(qualified_name(p, "sp"))
                            .with_child(xml::XmlElement(qualified_name(p, "nvSpPr"))
                                            .with_child(non_visual_id(p, *id, shape.name))
                                            .with_child(xml::XmlElement(qualified_name(p, "cNvSpPr")))
                                            .with_child(xml::XmlElement(qualified_name(p, "nvPr"))))
                            .with_child(std::move(properties));
  // Without paragraphs the shape gets no text body at all, which differs from an empty list of
  // them.
  if (shape.paragraphs) {
    xml::XmlElement body = xml::XmlElement(qualified_name(p, "txBody"))
                               .with_child(xml::XmlElement(qualified_name(a, "bodyPr")))
                               .with_child(xml::XmlElement(qualified_name(a, "lstStyle")));
    for (const SavedParagraph& paragraph : *shape.paragraphs) {
      body.children.emplace_back(paragraph_write_element(paragraph, std::nullopt, nullptr, context.prefixes));
    }
    // A text body must hold at least one paragraph, so an empty list still yields one empty p.
    if (shape.paragraphs->empty()) body.children.emplace_back(xml::XmlElement(qualified_name(a, "p")));
    out.children.emplace_back(std::move(body));
  }
  return out;
}

}  // namespace

// Works in two phases: ids count up from next until the largest value has been given out, then gap
// walks upward through the unused numbers below. The taken list must be sorted, because the walk
// tests it by binary search.
Result<uint32_t, PptxParseError> shape_id_allocate(ShapeIdAllocator& ids, std::string_view part) {
  if (ids.available && ids.next != 0) {
    uint32_t id = ids.next;
    // The last id is still handed out, but the flag is cleared in place of an increment that would
    // wrap to 0. From next = 4294967294 come 4294967294 and 4294967295, and after that the gaps.
    if (id == UINT32_MAX) {
      ids.available = false;
    } else {
      ++ids.next;
    }
    return id;
  }
  while (ids.gap != 0 && std::binary_search(ids.taken.begin(), ids.taken.end(), ids.gap)) ++ids.gap;
  // The unsigned gap reaches 0 only by wrapping past the largest id, or by starting there. It then
  // stays 0, so later calls fail as well.
  if (ids.gap == 0) return err(pptx_write_error(part, "the shape id space is exhausted"));
  // Stepping past the returned id keeps it from being offered again: with gap 2 and ids 2, 3 and 5
  // taken, the first call gives 4 and the next gives 6.
  return ids.gap++;
}

Result<xml::XmlElement, PptxParseError> shape_element_create(const NewShape& shape,
                                                             ShapeWriteContext& context) {
  // Presence decides here, not length, and it takes precedence over whatever geometry the shape
  // states.
  if (shape.mediaBytes) return create_picture(shape, context);
  return create_shape(shape, context);
}

}  // namespace qp::save
