/*
 * Converts the path list of a custom geometry into drawing commands whose coordinates are
 * fractions of the path's width and height. The outer function picks the list and the default box;
 * parse_path then walks the commands, takes their points from drawing_collect_path_points and
 * tracks the current point from which lines, curves and arcs start. One budget runs down across
 * the paths of a shape. A failure at any depth discards the paths already gathered, so a partly
 * read shape is not returned.
 */
#include "parse/shapes/custom_path_parse.h"

#include <cmath>
#include <optional>

#include "base/number_readers.h"
#include "parse/shapes/shape_properties.h"
#include "parse/xml_search.h"

namespace qp::parse {

namespace {

using Command = model::GeometryPathCommand;

std::optional<double> finite_attribute(const xml::XmlElement& element, std::string_view name) {
  auto text = element.attribute(name);
  if (!text) return std::nullopt;
  return parse_finite_f64(*text);
}

// A path dimension: the attribute when present (it must read as finite), else the shape's box.
std::optional<double> path_dimension(const xml::XmlElement& path, std::string_view name,
                                      std::optional<int64_t> box) {
  std::optional<double> v;
  // The box is used only when the attribute is absent; a malformed attribute fails the path
  // instead of falling back.
  if (path.attribute(name)) v = finite_attribute(path, name);
  else if (box) v = static_cast<double>(*box);
  // Dimensions are divisors for the points, so zero and negative values are refused; the negated
  // comparison would also refuse NaN.
  if (!v || !(*v > 0)) return std::nullopt;
  return v;
}

// Parses one path; false means the whole shape has no paths.
bool parse_path(const xml::XmlElement& path, std::optional<int64_t> box_w,
                std::optional<int64_t> box_h, uint32_t& budget, model::CustomGeometryPath& out) {
  auto w = path_dimension(path, "w", box_w);
  if (!w) return false;
  auto h = path_dimension(path, "h", box_h);
  if (!h) return false;

  // Both points are empty until the first moveTo, which is how a path that begins with a line,
  // curve, arc or close is rejected.
  std::optional<geometry::PathPoint> current;
  std::optional<geometry::PathPoint> subpath_start;
  for (const xml::XmlNode& node : path.children) {
    const xml::XmlElement* cmd = node.element();
    if (!cmd) continue;
    // The unit is taken before the command is looked at, so any child element costs one, and the
    // element that finds the budget empty fails the shape.
    if (budget == 0) return false;
    --budget;
    bool failed = false;
    // The limit of 4 is one above the three points of a cubic, so a command with a point too many
    // shows up as a wrong count instead of being cut to a valid one.
    std::vector<geometry::PathPoint> pts = drawing_collect_path_points(cmd->children, 4, *w, *h, failed);
    if (failed) return false;

    std::string_view local = cmd->local_name();
    if (local == "moveTo") {
      if (pts.size() != 1) return false;
      out.commands.push_back({Command::Move{pts[0].x, pts[0].y}});
      current = subpath_start = pts[0];
    } else if (local == "lnTo") {
      if (!current || pts.size() != 1) return false;
      out.commands.push_back({Command::Line{pts[0].x, pts[0].y}});
      current = pts[0];
    } else if (local == "quadBezTo") {
      if (!current || pts.size() != 2) return false;
      out.commands.push_back({Command::Quad{pts[0].x, pts[0].y, pts[1].x, pts[1].y}});
      current = pts[1];
    } else if (local == "cubicBezTo") {
      if (!current || pts.size() != 3) return false;
      out.commands.push_back(
          {Command::Cubic{pts[0].x, pts[0].y, pts[1].x, pts[1].y, pts[2].x, pts[2].y}});
      current = pts[2];
    } else if (local == "arcTo") {
      if (!current || !pts.empty()) return false;
      auto wr = finite_attribute(*cmd, "wR");
      auto hr = finite_attribute(*cmd, "hR");
      auto st = finite_attribute(*cmd, "stAng");
      auto sw = finite_attribute(*cmd, "swAng");
      if (!wr || !hr || !st || !sw || !(*wr > 0) || !(*hr > 0)) return false;
      // The arc's own unit is already taken; the sweep is bounded by the units before it.
      auto arc = geometry::arc_to_cubics(*current, *wr, *hr, *st, *sw, *w, *h, budget + 1);
      if (!arc) return false;
      for (const Command::Cubic& c : arc->cubics) out.commands.push_back({c});
      // One unit was taken at the top of the loop, so an arc of 3 cubics takes 2 more. The empty
      // case is skipped because size() - 1 would wrap around. The subtraction relies on the limit
      // of budget + 1 passed above.
      if (!arc->cubics.empty()) budget -= static_cast<uint32_t>(arc->cubics.size() - 1);
      current = arc->end;
    } else if (local == "close") {
      if (!subpath_start || !pts.empty()) return false;
      out.commands.push_back({Command::Close{}});
      // Closing moves the current point back to the subpath's start, so a lnTo that follows
      // without a moveTo begins there.
      current = subpath_start;
    } else {
      return false;
    }
  }
  auto fill = path.attribute("fill");
  auto stroke = path.attribute("stroke");
  out.noFill = fill && *fill == "none";
  out.noStroke = stroke && (*stroke == "false" || *stroke == "off" || *stroke == "0");
  return true;
}

}  // namespace

std::vector<geometry::PathPoint> drawing_collect_path_points(
    const xml::XmlNodes& children, size_t max_elements, double path_w, double path_h,
    bool& failed) {
  std::vector<geometry::PathPoint> points;
  size_t seen = 0;
  for (const xml::XmlNode& node : children) {
    const xml::XmlElement* el = node.element();
    if (!el) continue;
    // Stopping here is not a failure: children past the limit are left unchecked, even if they are
    // not points.
    if (seen == max_elements) break;
    ++seen;
    if (el->local_name() != "pt") {
      failed = true;
      return points;
    }
    auto x = finite_attribute(*el, "x");
    auto y = finite_attribute(*el, "y");
    if (!x || !y) {
      failed = true;
      return points;
    }
    // With a path width of 200, an x of 50 becomes 0.25. Values outside the path box are kept, so
    // results may be negative or above 1.
    geometry::PathPoint p{*x / path_w, *y / path_h};
    // Two finite numbers can still overflow when divided, for example a huge coordinate by a tiny
    // path width.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      failed = true;
      return points;
    }
    points.push_back(p);
  }
  return points;
}

