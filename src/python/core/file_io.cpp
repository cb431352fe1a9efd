#include "python/core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sha256.h"
#include "opc/zip_limits.h"

namespace qp::python {

namespace {

constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";
constexpr std::string_view kTemporaryPrefix = ".qp-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kHexDigits = 16;

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Closes the descriptor on every way out.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

FileError described(int error_number, const std::string& text) {
  return FileError{error_number, text + " (os error " + std::to_string(error_number) + ")"};
}

FileError not_regular_file() { return described(EINVAL, "not a regular file"); }

FileError larger_than_package_limit() {
  return described(EFBIG, "file is larger than a package may be (" + std::to_string(opc::ZIP_MAX_ARCHIVE_BYTES) +
                              " bytes)");
}

// A folder (empty, or ending in '/') and a file name.
struct PathParts {
  std::string folder;
  std::string name;
};

PathParts split_path(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string hex16(uint64_t bits) {
  char hex[kHexDigits + 1];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
  return std::string(hex, kHexDigits);
}

std::string name_hash(std::string_view name) {
  return sha256_hex(std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size())).substr(0, kHexDigits);
}

uint64_t random_bits() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^ reinterpret_cast<uintptr_t>(&bits);
  }
  return bits;
}

bool lower_hex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// `entry` is ".qp-{hash}.{16 lower-case hex digits}.tmp", the name a save of the target whose
// name hashes to `hash` gives its temporary file.
bool temporary_of(std::string_view entry, std::string_view hash) {
  std::string prefix(kTemporaryPrefix);
  prefix += hash;
  prefix += '.';
  if (entry.size() != prefix.size() + kHexDigits + kTemporarySuffix.size()) return false;
  if (entry.substr(0, prefix.size()) != prefix || !entry.ends_with(kTemporarySuffix)) return false;
  return lower_hex(entry.substr(prefix.size(), kHexDigits));
}

// What a temporary file holds in its first bytes until its own bytes are written there.
std::string temporary_mark(std::string_view name) {
  std::string mark(name);
  mark += '\n';
  return mark;
}

// The nanoseconds of the modification time a save gives its temporary file once the file holds
// its final bytes (and no longer its name): derived from the file's name, so that a save killed
// between that moment and the rename still leaves a file a later save can prove its own.
long temporary_stamp(std::string_view name) {
  const std::string digest =
      sha256_hex(std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size())).substr(0, 8);
  return static_cast<long>(std::strtoul(digest.c_str(), nullptr, 16) % 1000000000UL);
}

// Whether the open file begins with the mark a save of ours writes into its temporary file.
bool begins_with_mark(int fd, std::string_view name) {
  const std::string mark = temporary_mark(name);
  std::string head(mark.size(), '\0');
  size_t got = 0;
  while (got < head.size()) {
    ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return head == mark;
}

// Removes the temporary files of earlier saves of `name` in `folder` that are provably ours and
// whose writer is gone: a save holds an exclusive lock on its temporary file for as long as the
// file has its name, so a lock that is free marks debris, and the file's first bytes still hold
// its own name (or, once its final bytes are written, its modification time carries the stamp
// of its name). Anything else (a link, a folder, a file that is locked, replaced meanwhile or
// does not begin with its name) is left alone.
void remove_stale_temporaries(const std::string& folder, std::string_view name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const int dfd = ::dirfd(dir);
  const std::string hash = name_hash(name);
  while (const dirent* entry = ::readdir(dir)) {
    if (!temporary_of(entry->d_name, hash)) continue;
    Fd f(::openat(dfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (f.fd < 0) continue;
    struct stat held {};
    if (::fstat(f.fd, &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) continue;
    if (held.st_mtim.tv_nsec != temporary_stamp(entry->d_name) && !begins_with_mark(f.fd, entry->d_name)) continue;
    struct stat named {};
    if (::fstatat(dfd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
      continue;
    }
    (void)::unlinkat(dfd, entry->d_name, 0);
  }
  ::closedir(dir);
}

Status<FileError> write_all_at(int fd, std::span<const uint8_t> bytes, size_t offset = 0,
                               ssize_t (*pwrite)(int, const void*, size_t, off_t) = ::pwrite) {
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(offset + written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(file_error_from_errno(errno));
    }
    written += static_cast<size_t>(n);
  }
  return Unit{};
}

// Fills the new temporary file: its own name first, then every byte but those the name covers,
// flushed; then those bytes, at once stamped with its name's modification time, flushed again.
// A save killed at any step leaves a file that begins with its name or carries the stamp, which
// tells a later save that it is debris of its own.
Status<FileError> write_temporary(int fd, std::string_view name, std::span<const uint8_t> bytes) {
  const std::string mark = temporary_mark(name);
  const auto mark_bytes = std::span(reinterpret_cast<const uint8_t*>(mark.data()), mark.size());
  const size_t covered = std::min(mark.size(), bytes.size());
  if (auto w = write_all_at(fd, mark_bytes); !w) return w;
  if (auto w = write_all_at(fd, bytes.subspan(covered), covered); !w) return w;
  if (::fsync(fd) != 0) return err(file_error_from_errno(errno));
  if (auto w = write_all_at(fd, bytes.first(covered)); !w) return w;
  if (bytes.size() < mark.size() && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
    return err(file_error_from_errno(errno));
  }
  struct timespec now {};
  (void)::clock_gettime(CLOCK_REALTIME, &now);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec, temporary_stamp(name)}};
  (void)::futimens(fd, times);
  if (::fsync(fd) != 0) return err(file_error_from_errno(errno));
  return Unit{};
}

// The folder refuses a new name (or the rename) for want of permission.
bool folder_refuses(int error_number) { return error_number == EACCES || error_number == EPERM || error_number == EROFS; }

// Flushes the folder's entry list so that a rename survives a crash; failures change nothing
// about the file written and are ignored.
void flush_folder(const std::string& folder) {
  Fd d(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) (void)::fsync(d.fd);
}

}  // namespace

FileError file_error_from_errno(int error_number) { return described(error_number, std::strerror(error_number)); }

const InPlaceCalls& system_in_place_calls() {
  static const InPlaceCalls calls{
      [](int fd, off_t length) { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length); },
      ::pwrite,
      ::ftruncate,
      ::fsync,
  };
  return calls;
}

