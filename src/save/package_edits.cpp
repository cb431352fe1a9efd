/*
 * Edits the XML bookkeeping of a package being saved, and builds or measures small slide trees.
 * The functions that take a parse budget read a part as earlier edits left it, change the tree and
 * store the part as a whole, so calls build on each other through the store. Those that take a
 * child list or an element work only on what the caller holds, and storing the result is left to
 * the caller. content_types_settle looks at the parts added so far, so it belongs after the last
 * part has been added.
 */
#include "save/package_edits.h"

#include <algorithm>
#include <span>

#include "parse/package/content_types.h"
#include "base/number_readers.h"
#include "save/element_edit.h"
#include "xml/reader.h"

namespace qp::save {

namespace {

// A missing attribute matches nothing, not even an empty `value`.
bool attribute_is(const xml::XmlElement& element, std::string_view name, std::string_view value) {
  auto v = element.attribute(name);
  return v && *v == value;
}

// The value is copied because NameSet holds std::string and has no lookup by string_view.
bool attribute_in(const xml::XmlElement& element, std::string_view name, const NameSet& values) {
  auto v = element.attribute(name);
  return v && values.count(std::string(*v));
}

}  // namespace

// --- content types and relationships ----------------------------------------------------------------

namespace {

// Removes the root's element children that `matches` selects and writes the part back (also when
// none went); a part the store does not have is left alone.
template <class Predicate>
Status<PptxParseError> part_remove_children(PartStore& store, std::string_view name, xml::ParseBudget& budget,
                                            Predicate matches) {
  auto parsed = part_store_parse(store, name, budget);
  // Two outcomes are kept apart here: a part that does not parse is an error, while an empty
  // optional means there is nothing to edit.
  if (!parsed.ok()) return err(std::move(parsed).error());
  if (!*parsed) return Unit{};
  xml::XmlElement root = std::move(**parsed);
  std::erase_if(root.children, [&](const xml::XmlNode& node) {
    const xml::XmlElement* e = node.element();
    return e && matches(*e);
  });
  part_store_put(store, name, xml_part_bytes(root));
  return Unit{};
}

}  // namespace

Status<PptxParseError> content_types_remove_override(PartStore& store, std::string_view part_name,
                                                     xml::ParseBudget& budget) {
  // PartName values start with a slash and `part_name` must not: "ppt/slides/slide3.xml" is sought
  // as "/ppt/slides/slide3.xml".
  const std::string wanted = "/" + std::string(part_name);
  return part_remove_children(store, kContentTypesPartName, budget, [&](const xml::XmlElement& e) {
    return e.local_name() == "Override" && attribute_is(e, "PartName", wanted);
  });
}

// Compares PartName literally, unlike content_types_settle, which strips leading slashes:
// "ppt/a.xml" in the set does not match an Override of "/ppt/a.xml".
void content_types_remove_overrides(xml::XmlNodes& children, const NameSet& part_names) {
  std::erase_if(children, [&](const xml::XmlNode& node) {
    const xml::XmlElement* e = node.element();
    return e && e->local_name() == "Override" && attribute_in(*e, "PartName", part_names);
  });
}

Status<PptxParseError> content_types_settle(PartStore& store, const NameSet& dropped, xml::ParseBudget& budget) {
  auto parsed = part_store_parse(store, kContentTypesPartName, budget);
  if (!parsed.ok()) return err(std::move(parsed).error());
  if (!*parsed) return Unit{};
  xml::XmlElement root = std::move(**parsed);
  // Taken before the erase, which can only shrink the list, so a different size afterwards means
  // that an Override went.
  const size_t before = root.children.size();
  std::erase_if(root.children, [&](const xml::XmlNode& node) {
    const xml::XmlElement* e = node.element();
    if (!e || e->local_name() != "Override") return false;
    // `dropped` holds names without a leading slash, so "/ppt/slides/slide2.xml" is looked up as
    // "ppt/slides/slide2.xml".
    std::string_view part = e->attribute("PartName").value_or("");
    while (part.starts_with('/')) part.remove_prefix(1);
    return dropped.count(std::string(part)) > 0;
  });
  bool changed = root.children.size() != before;

  // Read from the tree after the removal, so that an Override that has just gone no longer counts
  // as giving a part its type.
  const parse::ContentTypes types = parse::content_types_from_tree(root);
  // One Default covers every part with the extension, so a single added relationship part without
  // a type is enough to need it, and an existing Default for "rels" settles the question at once.
  const bool untyped_rels =
      !types.defaults.count("rels") &&
      std::any_of(store.addedParts.begin(), store.addedParts.end(), [&](const opc::PackagePart& part) {
        return part.name.ends_with(".rels") && !types.overrides.count(part.name);
      });
  if (untyped_rels) {
    // Defaults first, as packages list them.
    size_t at = 0;
    // Ends one past the last Default: children Default, Default, Override give 2. Without a
    // Default it stays 0 and the new element goes first.
    for (size_t i = 0; i < root.children.size(); ++i) {
      const xml::XmlElement* e = root.children[i].element();
      if (e && e->local_name() == "Default") at = i + 1;
    }
    // The root's own prefix is reused so that the new element falls into the root's namespace.
    root.children.insert(root.children.begin() + static_cast<std::ptrdiff_t>(at),
                         xml::XmlNode(xml::XmlElement(qualified_name(element_prefix(root), "Default"))
                                          .with_attribute("Extension", "rels")
                                          .with_attribute("ContentType", kRelationshipsContentType)));
    changed = true;
  }
  // An unchanged tree is not stored, so the part keeps the bytes it has instead of being
  // serialized again.
  if (changed) part_store_put(store, kContentTypesPartName, xml_part_bytes(root));
  return Unit{};
}

// The span points into `package`, so it must not outlive the package or a change to that part's
// list.
std::span<const model::Relationship> source_relationships_of(const model::PptxPackage& package, std::string_view part) {
  auto found = package.relationships.find(part);
  if (found == package.relationships.end()) return {};
  return found->second;
}

std::optional<std::string> source_related_part(const model::PptxPackage& package, std::string_view part,
                                               std::string_view type) {
  for (const model::Relationship& r : source_relationships_of(package, part)) {
    // The first relationship of the type decides, even when it has no resolved target; the result
    // is then none and later ones are not tried.
    if (r.relationshipType == type) return r.resolvedTarget;
  }
  return std::nullopt;
}

// Targets count even when the source has no such part, since a new part of that name would
// suddenly give an old relationship something to point at. Parts added during this save are not
// included, so a caller that picks several names has to keep track of its own.
NameSet part_names_taken(const PartStore& store, const model::PptxPackage& package, std::string_view type) {
  NameSet taken;
  for (const opc::PackagePart& part : store.source) taken.insert(part.name);
  for (const auto& [part, relationships] : package.relationships) {
    for (const model::Relationship& r : relationships) {
      if (r.relationshipType == type && r.resolvedTarget) taken.insert(*r.resolvedTarget);
    }
  }
  return taken;
}

std::optional<uint64_t> relationship_id_number(std::string_view id) {
  // The test is case-sensitive, and it also guarantees the three characters that the substr below
  // skips: "rId12" gives 12, "rid12" gives none.
  if (id.substr(0, 3) != "rId") return std::nullopt;
  return parse_u64(id.substr(3));
}

namespace {

// The largest n of the "rId{n}" ids of a relationship part's root; 0 when there is none.
uint64_t largest_relationship_number(const xml::XmlElement& root) {
  // Ids without a readable number are passed over, because a generated "rId{n}" cannot equal them.
  uint64_t largest = 0;
  for (const xml::XmlNode& node : root.children) {
    const xml::XmlElement* e = node.element();
    if (!e || e->local_name() != "Relationship") continue;
    if (auto id = e->attribute("Id")) {
      if (auto n = relationship_id_number(*id)) largest = std::max(largest, *n);
    }
  }
  return largest;
}

}  // namespace

Status<PptxParseError> rels_set_target(PartStore& store, std::string_view rels_part, std::string_view type,
                                       std::string_view target, xml::ParseBudget& budget) {
  auto parsed = part_store_parse(store, rels_part, budget);
  if (!parsed.ok()) return err(std::move(parsed).error());
  // A missing part starts as an empty root that declares the default namespace; it reaches the
  // store only with the relationship appended below.
  xml::XmlElement root = *parsed ? std::move(**parsed)
                                 : xml::XmlElement("Relationships").with_attribute("xmlns", kPackageRelationshipsNamespace);
  for (xml::XmlNode& node : root.children) {
    xml::XmlElement* e = node.element();
    if (e && e->local_name() == "Relationship" && attribute_is(*e, "Type", type)) {
      // Only the Target changes. The Id stays, so references to it from the owning part remain
      // valid, and further relationships of the same type are left as they are.
      e->set_attribute("Target", target);
      part_store_put(store, rels_part, xml_part_bytes(root));
      return Unit{};
    }
  }
  uint64_t largest = largest_relationship_number(root);
  // The new id also stays above every id the source part had. The save removes relationships of
  // the source by id (those of deleted slides, those to parts it drops, some only after this
  // call) and prunes the references to those ids from their part: an id freed by such a removal
  // and taken again here would lose the new relationship, or point old references at it.
  if (store.rewrittenParts.count(rels_part)) {
    // Only a rewritten part is worth this second parse, since its current tree may lack ids that
    // the source had. If the source went up to rId7 and an earlier edit left rId4 as the largest,
    // the new id is rId8.
    if (const std::vector<uint8_t>* source = part_store_source_bytes(store, rels_part)) {
      auto parsed_source = xml::xml_parse_part(std::span<const uint8_t>(*source), rels_part, budget);
      if (!parsed_source.ok()) return err(std::move(parsed_source).error());
      largest = std::max(largest, largest_relationship_number(*parsed_source));
    }
  }
  // With no numbered id in either tree `largest` is 0 and the first id is "rId1".
  root.children.emplace_back(xml::XmlElement(qualified_name(element_prefix(root), "Relationship"))
                                 .with_attribute_string("Id", "rId" + std::to_string(largest + 1))
                                 .with_attribute("Type", type)
                                 .with_attribute("Target", target));
  part_store_put(store, rels_part, xml_part_bytes(root));
  return Unit{};
}

Status<PptxParseError> rels_remove_type(PartStore& store, std::string_view rels_part, std::string_view type,
                                        xml::ParseBudget& budget) {
  // References by id in the part that owns these relationships are not touched; the caller has to
  // deal with them.
  return part_remove_children(store, rels_part, budget, [&](const xml::XmlElement& e) {
    return e.local_name() == "Relationship" && attribute_is(e, "Type", type);
  });
}

void rels_remove_ids(xml::XmlNodes& children, const NameSet& ids) {
  std::erase_if(children, [&](const xml::XmlNode& node) {
    const xml::XmlElement* e = node.element();
    return e && e->local_name() == "Relationship" && attribute_in(*e, "Id", ids);
  });
}

// --- slide removal ------------------------------------------------------------------------------------

uint64_t slide_part_number(std::string_view part_name) {
  // The last match is needed because "/slides/" contains "/slide" too. For
  // "ppt/slides/slide12.xml" the rest after these six characters is "12.xml"; for
  // "ppt/slides/a.xml" it is "s/a.xml", which holds no number and gives 1.
  size_t at = part_name.rfind("/slide");
  if (at == std::string_view::npos) return 1;
  std::string_view rest = part_name.substr(at + 6);
  // The length test comes first because size() - 4 would wrap around on a shorter rest.
  if (rest.size() < 4 || rest.substr(rest.size() - 4) != ".xml") return 1;
  return parse_u64(rest.substr(0, rest.size() - 4)).value_or(1);
}

NameSet reachable_parts(const model::RelationshipMap& relationships, const NameSet& excluded) {
  NameSet reached;
  // The walk starts with one entry, the empty name, under which the package's own relationships
  // are kept.
  std::vector<std::string> pending{std::string()};
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    auto found = relationships.find(name);
    if (found == relationships.end()) continue;
    for (const model::Relationship& r : found->second) {
      // Skipping an excluded part also leaves out whatever only it leads to: with a slide excluded
      // its notes slide goes unreported, while a layout that another slide uses is still reached.
      if (!r.resolvedTarget || excluded.count(*r.resolvedTarget)) continue;
      // A part is queued only when first reached, which ends the walk on cycles such as a slide
      // and its notes slide pointing at each other.
      if (reached.insert(*r.resolvedTarget).second) pending.push_back(*r.resolvedTarget);
    }
  }
  return reached;
}

