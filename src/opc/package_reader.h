// The package reader: the bytes of a PPTX file, read as a ZIP archive, become the ordered list
// of its parts. It guards the rest of the system against hostile archives: the entry count is
// capped before anything is inflated, names that could escape the package, that hold control
// characters (which other readers take differently) or that name the same part twice are refused
// before their entry is inflated, and inflation is bounded by what is left of the total size
// limit. Each refusal is one short message, which the package open wraps
// as the container error.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "opc/package_part.h"
#include "opc/zip_error.h"

namespace qp::opc {

// The parts of the archive in central-directory order, directory entries left out, or the first
// refusal: "bad zip: {}", "zip entry count exceeds 5000", "bad zip entry: {}", "unsafe zip entry
// path: {}", "duplicate normalized zip entry path: {}", "read failed for {}: {}" or "inflated
// size exceeds 536870912 bytes". Entries are named as the archive stores them (a control byte of
// a refused name written as "\xNN"). The bytes are borrowed for the call and not copied.
// Entries whose names `leave` accepts are read through and checked like every other (a fault
// refuses the archive with "read failed for {}: {}") but not kept: each is left in the archive as
// `opc_release_part_bytes` leaves a part, counted against the inflated total at its recorded
// size (a size beyond what is left refuses the archive before the entry is read).
Result<std::vector<PackagePart>, std::string> opc_read_archive(
    std::span<const uint8_t> bytes, const std::function<bool(std::string_view)>& leave = {});

// What `opc_release_part_bytes` may take for granted about the parts' bytes.
enum class ReleasedParts : uint8_t {
  // Nothing: each part's bytes are checked against its entry's CRC-32 before they are released.
  Checked,
  // The parts are exactly as `opc_read_archive` gave them from this archive, unchanged since:
  // their bytes passed the CRC-32 check then, so only their size is compared again.
  AsRead,
};

// Leaves the content of `parts` (as `opc_read_archive` gave them from `archive`) in the archive:
// each part whose entry is found again under its name, with the size and CRC-32 its bytes were
// read with, keeps where the entry's stored data lies instead of its bytes. Other parts keep
// their bytes. `archive` must then outlive every read of the parts' content.
void opc_release_part_bytes(std::vector<PackagePart>& parts, std::span<const uint8_t> archive,
                            ReleasedParts trust = ReleasedParts::Checked);

// The content of `part`: its bytes, or its stored data inflated again from `archive` (with the
// size and CRC-32 checks of the first read).
Result<PartContent, ZipError> opc_part_content(const PackagePart& part, std::span<const uint8_t> archive);

// As `opc_part_content`, for a reader that only reads the content: stored data is inflated into
// room that is not cleared first (which `PartContent::take` copies out of).
Result<PartContent, ZipError> opc_part_content_to_read(const PackagePart& part, std::span<const uint8_t> archive);

}  // namespace qp::opc
