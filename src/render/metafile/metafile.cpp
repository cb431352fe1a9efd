/*
 * Judges from the leading bytes alone whether a buffer looks like a metafile, trying EMF, then the
 * placeable key, then a bare WMF header.
 */
#include "render/metafile/metafile.h"

namespace qp::render {

namespace {
uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
}  // namespace

bool looks_like_metafile(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  // The size test must come first: the readers check no bounds, and the word at 40 ends at byte
  // 43.
  if (bytes.size() >= 44 && le32(bytes, 0) == 1 && le32(bytes, 40) == 0x464D4520) return true;
  if (le32(bytes, 0) == 0x9AC6CDD7) return true;
  const uint16_t type = le16(bytes, 0);
  return (type == 1 || type == 2) && le16(bytes, 2) == 9;
}

std::optional<std::vector<MetafileShape>> metafile_to_shapes(std::span<const uint8_t>) { return std::nullopt; }

}  // namespace qp::render