bool slide_id_entry_listed(const NameSet& slide_ids, const xml::XmlElement& element) {
  return element.local_name() == "sldId" && attribute_in(element, "id", slide_ids);
}

bool custom_show_slide_listed(const NameSet& relationship_ids, const xml::XmlElement& element) {
  if (element.local_name() != "sld") return false;
  for (const xml::XmlAttribute& a : element.attributes) {
    std::string_view name = a.name;
    // Only the ending is compared, since a document may bind the relationships namespace to a
    // prefix other than "r". A plain "id" does not match.
    if (name.size() >= 3 && name.substr(name.size() - 3) == ":id" && relationship_ids.count(a.value)) return true;
  }
  return false;
}

// --- notes slides ----------------------------------------------------------------------------------------

xml::XmlElement notes_paragraph(std::string_view line) {
  // The namespace is declared on the paragraph itself, so it can be placed in a tree that binds
  // "a" differently or not at all.
  return xml::XmlElement("a:p")
      .with_attribute("xmlns:a", kDrawingMlNamespace)
      .with_child(xml::XmlElement("a:r").with_child(xml::XmlElement("a:t").with_text(line)));
}

xml::XmlElement notes_text_body(std::string_view text) {
  xml::XmlElement body = xml::XmlElement("p:txBody")
                             .with_attribute("xmlns:a", kDrawingMlNamespace)
                             .with_attribute("xmlns:p", kPresentationMlNamespace)
                             .with_child(xml::XmlElement("a:bodyPr"))
                             .with_child(xml::XmlElement("a:lstStyle"));
  // Every line feed starts another paragraph, so "a\nb\n" gives "a", "b" and an empty one. Empty
  // text still gives one paragraph, which a text body must have.
  size_t start = 0;
  while (true) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      body.children.emplace_back(notes_paragraph(text.substr(start)));
      return body;
    }
    body.children.emplace_back(notes_paragraph(text.substr(start, lf - start)));
    start = lf + 1;
  }
}

