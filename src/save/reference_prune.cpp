#include "save/reference_prune.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "base/number_readers.h"
#include "save/element_edit.h"
#include "save/package_edits.h"
#include "save/save_services.h"

namespace qp::save {

namespace {

using IdSet = std::unordered_set<std::string>;

std::string canonical_shape_id(std::string_view value) {
  if (auto n = parse_u32(value)) return std::to_string(*n);
  return std::string(value);
}

bool names_removed_shape(const xml::XmlElement& element, std::string_view attribute, const IdSet& removed) {
  auto v = element.attribute(attribute);
  return v && removed.count(canonical_shape_id(*v));
}

// --- timing -------------------------------------------------------------------------------------

bool is_time_node(const xml::XmlElement& e) {
  return local_name_in(e, {"par", "seq", "excl", "anim", "animClr", "animEffect", "animMotion", "animRot",
                           "animScale", "audio", "cmd", "set", "video"});
}

bool is_time_node_list(const xml::XmlElement& e) { return local_name_in(e, {"tnLst", "childTnLst", "subTnLst"}); }

// Shape references (spTgt, inkTgt) at and below `element`: how many name removed shapes and how
// many name any other.
std::pair<size_t, size_t> count_shape_references(const xml::XmlElement& element, const IdSet& removed) {
  size_t gone = 0, kept = 0;
  std::vector<const xml::XmlElement*> pending{&element};
  while (!pending.empty()) {
    const xml::XmlElement* at = pending.back();
    pending.pop_back();
    if (local_name_in(*at, {"spTgt", "inkTgt"}) && at->attribute("spid")) {
      (names_removed_shape(*at, "spid", removed) ? gone : kept) += 1;
    }
    for (const xml::XmlNode& node : at->children) {
      if (const xml::XmlElement* child = node.element()) pending.push_back(child);
    }
  }
  return {gone, kept};
}

// The common timing data of a time node: its cTn, or that of its cBhvr or cMediaNode.
const xml::XmlElement* common_time_node(const xml::XmlElement& node) {
  if (const xml::XmlElement* own = node.first_child("cTn")) return own;
  for (std::string_view holder : {"cBhvr", "cMediaNode"}) {
    if (const xml::XmlElement* h = node.first_child(holder)) return h->first_child("cTn");
  }
  return nullptr;
}

// Whether one of the node's own conditions (start, end, end sync, next, previous) waits on a
// removed shape: the node's trigger is gone.
bool triggered_by_removed_shape(const xml::XmlElement& node, const IdSet& removed) {
  std::vector<const xml::XmlElement*> conditions;
  if (const xml::XmlElement* common = common_time_node(node)) {
    for (std::string_view list : {"stCondLst", "endCondLst", "endSync"}) {
      if (const xml::XmlElement* l = common->first_child(list)) conditions.push_back(l);
    }
  }
  for (std::string_view list : {"nextCondLst", "prevCondLst"}) {
    if (const xml::XmlElement* l = node.first_child(list)) conditions.push_back(l);
  }
  return std::any_of(conditions.begin(), conditions.end(),
                     [&](const xml::XmlElement* c) { return count_shape_references(*c, removed).first > 0; });
}

// Names a time-node list takes once this pass emptied it, until the sweep removes it: a child
// list (whose container then has nothing left to play) and any other list. No element read from
// a part can carry a name starting with a control character.
inline constexpr std::string_view kEmptiedChildList = "\x01childTnLst";
inline constexpr std::string_view kEmptiedList = "\x01";

// Whether a container node's (par, seq, excl) child list was emptied by this pass.
bool child_list_emptied(const xml::XmlElement& node) {
  const xml::XmlElement* common = node.first_child("cTn");
  return common && std::any_of(common->children.begin(), common->children.end(), [](const xml::XmlNode& n) {
           const xml::XmlElement* e = n.element();
           return e && std::string_view(e->name) == kEmptiedChildList;
         });
}

// Prunes the time-node lists at and below `timing`. Lists are visited deepest first (reverse
// pre-order), so a container sees its child list already pruned; editing one list's children
// never moves a list visited later, which is an ancestor or lies in another branch.
bool prune_time_nodes(xml::XmlElement& timing, const IdSet& removed) {
  std::vector<xml::XmlElement*> lists;
  std::vector<xml::XmlElement*> pending{&timing};
  while (!pending.empty()) {
    xml::XmlElement* at = pending.back();
    pending.pop_back();
    if (is_time_node_list(*at)) lists.push_back(at);
    for (auto it = at->children.rbegin(); it != at->children.rend(); ++it) {
      if (xml::XmlElement* child = it->element()) pending.push_back(child);
    }
  }
  bool changed = false;
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    xml::XmlElement& list = **it;
    const size_t before = list.children.size();
    std::erase_if(list.children, [&](const xml::XmlNode& node) {
      const xml::XmlElement* e = node.element();
      if (!e || !is_time_node(*e)) return false;
      if (child_list_emptied(*e)) return true;
      auto [gone, kept] = count_shape_references(*e, removed);
      if (gone == 0) return false;
      return kept == 0 || triggered_by_removed_shape(*e, removed);
    });
    if (list.children.size() == before) continue;
    changed = true;
    // A time-node list holds one node at least: one this pass emptied goes.
    if (std::none_of(list.children.begin(), list.children.end(), [](const xml::XmlNode& n) { return n.is_element(); })) {
      list.name = xml::XmlName(list.local_name() == "childTnLst" ? kEmptiedChildList : kEmptiedList);
    }
  }
  if (changed) {
    xml_remove_elements_where(timing, [](const xml::XmlElement& e) {
      std::string_view name = e.name;
      return !name.empty() && name.front() == '\x01';
    });
  }
  return changed;
}

bool prune_timing(xml::XmlElement& timing, const IdSet& removed) {
  bool changed = prune_time_nodes(timing, removed);
  if (xml::XmlElement* builds = timing.first_child_mut("bldLst")) {
    const size_t before = builds->children.size();
    std::erase_if(builds->children, [&](const xml::XmlNode& node) {
      const xml::XmlElement* e = node.element();
      return e && names_removed_shape(*e, "spid", removed);
    });
    if (builds->children.size() != before) {
      changed = true;
      if (std::none_of(builds->children.begin(), builds->children.end(),
                       [](const xml::XmlNode& n) { return n.is_element(); })) {
        remove_children_named(timing.children, {"bldLst"});
      }
    }
  }
  return changed;
}

}  // namespace

