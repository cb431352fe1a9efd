// Three table styles that decks often name without defining ("Medium Style 2 - Accent 1",
// "No Style, No Grid", "No Style, Table Grid"). They are kept as an embedded tblStyleLst
// document and parsed once per process, on first use, by the same parser as a package's styles.
#pragma once

#include <string_view>

#include "model/table_style.h"

namespace qp::parse {

// The embedded document (UTF-8).
std::string_view builtin_table_styles_document();

// The parsed built-in list, created on the first call (thread-safe) and never changed.
const model::TableStyleList& builtin_table_styles();

// The built-in style with this identifier (exact, case-sensitive), or null.
const model::TableStyle* builtin_table_style_lookup(std::string_view style_id);

}  // namespace qp::parse
