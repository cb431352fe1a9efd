// Text runs back into DrawingML: "r" (run properties and text) and "br" elements, their "rPr",
// and the colour elements ("srgbClr", "schemeClr" with their transforms) that the run, fill and
// line writers share.
//
// A run that came from the source file updates a copy of its source "rPr" rather than building a
// new one, so every attribute and child that the model does not carry (proofing and kerning
// attributes, effects, highlight, east-Asian and complex-script fonts, hyperlinks) survives the
// save. The writers never fail: what a value cannot express is left out.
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

// The "rPr" of a run or line break. With `source` (a run of the source file) a copy of it is
// updated and always returned; for a line break the source is used only when it has a "gradFill"
// child. Without one a new element is built, and none is returned when it would be empty.
std::optional<xml::XmlElement> run_properties_write(const model::RunProperties& properties,
                                                    bool line_break,
                                                    const xml::XmlElement* source,
                                                    ThemeContext theme, std::string_view prefix);

// "br" for a line break, else "r" with its text in a "t" child; the "rPr" of
// run_properties_write first when there is one.
xml::XmlElement run_element_write(const model::RunProperties& properties, std::string_view text,
                                  bool line_break, const xml::XmlElement* source_rpr,
                                  ThemeContext theme, std::string_view prefix);

// A line break that is the source's own break, kept: "br" with a copy of its own "rPr" updated
// from the properties as a run's is, so what the model does not carry (language, proofing flags)
// stays; without its own "rPr", the properties written afresh.
xml::XmlElement break_element_keep(const model::RunProperties& properties, const xml::XmlElement* own_rpr,
                                   ThemeContext theme, std::string_view prefix);

}  // namespace qp::save
