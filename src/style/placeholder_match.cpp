/*
 * Decides whether two placeholders correspond by comparing normalised types, indexes or both.
 */
#include "style/placeholder_match.h"

#include <string_view>

namespace qp::style {
namespace {

// The view can point into the placeholder's own string, so it must not outlive it.
std::string_view normalised_type(const model::Placeholder& p) {
  if (!p.placeholderType || *p.placeholderType == "obj") return "body";
  if (*p.placeholderType == "ctrTitle") return "title";
  return *p.placeholderType;
}

bool matches_by_type_only(std::string_view type) {
  return type == "dt" || type == "ftr" || type == "hdr" || type == "title" || type == "sldNum";
}

}  // namespace

bool placeholder_types_match(const model::Placeholder& a, const model::Placeholder& b) {
  const std::string_view ta = normalised_type(a);
  const std::string_view tb = normalised_type(b);
  if (matches_by_type_only(ta) || matches_by_type_only(tb)) return ta == tb;
  // Indexes outrank types here: "body" 1 and "pic" 1 match, "body" 1 and "body" 2 don't.
  if (a.index && b.index) return *a.index == *b.index;
  return ta == tb;
}

}  // namespace qp::style
