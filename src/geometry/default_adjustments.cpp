/*
 * Looks up a preset's adjust values by name in two steps. A constant table is searched first, and
 * a matching row is copied into the result with its unused slots skipped. A name without a row
 * goes to the star name parser, whose inner default becomes the single value "adj". A name that
 * neither source knows yields an empty result.
 */
#include "geometry/default_adjustments.h"

#include <array>

#include "geometry/name_table.h"
#include "geometry/stars_symbols.h"

namespace qp::geometry {

namespace {

struct AdjustDefault {
  std::string_view name;
  // Angles are divided by 100000 as well: arc's 162.0 stands for 16200000, which is 270 degrees in
  // 60000ths of a degree.
  double value;
};

struct PresetDefaults {
  std::string_view name;
  // Five is the largest count in the table, reached by circularArrow. Slots that a row's
  // initializer leaves out are value-initialized, which is what gives them the empty name.
  std::array<AdjustDefault, 5> entries;  // unused entries have an empty name
};

// The defaults of every preset that has adjust values and is not a star; the star family's
// defaults come with its name parser. hexagon's "vf" is left out: its builder's own default
// applies.
constexpr PresetDefaults kDefaults[] = {
    {"plus", {{{"adj", 0.25}}}},
    {"donut", {{{"adj", 0.25}}}},
    {"corner", {{{"adj1", 0.5}, {"adj2", 0.5}}}},
    {"ribbon", {{{"adj1", 0.16667}, {"adj2", 0.5}}}},
    {"hexagon", {{{"adj", 0.25}}}},
    {"octagon", {{{"adj", 0.29289}}}},
    {"chevron", {{{"adj", 0.5}}}},
    {"homePlate", {{{"adj", 0.5}}}},
    {"triangle", {{{"adj", 0.5}}}},
    {"isosTriangle", {{{"adj", 0.5}}}},
    {"roundRect", {{{"adj", 0.16667}}}},
    {"trapezoid", {{{"adj", 0.25}}}},
    {"parallelogram", {{{"adj", 0.25}}}},
    {"upArrow", {{{"adj1", 0.5}, {"adj2", 0.5}}}},
    {"downArrow", {{{"adj1", 0.5}, {"adj2", 0.5}}}},
    {"leftArrow", {{{"adj1", 0.5}, {"adj2", 0.5}}}},
    {"rightArrow", {{{"adj1", 0.5}, {"adj2", 0.5}}}},
    {"noSmoking", {{{"adj", 0.1875}}}},
    {"bentArrow", {{{"adj1", 0.25}, {"adj2", 0.25}, {"adj3", 0.25}, {"adj4", 0.4375}}}},
    {"foldedCorner", {{{"adj", 0.16667}}}},
    {"mathMultiply", {{{"adj1", 0.2352}}}},
    {"cloudCallout", {{{"adj1", -0.20833}, {"adj2", 0.625}}}},
    {"wedgeEllipseCallout", {{{"adj1", -0.20833}, {"adj2", 0.625}}}},
    {"wedgeRectCallout", {{{"adj1", -0.20833}, {"adj2", 0.625}}}},
    {"wedgeRoundRectCallout", {{{"adj1", -0.20833}, {"adj2", 0.625}, {"adj3", 0.16667}}}},
    {"ellipseRibbon", {{{"adj1", 0.25}, {"adj2", 0.5}, {"adj3", 0.125}}}},
    {"arc", {{{"adj1", 162.0}, {"adj2", 0.0}}}},
    {"cube", {{{"adj", 0.25}}}},
    {"ribbon2", {{{"adj1", 0.16667}, {"adj2", 0.5}}}},
    {"leftBrace", {{{"adj1", 0.08333}, {"adj2", 0.5}}}},
    {"rightBrace", {{{"adj1", 0.08333}, {"adj2", 0.5}}}},
    {"swooshArrow", {{{"adj1", 0.25}, {"adj2", 0.16667}}}},
    {"circularArrow",
     {{{"adj1", 0.125}, {"adj2", 11.42319}, {"adj3", 204.57681}, {"adj4", 108.0}, {"adj5", 0.125}}}},
};

}  // namespace

AdjustValues preset_default_adjustments(std::string_view name) {
  AdjustValues out;
  if (const auto* row = find_named<PresetDefaults>(kDefaults, name)) {
    for (const auto& e : row->entries)
      if (!e.name.empty()) out.emplace(std::string(e.name), e.value);
    return out;
  }
  // Reached only when the table has no row, so a row takes precedence over the star parser for the
  // same name.
  if (auto star = preset_star_spec(name)) out.emplace("adj", star->default_inner);
  return out;
}

}  // namespace qp::geometry
