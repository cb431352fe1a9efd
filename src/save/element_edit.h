// Child-list edits shared by the save-time writers. Elements are recognised by local name,
// whatever their prefix; text children are passed over by every lookup.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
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
std::optional<size_t> first_child_index(const std::vector<xml::XmlNode>& children,
                                        std::initializer_list<std::string_view> locals);

// Inserts `child` before the first element child whose local name is one of `locals`, or
// appends it when there is none. That is how a new child reaches its schema position: `locals`
// lists the kinds that come after it.
void insert_before_first_of(std::vector<xml::XmlNode>& children, xml::XmlElement child,
                            std::initializer_list<std::string_view> locals);

// Inserts `child` where `order`, an element's child local names in schema order, puts it: before
// the first element child whose name comes later in `order`, or at the end. A child whose name
// `order` does not list goes at the end.
void insert_in_child_order(std::vector<xml::XmlNode>& children, xml::XmlElement child,
                           std::span<const std::string_view> order);

// Removes every element child whose local name is one of `locals`; returns how many went.
size_t remove_children_named(std::vector<xml::XmlNode>& children,
                             std::initializer_list<std::string_view> locals);

}  // namespace qp::save
