// Three table styles that decks often name without defining ("Medium Style 2 - Accent 1",
// "No Style, No Grid", "No Style, Table Grid"), built as model values once per process, equal to
// what the table-style reader makes of their markup.
#pragma once

#include <string_view>

#include "model/table_style.h"

namespace qp::style {

// The built-in list, created on the first call (thread-safe) and never changed.
const model::TableStyleList& builtin_table_styles();

// The built-in style with this identifier (exact, case-sensitive), or null.
const model::TableStyle* builtin_table_style_lookup(std::string_view style_id);

}  // namespace qp::style
