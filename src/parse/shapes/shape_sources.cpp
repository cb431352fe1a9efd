#include "parse/shapes/shape_sources.h"

#include <optional>
#include <unordered_set>

#include "base/number_readers.h"
#include "parse/attr_readers.h"
#include "parse/xml_search.h"
#include "xml/alternate_content.h"
#include "xml/element_stack.h"

namespace qp::parse {

namespace {

// The element index (text nodes not counted) of children[node_index].
uint32_t element_index_of(const xml::XmlElement& parent, size_t node_index) {
  uint32_t index = 0;
  for (size_t i = 0; i < node_index; ++i) {
    if (parent.children[i].is_element()) ++index;
  }
  return index;
}

// A child element with its element index among its parent's element children.
struct IndexedChild {
  const xml::XmlElement& element;
  uint32_t index = 0;
};

// The first child with this local name and its element index; the inert empty element (index 0)
// when there is none, so that lookups chain: indexed_child(indexed_child(root, "cSld").element,
// "spTree").
IndexedChild indexed_child(const xml::XmlElement& parent, std::string_view local) {
  uint32_t i = 0;
  for (const xml::XmlNode& node : parent.children) {
    const xml::XmlElement* e = node.element();
    if (!e) continue;
    if (e->local_name() == local) return {*e, i};
    ++i;
  }
  return {xml::XmlElement::empty(), 0};
}

// `path` followed by the indices `more`; the result shares the links of `path`.
model::ElementPath extend(const model::ElementPath& path, std::initializer_list<uint32_t> more) {
  model::ElementPath out = path;
  for (uint32_t index : more) out = out.child(index);
  return out;
}

bool is_shape_kind(std::string_view local) {
  return local == "sp" || local == "cxnSp" || local == "pic" || local == "graphicFrame" ||
         local == "grpSp";
}

// The node's non-visual properties element, whichever kind's it is; the inert empty element when
// it has none.
const xml::XmlElement& non_visual_element(const xml::XmlElement& node) {
  for (const xml::XmlNode& n : node.children) {
    const xml::XmlElement* e = n.element();
    if (!e) continue;
    std::string_view local = e->local_name();
    if (local == "nvSpPr" || local == "nvPicPr" || local == "nvCxnSpPr" || local == "nvGrpSpPr" ||
        local == "nvGraphicFramePr")
      return *e;
  }
  return xml::XmlElement::empty();
}

model::ShapeMedia media_of(const xml::XmlElement& non_visual) {
  model::ShapeMedia media = model::ShapeMedia::None;
  for (const xml::XmlNode& n : non_visual.child("nvPr").children) {
    const xml::XmlElement* e = n.element();
    if (!e) continue;
    std::string_view local = e->local_name();
    if (local == "videoFile" || local == "quickTimeFile") return model::ShapeMedia::Video;
    if (local == "audioFile" || local == "wavAudioFile" || local == "audioCd") {
      media = model::ShapeMedia::Audio;
    } else if (local == "extLst" && media == model::ShapeMedia::None) {
      if (xml_first_descendant(*e, "media")) media = model::ShapeMedia::Video;
    }
  }
  return media;
}

// The inline elements of one table row's cell text bodies. Paths count all element children
// (`row_index` among the table's), the location only rows (`row`) and cells.
void collect_row_cells(model::ShapeSourceRecord& record, const xml::XmlElement& tr,
                       const model::ElementPath& table_path, uint32_t row_index, uint32_t row) {
  uint32_t cell_index = 0, cell = 0;
  for (const xml::XmlNode& cn : tr.children) {
    const xml::XmlElement* tc = cn.element();
    if (!tc) continue;
    if (tc->local_name() == "tc") {
      IndexedChild tx_body = indexed_child(*tc, "txBody");
      if (tx_body.element.present()) {
        drawing_collect_inline_elements(tx_body.element, table_path, {row_index, cell_index, tx_body.index},
                                        model::InlineElementRecord::TableCell{row, cell},
                                        record.inlineElements);
      }
      ++cell;
    }
    ++cell_index;
  }
}

// The inline elements of a table's cell text bodies; `table_path` is the path of the a:tbl
// element.
void collect_table_cells(model::ShapeSourceRecord& record, const xml::XmlElement& table,
                         const model::ElementPath& table_path) {
  uint32_t row_index = 0, row = 0;
  for (const xml::XmlNode& rn : table.children) {
    const xml::XmlElement* tr = rn.element();
    if (!tr) continue;
    if (tr->local_name() == "tr") collect_row_cells(record, *tr, table_path, row_index, row++);
    ++row_index;
  }
}

// A graphic frame's payload: its URI, and for a table the inline elements of its cells.
void collect_graphic_frame(model::ShapeSourceRecord& record, const xml::XmlElement& node) {
  IndexedChild graphic = indexed_child(node, "graphic");
  IndexedChild data = indexed_child(graphic.element, "graphicData");
  if (!data.element.present()) return;
  record.uri = attribute_copy(data.element, "uri");
  IndexedChild table = indexed_child(data.element, "tbl");
  if (table.element.present()) {
    collect_table_cells(record, table.element,
                        extend(record.path, {graphic.index, data.index, table.index}));
  }
}

// The leaf parts of a shape record: identity, media, text or table inline elements, references.
void fill_record(model::ShapeSourceRecord& record, const xml::XmlElement& node,
                 std::string_view local, std::span<const model::Relationship> relationships) {
  const xml::XmlElement& non_visual = non_visual_element(node);
  if (const xml::XmlElement* c_nv_pr = non_visual.first_child("cNvPr")) {
    if (auto id = c_nv_pr->attribute("id")) record.id = parse_u32(*id).value_or(0);
    record.title = attribute_copy(*c_nv_pr, "title");
    record.description = attribute_copy(*c_nv_pr, "descr");
  }
  record.media = media_of(non_visual);

  if (local == "sp" || local == "cxnSp") {
    IndexedChild tx_body = indexed_child(node, "txBody");
    if (tx_body.element.present()) {
      drawing_collect_inline_elements(tx_body.element, record.path, {tx_body.index},
                                      model::InlineElementRecord::ShapeText{},
                                      record.inlineElements);
    }
  } else if (local == "graphicFrame") {
    collect_graphic_frame(record, node);
  }
  if (local != "grpSp") record.relationshipIds = xml_collect_relationship_refs(node, relationships);
}

// One container of the walk: its children are appended to the two lists it points at.
struct Frame {
  const xml::XmlElement* container;
  model::ElementPath path;
  size_t next_node = 0;
  uint32_t next_index = 0;  // element index of the next element child
  std::vector<model::ShapeSourceRecord>* shapes;
  std::vector<model::SkippedElementRecord>* skipped;
};

// Adds up what records hold; see source_records_bytes.
class RecordBytes {
 public:
  uint64_t total = 0;

