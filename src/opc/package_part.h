// PackagePart: one part of a package, its name and its uncompressed bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qp::opc {

struct PackagePart {
  std::string name;            // the entry name as the archive stores it (decoded to UTF-8)
  std::vector<uint8_t> bytes;  // the part's uncompressed content

  bool operator==(const PackagePart&) const = default;
};

}  // namespace qp::opc
