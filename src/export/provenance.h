// Source provenance: the part of the source package an exported item came from, named with
// the SHA-256 of its bytes. Digests are computed lazily and at most once per part per export.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "export/content.h"
#include "export/walk_state.h"
#include "model/package.h"

namespace qp::exporting {

// The 64 characters that stand for a digest while an item is measured.
inline constexpr std::string_view kDigestPlaceholder =
    "0000000000000000000000000000000000000000000000000000000000000000";

// The lower-case hex SHA-256 of the held part named exactly `part`, cached in the state;
// none when the package holds no such part.
std::optional<std::string> structured_part_digest(ExportWalkState& state, std::string_view part);

// The notes' provenance: the notes part with its digest and the slide's sldId; none without a
// digest.
std::optional<SourceProvenance> structured_notes_provenance(ExportWalkState& state, std::optional<uint32_t> sld_id,
                                                            const model::NotesPartInfo& notes);

// The slide list's id for the slide part, none when no entry names it.
std::optional<uint32_t> structured_slide_list_id(const model::PptxPackage& package, std::string_view part);

}  // namespace qp::exporting
