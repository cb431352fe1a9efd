// The quoted form of identifiers in messages: "slide \"a\\b\" was not found".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qp {

// Writes `id` between double quotes. Inside, '"' and '\' get a backslash; NUL, tab, CR and LF
// become \0 \t \r \n; characters that are not printable or that extend a grapheme (combining
// marks) become \u{hex}. Everything else, non-ASCII included, stays as it is. Invalid UTF-8
// bytes are written as \u{fffd}.
std::string quote_identifier(std::string_view id);

// "[" + the quoted identifiers joined by ", " + "]"; an empty list is "[]".
std::string quote_identifier_list(const std::vector<std::string>& ids);

}  // namespace qp
