#include "render/metafile/metafile.h"

#include "render/metafile/metafile_player.h"

namespace qp::render {

using metafile::le16;
using metafile::le32;

bool looks_like_metafile(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  if (bytes.size() >= 44 && le32(bytes, 0) == 1 && le32(bytes, 40) == 0x464D4520) return true;
  if (le32(bytes, 0) == 0x9AC6CDD7) return true;
  const uint16_t type = le16(bytes, 0);
  return (type == 1 || type == 2) && le16(bytes, 2) == 9;
}

std::optional<std::vector<MetafileShape>> metafile_to_shapes(std::span<const uint8_t> bytes) {
  // An EMF that fails still goes to the WMF reader, which refuses EMF bytes.
  if (std::optional<std::vector<MetafileShape>> shapes = metafile::emf_to_shapes(bytes)) return shapes;
  return metafile::wmf_to_shapes(bytes);
}

}  // namespace qp::render