  void add(const std::string& s) {
    // Short strings live inside the string object itself.
    if (s.capacity() > std::string().capacity()) total += s.capacity() + 1;
  }
  void add(const std::optional<std::string>& s) {
    if (s) add(*s);
  }
  void add(const std::vector<std::string>& list) {
    total += list.capacity() * sizeof(std::string);
    for (const std::string& s : list) add(s);
  }
  void add(const model::ElementPath& path) {
    // Links are shared between paths, so each one is counted when first met, walking towards
    // the root only until a counted link is found.
    model::ElementPath rest = path;
    while (!rest.empty() && links_.insert(rest.last_link()).second) {
      total += model::ElementPath::link_bytes();
      rest = rest.parent();
    }
  }
  void add(const model::SkippedElementRecord& r) {
    add(r.path);
    add(r.element);
    add(r.relationshipIds);
    add(r.name);
    add(r.description);
  }
  void add(const model::InlineElementRecord& r) {
    add(r.path);
    add(r.element);
  }

 private:

  std::unordered_set<const void*> links_;
};

}  // namespace

std::string drawing_record_element_name(const xml::XmlElement& element) {
  if (element.local_name() != "AlternateContent") return element.name;
  for (const xml::XmlNode& n : element.children) {
    const xml::XmlElement* branch = n.element();
    if (!branch) continue;
    for (const xml::XmlNode& m : branch->children) {
      if (const xml::XmlElement* first = m.element()) return first->name;
    }
  }
  return element.name;
}

std::vector<std::string> xml_collect_relationship_refs(
    const xml::XmlElement& element, std::span<const model::Relationship> relationships) {
  std::vector<std::string> ids;
  if (relationships.empty()) return ids;
  // Every shape of a slide is walked: the stack starts in the frame.
  xml::XmlElementStack stack(&element);
  while (!stack.empty()) {
    const xml::XmlElement* e = stack.pop();
    for (const xml::XmlAttribute& a : e->attributes) {
      // A name without a prefix is its own local name.
      const std::string_view name = a.name.view();
      if (a.name.local_name().size() == name.size() || name.starts_with("xmlns")) continue;
      bool known = false;
      for (const model::Relationship& r : relationships) {
        if (r.id == a.value) {
          known = true;
          break;
        }
      }
      if (!known) continue;
      bool seen = false;
      for (const std::string& id : ids) {
        if (id == a.value) {
          seen = true;
          break;
        }
      }
      if (!seen) ids.push_back(a.value);
    }
    // Children pushed in reverse so that they pop in document order.
    for (size_t i = e->children.size(); i-- > 0;) {
      if (const xml::XmlElement* c = e->children[i].element()) stack.push(c);
    }
  }
  return ids;
}

model::SkippedElementRecord drawing_skipped_element_record(
    const xml::XmlElement& element, const model::ElementPath& path,
    std::span<const model::Relationship> relationships, uint64_t position) {
  model::SkippedElementRecord record;
  record.path = path;
  record.element = drawing_record_element_name(element);
  if (const xml::XmlElement* c_nv_pr = xml_first_descendant(element, "cNvPr")) {
    record.name = attribute_copy(*c_nv_pr, "name");
    record.description = attribute_copy(*c_nv_pr, "descr");
    record.hidden = xml_attr_bool(*c_nv_pr, "hidden");
  }
  record.relationshipIds = xml_collect_relationship_refs(element, relationships);
  record.position = position;
  return record;
}

void drawing_collect_inline_elements(
    const xml::XmlElement& tx_body, const model::ElementPath& path, std::initializer_list<uint32_t> steps,
    const decltype(model::InlineElementRecord::location)& location,
    std::vector<model::InlineElementRecord>& out) {
  std::optional<model::ElementPath> body_path;
  uint32_t p_index = 0;
  uint32_t paragraph = 0;
  for (const xml::XmlNode& pn : tx_body.children) {
    const xml::XmlElement* p = pn.element();
    if (!p) continue;
    if (p->local_name() == "p") {
      uint32_t runs = 0;
      uint32_t index = 0;
      for (const xml::XmlNode& cn : p->children) {
        const xml::XmlElement* child = cn.element();
        if (!child) continue;
        std::string_view local = child->local_name();
        if (local == "r" || local == "br" || local == "fld") {
          ++runs;
        } else if (local != "pPr" && local != "endParaRPr") {
          model::InlineElementRecord record;
          record.location = location;
          if (!body_path) body_path = extend(path, steps);
          record.path = extend(*body_path, {p_index, index});
          record.element = drawing_record_element_name(*child);
          record.paragraph = paragraph;
          record.runsBefore = runs;
          out.push_back(std::move(record));
        }
        ++index;
      }
      ++paragraph;
    }
    ++p_index;
  }
}

namespace {

// Room for one record per shape element of a container (and per alternate-content wrapper,
// which may hold one), so that a slide's record lists are allocated once, without the slack of
// growing by doubling.
void reserve_records(const xml::XmlElement& container, std::vector<model::ShapeSourceRecord>& records) {
  size_t count = 0;
  for (const xml::XmlNode& node : container.children) {
    const xml::XmlElement* e = node.element();
    if (!e) continue;
    std::string_view local = e->local_name();
    if (is_shape_kind(local) || local == "AlternateContent") ++count;
  }
  records.reserve(records.size() + count);
}

}  // namespace

void drawing_collect_shape_sources(std::span<const model::Relationship> relationships,
                                   const xml::XmlElement& sp_tree, const model::ElementPath& path,
                                   std::vector<model::ShapeSourceRecord>& shapes,
                                   std::vector<model::SkippedElementRecord>& skipped) {
  // A group's record lives in its parent's list, which does not grow while the group's frame is
  // open, so the pointers a frame holds stay valid.
  std::vector<Frame> stack;
  stack.push_back({&sp_tree, path, 0, 0, &shapes, &skipped});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next_node == 0) reserve_records(*f.container, *f.shapes);
    if (f.next_node == f.container->children.size()) {
      stack.pop_back();
      continue;
    }
    const xml::XmlElement* child = f.container->children[f.next_node++].element();
    if (!child) continue;
    uint32_t i = f.next_index++;
    std::string_view local = child->local_name();
    model::ElementPath child_path = extend(f.path, {i});

