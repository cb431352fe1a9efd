/*
 * Ties exported items to parts of the source package by path and content hash. Notes provenance
 * goes through the digest function, which keeps its answers in the walk state, while the slide id
 * lookup is a plain search of the presentation's slide list.
 */
#include "export/provenance.h"

#include "base/sha256.h"
#include "opc/package_reader.h"

namespace qp::exporting {

std::optional<std::string> structured_part_digest(ExportWalkState& state, std::string_view part) {
  const std::string key(part);
  if (auto it = state.digestCache.find(key); it != state.digestCache.end()) return it->second;
  std::optional<std::string> digest;
  if (state.package != nullptr) {
    if (const opc::PackagePart* found = model::part_list_find(state.package->sourceParts, part)) {
      // The content was read from these archive bytes at the open, so it reads again.
      if (auto content = opc::opc_part_content(*found, state.package->sourceBytes.view())) {
        digest = sha256_hex(content->bytes());
      }
    }
  }
  // A missing or unreadable part is stored as well, as an empty optional, so the next request for
  // it returns early instead of searching and reading again.
  state.digestCache.emplace(key, digest);
  return digest;
}

std::optional<SourceProvenance> structured_notes_provenance(ExportWalkState& state, std::optional<uint32_t> sld_id,
                                                            const model::NotesPartInfo& notes) {
  std::optional<std::string> digest = structured_part_digest(state, notes.partPath);
  if (!digest) return std::nullopt;
  // The element path stays empty and the source id absent, because the notes are named as a whole
  // part.
  return SourceProvenance{notes.partPath, std::move(*digest), {}, sld_id, std::nullopt};
}

std::optional<uint32_t> structured_slide_list_id(const model::PptxPackage& package, std::string_view part) {
  for (const model::SlideReference& ref : package.presentation.slides) {
    if (ref.partPath == part) return ref.id;
  }
  return std::nullopt;
}

}  // namespace qp::exporting
