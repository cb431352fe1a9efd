// Full Unicode lower-casing of UTF-8 text, shared by part-name comparison and font family keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qp {

// The text lower-cased by the full default case mapping of the root locale: context-dependent
// mappings such as the final sigma apply, language-specific ones do not. ASCII text takes a
// fast path. None only for text longer than ICU can hold (2^31 - 1 bytes).
std::optional<std::string> lower_case_full(std::string_view utf8);

}  // namespace qp
