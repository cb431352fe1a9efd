// The markup guards of SVG pictures. The pre-scan reads raw markup once, byte by byte, and
// refuses markup whose shape alone is dangerous: too many tags or attributes, declarations, deep
// nesting, too many namespace declarations. The rewrite writes a new self-contained document
// from the parsed tree that holds only the accepted elements and attributes, every value
// written again by the value writer and every style sheet rebuilt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "svg/limits.h"
#include "svg/refusal.h"
#include "xml/ns_document.h"

namespace qp::svg {


enum class SvgElementFate : uint8_t { Keep, Drop, DropSubtree };

uint8_t svg_prescan_markup(std::string_view text);

// The element's fate in its context, or a refusal (always Unsupported).
std::variant<SvgElementFate, SvgRefusal> svg_classify_element(const xml::XmlNsDocument& doc,
                                                              uint32_t node, SvgElementFate context);

// `size_hint` is the length of the text the tree came from; the output reserves up to it.
std::variant<std::string, SvgRefusal> svg_rewrite_markup(const xml::XmlNsDocument& doc,
                                                         size_t size_hint = 0);

void svg_escape_text(std::string& out, std::string_view text);

}  // namespace qp::svg
