/*
 * Keeps shaped glyph lists in two hash maps, each with running totals of key bytes and glyphs. A
 * hit in the older map and a fresh insert both take the key out of that map first and then go
 * through put_current, where rotation happens. The totals must change together with the entries,
 * because they help decide when to rotate.
 */
#include "text/shaping_cache.h"

#include <functional>
#include <string_view>

#include "text/limits.h"

namespace qp::text {

namespace {

uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

void forget(ShapingCache::Generation& g, const ShapingKey& key, size_t glyphs) {
  g.key_bytes = saturating_sub(g.key_bytes, key.cost());
  g.glyph_count = saturating_sub(g.glyph_count, glyphs);
}

}  // namespace

size_t ShapingKeyHash::operator()(const ShapingKey& k) const {
  size_t h = std::hash<std::string_view>()(k.text);
  auto mix = [&h](uint64_t v) { h ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(k.font);
  mix(k.size_bits);
  // Features are mixed in order, as key equality also tells the same features in another order
  // apart.
  for (const Feature& f : k.features) mix((uint64_t(f.tag) << 32) | f.value);
  return h;
}

std::optional<std::vector<ShapedGlyph>> ShapingCache::take_previous(const ShapingKey& key) {
  auto it = previous_.entries.find(key);
  if (it == previous_.entries.end()) return std::nullopt;
  std::vector<ShapedGlyph> glyphs = std::move(it->second);
  // The list has been moved out, so its length comes from glyphs; the key is still read from the
  // entry, so the erase comes last.
  forget(previous_, it->first, glyphs.size());
  previous_.entries.erase(it);
  return glyphs;
}

void ShapingCache::put_current(ShapingKey key, std::vector<ShapedGlyph> glyphs) {
  const uint64_t cost = key.cost();
  if (current_.entries.size() > kMaxShapingGenerationEntries ||
      current_.key_bytes + cost > kMaxShapingGenerationKeyBytes ||
      current_.glyph_count + glyphs.size() > kMaxShapingGenerationGlyphs) {
    previous_ = std::move(current_);
    current_ = Generation{};
  }
  // Looked up after any rotation. An old entry is uncounted and erased, because emplace would keep
  // its glyphs.
  auto it = current_.entries.find(key);
  if (it != current_.entries.end()) {
    forget(current_, it->first, it->second.size());
    current_.entries.erase(it);
  }
  current_.key_bytes += cost;
  current_.glyph_count += glyphs.size();
  current_.entries.emplace(std::move(key), std::move(glyphs));
}

std::optional<std::vector<ShapedGlyph>> ShapingCache::lookup(const ShapingKey& key) {
  auto it = current_.entries.find(key);
  if (it != current_.entries.end()) return it->second;
  std::optional<std::vector<ShapedGlyph>> moved = take_previous(key);
  if (!moved) return std::nullopt;
  std::vector<ShapedGlyph> copy = *moved;
  put_current(key, std::move(*moved));
  return copy;
}

void ShapingCache::insert(const ShapingKey& key, const std::vector<ShapedGlyph>& glyphs) {
  if (key.text.size() > kMaxShapingCacheTextBytes || key.features.size() > kMaxShapingCacheFeatures ||
      glyphs.size() > kMaxShapingCacheGlyphs) {
    return;
  }
  take_previous(key);
  put_current(key, glyphs);
}

}  // namespace qp::text
