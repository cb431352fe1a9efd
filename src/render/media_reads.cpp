#include "render/media_reads.h"

namespace qp::render {

const model::MediaPart* MediaReads::find(std::string_view part_path) {
  if (!index_) {
    index_.emplace();
    if (media_) {
      for (const model::MediaPart& m : *media_) index_->try_emplace(m.partPath, &m);
    }
  }
  const auto it = index_->find(part_path);
  return it == index_->end() ? nullptr : it->second;
}

std::optional<std::span<const uint8_t>> MediaReads::bytes(std::string_view part_path) {
  const model::MediaPart* part = find(part_path);
  if (!part) return std::nullopt;
  // Content held in memory is lent as it is; only archived content is read.
  if (!part->bytes.is_archived()) return part->bytes.view();
  auto [it, fresh] = read_.try_emplace(part);
  if (fresh) {
    if (auto content = part->bytes.read()) it->second = std::move(*content);
  }
  return std::span<const uint8_t>(it->second);
}

}  // namespace qp::render