    if (is_shape_kind(local)) {
      model::ShapeSourceRecord& record = f.shapes->emplace_back();
      record.path = std::move(child_path);
      record.element = child->name;
      fill_record(record, *child, local, relationships);
      if (local == "grpSp") {
        model::ElementPath group_path = record.path;
        stack.push_back({child, std::move(group_path), 0, 0, &record.children,
                         &record.childrenSkipped});
      }
    } else if (local == "extLst" || local == "grpSpPr" || local == "nvGrpSpPr") {
      // Parts of the container itself.
    } else if (local == "AlternateContent") {
      auto branch = xml::xml_choose_alternate_content(*child);
      const xml::XmlElement* chosen = branch ? child->children[*branch].element() : nullptr;
      if (chosen) {
        model::ElementPath branch_path = extend(child_path, {element_index_of(*child, *branch)});
        auto* shapes_out = f.shapes;
        auto* skipped_out = f.skipped;
        stack.push_back({chosen, std::move(branch_path), 0, 0, shapes_out, skipped_out});
      } else {
        f.skipped->push_back(
            drawing_skipped_element_record(*child, child_path, relationships, f.shapes->size()));
      }
    } else {
      f.skipped->push_back(
          drawing_skipped_element_record(*child, child_path, relationships, f.shapes->size()));
    }
  }
}

