// MediaReads: the media parts one render reads, each read once and held only while the render
// runs. A part left in the source archive is inflated on its first lookup and freed with this
// value, so a deck that has been rendered holds its media no more than one that has not; what a
// render keeps across calls is the decoded pictures, under the picture cache's byte budget.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/package.h"

namespace qp::render {

class MediaReads {
 public:
  explicit MediaReads(const std::vector<model::MediaPart>* media) : media_(media) {}
  MediaReads(const MediaReads&) = delete;
  MediaReads& operator=(const MediaReads&) = delete;
  MediaReads(MediaReads&&) = default;  // what was read moves along, still valid
  MediaReads& operator=(MediaReads&&) = default;
  ~MediaReads();

  // The media part with that path (the first of equal paths), none when the package has none.
  const model::MediaPart* find(std::string_view part_path);
  // Its content, valid while this value lives: empty when the archive cannot give it again.
  std::optional<std::span<const uint8_t>> bytes(std::string_view part_path);

 private:
  const std::vector<model::MediaPart>* media_;
  std::optional<std::unordered_map<std::string_view, const model::MediaPart*>> index_;
  std::unordered_map<const model::MediaPart*, std::vector<uint8_t>> read_;
};

}  // namespace qp::render
