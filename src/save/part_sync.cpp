/*
 * Turns a source package and a model of what to save into the bytes of a new package. One
 * SyncState passes through the steps: it carries the part store, the parse budget, the slides
 * created and deleted, and the names of parts to leave out. Slides are written first, then the
 * slide list and the parts that record it, then notes and comments, and last the clean-up of
 * relationships and content types, before the store is emptied into the writer. A single slide can
 * also be written alone over a small store, and a whole save can start from two deck snapshots.
 */
#include "save/part_sync.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "opc/package_reader.h"
#include "opc/package_writer.h"
#include "parse/parts/relationships.h"
#include "base/number_readers.h"
#include "style/slide_theme_context.h"
#include "save/child_order.h"
#include "save/comment_sync.h"
#include "save/element_edit.h"
#include "save/new_shape.h"
#include "save/package_edits.h"
#include "save/reference_prune.h"
#include "save/shape_tree_writer.h"
#include "save/slide_stream.h"
#include "xml/reader.h"

namespace qp::save {

namespace {

using Error = PptxParseError;

// The highest id create_slide hands out. Once a slide holds it, creating another one fails instead
// of counting past it.
inline constexpr uint32_t kLargestSlideId = 2147483647;
inline constexpr std::string_view kSlidePartPrefix = "ppt/slides/slide";

// One entry of the new slide list: a source reference, or the index of a created slide.
struct ListEntry {
  // When this is null the entry is a created slide and `created` is its index in
  // SyncState::created; otherwise `created` means nothing. An index is kept because that vector
  // still grows while the list is built.
  const model::SlideReference* source = nullptr;
  size_t created = 0;
};

struct SyncState {
  SyncState(const model::PptxPackage& p, const SaveModel& m, const xml::ParseLimits& l)
      : SyncState(p, m, l, p.sourceParts) {}
  // A state whose store sees only `parts` of the source package.
  SyncState(const model::PptxPackage& p, const SaveModel& m, const xml::ParseLimits& l,
            std::span<const opc::PackagePart> parts)
      : package(p), model(m), limits(l), budget(limits), store(parts, p.sourceBytes.view()) {}

