#include "raster/picture_cache.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <bit>
#include <cstring>
#include <random>

namespace qp::raster {

namespace {

class Hasher {
 public:
  Hasher() { XXH64_reset(&state_, 0); }
  void bytes(const void* p, size_t n) { XXH64_update(&state_, p, n); }
  void u64(uint64_t v) {
    uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(v >> (8 * i));
    bytes(le, 8);
  }
  void f32(float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    uint8_t le[4];
    for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(bits >> (8 * i));
    bytes(le, 4);
  }
  void text(std::string_view s) {
    bytes(s.data(), s.size());
    static constexpr uint8_t kEnd = 0xFF;
    bytes(&kEnd, 1);
  }
  uint64_t digest() const { return XXH64_digest(&state_); }

 private:
  XXH64_state_t state_;
};

// Keys are already well mixed; the per-process seed keeps bucket placement unguessable.
uint64_t process_seed() {
  static const uint64_t seed = [] {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
  }();
  return seed;
}

}  // namespace

uint64_t picture_content_hash(std::string_view asset_id, std::span<const uint8_t> bytes) {
  Hasher h;
  h.text(asset_id);
  h.u64(bytes.size());
  h.bytes(bytes.data(), bytes.size());
  return h.digest();
}

uint64_t picture_effects_hash(const std::vector<render::PictureEffect>& effects) {
  using E = render::PictureEffect;
  Hasher h;
  for (const auto& effect : effects) {
    h.u64(effect.value.index());
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, E::BiLevel>) {
            h.f32(e.threshold);
          } else if constexpr (std::is_same_v<T, E::Alpha>) {
            h.f32(e.amount);
          } else if constexpr (std::is_same_v<T, E::Luminance>) {
            h.f32(e.brightness);
            h.f32(e.contrast);
          } else if constexpr (std::is_same_v<T, E::Duotone>) {
            h.text(e.shadow);
            h.text(e.highlight);
          } else if constexpr (std::is_same_v<T, E::ColorChange>) {
            h.text(e.from);
            h.text(e.to);
            const uint8_t flag = e.useAlpha ? 1 : 0;
            h.bytes(&flag, 1);
          }
        },
        effect.value);
  }
  return h.digest();
}

size_t PictureCache::KeyHash::operator()(const PictureKey& k) const {
  const uint64_t words[2] = {k.content, k.effects};
  return static_cast<size_t>(XXH64(words, sizeof words, seed));
}

PictureCache::PictureCache(uint64_t budget) : entries_(0, KeyHash{process_seed()}), budget_(budget) {}

std::shared_ptr<const PreparedPicture> PictureCache::find(const PictureKey& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

bool PictureCache::insert(const PictureKey& key, std::shared_ptr<const PreparedPicture> picture) {
  if (entries_.count(key) != 0) return true;
  const uint64_t size = picture->pixels.data.size();
  while (used_ + size > budget_) {
    if (order_.empty()) return false;
    const auto it = entries_.find(order_.front());
    used_ -= it->second->pixels.data.size();
    entries_.erase(it);
    order_.pop_front();
  }
  used_ += size;
  order_.push_back(key);
  entries_.emplace(key, std::move(picture));
  return true;
}

}  // namespace qp::raster
