// Where the save-time writers put the children they add, by the schema orders the parser reads
// too (parse/child_order.h): lookup (which child holds a rank) and insertion (where a new child
// goes) both read those tables, so a writer names only the element it adds, never the kinds that
// follow it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "xml/tree.h"

namespace qp::save {

// Inserts `child` into `children` (the children of an element named `parent_local`) where its
// schema order puts it: before the first element child of a later rank, else at the end.
// Children the table does not name are passed over. Returns the inserted element.
xml::XmlElement& insert_child_in_order(xml::XmlNodes& children, std::string_view parent_local,
                                       xml::XmlElement child);
inline xml::XmlElement& insert_child_in_order(xml::XmlElement& parent, xml::XmlElement child) {
  return insert_child_in_order(parent.children, parent.local_name(), std::move(child));
}

// The index of the child that holds `child_local`'s place (it or another alternative of its
// choice), if any.
std::optional<size_t> child_in_place_of(const xml::XmlElement& parent, std::string_view child_local);

}  // namespace qp::save