xml::XmlElement notes_slide_create_tree(std::string_view text, uint64_t id) {
  return xml::XmlElement("p:sp")
      .with_attribute("xmlns:a", kDrawingMlNamespace)
      .with_attribute("xmlns:p", kPresentationMlNamespace)
      .with_child(xml::XmlElement("p:nvSpPr")
                      .with_child(xml::XmlElement("p:cNvPr")
                                      .with_attribute_string("id", std::to_string(id))
                                      .with_attribute("name", "Notes Placeholder"))
                      .with_child(xml::XmlElement("p:cNvSpPr")
                                      .with_child(xml::XmlElement("a:spLocks").with_attribute("noGrp", "1")))
                      .with_child(xml::XmlElement("p:nvPr").with_child(
                          xml::XmlElement("p:ph").with_attribute("idx", "1").with_attribute("type", "body"))))
      .with_child(xml::XmlElement("p:spPr").with_child(
          xml::XmlElement("a:xfrm")
              .with_child(xml::XmlElement("a:off").with_attribute("x", "685800").with_attribute("y", "4351338"))
              .with_child(xml::XmlElement("a:ext").with_attribute("cx", "5486400").with_attribute("cy", "3200400"))))
      .with_child(notes_text_body(text));
}

void text_body_clear_paragraphs(xml::XmlNodes& children) { remove_children_named(children, {"p"}); }

