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
// The same for the run's properties element itself (null for a run without one).
bool run_properties_match(const xml::XmlElement* properties, const model::RunProperties& saved, ThemeContext theme);

// Whether a plain run ("r" of the drawing prefix, no attributes, holding these properties and
// then a "t" of the drawing prefix without attributes, and nothing else) is written, for a single
// segment of text formatted as `saved`, as itself with only its text element's text replaced
// by the segment's: its formatting reads as `saved`, with a colour the writer can state.
bool run_properties_keep_in_place(const xml::XmlElement& properties, const model::RunProperties& saved,
                                  ThemeContext theme);

// Whether a source run (r, br or fld) stands for the segment unchanged: a br matches any break;
// another run matches a text segment with the same text and the same compared formatting (sizes,
// spacing, baseline, bold, italic, underline, caps, font family, and the colour as resolved
// against the theme). Language, hyperlinks and effects take no part.
bool run_matches_segment(const xml::XmlElement& run, const RunSegment& segment, ThemeContext theme);

// The stages of a reconciliation, in order; `paragraph_reconcile_runs` runs them.
//
// What every stage reads: the source runs with their texts, and the saved runs cut into segments
// (which point into `saved`, so the saved runs outlive it).
struct ReconcileRuns {
  ReconcileRuns(const std::vector<xml::XmlElement>& source, const std::vector<SavedRun>& saved, ThemeContext theme);
  const std::vector<xml::XmlElement>& sourceRuns;
  std::vector<std::string> sourceTexts;
  std::vector<RunSegment> segments;
  ThemeContext theme;
};
// 1. The source runs that stay as they are: the first `prefix` match the first segments run for
// run, the last `suffix` the last ones. A match stops before a run whose twin follows it when the
// new text has no room for both. The rest, source runs prefix .. size - suffix, is the old middle.
struct RunFrame {
  size_t prefix = 0;
  size_t suffix = 0;
};
RunFrame run_frame(const ReconcileRuns& in);
// 2. The new middle text attributed to source runs, in order: each span ends at byte `end` of the
// new middle and takes run `run` (an index into the source runs) as its template; `kept` when its
// text is the run's own kept by the diff. `whole` is set by stage 4.
struct RunSpan {
  size_t end = 0;
  size_t run = 0;
  bool kept = false;
  bool whole = false;
  bool operator==(const RunSpan&) const = default;
};
std::vector<RunSpan> middle_spans(const ReconcileRuns& in, RunFrame frame);
// 3. A field of the old middle the diff kept nothing of takes over the kept text of a plain run
// beside it with the same text (the one before it, else the one after).
void give_fields_their_twins(const ReconcileRuns& in, RunFrame frame, std::vector<RunSpan>& spans);
// 4. The spans to write: a field named by exactly one kept span covering its whole text is
// `whole` (it is rebuilt as the field); other neighbouring spans of one run merge.
std::vector<RunSpan> settled_spans(const ReconcileRuns& in, const std::vector<RunSpan>& spans);
// 5. The new middle's run elements, each piece of a segment written over its span's template.
std::vector<xml::XmlElement> written_middle(const ReconcileRuns& in, RunFrame frame, const std::vector<RunSpan>& spans,
                                            const NamespacePrefixes& prefixes);

// The paragraph's new run list from its source runs (taken over) and its saved runs.
std::vector<xml::XmlElement> paragraph_reconcile_runs(std::vector<xml::XmlElement> source_runs,
                                                      const std::vector<SavedRun>& saved_runs,
                                                      ThemeContext theme,
                                                      const NamespacePrefixes& prefixes);

}  // namespace qp::save
