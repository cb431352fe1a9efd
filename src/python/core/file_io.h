// Whole-file reads and writes for the deck and data-class methods. A write never leaves the
// target half written: the bytes go to a temporary file in the target's folder, which is
// flushed to disk and then renamed over the target, so the target holds either its old content
// or the new one; on failure the temporary file is removed. A file that is replaced keeps its
// permission bits, and a symbolic link is written through to the file it names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace qp::python {

struct FileError {
  std::optional<int> error_number;  // none for a failure the operating system did not report
  std::string description;          // "No such file or directory (os error 2)"
};

// The operating system's description of `error_number` with " (os error {})".
FileError file_error_from_errno(int error_number);

Result<std::vector<uint8_t>, FileError> read_whole_file(const std::string& path);
Status<FileError> write_file_replacing(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace qp::python
