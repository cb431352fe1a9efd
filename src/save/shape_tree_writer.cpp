/*
 * Rebuilds a shape tree's child list from a list of keep, patch and insert edits. The shapes are
 * first numbered as slots in document order, which is the numbering the edits' source indexes
 * refer to. Shapes that no edit names are then cut out of AlternateContent children, and this has
 * to come before anything moves, because it also corrects the paths that patches follow later.
 * After that the children are moved one by one into a new list in edit order, with the non-shape
 * children flushed in between and the leftovers added last.
 */
#include "save/shape_tree_writer.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "save/new_shape.h"
#include "save/shape_patch.h"
#include "xml/alternate_content.h"

namespace qp::save {

namespace {

// Where each source child stands. Only an InPlace child may still be written: a Moved one is an
// emptied node, and a Removed one is dropped with all it holds.
enum class ChildState : uint8_t { InPlace, Moved, Removed };

bool is_shape(const xml::XmlNode& node, bool skip_connectors) {
  const xml::XmlElement* element = node.element();
  return element && is_shape_element_name(skip_connectors, element->local_name());
}

bool is_local(const xml::XmlNode& node, std::string_view local) {
  const xml::XmlElement* element = node.element();
  return element && element->local_name() == local;
}

// The chosen branch of an AlternateContent element with its index, or null.
const xml::XmlElement* chosen_branch(const xml::XmlElement& alternate_content, size_t& index) {
  auto choice = xml::xml_choose_alternate_content(alternate_content);
  if (!choice || *choice >= alternate_content.children.size()) return nullptr;
  index = *choice;
  return alternate_content.children[*choice].element();
}

// Removes the unused shapes of one AlternateContent tree child; removes the child itself when
// its chosen branch holds nothing but those shapes.
void prune_container(xml::XmlNodes& children, std::vector<ChildState>& state,
                     std::vector<ShapeSlot>& slots, const std::vector<size_t>& members,
                     const std::vector<bool>& used) {
  // The members must not be empty and must all lie in the same tree child, so the first one's top
  // serves for the group.
  size_t top = slots[members.front()].top;
  xml::XmlElement* container = children[top].element();
  std::vector<std::vector<size_t>> unused;
  bool any_used = false;
  for (size_t s : members) {
    if (used[s]) {
      any_used = true;
    } else {
      unused.push_back(slots[s].path);
    }
  }
  if (unused.empty()) return;
  if (!any_used) {
    size_t branch_index = 0;
    const xml::XmlElement* branch = chosen_branch(*container, branch_index);
    bool only_these = branch != nullptr;
    for (size_t i = 0; branch && i < branch->children.size() && only_these; ++i) {
      // Text between the shapes does not keep a branch alive, but any other element does. Only
      // paths of length 2 match, so a branch with a nested AlternateContent is kept and pruned
      // shape by shape.
      if (!branch->children[i].element()) continue;
      only_these = std::any_of(unused.begin(), unused.end(), [&](const std::vector<size_t>& p) {
        return p.size() == 2 && p[0] == branch_index && p[1] == i;
      });
    }
    if (only_these) {
      state[top] = ChildState::Removed;
      return;
    }
  }
  // Erasing from the last path to the first keeps the remaining ones valid: with {0,1} and {0,3}
  // unused, child 3 goes first and child 1 is still at its index.
  std::sort(unused.begin(), unused.end());
  for (size_t u = unused.size(); u-- > 0;) {
    const std::vector<size_t>& path = unused[u];
    xml::XmlElement* parent = container;
    bool reachable = true;
    for (size_t d = 0; d + 1 < path.size() && reachable; ++d) {
      if (path[d] >= parent->children.size() || !parent->children[path[d]].element()) {
        reachable = false;
      } else {
        parent = parent->children[path[d]].element();
      }
    }
    const size_t last = path.back();
    if (!reachable || last >= parent->children.size()) continue;
    parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(last));
    const size_t depth = path.size() - 1;
    // The surviving slots must follow the shift, or a later patch would reach the wrong sibling.
    // After {0,1} is erased, {0,3} becomes {0,2} and a nested {0,3,1,0} becomes {0,2,1,0}; paths
    // under another parent are left alone.
    for (size_t s : members) {
      std::vector<size_t>& other = slots[s].path;
      if (other.size() < path.size() || other == path) continue;
      if (!std::equal(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth), other.begin())) continue;
      if (other[depth] > last) --other[depth];
    }
  }
}

}  // namespace

// The streaming writer counts its slots with this same test, so a name added here changes the
// shape numbering in both.
bool is_shape_element_name(bool skip_connectors, std::string_view local) {
  if (local == "sp" || local == "pic" || local == "grpSp" || local == "graphicFrame") return true;
  return local == "cxnSp" && !skip_connectors;
}