  // Package and model are held by reference and must outlive the state; `deleted` and `slideList`
  // also point at slide references inside the package.
  const model::PptxPackage& package;
  const SaveModel& model;
  xml::ParseLimits limits;  // those the deck was opened under
  // Initialised from the member above, so `limits` has to stay declared before it. The parses of
  // one save draw on this same budget.
  xml::ParseBudget budget;
  PartStore store;
  // Names of parts that assemble leaves out. Deleted slides and their orphans fill it, write_notes
  // can take a name off again, and the comment step receives it too, so it is final only after
  // those have run.
  NameSet dropped;
  uint64_t nextSlideNumber = 1;
  uint64_t nextRelationshipNumber = 1;
  std::vector<NewSlideEntry> created;
  std::map<size_t, size_t> createdByPosition;  // model position -> index into `created`
  std::vector<ListEntry> slideList;
  std::vector<const model::SlideReference*> deleted;
  // Parts that were reachable in the source only through deleted slides; write_content_types
  // removes their overrides.
  std::vector<std::string> orphaned;
  bool listChanged = false;
};

// Reads the source content and not a rewrite. Unlike part_store_source_bytes it reports a missing
// part and an unreadable one as different errors, and it leaves the result out of the store's
// cache.
Result<opc::PartContent, Error> source_content(SyncState& s, std::string_view name) {
  const opc::PackagePart* part = part_store_source_part(s.store, name);
  if (!part) return err(Error::missing_part(std::string(name)));
  auto content = opc::opc_part_content_to_read(*part, s.package.sourceBytes.view());
  if (!content) return err(Error::container(opc::opc_reopen_error(name, content.error())));
  return std::move(*content);
}

// Sees nothing of what an earlier step has put, so it suits only parts that no step has rewritten
// yet. Where one may have, part_store_parse is the call to use.
Result<xml::XmlElement, Error> parse_source(SyncState& s, std::string_view name) {
  auto content = source_content(s, name);
  if (!content) return err(std::move(content).error());
  return xml::xml_parse_part(content->bytes(), name, s.budget);
}

// "ppt/slides/slide12.xml" gives 12. The length test demands at least one character between prefix
// and extension, so "ppt/slides/slide.xml" gives nothing.
std::optional<uint64_t> slide_part_name_number(std::string_view name) {
  if (name.size() <= kSlidePartPrefix.size() + 4 || name.substr(0, kSlidePartPrefix.size()) != kSlidePartPrefix ||
      name.substr(name.size() - 4) != ".xml") {
    return std::nullopt;
  }
  return parse_u64(name.substr(kSlidePartPrefix.size(), name.size() - kSlidePartPrefix.size() - 4));
}

// Must run before slides are created or dropped in a whole save: it picks the first free slide and
// relationship numbers and works out which source slides are gone.
void set_up(SyncState& s) {
  std::optional<uint64_t> largest;
  for (const opc::PackagePart& part : s.package.sourceParts) {
    if (auto n = slide_part_name_number(part.name)) largest = std::max(largest.value_or(0), *n);
  }
  // With slide1.xml and slide7.xml in the source the search starts at 8. The relationships name is
  // tested too, because a leftover slide8.xml.rels would otherwise attach itself to the new slide.
  uint64_t n = largest ? *largest + 1 : 1;
  for (;; ++n) {
    const std::string name = "ppt/slides/slide" + std::to_string(n) + ".xml";
    if (!part_store_is_source(s.store, name) && !part_store_is_source(s.store, rels_part_name(name))) break;
  }
  s.nextSlideNumber = n;

  uint64_t largest_rel = 0;
  for (const model::Relationship& r : source_relationships_of(s.package, s.package.presentation.partPath)) {
    if (auto v = relationship_id_number(r.id)) largest_rel = std::max(largest_rel, *v);
  }
  // With "rId3" and "rId9" as the numbered ids the next is 10; when no id has a readable number it
  // is 1.
  s.nextRelationshipNumber = largest_rel + 1;

  std::unordered_set<std::string_view> kept;
  kept.reserve(s.model.slides.size());
  for (const SlideSave& slide : s.model.slides) {
    if (auto* u = std::get_if<SlideSave::Unchanged>(&slide.value)) kept.insert(u->sourcePartPath);
    if (auto* p = std::get_if<SlideSave::Patched>(&slide.value)) kept.insert(p->sourcePartPath);
  }
  // The model holds no explicit deletions: a source slide is deleted when no unchanged or patched
  // entry names its part. Forgetting to list an unchanged slide therefore removes it.
  for (const model::SlideReference& ref : s.package.presentation.slides) {
    if (!kept.count(ref.partPath)) s.deleted.push_back(&ref);
  }
}

// The ids a slide's new shapes get: one above the largest readable cNvPr id (1 when none is
// readable) and on; when the largest is 4294967295, the lowest ids the part does not use.
ShapeIdAllocator shape_ids_of(const xml::XmlElement& root) {
  const uint32_t largest = largest_shape_id(root).value_or(1);
  // One more than this id would wrap to 0 in 32 bits, so the allocator is given the ids in use and
  // not a starting number.
  if (largest == 4294967295u) return ShapeIdAllocator{false, 0, shape_ids_taken(root)};
  return ShapeIdAllocator{true, largest + 1};
}

// Whether the edits build a new shape anywhere, patched groups' members included: only a new
// shape takes an id from the part.
bool edits_insert_shapes(const std::vector<ShapeSave>& edits) {
  // Walks nested groups with its own stack, so deep nesting costs no call depth. The pointers lead
  // into `edits`, which stays unaltered meanwhile.
  std::vector<const std::vector<ShapeSave>*> pending{&edits};
  while (!pending.empty()) {
    const std::vector<ShapeSave>* list = pending.back();
    pending.pop_back();
    for (const ShapeSave& edit : *list) {
      if (std::holds_alternative<ShapeSave::Insert>(edit.value)) return true;
      const auto* patch = std::get_if<ShapeSave::Patch>(&edit.value);
      // A group's member list counts only when the patch says it changed.
      if (patch && patch->patch.childrenChanged) pending.push_back(&patch->patch.children);
    }
  }
  return false;
}

// Null when either level is missing; callers turn that into an error or treat it as not in place.
xml::XmlElement* shape_tree_of(xml::XmlElement& root) {
  xml::XmlElement* common = root.first_child_mut("cSld");
  return common ? common->first_child_mut("spTree") : nullptr;
}

// Tries the stream road first and falls back to a tree of the whole part. Either way the store
// gets new bytes only for a real change, so a patch that alters nothing leaves the source part to
// be carried over as it is.
Status<Error> write_patched_slide(SyncState& s, const SlideSave::Patched& patched) {
  const bool skip_connectors = s.package.shapeElements == model::ShapeElements::WithoutConnectors;
  const std::string& name = patched.sourcePartPath;
  auto content = source_content(s, name);
  if (!content) return err(std::move(content).error());
  // These bytes, and the text view over them, belong to `content`, which has to live until both
  // roads are done.
  const std::span<const uint8_t> bytes = content->bytes();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  model::Theme theme = style::pptx_package_slide_theme_context(s.package, name, std::nullopt);
  // Edits that keep every shape in place are written from the part's bytes, building trees of
  // the patched shapes alone; where that road declines, the whole part is read into a tree.
  if (auto streamed = patched_slide_stream(text, name, patched.shapes, skip_connectors, &theme, s.budget, s.store)) {
    if (streamed->changed) part_store_put(s.store, name, std::move(streamed->bytes));
    return Unit{};
  }
  auto parsed = xml::xml_parse_part(text, name, s.budget);
  if (!parsed) return err(std::move(parsed).error());
  xml::XmlElement root = std::move(*parsed);
  // The part is written again only when its tree changed. Where the edits keep every shape in
  // place, only the patched shapes can change, and the tree writer compares those; otherwise the
  // whole tree as it stood is kept to compare with.
  const xml::XmlElement* source_tree = shape_tree_of(root);
  const bool in_place = source_tree && shape_tree_edits_in_place(*source_tree, patched.shapes, skip_connectors);
  std::optional<xml::XmlElement> before;
  // The copy, like the attribute count below it, must be taken before slide_part_prefixes, which
  // may declare a namespace on the root. Taken later, that declaration would not show up as a
  // change.
  if (!in_place) before.emplace(root);
  const size_t root_attributes = root.attributes.size();
  NamespacePrefixes prefixes = slide_part_prefixes(root);
  // The part's ids are read only when a new shape needs one.
  ShapeIdAllocator ids = edits_insert_shapes(patched.shapes) ? shape_ids_of(root) : ShapeIdAllocator{};
  xml::XmlElement* tree = shape_tree_of(root);
  if (!tree) return err(pptx_write_error(name, "slide has no shape tree"));
  // Ids are collected before and after the sync, and what is missing afterwards has gone. With 2,
  // 3, 4 before and 2, 4, 5 after, only 3 is pruned; a shape that merely moved within the tree
  // keeps its id and its references.
  const NameSet ids_before = shape_ids_within(*tree);
  bool patched_changed = false;
  ShapeWriteContext context{ids, &theme, prefixes, name, skip_connectors, s.store, s.budget};
  if (in_place) context.patchedChanged = &patched_changed;
  auto done = shape_tree_sync(*tree, patched.shapes, context);
  if (!done) return err(std::move(done).error());
  // Nothing may go on pointing at a shape that went: animations, builds, connector ends.
  NameSet removed = ids_before;
  for (const std::string& id : shape_ids_within(*tree)) removed.erase(id);
  // Runs on the root and not on the tree, since animations and builds stand outside the shape
  // tree.
  const bool pruned = slide_prune_shape_references(root, removed);
  // Declaring a missing namespace prefix only ever adds an attribute to the root.
  const bool changed = before ? !(root == *before)
                              : patched_changed || pruned || root.attributes.size() != root_attributes;
  if (changed) part_store_put(s.store, name, xml_part_bytes(root));
  return Unit{};
}

// Stops at the first failure. Nothing has left the store by then, so a failed save yields no
// partial package.
Status<Error> write_patched_slides(SyncState& s) {
  for (const SlideSave& slide : s.model.slides) {
    const auto* patched = std::get_if<SlideSave::Patched>(&slide.value);
    if (!patched) continue;
    if (auto done = write_patched_slide(s, *patched); !done) return done;
  }
  return Unit{};
}

// Puts the new slide part, and its relationships when a layout is found, into the store. The
// caller must append the returned entry to `created` before the next call, because the next slide
// id is counted from the last entry there.
Result<NewSlideEntry, Error> create_slide(SyncState& s, const SlideSave::Added& added) {
  NewSlideEntry entry;
  entry.partPath = "ppt/slides/slide" + std::to_string(s.nextSlideNumber++) + ".xml";
  entry.relationshipId = "rId" + std::to_string(s.nextRelationshipNumber++);
  if (s.created.empty()) {
    // The floor makes 256 the lowest id given. With source ids 256 and 260 the first new slide
    // gets 261 and, through the branch below, the second gets 262.
    uint32_t largest = 255;
    for (const model::SlideReference& ref : s.package.presentation.slides) largest = std::max(largest, ref.id);
    if (largest >= kLargestSlideId) {
      return err(pptx_write_error(s.package.presentation.partPath, "the slide id space is exhausted"));
    }
    entry.id = largest + 1;
  } else {
    uint32_t previous = s.created.back().id;
    if (previous >= kLargestSlideId) {
      return err(pptx_write_error(s.package.presentation.partPath, "the slide id space is exhausted"));
    }
    entry.id = previous + 1;
  }

  // Without a layout the slide starts with no relationships part, and its theme is looked up
  // without a layout path.
  const model::SlideLayout* layout = deck::new_slide_layout(s.package, added.layoutPartPath);
  if (layout) {
    xml::XmlElement rels =
        xml::XmlElement("Relationships")
            .with_attribute("xmlns", kPackageRelationshipsNamespace)
            .with_child(xml::XmlElement("Relationship")
                            .with_attribute("Id", "rId1")
                            .with_attribute("Type", kSlideLayoutRelationshipType)
                            .with_attribute_string("Target", relative_target(entry.partPath, layout->partPath)));
    // Has to be put before the shapes are written: a new picture adds its relationship to this
    // same part, and putting these bytes afterwards would wipe it out. The "rId1" here is local to
    // the slide and unrelated to entry.relationshipId, which belongs to the presentation.
    part_store_put(s.store, rels_part_name(entry.partPath), xml_part_bytes(rels));
  }

  xml::XmlElement tree =
      xml::XmlElement("p:spTree")
          .with_child(xml::XmlElement("p:nvGrpSpPr")
                          .with_child(xml::XmlElement("p:cNvPr").with_attribute("id", "1").with_attribute("name", ""))
                          .with_child(xml::XmlElement("p:cNvGrpSpPr"))
                          .with_child(xml::XmlElement("p:nvPr")))
          .with_child(xml::XmlElement("p:grpSpPr").with_child(
              xml::XmlElement("a:xfrm")
                  .with_child(xml::XmlElement("a:off").with_attribute("x", "0").with_attribute("y", "0"))
                  .with_child(xml::XmlElement("a:ext").with_attribute("cx", "0").with_attribute("cy", "0"))
                  .with_child(xml::XmlElement("a:chOff").with_attribute("x", "0").with_attribute("y", "0"))
                  .with_child(xml::XmlElement("a:chExt").with_attribute("cx", "0").with_attribute("cy", "0"))));
  model::Theme theme = style::pptx_package_slide_theme_context(
      s.package, std::nullopt, layout ? std::optional<std::string_view>(layout->partPath) : std::nullopt);
  const NamespacePrefixes prefixes;  // "a", "p", "r", as declared below
  // Id 1 is taken by the root group built above, so shapes count from 2.
  ShapeIdAllocator ids{true, 2};
  ShapeWriteContext context{ids,     &theme, prefixes, entry.partPath,
                            s.package.shapeElements == model::ShapeElements::WithoutConnectors,
                            s.store, s.budget};
  // Children are appended in model order, which is also the drawing order: later shapes lie on top
  // of earlier ones.
  for (const NewShape& shape : added.shapes) {
    auto element = shape_element_create(shape, context);
    if (!element) return err(std::move(element).error());
    tree.children.emplace_back(std::move(*element));
  }
  xml::XmlElement common("p:cSld");
  if (added.name) common.set_attribute("name", *added.name);
  common.children.emplace_back(std::move(tree));
  // The three prefixes declared here are the ones the default NamespacePrefixes stand for;
  // changing one side alone would leave shape elements with undeclared prefixes. The colour map
  // override has to follow the slide's common data.
  xml::XmlElement slide = xml::XmlElement("p:sld")
                              .with_attribute("xmlns:a", kDrawingMlNamespace)
                              .with_attribute("xmlns:r", kRelationshipsNamespace)
                              .with_attribute("xmlns:p", kPresentationMlNamespace)
                              .with_child(std::move(common))
                              .with_child(xml::XmlElement("p:clrMapOvr").with_child(xml::XmlElement("a:masterClrMapping")));
  part_store_put(s.store, entry.partPath, xml_part_bytes(slide));
  return entry;
}

// Walks the model's slides in order, creates the added ones on the way and fills `slideList`. A
// kept slide whose part the source does not list is an error, so later steps can rely on each
// entry leading to a reference or a created slide.
Status<Error> build_slide_list(SyncState& s) {
  const auto& refs = s.package.presentation.slides;
  // The first reference of each part, as a search from the start finds it.
  std::unordered_map<std::string_view, const model::SlideReference*> ref_by_part;
  ref_by_part.reserve(refs.size());
  for (const model::SlideReference& r : refs) ref_by_part.emplace(r.partPath, &r);
  bool any_added = false;
  std::vector<std::string_view> kept_paths;
  for (size_t i = 0; i < s.model.slides.size(); ++i) {
    const SlideSave& slide = s.model.slides[i];
    if (const auto* added = std::get_if<SlideSave::Added>(&slide.value)) {
      auto entry = create_slide(s, *added);
      if (!entry) return err(std::move(entry).error());
      // The size before the append is the index the new entry is about to take; the position map
      // and the list entry both record it. Notes and comments use the map to find a created slide
      // by its place in the model.
      s.createdByPosition[i] = s.created.size();
      s.slideList.push_back(ListEntry{nullptr, s.created.size()});
      s.created.push_back(std::move(*entry));
      any_added = true;
      continue;
    }
    const std::string& path = std::holds_alternative<SlideSave::Unchanged>(slide.value)
                                  ? std::get<SlideSave::Unchanged>(slide.value).sourcePartPath
                                  : std::get<SlideSave::Patched>(slide.value).sourcePartPath;
    auto ref = ref_by_part.find(path);
    if (ref == ref_by_part.end()) return err(pptx_write_error(path, "not a slide of this deck"));
    s.slideList.push_back(ListEntry{ref->second, 0});
    kept_paths.push_back(ref->second->partPath);
  }
  // The list counts as unchanged only if no slide was added and the kept paths match the source
  // one by one. From A, B, C, keeping A, C fails on the count and B, A, C fails at the first
  // place.
  bool same = kept_paths.size() == refs.size();
  for (size_t i = 0; same && i < refs.size(); ++i) same = kept_paths[i] == refs[i].partPath;
  s.listChanged = any_added || !same;
  return Unit{};
}

// Compares what the package reaches with and without the deleted slides. A notes page reached only
// through a deleted slide becomes an orphan; a layout another slide uses stays. Parts that were
// unreachable from the start are in neither set and are left alone.
void drop_deleted_slides(SyncState& s) {
  if (s.deleted.empty()) return;
  NameSet removed;
  for (const model::SlideReference* ref : s.deleted) {
    removed.insert(ref->partPath);
    s.dropped.insert(ref->partPath);
    s.dropped.insert(rels_part_name(ref->partPath));
  }
  NameSet all = reachable_parts(s.package.relationships, {});
  NameSet kept = reachable_parts(s.package.relationships, removed);
  for (const opc::PackagePart& part : s.package.sourceParts) {
    // Source order keeps the orphan list deterministic.
    if (all.count(part.name) && !kept.count(part.name) && !removed.count(part.name)) s.orphaned.push_back(part.name);
  }
  // The relationships can also reach names the source does not hold. Listing them as well lets the
  // later steps clear what still refers to them.
  for (const std::string& name : all) {
    if (!kept.count(name) && !removed.count(name) && !part_store_is_source(s.store, name)) s.orphaned.push_back(name);
  }
  for (const std::string& name : s.orphaned) {
    s.dropped.insert(name);
    s.dropped.insert(rels_part_name(name));
  }
}

// Updates the slide size and the slide list, each only when asked for, and puts the part only if
// the tree ends up different from the copy taken at the start.
Status<Error> write_presentation_part(SyncState& s) {
  const std::string& name = s.package.presentation.partPath;
  auto parsed = parse_source(s, name);
  if (!parsed) return err(std::move(parsed).error());
  xml::XmlElement root = std::move(*parsed);
  const xml::XmlElement before = root;
  const std::string p = xml_namespace_prefix(root, kPresentationMlNamespace, "p");

  if (s.model.slideSize) {
    xml::XmlElement* size = root.first_child_mut("sldSz");
    if (!size) {
      // The element must stand at its proper place among the root's children. Insertion takes the
      // element over, so it is looked up again before its attributes are set.
      insert_child_in_order(root, xml::XmlElement(qualified_name(p, "sldSz")));
      size = root.first_child_mut("sldSz");
    }
    // Only width and height are set; other attributes of an existing element stay.
    size->set_attribute_string("cx", std::to_string(s.model.slideSize->widthEmu));
    size->set_attribute_string("cy", std::to_string(s.model.slideSize->heightEmu));
  }

  if (s.listChanged) {
    const std::string r = xml_namespace_prefix(root, kRelationshipsNamespace, "r");
    const std::string rel_attribute = qualified_name(r, "id");
    if (!first_child_index(root.children, {"sldIdLst"})) {
      insert_child_in_order(root, xml::XmlElement(qualified_name(p, "sldIdLst")));
    }
    xml::XmlElement& list = *root.first_child_mut("sldIdLst");
    // Existing entries are moved out under their relationship id and put back in the new order, so
    // whatever else they carry survives a reorder.
    std::map<std::string, xml::XmlElement> by_relationship;
    for (xml::XmlNode& node : list.children) {
      xml::XmlElement* e = node.element();
      if (!e || e->local_name() != "sldId") continue;
      std::optional<std::string> id;
      if (auto v = e->attribute(rel_attribute)) {
        id = std::string(*v);
      } else {
        // The entry may use another prefix for the relationships namespace than the root does, so
        // any attribute ending in ":id" is accepted. The colon matters: a plain "id" is the slide
        // id, not the relationship.
        for (const xml::XmlAttribute& a : e->attributes) {
          if (a.name.size() >= 3 && a.name.compare(a.name.size() - 3, 3, ":id") == 0) {
            id = a.value;
            break;
          }
        }
      }
      if (id) by_relationship.insert_or_assign(std::move(*id), std::move(*e));
    }
    // Must follow the loop above, which has moved the entries out and left emptied elements
    // behind. Slide entries without a relationship id are not carried over.
    list.children.clear();
    auto new_entry = [&](uint32_t id, const std::string& relationship) {
      return xml::XmlElement(qualified_name(p, "sldId"))
          .with_attribute_string("id", std::to_string(id))
          .with_attribute(rel_attribute, relationship);
    };
    for (const ListEntry& entry : s.slideList) {
      if (entry.source) {
        auto found = by_relationship.find(entry.source->relationshipId);
        if (found != by_relationship.end()) {
          list.children.emplace_back(std::move(found->second));
          // Erased once used, because its element has been moved away. If the same reference is
          // listed again, it gets a newly built entry and not an empty one.
          by_relationship.erase(found);
        } else {
          list.children.emplace_back(new_entry(entry.source->id, entry.source->relationshipId));
        }
      } else {
        const NewSlideEntry& created = s.created[entry.created];
        list.children.emplace_back(new_entry(created.id, created.relationshipId));
      }
    }

    if (!s.deleted.empty()) {
      // Deleted slides are named in two ways elsewhere in this part: the extension list holds
      // slide ids, while custom shows hold relationship ids. Each needs its own set.
      NameSet slide_ids, relationship_ids;
      for (const model::SlideReference* ref : s.deleted) {
        slide_ids.insert(std::to_string(ref->id));
        relationship_ids.insert(ref->relationshipId);
      }
      for (xml::XmlNode& node : root.children) {
        xml::XmlElement* child = node.element();
        if (!child) continue;
        if (child->local_name() == "extLst") {
          xml_remove_elements_where(*child, [&](const xml::XmlElement& e) { return slide_id_entry_listed(slide_ids, e); });
        } else if (child->local_name() == "custShowLst") {
          xml_remove_elements_where(
              *child, [&](const xml::XmlElement& e) { return custom_show_slide_listed(relationship_ids, e); });
        }
      }
    }
  }
  if (!(root == before)) part_store_put(s.store, name, xml_part_bytes(root));
  return Unit{};
}

// Works in step with write_presentation_part: the ids removed and added here are the ones its
// slide list dropped and used, so both must run whenever the list changed.
Status<Error> write_presentation_relationships(SyncState& s) {
  const std::string name = rels_part_name(s.package.presentation.partPath);
  auto parsed = parse_source(s, name);
  if (!parsed) return err(std::move(parsed).error());
  xml::XmlElement root = std::move(*parsed);
  NameSet removed;
  for (const model::SlideReference* ref : s.deleted) removed.insert(ref->relationshipId);
  rels_remove_ids(root.children, removed);
  for (const NewSlideEntry& entry : s.created) {
    // From "ppt/presentation.xml" to "ppt/slides/slide8.xml" the target comes out as
    // "slides/slide8.xml".
    root.children.emplace_back(
        xml::XmlElement("Relationship")
            .with_attribute("Id", entry.relationshipId)
            .with_attribute("Type", kSlideRelationshipType)
            .with_attribute_string("Target", relative_target(s.package.presentation.partPath, entry.partPath)));
  }
  part_store_put(s.store, name, xml_part_bytes(root));
  return Unit{};
}

Status<Error> write_content_types(SyncState& s) {
  // Read through the store and not from the source: writing a slide with a new picture may already
  // have changed this part, and starting from the source bytes would lose that.
  auto parsed = part_store_parse(s.store, kContentTypesPartName, s.budget);
  if (!parsed) return err(std::move(parsed).error());
  if (!*parsed) return err(Error::missing_part(std::string(kContentTypesPartName)));
  xml::XmlElement root = std::move(**parsed);
  NameSet removed;
  // Overrides are matched by name with a leading slash. Deleted slides and their orphans both go,
  // then each created slide gets an entry.
  for (const model::SlideReference* ref : s.deleted) removed.insert("/" + ref->partPath);
  for (const std::string& name : s.orphaned) removed.insert("/" + name);
  content_types_remove_overrides(root.children, removed);
  for (const NewSlideEntry& entry : s.created) {
    root.children.emplace_back(xml::XmlElement(qualified_name(element_prefix(root), "Override"))
                                   .with_attribute_string("PartName", "/" + entry.partPath)
                                   .with_attribute("ContentType", kSlideContentType));
  }
  part_store_put(s.store, kContentTypesPartName, xml_part_bytes(root));
  return Unit{};
}

// Builds a whole notes slide when the store has no bytes under the name; otherwise it replaces
// only the paragraphs of the body placeholder and leaves the other shapes as they are.
Status<Error> write_notes_tree(SyncState& s, const std::string& name, const std::string& notes) {
  xml::XmlElement root;
  if (!part_store_get(s.store, name)) {
    root = xml::XmlElement("p:notes")
               .with_attribute("xmlns:a", kDrawingMlNamespace)
               .with_attribute("xmlns:p", kPresentationMlNamespace)
               .with_child(xml::XmlElement("p:cSld").with_child(
                   xml::XmlElement("p:spTree")
                       .with_child(xml::XmlElement("p:nvGrpSpPr")
                                       .with_child(xml::XmlElement("p:cNvPr").with_attribute("id", "1").with_attribute("name", ""))
                                       .with_child(xml::XmlElement("p:cNvGrpSpPr"))
                                       .with_child(xml::XmlElement("p:nvPr")))
                       .with_child(xml::XmlElement("p:grpSpPr"))
                       .with_child(notes_slide_create_tree(notes, 2))));
    part_store_put(s.store, name, xml_part_bytes(root));
    return Unit{};
  }
  auto parsed = part_store_parse(s.store, name, s.budget);
  if (!parsed) return err(std::move(parsed).error());
  root = std::move(**parsed);
  xml::XmlElement* tree = shape_tree_of(root);
  if (!tree) return err(pptx_write_error(name, "notes slide has no shape tree"));
  // Taken before anything is added, so a new notes shape gets an id above those in the tree.
  const uint64_t next_id = shape_tree_next_id(*tree);
  xml::XmlElement* body_shape = nullptr;
  for (xml::XmlNode& node : tree->children) {
    xml::XmlElement* e = node.element();
    if (!e || e->local_name() != "sp") continue;
    // The first shape whose placeholder type is "body" holds the notes text; the search stops
    // there. If there is none, a new notes shape is appended.
    const xml::XmlElement* ph = e->child("nvSpPr").child("nvPr").first_child("ph");
    if (ph && ph->attribute("type") == std::optional<std::string_view>("body")) {
      body_shape = e;
      break;
    }
  }
  if (!body_shape) {
    tree->children.emplace_back(notes_slide_create_tree(notes, next_id));
  } else {
    xml::XmlElement* body = body_shape->first_child_mut("txBody");
    if (!body) {
      // A body placeholder without a text body gets an empty one, whose paragraphs are then
      // cleared with the rest, so both cases go through the same loop below.
      body_shape->children.emplace_back(notes_text_body(""));
      body = body_shape->children.back().element();
    }
    text_body_clear_paragraphs(body->children);
    size_t start = 0;
    // Each line feed starts a new paragraph: "a", an empty line and "b" give three. Empty notes
    // still give one empty paragraph, so the text body is not left without any.
    while (true) {
      size_t lf = notes.find('\n', start);
      body->children.emplace_back(notes_paragraph(std::string_view(notes).substr(
          start, lf == std::string::npos ? std::string::npos : lf - start)));
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
  }
  part_store_put(s.store, name, xml_part_bytes(root));
  return Unit{};
}

// Call only when the model has notes, since they are dereferenced unchecked. Writes the text for
// each entry and, for a new notes part, records its type and links it with the slide and, where
// there is one, the notes master.
Status<Error> write_notes(SyncState& s) {
  NameSet in_use = part_names_taken(s.store, s.package, kNotesSlideRelationshipType);
  std::optional<std::string> notes_master;
  if (auto target = parse::relationship_target_by_type_suffix(
          source_relationships_of(s.package, s.package.presentation.partPath), "/notesMaster")) {
    notes_master = std::string(*target);
  }

  for (const NotesSave& entry : *s.model.notes) {
    std::string slide_part;
    if (entry.sourcePartPath) {
      slide_part = *entry.sourcePartPath;
    } else {
      auto found = s.createdByPosition.find(entry.position);
      // An entry without a source path whose position holds no created slide has nothing to attach
      // to and is skipped.
      if (found == s.createdByPosition.end()) continue;
      slide_part = s.created[found->second].partPath;
    }
    std::optional<std::string> existing = entry.sourcePartPath ? source_related_part(s.package, slide_part, kNotesSlideRelationshipType) : std::nullopt;
    // Empty notes create no part, but where a notes part exists they are still written, which
    // clears its text.
    if (entry.notes.empty() && !existing) continue;
    std::string name;
    if (existing) {
      name = *existing;
    } else {
      // Numbering starts at the slide's own number and climbs past names in use: for slide8.xml it
      // tries notesSlide8.xml, then notesSlide9.xml. The chosen name is reserved at once so that
      // the next entry cannot take it.
      for (uint64_t k = slide_part_number(slide_part);; ++k) {
        name = "ppt/notesSlides/notesSlide" + std::to_string(k) + ".xml";
        if (!in_use.count(name)) break;
      }
      in_use.insert(name);
    }
    // The name may have been dropped along with a deleted slide. Left in the set, a source part of
    // that name would be skipped by assemble although its new text has just been put.
    s.dropped.erase(name);
    auto tree = write_notes_tree(s, name, entry.notes);
    if (!tree) return tree;
    // An existing part already has its content type and relationships; only a new one needs the
    // records below.
    if (existing) continue;

    auto typed = content_types_set_override(s.store, name, kNotesSlideContentType, s.budget);
    if (!typed) return typed;
    // Notes and slide refer to each other, so a relationship is written on both sides, each with a
    // target relative to its own part.
    auto to_notes = rels_set_target(s.store, rels_part_name(slide_part), kNotesSlideRelationshipType,
                                    relative_target(slide_part, name), s.budget);
    if (!to_notes) return to_notes;
    auto to_slide = rels_set_target(s.store, rels_part_name(name), kSlideRelationshipType,
                                    relative_target(name, slide_part), s.budget);
    if (!to_slide) return to_slide;
    if (notes_master) {
      auto to_master = rels_set_target(s.store, rels_part_name(name), kNotesMasterRelationshipType,
                                       relative_target(name, *notes_master), s.budget);
      if (!to_master) return to_master;
    }
  }
  return Unit{};
}

// The comment parts. A slide made in the deck is named by its position; it takes the part and
// slide id the synchroniser gave it.
Status<Error> write_comments(SyncState& s) {
  // A copy, because the model is const and created slides still need their part path and id filled
  // in. Slides that come from the source or already have a part path are passed over.
  CommentSave save = *s.model.comments;
  for (SlideCommentSave& slide : save.slides) {
    if (slide.sourcePartPath || !slide.slidePartPath.empty()) continue;
    auto found = s.createdByPosition.find(slide.position);
    if (found == s.createdByPosition.end()) continue;
    const NewSlideEntry& created = s.created[found->second];
    slide.slidePartPath = created.partPath;
    slide.slideId = created.id;
  }
  return comment_parts_sync(s.store, s.package, save, s.dropped, s.budget);
}

// Relationships of kept parts whose target the package no longer holds go, so that nothing
// dangles; the elements that name them stay where no pruning covers them.
Status<Error> remove_dangling_relationships(SyncState& s) {
  // Relies on the final set of dropped names, so it has to run after the notes and comments steps,
  // which can still change that set.
  if (s.dropped.empty()) return Unit{};
  for (const auto& [part, list] : s.package.relationships) {
    // An empty name stands for the package's own relationships. It is no part, so it is exempt
    // from the test that skips dropped parts and parts the source does not hold.
    if (!part.empty() && (s.dropped.count(part) || !part_store_is_source(s.store, part))) continue;
    NameSet ids;
    for (const model::Relationship& r : list) {
      // Only a relationship whose target resolved to a dropped part goes; one without a resolved
      // target stays.
      if (r.resolvedTarget && s.dropped.count(*r.resolvedTarget)) ids.insert(r.id);
    }
    if (ids.empty()) continue;
    const std::string rels = rels_part_name(part);
    // Read through the store so that relationships added or removed earlier in this save are kept.
    auto parsed = part_store_parse(s.store, rels, s.budget);
    if (!parsed) return err(std::move(parsed).error());
    if (!*parsed) continue;
    xml::XmlElement root = std::move(**parsed);
    const size_t before = root.children.size();
    rels_remove_ids(root.children, ids);
    // An equal count means an earlier step has already removed these ids, as
    // write_presentation_relationships does for deleted slides. Neither this part nor the one it
    // belongs to needs rewriting then.
    if (root.children.size() == before) continue;
    part_store_put(s.store, rels, xml_part_bytes(root));
    // The part itself names those ids no more (a hyperlink to a deleted slide, say).
    // Only XML parts are read, and one that does not read is left as it is: the save never read
    // it before and must not fail on it now.
    if (part.size() < 4 || part.compare(part.size() - 4, 4, ".xml") != 0) continue;
    auto source = part_store_parse(s.store, part, s.budget);
    if (!source || !*source) continue;
    xml::XmlElement source_root = std::move(**source);
    if (part_prune_relationship_references(source_root, ids)) {
      part_store_put(s.store, part, xml_part_bytes(source_root));
    }
  }
  return Unit{};
}

// Must be the last step and run once: it moves the bytes out of the store. Source parts keep their
// order, with dropped ones left out and rewritten ones taking their new bytes in place; added
// parts follow in the order they were first put.
Result<std::vector<uint8_t>, Error> assemble(SyncState& s) {
  std::vector<opc::PackagePart> parts;
  parts.reserve(s.package.sourceParts.size() + s.store.addedParts.size());
  for (const opc::PackagePart& part : s.package.sourceParts) {
    if (!s.dropped.empty() && s.dropped.count(part.name)) continue;
    auto rewritten = s.store.rewrittenParts.find(part.name);
    if (rewritten != s.store.rewrittenParts.end()) {
      parts.push_back(opc::PackagePart{part.name, std::move(rewritten->second)});
      s.store.rewrittenParts.erase(rewritten);
    } else {
      parts.push_back(part);
    }
  }
  for (opc::PackagePart& part : s.store.addedParts) parts.push_back(std::move(part));
  auto written = opc::opc_write_preserving(parts, s.package.sourceBytes.view());
  if (!written) return err(Error::container(written.error()));
  return std::move(*written);
}

}  // namespace

// The order of calls carries the save. Creating slides gives later steps their part names and ids,
// dropping slides needs the deletions set_up found, and the clean-up steps need everything before
// them. Any error ends the save before bytes are assembled.
Result<std::vector<uint8_t>, PptxParseError> deck_sync_into_parts(const model::PptxPackage& package,
                                                                  const SaveModel& model,
                                                                  const xml::ParseLimits& limits) {
  SyncState s(package, model, limits);
  set_up(s);
  if (auto done = write_patched_slides(s); !done) return err(std::move(done).error());
  if (auto done = build_slide_list(s); !done) return err(std::move(done).error());
  drop_deleted_slides(s);
  // A changed slide size touches the presentation part alone; its relationships and the content
  // types are rewritten only when the slide list changed.
  if (s.listChanged || model.slideSize) {
    if (auto done = write_presentation_part(s); !done) return err(std::move(done).error());
  }
  if (s.listChanged) {
    if (auto done = write_presentation_relationships(s); !done) return err(std::move(done).error());
    if (auto done = write_content_types(s); !done) return err(std::move(done).error());
  }
  if (model.notes) {
    if (auto done = write_notes(s); !done) return err(std::move(done).error());
  }
  if (model.comments) {
    if (auto done = write_comments(s); !done) return err(std::move(done).error());
  }
  if (auto done = remove_dangling_relationships(s); !done) return err(std::move(done).error());
  // Rewriting existing parts changes no names, so content types need settling only when parts were
  // dropped or added.
  if (!s.dropped.empty() || !s.store.addedParts.empty()) {
    if (auto done = content_types_settle(s.store, s.dropped, s.budget); !done) return err(std::move(done).error());
  }
  return assemble(s);
}

// Returns the path and bytes of one slide as a save would write them. Other parts its writers put,
// such as media or relationships, go away with the local store.
Result<WrittenSlidePart, PptxParseError> slide_part_write(const model::PptxPackage& package, const SlideSave& slide,
                                                         const NameSet& dangling, const xml::ParseLimits& limits) {
  // The writers of one slide reach its part, its relationships and the content types (a new
  // picture's media part and relationship): the store holds those alone, so that writing one
  // slide costs what the slide costs.
  std::optional<std::string> source_name;
  if (const auto* patched = std::get_if<SlideSave::Patched>(&slide.value)) source_name = patched->sourcePartPath;
  if (const auto* unchanged = std::get_if<SlideSave::Unchanged>(&slide.value)) source_name = unchanged->sourcePartPath;
  std::vector<opc::PackagePart> parts;
  std::vector<std::string> wanted{std::string(kContentTypesPartName)};
  if (source_name) {
    wanted.push_back(*source_name);
    wanted.push_back(rels_part_name(*source_name));
  }
  for (const std::string& name : wanted) {
    // A wanted part the source lacks is just not copied in; the error comes later, from the step
    // that needs it.
    if (const opc::PackagePart* part = source_part_named(package.sourceParts, name)) parts.push_back(*part);
  }
  // Empty on purpose: create_slide and write_patched_slide don't read the state's model. It and
  // `parts` are declared before the state because the state refers to them.
  const SaveModel model;
  SyncState s(package, model, limits, parts);
  WrittenSlidePart out;
  if (const auto* added = std::get_if<SlideSave::Added>(&slide.value)) {
    // set_up does not run here, so the number comes from the slide count. With two slides stored
    // as slide1.xml and slide7.xml this gives slide3.xml, where a whole save would pick
    // slide8.xml; the path is therefore not the final one.
    s.nextSlideNumber = package.slides.size() + 1;
    auto entry = create_slide(s, *added);
    if (!entry) return err(std::move(entry).error());
    out.partPath = entry->partPath;
  } else {
    // Set whenever the slide is not an added one, since the unchanged and patched cases both
    // filled it above.
    out.partPath = *source_name;
    if (const auto* patched = std::get_if<SlideSave::Patched>(&slide.value)) {
      if (auto done = write_patched_slide(s, *patched); !done) return err(std::move(done).error());
    }
  }
  // `dangling` holds relationship ids. References to them are pruned from the newest bytes, so
  // this follows the patch or creation, and it applies to an unchanged slide as well.
  if (!dangling.empty()) {
    auto parsed = part_store_parse(s.store, out.partPath, s.budget);
    if (!parsed) return err(std::move(parsed).error());
    if (*parsed && part_prune_relationship_references(**parsed, dangling)) {
      part_store_put(s.store, out.partPath, xml_part_bytes(**parsed));
    }
  }
  // For an unchanged slide nothing was put, so this finds the source bytes. They are copied out
  // because the store ends with this function.
  const std::vector<uint8_t>* bytes = part_store_get(s.store, out.partPath);
  if (!bytes) return err(Error::missing_part(out.partPath));
  out.bytes = *bytes;
  return out;
}

// Works out the model from the difference between the two snapshots, then runs a whole save on it.
// An error from the first step passes through unchanged, while one from the save becomes a Write
// error that keeps only its message.
deck::DeckResult<std::vector<uint8_t>> save_changed_deck(const deck::DeckSnapshot& current,
                                                         const deck::DeckSnapshot& baseline,
                                                         const model::PptxPackage& package,
                                                         const xml::ParseLimits& limits,
                                                         const std::vector<bool>* as_opened) {
  auto model = package_write_model(current, baseline, package, as_opened);
  if (!model) return err(std::move(model).error());
  auto bytes = deck_sync_into_parts(package, *model, limits);
  if (!bytes) {
    return err(deck::EditError::with_text(deck::EditError::Kind::Write, bytes.error().message()));
  }
  return std::move(*bytes);
}

}  // namespace qp::save
