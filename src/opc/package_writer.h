// The package writer: a list of parts becomes the bytes of a ZIP package, one entry per part in
// list order. Its rule is preservation: given the bytes of the package that was opened, a part
// whose name, size and content equal a source entry's leaves as that very stored entry (same
// compressed bytes, method, CRC-32, sizes, time and extra fields), copied without inflating or
// recompressing it; every other part is deflated afresh. Failures are returned as one message,
// which the callers wrap as the container error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "opc/package_part.h"
#include "opc/zip_error.h"
#include "opc/zip_writer.h"

namespace qp::opc {

// The reader's limits applied to the parts to write: at most 5000 parts, every name safe, no
// two names alike after normalisation, at most 536870912 bytes in all. Messages as the reader's,
// naming the part by its own name.
Status<std::string> opc_validate_parts(std::span<const PackagePart> parts);

// Writes `parts`, copying every entry of `source` that matches a part, and ends the package with
// the bytes the source had after its end record (ZipArchive::trailing). When `source` cannot be
// read as an archive, or lists more than 5000 entries, every part is written anew. Besides the
// validation messages it can fail with "reopen {}: {}", "copy {}: {}", "start_file {}: {}",
// "write {}: {}" and "finish: {}".
Result<std::vector<uint8_t>, std::string> opc_write_preserving(std::span<const PackagePart> parts,
                                                               std::span<const uint8_t> source);

// Writes every part as a new entry.
Result<std::vector<uint8_t>, std::string> opc_write_fresh(std::span<const PackagePart> parts);

// Writes one new DEFLATE entry (libdeflate's fastest level, 1980-01-01 00:00:00, mode 0644)
// named `name`.
Status<std::string> opc_write_entry(ZipWriter& archive, std::string_view name,
                                    std::span<const uint8_t> bytes);

// "reopen {}: {}": a matched source entry could not be opened again for its raw copy.
std::string opc_reopen_error(std::string_view name, const ZipError& error);
// "copy {}: {}": the raw copy of a matched entry failed.
std::string opc_copy_error(std::string_view name, const ZipError& error);

}  // namespace qp::opc
