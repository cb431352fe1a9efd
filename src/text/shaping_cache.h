// The shaping cache: shaped glyph lists keyed by face, size bits, text and features, kept in two
// generations. Inserts go to the current generation; when it is full it becomes the previous
// one and the former previous generation is dropped whole. A hit in the previous generation
// moves the entry to the current one, so entries in use survive rotations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qp::text {

using FontId = uint32_t;

// An OpenType feature applied to the whole text.
struct Feature {
  uint32_t tag = 0;
  uint32_t value = 0;
  bool operator==(const Feature&) const = default;
};

// One output glyph; distances in the unit of the size the text was shaped at.
struct ShapedGlyph {
  uint32_t glyph = 0;
  uint32_t cluster = 0;  // UTF-8 byte offset of the first character of the glyph's cluster
  float x_advance = 0;
  float x_offset = 0;
  float y_offset = 0;  // positive upwards, as the shaper reports it
  bool operator==(const ShapedGlyph&) const = default;
};

struct ShapingKey {
  FontId font = 0;
  uint32_t size_bits = 0;  // the bit pattern of the size, so 0.0 and -0.0 differ
  std::string text;
  std::vector<Feature> features;

  bool operator==(const ShapingKey&) const = default;
  // Bytes the key counts for: the text plus 8 per feature.
  uint64_t cost() const { return text.size() + 8 * uint64_t(features.size()); }
};

struct ShapingKeyHash {
  size_t operator()(const ShapingKey& k) const;
};

class ShapingCache {
 public:
  std::optional<std::vector<ShapedGlyph>> lookup(const ShapingKey& key);
  // Stores a fresh result unless the key or the result is over the storing caps.
  void insert(const ShapingKey& key, const std::vector<ShapedGlyph>& glyphs);

  struct Generation {
    std::unordered_map<ShapingKey, std::vector<ShapedGlyph>, ShapingKeyHash> entries;
    uint64_t key_bytes = 0;
    uint64_t glyph_count = 0;
  };
  const Generation& current() const { return current_; }
  const Generation& previous() const { return previous_; }

 private:
  // Moves an entry into the current generation, rotating first when it is full.
  void put_current(ShapingKey key, std::vector<ShapedGlyph> glyphs);
  // Takes the key out of the previous generation, if it is there.
  std::optional<std::vector<ShapedGlyph>> take_previous(const ShapingKey& key);

  Generation current_;
  Generation previous_;
};

}  // namespace qp::text