Result<WriteRoad, FileError> write_in_place(int fd, std::span<const uint8_t> bytes, const InPlaceCalls& calls) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(file_error_from_errno(errno));
  const size_t old_size = static_cast<size_t>(st.st_size);
  // Gives back what a refused reservation took past the old end; the old bytes stay as they were.
  auto refuse = [&](FileError error) -> Result<WriteRoad, FileError> {
    (void)calls.truncate(fd, static_cast<off_t>(old_size));
    return err(std::move(error));
  };

  // A length past the process's file-size limit would fail at the first write past it.
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes.size() > limit.rlim_cur) {
    return err(file_error_from_errno(EFBIG));
  }
  // Every block the new bytes need, holes of a sparse target included, is taken before the first
  // old byte is overwritten, so that a full disk or a quota refuses the save with the old deck
  // whole. Where the file system takes no reservation, the bytes past the old end are written
  // first instead: they take the new length, and a failure cuts them off again. A new deck
  // shorter than the old one is cut to its length only once all of it is written.
  size_t head = bytes.size();
  if (!bytes.empty() && calls.reserve(fd, static_cast<off_t>(bytes.size())) != 0) {
    const int e = errno;
    if (e != EOPNOTSUPP && e != ENOSYS) return refuse(file_error_from_errno(e));
    if (bytes.size() > old_size) {
      auto tail = write_all_at(fd, bytes.subspan(old_size), old_size, calls.pwrite);
      if (!tail) return refuse(std::move(tail).error());
      head = old_size;
    }
  }
  // From here on only a fault the system could not foresee (an I/O error, a copy-on-write file
  // system short of space) or a kill leaves the target partly written.
  if (auto written = write_all_at(fd, bytes.first(head), 0, calls.pwrite); !written) {
    return err(std::move(written).error());
  }
  if (bytes.size() < old_size && calls.truncate(fd, static_cast<off_t>(bytes.size())) != 0) {
    return err(file_error_from_errno(errno));
  }
  if (calls.fsync(fd) != 0) return err(file_error_from_errno(errno));
  return WriteRoad::InPlace;
}

std::string temporary_file_name(std::string_view name, uint64_t bits) {
  std::string out(kTemporaryPrefix);
  out += name_hash(name);
  out += '.';
  out += hex16(bits);
  out += kTemporarySuffix;
  return out;
}