std::vector<model::CustomGeometryPath> drawing_parse_custom_paths(const xml::XmlElement& sp_pr) {
  return drawing_parse_custom_paths(drawing_geometry_elements(sp_pr));
}

std::vector<model::CustomGeometryPath> drawing_parse_custom_paths(const GeometryElements& found) {
  std::vector<model::CustomGeometryPath> paths;
  if (found.preset) return paths;
  const xml::XmlElement& path_lst = element_or_empty(found.custom).child("pathLst");
  if (!path_lst.present()) return paths;

  // The default path box: the shape's extent, when both sides are given and at least 1.
  std::optional<int64_t> box_w, box_h;
  if (std::optional<GeometryBox> box = drawing_shape_box(element_or_empty(found.xfrm))) {
    box_w = box->width;
    box_h = box->height;
  }

  // Declared outside the loop so that the paths share it: after a path of 2000 commands without
  // arcs, 48 units remain for the rest.
  uint32_t budget = kCustomPathBudget;
  for (const xml::XmlNode& node : path_lst.children) {
    const xml::XmlElement* path = node.element();
    if (!path || path->local_name() != "path") continue;
    model::CustomGeometryPath parsed;
    if (!parse_path(*path, box_w, box_h, budget, parsed)) return {};
    // A path without commands is valid and is dropped quietly, so the result can be shorter than
    // the list in the XML.
    if (!parsed.commands.empty()) paths.push_back(std::move(parsed));
  }
  return paths;
}

}  // namespace qp::parse
