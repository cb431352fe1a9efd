// Run reconciliation: the runs of an edited paragraph, rebuilt against its source runs so that
// every source run that still matches stays byte for byte, and only the runs in between are
// written again.
//
// The longest run-for-run match at the start and at the end of the paragraph stays unchanged.
// What lies between is diffed against the saved text character by character with the diff that
// keeps each source field whole or not at all (base/text_diff.h), the same diff by which a read
// places the fields, so text typed on either side of a field never cuts it. Every character of the
// new text is attributed to a source run whose run properties serve as the template of the rebuilt
// run: kept characters keep their run, replacement text takes the run where the replaced text
// began, other inserted text the run of the character before it (text typed beside a field is a
// plain run with the field's run properties, never part of the field); new text whose formatting
// is not that run's but the next source run's takes the next run instead, so text typed at the
// start of a run in its formatting continues it. A field (slide number, date) whose text survives
// entire and unsplit is rebuilt as the same field; any other field text becomes plain runs. A kept
// source break keeps its own run properties; a new break takes its template's as a run does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "save/save_services.h"
#include "xml/tree.h"

namespace qp::save {

// One piece of a saved run: a text without line feeds, or a line break.
struct RunSegment {
  std::string_view text;  // empty for a break
  const SavedRun* run = nullptr;
  bool lineBreak = false;
};

// The saved runs cut at their line feeds: "x\ny" gives x, a break, y; empty pieces give nothing.
std::vector<RunSegment> run_segments(const std::vector<SavedRun>& runs);

// "\n" for a br; otherwise the text of the run's first "t" child ("" without one).
std::string run_element_text(const xml::XmlElement& run);

// Whether a source run's properties state the compared formatting of `saved` (sizes, spacing,
// baseline, bold, italic, underline, caps, font family, and the colour as resolved against the
// theme).
bool run_formatting_matches(const xml::XmlElement& run, const model::RunProperties& saved, ThemeContext theme);

// Whether a source run (r, br or fld) stands for the segment unchanged: a br matches any break;
// another run matches a text segment with the same text and the same compared formatting (sizes,
// spacing, baseline, bold, italic, underline, caps, font family, and the colour as resolved
// against the theme). Language, hyperlinks and effects take no part.
bool run_matches_segment(const xml::XmlElement& run, const RunSegment& segment, ThemeContext theme);

// The paragraph's new run list from its source runs (taken over) and its saved runs.
std::vector<xml::XmlElement> paragraph_reconcile_runs(std::vector<xml::XmlElement> source_runs,
                                                      const std::vector<SavedRun>& saved_runs,
                                                      ThemeContext theme,
                                                      const NamespacePrefixes& prefixes);

}  // namespace qp::save