IdSet shape_ids_within(const xml::XmlElement& element) {
  IdSet ids;
  std::vector<const xml::XmlElement*> pending{&element};
  while (!pending.empty()) {
    const xml::XmlElement* at = pending.back();
    pending.pop_back();
    if (at->local_name() == "cNvPr") {
      if (auto id = at->attribute("id")) ids.insert(canonical_shape_id(*id));
    }
    for (const xml::XmlNode& node : at->children) {
      if (const xml::XmlElement* child = node.element()) pending.push_back(child);
    }
  }
  return ids;
}

bool slide_prune_shape_references(xml::XmlElement& root, const IdSet& removed) {
  if (removed.empty()) return false;
  bool changed = false;
  // p:timing is a child of the root, or of a branch of an mc:AlternateContent child.
  std::vector<xml::XmlElement*> holders{&root};
  for (xml::XmlNode& node : root.children) {
    xml::XmlElement* e = node.element();
    if (!e || e->local_name() != "AlternateContent") continue;
    for (xml::XmlNode& branch : e->children) {
      if (xml::XmlElement* b = branch.element()) holders.push_back(b);
    }
  }
  for (xml::XmlElement* holder : holders) {
    bool emptied = false;
    for (xml::XmlNode& node : holder->children) {
      xml::XmlElement* timing = node.element();
      if (!timing || timing->local_name() != "timing" || !prune_timing(*timing, removed)) continue;
      changed = true;
      // A timing element left with no time nodes and no builds says nothing.
      if (!timing->first_child("tnLst") && !timing->first_child("bldLst")) {
        timing->name = xml::XmlName(kEmptiedList);
        emptied = true;
      }
    }
    if (emptied) {
      std::erase_if(holder->children, [](const xml::XmlNode& node) {
        const xml::XmlElement* e = node.element();
        return e && std::string_view(e->name) == kEmptiedList;
      });
    }
  }
  if (xml::XmlElement* common = root.first_child_mut("cSld")) {
    if (xml::XmlElement* tree = common->first_child_mut("spTree")) {
      bool detached = false;
      xml_remove_elements_where(*tree, [&](const xml::XmlElement& e) {
        const bool hit = local_name_in(e, {"stCxn", "endCxn"}) && names_removed_shape(e, "id", removed);
        detached = detached || hit;
        return hit;
      });
      changed = changed || detached;
    }
  }
  return changed;
}

bool part_prune_relationship_references(xml::XmlElement& root, const IdSet& removed) {
  if (removed.empty()) return false;
  // Prefixes bound to the relationships namespace anywhere in the part.
  IdSet prefixes;
  std::vector<const xml::XmlElement*> scan{&root};
  while (!scan.empty()) {
    const xml::XmlElement* at = scan.back();
    scan.pop_back();
    for (const xml::XmlAttribute& a : at->attributes) {
      std::string_view name = a.name;
      if (name.substr(0, 6) == "xmlns:" && std::string_view(a.value) == kRelationshipsNamespace) {
        prefixes.insert(std::string(name.substr(6)));
      }
    }
    for (const xml::XmlNode& node : at->children) {
      if (const xml::XmlElement* child = node.element()) scan.push_back(child);
    }
  }
  if (prefixes.empty()) return false;
  auto names_removed_relationship = [&](const xml::XmlAttribute& a) {
    std::string_view name = a.name;
    const size_t colon = name.find(':');
    return colon != std::string_view::npos && prefixes.count(std::string(name.substr(0, colon))) &&
           removed.count(std::string(std::string_view(a.value)));
  };
  bool changed = false;
  xml_remove_elements_where(root, [&](const xml::XmlElement& e) {
    if (!local_name_in(e, {"hlinkClick", "hlinkHover", "hlinkMouseOver"})) return false;
    const bool hit = std::any_of(e.attributes.begin(), e.attributes.end(), names_removed_relationship);
    changed = changed || hit;
    return hit;
  });
  std::vector<xml::XmlElement*> pending{&root};
  while (!pending.empty()) {
    xml::XmlElement* at = pending.back();
    pending.pop_back();
    std::vector<std::string> names;
    for (const xml::XmlAttribute& a : at->attributes) {
      if (names_removed_relationship(a)) names.emplace_back(std::string_view(a.name));
    }
    for (const std::string& name : names) changed = at->remove_attribute(name) || changed;
    for (xml::XmlNode& node : at->children) {
      if (xml::XmlElement* child = node.element()) pending.push_back(child);
    }
  }
  return changed;
}

}  // namespace qp::save