Result<std::vector<uint8_t>, FileError> read_whole_file(const std::string& path) {
  if (has_nul(path)) return err(FileError{std::nullopt, kNulInPath});
  // The kind and size are checked before the file is opened, so that neither a FIFO (which
  // would block the open) nor a device is ever read; the open file is checked again.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err(file_error_from_errno(errno));
  if (S_ISDIR(st.st_mode)) return err(file_error_from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(not_regular_file());
  if (static_cast<uint64_t>(st.st_size) > opc::ZIP_MAX_ARCHIVE_BYTES) return err(larger_than_package_limit());
  Fd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (f.fd < 0) return err(file_error_from_errno(errno));
  if (::fstat(f.fd, &st) != 0) return err(file_error_from_errno(errno));
  if (S_ISDIR(st.st_mode)) return err(file_error_from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(not_regular_file());
  if (static_cast<uint64_t>(st.st_size) > opc::ZIP_MAX_ARCHIVE_BYTES) return err(larger_than_package_limit());
  std::vector<uint8_t> out;
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[65536];
  while (true) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(file_error_from_errno(errno));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
    // A file that grows while it is read is still held to the limit.
    if (out.size() > opc::ZIP_MAX_ARCHIVE_BYTES) return err(larger_than_package_limit());
  }
  return out;
}

Result<WriteRoad, FileError> write_file_replacing(const std::string& given, std::span<const uint8_t> bytes) {
  if (has_nul(given)) return err(FileError{std::nullopt, kNulInPath});
  // A link is written through: the file it names is replaced, the link stays. A link that
  // names nothing is refused rather than replaced by a file.
  std::string path = given;
  bool exists = false;
  struct stat st {};
  struct stat link {};
  if (::lstat(given.c_str(), &link) == 0) {
    if (S_ISLNK(link.st_mode)) {
      char* real = ::realpath(given.c_str(), nullptr);
      if (real == nullptr) return err(file_error_from_errno(errno));
      path = real;
      std::free(real);
    }
    if (::stat(path.c_str(), &st) != 0) return err(file_error_from_errno(errno));
    exists = true;
  } else if (errno != ENOENT) {
    return err(file_error_from_errno(errno));
  }

  // An existing target must be a regular file that the caller may open for writing; the open
  // descriptor also serves the in-place fallback. Nothing is written to it here.
  Fd target;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return err(file_error_from_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) return err(not_regular_file());
    target.fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (target.fd < 0) return err(file_error_from_errno(errno));
    if (::fstat(target.fd, &st) != 0) return err(file_error_from_errno(errno));
    if (!S_ISREG(st.st_mode)) return err(not_regular_file());
  }

  const PathParts parts = split_path(path);
  remove_stale_temporaries(parts.folder, parts.name);

  std::string temporary_name;
  std::string temporary;
  Fd f;
  int create_error = EEXIST;
  for (int attempt = 0; attempt < 8 && f.fd < 0; ++attempt) {
    temporary_name = temporary_file_name(parts.name, random_bits());
    temporary = parts.folder + temporary_name;
    f.fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
    if (f.fd < 0) {
      create_error = errno;
      if (create_error != EEXIST) break;
      continue;
    }
    // Held until the file is renamed or removed. A later save that took the file for debris in
    // the moment before the lock has unlinked it: start again under a new name.
    struct stat made {};
    if (::flock(f.fd, LOCK_EX) != 0 || ::fstat(f.fd, &made) != 0 || made.st_nlink == 0) {
      create_error = EEXIST;
      f.reset();
    }
  }
  if (f.fd < 0) {
    if (exists && folder_refuses(create_error)) return write_in_place(target.fd, bytes);
    // The error is the folder's, not the target's: say so, or ENOENT would read as a missing target.
    return err(described(create_error, std::string(std::strerror(create_error)) +
                                           " while creating the temporary file that replaces the target in " +
                                           (parts.folder.empty() ? std::string("./") : parts.folder)));
  }

  auto fail = [&](FileError error) -> Result<WriteRoad, FileError> {
    ::unlink(temporary.c_str());
    f.reset();
    return err(std::move(error));
  };
  // A file that is replaced keeps its owner and group where the caller may give them, then its
  // permission bits (a change of owner can clear the set-id bits).
  if (exists) {
    if (::fchown(f.fd, st.st_uid, st.st_gid) != 0) (void)::fchown(f.fd, static_cast<uid_t>(-1), st.st_gid);
    (void)::fchmod(f.fd, st.st_mode & 07777);
  }
  auto written = write_temporary(f.fd, temporary_name, bytes);
  if (!written) return fail(std::move(written).error());
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int e = errno;
    // A folder that takes new files but not this replacement (a sticky folder, a target owned
    // by another user): write in place instead.
    if (exists && folder_refuses(e)) {
      (void)fail(file_error_from_errno(e));
      return write_in_place(target.fd, bytes);
    }
    return fail(file_error_from_errno(e));
  }
  f.reset();
  flush_folder(parts.folder);
  return WriteRoad::Replaced;
}

}  // namespace qp::python
