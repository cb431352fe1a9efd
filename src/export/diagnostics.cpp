/*
 * Adds diagnostics to a running export under caps on their number and on the export's bytes. A
 * checked push goes through gate, which applies the total and per-code caps, then through hold,
 * which charges the printed length to the byte budget or marks the export truncated. Both work on
 * the shared ExportWalkState, so one push can decide the fate of later ones. The deck-level
 * notices take the same path, while the unchecked append bypasses it.
 */
#include "export/diagnostics.h"

#include <string>
#include <utility>

namespace qp::exporting {

namespace {

// Step 1 and 2 of pushing: whether the diagnostic may be held at all, and whether it becomes
// the omission notice of its code.
enum class Gate : uint8_t { Drop, Keep, Omission };

Gate gate(ExportWalkState& state, DiagnosticCode code) {
  // Tested before the count goes up, so a diagnostic dropped here leaves codeCounts as it was.
  if (state.truncated || state.diagnostics.size() >= kMaxExportDiagnostics) return Gate::Drop;
  const uint64_t n = ++state.codeCounts[static_cast<uint8_t>(code)];
  // n includes the current diagnostic: with a cap of 100, n = 100 is kept, 101 becomes the notice
  // and 102 is dropped. Matching cap + 1 exactly keeps the notice to one per code.
  if (n <= kMaxDiagnosticsPerCode) return Gate::Keep;
  return n == kMaxDiagnosticsPerCode + 1 ? Gate::Omission : Gate::Drop;
}

// Step 3: measure and append, or truncate.
void hold(ExportWalkState& state, ExportDiagnostic diagnostic) {
  uint64_t size = 0;
  serialize_counting(diagnostic, size);
  const uint64_t comma = state.diagnostics.empty() ? 0 : 1;
  // An exact fit is accepted: with a limit of 1000, 990 bytes used and one diagnostic held, a size
  // of 9 plus the comma gives 1000 and is appended, while 10 gives 1001 and truncates without
  // charging anything.
  if (state.bytesUsed + size + comma > state.byteLimit) {
    state.truncated = true;
    return;
  }
  state.bytesUsed += size + comma;
  state.diagnostics.push_back(std::move(diagnostic));
}

// Carries over the code alone; the severity and anchor of the diagnostic it replaces are lost.
ExportDiagnostic omission_notice(DiagnosticCode code) {
  return ExportDiagnostic{code, DiagnosticSeverity::Info, std::nullopt, kOmissionNoticeText};
}

// Both pushers: `message` makes the held message, and runs only when the caps let it through.
template <class Message>
void push(ExportWalkState& state, DiagnosticCode code, DiagnosticSeverity severity, std::optional<PptxAnchor> anchor,
          Message&& message) {
  switch (gate(state, code)) {
    case Gate::Drop: return;
    case Gate::Omission: hold(state, omission_notice(code)); return;
    case Gate::Keep: hold(state, ExportDiagnostic{code, severity, std::move(anchor), message()}); return;
  }
}

}  // namespace

void structured_push_diagnostic(ExportWalkState& state, DiagnosticCode code, DiagnosticSeverity severity,
                                std::optional<PptxAnchor> anchor, std::string message) {
  // Moving out of message is possible because push runs the lambda at most once.
  push(state, code, severity, std::move(anchor), [&] { return std::move(message); });
}

void structured_push_diagnostic_text(ExportWalkState& state, DiagnosticCode code, DiagnosticSeverity severity,
                                     std::optional<PptxAnchor> anchor, std::string_view message) {
  push(state, code, severity, std::move(anchor), [&] { return std::string(message); });
}

void structured_push_once(ExportWalkState& state, DiagnosticCode code, DiagnosticSeverity severity,
                          std::optional<PptxAnchor> anchor, std::string_view message) {
  // The code is marked as used before the caps are checked, so a notice that is then dropped is
  // not tried again. Calls with the same code but another message count as repeats.
  if (!state.onceNotices.insert(code).second) return;
  structured_push_diagnostic_text(state, code, severity, std::move(anchor), message);
}

void structured_push_notes_notice(ExportWalkState& state, std::optional<PptxAnchor> anchor) {
  structured_push_once(state, DiagnosticCode::NotesStructureOmitted, DiagnosticSeverity::Info, std::move(anchor),
                       kNotesPlainTextNotice);
}

ExportDiagnostic structured_limit_notice() {
  return ExportDiagnostic{DiagnosticCode::Truncated, DiagnosticSeverity::Warning, std::nullopt, kLimitNoticeText};
}

// Works even when truncated is set, which makes the checked pushers drop everything. It leaves
// bytesUsed and codeCounts untouched.
void structured_push_diagnostic_unchecked(ExportWalkState& state, ExportDiagnostic diagnostic) {
  state.diagnostics.push_back(std::move(diagnostic));
}

void structured_push_exclusion_notices(ExportWalkState& state, const ExclusionFacts& facts) {
  const ExportSettings& s = state.settings;
  // These notices concern the whole deck, so they carry no anchor. They use the plain pusher, not
  // the once-only one, because two of them may share a code, as the notes and comments notices do.
  auto push = [&](DiagnosticCode code, DiagnosticSeverity severity, std::string message) {
    structured_push_diagnostic(state, code, severity, std::nullopt, std::move(message));
  };
  if (!s.includeHiddenSlides && facts.hiddenSlides > 0) {
    push(DiagnosticCode::HiddenContentExcluded, DiagnosticSeverity::Info,
         std::to_string(facts.hiddenSlides) +
             " hidden slide(s) were not exported; set includeHiddenSlides to export them.");
  }
  if (facts.unknownVisibility > 0) {
    push(DiagnosticCode::VisibilityUnknown, DiagnosticSeverity::Warning,
         std::to_string(facts.unknownVisibility) +
             " slide(s) do not record whether they are hidden, so they are exported with hidden: null; open the "
             "session with its source file to read their visibility.");
  }
  if (!s.includeNotes && facts.anyNotes) {
    push(DiagnosticCode::StoriesOmitted, DiagnosticSeverity::Info,
         "Speaker notes are not included; set includeNotes to export them.");
  }
  // Pending comments are reported only when comments were asked for; otherwise the notice depends
  // on whether the deck has any.
  if (s.includeComments && facts.commentsPendingSource) {
    push(DiagnosticCode::ProvenanceUnavailable, DiagnosticSeverity::Warning,
         "This session holds no comments until it is opened with its source file.");
  } else if (!s.includeComments && facts.anyComments) {
    push(DiagnosticCode::StoriesOmitted, DiagnosticSeverity::Info,
         "Comments are not included; set includeComments to export them.");
  }
  if (!s.includeFormatting) {
    push(DiagnosticCode::FormattingOmitted, DiagnosticSeverity::Info, "Formatting marks are not included.");
  }
  if (facts.sourcelessWithSourcePaths) {
    push(DiagnosticCode::ProvenanceUnavailable, DiagnosticSeverity::Warning,
         "This session carries no source file bytes: source provenance, alternative-text titles and content the "
         "deck model does not represent are unavailable.");
  }
}

}  // namespace qp::exporting
