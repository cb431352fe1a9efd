// Text runs back into DrawingML: "r" (run properties and text) and "br" elements, their "rPr",
// and the colour elements ("srgbClr", "schemeClr" with their transforms) that the run, fill and
// line writers share.
//
// A run that came from the source file updates a copy of its source "rPr" rather than building a
// new one, so every attribute and child that the model does not carry (proofing and kerning
// attributes, effects, highlight, east-Asian and complex-script fonts, hyperlinks, extension lists)
// survives the save, and so does the XML of every value the edit left as it was: a theme colour
// with its modifiers, a preset or system colour, a "latin" font with its charset and pitch family.
// The writers never fail: what a value cannot express is left out.
#pragma once

#include <optional>
#include <string_view>

#include "model/color.h"
#include "model/text.h"
#include "save/save_services.h"
#include "xml/tree.h"

namespace qp::save {

// "srgbClr" (from `rgb`) or "schemeClr" (from `themeColor`; text1, text2, background1 and
// background2 are written tx1, tx2, bg1, bg2), with the children alpha, lumMod, lumOff, satMod,
// tint and shade for the values present. None when the colour has neither rgb nor a theme colour.
std::optional<xml::XmlElement> color_element_write(const model::ColorValue& color,
                                                   std::string_view prefix);

// Both absent, or both present and equal as numbers (NaN equals nothing).
bool same_optional_number(const std::optional<double>& a, const std::optional<double>& b);

// Whether two run colours show the same: equal as values, or resolving to the same RGB under the
// slide's theme, or neither resolving. The deck holds run colours resolved, so a theme, preset,
// system or HSL colour of the file whose RGB the deck holds is still the deck's colour.
bool run_colors_match(const std::optional<model::ColorValue>& a, const std::optional<model::ColorValue>& b,
                      ThemeContext theme);

// Whether the writers can state the run colour of `properties`: none, or one with an RGB value or
// a theme colour. A colour with neither asks for the run's fills to go.
bool run_color_writable(const model::RunProperties& properties);

// The "rPr" of a run or line break. With `source` (the run properties of the source run it
// stands for, or of the run it takes its formatting from) a copy of it is returned with only what
// the model changed written anew: attributes whose values differ, the fill when the colour differs
// (compared through the theme, so a theme colour whose RGB the model holds stays a theme colour),
// the "latin" font when the typeface differs. Without one a new element is built, and none is
// returned when it would be empty.
std::optional<xml::XmlElement> run_properties_write(const model::RunProperties& properties,
                                                    const xml::XmlElement* source,
                                                    ThemeContext theme, std::string_view prefix);

// "br" for a line break, else "r" with its text in a "t" child; the "rPr" of
// run_properties_write first when there is one.
xml::XmlElement run_element_write(const model::RunProperties& properties, std::string_view text,
                                  bool line_break, const xml::XmlElement* source_rpr,
                                  ThemeContext theme, std::string_view prefix);

}  // namespace qp::save
