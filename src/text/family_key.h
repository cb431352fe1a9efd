// Family keys: how the store compares family names. A key is the name without Unicode white
// space at either end, lower-cased by full Unicode case mapping; keys compare as bytes.
#pragma once

#include <string>
#include <string_view>

namespace qp::text {

// The name without surrounding Unicode white space, letter case unchanged.
std::string_view trim_family(std::string_view family);

// The family key of a name ("  Corbel  " gives "corbel").
std::string family_key(std::string_view family);

}  // namespace qp::text
