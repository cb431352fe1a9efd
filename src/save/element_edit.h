// Child-list edits shared by the save-time writers. Elements are recognised by local name,
// whatever their prefix; text children are passed over by every lookup.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "xml/tree.h"

namespace qp::save {

// The prefix of an element's name, the text before its first ':' ("ct" for "ct:Types"); empty
// when the name has none. New children of a part's root are named with it.
std::string_view element_prefix(const xml::XmlElement& element);

// Whether the element's local name is one of `locals`.
bool local_name_in(const xml::XmlElement& element, std::initializer_list<std::string_view> locals);

// Index of the first element child whose local name is one of `locals`.
std::optional<size_t> first_child_index(const xml::XmlNodes& children,
                                        std::initializer_list<std::string_view> locals);

// Removes every element child whose local name is one of `locals`; returns how many went.
size_t remove_children_named(xml::XmlNodes& children,
                             std::initializer_list<std::string_view> locals);

}  // namespace qp::save
