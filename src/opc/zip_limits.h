// Every fixed limit of the ZIP layer in one place. These are constants of the container, not
// per-open settings: a caller cannot raise them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::opc {

// The most central-directory entries one archive may have (directory entries count). Tested
// before anything is inflated; the package writer applies it to the parts it writes.
inline constexpr uint64_t ZIP_MAX_ENTRIES = 5000;

// The most inflated bytes that all file entries of one archive may have together. Inflation is
// bounded by what is left of it, so a hostile archive costs at most one byte more than this.
inline constexpr uint64_t ZIP_MAX_INFLATED_BYTES = 536870912;

// The most bytes one archive may have. Its entries' contents together may not pass
// ZIP_MAX_INFLATED_BYTES, so an archive more than twice that size is refused as it stands,
// and a file reader refuses such a file before reading it into memory.
inline constexpr uint64_t ZIP_MAX_ARCHIVE_BYTES = 2 * ZIP_MAX_INFLATED_BYTES;

// The buffer through which the package writer streams a source entry to compare it with a part.
inline constexpr size_t ZIP_COMPARE_CHUNK_BYTES = 65536;

// DEFLATE cannot expand data by more than this factor (a run of one byte costs just over one bit
// per 258 bytes of output); used only to size buffers in proportion to the compressed input.
inline constexpr uint64_t ZIP_MAX_DEFLATE_RATIO = 1032;

}  // namespace qp::opc