void alternate_content_collect_slots(const xml::XmlElement& alternate_content, size_t top,
                                     const std::vector<size_t>& path, bool skip_connectors,
                                     std::vector<ShapeSlot>& slots) {
  // An explicit stack of open branches keeps nesting off the native stack.
  struct Frame {
    const xml::XmlElement* branch;
    std::vector<size_t> base;  // path down to this branch's AlternateContent
    size_t branch_index;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  size_t index = 0;
  if (const xml::XmlElement* branch = chosen_branch(alternate_content, index)) {
    stack.push_back({branch, path, index});
  }
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.branch->children.size()) {
      stack.pop_back();
      continue;
    }
    // Advanced before a nested branch is pushed, so that this branch resumes at the following
    // child once the nested one is popped.
    size_t i = frame.next++;
    const xml::XmlElement* child = frame.branch->children[i].element();
    if (!child) continue;
    // Each level adds a branch index and a child index: child 2 of branch 1 gives {1,2}, and child
    // 3 of branch 0 in an AlternateContent there gives {1,2,0,3}.
    std::vector<size_t> child_path = frame.base;
    child_path.push_back(frame.branch_index);
    child_path.push_back(i);
    if (is_shape_element_name(skip_connectors, child->local_name())) {
      // A shape is not descended into, so a group takes one slot and the shapes inside it take
      // none here.
      slots.push_back({top, std::move(child_path)});
    } else if (child->local_name() == "AlternateContent") {
      size_t nested_index = 0;
      if (const xml::XmlElement* nested = chosen_branch(*child, nested_index)) {
        stack.push_back({nested, std::move(child_path), nested_index});  // invalidates `frame`
      }
    }
  }
}

namespace {

// The shape slots of the tree's children, in document order.
std::vector<ShapeSlot> tree_slots(const xml::XmlNodes& children, bool skip) {
  std::vector<ShapeSlot> slots;
  for (size_t i = 0; i < children.size(); ++i) {
    const xml::XmlElement* child = children[i].element();
    if (!child) continue;
    if (is_shape_element_name(skip, child->local_name())) {
      // An empty path marks a shape that is itself the tree child; the code below tells plain
      // shapes from contained ones by it.
      slots.push_back({i, {}});
    } else if (child->local_name() == "AlternateContent") {
      alternate_content_collect_slots(*child, i, {}, skip, slots);
    }
  }
  return slots;
}

}  // namespace

bool shape_tree_edits_in_place(const xml::XmlElement& tree, const std::vector<ShapeSave>& edits,
                               bool skip_connectors) {
  if (edits.size() != tree_slots(tree.children, skip_connectors).size()) return false;
  for (size_t i = 0; i < edits.size(); ++i) {
    // An insert leaves this value standing, which equals no position and so makes the answer
    // false.
    uint64_t s = UINT64_MAX;
    if (auto* keep = std::get_if<ShapeSave::Keep>(&edits[i].value)) s = keep->sourceIndex;
    if (auto* patch = std::get_if<ShapeSave::Patch>(&edits[i].value)) s = patch->sourceIndex;
    if (s != i) return false;
  }
  return true;
}

