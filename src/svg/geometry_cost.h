// Geometry cost estimates of SVG shapes, made before anything is drawn: lengths in px, the size
// of dash lists, the cost of path data, and the pieces of the elliptic arcs of rounded
// rectangles, circles and ellipses. An arc that would need more than 64 pieces is too costly.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "svg/refusal.h"
#include "xml/ns_document.h"

namespace qp::svg {

struct SvgGeometryCost {
  double segments = 0;      // drawn segments: lines, closes, curves and every arc piece
  double subpaths = 0;
  double curve_pieces = 0;  // curves plus arc pieces
  double curve_length = 0;  // control polygons of curves, plus 8 x the radius of every arc
  double extent = 0;        // largest |x| + |y| over the points that define curves and arcs
  double arc_pieces = 0;
};

// A value, or the refusal TooCostly.
template <class T>
using CostResult = std::variant<T, SvgRefusal>;

CostResult<double> length_to_px(std::string_view text);
// Absent (nullopt), a px value, or TooCostly.
CostResult<std::optional<double>> attribute_length_px(const xml::XmlNsDocument& doc, uint32_t node,
                                                      std::string_view local);
CostResult<double> sum_abs_length_attributes(const xml::XmlNsDocument& doc, uint32_t node);
CostResult<uint64_t> dash_list_length(std::string_view text);
CostResult<SvgGeometryCost> path_data_cost(std::string_view text);
uint8_t add_arc_outline_cost(SvgGeometryCost& cost, double a, double b, double c);
CostResult<SvgGeometryCost> element_geometry_cost(const xml::XmlNsDocument& doc, uint32_t node);

// The number of pieces of an arc of radius r and sweep factor f (1 large, 0.5 otherwise).
double svg_arc_pieces(double r, double f);

// True for an attribute without namespace or in the SVG namespace.
bool svg_plain_or_svg(const xml::XmlNsAttribute& a);

// The larger of two values; the old value stays when the new maximum would be NaN.
inline double nan_safe_max(double old_value, double candidate) {
  double m = old_value > candidate ? old_value : candidate;
  if (m != m) return old_value;
  return candidate > old_value ? candidate : old_value;
}

}  // namespace qp::svg