uint64_t source_records_bytes(const model::SlideSourceRecords& records) {
  RecordBytes bytes;
  bytes.total = sizeof(records);
  struct Level {
    const std::vector<model::ShapeSourceRecord>* shapes;
    const std::vector<model::SkippedElementRecord>* skipped;
  };
  std::vector<Level> stack{{&records.shapes, &records.skipped}};
  while (!stack.empty()) {
    Level level = stack.back();
    stack.pop_back();
    bytes.total += level.shapes->capacity() * sizeof(model::ShapeSourceRecord) +
                   level.skipped->capacity() * sizeof(model::SkippedElementRecord);
    for (const model::SkippedElementRecord& r : *level.skipped) bytes.add(r);
    for (const model::ShapeSourceRecord& r : *level.shapes) {
      bytes.add(r.path);
      bytes.add(r.element);
      bytes.add(r.title);
      bytes.add(r.description);
      bytes.add(r.uri);
      bytes.add(r.relationshipIds);
      bytes.total += r.inlineElements.capacity() * sizeof(model::InlineElementRecord);
      for (const model::InlineElementRecord& inline_record : r.inlineElements) {
        bytes.add(inline_record);
      }
      stack.push_back({&r.children, &r.childrenSkipped});
    }
  }
  return bytes.total;
}

model::SlideSourceRecords drawing_collect_slide_sources(
    const xml::XmlElement& root, std::span<const model::Relationship> relationships) {
  model::SlideSourceRecords records;
  IndexedChild c_sld = indexed_child(root, "cSld");
  IndexedChild sp_tree = indexed_child(c_sld.element, "spTree");
  if (!sp_tree.element.present()) return records;
  drawing_collect_shape_sources(relationships, sp_tree.element, {c_sld.index, sp_tree.index},
                                records.shapes, records.skipped);
  return records;
}

}  // namespace qp::parse