Status<PptxParseError> shape_tree_sync(xml::XmlElement& tree, const std::vector<ShapeSave>& edits,
                                       ShapeWriteContext& context) {
  // Checked before the children are taken, so this refusal leaves the tree as it was. A depth of
  // 64 still passes and 65 does not.
  if (context.groupDepth > kMaxPatchedGroupDepth) {
    return err(pptx_write_error(context.partName, "groups are nested too deeply to be written"));
  }
  const bool skip = context.skipConnectors;
  // The tree holds no children from here until the last assignment, so an error return in between
  // leaves its list empty.
  xml::XmlNodes children = std::move(tree.children);
  tree.children.clear();

  std::vector<ShapeSlot> slots = tree_slots(children, skip);

  std::vector<bool> used(slots.size(), false);
  for (const ShapeSave& edit : edits) {
    uint64_t s = UINT64_MAX;
    if (auto* keep = std::get_if<ShapeSave::Keep>(&edit.value)) s = keep->sourceIndex;
    if (auto* patch = std::get_if<ShapeSave::Patch>(&edit.value)) s = patch->sourceIndex;
    // An index out of range is passed over here and reported when its edit is handled below.
    if (s < slots.size()) used[static_cast<size_t>(s)] = true;
  }

  std::vector<ChildState> state(children.size(), ChildState::InPlace);
  // Containers (AlternateContent children) and the slots they hold, in ascending child order.
  std::vector<bool> holds_used(children.size(), false);
  {
    std::vector<size_t> members;
    // Runs one step past the last slot so that the last group is pruned too. The slots of one
    // container are adjacent: with contained slots in children 3, 3 and 5, the group of 3 closes
    // when 5 is met and the group of 5 at the extra step.
    for (size_t s = 0; s <= slots.size(); ++s) {
      if (s < slots.size() && slots[s].path.empty()) continue;
      if (!members.empty() && (s == slots.size() || slots[s].top != slots[members.front()].top)) {
        prune_container(children, state, slots, members, used);
        for (size_t m : members) {
          // A container left without a used shape is not marked, so it is flushed like any
          // non-shape child.
          if (used[m]) holds_used[slots[m].top] = true;
        }
        members.clear();
      }
      if (s < slots.size()) members.push_back(s);
    }
  }

  xml::XmlNodes out;
  out.reserve(children.size() + edits.size());
  std::unordered_map<size_t, size_t> container_at;  // tree child -> output position
  // This cursor only moves forward. What it skips is fetched by its own edit or dealt with in the
  // last loop.
  size_t flushed = 0;
  // Writes the non-shape children below `end` that are still in place; shapes, and containers
  // whose shapes are still to come, stay where they are.
  auto flush_before = [&](size_t end) {
    for (; flushed < end && flushed < children.size(); ++flushed) {
      if (state[flushed] != ChildState::InPlace) continue;
      if (is_shape(children[flushed], skip) || holds_used[flushed]) continue;
      out.push_back(std::move(children[flushed]));
      state[flushed] = ChildState::Moved;
    }
  };
  // Children only ever leave their place, so the first extLst still in place never moves back.
  size_t ext_list = 0;
  auto first_ext_list = [&]() -> size_t {
    while (ext_list < children.size() &&
           !(state[ext_list] == ChildState::InPlace && is_local(children[ext_list], "extLst"))) {
      ++ext_list;
    }
    return ext_list;
  };

  if (!slots.empty()) {
    // Writes what stands before the first shape, so that a new shape at the head of the list still
    // comes after the tree's leading properties.
    flush_before(slots.front().top);
  } else {
    size_t end = children.size();
    for (size_t i = 0; i < children.size(); ++i) {
      if (is_local(children[i], "extLst")) {
        end = i;
        break;
      }
    }
    flush_before(end);
  }

  // The last edit that names a source shape; empty when the list holds inserts alone.
  std::optional<size_t> last_kept;
  for (size_t i = 0; i < edits.size(); ++i) {
    if (!std::holds_alternative<ShapeSave::Insert>(edits[i].value)) last_kept = i;
  }

  for (size_t i = 0; i < edits.size(); ++i) {
    const ShapeSave& edit = edits[i];
    if (auto* insert = std::get_if<ShapeSave::Insert>(&edit.value)) {
      // New shapes after the last kept one come behind the remaining non-shape children but before
      // extLst. An insert further up flushes nothing and lands right after what was written last.
      if (!last_kept || i > *last_kept) flush_before(first_ext_list());
      auto element = shape_element_create(insert->shape, context);
      if (!element.ok()) return err(std::move(element).error());
      out.emplace_back(std::move(element).value());
      continue;
    }
    const auto* patch = std::get_if<ShapeSave::Patch>(&edit.value);
    const uint64_t s = patch ? patch->sourceIndex : std::get<ShapeSave::Keep>(edit.value).sourceIndex;
    auto not_available = [&] {
      return err(pptx_write_error(context.partName, "shape index " + std::to_string(s) + " is not available"));
    };
    if (s >= slots.size()) return not_available();
    const ShapeSlot& slot = slots[static_cast<size_t>(s)];
    // With children nvGrpSpPr, A, text, B and edits keeping B and then A, this step passes over A
    // and writes the text; B follows, then A. For A the cursor is already past, so nothing more is
    // flushed.
    flush_before(slot.top);
    size_t at;
    if (auto it = container_at.find(slot.top); it != container_at.end()) {
      at = it->second;
    } else {
      if (state[slot.top] != ChildState::InPlace || !children[slot.top].is_element()) {
        return err(pptx_write_error(context.partName,
                                    "shape index " + std::to_string(s) + " was already written"));
      }
      out.push_back(std::move(children[slot.top]));
      state[slot.top] = ChildState::Moved;
      at = out.size() - 1;
      // Later edits for shapes in this container find it by its output position, so it is written
      // once and its shapes keep their order inside it.
      if (!slot.path.empty()) container_at.emplace(slot.top, at);
    }
    if (!patch) continue;
    xml::XmlElement* element = out[at].element();
    for (size_t index : slot.path) {
      if (index >= element->children.size() || !element->children[index].element()) return not_available();
      element = element->children[index].element();
    }
    // Only the top tree's shapes are compared (a group's own writer runs one level down).
    bool* noted = context.groupDepth == 0 ? context.patchedChanged : nullptr;
    // The copy is made only until a first difference is noted, as later patches cannot change that
    // answer.
    std::optional<xml::XmlElement> as_it_stood;
    if (noted && !*noted) as_it_stood.emplace(*element);
    // Raised while the patch runs, so that a group's children are synced one level deeper and
    // count towards the nesting limit. It is lowered before the error check, so a failure leaves
    // the depth balanced.
    ++context.groupDepth;
    auto done = shape_element_patch(*element, patch->patch, context);
    --context.groupDepth;
    if (!done.ok()) return done;
    if (as_it_stood && !(*element == *as_it_stood)) *noted = true;
  }

  // Writes what no flush reached, such as extLst and the children after it, in the order they were
  // read.
  for (size_t i = 0; i < children.size(); ++i) {
    if (state[i] != ChildState::InPlace) continue;
    if (is_shape(children[i], skip)) continue;  // a shape no edit named: deleted
    out.push_back(std::move(children[i]));
  }
  tree.children = std::move(out);
  return Unit{};
}

}  // namespace qp::save
