// Whole-file reads and writes for the deck and data-class methods.
//
// Reading takes regular files only (a FIFO or a device is refused before anything is read, so
// reading can neither block nor grow without end) and refuses a file larger than the package
// limit before reading it.
//
// Writing never damages what it writes over. The target must be a regular file, a symbolic link
// to one, or a name that does not exist yet; anything else is refused with nothing touched. An
// existing target must be one the caller may open for writing, as an in-place write would
// (`PermissionError` otherwise; the superuser may write a read-only file, as it may in place).
// The bytes go to a temporary file in the target's folder, flushed to disk, given the target's
// permission bits and, where permitted, its owner and group, and then renamed over the target,
// so the target holds either its old content or the new one. When only the folder refuses a new
// file, the target is written in place and flushed instead. A symbolic link is written through
// to the file it names and stays a link.
//
// Temporary files are named ".qp-{16 hex digits of the target name's hash}.{16 random hex
// digits}.tmp": the name is short whatever the target's length, and a later save of the same
// target recognises a temporary file that a killed save left behind. Each save holds an
// exclusive lock on its temporary file while it exists, so a later save removes only those
// whose lock is free (their writer is gone), never one that a save in progress still writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qp::python {

struct FileError {
  std::optional<int> error_number;  // none for a failure the operating system did not report
  std::string description;          // "No such file or directory (os error 2)"
};

// The operating system's description of `error_number` with " (os error {})".
FileError file_error_from_errno(int error_number);

// The temporary-file name a save of the target file name `name` uses with the random `bits`.
std::string temporary_file_name(std::string_view name, uint64_t bits);

Result<std::vector<uint8_t>, FileError> read_whole_file(const std::string& path);
Status<FileError> write_file_replacing(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace qp::python
