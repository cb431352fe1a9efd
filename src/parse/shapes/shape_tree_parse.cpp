#include "parse/shapes/shape_tree_parse.h"

#include <cstdint>

#include "parse/drawing/color_parse.h"
#include "parse/drawing/fill_parse.h"
#include "parse/drawing/picture_fill_parse.h"
#include "parse/drawing/style_parse.h"
#include "parse/shapes/common_properties.h"
#include "parse/shapes/graphic_frame_parse.h"
#include "parse/shapes/picture_parse.h"
#include "parse/shapes/shape_parse.h"
#include "parse/shapes/shape_properties.h"
#include "xml/alternate_content.h"

namespace qp::parse {

namespace {

constexpr size_t kNoFrame = SIZE_MAX;

// One open container of the walk.
struct TreeFrame {
  const xml::XmlElement* container = nullptr;
  size_t next = 0;              // next child to look at
  size_t target = kNoFrame;     // frame whose `nodes` receive this container's nodes
  size_t fill_frame = kNoFrame;  // nearest frame (this or below) of a group with a usable fill
  bool is_group = false;
  std::vector<model::ShapeNode> nodes;  // groups and the walk's root only
  model::ShapeCommon common;            // groups only
  std::optional<model::ShapeFill> fill;  // groups only
};

// How many nodes the container's own children give: one per shape-kind child, and at least one
// per AlternateContent. Shape nodes are large, so a container's node list is sized once up front
// instead of growing by doubling (which would hold the old and the new list at once).
size_t node_count_hint(const xml::XmlElement& container) {
  size_t count = 0;
  for (const xml::XmlNode& node : container.children) {
    const xml::XmlElement* e = node.element();
    if (e == nullptr) continue;
    const std::string_view local = e->local_name();
    if (local == "sp" || local == "cxnSp" || local == "pic" || local == "graphicFrame" ||
        local == "grpSp" || local == "AlternateContent") {
      ++count;
    }
  }
  return count;
}

template <class Fill>
bool is_group_fill(const Fill& fill) {
  return fill && fill->type == model::FillType::Group;
}

// A new frame for a grpSp whose shape has already been counted.
TreeFrame group_frame(const xml::XmlElement& group, size_t self, size_t enclosing_fill_frame) {
  TreeFrame f;
  f.container = &group;
  f.target = self;
  f.is_group = true;
  f.nodes.reserve(node_count_hint(group));
  const xml::XmlElement& grp_sp_pr = group.child("grpSpPr");
  f.fill = drawing_first_fill(grp_sp_pr);
  f.fill_frame = f.fill && !is_group_fill(f.fill) ? self : enclosing_fill_frame;
  f.common = drawing_parse_common_properties(group.child("nvGrpSpPr"), grp_sp_pr.child("xfrm"));
  return f;
}

// A shape's or picture's group fill takes the nearest enclosing group fill (resolving at the leaf
// is the same as resolving at each group's end, without walking subtrees again).
void resolve_leaf(Box<model::ShapeFill>& fill, const std::vector<TreeFrame>& stack,
                  size_t fill_frame) {
  if (is_group_fill(fill) && fill_frame != kNoFrame) fill = stack[fill_frame].fill;
}

// The walk. With `root_is_group`, the container is a grpSp already counted and the result is
// that group's frame; otherwise the container's nodes.
Result<TreeFrame, PptxParseError> walk(const xml::XmlElement& container, bool root_is_group,
                                   std::span<const model::Relationship> relationships,
                                   std::string_view part, xml::ParseBudget& budget) {
  std::vector<TreeFrame> stack;
  if (root_is_group) {
    stack.push_back(group_frame(container, 0, kNoFrame));
  } else {
    TreeFrame root;
    root.container = &container;
    root.target = 0;
    root.nodes.reserve(node_count_hint(container));
    stack.push_back(std::move(root));
  }

  while (true) {
    size_t top = stack.size() - 1;
    TreeFrame& f = stack[top];
    if (f.next == f.container->children.size()) {
      if (top == 0) break;
      TreeFrame done = std::move(stack.back());
      stack.pop_back();
      if (done.is_group) {
        model::GroupShape group;
        group.common = std::move(done.common);
        group.children = std::move(done.nodes);
        stack[stack.back().target].nodes.emplace_back(std::move(group));
      }
      continue;
    }
    const xml::XmlElement* child = f.container->children[f.next++].element();
    if (!child) continue;
    std::string_view local = child->local_name();
    size_t target = f.target;
    size_t fill_frame = f.fill_frame;

    if (local == "AlternateContent") {
      auto branch = xml::xml_choose_alternate_content(*child);
      if (!branch) continue;
      const xml::XmlElement* chosen = child->children[*branch].element();
      if (!chosen) continue;
      TreeFrame ac;
      ac.container = chosen;
      ac.target = target;
      ac.fill_frame = fill_frame;
      stack.push_back(std::move(ac));
    } else if (local == "sp" || local == "cxnSp") {
      auto shape = drawing_parse_shape(*child, relationships, part, budget);
      if (!shape) return err(std::move(shape).error());
      resolve_leaf(shape->fill, stack, fill_frame);
      stack[target].nodes.emplace_back(std::move(shape).value());
    } else if (local == "pic") {
      auto picture = drawing_parse_picture(*child, relationships, part, budget);
      if (!picture) return err(std::move(picture).error());
      resolve_leaf(picture->fill, stack, fill_frame);
      stack[target].nodes.emplace_back(std::move(picture).value());
    } else if (local == "graphicFrame") {
      auto frame = drawing_parse_graphic_frame(*child, relationships, part, budget);
      if (!frame) return err(std::move(frame).error());
      stack[target].nodes.emplace_back(std::move(frame).value());
    } else if (local == "grpSp") {
      if (auto st = budget.count_shape(part); !st) return err(std::move(st).error());
      size_t self = stack.size();
      stack.push_back(group_frame(*child, self, fill_frame));
    }
    // Anything else (nvGrpSpPr, grpSpPr, extLst, unknown elements) leaves no node.
  }
  return std::move(stack.front());
}

}  // namespace

Result<std::vector<model::ShapeNode>, PptxParseError> drawing_parse_shape_tree(
    const xml::XmlElement& container, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget) {
  auto root = walk(container, false, relationships, part, budget);
  if (!root) return err(std::move(root).error());
  return std::move(root->nodes);
}

Result<model::GroupShape, PptxParseError> drawing_parse_group_shape(
    const xml::XmlElement& group, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget) {
  if (auto st = budget.count_shape(part); !st) return err(std::move(st).error());
  auto root = walk(group, true, relationships, part, budget);
  if (!root) return err(std::move(root).error());
  model::GroupShape result;
  result.common = std::move(root->common);
  result.children = std::move(root->nodes);
  return result;
}

void resolve_group_fills(std::vector<model::ShapeNode>& nodes, const model::ShapeFill* fill) {
  std::vector<std::vector<model::ShapeNode>*> stack{&nodes};
  while (!stack.empty()) {
    std::vector<model::ShapeNode>* list = stack.back();
    stack.pop_back();
    for (model::ShapeNode& node : *list) {
      Box<model::ShapeFill>* target = nullptr;
      if (model::Shape* s = node.shape()) target = &s->fill;
      else if (model::Picture* p = node.picture()) target = &p->fill;
      else if (model::GroupShape* g = node.group()) stack.push_back(&g->children);
      if (target && is_group_fill(*target)) {
        if (fill) **target = *fill;
        else target->reset();
      }
    }
  }
}

Result<model::CommonSlideData, PptxParseError> parse_common_slide_data(
    const xml::XmlElement& root, std::span<const model::Relationship> relationships,
    std::string_view part, xml::ParseBudget& budget) {
  model::CommonSlideData data;
  const xml::XmlElement* c_sld = root.first_child("cSld");
  if (!c_sld) return data;
  if (auto name = c_sld->attribute("name")) data.name = std::string(*name);

  const xml::XmlElement& bg_pr = c_sld->child("bg").child("bgPr");
  const xml::XmlElement& bg_ref = c_sld->child("bg").child("bgRef");
  if (bg_pr.present()) {
    auto fill = drawing_first_fill(bg_pr);
    if (fill && fill->type != model::FillType::Group) data.background = std::move(fill);
    data.backgroundPicture = drawing_first_picture_fill(bg_pr, relationships);
  } else if (bg_ref.present()) {
    model::ShapeFill theme;
    theme.type = model::FillType::Theme;
    theme.color = drawing_first_color(bg_ref.children);
    data.background = std::move(theme);
  }
  if (bg_ref.present()) data.backgroundReference = drawing_parse_style_reference(bg_ref);

  if (const xml::XmlElement* sp_tree = c_sld->first_child("spTree")) {
    auto shapes = drawing_parse_shape_tree(*sp_tree, relationships, part, budget);
    if (!shapes) return err(std::move(shapes).error());
    data.shapes = std::move(shapes).value();
  }
  resolve_group_fills(data.shapes, nullptr);
  return data;
}

}  // namespace qp::parse
