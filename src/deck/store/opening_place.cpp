#include "deck/store/opening_place.h"

#include <charconv>
#include <optional>

#include "deck/store/layout.h"
#include "deck/slide_parts.h"

namespace qp::deck {

namespace {

constexpr std::string_view kShapeInId = ":shape:";

// A position as opening writes it: decimal digits, without sign or leading zeros.
std::optional<size_t> position_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  size_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

}  // namespace

const model::ShapeNode* opening_tree_node(const std::vector<model::ShapeNode>& shapes, std::string_view path) {
  const std::vector<model::ShapeNode>* list = &shapes;
  for (;;) {
    const size_t dot = path.find('.');
    const std::optional<size_t> index = position_number(path.substr(0, dot));
    if (!index || !list || *index >= list->size()) return nullptr;
    const model::ShapeNode* node = &(*list)[*index];
    if (dot == std::string_view::npos) return node;
    path.remove_prefix(dot + 1);
    const model::GroupShape* group = node->group();
    list = group ? &group->children : nullptr;
  }
}

std::optional<OpeningId> opening_id_parts(std::string_view shape_id) {
  const size_t at = shape_id.rfind(kShapeInId);
  if (at == std::string_view::npos) return std::nullopt;
  return OpeningId{shape_id.substr(0, at), shape_id.substr(at + kShapeInId.size())};
}

namespace {

// The node at the place that `parts` names in the package as opened, or null.
const model::ShapeNode* node_at(const model::PptxPackage& package, const OpeningId& parts) {
  const model::Slide* slide = package_opening_slide(package, parts.slide);
  return slide ? opening_tree_node(slide->shapes, parts.path) : nullptr;
}

}  // namespace

OpeningPlace opening_place(const model::PptxPackage& package, std::string_view id) {
  OpeningPlace out;
  const std::optional<OpeningId> parts = opening_id_parts(id);
  if (!parts) return out;
  out.node = node_at(package, *parts);
  if (!out.node) return out;
  out.slide = std::string(parts->slide);
  // A group's member: its parent's id is its own without the last position.
  if (parts->path.find('.') != std::string_view::npos) out.parent = std::string(id.substr(0, id.rfind('.')));
  return out;
}

const model::ShapeNode* opening_node(const model::PptxPackage* package, std::string_view id) {
  // Opening names every shape "{slide}:shape:{path}"; a shape made later has another id.
  if (!package) return nullptr;
  const std::optional<OpeningId> parts = opening_id_parts(id);
  return parts ? node_at(*package, *parts) : nullptr;
}

bool opening_tree_held(const model::PptxPackage& package, std::string_view id) {
  const std::optional<OpeningId> parts = opening_id_parts(id);
  if (!parts) return true;
  const model::Slide* slide = package_opening_slide(package, parts->slide);
  return !slide || !slide->shapes.empty();
}

bool shape_listed_at_home(const model::PptxPackage* package, std::string_view id, std::string_view slide,
                          std::string_view parent) {
  const std::optional<OpeningId> parts = opening_id_parts(id);
  if (!parts) return true;
  const bool nested = parts->path.find('.') != std::string_view::npos;
  if (nested ? id.substr(0, id.rfind('.')) == parent : parent.empty() && parts->slide == slide) return true;
  // Listed elsewhere: read only as a shape made later. Told from the id and the package's slides
  // alone, so that the verdict does not depend on whether the package holds the slide's tree at
  // the moment.
  return !package || !package_opening_slide(*package, parts->slide);
}

ShapeKind opening_kind(const model::ShapeNode& node) {
  if (node.picture()) return ShapeKind::Picture;
  if (node.graphic_frame()) return ShapeKind::GraphicFrame;
  if (node.group()) return ShapeKind::Group;
  return ShapeKind::Shape;
}

std::string_view opening_geometry(const model::ShapeNode& node) {
  if (const model::Shape* shape = node.shape()) return shape->geometry.text();
  if (node.group()) return model::ShapeGeometry::name(model::GeometryKind::Group);
  return "rect";
}

std::vector<std::string> opening_story_ids(const model::ShapeNode& node, std::string_view id) {
  std::vector<std::string> out;
  if (const model::Shape* shape = node.shape()) {
    if (shape->text) out.push_back(shape_story_id(id));
    return out;
  }
  const model::GraphicFrame* frame = node.graphic_frame();
  const auto* table = frame ? std::get_if<model::Table>(&frame->data.value) : nullptr;
  if (!table) return out;
  for (size_t r = 0; r < table->rows.size(); ++r) {
    for (size_t c = 0; c < table->rows[r].cells.size(); ++c) out.push_back(table_cell_story_id(id, r, c));
  }
  return out;
}

}  // namespace qp::deck