std::vector<uint32_t> shape_ids_taken(const xml::XmlElement& element) {
  std::vector<uint32_t> out;
  std::vector<const xml::XmlElement*> pending{&element};
  while (!pending.empty()) {
    const xml::XmlElement* at = pending.back();
    pending.pop_back();
    if (at->local_name() == "cNvPr") {
      if (auto id = at->attribute("id")) {
        if (auto n = parse_u32(*id)) out.push_back(*n);
      }
    }
    for (const xml::XmlNode& node : at->children) {
      if (const xml::XmlElement* child = node.element()) pending.push_back(child);
    }
  }
  // Sorting has to come first because std::unique only drops neighbours: 7, 2, 7 becomes 2, 7.
  // largest_shape_id relies on the ascending order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<uint32_t> largest_shape_id(const xml::XmlElement& element) {
  std::vector<uint32_t> taken = shape_ids_taken(element);
  if (taken.empty()) return std::nullopt;
  return taken.back();
}

uint64_t shape_tree_next_id(const xml::XmlElement& element) {
  std::optional<uint32_t> largest = largest_shape_id(element);
  // Widened to 64 bits before the addition, so the largest 32-bit id gives 4294967296 instead of
  // wrapping to 0.
  return largest ? uint64_t{*largest} + 1 : 1;
}

// --- namespace prefixes -------------------------------------------------------------------------------

std::string xml_namespace_prefix(xml::XmlElement& root, std::string_view uri, std::string_view preferred) {
  for (const xml::XmlAttribute& a : root.attributes) {
    if (a.value != uri) continue;
    // An empty prefix suits element names only, because an attribute without a prefix is in no
    // namespace.
    if (a.name == "xmlns" || a.name == "xmlns:") return std::string();
    if (a.name.size() > 6 && a.name.compare(0, 6, "xmlns:") == 0) return a.name.substr(6);
  }
  // Never rebind a prefix the root already gives another namespace.
  std::string prefix(preferred);
  // If "a" is bound to another namespace, "a1" is tried next, then "a2", until one is free.
  for (uint64_t n = 1; root.attribute("xmlns:" + prefix); ++n) prefix = std::string(preferred) + std::to_string(n);
  root.set_attribute("xmlns:" + prefix, uri);
  return prefix;
}

}  // namespace qp::save
