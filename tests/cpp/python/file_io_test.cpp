// Whole-file reads and replacing writes: a failed write leaves the target as it was and no
// temporary file behind.
#include "python/core/file_io.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace qp::python {
namespace {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qp_file_io_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
  size_t entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }

  fs::path dir_;
};

TEST_F(FileIo, WritesCreateAndReplace) {
  std::string target = (dir_ / "deck.pptx").string();
  ASSERT_TRUE(write_file_replacing(target, bytes("first")));
  auto second = write_file_replacing(target, bytes("second"));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, WriteRoad::Replaced);
  auto read = read_whole_file(target);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, bytes("second"));
  EXPECT_EQ(entries(), 1u) << "no temporary file is left";
}

TEST_F(FileIo, ReplacingKeepsPermissionsAndWritesThroughLinks) {
  fs::path target = dir_ / "deck.pptx";
  ASSERT_TRUE(write_file_replacing(target.string(), bytes("first")));
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::path link = dir_ / "link.pptx";
  fs::create_symlink(target, link);
  ASSERT_TRUE(write_file_replacing(link.string(), bytes("through the link")));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(*read_whole_file(target.string()), bytes("through the link"));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries(), 2u);
}

TEST_F(FileIo, FailuresCarryTheSystemErrorAndLeaveTheTargetAlone) {
  auto missing = write_file_replacing((dir_ / "no" / "deck.pptx").string(), bytes("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_number, ENOENT);
  EXPECT_NE(missing.error().description.find("(os error 2)"), std::string::npos);

  fs::create_directories(dir_ / "folder");
  auto folder = write_file_replacing((dir_ / "folder").string(), bytes("x"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().error_number, EISDIR);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_EQ(entries(), 1u);

  auto nul = write_file_replacing(std::string("a\0b", 3), bytes("x"));
  ASSERT_FALSE(nul);
  EXPECT_FALSE(nul.error().error_number.has_value());
}

TEST_F(FileIo, ReadFailures) {
  auto missing = read_whole_file((dir_ / "absent").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_number, ENOENT);
  auto folder = read_whole_file(dir_.string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().error_number, EISDIR);
}

// Neither a read nor a write touches what is not a regular file: a FIFO would block the open
// and be replaced by a file; a link to one is refused alike.
TEST_F(FileIo, NonRegularFilesAreRefusedUntouched) {
  fs::path pipe = dir_ / "pipe.pptx";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  fs::path link = dir_ / "link.pptx";
  fs::create_symlink(pipe, link);
  for (const fs::path& p : {pipe, link}) {
    auto written = write_file_replacing(p.string(), bytes("x"));
    ASSERT_FALSE(written) << p;
    EXPECT_EQ(written.error().error_number, EINVAL);
    EXPECT_EQ(written.error().description, "not a regular file (os error 22)");
    auto read = read_whole_file(p.string());
    ASSERT_FALSE(read) << p;
    EXPECT_EQ(read.error().error_number, EINVAL);
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(entries(), 2u);
}

// Temporary names have one length whatever the target's, so names up to the file system's
// limit work; a later save removes the unlocked ones of its own target that begin with their
// own name, as a killed save leaves them, and keeps the rest.
TEST_F(FileIo, TemporaryFilesAreShortAndClearedOnceTheirWriterIsGone) {
  EXPECT_EQ(temporary_file_name("d", 1).size(), temporary_file_name(std::string(255, 'd'), ~0ull).size());
  EXPECT_EQ(temporary_file_name("deck.pptx", 0x0123456789abcdefull).substr(20), ".0123456789abcdef.tmp");
  EXPECT_NE(temporary_file_name("deck.pptx", 1), temporary_file_name("other.pptx", 1));

  const std::string target = (dir_ / std::string(255, 'd')).string();
  ASSERT_TRUE(write_file_replacing(target, bytes("first")));
  const std::string name = std::string(255, 'd');
  auto make = [&](const std::string& file) { std::ofstream(dir_ / file) << file << "\ndebris"; };
  const std::string stale = temporary_file_name(name, 1);
  const std::string locked = temporary_file_name(name, 2);
  const std::string other = temporary_file_name("other.pptx", 3);
  const std::string unmarked = temporary_file_name(name, 4);
  make(stale);
  make(locked);
  make(other);
  std::ofstream(dir_ / unmarked) << "debris\n" << unmarked;
  int held = ::open((dir_ / locked).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_TRUE(write_file_replacing(target, bytes("second")));
  ::close(held);
  EXPECT_EQ(*read_whole_file(target), bytes("second"));
  EXPECT_FALSE(fs::exists(dir_ / stale));
  EXPECT_TRUE(fs::exists(dir_ / locked)) << "a save in progress keeps its file";
  EXPECT_TRUE(fs::exists(dir_ / other));
  EXPECT_TRUE(fs::exists(dir_ / unmarked)) << "a file that does not begin with its name is not ours";
  ASSERT_TRUE(write_file_replacing(target, bytes("third")));
  EXPECT_FALSE(fs::exists(dir_ / locked));
  EXPECT_EQ(entries(), 3u);
}

// The in-place write over a target holding an old deck: a failure it can foresee (no room for the
// new length, reserved or written past the old end) leaves the old bytes whole; a write that
// goes through leaves exactly the new bytes, whether they are longer or shorter.
namespace in_place {
int g_writes_left = 0;  // writes that go through before the injected failure
int fail_enospc(int, off_t) {
  errno = ENOSPC;
  return -1;
}
int unsupported(int, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}
ssize_t counted_write(int fd, const void* data, size_t size, off_t offset) {
  if (g_writes_left-- <= 0) {
    errno = ENOSPC;
    return -1;
  }
  // Short writes, so that a failure can also come between two parts of one write.
  return ::pwrite(fd, data, std::min<size_t>(size, 7), offset);
}
}  // namespace in_place

TEST_F(FileIo, InPlaceFailuresItCanForeseeLeaveTheOldBytesWhole) {
  const std::string old_text = "the old deck, whole";
  struct Case {
    const char* what;
    int (*reserve)(int, off_t);
    int writes;  // writes that go through
    std::string new_text;
    bool ok;
  } cases[] = {
      {"no room for a longer file", in_place::fail_enospc, 100, old_text + " and grown by more", false},
      {"no room for a shorter file (holes)", in_place::fail_enospc, 100, "short", false},
      {"no reservation, the part past the old end fails", in_place::unsupported, 1,
       old_text + " and grown by more", false},
      {"no reservation, longer", in_place::unsupported, 100, old_text + " and grown by more", true},
      {"no reservation, shorter", in_place::unsupported, 100, "short", true},
      {"reserved, longer", system_in_place_calls().reserve, 100, old_text + " and grown by more", true},
      {"reserved, shorter", system_in_place_calls().reserve, 100, "short", true},
  };
  for (const auto& c : cases) {
    const fs::path target = dir_ / "deck.pptx";
    std::ofstream(target, std::ios::binary | std::ios::trunc) << old_text;
    int fd = ::open(target.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    InPlaceCalls calls = system_in_place_calls();
    calls.reserve = c.reserve;
    calls.pwrite = in_place::counted_write;
    in_place::g_writes_left = c.writes;
    auto written = write_in_place(fd, bytes(c.new_text), calls);
    ::close(fd);
    EXPECT_EQ(static_cast<bool>(written), c.ok) << c.what;
    if (!written) {
      EXPECT_EQ(written.error().error_number, ENOSPC) << c.what;
    }
    EXPECT_EQ(*read_whole_file(target.string()), bytes(c.ok ? c.new_text : old_text)) << c.what;
  }
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace qp::python
