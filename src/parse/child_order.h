// The schema order of the children of the elements that the parser reads by choice and the
// save-time writers add children to, declared once. An order is a list of ranks; the names in
// one rank are alternatives of one choice (the fills of a shape's properties), which share a
// place. The parser tells a choice's alternatives by these ranks, and the writers both find the
// child that holds a rank and insert a new child where its rank puts it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

namespace qp::parse {

using ChildRank = std::initializer_list<std::string_view>;

// The ranks of `parent_local`'s children in schema order; empty for an element without a table.
std::span<const ChildRank> child_order(std::string_view parent_local);

// The rank of `local` in `ranks`, or ranks.size() when it has none.
size_t child_rank_of(std::span<const ChildRank> ranks, std::string_view local);

// Whether, among the children of `parent_local`, `child_local` is `of` or another alternative of
// its choice (a fill of shape properties for `of` "noFill").
bool child_holds_place_of(std::string_view parent_local, std::string_view child_local, std::string_view of);

}  // namespace qp::parse
