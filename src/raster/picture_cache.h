// The deck's cache of decoded pictures, shared by its renders: premultiplied pixmaps keyed by
// the hash of the picture's asset id and bytes together with the hash of its colour effects,
// evicted oldest first once their pixels pass the byte budget. Pictures are shared by reference
// count, so an eviction never frees a picture that a render is drawing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "raster/pixmap.h"
#include "render/display_list.h"

namespace qp::raster {

inline constexpr uint64_t kPictureCacheBudget = 536870912;
// Bytes of resampled pictures a deck keeps besides its decoded ones.
inline constexpr uint64_t kResampleCacheBudget = 268435456;

struct PictureKey {
  uint64_t content = 0;  // picture_content_hash
  uint64_t effects = 0;  // picture_effects_hash
  bool operator==(const PictureKey&) const = default;
};

// A picture ready to draw: premultiplied pixels and the size the picture claims (its oriented
// pixel size for bitmaps).
struct PreparedPicture {
  Pixmap pixels;
  float natural_width = 0, natural_height = 0;
};

// A picture resampled to the device pixels it covers under one axis-aligned placement: its key
// is the decoded picture's, the placement's six coefficients (as bit patterns) and the box of
// device pixels the samples cover.
struct ResampleKey {
  PictureKey picture;
  uint64_t placement[6] = {};
  int64_t left = 0, top = 0;
  uint32_t width = 0, height = 0;
  bool operator==(const ResampleKey&) const = default;
};

// XXH64 of the asset id, a 0xFF byte, the byte count (64-bit little-endian) and the bytes.
uint64_t picture_content_hash(std::string_view asset_id, std::span<const uint8_t> bytes);

// XXH64 of the effect list: per effect its kind index (64-bit little-endian) and its parameters
// in declaration order (numbers as their 32-bit patterns, colour texts each followed by 0xFF,
// flags as one byte). The empty list hashes nothing.
uint64_t picture_effects_hash(const std::vector<render::PictureEffect>& effects);

class PictureCache {
 public:
  explicit PictureCache(uint64_t budget = kPictureCacheBudget);

  std::shared_ptr<const PreparedPicture> find(const PictureKey& key) const;
  // Makes room by evicting the oldest pictures; false (and the cache emptied) when the picture
  // is larger than the whole budget. A key already present keeps its picture.
  bool insert(const PictureKey& key, std::shared_ptr<const PreparedPicture> picture);

  uint64_t used() const { return used_; }
  size_t size() const { return entries_.size(); }

  // Resampled pictures (premultiplied samples, one per device pixel of the key's box), kept
  // under their own budget and evicted oldest first like the decoded ones.
  std::shared_ptr<const Pixmap> find_resample(const ResampleKey& key) const;
  bool insert_resample(const ResampleKey& key, std::shared_ptr<const Pixmap> pixels);
  size_t resample_count() const { return resamples_.size(); }

 private:
  struct KeyHash {
    uint64_t seed;
    size_t operator()(const PictureKey& k) const;
    size_t operator()(const ResampleKey& k) const;
  };
  std::deque<PictureKey> order_;  // oldest first
  std::unordered_map<PictureKey, std::shared_ptr<const PreparedPicture>, KeyHash> entries_;
  uint64_t used_ = 0;
  uint64_t budget_;
  std::deque<ResampleKey> resample_order_;  // oldest first
  std::unordered_map<ResampleKey, std::shared_ptr<const Pixmap>, KeyHash> resamples_;
  uint64_t resample_used_ = 0;
};

}  // namespace qp::raster
