// Readers of the cached data of a series: the "pt" points of a string or number cache (or
// literal), placed by index into a list whose missing slots hold a gap value (NaN or the empty
// text), and the reference formula.
//
// Every examined "pt" and every gap slot is charged to the chart's point allowance; a list holds
// at most 100000 slots. A "ptCount" bounds the indexes that count but never adds slots after the
// last read point.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "parse/chart/limits.h"
#include "parse/chart/markup_readers.h"

namespace qp::parse {

// The numbers of a value source ("val", "yVal", "xVal", "bubbleSize" or a cache itself): its
// number cache, else its number literal; NaN marks a missing point; empty without either.
std::vector<double> chart_parse_number_cache(const ChartNode* source, ChartAllowances& allowances);

// Category texts of a category element: the first of string cache, multi-level string cache,
// number cache, string literal and number literal (each tried at the element, then below it);
// the empty text marks a missing point. Empty when there is none.
std::vector<std::string> chart_parse_category_cache(const ChartNode& category,
                                                    ChartAllowances& allowances);

// Texts and numbers, slot by slot, of the number cache (else number literal) of an x element.
// Returns false when there is neither.
bool chart_parse_number_text_cache(const ChartNode& x_values, ChartAllowances& allowances,
                                   std::vector<std::string>& texts, std::vector<double>& numbers);

// The trimmed text of the "f" at or below `node`; none when empty or missing.
std::optional<std::string> chart_parse_formula(const ChartNode* node);

// The untrimmed text of the first "formatCode" child of the number cache (else number literal)
// at or below a value element; none when empty or missing.
std::optional<std::string> chart_parse_value_format(const ChartNode* value);

}  // namespace qp::parse
