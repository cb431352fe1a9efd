// The accepted SVG element names, each with its bit for reference checks, and the id tables that
// the markup rewrite collects before it writes anything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "svg/refusal.h"
#include "xml/ns_document.h"

namespace qp::svg {

inline constexpr std::array<std::string_view, 24> kSvgElementNames = {
    "svg",     "g",        "defs",           "title",          "desc", "metadata",
    "style",   "path",     "rect",           "circle",         "ellipse", "line",
    "polyline", "polygon", "linearGradient", "radialGradient", "stop", "clipPath",
    "symbol",  "use",      "a",              "image",          "text", "tspan"};

// Bit i for the i-th accepted name; 0 for any other name.
inline uint32_t svg_element_bit(std::string_view name) {
  for (size_t i = 0; i < kSvgElementNames.size(); ++i) {
    if (kSvgElementNames[i] == name) return uint32_t{1} << i;
  }
  return 0;
}

inline bool svg_is_gradient(std::string_view name) {
  return name == "linearGradient" || name == "radialGradient";
}

struct SvgIdTables {
  std::unordered_set<std::string> dropped;          // ids of elements that are not written
  std::unordered_map<std::string, uint32_t> kept;   // id -> OR of the kept elements' bits
};

// What a namespaced attribute of an accepted element means: the SVG namespace and XLink or XML
// attributes outside a small allowance refuse the picture; the XLink href is a reference; the
// XLink title, xml:lang, xml:space and attributes of any other namespace are ignored.
enum class SvgNamespacedAttribute : uint8_t { Refuse, XLinkHref, Ignore };

inline SvgNamespacedAttribute svg_namespaced_attribute(const xml::XmlNsAttribute& a) {
  if (a.ns == kSvgNamespace) return SvgNamespacedAttribute::Refuse;
  if (a.ns == kXLinkNamespace) {
    if (a.local == "href") return SvgNamespacedAttribute::XLinkHref;
    return a.local == "title" ? SvgNamespacedAttribute::Ignore : SvgNamespacedAttribute::Refuse;
  }
  if (a.ns == xml::kXmlNamespace) {
    return a.local == "lang" || a.local == "space" ? SvgNamespacedAttribute::Ignore : SvgNamespacedAttribute::Refuse;
  }
  return SvgNamespacedAttribute::Ignore;
}

// Takes a namespaced attribute in: false when it refuses the picture; the first XLink href is
// kept in `xlink_href`.
inline bool svg_take_namespaced_attribute(const xml::XmlNsAttribute& a, std::optional<std::string_view>& xlink_href) {
  switch (svg_namespaced_attribute(a)) {
    case SvgNamespacedAttribute::Refuse: return false;
    case SvgNamespacedAttribute::XLinkHref:
      if (!xlink_href) xlink_href = a.value;
      return true;
    case SvgNamespacedAttribute::Ignore: return true;
  }
  return true;
}

}  // namespace qp::svg
