/*
 * Hashes picture contents and effect lists into keys, and holds decoded and resampled pictures
 * under them. Both stores run on the same insertion routine, each with its own map, its own queue
 * of keys in insertion order and its own byte count, and those three must change together. Lookups
 * change nothing, so age counts from insertion and not from last use. Nothing here locks, so the
 * caller must serialise calls on a shared cache.
 */
#include "raster/picture_cache.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <bit>
#include <deque>
#include <cstring>
#include <random>

namespace qp::raster {

namespace {

// Streams fields into one XXH64 state. The digest depends on the bytes and their order but not on
// how calls split them, so callers must mark where variable-length fields end.
class Hasher {
 public:
  // The fixed seed 0 gives equal input the same digest in every process, unlike the seeded bucket
  // hash below.
  Hasher() { XXH64_reset(&state_, 0); }
  // Not inlined: specialised for a caller's small fixed-size array, xxHash's streaming update
  // reads to GCC's bounds analysis as indexing before the array, a warning about code that
  // does not run. The hash of a few fields per picture costs nothing measurable this way.
  [[gnu::noinline]] void bytes(const void* p, size_t n) { XXH64_update(&state_, p, n); }
  // Bytes are taken by shifting, lowest first, so the digest does not depend on the host's byte
  // order: 0x0102 feeds 02 01 and six zeros.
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
  // The end byte, which UTF-8 text never contains, keeps the pairs "ab", "c" and "a", "bc" from
  // hashing alike.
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

// Inserts `value` under `key`, first evicting the oldest entries until its bytes fit the budget;
// false (and the map emptied) when it is larger than the whole budget. A key already present
// keeps its value.
template <class Key, class Map, class Value, class SizeOf>
bool insert_oldest_out(std::deque<Key>& order, Map& entries, uint64_t& used, uint64_t budget, const Key& key,
                       std::shared_ptr<const Value> value, SizeOf size_of) {
  // Queueing a key twice would break eviction: the first pop erases the map entry, and the second
  // would dereference a failed lookup.
  if (entries.count(key) != 0) return true;
  const uint64_t size = size_of(*value);
  // With budget 100 and entries of 40 and 50 bytes, oldest first, a new 30 evicts only the 40,
  // since 50 + 30 fits. An empty queue here means the value alone exceeds the budget.
  while (used + size > budget) {
    if (order.empty()) return false;
    const auto it = entries.find(order.front());
    // The size is read before the erase invalidates the iterator. It equals what was added on
    // insertion because the stored values are const.
    used -= size_of(*it->second);
    entries.erase(it);
    order.pop_front();
  }
  used += size;
  order.push_back(key);
  entries.emplace(key, std::move(value));
  return true;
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
    // The kind index goes first so that different kinds with equal parameters, such as a threshold
    // and an amount of 0.5, hash differently.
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

size_t PictureCache::KeyHash::operator()(const ResampleKey& k) const {
  // Width and height share the last word, so 2 x 3 gives 0x0000000200000003. Negative left or top
  // values wrap to distinct unsigned ones. Collisions cost only time, as the map still compares
  // whole keys.
  const uint64_t words[11] = {k.picture.content,
                              k.picture.effects,
                              k.placement[0],
                              k.placement[1],
                              k.placement[2],
                              k.placement[3],
                              k.placement[4],
                              k.placement[5],
                              static_cast<uint64_t>(k.left),
                              static_cast<uint64_t>(k.top),
                              (uint64_t{k.width} << 32) | k.height};
  return static_cast<size_t>(XXH64(words, sizeof words, seed));
}

PictureCache::PictureCache(uint64_t budget)
    : entries_(0, KeyHash{process_seed()}), budget_(budget), resamples_(0, KeyHash{process_seed()}) {}

std::shared_ptr<const Pixmap> PictureCache::find_resample(const ResampleKey& key) const {
  const auto it = resamples_.find(key);
  return it == resamples_.end() ? nullptr : it->second;
}

bool PictureCache::insert_resample(const ResampleKey& key, std::shared_ptr<const Pixmap> pixels) {
  return insert_oldest_out(resample_order_, resamples_, resample_used_, kResampleCacheBudget, key, std::move(pixels),
                           [](const Pixmap& p) { return p.data.size(); });
}

// Null means a miss. The returned pointer shares ownership, so it outlives a later eviction.
std::shared_ptr<const PreparedPicture> PictureCache::find(const PictureKey& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

bool PictureCache::insert(const PictureKey& key, std::shared_ptr<const PreparedPicture> picture) {
  // Only pixel bytes count towards the budget, not keys or container overhead.
  return insert_oldest_out(order_, entries_, used_, budget_, key, std::move(picture),
                           [](const PreparedPicture& p) { return p.pixels.data.size(); });
}

}  // namespace qp::raster
