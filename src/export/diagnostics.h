// The diagnostics of a structured export: the pushers through which the driver and the walks
// report what the export leaves out, the once-only notices, the limit notice that closes a
// truncated export, and the deck-level notices.
//
// Pushing, for every pusher but the unchecked one: nothing is held once the export is
// truncated or 1000 diagnostics are held; the 101st diagnostic of one code becomes the
// omission notice and later ones of that code vanish; a diagnostic whose bytes do not fit the
// budget truncates the export. Diagnostics take no block and no visit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "export/content.h"
#include "export/walk_state.h"

namespace qp::exporting {

inline constexpr const char* kOmissionNoticeText = "Further diagnostics with this code were omitted.";
inline constexpr const char* kLimitNoticeText =
    "The export stopped at its limits; content after this point is not included.";
inline constexpr const char* kNotesPlainTextNotice =
    "Speaker notes are exported as plain text: their formatting, lists and notes-page layout are not.";

// Pushes a diagnostic whose message is already built.
void structured_push_diagnostic(ExportWalkState& state, DiagnosticCode code, DiagnosticSeverity severity,
                                std::optional<PptxAnchor> anchor, std::string message);
// The same with a borrowed message, copied only when the diagnostic is held.
void structured_push_diagnostic_text(ExportWalkState& state, DiagnosticCode code, DiagnosticSeverity severity,
                                     std::optional<PptxAnchor> anchor, std::string_view message);
// The plain-text notes notice, once per export.
void structured_push_notes_notice(ExportWalkState& state, std::optional<PptxAnchor> anchor);
// Pushes a once-only notice: the first call with `code` pushes, later ones do nothing.
void structured_push_once(ExportWalkState& state, DiagnosticCode code, DiagnosticSeverity severity,
                          std::optional<PptxAnchor> anchor, std::string_view message);

// The notice that closes a truncated export.
ExportDiagnostic structured_limit_notice();
// Appends with no cap and no budget check: only for the limit notice, whose room is reserved.
void structured_push_diagnostic_unchecked(ExportWalkState& state, ExportDiagnostic diagnostic);

// What the deck-level notices look at.
struct ExclusionFacts {
  uint64_t hiddenSlides = 0;        // slide entries known to be hidden
  uint64_t unknownVisibility = 0;   // slide entries whose visibility is not recorded
  bool anyNotes = false;            // some slide has speaker notes (decided only without includeNotes)
  bool anyComments = false;         // the comment listing named at least one comment
  bool commentsPendingSource = false;
  bool sourcelessWithSourcePaths = false;  // no source parts held, yet a slide names a source part
};
// The deck-level notices, in their fixed order, before the first slide.
void structured_push_exclusion_notices(ExportWalkState& state, const ExclusionFacts& facts);

}  // namespace qp::exporting
