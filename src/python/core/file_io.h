// Whole-file reads and writes for the deck and data-class methods.
//
// Reading takes regular files only (a FIFO or a device is refused before anything is read, so
// reading can neither block nor grow without end) and refuses a file larger than the package
// limit before reading it.
//
// Writing takes one of two roads, and says which it took. The target must be a regular file, a
// symbolic link to one, or a name that does not exist yet; anything else is refused with nothing
// touched. An existing target must be one the caller may open for writing, as an in-place write
// would (`PermissionError` otherwise; the superuser may write a read-only file, as it may in
// place). A symbolic link is written through to the file it names and stays a link.
//
// Replaced (the usual road): the bytes go to a temporary file in the target's folder, flushed to
// disk, given the target's permission bits and, where permitted, its owner and group, and then
// renamed over the target, so the target holds either its old content or the new one at every
// moment. The renamed file is a new file: other hard links to the old one keep the old content.
//
// In place (only for an existing target, and only when the folder refuses for want of
// permission either a new file, as a read-only folder does, or the rename, as a sticky folder
// does for a target another user owns): see `write_in_place`.
//
// Temporary files are named ".qp-{16 hex digits of the target name's hash}.{16 random hex
// digits}.tmp", always created anew (never opened if the name exists): the name is short
// whatever the target's length, and a later save of the same target recognises a temporary
// file that a killed save left behind. Each save holds an exclusive lock on its temporary file
// while it exists, and the file holds its own name and a line feed in its first bytes until the
// bytes that belong there are written, after all the others have been written and flushed. A
// later save removes a temporary file only when it can tell it for one of its own: the name has
// that form for this target, it is a regular file whose lock is free (its writer is gone), and
// it begins with its own name. Anything else is left alone, however much its name looks like a
// temporary file: a save killed in the moment between its last write and the rename leaves a
// complete file that stays, and so does an empty one left by a save killed before its first.
#pragma once

#include <sys/types.h>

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

// The road a write took.
enum class WriteRoad : uint8_t {
  Replaced,  // a temporary file renamed over the target
  InPlace,   // the target overwritten where it stands
};

// The system calls of the in-place write; tests replace them to make one fail.
struct InPlaceCalls {
  int (*reserve)(int fd, off_t length);  // takes the blocks of the first `length` bytes, size kept
  ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t offset);
  int (*truncate)(int fd, off_t length);
  int (*fsync)(int fd);
};
const InPlaceCalls& system_in_place_calls();

// Overwrites the open regular file `fd` with `bytes` where it stands. A failure it can foresee
// leaves the old content whole: a length past the file-size limit is refused first, then the
// blocks of the new length are reserved before the first old byte is overwritten (where the file
// system reserves nothing, the bytes past the old end are written first), so a full disk or a
// quota refuses the write there; a shorter file is cut only after all its bytes are written.
// Past that point a fault the system could not foresee (an I/O error; a copy-on-write file
// system, where overwriting takes new blocks, running out of space), a kill or a power loss
// leaves the file partly written, and it may not open.
Result<WriteRoad, FileError> write_in_place(int fd, std::span<const uint8_t> bytes,
                                            const InPlaceCalls& calls = system_in_place_calls());

Result<std::vector<uint8_t>, FileError> read_whole_file(const std::string& path);
Result<WriteRoad, FileError> write_file_replacing(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace qp::python
