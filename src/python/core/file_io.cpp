#include "python/core/file_io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace qp::python {

namespace {

constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Closes the descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// "<folder>/.<name>.<16 hex digits>.tmp" beside `path`.
std::string temporary_name_for(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^ reinterpret_cast<uintptr_t>(&bits);
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
  return folder + "." + name + "." + hex + ".tmp";
}

}  // namespace

FileError file_error_from_errno(int error_number) {
  return FileError{error_number,
                   std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")"};
}

Result<std::vector<uint8_t>, FileError> read_whole_file(const std::string& path) {
  if (has_nul(path)) return err(FileError{std::nullopt, kNulInPath});
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return err(file_error_from_errno(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return err(file_error_from_errno(errno));
  if (S_ISDIR(st.st_mode)) return err(file_error_from_errno(EISDIR));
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
  }
  return out;
}

Status<FileError> write_file_replacing(const std::string& given, std::span<const uint8_t> bytes) {
  if (has_nul(given)) return err(FileError{std::nullopt, kNulInPath});
  // A folder as the target is reported as such, before any temporary file is made.
  struct stat st {};
  bool exists = ::stat(given.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return err(file_error_from_errno(EISDIR));
  // A link is written through: the file it names is replaced, the link stays.
  std::string path = given;
  struct stat link {};
  if (exists && ::lstat(given.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = ::realpath(given.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }

  std::string temporary;
  Fd f;
  for (int attempt = 0; attempt < 8 && f.fd < 0; ++attempt) {
    temporary = temporary_name_for(path);
    f.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0 && errno != EEXIST) return err(file_error_from_errno(errno));
  }
  if (f.fd < 0) return err(file_error_from_errno(EEXIST));
  // A file that is replaced keeps its permission bits.
  if (exists) (void)::fchmod(f.fd, st.st_mode & 07777);

  auto fail = [&](int error_number) {
    ::close(f.fd);
    f.fd = -1;
    ::unlink(temporary.c_str());
    return err(file_error_from_errno(error_number));
  };
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(f.fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(f.fd) != 0) return fail(errno);
  int closed = ::close(f.fd);
  f.fd = -1;
  if (closed != 0) {
    int e = errno;
    ::unlink(temporary.c_str());
    return err(file_error_from_errno(e));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temporary.c_str());
    return err(file_error_from_errno(e));
  }
  return Unit{};
}

}  // namespace qp::python
